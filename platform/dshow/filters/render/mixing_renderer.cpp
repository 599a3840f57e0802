// mixing_renderer.cpp — the "Video Mixing Renderer 9" stock filter.
#include "dshow/filters/render/mixing_renderer.h"

#include <dvdmedia.h>
#include <uuids.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "dshow/filter_registry.h"
#include "dshow/filters/render/filter_factory.h"
#include "dshow/filters/render/video_format.h"

namespace zel_platform {

namespace {

// Never brought in by intelligent connection; used once the application has added it.
const StockFilterRegistration kMixingRenderer({CLSID_VideoMixingRenderer9,
                                               L"Video Mixing Renderer 9",
                                               kMeritDoNotUse,
                                               CLSID_LegacyAmFilterCategory,
                                               {{false, true, false, {{MEDIATYPE_Video, GUID_NULL}}}},
                                               &CreateBaseFilter<MixingRenderer>,
                                               {},
                                               {}});

constexpr DWORD kDefaultStreams = 4;

std::wstring InputName(int index) { return L"VMR Input" + std::to_wstring(index); }

LONG RectWidth(const RECT& r) { return r.right - r.left; }
LONG RectHeight(const RECT& r) { return r.bottom - r.top; }

// A COLORREF (0x00BBGGRR) as a 32-bit DIB pixel (blue in the low byte).
DWORD PixelOf(COLORREF c) {
  const DWORD r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
  return b | (g << 8) | (r << 16);
}

BITMAPINFO TopDownInfo(LONG width, LONG height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

// Nearest-pixel stretch of a whole picture over a whole picture.
void StretchOver(std::vector<DWORD>& dst, LONG dw, LONG dh, const std::vector<DWORD>& src, LONG sw, LONG sh) {
  for (LONG y = 0; y < dh; ++y) {
    const DWORD* srow = src.data() + static_cast<size_t>(static_cast<int64_t>(y) * sh / dh) * sw;
    DWORD* drow = dst.data() + static_cast<size_t>(y) * dw;
    if (sw == dw) {
      std::memcpy(drow, srow, static_cast<size_t>(dw) * sizeof(DWORD));
      continue;
    }
    for (LONG x = 0; x < dw; ++x) drow[x] = srow[static_cast<int64_t>(x) * sw / dw];
  }
}

}  // namespace

// ---- Input pin ---------------------------------------------------------------------------------

MixingInputPin::MixingInputPin(MixingRenderer* filter, int index, HRESULT* phr)
    : CBaseInputPin(NAME("VMR input pin"), filter, &filter->m_InterfaceLock, phr, InputName(index).c_str()),
      m_renderer(filter),
      m_index(index),
      m_evWake(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  if (m_evWake == nullptr && phr != nullptr && SUCCEEDED(*phr)) *phr = E_OUTOFMEMORY;
}

MixingInputPin::~MixingInputPin() {
  if (m_evWake != nullptr) CloseHandle(m_evWake);
}

STDMETHODIMP MixingInputPin::Receive(IMediaSample* pSample) { return m_renderer->ReceiveOn(this, pSample); }

STDMETHODIMP MixingInputPin::EndOfStream() { return m_renderer->EndOfStreamOn(this); }

STDMETHODIMP MixingInputPin::BeginFlush() {
  CAutoLock lock(m_pLock);
  CBaseInputPin::BeginFlush();
  m_renderer->BeginFlushOn(this);
  return S_OK;
}

STDMETHODIMP MixingInputPin::EndFlush() {
  CAutoLock lock(m_pLock);
  m_renderer->EndFlushOn(this);
  return CBaseInputPin::EndFlush();
}

HRESULT MixingInputPin::CheckMediaType(const CMediaType* pmt) { return m_renderer->CheckInputType(pmt); }

HRESULT MixingInputPin::SetMediaType(const CMediaType* pmt) {
  HRESULT hr = CBasePin::SetMediaType(pmt);
  if (FAILED(hr)) return hr;
  m_renderer->AdoptFormat(m_index, *pmt);
  return S_OK;
}

HRESULT MixingInputPin::BreakConnect() {
  m_renderer->ForgetInput(m_index);
  return CBaseInputPin::BreakConnect();
}

// ---- Filter ------------------------------------------------------------------------------------

std::atomic<LONG> MixingRenderer::s_live{0};

LONG MixingRenderer::LiveCount() { return s_live.load(); }

MixingRenderer::MixingRenderer(LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseFilter(NAME("Video Mixing Renderer 9"), pUnk, &m_InterfaceLock, CLSID_VideoMixingRenderer9),
      m_evComplete(CreateEventW(nullptr, TRUE, TRUE, nullptr)) {
  HRESULT hr = m_evComplete != nullptr ? S_OK : E_OUTOFMEMORY;
  for (DWORD i = 0; i < kDefaultStreams && SUCCEEDED(hr); ++i) {
    auto* pin = new (std::nothrow) MixingInputPin(this, static_cast<int>(i), &hr);
    if (pin == nullptr) hr = E_OUTOFMEMORY;
    m_pins.emplace_back(pin);
  }
  m_inputs.resize(kDefaultStreams);
  if (FAILED(hr) && phr != nullptr && SUCCEEDED(*phr)) *phr = hr;
  ++s_live;
}

MixingRenderer::~MixingRenderer() {
  --s_live;
  m_pins.clear();
  m_retiredPins.clear();
  if (m_evComplete != nullptr) CloseHandle(m_evComplete);
}

STDMETHODIMP MixingRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IVMRFilterConfig9) return GetInterface(static_cast<IVMRFilterConfig9*>(this), ppv);
  if (riid == IID_IVMRWindowlessControl9) return GetInterface(static_cast<IVMRWindowlessControl9*>(this), ppv);
  if (riid == IID_IAMFilterMiscFlags) return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

MixingRenderer* MixingRenderer::FromUnknown(IUnknown* unknown) {
  return StockFilterFromUnknown<MixingRenderer, CBaseFilter>(unknown, CLSID_VideoMixingRenderer9);
}

MixingRendererSnapshot MixingRenderer::Snapshot() {
  MixingRendererSnapshot s;
  {
    CAutoLock filter(&m_InterfaceLock);
    CAutoLock stream(&m_streamLock);
    s.streams = static_cast<DWORD>(m_pins.size());
    for (const auto& pin : m_pins) s.presented.push_back(pin->m_presented);
  }
  CAutoLock control(&m_controlLock);
  s.mode = m_mode;
  s.clippingWindow = m_clipWindow;
  s.destination = m_destination;
  s.source = m_source;
  s.repaints = m_repaints;
  s.displayModeChanges = m_displayModeChanges;
  if (m_defaultSource) {
    CAutoLock frame(&m_frameLock);
    LONG w = 0, h = 0, ax = 0, ay = 0;
    NativeSizeLocked(&w, &h, &ax, &ay);
    s.source = RECT{0, 0, w, h};
  }
  return s;
}

int MixingRenderer::GetPinCount() {
  CAutoLock lock(&m_InterfaceLock);
  return static_cast<int>(m_pins.size());
}

CBasePin* MixingRenderer::GetPin(int n) {
  CAutoLock lock(&m_InterfaceLock);
  if (n < 0 || n >= static_cast<int>(m_pins.size())) return nullptr;
  return m_pins[static_cast<size_t>(n)].get();
}

IPin* MixingRenderer::SeekingInput() { return GetPin(0); }

bool MixingRenderer::AnyInputConnected() {
  for (const auto& pin : m_pins) {
    if (pin->IsConnected()) return true;
  }
  return false;
}

// ---- State changes -----------------------------------------------------------------------------

void MixingRenderer::WakeAllLocked() {
  for (const auto& pin : m_pins) SetEvent(pin->m_evWake);
}

void MixingRenderer::UpdateCompleteLocked() {
  // Paused means ready only once every connected input has something to show (or has ended).
  bool complete = true;
  if (m_renderState == State_Paused) {
    for (const auto& pin : m_pins) {
      if (pin->IsConnected() && !pin->m_cued && !pin->m_eos) complete = false;
    }
  }
  if (complete) {
    SetEvent(m_evComplete);
  } else {
    ResetEvent(m_evComplete);
  }
}

bool MixingRenderer::AllConnectedEndedLocked() {
  // An input that is not connected will never deliver: it does not hold the others back.
  for (const auto& pin : m_pins) {
    if (pin->IsConnected() && !pin->m_eos) return false;
  }
  return true;
}

void MixingRenderer::SendEndOfStreamLocked() {
  if (m_eosDelivered) return;
  m_eosDelivered = true;
  NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
}

STDMETHODIMP MixingRenderer::Stop() {
  CAutoLock lock(&m_InterfaceLock);
  if (m_State == State_Stopped) return S_OK;
  {
    CAutoLock stream(&m_streamLock);
    m_renderState = State_Stopped;
    UpdateCompleteLocked();
    WakeAllLocked();  // a Receive holding a sample lets go of it
  }
  // Decommits the inputs' allocators, releasing upstream threads waiting for a buffer.
  return CBaseFilter::Stop();
}

STDMETHODIMP MixingRenderer::Pause() {
  CAutoLock lock(&m_InterfaceLock);
  const FILTER_STATE old = m_State;
  HRESULT hr = CBaseFilter::Pause();
  if (FAILED(hr)) return hr;
  CAutoLock stream(&m_streamLock);
  if (old == State_Stopped) {
    m_eosDelivered = false;
    for (const auto& pin : m_pins) {
      pin->m_eos = false;
      pin->m_cued = false;
      pin->m_presented = 0;
    }
  }
  m_renderState = State_Paused;
  UpdateCompleteLocked();
  WakeAllLocked();
  return S_OK;
}

STDMETHODIMP MixingRenderer::Run(REFERENCE_TIME tStart) {
  CAutoLock lock(&m_InterfaceLock);
  if (m_State == State_Stopped) {
    HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
  }
  HRESULT hr = CBaseFilter::Run(tStart);
  if (FAILED(hr)) return hr;
  CAutoLock stream(&m_streamLock);
  m_renderStart = tStart;
  m_renderState = State_Running;
  UpdateCompleteLocked();
  // Every connected input ended while paused, or none is connected: complete now.
  if (AllConnectedEndedLocked()) SendEndOfStreamLocked();
  WakeAllLocked();
  return S_OK;
}

STDMETHODIMP MixingRenderer::GetState(DWORD dwMSecs, FILTER_STATE* State) {
  if (State == nullptr) return E_POINTER;
  *State = m_State;
  if (m_State == State_Paused && WaitForSingleObject(m_evComplete, dwMSecs) != WAIT_OBJECT_0) {
    return VFW_S_STATE_INTERMEDIATE;
  }
  return S_OK;
}

// ---- Streaming ---------------------------------------------------------------------------------

HRESULT MixingRenderer::CheckInputType(const CMediaType* pmt) { return CheckRgbVideoType(pmt, false); }

void MixingRenderer::AdoptFormat(int index, const CMediaType& mt) {
  VideoFormat format;
  if (!ReadVideoFormat(mt, &format)) return;
  const BITMAPINFOHEADER* bmi = &format.bmi;
  const LONG arX = format.aspectX;
  const LONG arY = format.aspectY;
  CAutoLock frame(&m_frameLock);
  if (index < 0 || index >= static_cast<int>(m_inputs.size())) return;
  InputPicture& in = m_inputs[static_cast<size_t>(index)];
  const LONG height = std::abs(bmi->biHeight);
  // A frame of another size means nothing in the new format.
  if (in.width != bmi->biWidth || in.height != height) in.pixels.clear();
  in.hasFormat = true;
  in.width = bmi->biWidth;
  in.height = height;
  in.bitCount = bmi->biBitCount;
  in.topDown = bmi->biHeight < 0;
  // Square pixels unless the format names the picture's proportions.
  in.arX = arX > 0 && arY > 0 ? arX : in.width;
  in.arY = arX > 0 && arY > 0 ? arY : in.height;
  MixLocked();
}

void MixingRenderer::ForgetInput(int index) {
  CAutoLock frame(&m_frameLock);
  if (index < 0 || index >= static_cast<int>(m_inputs.size())) return;
  m_inputs[static_cast<size_t>(index)] = InputPicture{};
  MixLocked();
}

HRESULT MixingRenderer::ReceiveOn(MixingInputPin* pin, IMediaSample* pSample) {
  HRESULT hr = pin->CBaseInputPin::Receive(pSample);
  if (hr != S_OK) return hr;
  if ((pin->SampleProps()->dwSampleFlags & AM_SAMPLE_TYPECHANGED) != 0) {
    AM_MEDIA_TYPE* type = nullptr;
    if (pSample->GetMediaType(&type) == S_OK && type != nullptr) {
      HRESULT hrCopy = S_OK;
      CMediaType changed(*type, &hrCopy);
      DeleteMediaType(type);
      if (SUCCEEDED(hrCopy)) AdoptFormat(pin->m_index, changed);
    }
  }
  {
    CAutoLock stream(&m_streamLock);
    if (pin->m_eos) return VFW_E_SAMPLE_REJECTED_EOS;
  }
  if (WaitForRenderTime(pin, pSample) == Wait::Abandon) {
    CAutoLock stream(&m_streamLock);
    return pin->m_flushing ? S_OK : VFW_E_WRONG_STATE;
  }
  Present(pin->m_index, pSample);
  CAutoLock stream(&m_streamLock);
  ++pin->m_presented;
  pin->m_cued = true;
  return S_OK;
}

MixingRenderer::Wait MixingRenderer::WaitForRenderTime(MixingInputPin* pin, IMediaSample* pSample) {
  bool cueShown = false;
  for (;;) {
    FILTER_STATE state;
    REFERENCE_TIME base;
    {
      CAutoLock stream(&m_streamLock);
      // Reset before reading: a change after this point sets the event again.
      ResetEvent(pin->m_evWake);
      if (pin->m_flushing || m_renderState == State_Stopped) return Wait::Abandon;
      state = m_renderState;
      base = m_renderStart;
    }
    if (state == State_Paused) {
      if (!cueShown) {
        // The held sample is shown before pausing counts as complete, so a caller that saw
        // the state change also sees the picture.
        Present(pin->m_index, pSample);
        cueShown = true;
        CAutoLock stream(&m_streamLock);
        pin->m_cued = true;
        UpdateCompleteLocked();
      }
      WaitForSingleObject(pin->m_evWake, INFINITE);
      continue;
    }

    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    IReferenceClock* clock = nullptr;
    GetSyncSource(&clock);
    if (clock == nullptr || FAILED(pSample->GetTime(&start, &stop))) {
      if (clock != nullptr) clock->Release();
      return Wait::Render;
    }
    REFERENCE_TIME now = 0;
    HRESULT hr = clock->GetTime(&now);
    clock->Release();
    if (FAILED(hr)) return Wait::Render;
    const REFERENCE_TIME due = base + start;
    if (now >= due) return Wait::Render;  // late or on time: shown now
    // Whole milliseconds, rounded up, so the wait never ends before the sample is due.
    const REFERENCE_TIME ms = (due - now + 9999) / 10000;
    WaitForSingleObject(pin->m_evWake, ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(ms));
  }
}

HRESULT MixingRenderer::EndOfStreamOn(MixingInputPin* pin) {
  HRESULT hr = pin->CheckStreaming();
  if (hr != S_OK) return hr;
  CAutoLock stream(&m_streamLock);
  if (m_renderState == State_Stopped) return S_OK;
  pin->m_eos = true;
  UpdateCompleteLocked();
  if (m_renderState == State_Running && AllConnectedEndedLocked()) SendEndOfStreamLocked();
  return S_OK;
}

void MixingRenderer::BeginFlushOn(MixingInputPin* pin) {
  CAutoLock stream(&m_streamLock);
  pin->m_flushing = true;
  pin->m_eos = false;
  // After the flush (a seek) the inputs end again, and that is reported again.
  m_eosDelivered = false;
  SetEvent(pin->m_evWake);
}

void MixingRenderer::EndFlushOn(MixingInputPin* pin) {
  CAutoLock stream(&m_streamLock);
  pin->m_flushing = false;
  // After a flush while paused, this input is ready again only with a new sample.
  if (m_renderState == State_Paused) pin->m_cued = false;
  UpdateCompleteLocked();
}

void MixingRenderer::Present(int index, IMediaSample* pSample) {
  BYTE* data = nullptr;
  if (FAILED(pSample->GetPointer(&data)) || data == nullptr) return;
  const LONG length = std::max<LONG>(0, pSample->GetActualDataLength());
  {
    CAutoLock frame(&m_frameLock);
    if (index < 0 || index >= static_cast<int>(m_inputs.size())) return;
    InputPicture& in = m_inputs[static_cast<size_t>(index)];
    if (!in.hasFormat) return;
    const int bytesPerPixel = in.bitCount / 8;
    // Rows of an RGB frame are padded to four bytes.
    const LONG stride = ((in.width * in.bitCount + 31) / 32) * 4;
    // Same size as the last frame, as a rule: the buffer is reused and every row written.
    in.pixels.resize(static_cast<size_t>(in.width) * static_cast<size_t>(in.height));
    for (LONG y = 0; y < in.height; ++y) {
      const LONG stored = in.topDown ? y : in.height - 1 - y;
      const int64_t offset = static_cast<int64_t>(stored) * stride;
      DWORD* dst = in.pixels.data() + static_cast<size_t>(y) * in.width;
      // A short sample leaves the rows it lacks black.
      if (offset + static_cast<int64_t>(in.width) * bytesPerPixel > length) {
        std::fill(dst, dst + in.width, 0u);
        continue;
      }
      const BYTE* src = data + offset;
      for (LONG x = 0; x < in.width; ++x, src += bytesPerPixel) {
        // The fourth byte of a 32-bit frame is not alpha here: the picture is opaque.
        dst[x] = static_cast<DWORD>(src[0]) | (static_cast<DWORD>(src[1]) << 8) | (static_cast<DWORD>(src[2]) << 16);
      }
    }
    MixLocked();
  }
  DrawIntoClippingWindow();
}

// ---- Mixing and drawing ------------------------------------------------------------------------

bool MixingRenderer::NativeSizeLocked(LONG* width, LONG* height, LONG* arX, LONG* arY) {
  // Input 0's video; while it is not connected, the first input that is.
  for (const InputPicture& in : m_inputs) {
    if (!in.hasFormat) continue;
    *width = in.width;
    *height = in.height;
    *arX = in.arX;
    *arY = in.arY;
    return true;
  }
  return false;
}

void MixingRenderer::MixLocked() {
  LONG w = 0, h = 0, arX = 0, arY = 0;
  bool any = false;
  for (const InputPicture& in : m_inputs) any = any || !in.pixels.empty();
  if (!any || !NativeSizeLocked(&w, &h, &arX, &arY)) {
    m_mix.clear();
    m_mixWidth = 0;
    m_mixHeight = 0;
    return;
  }
  m_mixWidth = w;
  m_mixHeight = h;
  // Every input is stretched over the whole picture, so the first one drawn writes every pixel.
  m_mix.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
  // Inputs in order, each over the whole picture and opaque; per-stream output rectangles,
  // alpha and z-order (the mixer controls) would choose the order and place of each here.
  for (const InputPicture& in : m_inputs) {
    if (in.pixels.empty()) continue;
    StretchOver(m_mix, w, h, in.pixels, in.width, in.height);
  }
}

MixingRenderer::DrawTarget MixingRenderer::DrawTargetNow() {
  CAutoLock control(&m_controlLock);
  DrawTarget t;
  if (WindowlessLocked()) t.window = m_clipWindow;
  t.source = m_source;
  t.defaultSource = m_defaultSource;
  t.destination = m_destination;
  t.aspectMode = m_aspectMode;
  t.border = m_border;
  t.drawBorder = (m_prefs & RenderPrefs9_DoNotRenderBorder) == 0;
  return t;
}

void MixingRenderer::DrawIntoClippingWindow() {
  const DrawTarget target = DrawTargetNow();
  if (target.window == nullptr) return;
  HDC dc = GetDC(target.window);
  if (dc == nullptr) return;  // the window has gone
  {
    CAutoLock frame(&m_frameLock);
    DrawLocked(target, dc);
  }
  ReleaseDC(target.window, dc);
}

void MixingRenderer::DrawLocked(const DrawTarget& target, HDC hdc) {
  if (m_mix.empty()) return;
  const RECT& dst = target.destination;
  if (RectWidth(dst) <= 0 || RectHeight(dst) <= 0) return;
  RECT src = target.defaultSource ? RECT{0, 0, m_mixWidth, m_mixHeight} : target.source;
  // A source rectangle set for an earlier, larger video is cut to this one.
  src.right = std::min<LONG>(src.right, m_mixWidth);
  src.bottom = std::min<LONG>(src.bottom, m_mixHeight);
  if (RectWidth(src) <= 0 || RectHeight(src) <= 0) return;

  RECT picture = dst;
  if (target.aspectMode == VMR9ARMode_LetterBox) {
    LONG w = 0, h = 0, arX = 1, arY = 1;
    NativeSizeLocked(&w, &h, &arX, &arY);
    // The picture's proportions: the source's share of the video times the video's aspect.
    const int64_t num = static_cast<int64_t>(RectWidth(src)) * arX * m_mixHeight;
    const int64_t den = static_cast<int64_t>(RectHeight(src)) * arY * m_mixWidth;
    const int64_t dw = RectWidth(dst), dh = RectHeight(dst);
    if (num > 0 && den > 0) {
      if (dw * den > dh * num) {
        const LONG pw = static_cast<LONG>((dh * num + den / 2) / den);
        picture.left = dst.left + static_cast<LONG>((dw - pw) / 2);
        picture.right = picture.left + pw;
      } else {
        const LONG ph = static_cast<LONG>((dw * den + num / 2) / num);
        picture.top = dst.top + static_cast<LONG>((dh - ph) / 2);
        picture.bottom = picture.top + ph;
      }
    }
  }

  const BITMAPINFO info = TopDownInfo(m_mixWidth, m_mixHeight);
  StretchDIBits(hdc, picture.left, picture.top, RectWidth(picture), RectHeight(picture), src.left, src.top,
                RectWidth(src), RectHeight(src), m_mix.data(), &info, DIB_RGB_COLORS, SRCCOPY);

  if (!target.drawBorder) return;
  // The bands of the destination that the letterboxed picture leaves free.
  const DWORD border = PixelOf(target.border);
  const BITMAPINFO one = TopDownInfo(1, 1);
  const RECT bands[] = {{dst.left, dst.top, dst.right, picture.top},
                        {dst.left, picture.bottom, dst.right, dst.bottom},
                        {dst.left, picture.top, picture.left, picture.bottom},
                        {picture.right, picture.top, dst.right, picture.bottom}};
  for (const RECT& b : bands) {
    if (RectWidth(b) <= 0 || RectHeight(b) <= 0) continue;
    StretchDIBits(hdc, b.left, b.top, RectWidth(b), RectHeight(b), 0, 0, 1, 1, &border, &one, DIB_RGB_COLORS, SRCCOPY);
  }
}

// ---- IVMRFilterConfig9 -------------------------------------------------------------------------

STDMETHODIMP MixingRenderer::SetImageCompositor(IVMRImageCompositor9* /*lpVMRImgCompositor*/) { return E_NOTIMPL; }

STDMETHODIMP MixingRenderer::SetNumberOfStreams(DWORD dwMaxStreams) {
  if (dwMaxStreams < 1 || dwMaxStreams > MAX_MIXER_STREAMS) return E_INVALIDARG;
  CAutoLock lock(&m_InterfaceLock);
  if (AnyInputConnected()) return VFW_E_WRONG_STATE;
  std::vector<std::unique_ptr<MixingInputPin>> added;
  HRESULT hr = S_OK;
  for (size_t i = m_pins.size(); i < dwMaxStreams; ++i) {
    auto* pin = new (std::nothrow) MixingInputPin(this, static_cast<int>(i), &hr);
    if (pin == nullptr) return E_OUTOFMEMORY;
    added.emplace_back(pin);
    if (FAILED(hr)) return hr;
  }
  {
    CAutoLock stream(&m_streamLock);
    while (m_pins.size() > dwMaxStreams) {
      m_retiredPins.push_back(std::move(m_pins.back()));
      m_pins.pop_back();
    }
    for (auto& pin : added) m_pins.push_back(std::move(pin));
  }
  {
    CAutoLock frame(&m_frameLock);
    m_inputs.resize(dwMaxStreams);
  }
  IncrementPinVersion();
  return S_OK;
}

STDMETHODIMP MixingRenderer::GetNumberOfStreams(DWORD* pdwMaxStreams) {
  if (pdwMaxStreams == nullptr) return E_POINTER;
  CAutoLock lock(&m_InterfaceLock);
  *pdwMaxStreams = static_cast<DWORD>(m_pins.size());
  return S_OK;
}

STDMETHODIMP MixingRenderer::SetRenderingPrefs(DWORD dwRenderFlags) {
  if ((dwRenderFlags & ~static_cast<DWORD>(RenderPrefs9_Mask)) != 0) return E_INVALIDARG;
  CAutoLock control(&m_controlLock);
  m_prefs = dwRenderFlags;
  return S_OK;
}

STDMETHODIMP MixingRenderer::GetRenderingPrefs(DWORD* pdwRenderFlags) {
  if (pdwRenderFlags == nullptr) return E_POINTER;
  CAutoLock control(&m_controlLock);
  *pdwRenderFlags = m_prefs;
  return S_OK;
}

STDMETHODIMP MixingRenderer::SetRenderingMode(DWORD Mode) {
  if (Mode != VMR9Mode_Windowed && Mode != VMR9Mode_Windowless && Mode != VMR9Mode_Renderless) return E_INVALIDARG;
  CAutoLock lock(&m_InterfaceLock);
  if (AnyInputConnected()) return VFW_E_WRONG_STATE;
  // Renderless mode hands every frame to an allocator-presenter of the application's, which
  // this platform has no interfaces for.
  if (Mode == VMR9Mode_Renderless) return VFW_E_VMR_NO_AP_SUPPLIED;
  CAutoLock control(&m_controlLock);
  m_mode = Mode;
  return S_OK;
}

STDMETHODIMP MixingRenderer::GetRenderingMode(DWORD* pMode) {
  if (pMode == nullptr) return E_POINTER;
  CAutoLock control(&m_controlLock);
  *pMode = m_mode;
  return S_OK;
}

// ---- IVMRWindowlessControl9 --------------------------------------------------------------------

// Every windowless method: only in windowless mode.
#define ZEL_WINDOWLESS_GUARD()                \
  CAutoLock controlLock(&m_controlLock);      \
  if (!WindowlessLocked()) return VFW_E_WRONG_STATE

STDMETHODIMP MixingRenderer::GetNativeVideoSize(LONG* lpWidth, LONG* lpHeight, LONG* lpARWidth, LONG* lpARHeight) {
  if (lpWidth == nullptr && lpHeight == nullptr && lpARWidth == nullptr && lpARHeight == nullptr) return E_POINTER;
  ZEL_WINDOWLESS_GUARD();
  CAutoLock frame(&m_frameLock);
  LONG w = 0, h = 0, ax = 0, ay = 0;
  if (!NativeSizeLocked(&w, &h, &ax, &ay)) return VFW_E_NOT_CONNECTED;
  if (lpWidth != nullptr) *lpWidth = w;
  if (lpHeight != nullptr) *lpHeight = h;
  if (lpARWidth != nullptr) *lpARWidth = ax;
  if (lpARHeight != nullptr) *lpARHeight = ay;
  return S_OK;
}

STDMETHODIMP MixingRenderer::GetMinIdealVideoSize(LONG* lpWidth, LONG* lpHeight) {
  if (lpWidth == nullptr || lpHeight == nullptr) return E_POINTER;
  ZEL_WINDOWLESS_GUARD();
  CAutoLock frame(&m_frameLock);
  LONG w = 0, h = 0, ax = 0, ay = 0;
  if (!NativeSizeLocked(&w, &h, &ax, &ay)) return VFW_E_NOT_CONNECTED;
  // Smaller than the video loses detail.
  *lpWidth = w;
  *lpHeight = h;
  return S_OK;
}

STDMETHODIMP MixingRenderer::GetMaxIdealVideoSize(LONG* lpWidth, LONG* lpHeight) {
  if (lpWidth == nullptr || lpHeight == nullptr) return E_POINTER;
  ZEL_WINDOWLESS_GUARD();
  CAutoLock frame(&m_frameLock);
  LONG w = 0, h = 0, ax = 0, ay = 0;
  if (!NativeSizeLocked(&w, &h, &ax, &ay)) return VFW_E_NOT_CONNECTED;
  // The largest picture of the video's proportions that fits the screen, never below the video.
  const int64_t sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  int64_t mw = sw, mh = sh;
  if (sw * h <= sh * w) {
    mh = sw * h / w;
  } else {
    mw = sh * w / h;
  }
  *lpWidth = static_cast<LONG>(std::max<int64_t>(mw, w));
  *lpHeight = static_cast<LONG>(std::max<int64_t>(mh, h));
  return S_OK;
}

STDMETHODIMP MixingRenderer::SetVideoPosition(const RECT* lpSRCRect, const RECT* lpDSTRect) {
  if (lpDSTRect == nullptr) return E_POINTER;
  ZEL_WINDOWLESS_GUARD();
  if (lpDSTRect->right < lpDSTRect->left || lpDSTRect->bottom < lpDSTRect->top) return E_INVALIDARG;
  if (lpSRCRect != nullptr) {
    const RECT& s = *lpSRCRect;
    if (s.left < 0 || s.top < 0 || s.right <= s.left || s.bottom <= s.top) return E_INVALIDARG;
    CAutoLock frame(&m_frameLock);
    LONG w = 0, h = 0, ax = 0, ay = 0;
    // The source lies within the video (checked once there is one).
    if (NativeSizeLocked(&w, &h, &ax, &ay) && (s.right > w || s.bottom > h)) return E_INVALIDARG;
  }
  m_destination = *lpDSTRect;
  m_defaultSource = lpSRCRect == nullptr;
  m_source = lpSRCRect != nullptr ? *lpSRCRect : RECT{0, 0, 0, 0};
  return S_OK;
}

STDMETHODIMP MixingRenderer::GetVideoPosition(RECT* lpSRCRect, RECT* lpDSTRect) {
  if (lpSRCRect == nullptr && lpDSTRect == nullptr) return E_POINTER;
  ZEL_WINDOWLESS_GUARD();
  if (lpSRCRect != nullptr) {
    if (m_defaultSource) {
      CAutoLock frame(&m_frameLock);
      LONG w = 0, h = 0, ax = 0, ay = 0;
      NativeSizeLocked(&w, &h, &ax, &ay);
      *lpSRCRect = RECT{0, 0, w, h};
    } else {
      *lpSRCRect = m_source;
    }
  }
  if (lpDSTRect != nullptr) *lpDSTRect = m_destination;
  return S_OK;
}

STDMETHODIMP MixingRenderer::GetAspectRatioMode(DWORD* lpAspectRatioMode) {
  if (lpAspectRatioMode == nullptr) return E_POINTER;
  ZEL_WINDOWLESS_GUARD();
  *lpAspectRatioMode = m_aspectMode;
  return S_OK;
}

STDMETHODIMP MixingRenderer::SetAspectRatioMode(DWORD AspectRatioMode) {
  ZEL_WINDOWLESS_GUARD();
  if (AspectRatioMode != VMR9ARMode_None && AspectRatioMode != VMR9ARMode_LetterBox) return E_INVALIDARG;
  m_aspectMode = AspectRatioMode;
  return S_OK;
}

STDMETHODIMP MixingRenderer::SetVideoClippingWindow(HWND hwnd) {
  ZEL_WINDOWLESS_GUARD();
  if (hwnd == nullptr || !IsWindow(hwnd)) return E_INVALIDARG;
  m_clipWindow = hwnd;
  return S_OK;
}

STDMETHODIMP MixingRenderer::RepaintVideo(HWND /*hwnd*/, HDC hdc) {
  if (hdc == nullptr) return E_POINTER;
  DrawTarget target;
  {
    ZEL_WINDOWLESS_GUARD();
    ++m_repaints;
  }
  target = DrawTargetNow();
  CAutoLock frame(&m_frameLock);
  DrawLocked(target, hdc);
  return S_OK;
}

STDMETHODIMP MixingRenderer::DisplayModeChanged() {
  ZEL_WINDOWLESS_GUARD();
  // Nothing to rebuild: the pictures are system memory whatever the display does.
  ++m_displayModeChanges;
  return S_OK;
}

STDMETHODIMP MixingRenderer::GetCurrentImage(BYTE** lpDib) {
  if (lpDib == nullptr) return E_POINTER;
  *lpDib = nullptr;
  {
    ZEL_WINDOWLESS_GUARD();
  }
  CAutoLock frame(&m_frameLock);
  if (m_mix.empty()) {
    LONG w = 0, h = 0, ax = 0, ay = 0;
    return NativeSizeLocked(&w, &h, &ax, &ay) ? E_FAIL : VFW_E_NOT_CONNECTED;
  }
  const size_t rowBytes = static_cast<size_t>(m_mixWidth) * 4;
  const size_t bits = rowBytes * static_cast<size_t>(m_mixHeight);
  auto* dib = static_cast<BYTE*>(CoTaskMemAlloc(sizeof(BITMAPINFOHEADER) + bits));
  if (dib == nullptr) return E_OUTOFMEMORY;
  BITMAPINFOHEADER header{};
  header.biSize = sizeof(BITMAPINFOHEADER);
  header.biWidth = m_mixWidth;
  header.biHeight = m_mixHeight;  // bottom-up
  header.biPlanes = 1;
  header.biBitCount = 32;
  header.biCompression = BI_RGB;
  header.biSizeImage = static_cast<DWORD>(bits);
  std::memcpy(dib, &header, sizeof header);
  BYTE* rows = dib + sizeof header;
  for (LONG y = 0; y < m_mixHeight; ++y) {
    const DWORD* src = m_mix.data() + static_cast<size_t>(m_mixHeight - 1 - y) * m_mixWidth;
    std::memcpy(rows + static_cast<size_t>(y) * rowBytes, src, rowBytes);
  }
  *lpDib = dib;
  return S_OK;
}

STDMETHODIMP MixingRenderer::SetBorderColor(COLORREF Clr) {
  ZEL_WINDOWLESS_GUARD();
  m_border = Clr;
  return S_OK;
}

STDMETHODIMP MixingRenderer::GetBorderColor(COLORREF* lpClr) {
  if (lpClr == nullptr) return E_POINTER;
  ZEL_WINDOWLESS_GUARD();
  *lpClr = m_border;
  return S_OK;
}

#undef ZEL_WINDOWLESS_GUARD

}  // namespace zel_platform
