// video_renderer.cpp — the "Video Renderer" stock filter.
#include "dshow/filters/render/video_renderer.h"

#include <windows.h>
#include <evcode.h>
#include <oleauto.h>
#include <uuids.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <mutex>

#include "dshow/filter_registry.h"
#include "dshow/filters/render/filter_factory.h"
#include "dshow/filters/render/video_format.h"

namespace zel_platform {

namespace {

// Shows uncompressed RGB video in a window of its own and answers the window and picture
// interfaces for it. The constructor starts a thread that makes the window and pumps its messages;
// the destructor ends that thread. Each rendered sample is copied into m_frame and painted from
// the copy, so WM_PAINT can repaint the picture on the window thread after the sample is gone.
// m_windowLock guards the window, format and rectangle state, m_frameLock the copied frame; where
// both are held, m_windowLock is taken first. Methods with a name ending in Locked expect
// m_windowLock to be held.
const StockFilterRegistration kVideoRenderer({CLSID_VideoRenderer,
                                              L"Video Renderer",
                                              kMeritPreferred,
                                              CLSID_LegacyAmFilterCategory,
                                              {{false, true, false, {{MEDIATYPE_Video, GUID_NULL}}}},
                                              &CreateBaseFilter<VideoRenderer>,
                                              {},
                                              {}});

// The class of every renderer's window.
constexpr wchar_t kWindowClass[] = L"VideoRenderer";

// WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS: a captioned top-level window.
constexpr LONG kDefaultStyle = 0x06CF0000;
// The frame and caption of such a window around its client area.
constexpr LONG kFrameWidth = 8;
constexpr LONG kFrameHeight = 27;
// The style bits that are the window's state rather than the application's style.
constexpr DWORD kStateBits = WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE;

// Tells whether a show state counts as visible. SW_HIDE, SW_MINIMIZE and SW_FORCEMINIMIZE do not;
// put_WindowState derives m_visible from this, and Pause and put_Visible replace such a state by
// SW_SHOWNORMAL when they show the window.
bool IsShowState(LONG state) { return state != SW_HIDE && state != SW_MINIMIZE && state != SW_FORCEMINIMIZE; }

// Only a captioned window has a frame round its client area.
bool HasFrame(LONG style) { return (static_cast<DWORD>(style) & WS_CAPTION) == WS_CAPTION; }

// The class is shared by every renderer in the process, so call_once registers it for the first
// one only. A failed registration is not reported here: CreateWindowExW then fails, and
// WindowThread hands that error to the constructor. The class has no background brush, so
// PaintLastFrame has to fill the borders itself.
void RegisterWindowClass(WNDPROC proc) {
  static std::once_flag once;
  std::call_once(once, [proc] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = proc;
    wc.lpszClassName = kWindowClass;
    RegisterClassExW(&wc);
  });
}

// Rows of a DIB are padded to whole 32-bit words.
size_t DibStride(LONG width, WORD bits) {
  // Adding 3 and clearing the two low bits rounds up to a multiple of 4. A 24-bit row of 5 pixels
  // has 15 bytes: 15 + 3 = 18, cleared to 16. A 32-bit row of 5 pixels is 20 bytes and stays 20.
  return ((static_cast<size_t>(width) * bits / 8) + 3) & ~static_cast<size_t>(3);
}

// Paints a rectangle in one colour (0x00BBGGRR) by stretching a one-pixel DIB over it.
void FillWithColour(HDC dc, LONG left, LONG top, LONG width, LONG height, LONG colour) {
  // PaintLastFrame passes zero or negative sizes for a band that the picture leaves no room for.
  // They must stop here, since StretchDIBits takes a negative size as a request to mirror.
  if (width <= 0 || height <= 0) return;
  // The colour value has red in its low byte, while a 32-bit DIB pixel stores blue first, so the
  // bytes are swapped round: 0x000000FF (red) becomes {0, 0, 255, 0}.
  const BYTE pixel[4] = {static_cast<BYTE>(colour >> 16), static_cast<BYTE>(colour >> 8), static_cast<BYTE>(colour), 0};
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = 1;
  bmi.bmiHeader.biHeight = 1;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = 32;
  bmi.bmiHeader.biCompression = BI_RGB;
  StretchDIBits(dc, left, top, width, height, 0, 0, 1, 1, pixel, &bmi, DIB_RGB_COLORS, SRCCOPY);
}

}  // namespace

