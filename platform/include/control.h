// control.h — the automation interfaces of the graph manager: IMediaControl, IMediaEvent(Ex),
// IMediaPosition, IBasicAudio, IVideoWindow, IBasicVideo(2).
//
// Header only. Every interface here derives from IDispatch and keeps the published method
// order, so the vtable layout is the real dispatch layout; the platform's graph manager
// answers the IDispatch methods themselves with E_NOTIMPL (it publishes no type library) and
// is driven through the vtable only. The graph manager (platform/dshow) implements all of
// them on one object; IBasicAudio, IVideoWindow and IBasicVideo are forwarded to the renderer
// that supports them.
//
// Automation types: OAFilterState is a FILTER_STATE in a LONG; OAEVENT and OAHWND carry a
// handle in a pointer-sized integer; booleans are OATRUE (-1) / OAFALSE (0).
#pragma once

#include <oaidl.h>
#include <strmif.h>

typedef LONG OAFilterState;
typedef LONG_PTR OAEVENT;
typedef LONG_PTR OAHWND;

#ifndef OATRUE
#define OATRUE (-1)
#endif
#ifndef OAFALSE
#define OAFALSE (0)
#endif

// IMediaEventEx::SetNotifyFlags
#define AM_MEDIAEVENT_NONOTIFY 0x01

DEFINE_GUID(LIBID_QuartzTypeLib, 0x56A868B0, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);

