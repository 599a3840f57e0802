// vmr9.h — the Video Mixing Renderer 9's configuration, windowless-control, mixing-control and
// alpha-bitmap interfaces.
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

// Named only: the alpha bitmap may come as a Direct3D surface, which the platform refuses.
interface IDirect3DSurface9;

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

// A rectangle in the mixed picture, 0.0 to 1.0 across the video area.
typedef struct _VMR9NormalizedRect {
  float left;
  float top;
  float right;
  float bottom;
} VMR9NormalizedRect;
static_assert(sizeof(VMR9NormalizedRect) == 16, "VMR9NormalizedRect is 16 bytes");

// The colour controls of one input (IVMRMixerControl9 ProcAmp calls).
typedef enum {
  ProcAmpControl9_Brightness = 0x1,
  ProcAmpControl9_Contrast = 0x2,
  ProcAmpControl9_Hue = 0x4,
  ProcAmpControl9_Saturation = 0x8,
  ProcAmpControl9_Mask = 0xF,
} VMR9ProcAmpControlFlags;

typedef struct _VMR9ProcAmpControl {
  DWORD dwSize;
  DWORD dwFlags;  // which of the four values below count
  float Brightness;
  float Contrast;
  float Hue;
  float Saturation;
} VMR9ProcAmpControl;
static_assert(sizeof(VMR9ProcAmpControl) == 24, "VMR9ProcAmpControl is 24 bytes");

typedef struct _VMR9ProcAmpControlRange {
  DWORD dwSize;
  VMR9ProcAmpControlFlags dwProperty;  // one flag
  float MinValue;
  float MaxValue;
  float DefaultValue;
  float StepSize;
} VMR9ProcAmpControlRange;
static_assert(sizeof(VMR9ProcAmpControlRange) == 24, "VMR9ProcAmpControlRange is 24 bytes");

DEFINE_GUID(IID_IVMRMixerControl9, 0x1A777EAA, 0x47C8, 0x4930, 0xB2, 0xC9, 0x8F, 0xEE, 0x1C, 0x1B, 0x0F, 0x3B);
interface IVMRMixerControl9 : public IUnknown {
  STDMETHOD(SetAlpha)(DWORD dwStreamID, float Alpha) PURE;
  STDMETHOD(GetAlpha)(DWORD dwStreamID, float* pAlpha) PURE;
  STDMETHOD(SetZOrder)(DWORD dwStreamID, DWORD dwZ) PURE;
  STDMETHOD(GetZOrder)(DWORD dwStreamID, DWORD* pZ) PURE;
  STDMETHOD(SetOutputRect)(DWORD dwStreamID, const VMR9NormalizedRect* pRect) PURE;
  STDMETHOD(GetOutputRect)(DWORD dwStreamID, VMR9NormalizedRect* pRect) PURE;
  STDMETHOD(SetBackgroundClr)(COLORREF ClrBkg) PURE;
  STDMETHOD(GetBackgroundClr)(COLORREF* lpClrBkg) PURE;
  STDMETHOD(SetMixingPrefs)(DWORD dwMixerPrefs) PURE;
  STDMETHOD(GetMixingPrefs)(DWORD* pdwMixerPrefs) PURE;
  STDMETHOD(SetProcAmpControl)(DWORD dwStreamID, VMR9ProcAmpControl* lpClrControl) PURE;
  STDMETHOD(GetProcAmpControl)(DWORD dwStreamID, VMR9ProcAmpControl* lpClrControl) PURE;
  STDMETHOD(GetProcAmpControlRange)(DWORD dwStreamID, VMR9ProcAmpControlRange* lpClrControl) PURE;
};
ZEL_DECLARE_IID(IVMRMixerControl9, IID_IVMRMixerControl9);

// dwFlags of VMR9AlphaBitmap.
enum {
  VMR9AlphaBitmap_Disable = 0x1,
  VMR9AlphaBitmap_hDC = 0x2,
  VMR9AlphaBitmap_EntireDDS = 0x4,
  VMR9AlphaBitmap_SrcColorKey = 0x8,
  VMR9AlphaBitmap_SrcRect = 0x10,
  VMR9AlphaBitmap_FilterMode = 0x20,
};

typedef struct _VMR9AlphaBitmap {
  DWORD dwFlags;
  HDC hdc;                   // with VMR9AlphaBitmap_hDC: the bitmap selected into it is copied
  IDirect3DSurface9* pDDS;   // without it: a Direct3D surface
  RECT rSrc;
  VMR9NormalizedRect rDest;  // the layer's place in the mixed picture
  FLOAT fAlpha;
  COLORREF clrSrcKey;        // with VMR9AlphaBitmap_SrcColorKey: pixels of this colour are clear
  DWORD dwFilterMode;
} VMR9AlphaBitmap;

DEFINE_GUID(IID_IVMRMixerBitmap9, 0xCED175E5, 0x1935, 0x4820, 0x81, 0xBD, 0xFF, 0x6A, 0xD0, 0x0C, 0x91, 0x08);
interface IVMRMixerBitmap9 : public IUnknown {
  STDMETHOD(SetAlphaBitmap)(const VMR9AlphaBitmap* pBmpParms) PURE;
  STDMETHOD(UpdateAlphaBitmapParameters)(const VMR9AlphaBitmap* pBmpParms) PURE;
  STDMETHOD(GetAlphaBitmapParameters)(VMR9AlphaBitmap* pBmpParms) PURE;
};
ZEL_DECLARE_IID(IVMRMixerBitmap9, IID_IVMRMixerBitmap9);