// The window is made on its own thread because Windows delivers a window's messages to the thread
// that created it. The constructor blocks on the future until that thread reports, so m_hwnd is
// set before any other method can run. A window error goes into *phr only when the base class has
// not already put a failure there.
VideoRenderer::VideoRenderer(LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseRenderer(CLSID_VideoRenderer, NAME("Video Renderer"), pUnk, phr), m_style(kDefaultStyle) {
  // Set before the thread starts, because WindowThread reads the caption without a lock.
  m_caption = L"Video Renderer";
  std::promise<HRESULT> created;
  std::future<HRESULT> result = created.get_future();
  m_windowThread = std::thread(&VideoRenderer::WindowThread, this, &created);
  const HRESULT hr = result.get();
  if (FAILED(hr) && phr != nullptr && SUCCEEDED(*phr)) *phr = hr;
}

VideoRenderer::~VideoRenderer() {
  // The window thread destroys the window once it takes WM_QUIT (after whatever was posted
  // to it before); when the window could not be made the thread has already ended.
  if (m_windowThreadId != 0) PostThreadMessageW(m_windowThreadId, WM_QUIT, 0, 0);
  // The window thread uses this object's members through OnMessage, so it must have ended before
  // they are destroyed. Do not hold m_windowLock here: a message still being handled may need it.
  if (m_windowThread.joinable()) m_windowThread.join();
}

// Body of the window thread: makes the window, publishes its handle, reports to the constructor
// through `created`, then pumps messages until WM_QUIT. The promise lives on the constructor's
// stack and must be fulfilled on every path, or the constructor would wait for ever.
void VideoRenderer::WindowThread(std::promise<HRESULT>* created) {
  RegisterWindowClass(&VideoRenderer::WindowProc);
  // The constructor waits for this: nothing else reads the state yet.
  const HWND hwnd = CreateWindowExW(static_cast<DWORD>(m_styleEx), kWindowClass, m_caption.c_str(),
                                    static_cast<DWORD>(m_style) & ~kStateBits, CW_USEDEFAULT, CW_USEDEFAULT,
                                    CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, this);
  if (hwnd == nullptr) {
    const DWORD error = GetLastError();
    // HRESULT_FROM_WIN32(0) is S_OK, which would report a missing window as success, so an error
    // code of 0 becomes E_FAIL.
    created->set_value(error != 0 ? HRESULT_FROM_WIN32(error) : E_FAIL);
    return;
  }
  {
    // m_hwnd must be set before CurrentWindowLocked, which asks the window for its rectangle. That
    // gives m_window the real position and size the system chose for CW_USEDEFAULT.
    // m_windowThreadId stays 0 until here, which tells the destructor whether there is a loop to
    // end.
    CAutoLock lock(&m_windowLock);
    m_hwnd = hwnd;
    m_windowThreadId = GetCurrentThreadId();
    m_window = CurrentWindowLocked();
  }
  created->set_value(S_OK);  // `created` is gone from here on

  // The loop asks for messages of any window and of the thread itself, since the destructor's
  // WM_QUIT is posted to the thread. Comparing with > 0 ends it on WM_QUIT (0) and on an error
  // (-1). The window is destroyed after the loop on this same thread, as DestroyWindow works only
  // on the thread that made the window.
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  // Fails harmlessly when the window went with a parent that was destroyed.
  DestroyWindow(hwnd);
}

// Routes a message to its renderer. CreateWindowExW receives `this` as its creation parameter,
// WM_NCCREATE stores it in the window's user data, and later messages read it back from there.
LRESULT CALLBACK VideoRenderer::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_NCCREATE) {
    const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
  }
  // Destruction runs on whichever thread destroys the window, possibly while the filter is
  // going away on another: nothing of the filter is touched for it.
  if (msg == WM_DESTROY || msg == WM_NCDESTROY) return DefWindowProcW(hwnd, msg, wParam, lParam);
  auto* self = reinterpret_cast<VideoRenderer*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Some messages, such as WM_GETMINMAXINFO, can arrive before WM_NCCREATE has stored the pointer;
  // they get the default handling.
  if (self == nullptr) return DefWindowProcW(hwnd, msg, wParam, lParam);
  return self->OnMessage(hwnd, msg, wParam, lParam);
}

// Handles messages on the window thread. It paints from the kept frame, turns closing into hiding,
// and passes mouse and keyboard input to the message drain when one is set; the rest gets the
// default handling.
LRESULT VideoRenderer::OnMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // BeginPaint and EndPaint run even when there is no frame to draw, because they mark the
      // window as painted. Without them Windows would keep sending WM_PAINT.
      if (BeginPaint(hwnd, &ps) != nullptr) {
        PaintLastFrame(ps.hdc);
        EndPaint(hwnd, &ps);
      }
      return 0;
    }
    case WM_CLOSE: {
      // The window lives as long as the filter: closing it hides it and tells the application.
      {
        CAutoLock lock(&m_windowLock);
        m_visible = OAFALSE;
        m_windowState = SW_HIDE;
        ApplyVisibilityLocked();
      }
      // Sent after the lock is released, so that whatever the event sets off does not run under
      // m_windowLock.
      NotifyEvent(EC_USERABORT, 0, 0);
      return 0;
    }
    default:
      break;
  }
  if ((msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) || (msg >= WM_KEYFIRST && msg <= WM_KEYLAST)) {
    OAHWND drain = 0;
    {
      CAutoLock lock(&m_windowLock);
      drain = m_drain;
    }
    if (drain != 0) {
      // Posted rather than sent, so the window thread does not wait for the drain's owner. The
      // message goes on with its parameters unchanged and is then finished here, without default
      // handling.
      PostMessageW(reinterpret_cast<HWND>(drain), msg, wParam, lParam);
      return 0;
    }
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

STDMETHODIMP VideoRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IVideoWindow) return GetInterface(static_cast<IVideoWindow*>(this), ppv);
  if (riid == IID_IBasicVideo) return GetInterface(static_cast<IBasicVideo*>(this), ppv);
  if (riid == IID_IBasicVideo2) return GetInterface(static_cast<IBasicVideo2*>(this), ppv);
  // IVideoWindow and IBasicVideo both derive from IDispatch, so a direct cast would be ambiguous.
  // Going through IVideoWindow picks one of them, and the same one each time.
  if (riid == IID_IDispatch) return GetInterface(static_cast<IVideoWindow*>(this), ppv);
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  return CBaseRenderer::NonDelegatingQueryInterface(riid, ppv);
}

VideoRenderer* VideoRenderer::FromUnknown(IUnknown* unknown) {
  return StockFilterFromUnknown<VideoRenderer, CBaseFilter>(unknown, CLSID_VideoRenderer);
}

// Copies the frame under the lock, so the caller keeps a consistent picture while streaming goes
// on. A null `out` just asks whether there is a frame.
bool VideoRenderer::LastFrame(VideoRendererFrame* out) {
  CAutoLock lock(&m_frameLock);
  if (!m_haveFrame) return false;
  if (out != nullptr) *out = m_frame;
  return true;
}

// ---- Connection and streaming ----------------------------------------------------------------

HRESULT VideoRenderer::CheckMediaType(const CMediaType* pmt) { return CheckRgbVideoType(pmt, true); }