// Run, Pause and Stop answer S_FALSE while some filter has not finished its transition;
// GetState then answers VFW_S_STATE_INTERMEDIATE until it has, or until the time-out.
DEFINE_GUID(IID_IMediaControl, 0x56A868B1, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
interface IMediaControl : public IDispatch {
  STDMETHOD(Run)() PURE;
  STDMETHOD(Pause)() PURE;
  STDMETHOD(Stop)() PURE;
  STDMETHOD(GetState)(LONG msTimeout, OAFilterState* pfs) PURE;
  STDMETHOD(RenderFile)(BSTR strFilename) PURE;
  STDMETHOD(AddSourceFilter)(BSTR strFilename, IDispatch** ppUnk) PURE;
  STDMETHOD(get_FilterCollection)(IDispatch** ppUnk) PURE;
  STDMETHOD(get_RegFilterCollection)(IDispatch** ppUnk) PURE;
  STDMETHOD(StopWhenReady)() PURE;
};
ZEL_DECLARE_IID(IMediaControl, IID_IMediaControl);
ZEL_DECLARE_INTERFACE_BASES(IMediaControl, IDispatch);

// GetEvent answers E_ABORT when no event arrived within the time-out; every event taken with
// GetEvent is given back with FreeEventParams.
DEFINE_GUID(IID_IMediaEvent, 0x56A868B6, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
interface IMediaEvent : public IDispatch {
  STDMETHOD(GetEventHandle)(OAEVENT* hEvent) PURE;
  STDMETHOD(GetEvent)(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG msTimeout) PURE;
  STDMETHOD(WaitForCompletion)(LONG msTimeout, LONG* pEvCode) PURE;
  STDMETHOD(CancelDefaultHandling)(LONG lEvCode) PURE;
  STDMETHOD(RestoreDefaultHandling)(LONG lEvCode) PURE;
  STDMETHOD(FreeEventParams)(LONG lEvCode, LONG_PTR lParam1, LONG_PTR lParam2) PURE;
};
ZEL_DECLARE_IID(IMediaEvent, IID_IMediaEvent);
ZEL_DECLARE_INTERFACE_BASES(IMediaEvent, IDispatch);

DEFINE_GUID(IID_IMediaEventEx, 0x56A868C0, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
interface IMediaEventEx : public IMediaEvent {
  STDMETHOD(SetNotifyWindow)(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData) PURE;
  STDMETHOD(SetNotifyFlags)(LONG lNoNotifyFlags) PURE;
  STDMETHOD(GetNotifyFlags)(LONG* lplNoNotifyFlags) PURE;
};
ZEL_DECLARE_IID(IMediaEventEx, IID_IMediaEventEx);
ZEL_DECLARE_INTERFACE_BASES(IMediaEventEx, IMediaEvent);

// Positions in seconds (REFTIME); the same positions IMediaSeeking gives in media time.
DEFINE_GUID(IID_IMediaPosition, 0x56A868B2, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
interface IMediaPosition : public IDispatch {
  STDMETHOD(get_Duration)(REFTIME* plength) PURE;
  STDMETHOD(put_CurrentPosition)(REFTIME llTime) PURE;
  STDMETHOD(get_CurrentPosition)(REFTIME* pllTime) PURE;
  STDMETHOD(get_StopTime)(REFTIME* pllTime) PURE;
  STDMETHOD(put_StopTime)(REFTIME llTime) PURE;
  STDMETHOD(get_PrerollTime)(REFTIME* pllTime) PURE;
  STDMETHOD(put_PrerollTime)(REFTIME llTime) PURE;
  STDMETHOD(put_Rate)(double dRate) PURE;
  STDMETHOD(get_Rate)(double* pdRate) PURE;
  STDMETHOD(CanSeekForward)(LONG* pCanSeekForward) PURE;
  STDMETHOD(CanSeekBackward)(LONG* pCanSeekBackward) PURE;
};
ZEL_DECLARE_IID(IMediaPosition, IID_IMediaPosition);
ZEL_DECLARE_INTERFACE_BASES(IMediaPosition, IDispatch);

// Volume in hundredths of a decibel, -10000 (silence) to 0 (full); balance -10000 (left only)
// to 10000 (right only).
DEFINE_GUID(IID_IBasicAudio, 0x56A868B3, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
interface IBasicAudio : public IDispatch {
  STDMETHOD(put_Volume)(LONG lVolume) PURE;
  STDMETHOD(get_Volume)(LONG* plVolume) PURE;
  STDMETHOD(put_Balance)(LONG lBalance) PURE;
  STDMETHOD(get_Balance)(LONG* plBalance) PURE;
};
ZEL_DECLARE_IID(IBasicAudio, IID_IBasicAudio);
ZEL_DECLARE_INTERFACE_BASES(IBasicAudio, IDispatch);

DEFINE_GUID(IID_IVideoWindow, 0x56A868B4, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
interface IVideoWindow : public IDispatch {
  STDMETHOD(put_Caption)(BSTR strCaption) PURE;
  STDMETHOD(get_Caption)(BSTR* strCaption) PURE;
  STDMETHOD(put_WindowStyle)(LONG WindowStyle) PURE;
  STDMETHOD(get_WindowStyle)(LONG* WindowStyle) PURE;
  STDMETHOD(put_WindowStyleEx)(LONG WindowStyleEx) PURE;
  STDMETHOD(get_WindowStyleEx)(LONG* WindowStyleEx) PURE;
  STDMETHOD(put_AutoShow)(LONG AutoShow) PURE;
  STDMETHOD(get_AutoShow)(LONG* AutoShow) PURE;
  STDMETHOD(put_WindowState)(LONG WindowState) PURE;
  STDMETHOD(get_WindowState)(LONG* WindowState) PURE;
  STDMETHOD(put_BackgroundPalette)(LONG BackgroundPalette) PURE;
  STDMETHOD(get_BackgroundPalette)(LONG* pBackgroundPalette) PURE;
  STDMETHOD(put_Visible)(LONG Visible) PURE;
  STDMETHOD(get_Visible)(LONG* pVisible) PURE;
  STDMETHOD(put_Left)(LONG Left) PURE;
  STDMETHOD(get_Left)(LONG* pLeft) PURE;
  STDMETHOD(put_Width)(LONG Width) PURE;
  STDMETHOD(get_Width)(LONG* pWidth) PURE;
  STDMETHOD(put_Top)(LONG Top) PURE;
  STDMETHOD(get_Top)(LONG* pTop) PURE;
  STDMETHOD(put_Height)(LONG Height) PURE;
  STDMETHOD(get_Height)(LONG* pHeight) PURE;
  STDMETHOD(put_Owner)(OAHWND Owner) PURE;
  STDMETHOD(get_Owner)(OAHWND* Owner) PURE;
  STDMETHOD(put_MessageDrain)(OAHWND Drain) PURE;
  STDMETHOD(get_MessageDrain)(OAHWND* Drain) PURE;
  STDMETHOD(get_BorderColor)(LONG* Color) PURE;
  STDMETHOD(put_BorderColor)(LONG Color) PURE;
  STDMETHOD(get_FullScreenMode)(LONG* FullScreenMode) PURE;
  STDMETHOD(put_FullScreenMode)(LONG FullScreenMode) PURE;
  STDMETHOD(SetWindowForeground)(LONG Focus) PURE;
  STDMETHOD(NotifyOwnerMessage)(OAHWND hwnd, LONG uMsg, LONG_PTR wParam, LONG_PTR lParam) PURE;
  STDMETHOD(SetWindowPosition)(LONG Left, LONG Top, LONG Width, LONG Height) PURE;
  STDMETHOD(GetWindowPosition)(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) PURE;
  STDMETHOD(GetMinIdealImageSize)(LONG* pWidth, LONG* pHeight) PURE;
  STDMETHOD(GetMaxIdealImageSize)(LONG* pWidth, LONG* pHeight) PURE;
  STDMETHOD(GetRestorePosition)(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) PURE;
  STDMETHOD(HideCursor)(LONG HideCursor) PURE;
  STDMETHOD(IsCursorHidden)(LONG* CursorHidden) PURE;
};
ZEL_DECLARE_IID(IVideoWindow, IID_IVideoWindow);
ZEL_DECLARE_INTERFACE_BASES(IVideoWindow, IDispatch);

DEFINE_GUID(IID_IBasicVideo, 0x56A868B5, 0x0AD4, 0x11CE, 0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70);
interface IBasicVideo : public IDispatch {
  STDMETHOD(get_AvgTimePerFrame)(REFTIME* pAvgTimePerFrame) PURE;
  STDMETHOD(get_BitRate)(LONG* pBitRate) PURE;
  STDMETHOD(get_BitErrorRate)(LONG* pBitErrorRate) PURE;
  STDMETHOD(get_VideoWidth)(LONG* pVideoWidth) PURE;
  STDMETHOD(get_VideoHeight)(LONG* pVideoHeight) PURE;
  STDMETHOD(put_SourceLeft)(LONG SourceLeft) PURE;
  STDMETHOD(get_SourceLeft)(LONG* pSourceLeft) PURE;
  STDMETHOD(put_SourceWidth)(LONG SourceWidth) PURE;
  STDMETHOD(get_SourceWidth)(LONG* pSourceWidth) PURE;
  STDMETHOD(put_SourceTop)(LONG SourceTop) PURE;
  STDMETHOD(get_SourceTop)(LONG* pSourceTop) PURE;
  STDMETHOD(put_SourceHeight)(LONG SourceHeight) PURE;
  STDMETHOD(get_SourceHeight)(LONG* pSourceHeight) PURE;
  STDMETHOD(put_DestinationLeft)(LONG DestinationLeft) PURE;
  STDMETHOD(get_DestinationLeft)(LONG* pDestinationLeft) PURE;
  STDMETHOD(put_DestinationWidth)(LONG DestinationWidth) PURE;
  STDMETHOD(get_DestinationWidth)(LONG* pDestinationWidth) PURE;
  STDMETHOD(put_DestinationTop)(LONG DestinationTop) PURE;
  STDMETHOD(get_DestinationTop)(LONG* pDestinationTop) PURE;
  STDMETHOD(put_DestinationHeight)(LONG DestinationHeight) PURE;
  STDMETHOD(get_DestinationHeight)(LONG* pDestinationHeight) PURE;
  STDMETHOD(SetSourcePosition)(LONG Left, LONG Top, LONG Width, LONG Height) PURE;
  STDMETHOD(GetSourcePosition)(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) PURE;
  STDMETHOD(SetDefaultSourcePosition)() PURE;
  STDMETHOD(SetDestinationPosition)(LONG Left, LONG Top, LONG Width, LONG Height) PURE;
  STDMETHOD(GetDestinationPosition)(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) PURE;
  STDMETHOD(SetDefaultDestinationPosition)() PURE;
  STDMETHOD(GetVideoSize)(LONG* pWidth, LONG* pHeight) PURE;
  STDMETHOD(GetVideoPaletteEntries)(LONG StartIndex, LONG Entries, LONG* pRetrieved, LONG* pPalette) PURE;
  STDMETHOD(GetCurrentImage)(LONG* pBufferSize, LONG* pDIBImage) PURE;
  STDMETHOD(IsUsingDefaultSource)() PURE;
  STDMETHOD(IsUsingDefaultDestination)() PURE;
};
ZEL_DECLARE_IID(IBasicVideo, IID_IBasicVideo);
ZEL_DECLARE_INTERFACE_BASES(IBasicVideo, IDispatch);

DEFINE_GUID(IID_IBasicVideo2, 0x329BB360, 0xF6EA, 0x11D1, 0x90, 0x38, 0x00, 0xA0, 0xC9, 0x69, 0x72, 0x98);
interface IBasicVideo2 : public IBasicVideo {
  STDMETHOD(GetPreferredAspectRatio)(LONG* plAspectX, LONG* plAspectY) PURE;
};
ZEL_DECLARE_IID(IBasicVideo2, IID_IBasicVideo2);
ZEL_DECLARE_INTERFACE_BASES(IBasicVideo2, IBasicVideo);
