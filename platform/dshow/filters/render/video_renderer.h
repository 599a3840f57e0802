// video_renderer.h — the "Video Renderer" stock filter (CLSID_VideoRenderer): presents
// uncompressed RGB frames at their time into a window of its own and keeps the last one.
//
// What it does:
// - Accepts MEDIATYPE_Video, MEDIASUBTYPE_RGB24 or MEDIASUBTYPE_RGB32, FORMAT_VideoInfo or
//   FORMAT_VideoInfo2 (whose picture aspect IBasicVideo2 reports), BI_RGB (BI_BITFIELDS too
//   for 32 bits), positive width, non-zero height.
// - Presents each sample at its time on the graph's clock (renderer base); the frame shown
//   while paused and every frame presented are copied into the last-frame buffer, which the
//   control surface reads (control/render.h), and drawn into the window. EC_COMPLETE at end of
//   stream.
// - The window: a real window of the platform (class L"VideoRenderer", caption "Video
//   Renderer"), made hidden with the filter and destroyed with it. IVideoWindow maps onto it:
//   caption (SetWindowText), style and extended style (SetWindowLong; the visible, minimised
//   and maximised bits stay the window's own), placement (SetWindowPos: the owner's client
//   coordinates when owned, the screen's otherwise), visibility and window state (ShowWindow),
//   owner (SetParent: put_Owner(h) makes the window a child of h, put_Owner(0) top-level
//   again; an owner that is not a window is still answered by get_Owner), auto-show (shown
//   when the filter leaves Stopped), full screen (a top-level WS_POPUP over the whole virtual
//   screen; owner, style, placement and visibility are put back on leaving). Mouse and key
//   messages the window receives are posted on to the message drain when there is one;
//   closing the window hides it and reports EC_USERABORT. Background palette, border colour
//   (the paint around the destination), cursor hiding: kept as state.
// - Sizes answer as on Windows although the platform's windows have no frame: the renderer
//   reckons the frame a captioned window has (8 x 27 pixels around the client area) into the
//   size it gives the window at connection (the video plus that frame, unless the application
//   sized the window) and out of the default destination. A window without WS_CAPTION (a
//   child, a popup) has no frame: its client area is the whole window.
// - Painting: each frame is drawn into the window's client area with StretchDIBits, from the
//   source rectangle to the destination rectangle, and the rest of the client area is filled
//   with the border colour. The window's pixels always hold the latest frame, shown or not.
// - IBasicVideo2: the video's size, frame time and bit rate, the source rectangle (defaults to
//   the whole video) and the destination rectangle (defaults to the window's client area, and
//   follows it), the current image (a BITMAPINFOHEADER followed by the bits) and the aspect
//   ratio.
// - IMediaSeeking is handed upstream (seeking_passthru.h).
// - Unconnected, both interfaces answer VFW_E_NOT_CONNECTED (the IDispatch methods E_NOTIMPL);
//   disconnecting hides the window.
//
// Threads. A window of the platform belongs to the thread that made it: that thread's queue
// receives the notifications other threads' changes post to it (WM_SIZE, WM_MOVE,
// WM_SHOWWINDOW), its WM_PAINT once something invalidated it, the mouse and key messages
// aimed at it, and only that thread may DestroyWindow it. Made on the graph-building thread,
// which has no message loop (neither zel nor the tests run one), the window would never be
// repainted, its queue would fill with notifications nobody takes, and a filter released on
// another thread could not destroy it. So the window has a thread of its own:
// - the window thread, started by the constructor (which waits for the window to exist),
//   makes the window, takes its messages (WM_PAINT repaints the last frame; mouse and key
//   messages go to the drain; WM_CLOSE hides) until the destructor posts it WM_QUIT, then
//   destroys the window; the destructor joins it, so no window outlives the filter.
// - application threads change the window directly through the user functions, under
//   m_windowLock. These take the desktop lock and post their notifications to the window
//   thread; none of them waits for it, and nothing here sends the window a message, so
//   holding m_windowLock while calling them cannot dead-lock with the window procedure.
// - the streaming thread (renderer base) copies each frame under m_frameLock and paints it
//   with GetDC/StretchDIBits/ReleaseDC: the placement is read under m_windowLock first and
//   that lock let go, the GDI calls run under m_frameLock only (which also keeps the window
//   thread's repaint from interleaving with it).
// - a window that is destroyed from outside (its owner destroyed while it is a child) takes
//   its WM_DESTROY on the destroying thread; the procedure touches nothing of the filter for
//   it, and every later call on the dead handle fails harmlessly.
//
// Locks. m_windowLock guards the connection's format and the window and rectangle state,
// which any application thread may read or change; the format is written at connection, on
// the connecting thread. m_frameLock guards the last frame. Order: filter lock (or the
// renderer base's streaming lock, held around OnReceiveFirstSample), m_windowLock,
// m_frameLock, the desktop lock (inside the user and GDI functions). m_hwnd and
// m_windowThreadId are written before the constructor returns and read without a lock.
#pragma once

