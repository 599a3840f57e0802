// video_renderer.cpp — the "Video Renderer" stock filter.
#include "dshow/filters/render/video_renderer.h"

#include <oleauto.h>
#include <uuids.h>

#include <algorithm>
#include <cstring>
#include <cstdlib>

#include "dshow/filter_registry.h"
#include "dshow/filters/render/filter_factory.h"

namespace zel_platform {

namespace {

// The pin entry names the video major type with GUID_NULL as its subtype, so the registration is
// broader than what the filter takes. CheckMediaType narrows it to the two RGB subtypes when a
// connection is tried.
const StockFilterRegistration kVideoRenderer({CLSID_VideoRenderer,
                                              L"Video Renderer",
                                              kMeritPreferred,
                                              CLSID_LegacyAmFilterCategory,
                                              {{false, true, false, {{MEDIATYPE_Video, GUID_NULL}}}},
                                              &CreateBaseFilter<VideoRenderer>,
                                              {},
                                              {}});

// WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS: a captioned top-level window.
constexpr LONG kDefaultStyle = 0x06CF0000;
// The frame and caption of such a window around its client area.
constexpr LONG kFrameWidth = 8;
// Added to the picture when SetMediaType sizes the window and taken off again in
// DefaultDestinationLocked, so both places must use the same pair. A 320 x 240 video gives a 328 x
// 267 window and a 320 x 240 client area.
constexpr LONG kFrameHeight = 27;

// Decides whether m_visible is OATRUE for a window state. Pause, put_WindowState and put_Visible
// all go through it to keep the two fields in agreement.
bool IsShowState(LONG state) { return state != SW_HIDE && state != SW_MINIMIZE && state != SW_FORCEMINIMIZE; }

}  // namespace

// m_style has no initializer in the class, so it must be set here. The other window fields start
// from their defaults there: hidden, auto-show on, size 0 x 0 until the first connection.
VideoRenderer::VideoRenderer(LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseRenderer(CLSID_VideoRenderer, NAME("Video Renderer"), pUnk, phr), m_style(kDefaultStyle) {
  m_caption = L"Video Renderer";
}

STDMETHODIMP VideoRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  // Each cast picks the base subobject whose method table matches the requested interface; handing
  // out `this` without the cast would give the caller the wrong table.
  if (riid == IID_IVideoWindow) return GetInterface(static_cast<IVideoWindow*>(this), ppv);
  if (riid == IID_IBasicVideo) return GetInterface(static_cast<IBasicVideo*>(this), ppv);
  if (riid == IID_IBasicVideo2) return GetInterface(static_cast<IBasicVideo2*>(this), ppv);
  // IDispatch is a base of both IVideoWindow and IBasicVideo2, so a direct cast would be
  // ambiguous. The IVideoWindow branch is chosen, and both share the same IDispatch overrides.
  if (riid == IID_IDispatch) return GetInterface(static_cast<IVideoWindow*>(this), ppv);
  // Granted whether or not the input is connected; a caller learns from E_NOTIMPL on the
  // individual methods that nothing upstream can seek.
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  return CBaseRenderer::NonDelegatingQueryInterface(riid, ppv);
}

// The result carries no reference: the one taken by QueryInterface is released before returning.
// The caller must hold its own reference to the filter for as long as it uses the pointer.
VideoRenderer* VideoRenderer::FromUnknown(IUnknown* unknown) {
  if (unknown == nullptr) return nullptr;
  IBaseFilter* filter = nullptr;
  if (FAILED(unknown->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter))) || filter == nullptr) {
    return nullptr;
  }
  // Preset so that a GetClassID that fails without writing leaves a value that cannot match, and
  // the function returns null.
  CLSID clsid = GUID_NULL;
  filter->GetClassID(&clsid);
  VideoRenderer* renderer = nullptr;
  // Only this class answers its class ID, so the filter is one of ours.
  if (IsEqualGUID(clsid, CLSID_VideoRenderer)) renderer = static_cast<VideoRenderer*>(static_cast<CBaseFilter*>(filter));
  filter->Release();
  return renderer;
}