// Takes over the format of a new connection type: keeps the values the interfaces answer, sizes
// the window to the video unless a size was set before, and renews the source rectangle while it
// is the default one.
HRESULT VideoRenderer::SetMediaType(const CMediaType* pmt) {
  VideoFormat format;
  if (!ReadVideoFormat(*pmt, &format)) return VFW_E_TYPE_NOT_ACCEPTED;
  CAutoLock lock(&m_windowLock);
  m_connected = true;
  m_videoWidth = format.bmi.biWidth;
  m_videoHeight = format.bmi.biHeight;
  // m_videoHeight keeps its sign, which tells the row order (positive is bottom-up), while sizes
  // and bounds use the absolute value: a height of -240 gives 240 here.
  m_absHeight = std::abs(m_videoHeight);
  m_bitCount = format.bmi.biBitCount;
  m_avgTimePerFrame = format.avgTimePerFrame;
  m_bitRate = format.bitRate;
  m_bitErrorRate = format.bitErrorRate;
  m_pictureAspectX = format.aspectX;
  m_pictureAspectY = format.aspectY;
  // ChangeWindow and full-screen mode set m_windowSized; from then on a new format leaves the
  // window's size alone.
  if (!m_windowSized) {
    // The client area takes the video's size, as the window's frame allows.
    const bool frame = HasFrame(m_style);
    const Rect now = CurrentWindowLocked();
    // A 320x240 video in a captioned window gives 320 + 8 = 328 by 240 + 27 = 267; without a
    // caption it gives 320x240. The position stays where the window is now.
    m_window = {now.left, now.top, m_videoWidth + (frame ? kFrameWidth : 0), m_absHeight + (frame ? kFrameHeight : 0)};
    SetWindowPos(m_hwnd, nullptr, m_window.left, m_window.top, m_window.width, m_window.height,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  if (m_defaultSource) m_source = DefaultSourceLocked();
  InvalidateLocked();
  return S_OK;
}

// Hides the window and drops the kept picture. Style, owner, position and rectangles are not
// reset, so they carry over to the next connection. The two locks are taken one after the other,
// not nested.
HRESULT VideoRenderer::BreakConnect() {
  {
    CAutoLock lock(&m_windowLock);
    m_connected = false;
    // Nothing to show any more.
    m_visible = OAFALSE;
    m_windowState = SW_HIDE;
    ApplyVisibilityLocked();
  }
  CAutoLock frame(&m_frameLock);
  m_haveFrame = false;
  // Clears the count of presented frames along with the pixels.
  m_frame = VideoRendererFrame{};
  return S_OK;
}

// Replaces the kept frame by the sample's bytes and the current format. When the sample gives no
// data pointer, the previous frame stays. `presented` says whether the sample counts as shown at
// its time or is just a preview.
void VideoRenderer::CopyFrame(IMediaSample* pSample, bool presented) {
  BYTE* data = nullptr;
  if (FAILED(pSample->GetPointer(&data)) || data == nullptr) return;
  // A negative length would turn into a range that ends before it starts, so it is taken as 0.
  const LONG length = std::max<LONG>(0, pSample->GetActualDataLength());
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  if (FAILED(pSample->GetTime(&start, &stop))) start = 0;
  LONG width, height;
  WORD bits;
  {
    // The format is read under its own lock, which is released before m_frameLock is taken. Width,
    // height and depth are stored with the bytes, so a later change of format cannot make
    // PaintLastFrame misread an older frame.
    CAutoLock lock(&m_windowLock);
    width = m_videoWidth;
    height = m_videoHeight;
    bits = m_bitCount;
  }
  CAutoLock frame(&m_frameLock);
  m_frame.width = width;
  m_frame.height = height;
  m_frame.bitCount = bits;
  m_frame.bytes.assign(data, data + length);
  m_frame.start = start;
  if (presented) ++m_frame.presented;
  m_haveFrame = true;
}

// Draws the kept frame and the border round it. It is called with the DC of WM_PAINT on the window
// thread, or with null after a new sample, and then gets a DC itself. The geometry is copied under
// m_windowLock first, so that lock is free during the slower drawing under m_frameLock.
void VideoRenderer::PaintLastFrame(HDC given) {
  Placement p;
  {
    CAutoLock lock(&m_windowLock);
    if (!ConnectedLocked()) return;
    p.source = m_source;
    p.destination = DestinationLocked();
    RECT client{};
    GetClientRect(m_hwnd, &client);
    p.client = {0, 0, client.right, client.bottom};
    p.borderColor = m_borderColor;
  }
  CAutoLock frame(&m_frameLock);
  if (!m_haveFrame) return;
  const LONG width = m_frame.width;
  const LONG rows = std::abs(m_frame.height);
  // A sample shorter than its format says is not read past its end.
  const size_t needed = DibStride(width, m_frame.bitCount) * static_cast<size_t>(rows);
  // Rows count with their padding: a 24-bit picture of 5 by 2 needs 16 * 2 = 32 bytes. With fewer
  // bytes nothing is drawn.
  if (width <= 0 || rows == 0 || m_frame.bytes.size() < needed) return;
  Rect s = p.source;
  // ChangeSource checks the rectangle against the format of its time, but the kept frame may have
  // another. A source of 640x480 with a 320x240 frame fails the test here, and the whole 320x240
  // picture is used.
  if (s.left < 0 || s.top < 0 || s.width <= 0 || s.height <= 0 || s.left + s.width > width || s.top + s.height > rows) {
    s = {0, 0, width, rows};  // a source set for another format: the whole picture
  }
  HDC dc = given != nullptr ? given : GetDC(m_hwnd);
  if (dc == nullptr) return;  // the window is gone
  BITMAPINFO bmi{};
  bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bmi.bmiHeader.biWidth = width;
  // The height goes in with its sign, which tells GDI whether the rows run bottom-up or top-down.
  bmi.bmiHeader.biHeight = m_frame.height;
  bmi.bmiHeader.biPlanes = 1;
  bmi.bmiHeader.biBitCount = m_frame.bitCount;
  bmi.bmiHeader.biCompression = BI_RGB;  // the bit fields of a 32-bit format are the plain ones
  // The source's top counts down from the top of the picture; a bottom-up DIB counts its rows
  // from the bottom.
  const int ySrc = m_frame.height > 0 ? rows - s.top - s.height : s.top;
  const Rect& d = p.destination;
  // For a source with top 10 and height 100 in a picture of 240 rows, ySrc is 240 - 10 - 100 = 130
  // when the rows are bottom-up, and 10 when they are top-down. GDI stretches the source to the
  // destination's size.
  StretchDIBits(dc, d.left, d.top, d.width, d.height, s.left, ySrc, s.width, s.height, m_frame.bytes.data(), &bmi,
                DIB_RGB_COLORS, SRCCOPY);
  // What the picture leaves of the client area takes the border colour.
  const Rect& c = p.client;
  // With a 400x300 client and a picture at (40, 30) of 320x240, right is 360 and bottom is 270.
  // The bands are then 400x30 above and below the picture, and 40x240 on its left and right.
  const LONG right = d.left + d.width, bottom = d.top + d.height;
  FillWithColour(dc, 0, 0, c.width, std::min(d.top, c.height), p.borderColor);
  FillWithColour(dc, 0, bottom, c.width, c.height - bottom, p.borderColor);
  // The side bands cover just the rows between the upper and lower bands, cut to the client area:
  // a picture with top -20 starts them at 0.
  const LONG bandTop = std::max<LONG>(d.top, 0), bandBottom = std::min(bottom, c.height);
  FillWithColour(dc, 0, bandTop, std::min(d.left, c.width), bandBottom - bandTop, p.borderColor);
  FillWithColour(dc, right, bandTop, c.width - right, bandBottom - bandTop, p.borderColor);
  // Only a DC fetched here is released; one from BeginPaint belongs to EndPaint in OnMessage.
  if (given == nullptr) ReleaseDC(m_hwnd, dc);
}

// Called by the base class when the sample is due. The sample is copied first and then painted
// from the copy, the same path WM_PAINT takes.
HRESULT VideoRenderer::DoRenderSample(IMediaSample* pMediaSample) {
  CopyFrame(pMediaSample, true);
  PaintLastFrame(nullptr);
  return S_OK;
}

// The base class calls this for the first sample that arrives while paused, so a paused graph
// shows a picture. The same sample comes again through DoRenderSample once the graph runs, so it
// is not counted as presented here.
void VideoRenderer::OnReceiveFirstSample(IMediaSample* pMediaSample) {
  CopyFrame(pMediaSample, false);
  PaintLastFrame(nullptr);
}

// Leaving Stopped starts a new count of presented frames and, with auto-show on, shows a connected
// window that is hidden. A pause from Running does neither, so a window the user closed during
// playback stays closed.
STDMETHODIMP VideoRenderer::Pause() {
  {
    CAutoLock filter(&m_InterfaceLock);
    if (m_State == State_Stopped) {
      {
        // This lock ends with its block, because ApplyVisibilityLocked below takes m_frameLock
        // inside m_windowLock, and holding them the other way round could deadlock.
        CAutoLock frame(&m_frameLock);
        m_frame.presented = 0;
      }
      CAutoLock lock(&m_windowLock);
      if (m_connected && m_autoShow != OAFALSE && m_visible == OAFALSE) {
        m_visible = OATRUE;
        // After WM_CLOSE, BreakConnect or put_Visible the state is SW_HIDE, and passing that to
        // ShowWindow would keep the window hidden.
        if (!IsShowState(m_windowState)) m_windowState = SW_SHOWNORMAL;
        ApplyVisibilityLocked();
      }
    }
  }
  return CBaseRenderer::Pause();
}

// ---- IDispatch: no type library --------------------------------------------------------------

STDMETHODIMP VideoRenderer::GetTypeInfoCount(UINT* pctinfo) {
  if (pctinfo != nullptr) *pctinfo = 0;
  return E_NOTIMPL;
}
STDMETHODIMP VideoRenderer::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo) {
  if (ppTInfo != nullptr) *ppTInfo = nullptr;
  return E_NOTIMPL;
}
STDMETHODIMP VideoRenderer::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }
STDMETHODIMP VideoRenderer::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
  return E_NOTIMPL;
}

