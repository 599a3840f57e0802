// video_renderer.h — the "Video Renderer" stock filter (CLSID_VideoRenderer): presents
// uncompressed RGB frames at their time and keeps the last one, with its window kept as state.
//
// What it does:
// - Accepts MEDIATYPE_Video, MEDIASUBTYPE_RGB24 or MEDIASUBTYPE_RGB32, FORMAT_VideoInfo, BI_RGB
//   (BI_BITFIELDS too for 32 bits), positive width, non-zero height.
// - Presents each sample at its time on the graph's clock (renderer base); the frame shown
//   while paused and every frame presented are copied into the last-frame buffer, which the
//   control surface reads (control/render.h). EC_COMPLETE at end of stream.
// - IVideoWindow: the renderer's window exists only as state (caption, styles, owner, message
//   drain, position, visibility, window state, auto-show, full-screen mode, cursor). On
//   connection the window takes the size of the video plus the frame of a captioned window
//   (8 x 27 pixels), as a top-level window would; with auto-show it becomes visible when the
//   filter leaves Stopped.
// - IBasicVideo2: the video's size, frame time and bit rate, the source rectangle (defaults to
//   the whole video) and the destination rectangle (defaults to the window's client area),
//   the current image (a BITMAPINFOHEADER followed by the bits) and the aspect ratio.
// - IMediaSeeking is handed upstream (seeking_passthru.h).
// - Unconnected, both interfaces answer VFW_E_NOT_CONNECTED (the IDispatch methods E_NOTIMPL).
//
// Threads and locks: streaming runs on the upstream thread (renderer base) and takes
// m_frameLock to copy a frame. m_windowLock guards the connection's format and the window and
// rectangle state, which any application thread may read or change; the format is written
// at connection, on the connecting thread. Order: filter lock, m_windowLock, m_frameLock.
#pragma once

#include <control.h>

#include <string>
#include <vector>

#include "base/renbase.h"
#include "dshow/filters/render/seeking_passthru.h"

namespace zel_platform {

// The last frame that a video renderer presented (control surface).
struct VideoRendererFrame {
  LONG width = 0;
  LONG height = 0;        // as in the format: positive for bottom-up rows
  WORD bitCount = 0;
  std::vector<BYTE> bytes;
  REFERENCE_TIME start = 0;  // the sample's start time (0 without one)
  LONG presented = 0;        // frames presented since the filter last left Stopped
};

class VideoRenderer : public CBaseRenderer, public IVideoWindow, public IBasicVideo2, public IMediaSeeking {
 public:
  VideoRenderer(LPUNKNOWN pUnk, HRESULT* phr);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // The video renderer behind any interface of one; null for anything else.
  static VideoRenderer* FromUnknown(IUnknown* unknown);
  // False until a frame has been presented (or shown while paused).
  bool LastFrame(VideoRendererFrame* out);

  // CBaseRenderer
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT SetMediaType(const CMediaType* pmt) override;
  HRESULT BreakConnect() override;
  HRESULT DoRenderSample(IMediaSample* pMediaSample) override;
  void OnReceiveFirstSample(IMediaSample* pMediaSample) override;
  STDMETHODIMP Pause() override;

  // IDispatch
  STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override;
  STDMETHODIMP GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
  STDMETHODIMP Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                      VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

