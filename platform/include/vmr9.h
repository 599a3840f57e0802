// vmr9.h — the Video Mixing Renderer 9's configuration and windowless-control interfaces.
//
// Header only; the renderer itself (CLSID_VideoMixingRenderer9 in uuids.h) is a stock filter of
// platform/dshow/filters/render. Include after <dshow.h>, as on Windows.
//
// Threads: both interfaces may be called from any application thread; the renderer serialises
// them against its streaming threads.
#pragma once

#include <strmif.h>
#include <windows.h>

// Rendering modes of IVMRFilterConfig9::SetRenderingMode.
typedef enum {
  VMR9Mode_Windowed = 0x1,
  VMR9Mode_Windowless = 0x2,
  VMR9Mode_Renderless = 0x4,
  VMR9Mode_Mask = 0x7,
} VMR9Mode;

// Aspect-ratio modes of IVMRWindowlessControl9::SetAspectRatioMode.
typedef enum {
  VMR9ARMode_None = 0,
  VMR9ARMode_LetterBox = 1,
} VMR9AspectRatioMode;

// Rendering preferences of IVMRFilterConfig9::SetRenderingPrefs.
typedef enum {
  RenderPrefs9_DoNotRenderBorder = 0x1,
  RenderPrefs9_Mask = 0x1,
} VMR9RenderPrefs;

// The most input streams the mixer takes (IVMRFilterConfig9::SetNumberOfStreams).
#define MAX_MIXER_STREAMS 16

// The compositor is named only so that the configuration interface keeps its real layout.
interface IVMRImageCompositor9;

DEFINE_GUID(IID_IVMRFilterConfig9, 0x5A804648, 0x4F66, 0x4867, 0x9C, 0x43, 0x4F, 0x5C, 0x82, 0x2C, 0xF1, 0xB8);
interface IVMRFilterConfig9 : public IUnknown {
  STDMETHOD(SetImageCompositor)(IVMRImageCompositor9* lpVMRImgCompositor) PURE;
  STDMETHOD(SetNumberOfStreams)(DWORD dwMaxStreams) PURE;
  STDMETHOD(GetNumberOfStreams)(DWORD* pdwMaxStreams) PURE;
  STDMETHOD(SetRenderingPrefs)(DWORD dwRenderFlags) PURE;
  STDMETHOD(GetRenderingPrefs)(DWORD* pdwRenderFlags) PURE;
  STDMETHOD(SetRenderingMode)(DWORD Mode) PURE;
  STDMETHOD(GetRenderingMode)(DWORD* pMode) PURE;
};
ZEL_DECLARE_IID(IVMRFilterConfig9, IID_IVMRFilterConfig9);

DEFINE_GUID(IID_IVMRWindowlessControl9, 0x8F537D09, 0xF85E, 0x4414, 0xB2, 0x3B, 0x50, 0x2E, 0x54, 0xC7, 0x99, 0x27);
interface IVMRWindowlessControl9 : public IUnknown {
  STDMETHOD(GetNativeVideoSize)(LONG* lpWidth, LONG* lpHeight, LONG* lpARWidth, LONG* lpARHeight) PURE;
  STDMETHOD(GetMinIdealVideoSize)(LONG* lpWidth, LONG* lpHeight) PURE;
  STDMETHOD(GetMaxIdealVideoSize)(LONG* lpWidth, LONG* lpHeight) PURE;
  STDMETHOD(SetVideoPosition)(const RECT* lpSRCRect, const RECT* lpDSTRect) PURE;
  STDMETHOD(GetVideoPosition)(RECT* lpSRCRect, RECT* lpDSTRect) PURE;
  STDMETHOD(GetAspectRatioMode)(DWORD* lpAspectRatioMode) PURE;
  STDMETHOD(SetAspectRatioMode)(DWORD AspectRatioMode) PURE;
  STDMETHOD(SetVideoClippingWindow)(HWND hwnd) PURE;
  STDMETHOD(RepaintVideo)(HWND hwnd, HDC hdc) PURE;
  STDMETHOD(DisplayModeChanged)() PURE;
  // A packed DIB (BITMAPINFOHEADER then bottom-up 32-bit rows) the caller frees with
  // CoTaskMemFree.
  STDMETHOD(GetCurrentImage)(BYTE** lpDib) PURE;
  STDMETHOD(SetBorderColor)(COLORREF Clr) PURE;
  STDMETHOD(GetBorderColor)(COLORREF* lpClr) PURE;
};
ZEL_DECLARE_IID(IVMRWindowlessControl9, IID_IVMRWindowlessControl9);