// ---- The window ---------------------------------------------------------------------------------

VideoRenderer::Rect VideoRenderer::CurrentWindowLocked() const {
  RECT r{};
  if (!GetWindowRect(m_hwnd, &r)) return m_window;  // the window is gone
  POINT origin{r.left, r.top};
  // GetWindowRect answers in screen coordinates, but SetWindowPos places a child relative to its
  // parent's client area. With the parent's client area at (100, 50) and the window at (110, 70)
  // on the screen, the result is (10, 20). Without the conversion, put_Width would also move the
  // window.
  if (m_parent != nullptr && !ScreenToClient(m_parent, &origin)) return m_window;
  return {origin.x, origin.y, r.right - r.left, r.bottom - r.top};
}

// The client size is the window's size less the fixed frame: 328x267 with a caption gives 320x240.
// It is at least 1 by 1, so a window smaller than its frame still gives a usable rectangle.
VideoRenderer::Rect VideoRenderer::ClientLocked() const {
  const Rect w = CurrentWindowLocked();
  const bool frame = HasFrame(m_style);
  return {0, 0, std::max<LONG>(1, w.width - (frame ? kFrameWidth : 0)),
          std::max<LONG>(1, w.height - (frame ? kFrameHeight : 0))};
}

VideoRenderer::Rect VideoRenderer::DefaultDestinationLocked() const { return ClientLocked(); }

void VideoRenderer::InvalidateLocked() {
  // Only a frame is repainted: a window with none is left alone, and takes no DC for it.
  bool haveFrame = false;
  {
    // Called with m_windowLock held, so this is where the lock order is set: m_windowLock, then
    // m_frameLock. Code that holds m_frameLock must not ask for m_windowLock.
    CAutoLock frame(&m_frameLock);
    haveFrame = m_haveFrame;
  }
  if (haveFrame) InvalidateRect(m_hwnd, nullptr, FALSE);
}

// The one way the position and size setters move the window; the caller holds m_windowLock. It
// refuses an empty size before changing anything. m_window keeps the rectangle asked for, which
// GetRestorePosition answers, and m_windowSized stops later formats from resizing the window.
HRESULT VideoRenderer::ChangeWindow(const Rect& r) {
  if (r.width <= 0 || r.height <= 0) return E_INVALIDARG;
  m_window = r;
  m_windowSized = true;
  SetWindowPos(m_hwnd, nullptr, r.left, r.top, r.width, r.height, SWP_NOZORDER | SWP_NOACTIVATE);
  InvalidateLocked();
  return S_OK;
}

void VideoRenderer::ApplyStyleLocked() {
  // Visible, minimised and maximised come from the live window, all other bits from m_style. For a
  // visible window with the default style 0x06CF0000 this writes 0x16CF0000. Writing m_style alone
  // would drop WS_VISIBLE from a window that is showing.
  const DWORD state = static_cast<DWORD>(GetWindowLongW(m_hwnd, GWL_STYLE)) & kStateBits;
  SetWindowLongW(m_hwnd, GWL_STYLE, static_cast<LONG>((static_cast<DWORD>(m_style) & ~kStateBits) | state));
  SetWindowLongW(m_hwnd, GWL_EXSTYLE, m_styleEx);
  InvalidateLocked();  // the frame, and with it the default destination, may have changed
}

void VideoRenderer::ApplyVisibilityLocked() {
  // m_visible wins over m_windowState: whatever the state says, a window that is not visible gets
  // SW_HIDE.
  ShowWindow(m_hwnd, m_visible != OAFALSE ? m_windowState : SW_HIDE);
  InvalidateLocked();
}

// Makes m_owner the parent of the window. m_parent is set only when SetParent succeeds, as
// CurrentWindowLocked converts coordinates with it, while m_owner keeps the value the application
// gave. The style is not changed here.
void VideoRenderer::ApplyOwnerLocked() {
  HWND want = reinterpret_cast<HWND>(m_owner);
  if (SetParent(m_hwnd, want) != nullptr) {
    m_parent = want;
  } else {
    // Not a window: the renderer's window stays (or becomes) top-level.
    SetParent(m_hwnd, nullptr);
    m_parent = nullptr;
  }
  InvalidateLocked();
}