  // IVideoWindow
  STDMETHODIMP put_Caption(BSTR strCaption) override;
  STDMETHODIMP get_Caption(BSTR* strCaption) override;
  STDMETHODIMP put_WindowStyle(LONG WindowStyle) override;
  STDMETHODIMP get_WindowStyle(LONG* WindowStyle) override;
  STDMETHODIMP put_WindowStyleEx(LONG WindowStyleEx) override;
  STDMETHODIMP get_WindowStyleEx(LONG* WindowStyleEx) override;
  STDMETHODIMP put_AutoShow(LONG AutoShow) override;
  STDMETHODIMP get_AutoShow(LONG* AutoShow) override;
  STDMETHODIMP put_WindowState(LONG WindowState) override;
  STDMETHODIMP get_WindowState(LONG* WindowState) override;
  STDMETHODIMP put_BackgroundPalette(LONG BackgroundPalette) override;
  STDMETHODIMP get_BackgroundPalette(LONG* pBackgroundPalette) override;
  STDMETHODIMP put_Visible(LONG Visible) override;
  STDMETHODIMP get_Visible(LONG* pVisible) override;
  STDMETHODIMP put_Left(LONG Left) override;
  STDMETHODIMP get_Left(LONG* pLeft) override;
  STDMETHODIMP put_Width(LONG Width) override;
  STDMETHODIMP get_Width(LONG* pWidth) override;
  STDMETHODIMP put_Top(LONG Top) override;
  STDMETHODIMP get_Top(LONG* pTop) override;
  STDMETHODIMP put_Height(LONG Height) override;
  STDMETHODIMP get_Height(LONG* pHeight) override;
  STDMETHODIMP put_Owner(OAHWND Owner) override;
  STDMETHODIMP get_Owner(OAHWND* Owner) override;
  STDMETHODIMP put_MessageDrain(OAHWND Drain) override;
  STDMETHODIMP get_MessageDrain(OAHWND* Drain) override;
  STDMETHODIMP get_BorderColor(LONG* Color) override;
  STDMETHODIMP put_BorderColor(LONG Color) override;
  STDMETHODIMP get_FullScreenMode(LONG* FullScreenMode) override;
  STDMETHODIMP put_FullScreenMode(LONG FullScreenMode) override;
  STDMETHODIMP SetWindowForeground(LONG Focus) override;
  STDMETHODIMP NotifyOwnerMessage(OAHWND hwnd, LONG uMsg, LONG_PTR wParam, LONG_PTR lParam) override;
  STDMETHODIMP SetWindowPosition(LONG Left, LONG Top, LONG Width, LONG Height) override;
  STDMETHODIMP GetWindowPosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) override;
  STDMETHODIMP GetMinIdealImageSize(LONG* pWidth, LONG* pHeight) override;
  STDMETHODIMP GetMaxIdealImageSize(LONG* pWidth, LONG* pHeight) override;
  STDMETHODIMP GetRestorePosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) override;
  STDMETHODIMP HideCursor(LONG HideCursor) override;
  STDMETHODIMP IsCursorHidden(LONG* CursorHidden) override;

  // IBasicVideo
  STDMETHODIMP get_AvgTimePerFrame(REFTIME* pAvgTimePerFrame) override;
  STDMETHODIMP get_BitRate(LONG* pBitRate) override;
  STDMETHODIMP get_BitErrorRate(LONG* pBitErrorRate) override;
  STDMETHODIMP get_VideoWidth(LONG* pVideoWidth) override;
  STDMETHODIMP get_VideoHeight(LONG* pVideoHeight) override;
  STDMETHODIMP put_SourceLeft(LONG SourceLeft) override;
  STDMETHODIMP get_SourceLeft(LONG* pSourceLeft) override;
  STDMETHODIMP put_SourceWidth(LONG SourceWidth) override;
  STDMETHODIMP get_SourceWidth(LONG* pSourceWidth) override;
  STDMETHODIMP put_SourceTop(LONG SourceTop) override;
  STDMETHODIMP get_SourceTop(LONG* pSourceTop) override;
  STDMETHODIMP put_SourceHeight(LONG SourceHeight) override;
  STDMETHODIMP get_SourceHeight(LONG* pSourceHeight) override;
  STDMETHODIMP put_DestinationLeft(LONG DestinationLeft) override;
  STDMETHODIMP get_DestinationLeft(LONG* pDestinationLeft) override;
  STDMETHODIMP put_DestinationWidth(LONG DestinationWidth) override;
  STDMETHODIMP get_DestinationWidth(LONG* pDestinationWidth) override;
  STDMETHODIMP put_DestinationTop(LONG DestinationTop) override;
  STDMETHODIMP get_DestinationTop(LONG* pDestinationTop) override;
  STDMETHODIMP put_DestinationHeight(LONG DestinationHeight) override;
  STDMETHODIMP get_DestinationHeight(LONG* pDestinationHeight) override;
  STDMETHODIMP SetSourcePosition(LONG Left, LONG Top, LONG Width, LONG Height) override;
  STDMETHODIMP GetSourcePosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) override;
  STDMETHODIMP SetDefaultSourcePosition() override;
  STDMETHODIMP SetDestinationPosition(LONG Left, LONG Top, LONG Width, LONG Height) override;
  STDMETHODIMP GetDestinationPosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) override;
  STDMETHODIMP SetDefaultDestinationPosition() override;
  STDMETHODIMP GetVideoSize(LONG* pWidth, LONG* pHeight) override;
  STDMETHODIMP GetVideoPaletteEntries(LONG StartIndex, LONG Entries, LONG* pRetrieved, LONG* pPalette) override;
  STDMETHODIMP GetCurrentImage(LONG* pBufferSize, LONG* pDIBImage) override;
  STDMETHODIMP IsUsingDefaultSource() override;
  STDMETHODIMP IsUsingDefaultDestination() override;

  // IBasicVideo2
  STDMETHODIMP GetPreferredAspectRatio(LONG* plAspectX, LONG* plAspectY) override;

  // IMediaSeeking: handed to the pin that feeds the input.
  IPin* SeekingInput() { return InputPin(); }
  ZEL_SEEKING_PASSTHRU

 private:
  struct Rect {
    LONG left, top, width, height;
  };

  // Under m_windowLock.
  bool ConnectedLocked() const { return m_connected; }
  Rect DefaultSourceLocked() const { return {0, 0, m_videoWidth, m_absHeight}; }
  Rect DefaultDestinationLocked() const;
  void CopyFrame(IMediaSample* pSample, bool presented);
  // Sets one field of a rectangle after checking the result.
  HRESULT ChangeSource(const Rect& r);
  HRESULT ChangeDestination(const Rect& r);
  HRESULT ChangeWindow(const Rect& r);

  CCritSec m_windowLock;
  // Format of the connection (m_windowLock).
  bool m_connected = false;
  LONG m_videoWidth = 0;
  LONG m_videoHeight = 0;       // as in the format
  LONG m_absHeight = 0;
  WORD m_bitCount = 0;
  REFERENCE_TIME m_avgTimePerFrame = 0;
  DWORD m_bitRate = 0;
  DWORD m_bitErrorRate = 0;
  // The window (m_windowLock).
  std::wstring m_caption;
  LONG m_style;
  LONG m_styleEx = 0;
  LONG m_autoShow = OATRUE;
  LONG m_windowState = SW_HIDE;
  LONG m_backgroundPalette = OAFALSE;
  LONG m_visible = OAFALSE;
  Rect m_window{0, 0, 0, 0};
  bool m_windowSized = false;   // the application set a size: connection keeps it
  OAHWND m_owner = 0;
  OAHWND m_drain = 0;
  LONG m_borderColor = 0;
  LONG m_fullScreen = OAFALSE;
  LONG m_cursorHidden = OAFALSE;
  bool m_defaultSource = true;
  bool m_defaultDestination = true;
  Rect m_source{0, 0, 0, 0};
  Rect m_destination{0, 0, 0, 0};
  // The last frame (m_frameLock).
  CCritSec m_frameLock;
  bool m_haveFrame = false;
  VideoRendererFrame m_frame;
};

}  // namespace zel_platform