// Hands out a full copy made under the lock, so the caller can read the pixels while streaming
// replaces m_frame. A null `out` only asks whether there is a frame.
bool VideoRenderer::LastFrame(VideoRendererFrame* out) {
  CAutoLock lock(&m_frameLock);
  if (!m_haveFrame) return false;
  if (out != nullptr) *out = m_frame;
  return true;
}

// ---- Connection and streaming ----------------------------------------------------------------

HRESULT VideoRenderer::CheckMediaType(const CMediaType* pmt) {
  if (pmt == nullptr) return E_POINTER;
  // Only FORMAT_VideoInfo is accepted because the rest of the class reads the format block as a
  // VIDEOINFOHEADER; other format types place the bitmap header elsewhere.
  if (!IsEqualGUID(*pmt->Type(), MEDIATYPE_Video) || !IsEqualGUID(*pmt->FormatType(), FORMAT_VideoInfo)) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  const bool rgb24 = IsEqualGUID(*pmt->Subtype(), MEDIASUBTYPE_RGB24);
  const bool rgb32 = IsEqualGUID(*pmt->Subtype(), MEDIASUBTYPE_RGB32);
  if (!rgb24 && !rgb32) return VFW_E_TYPE_NOT_ACCEPTED;
  const VIDEOINFOHEADER* vih = pmt->FormatAs<VIDEOINFOHEADER>();
  if (vih == nullptr) return VFW_E_TYPE_NOT_ACCEPTED;
  const BITMAPINFOHEADER& bmi = vih->bmiHeader;
  // A negative height is let through: it marks top-down rows. The bit count must agree with the
  // subtype, so RGB24 with biBitCount 32 is refused.
  if (bmi.biWidth <= 0 || bmi.biHeight == 0 || bmi.biBitCount != (rgb24 ? 24 : 32)) return VFW_E_TYPE_NOT_ACCEPTED;
  if (bmi.biCompression != BI_RGB && !(rgb32 && bmi.biCompression == BI_BITFIELDS)) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT VideoRenderer::SetMediaType(const CMediaType* pmt) {
  const VIDEOINFOHEADER* vih = pmt->FormatAs<VIDEOINFOHEADER>();
  if (vih == nullptr) return VFW_E_TYPE_NOT_ACCEPTED;
  CAutoLock lock(&m_windowLock);
  // From here on the window and video methods stop answering VFW_E_NOT_CONNECTED. The lock is held
  // to the end, so none of them sees a half-written format.
  m_connected = true;
  m_videoWidth = vih->bmiHeader.biWidth;
  m_videoHeight = vih->bmiHeader.biHeight;
  // Both heights are kept: the signed one travels with each frame to tell the row order, the
  // absolute one serves sizes and rectangles. A format height of -240 gives -240 and 240.
  m_absHeight = std::abs(m_videoHeight);
  m_bitCount = vih->bmiHeader.biBitCount;
  m_avgTimePerFrame = vih->AvgTimePerFrame;
  m_bitRate = vih->dwBitRate;
  m_bitErrorRate = vih->dwBitErrorRate;
  // The flag is set by ChangeWindow and not cleared on disconnection, so a window placed by the
  // application keeps its size when another video is connected.
  if (!m_windowSized) {
    m_window.width = m_videoWidth + kFrameWidth;
    m_window.height = m_absHeight + kFrameHeight;
  }
  // The order matters: the default source is computed from the video size stored above, and the
  // default destination from the window size that was just settled.
  if (m_defaultSource) m_source = DefaultSourceLocked();
  if (m_defaultDestination) m_destination = DefaultDestinationLocked();
  return S_OK;
}

// Only the connection flag and the frame are dropped. Caption, styles, position and rectangles
// stay and are readable again after the next connection.
HRESULT VideoRenderer::BreakConnect() {
  {
    CAutoLock lock(&m_windowLock);
    m_connected = false;
  }
  // Taken after m_windowLock has been released. Clearing the frame keeps LastFrame and
  // GetCurrentImage from returning a picture of the former connection.
  CAutoLock frame(&m_frameLock);
  m_haveFrame = false;
  m_frame = VideoRendererFrame{};
  return S_OK;
}

// Both paths that show a picture end here; `presented` tells whether it counts. A sample without
// readable data leaves the previous frame in place.
void VideoRenderer::CopyFrame(IMediaSample* pSample, bool presented) {
  BYTE* data = nullptr;
  if (FAILED(pSample->GetPointer(&data)) || data == nullptr) return;
  // A negative length would make the end pointer of the copy precede its start, so it is raised to
  // 0, which yields an empty frame.
  const LONG length = std::max<LONG>(0, pSample->GetActualDataLength());
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  // A sample may carry no time stamp; GetTime then fails and the frame is recorded with start 0.
  if (FAILED(pSample->GetTime(&start, &stop))) start = 0;
  LONG width, height;
  WORD bits;
  {
    // The format is copied out in a short scope so that property calls on m_windowLock do not wait
    // for the pixel copy below.
    CAutoLock lock(&m_windowLock);
    width = m_videoWidth;
    height = m_videoHeight;
    bits = m_bitCount;
  }
  CAutoLock frame(&m_frameLock);
  m_frame.width = width;
  m_frame.height = height;
  m_frame.bitCount = bits;
  // The pixels must be copied, since the sample's buffer goes back to its allocator for reuse.
  // Assigning into the same vector can reuse its storage from frame to frame.
  m_frame.bytes.assign(data, data + length);
  m_frame.start = start;
  if (presented) ++m_frame.presented;
  m_haveFrame = true;
}

// Answers S_OK even when CopyFrame found no data, so such a sample does not stop the stream.
HRESULT VideoRenderer::DoRenderSample(IMediaSample* pMediaSample) {
  CopyFrame(pMediaSample, true);
  return S_OK;
}

// The picture shown while paused is stored but not counted. If the same sample is presented later,
// DoRenderSample stores it again and counts it then, so it counts once.
void VideoRenderer::OnReceiveFirstSample(IMediaSample* pMediaSample) { CopyFrame(pMediaSample, false); }

// The work is done before the base call because the base leaves State_Stopped, and the test below
// must still see the old state.
STDMETHODIMP VideoRenderer::Pause() {
  {
    CAutoLock filter(&m_InterfaceLock);
    // Pausing a running filter skips all this: the count of presented frames goes on, and a window
    // the application has hidden stays hidden.
    if (m_State == State_Stopped) {
      {
        // This scope ends before m_windowLock is taken. Holding m_frameLock across it would
        // reverse the lock order and could deadlock.
        CAutoLock frame(&m_frameLock);
        m_frame.presented = 0;
      }
      CAutoLock lock(&m_windowLock);
      if (m_connected && m_autoShow != OAFALSE && m_visible == OAFALSE) {
        m_visible = OATRUE;
        // A window that was hidden or minimised becomes a normal one, so that the state agrees
        // with the visibility just set.
        if (!IsShowState(m_windowState)) m_windowState = SW_SHOWNORMAL;
      }
    }
  }
  return CBaseRenderer::Pause();
}

// ---- IDispatch: no type library --------------------------------------------------------------

STDMETHODIMP VideoRenderer::GetTypeInfoCount(UINT* pctinfo) {
  // The out values are cleared although the call fails, so a caller that ignores the result reads
  // no type information rather than garbage.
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

// ---- IVideoWindow -----------------------------------------------------------------------------

// Every window method: the renderer has a window only while it is connected.
#define ZEL_WINDOW_GUARD()                          \
  CAutoLock windowLock(&m_windowLock);              \
  if (!ConnectedLocked()) return VFW_E_NOT_CONNECTED

// Stands for a whole method body, because it declares a lock and returns. The null check precedes
// the connection check, so a null pointer gives E_POINTER even when unconnected; `value` is
// evaluated under m_windowLock.
#define ZEL_WINDOW_GET(out, value) \
  if ((out) == nullptr) return E_POINTER; \
  ZEL_WINDOW_GUARD();                     \
  *(out) = (value);                       \
  return S_OK

STDMETHODIMP VideoRenderer::put_Caption(BSTR strCaption) {
  ZEL_WINDOW_GUARD();
  // A null BSTR is a valid empty string, but a std::wstring cannot be assigned from null.
  m_caption = strCaption != nullptr ? strCaption : L"";
  return S_OK;
}

STDMETHODIMP VideoRenderer::get_Caption(BSTR* strCaption) {
  if (strCaption == nullptr) return E_POINTER;
  ZEL_WINDOW_GUARD();
  *strCaption = SysAllocString(m_caption.c_str());
  // The string is a fresh allocation that the caller frees with SysFreeString.
  return *strCaption != nullptr ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP VideoRenderer::put_WindowStyle(LONG WindowStyle) {
  // WS_DISABLED, WS_HSCROLL, WS_VSCROLL, WS_MAXIMIZE and WS_MINIMIZE are not a style the
  // window can be given; its state says whether it is minimised or maximised.
  constexpr LONG kRefused = 0x08000000 | 0x00100000 | 0x00200000 | 0x01000000 | 0x20000000;
  // Checked before the connection, so a refused bit gives E_INVALIDARG in either case. The default
  // 0x06CF0000 shares no bit with the mask; with WS_MAXIMIZE added, 0x07CF0000 is refused.
  if ((WindowStyle & kRefused) != 0) return E_INVALIDARG;
  ZEL_WINDOW_GUARD();
  m_style = WindowStyle;
  return S_OK;
}

STDMETHODIMP VideoRenderer::get_WindowStyle(LONG* WindowStyle) { ZEL_WINDOW_GET(WindowStyle, m_style); }

STDMETHODIMP VideoRenderer::put_WindowStyleEx(LONG WindowStyleEx) {
  ZEL_WINDOW_GUARD();
  m_styleEx = WindowStyleEx;
  return S_OK;
}

STDMETHODIMP VideoRenderer::get_WindowStyleEx(LONG* WindowStyleEx) { ZEL_WINDOW_GET(WindowStyleEx, m_styleEx); }

STDMETHODIMP VideoRenderer::put_AutoShow(LONG AutoShow) {
  ZEL_WINDOW_GUARD();
  // Any nonzero value is stored as OATRUE, which is -1, so a caller that puts 1 reads back -1. The
  // other on/off properties do the same.
  m_autoShow = AutoShow != OAFALSE ? OATRUE : OAFALSE;
  return S_OK;
}

STDMETHODIMP VideoRenderer::get_AutoShow(LONG* AutoShow) { ZEL_WINDOW_GET(AutoShow, m_autoShow); }

STDMETHODIMP VideoRenderer::put_WindowState(LONG WindowState) {
  if (WindowState < SW_HIDE || WindowState > SW_MAX) return E_INVALIDARG;
  ZEL_WINDOW_GUARD();
  m_windowState = WindowState;
  // Visibility follows from the state: SW_MAXIMIZE makes the window visible, SW_MINIMIZE and
  // SW_HIDE make it not visible.
  m_visible = IsShowState(WindowState) ? OATRUE : OAFALSE;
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
  // The comparison with OATRUE relies on the normalisation one line up. A state that already shows
  // the window, such as maximised, is kept.
  if (m_visible == OATRUE && !IsShowState(m_windowState)) m_windowState = SW_SHOWNORMAL;
  // Hiding overwrites the former state, so a maximised window that is hidden and shown again comes
  // back as SW_SHOWNORMAL.
  if (m_visible == OAFALSE) m_windowState = SW_HIDE;
  return S_OK;
}

STDMETHODIMP VideoRenderer::get_Visible(LONG* pVisible) { ZEL_WINDOW_GET(pVisible, m_visible); }

// Called with m_windowLock held. A refused rectangle changes nothing, and the position may be
// negative.
HRESULT VideoRenderer::ChangeWindow(const Rect& r) {
  if (r.width <= 0 || r.height <= 0) return E_INVALIDARG;
  m_window = r;
  // Set by a mere move too: after put_Left alone, a later connection no longer fits the window to
  // its video.
  m_windowSized = true;
  // A default destination follows the client area on each change; one set by the application stays
  // as it is.
  if (m_defaultDestination) m_destination = DefaultDestinationLocked();
  return S_OK;
}

STDMETHODIMP VideoRenderer::put_Left(LONG Left) {
  ZEL_WINDOW_GUARD();
  // The change is made on a copy and checked as a whole, so a refused value leaves m_window
  // intact. The other three single-field setters work alike.
  Rect r = m_window;
  r.left = Left;
  return ChangeWindow(r);
}
STDMETHODIMP VideoRenderer::get_Left(LONG* pLeft) { ZEL_WINDOW_GET(pLeft, m_window.left); }
STDMETHODIMP VideoRenderer::put_Width(LONG Width) {
  ZEL_WINDOW_GUARD();
  Rect r = m_window;
  r.width = Width;
  return ChangeWindow(r);
}
STDMETHODIMP VideoRenderer::get_Width(LONG* pWidth) { ZEL_WINDOW_GET(pWidth, m_window.width); }
STDMETHODIMP VideoRenderer::put_Top(LONG Top) {
  ZEL_WINDOW_GUARD();
  Rect r = m_window;
  r.top = Top;
  return ChangeWindow(r);
}
STDMETHODIMP VideoRenderer::get_Top(LONG* pTop) { ZEL_WINDOW_GET(pTop, m_window.top); }
STDMETHODIMP VideoRenderer::put_Height(LONG Height) {
  ZEL_WINDOW_GUARD();
  Rect r = m_window;
  r.height = Height;
  return ChangeWindow(r);
}
STDMETHODIMP VideoRenderer::get_Height(LONG* pHeight) { ZEL_WINDOW_GET(pHeight, m_window.height); }

STDMETHODIMP VideoRenderer::put_Owner(OAHWND Owner) {
  ZEL_WINDOW_GUARD();
  // The handle is only stored for get_Owner; no window is reparented. The message drain below is
  // kept in the same way.
  m_owner = Owner;
  return S_OK;
}
STDMETHODIMP VideoRenderer::get_Owner(OAHWND* Owner) { ZEL_WINDOW_GET(Owner, m_owner); }
STDMETHODIMP VideoRenderer::put_MessageDrain(OAHWND Drain) {
  ZEL_WINDOW_GUARD();
  m_drain = Drain;
  return S_OK;
}
STDMETHODIMP VideoRenderer::get_MessageDrain(OAHWND* Drain) { ZEL_WINDOW_GET(Drain, m_drain); }
STDMETHODIMP VideoRenderer::get_BorderColor(LONG* Color) { ZEL_WINDOW_GET(Color, m_borderColor); }
STDMETHODIMP VideoRenderer::put_BorderColor(LONG Color) {
  ZEL_WINDOW_GUARD();
  m_borderColor = Color;
  return S_OK;
}
STDMETHODIMP VideoRenderer::get_FullScreenMode(LONG* FullScreenMode) { ZEL_WINDOW_GET(FullScreenMode, m_fullScreen); }
STDMETHODIMP VideoRenderer::put_FullScreenMode(LONG FullScreenMode) {
  ZEL_WINDOW_GUARD();
  m_fullScreen = FullScreenMode != OAFALSE ? OATRUE : OAFALSE;
  return S_OK;
}

STDMETHODIMP VideoRenderer::SetWindowForeground(LONG Focus) {
  // Stricter than the on/off properties: a 1 is refused here, only -1 and 0 pass. Nothing is
  // recorded, as there is no real window to bring forward.
  if (Focus != OATRUE && Focus != OAFALSE) return E_INVALIDARG;
  ZEL_WINDOW_GUARD();
  return S_OK;
}

// Messages are accepted and dropped; the stored message drain receives nothing.
STDMETHODIMP VideoRenderer::NotifyOwnerMessage(OAHWND, LONG, LONG_PTR, LONG_PTR) {
  ZEL_WINDOW_GUARD();
  return S_OK;
}

STDMETHODIMP VideoRenderer::SetWindowPosition(LONG Left, LONG Top, LONG Width, LONG Height) {
  ZEL_WINDOW_GUARD();
  // All four values are checked and applied together, so the default destination is recomputed
  // once.
  return ChangeWindow({Left, Top, Width, Height});
}

STDMETHODIMP VideoRenderer::GetWindowPosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) {
  if (pLeft == nullptr || pTop == nullptr || pWidth == nullptr || pHeight == nullptr) return E_POINTER;
  ZEL_WINDOW_GUARD();
  *pLeft = m_window.left;
  *pTop = m_window.top;
  *pWidth = m_window.width;
  *pHeight = m_window.height;
  return S_OK;
}

STDMETHODIMP VideoRenderer::GetMinIdealImageSize(LONG* pWidth, LONG* pHeight) {
  if (pWidth == nullptr || pHeight == nullptr) return E_POINTER;
  ZEL_WINDOW_GUARD();
  *pWidth = m_videoWidth;
  *pHeight = m_absHeight;
  return S_OK;
}

// Minimum and maximum are the same: the ideal size is that of the video, whatever the window
// measures.
STDMETHODIMP VideoRenderer::GetMaxIdealImageSize(LONG* pWidth, LONG* pHeight) { return GetMinIdealImageSize(pWidth, pHeight); }

STDMETHODIMP VideoRenderer::GetRestorePosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) {
  // No separate restore rectangle is kept, so a maximised or minimised window also reports its
  // current one.
  return GetWindowPosition(pLeft, pTop, pWidth, pHeight);
}

STDMETHODIMP VideoRenderer::HideCursor(LONG Hide) {
  ZEL_WINDOW_GUARD();
  m_cursorHidden = Hide != OAFALSE ? OATRUE : OAFALSE;
  return S_OK;
}

STDMETHODIMP VideoRenderer::IsCursorHidden(LONG* CursorHidden) { ZEL_WINDOW_GET(CursorHidden, m_cursorHidden); }

// ---- IBasicVideo ------------------------------------------------------------------------------

VideoRenderer::Rect VideoRenderer::DefaultDestinationLocked() const {
  // The client area starts at 0,0 inside the window. The floor of 1 keeps the rectangle valid when
  // the window is smaller than its frame: a width of 5 gives 1, not -3.
  return {0, 0, std::max<LONG>(1, m_window.width - kFrameWidth), std::max<LONG>(1, m_window.height - kFrameHeight)};
}

STDMETHODIMP VideoRenderer::get_AvgTimePerFrame(REFTIME* pAvgTimePerFrame) {
  // Converts 100-nanosecond units to seconds: 400000 / 10000000 gives 0.04, that is 25 frames per
  // second.
  ZEL_WINDOW_GET(pAvgTimePerFrame, static_cast<REFTIME>(m_avgTimePerFrame) / static_cast<REFTIME>(UNITS));
}
STDMETHODIMP VideoRenderer::get_BitRate(LONG* pBitRate) { ZEL_WINDOW_GET(pBitRate, static_cast<LONG>(m_bitRate)); }
STDMETHODIMP VideoRenderer::get_BitErrorRate(LONG* pBitErrorRate) {
  ZEL_WINDOW_GET(pBitErrorRate, static_cast<LONG>(m_bitErrorRate));
}
STDMETHODIMP VideoRenderer::get_VideoWidth(LONG* pVideoWidth) { ZEL_WINDOW_GET(pVideoWidth, m_videoWidth); }
STDMETHODIMP VideoRenderer::get_VideoHeight(LONG* pVideoHeight) { ZEL_WINDOW_GET(pVideoHeight, m_absHeight); }

// Called with m_windowLock held. For a 320 x 240 video, left 100 with width 220 just fits, while
// width 221 is refused and the old rectangle stays.
HRESULT VideoRenderer::ChangeSource(const Rect& r) {
  // The source rectangle lies within the video.
  if (r.left < 0 || r.top < 0 || r.width <= 0 || r.height <= 0 || r.left + r.width > m_videoWidth ||
      r.top + r.height > m_absHeight) {
    return E_INVALIDARG;
  }
  m_source = r;
  // Naming the whole video explicitly counts as the default, so the rectangle then follows the
  // size of the next connection.
  m_defaultSource = r.left == 0 && r.top == 0 && r.width == m_videoWidth && r.height == m_absHeight;
  return S_OK;
}

// There is no upper bound and no check against the window, so the picture may be placed partly or
// wholly outside the client area.
HRESULT VideoRenderer::ChangeDestination(const Rect& r) {
  if (r.width <= 0 || r.height <= 0) return E_INVALIDARG;
  m_destination = r;
  // Unlike the source, any accepted rectangle ends the default, even one equal to it. Later window
  // changes then leave the destination alone until SetDefaultDestinationPosition.
  m_defaultDestination = false;
  return S_OK;
}

// `change` names a member function that runs while the guard's lock is held, and the rectangle is
// passed as an altered copy, so a refusal leaves the stored one untouched.
#define ZEL_RECT_PUT(change, rect, field, value) \
  ZEL_WINDOW_GUARD();                            \
  Rect r = (rect);                               \
  r.field = (value);                             \
  return change(r)

// Each single-field change must be valid by itself. With the full 320-wide source, left 10 is
// refused because 10 + 320 exceeds 320; the width has to be reduced first.
STDMETHODIMP VideoRenderer::put_SourceLeft(LONG v) { ZEL_RECT_PUT(ChangeSource, m_source, left, v); }
STDMETHODIMP VideoRenderer::get_SourceLeft(LONG* p) { ZEL_WINDOW_GET(p, m_source.left); }
STDMETHODIMP VideoRenderer::put_SourceWidth(LONG v) { ZEL_RECT_PUT(ChangeSource, m_source, width, v); }
STDMETHODIMP VideoRenderer::get_SourceWidth(LONG* p) { ZEL_WINDOW_GET(p, m_source.width); }
STDMETHODIMP VideoRenderer::put_SourceTop(LONG v) { ZEL_RECT_PUT(ChangeSource, m_source, top, v); }
STDMETHODIMP VideoRenderer::get_SourceTop(LONG* p) { ZEL_WINDOW_GET(p, m_source.top); }
STDMETHODIMP VideoRenderer::put_SourceHeight(LONG v) { ZEL_RECT_PUT(ChangeSource, m_source, height, v); }
STDMETHODIMP VideoRenderer::get_SourceHeight(LONG* p) { ZEL_WINDOW_GET(p, m_source.height); }
STDMETHODIMP VideoRenderer::put_DestinationLeft(LONG v) { ZEL_RECT_PUT(ChangeDestination, m_destination, left, v); }
STDMETHODIMP VideoRenderer::get_DestinationLeft(LONG* p) { ZEL_WINDOW_GET(p, m_destination.left); }
STDMETHODIMP VideoRenderer::put_DestinationWidth(LONG v) { ZEL_RECT_PUT(ChangeDestination, m_destination, width, v); }
STDMETHODIMP VideoRenderer::get_DestinationWidth(LONG* p) { ZEL_WINDOW_GET(p, m_destination.width); }
STDMETHODIMP VideoRenderer::put_DestinationTop(LONG v) { ZEL_RECT_PUT(ChangeDestination, m_destination, top, v); }
STDMETHODIMP VideoRenderer::get_DestinationTop(LONG* p) { ZEL_WINDOW_GET(p, m_destination.top); }
STDMETHODIMP VideoRenderer::put_DestinationHeight(LONG v) {
  ZEL_RECT_PUT(ChangeDestination, m_destination, height, v);
}
STDMETHODIMP VideoRenderer::get_DestinationHeight(LONG* p) { ZEL_WINDOW_GET(p, m_destination.height); }

STDMETHODIMP VideoRenderer::SetSourcePosition(LONG Left, LONG Top, LONG Width, LONG Height) {
  ZEL_WINDOW_GUARD();
  // Setting all four at once avoids the invalid steps in between that single-field setters can run
  // into.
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
  // The flag makes SetMediaType recompute the rectangle for each later connection, not just for
  // the present video.
  m_defaultSource = true;
  return S_OK;
}

STDMETHODIMP VideoRenderer::SetDestinationPosition(LONG Left, LONG Top, LONG Width, LONG Height) {
  ZEL_WINDOW_GUARD();
  return ChangeDestination({Left, Top, Width, Height});
}

STDMETHODIMP VideoRenderer::GetDestinationPosition(LONG* pLeft, LONG* pTop, LONG* pWidth, LONG* pHeight) {
  if (pLeft == nullptr || pTop == nullptr || pWidth == nullptr || pHeight == nullptr) return E_POINTER;
  ZEL_WINDOW_GUARD();
  *pLeft = m_destination.left;
  *pTop = m_destination.top;
  *pWidth = m_destination.width;
  *pHeight = m_destination.height;
  return S_OK;
}

STDMETHODIMP VideoRenderer::SetDefaultDestinationPosition() {
  ZEL_WINDOW_GUARD();
  m_destination = DefaultDestinationLocked();
  // From here ChangeWindow and SetMediaType keep the destination equal to the client area again.
  m_defaultDestination = true;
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

// Meant to be called twice: with a null image pointer to learn the size, then with a buffer. A
// larger frame may arrive in between, so the second call checks the size again.
STDMETHODIMP VideoRenderer::GetCurrentImage(LONG* pBufferSize, LONG* pDIBImage) {
  if (pBufferSize == nullptr) return E_POINTER;
  {
    // The lock is released before the frame is read. If the pin is disconnected in that gap,
    // BreakConnect has cleared the frame and the answer is E_UNEXPECTED.
    CAutoLock lock(&m_windowLock);
    if (!ConnectedLocked()) return VFW_E_NOT_CONNECTED;
  }
  CAutoLock frame(&m_frameLock);
  if (!m_haveFrame) return E_UNEXPECTED;
  // A 320 x 240 RGB24 frame needs 40 + 960 * 240 = 230440 bytes.
  const LONG needed = static_cast<LONG>(sizeof(BITMAPINFOHEADER) + m_frame.bytes.size());
  if (pDIBImage == nullptr) {
    *pBufferSize = needed;
    return S_OK;
  }
  // A buffer that is too small is left untouched, and *pBufferSize keeps the caller's value.
  if (*pBufferSize < needed) return E_OUTOFMEMORY;
  // Built from the stored frame, not from the connection's current format, so the header always
  // describes the bits that follow it.
  BITMAPINFOHEADER header{};
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = m_frame.width;
  // The sign is kept, so the reader can tell top-down rows from bottom-up ones.
  header.biHeight = m_frame.height;
  header.biPlanes = 1;
  header.biBitCount = m_frame.bitCount;
  header.biCompression = BI_RGB;
  header.biSizeImage = static_cast<DWORD>(m_frame.bytes.size());
  // The bits start right behind the header. Offsets have to be counted in bytes; on the LONG
  // pointer the same sum would go four times as far.
  auto* out = reinterpret_cast<BYTE*>(pDIBImage);
  std::memcpy(out, &header, sizeof(header));
  // An empty vector may return a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!m_frame.bytes.empty()) std::memcpy(out + sizeof(header), m_frame.bytes.data(), m_frame.bytes.size());
  *pBufferSize = needed;
  return S_OK;
}

STDMETHODIMP VideoRenderer::IsUsingDefaultSource() {
  ZEL_WINDOW_GUARD();
  // S_FALSE is a success code, so callers must compare with S_OK; SUCCEEDED is true for both
  // answers. The destination query below works the same way.
  return m_defaultSource ? S_OK : S_FALSE;
}

STDMETHODIMP VideoRenderer::IsUsingDefaultDestination() {
  ZEL_WINDOW_GUARD();
  return m_defaultDestination ? S_OK : S_FALSE;
}

// The pair is not reduced: a 320 x 240 video answers 320 and 240, not 4 and 3.
STDMETHODIMP VideoRenderer::GetPreferredAspectRatio(LONG* plAspectX, LONG* plAspectY) {
  if (plAspectX == nullptr || plAspectY == nullptr) return E_POINTER;
  ZEL_WINDOW_GUARD();
  // Square pixels: the picture's own proportions.
  *plAspectX = m_videoWidth;
  *plAspectY = m_absHeight;
  return S_OK;
}

#undef ZEL_RECT_PUT
#undef ZEL_WINDOW_GET
#undef ZEL_WINDOW_GUARD

}  // namespace zel_platform