void VideoRenderer::EnterFullScreenLocked() {
  // Saved before anything below overwrites it. m_windowSized is saved too, so a window that still
  // followed the video's size does so again after full-screen mode.
  m_windowed = {m_owner, m_style, m_window, m_windowSized, m_visible, m_windowState};
  m_owner = 0;
  // The owner goes first: a child window would be placed relative to its parent and cut off at the
  // parent's edges.
  ApplyOwnerLocked();
  m_style = static_cast<LONG>(WS_POPUP | WS_CLIPCHILDREN | WS_CLIPSIBLINGS);
  ApplyStyleLocked();
  // A minimised or maximised window is put back first, so that its rectangle is its own.
  if (IsIconic(m_hwnd) || IsZoomed(m_hwnd)) ShowWindow(m_hwnd, SW_RESTORE);
  // These metrics describe the primary monitor, whose top left corner is (0, 0).
  m_window = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  m_windowSized = true;
  SetWindowPos(m_hwnd, HWND_TOP, m_window.left, m_window.top, m_window.width, m_window.height, SWP_NOACTIVATE);
  m_visible = OATRUE;
  m_windowState = SW_SHOWNORMAL;
  ApplyVisibilityLocked();
  m_fullScreen = OATRUE;
}

// Puts back what EnterFullScreenLocked saved, in the same order: the owner before the rectangle,
// because the saved position is relative to that owner. An owner, style or position set during
// full-screen mode is replaced by the saved one.
void VideoRenderer::LeaveFullScreenLocked() {
  m_owner = m_windowed.owner;
  ApplyOwnerLocked();
  m_style = m_windowed.style;
  ApplyStyleLocked();
  if (IsIconic(m_hwnd) || IsZoomed(m_hwnd)) ShowWindow(m_hwnd, SW_RESTORE);
  m_window = m_windowed.window;
  m_windowSized = m_windowed.sized;
  SetWindowPos(m_hwnd, nullptr, m_window.left, m_window.top, m_window.width, m_window.height,
               SWP_NOZORDER | SWP_NOACTIVATE);
  m_visible = m_windowed.visible;
  m_windowState = m_windowed.windowState;
  ApplyVisibilityLocked();
  m_fullScreen = OAFALSE;
}

// ---- IVideoWindow -----------------------------------------------------------------------------

// Every window method: the renderer's window answers only while it is connected.
#define ZEL_WINDOW_GUARD()                          \
  CAutoLock windowLock(&m_windowLock);              \
  if (!ConnectedLocked()) return VFW_E_NOT_CONNECTED

// Forms the whole body of a getter. The null check comes first, so E_POINTER is answered even
// without a connection. `value` is evaluated after the lock is taken, which lets callers pass
// calls such as CurrentWindowLocked(). The lock lasts until the method returns.
#define ZEL_WINDOW_GET(out, value) \
  if ((out) == nullptr) return E_POINTER; \
  ZEL_WINDOW_GUARD();                     \
  *(out) = (value);                       \
  return S_OK

STDMETHODIMP VideoRenderer::put_Caption(BSTR strCaption) {
  ZEL_WINDOW_GUARD();
  // A null string means an empty caption; building the string from a null pointer would be
  // undefined.
  m_caption = strCaption != nullptr ? strCaption : L"";
  SetWindowTextW(m_hwnd, m_caption.c_str());
  return S_OK;
}