#include <control.h>

#include <future>
#include <string>
#include <thread>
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
  ~VideoRenderer() override;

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
  // What a painting needs from the window state, taken under m_windowLock.
  struct Placement {
    Rect source;
    Rect destination;
    Rect client;  // all the pixels the window has (the platform draws no frame)
    LONG borderColor;
  };

  // The window thread: makes the window, takes its messages, destroys it.
  void WindowThread(std::promise<HRESULT>* created);
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
  LRESULT OnMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

  // Under m_windowLock.
  bool ConnectedLocked() const { return m_connected; }
  Rect DefaultSourceLocked() const { return {0, 0, m_videoWidth, m_absHeight}; }
  Rect DefaultDestinationLocked() const;
  Rect DestinationLocked() const { return m_defaultDestination ? DefaultDestinationLocked() : m_destination; }
  // The window's placement as it is now: parent's client coordinates when it has a parent.
  Rect CurrentWindowLocked() const;
  // The size of the window's client area (the window less the frame its style gives it).
  Rect ClientLocked() const;
  // Puts the window where r says and remembers it as the application's placement.
  HRESULT ChangeWindow(const Rect& r);
  void ApplyStyleLocked();
  void ApplyVisibilityLocked();
  void ApplyOwnerLocked();
  // Asks the window thread to repaint the last frame (placement, style or rectangles changed).
  void InvalidateLocked();
  void EnterFullScreenLocked();
  void LeaveFullScreenLocked();
  // Sets one field of a rectangle after checking the result.
  HRESULT ChangeSource(const Rect& r);
  HRESULT ChangeDestination(const Rect& r);

  void CopyFrame(IMediaSample* pSample, bool presented);
  // Draws the last frame into the window: through dc when given (WM_PAINT), else through a DC
  // of its own. Called with no lock held.
  void PaintLastFrame(HDC dc);

  // The window and its thread (see the opening comment).
  HWND m_hwnd = nullptr;
  DWORD m_windowThreadId = 0;
  std::thread m_windowThread;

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
  LONG m_pictureAspectX = 0;    // from a VIDEOINFOHEADER2; 0 without one
  LONG m_pictureAspectY = 0;
  // The window state (m_windowLock); each change is made to the window at once.
  std::wstring m_caption;
  LONG m_style;
  LONG m_styleEx = 0;
  LONG m_autoShow = OATRUE;
  LONG m_windowState = SW_HIDE;
  LONG m_backgroundPalette = OAFALSE;
  LONG m_visible = OAFALSE;
  Rect m_window{0, 0, 0, 0};    // the placement last given (the restore position)
  bool m_windowSized = false;   // the application set a size: connection keeps it
  OAHWND m_owner = 0;           // as the application gave it
  HWND m_parent = nullptr;      // the window's parent: m_owner when SetParent took it
  OAHWND m_drain = 0;
  LONG m_borderColor = 0;
  LONG m_fullScreen = OAFALSE;
  // What full screen put aside, to be given back on leaving it (m_windowLock).
  struct Windowed {
    OAHWND owner = 0;
    LONG style = 0;
    Rect window{0, 0, 0, 0};
    bool sized = false;
    LONG visible = OAFALSE;
    LONG windowState = SW_HIDE;
  } m_windowed;
  LONG m_cursorHidden = OAFALSE;
  bool m_defaultSource = true;
  bool m_defaultDestination = true;
  Rect m_source{0, 0, 0, 0};
  Rect m_destination{0, 0, 0, 0};  // when not the default
  // The last frame (m_frameLock).
  CCritSec m_frameLock;
  bool m_haveFrame = false;
  VideoRendererFrame m_frame;
};

}  // namespace zel_platform