STDMETHODIMP VideoRenderer::get_Caption(BSTR* strCaption) {
  if (strCaption == nullptr) return E_POINTER;
  ZEL_WINDOW_GUARD();
  *strCaption = SysAllocString(m_caption.c_str());
  // SysAllocString gives null when memory runs out. On success the caller owns the string and
  // frees it with SysFreeString.
  return *strCaption != nullptr ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP VideoRenderer::put_WindowStyle(LONG WindowStyle) {
  // WS_DISABLED, WS_HSCROLL, WS_VSCROLL, WS_MAXIMIZE and WS_MINIMIZE are not a style the
  // window can be given; its state says whether it is minimised or maximised.
  constexpr LONG kRefused = 0x08000000 | 0x00100000 | 0x00200000 | 0x01000000 | 0x20000000;
  // Checked before the connection, so a refused style gives E_INVALIDARG in either case.
  // WS_VISIBLE is let through and kept in m_style, but ApplyStyleLocked does not pass it to the
  // window.
  if ((WindowStyle & kRefused) != 0) return E_INVALIDARG;
  ZEL_WINDOW_GUARD();
  m_style = WindowStyle;
  ApplyStyleLocked();
  return S_OK;
}

STDMETHODIMP VideoRenderer::get_WindowStyle(LONG* WindowStyle) { ZEL_WINDOW_GET(WindowStyle, m_style); }

STDMETHODIMP VideoRenderer::put_WindowStyleEx(LONG WindowStyleEx) {
  ZEL_WINDOW_GUARD();
  m_styleEx = WindowStyleEx;
  ApplyStyleLocked();
  return S_OK;
}

STDMETHODIMP VideoRenderer::get_WindowStyleEx(LONG* WindowStyleEx) { ZEL_WINDOW_GET(WindowStyleEx, m_styleEx); }

STDMETHODIMP VideoRenderer::put_AutoShow(LONG AutoShow) {
  ZEL_WINDOW_GUARD();
  // Any non-zero value becomes OATRUE, which is -1, so setting 1 reads back as -1. Pause is what
  // acts on the flag; setting it does not show or hide the window now.
  m_autoShow = AutoShow != OAFALSE ? OATRUE : OAFALSE;
  return S_OK;
}

STDMETHODIMP VideoRenderer::get_AutoShow(LONG* AutoShow) { ZEL_WINDOW_GET(AutoShow, m_autoShow); }

STDMETHODIMP VideoRenderer::put_WindowState(LONG WindowState) {
  if (WindowState < SW_HIDE || WindowState > SW_MAX) return E_INVALIDARG;
  ZEL_WINDOW_GUARD();
  m_windowState = WindowState;
  m_visible = IsShowState(WindowState) ? OATRUE : OAFALSE;
  // Calls ShowWindow itself because ApplyVisibilityLocked would hide a minimised window:
  // SW_MINIMIZE sets m_visible to OAFALSE, yet the window has to be minimised, not hidden.
  ShowWindow(m_hwnd, WindowState);
  InvalidateLocked();
  return S_OK;
}

STDMETHODIMP VideoRenderer::get_WindowState(LONG* WindowState) { ZEL_WINDOW_GET(WindowState, m_windowState); }

STDMETHODIMP VideoRenderer::put_BackgroundPalette(LONG BackgroundPalette) {
  ZEL_WINDOW_GUARD();
  m_backgroundPalette = BackgroundPalette != OAFALSE ? OATRUE : OAFALSE;
  return S_OK;
}

STDMETHODIMP VideoRenderer::get_BackgroundPalette(LONG* pBackgroundPalette) {
  ZEL_WINDOW_GET(pBackgroundPalette, m_backgroundPalette);
}

STDMETHODIMP VideoRenderer::put_Visible(LONG Visible) {
  ZEL_WINDOW_GUARD();
  m_visible = Visible != OAFALSE ? OATRUE : OAFALSE;
  // Keeps the two members in step. A maximised window that is told to be visible stays maximised,
  // but hiding stores SW_HIDE, so showing it afterwards gives SW_SHOWNORMAL.
  if (m_visible == OATRUE && !IsShowState(m_windowState)) m_windowState = SW_SHOWNORMAL;
  if (m_visible == OAFALSE) m_windowState = SW_HIDE;
  ApplyVisibilityLocked();
  return S_OK;
}

STDMETHODIMP VideoRenderer::get_Visible(LONG* pVisible) { ZEL_WINDOW_GET(pVisible, m_visible); }

STDMETHODIMP VideoRenderer::put_Left(LONG Left) {
  ZEL_WINDOW_GUARD();
  // Starts from where the window is now rather than from m_window, so changing one edge keeps a
  // move or resize the user made by hand. The other single-value setters do the same.
  Rect r = CurrentWindowLocked();
  r.left = Left;
  return ChangeWindow(r);
}
STDMETHODIMP VideoRenderer::get_Left(LONG* pLeft) { ZEL_WINDOW_GET(pLeft, CurrentWindowLocked().left); }
STDMETHODIMP VideoRenderer::put_Width(LONG Width) {
  ZEL_WINDOW_GUARD();
  Rect r = CurrentWindowLocked();
  r.width = Width;
  return ChangeWindow(r);
}
STDMETHODIMP VideoRenderer::get_Width(LONG* pWidth) { ZEL_WINDOW_GET(pWidth, CurrentWindowLocked().width); }
STDMETHODIMP VideoRenderer::put_Top(LONG Top) {
  ZEL_WINDOW_GUARD();
  Rect r = CurrentWindowLocked();
  r.top = Top;
  return ChangeWindow(r);
}
STDMETHODIMP VideoRenderer::get_Top(LONG* pTop) { ZEL_WINDOW_GET(pTop, CurrentWindowLocked().top); }
STDMETHODIMP VideoRenderer::put_Height(LONG Height) {
  ZEL_WINDOW_GUARD();
  Rect r = CurrentWindowLocked();
  r.height = Height;
  return ChangeWindow(r);
}
STDMETHODIMP VideoRenderer::get_Height(LONG* pHeight) { ZEL_WINDOW_GET(pHeight, CurrentWindowLocked().height); }

STDMETHODIMP VideoRenderer::put_Owner(OAHWND Owner) {
  ZEL_WINDOW_GUARD();
  m_owner = Owner;
  ApplyOwnerLocked();
  return S_OK;
}
STDMETHODIMP VideoRenderer::get_Owner(OAHWND* Owner) { ZEL_WINDOW_GET(Owner, m_owner); }
STDMETHODIMP VideoRenderer::put_MessageDrain(OAHWND Drain) {
  ZEL_WINDOW_GUARD();
  // OnMessage reads this for each input message, so the change applies from the next one on; 0
  // turns forwarding off.
  m_drain = Drain;
  return S_OK;
}
STDMETHODIMP VideoRenderer::get_MessageDrain(OAHWND* Drain) { ZEL_WINDOW_GET(Drain, m_drain); }
STDMETHODIMP VideoRenderer::get_BorderColor(LONG* Color) { ZEL_WINDOW_GET(Color, m_borderColor); }
STDMETHODIMP VideoRenderer::put_BorderColor(LONG Color) {
  ZEL_WINDOW_GUARD();
  m_borderColor = Color;
  InvalidateLocked();
  return S_OK;
}
STDMETHODIMP VideoRenderer::get_FullScreenMode(LONG* FullScreenMode) { ZEL_WINDOW_GET(FullScreenMode, m_fullScreen); }
STDMETHODIMP VideoRenderer::put_FullScreenMode(LONG FullScreenMode) {
  ZEL_WINDOW_GUARD();
  const bool on = FullScreenMode != OAFALSE;
  // Acts only on a change of mode. Entering twice would save the full-screen state over the
  // windowed one, and leaving could then not restore the window.
  if (on && m_fullScreen == OAFALSE) EnterFullScreenLocked();
  if (!on && m_fullScreen != OAFALSE) LeaveFullScreenLocked();
  return S_OK;
}

STDMETHODIMP VideoRenderer::SetWindowForeground(LONG Focus) {
  // Only the two exact values are taken: OATRUE is -1, so 1 is refused. OATRUE raises the window
  // above its siblings without activating it, and OAFALSE changes nothing.
  if (Focus != OATRUE && Focus != OAFALSE) return E_INVALIDARG;
  ZEL_WINDOW_GUARD();
  if (Focus == OATRUE) SetWindowPos(m_hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return S_OK;
}

STDMETHODIMP VideoRenderer::NotifyOwnerMessage(OAHWND, LONG, LONG_PTR, LONG_PTR) {
  ZEL_WINDOW_GUARD();
  return S_OK;
}

STDMETHODIMP VideoRenderer::SetWindowPosition(LONG Left, LONG Top, LONG Width, LONG Height) {
  ZEL_WINDOW_GUARD();
  return ChangeWindow({Left, Top, Width, Height});
}

STDMETHODIMP VideoRenderer::GetWindowPosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) {
  if (pLeft == nullptr || pTop == nullptr || pWidth == nullptr || pHeight == nullptr) return E_POINTER;
  ZEL_WINDOW_GUARD();
  // One reading serves all four values, so they describe the same moment even if the user is
  // moving the window.
  const Rect r = CurrentWindowLocked();
  *pLeft = r.left;
  *pTop = r.top;
  *pWidth = r.width;
  *pHeight = r.height;
  return S_OK;
}

STDMETHODIMP VideoRenderer::GetMinIdealImageSize(LONG* pWidth, LONG* pHeight) {
  if (pWidth == nullptr || pHeight == nullptr) return E_POINTER;
  ZEL_WINDOW_GUARD();
  *pWidth = m_videoWidth;
  *pHeight = m_absHeight;
  return S_OK;
}

STDMETHODIMP VideoRenderer::GetMaxIdealImageSize(LONG* pWidth, LONG* pHeight) { return GetMinIdealImageSize(pWidth, pHeight); }

STDMETHODIMP VideoRenderer::GetRestorePosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) {
  if (pLeft == nullptr || pTop == nullptr || pWidth == nullptr || pHeight == nullptr) return E_POINTER;
  ZEL_WINDOW_GUARD();
  // The placement given last, whatever minimising or maximising made of it since.
  *pLeft = m_window.left;
  *pTop = m_window.top;
  *pWidth = m_window.width;
  *pHeight = m_window.height;
  return S_OK;
}

STDMETHODIMP VideoRenderer::HideCursor(LONG Hide) {
  ZEL_WINDOW_GUARD();
  m_cursorHidden = Hide != OAFALSE ? OATRUE : OAFALSE;
  return S_OK;
}

STDMETHODIMP VideoRenderer::IsCursorHidden(LONG* CursorHidden) { ZEL_WINDOW_GET(CursorHidden, m_cursorHidden); }

// ---- IBasicVideo ------------------------------------------------------------------------------

STDMETHODIMP VideoRenderer::get_AvgTimePerFrame(REFTIME* pAvgTimePerFrame) {
  // Converts units of 100 ns to seconds: 400000 / 10000000 = 0.04, which is 25 frames a second.
  ZEL_WINDOW_GET(pAvgTimePerFrame, static_cast<REFTIME>(m_avgTimePerFrame) / static_cast<REFTIME>(UNITS));
}
STDMETHODIMP VideoRenderer::get_BitRate(LONG* pBitRate) { ZEL_WINDOW_GET(pBitRate, static_cast<LONG>(m_bitRate)); }
STDMETHODIMP VideoRenderer::get_BitErrorRate(LONG* pBitErrorRate) {
  ZEL_WINDOW_GET(pBitErrorRate, static_cast<LONG>(m_bitErrorRate));
}
STDMETHODIMP VideoRenderer::get_VideoWidth(LONG* pVideoWidth) { ZEL_WINDOW_GET(pVideoWidth, m_videoWidth); }
STDMETHODIMP VideoRenderer::get_VideoHeight(LONG* pVideoHeight) { ZEL_WINDOW_GET(pVideoHeight, m_absHeight); }

// Sets the part of the video to show; the caller holds m_windowLock. In a 320x240 video, left 10
// with width 310 reaches 320 and is accepted, while left 10 with width 320 reaches 330 and is
// refused. On refusal the old rectangle stays.
HRESULT VideoRenderer::ChangeSource(const Rect& r) {
  // The source rectangle lies within the video.
  if (r.left < 0 || r.top < 0 || r.width <= 0 || r.height <= 0 || r.left + r.width > m_videoWidth ||
      r.top + r.height > m_absHeight) {
    return E_INVALIDARG;
  }
  m_source = r;
  // A rectangle equal to the whole picture counts as the default again, so SetMediaType will adapt
  // it to the next format.
  m_defaultSource = r.left == 0 && r.top == 0 && r.width == m_videoWidth && r.height == m_absHeight;
  InvalidateLocked();
  return S_OK;
}

// Unlike the source, the destination may lie partly or wholly outside the client area;
// PaintLastFrame cuts the border bands to fit. Setting it ends the default even when it equals the
// client area, so the picture no longer follows the window's size.
HRESULT VideoRenderer::ChangeDestination(const Rect& r) {
  if (r.width <= 0 || r.height <= 0) return E_INVALIDARG;
  m_destination = r;
  m_defaultDestination = false;
  InvalidateLocked();
  return S_OK;
}

// Changes one field of a copy and hands over the whole rectangle, so the new value is checked
// together with the other three.
#define ZEL_RECT_PUT(change, rect, field, value) \
  ZEL_WINDOW_GUARD();                            \
  Rect r = (rect);                               \
  r.field = (value);                             \
  return change(r)

// The order of single changes matters: from the default 320x240, left 10 is refused because 10 +
// 320 passes the edge, but it is accepted once the width has been set to 310 or less.
STDMETHODIMP VideoRenderer::put_SourceLeft(LONG v) { ZEL_RECT_PUT(ChangeSource, m_source, left, v); }
STDMETHODIMP VideoRenderer::get_SourceLeft(LONG* p) { ZEL_WINDOW_GET(p, m_source.left); }
STDMETHODIMP VideoRenderer::put_SourceWidth(LONG v) { ZEL_RECT_PUT(ChangeSource, m_source, width, v); }
STDMETHODIMP VideoRenderer::get_SourceWidth(LONG* p) { ZEL_WINDOW_GET(p, m_source.width); }
STDMETHODIMP VideoRenderer::put_SourceTop(LONG v) { ZEL_RECT_PUT(ChangeSource, m_source, top, v); }
STDMETHODIMP VideoRenderer::get_SourceTop(LONG* p) { ZEL_WINDOW_GET(p, m_source.top); }
STDMETHODIMP VideoRenderer::put_SourceHeight(LONG v) { ZEL_RECT_PUT(ChangeSource, m_source, height, v); }
STDMETHODIMP VideoRenderer::get_SourceHeight(LONG* p) { ZEL_WINDOW_GET(p, m_source.height); }
// Begins with the rectangle in effect, and ChangeDestination then stores all four fields, so
// setting one edge also fixes the other three.
STDMETHODIMP VideoRenderer::put_DestinationLeft(LONG v) { ZEL_RECT_PUT(ChangeDestination, DestinationLocked(), left, v); }
STDMETHODIMP VideoRenderer::get_DestinationLeft(LONG* p) { ZEL_WINDOW_GET(p, DestinationLocked().left); }
STDMETHODIMP VideoRenderer::put_DestinationWidth(LONG v) { ZEL_RECT_PUT(ChangeDestination, DestinationLocked(), width, v); }
STDMETHODIMP VideoRenderer::get_DestinationWidth(LONG* p) { ZEL_WINDOW_GET(p, DestinationLocked().width); }
STDMETHODIMP VideoRenderer::put_DestinationTop(LONG v) { ZEL_RECT_PUT(ChangeDestination, DestinationLocked(), top, v); }
STDMETHODIMP VideoRenderer::get_DestinationTop(LONG* p) { ZEL_WINDOW_GET(p, DestinationLocked().top); }
STDMETHODIMP VideoRenderer::put_DestinationHeight(LONG v) {
  ZEL_RECT_PUT(ChangeDestination, DestinationLocked(), height, v);
}
STDMETHODIMP VideoRenderer::get_DestinationHeight(LONG* p) { ZEL_WINDOW_GET(p, DestinationLocked().height); }

STDMETHODIMP VideoRenderer::SetSourcePosition(LONG Left, LONG Top, LONG Width, LONG Height) {
  ZEL_WINDOW_GUARD();
  return ChangeSource({Left, Top, Width, Height});
}

STDMETHODIMP VideoRenderer::GetSourcePosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) {
  if (pLeft == nullptr || pTop == nullptr || pWidth == nullptr || pHeight == nullptr) return E_POINTER;
  ZEL_WINDOW_GUARD();
  *pLeft = m_source.left;
  *pTop = m_source.top;
  *pWidth = m_source.width;
  *pHeight = m_source.height;
  return S_OK;
}

STDMETHODIMP VideoRenderer::SetDefaultSourcePosition() {
  ZEL_WINDOW_GUARD();
  m_source = DefaultSourceLocked();
  m_defaultSource = true;
  InvalidateLocked();
  return S_OK;
}

STDMETHODIMP VideoRenderer::SetDestinationPosition(LONG Left, LONG Top, LONG Width, LONG Height) {
  ZEL_WINDOW_GUARD();
  return ChangeDestination({Left, Top, Width, Height});
}

STDMETHODIMP VideoRenderer::GetDestinationPosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) {
  if (pLeft == nullptr || pTop == nullptr || pWidth == nullptr || pHeight == nullptr) return E_POINTER;
  ZEL_WINDOW_GUARD();
  const Rect d = DestinationLocked();
  *pLeft = d.left;
  *pTop = d.top;
  *pWidth = d.width;
  *pHeight = d.height;
  return S_OK;
}

STDMETHODIMP VideoRenderer::SetDefaultDestinationPosition() {
  ZEL_WINDOW_GUARD();
  // Only the flag changes; the rectangle set before stays in m_destination.
  m_defaultDestination = true;
  InvalidateLocked();
  return S_OK;
}

STDMETHODIMP VideoRenderer::GetVideoSize(LONG* pWidth, LONG* pHeight) { return GetMinIdealImageSize(pWidth, pHeight); }

STDMETHODIMP VideoRenderer::GetVideoPaletteEntries(LONG, LONG, LONG* pRetrieved, LONG* pPalette) {
  if (pRetrieved == nullptr || pPalette == nullptr) return E_POINTER;
  ZEL_WINDOW_GUARD();
  *pRetrieved = 0;
  // True-colour video has no palette.
  return VFW_E_NO_PALETTE_AVAILABLE;
}

// Hands out the kept frame as a DIB: a BITMAPINFOHEADER followed by the pixels. A call with a null
// image pointer only answers the size needed; a second call with a buffer of that size gets the
// data. A frame that arrives in between may need a different size.
STDMETHODIMP VideoRenderer::GetCurrentImage(LONG* pBufferSize, LONG* pDIBImage) {
  if (pBufferSize == nullptr) return E_POINTER;
  {
    CAutoLock lock(&m_windowLock);
    if (!ConnectedLocked()) return VFW_E_NOT_CONNECTED;
  }
  CAutoLock frame(&m_frameLock);
  if (!m_haveFrame) return E_UNEXPECTED;
  // A 24-bit 320x240 frame has rows of 960 bytes, so 960 * 240 = 230400, and with the 40-byte
  // header 230440. The size follows the bytes the sample really held, not the format.
  const LONG needed = static_cast<LONG>(sizeof(BITMAPINFOHEADER) + m_frame.bytes.size());
  if (pDIBImage == nullptr) {
    *pBufferSize = needed;
    return S_OK;
  }
  if (*pBufferSize < needed) return E_OUTOFMEMORY;
  BITMAPINFOHEADER header{};
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = m_frame.width;
  // The pixels are copied as they came, so the height keeps its sign to tell the reader the row
  // order.
  header.biHeight = m_frame.height;
  header.biPlanes = 1;
  header.biBitCount = m_frame.bitCount;
  header.biCompression = BI_RGB;
  header.biSizeImage = static_cast<DWORD>(m_frame.bytes.size());
  auto* out = reinterpret_cast<BYTE*>(pDIBImage);
  std::memcpy(out, &header, sizeof(header));
  if (!m_frame.bytes.empty()) std::memcpy(out + sizeof(header), m_frame.bytes.data(), m_frame.bytes.size());
  *pBufferSize = needed;
  return S_OK;
}

STDMETHODIMP VideoRenderer::IsUsingDefaultSource() {
  ZEL_WINDOW_GUARD();
  // Both answers are success codes, so a caller has to compare with S_OK; SUCCEEDED is true for
  // either.
  return m_defaultSource ? S_OK : S_FALSE;
}

STDMETHODIMP VideoRenderer::IsUsingDefaultDestination() {
  ZEL_WINDOW_GUARD();
  return m_defaultDestination ? S_OK : S_FALSE;
}

// Both numbers must be positive for the carried aspect to count. A 720x576 video that carries 16
// and 9 answers 16:9; a 320x240 video with a VIDEOINFOHEADER has zeros there and answers 320:240,
// which is not reduced to 4:3.
STDMETHODIMP VideoRenderer::GetPreferredAspectRatio(LONG* plAspectX, LONG* plAspectY) {
  if (plAspectX == nullptr || plAspectY == nullptr) return E_POINTER;
  ZEL_WINDOW_GUARD();
  // The picture aspect the format carries; without one, square pixels.
  const bool carried = m_pictureAspectX > 0 && m_pictureAspectY > 0;
  *plAspectX = carried ? m_pictureAspectX : m_videoWidth;
  *plAspectY = carried ? m_pictureAspectY : m_absHeight;
  return S_OK;
}

#undef ZEL_RECT_PUT
#undef ZEL_WINDOW_GET
#undef ZEL_WINDOW_GUARD

}  // namespace zel_platform
