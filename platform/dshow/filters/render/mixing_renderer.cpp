// mixing_renderer.cpp — the "Video Mixing Renderer 9" stock filter.
#include "dshow/filters/render/mixing_renderer.h"

#include <dvdmedia.h>
#include <uuids.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "devices/capture_source.h"
#include "dshow/filter_registry.h"
#include "dshow/filters/render/filter_factory.h"
#include "dshow/filters/render/video_format.h"
#include "gdi/pixels.h"

namespace zel_platform {

namespace {

// The mixing renderer's settings page (the platform's own page).
// {5A3F9C21-8D4E-4B7A-9E1C-3D62A4F0B817}
const CLSID kMixingRendererPage = {0x5A3F9C21, 0x8D4E, 0x4B7A, {0x9E, 0x1C, 0x3D, 0x62, 0xA4, 0xF0, 0xB8, 0x17}};

// Never brought in by intelligent connection; used once the application has added it.
const StockFilterRegistration kMixingRenderer({CLSID_VideoMixingRenderer9,
                                               L"Video Mixing Renderer 9",
                                               kMeritDoNotUse,
                                               CLSID_LegacyAmFilterCategory,
                                               {{false, true, false, {{MEDIATYPE_Video, GUID_NULL}}}},
                                               &CreateBaseFilter<MixingRenderer>,
                                               {},
                                               {}});

// Inputs that exist from construction. SetNumberOfStreams can change the number later, but only
// while no input is connected.
constexpr DWORD kDefaultStreams = 4;

// Zero-based like the pin index, so the third input is "VMR Input2".
std::wstring InputName(int index) { return L"VMR Input" + std::to_wstring(index); }

// Right and bottom edges are exclusive, so the plain difference is the pixel count. An inverted
// rectangle gives a negative number, which is why the drawing code tests for <= 0 and not for ==
// 0.
LONG RectWidth(const RECT& r) { return r.right - r.left; }
LONG RectHeight(const RECT& r) { return r.bottom - r.top; }

// A COLORREF (0x00BBGGRR) as a 32-bit DIB pixel (blue in the low byte).
DWORD PixelOf(COLORREF c) {
  // Worked value: 0x00112233 has r = 0x33, g = 0x22 and b = 0x11, and comes out as 0x00332211. The
  // top byte of the result is zero, and the colour key comparison in DrawBitmapLayerLocked depends
  // on that.
  const DWORD r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
  return b | (g << 8) | (r << 16);
}


// A normalised rectangle in pixels of a picture of w x h (rounded to the nearest pixel).
struct BlendRect {
  // Position and size are signed and may lie partly or wholly outside the picture. The drawing
  // loops clip to the mix, and they return early when w or h is not positive.
  LONG x, y, w, h;
};
// A rectangle may reach past the picture; far past it, it is cut to 16 pictures' size, so the
// pixel arithmetic never leaves its range.
LONG Scaled(float v, LONG size) {
  // NaN has to be caught first: it fails the comparison inside std::max and would come out as -16.
  // For size 720, 0.5 gives 360 and 40.0 is cut to 16, giving 11520.
  const float limited = std::isnan(v) ? 0.0f : std::min(16.0f, std::max(-16.0f, v));
  return static_cast<LONG>(std::lround(limited * static_cast<float>(size)));
}
BlendRect PlaceOf(const VMR9NormalizedRect& r, LONG w, LONG h) {
  // Both edges are rounded and the size is their difference, so rectangles that share an edge meet
  // without gap or overlap. In a picture 101 wide, 0 to 0.5 covers pixels 0 to 50 (w = 51) and 0.5
  // to 1 starts at 51 (w = 50).
  const LONG left = Scaled(r.left, w);
  const LONG top = Scaled(r.top, h);
  return BlendRect{left, top, Scaled(r.right, w) - left, Scaled(r.bottom, h) - top};
}

// Alpha as a weight of 0..256, so a blend is integer arithmetic.
uint32_t AlphaWeight(float alpha) {
  // The ends are settled before any rounding, so the result stays within 0..256. An alpha of 0.5
  // gives 128.
  if (alpha >= 1.0f) return 256;
  if (alpha <= 0.0f) return 0;
  return static_cast<uint32_t>(std::lround(alpha * 256.0f));
}

// over weighted by weight/256 on top of under, per colour byte (rounded).
DWORD Blend(DWORD under, DWORD over, uint32_t weight) {
  // Full weight needs no arithmetic, but the top byte is still dropped so the result has the same
  // form as a blended one.
  if (weight >= 256) return over & 0xFFFFFF;
  DWORD out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    const uint32_t u = (under >> shift) & 0xFF, o = (over >> shift) & 0xFF;
    // The 128 rounds to nearest. With u = 0, o = 255 and weight = 128 this is (32640 + 128) >> 8 =
    // 128. The largest sum is 255 * 256 + 128, which shifts down to 255, so no byte spills into
    // its neighbour.
    out |= ((o * weight + u * (256 - weight) + 128) >> 8) << shift;
  }
  return out;
}

// The colour controls' ranges: minimum, maximum, default, step (brightness in levels added,
// contrast and saturation as factors, hue in degrees).
struct ProcAmpRange {
  VMR9ProcAmpControlFlags flag;
  float minimum, maximum, defaultValue, step;
};
// SetProcAmpControl checks values against these limits and GetProcAmpControlRange reports them.
// The defaults are the same values that ColourControlsOf treats as identity, so the two must
// change together.
const ProcAmpRange kProcAmpRanges[] = {
    {ProcAmpControl9_Brightness, -100.0f, 100.0f, 0.0f, 0.1f},
    {ProcAmpControl9_Contrast, 0.0f, 10.0f, 1.0f, 0.01f},
    {ProcAmpControl9_Hue, -180.0f, 180.0f, 0.0f, 0.1f},
    {ProcAmpControl9_Saturation, 0.0f, 10.0f, 1.0f, 0.01f},
};

// Matches exactly one flag; a combination of flags or an unknown one gives null. SetProcAmpControl
// uses the result unchecked because the four flags it asks for are all in the table.
const ProcAmpRange* RangeOf(DWORD flag) {
  for (const ProcAmpRange& r : kProcAmpRanges) {
    if (r.flag == flag) return &r;
  }
  return nullptr;
}

// One input's colour settings prepared for the pixel loop. Hue is held as its cosine and sine so
// that the trigonometry runs once per drawn input and not once per pixel. The initial values
// change nothing.
struct ColourControls {
  bool identity = true;
  float brightness = 0.0f, contrast = 1.0f, saturation = 1.0f, cosHue = 1.0f, sinHue = 0.0f;
};

ColourControls ColourControlsOf(const VMR9ProcAmpControl& p) {
  ColourControls c;
  c.brightness = p.Brightness;
  c.contrast = p.Contrast;
  c.saturation = p.Saturation;
  c.cosHue = std::cos(p.Hue * 3.14159265f / 180.0f);
  c.sinHue = std::sin(p.Hue * 3.14159265f / 180.0f);
  // Exact comparison is enough here, since these values are stored as they were set and not
  // calculated. When identity is true, DrawInputLocked skips the float conversion for every pixel.
  c.identity = p.Brightness == 0.0f && p.Contrast == 1.0f && p.Hue == 0.0f && p.Saturation == 1.0f;
  return c;
}

// Brightness and contrast act on the luma, hue turns and saturation scales the chroma (BT.601).
DWORD ApplyColourControls(DWORD pixel, const ColourControls& c) {
  const float b = static_cast<float>(pixel & 0xFF), g = static_cast<float>((pixel >> 8) & 0xFF),
              r = static_cast<float>((pixel >> 16) & 0xFF);
  float y = 0.299f * r + 0.587f * g + 0.114f * b;
  float u = b - y, v = r - y;
  // Contrast pivots on mid grey: a luma of 178 at contrast 2 becomes (178 - 128) * 2 + 128 = 228,
  // while 128 stays where it is. Brightness is added afterwards and so is not multiplied by the
  // contrast.
  y = (y - 128.0f) * c.contrast + 128.0f + c.brightness;
  // A plain rotation of the (u, v) pair by the hue angle. Contrast scales the chroma as well as
  // the luma, so colours grow stronger or weaker along with the picture.
  const float u2 = (u * c.cosHue - v * c.sinHue) * c.saturation * c.contrast;
  const float v2 = (u * c.sinHue + v * c.cosHue) * c.saturation * c.contrast;
  const float nb = y + u2, nr = y + v2;
  // Green comes from solving the luma equation for g once red and blue are known. For a grey pixel
  // nr = nb = y, so this is (y - 0.413y) / 0.587 = y and grey stays grey.
  const float ng = (y - 0.299f * nr - 0.114f * nb) / 0.587f;
  // Clamping comes last, on each channel by itself. Clamping red or blue before green is derived
  // would shift the green value.
  auto byte = [](float f) { return static_cast<DWORD>(std::lround(std::min(255.0f, std::max(0.0f, f)))); };
  return byte(nb) | (byte(ng) << 8) | (byte(nr) << 16);
}

}  // namespace

// ---- Input pin ---------------------------------------------------------------------------------

MixingInputPin::MixingInputPin(MixingRenderer* filter, int index, HRESULT* phr)
    : CBaseInputPin(NAME("VMR input pin"), filter, &filter->m_InterfaceLock, phr, InputName(index).c_str()),
      m_renderer(filter),
      m_index(index),
      m_evWake(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  // Without the wake event a waiting Receive could not be released, so the pin counts as failed.
  // An error already reported by the base constructor is kept.
  if (m_evWake == nullptr && phr != nullptr && SUCCEEDED(*phr)) *phr = E_OUTOFMEMORY;
}

MixingInputPin::~MixingInputPin() {
  if (m_evWake != nullptr) CloseHandle(m_evWake);
}

// Runs on the upstream thread and may block there until the sample is due, so it takes no filter
// lock around the call. Stop, Pause, Run and the flush calls can then get in and wake it.
STDMETHODIMP MixingInputPin::Receive(IMediaSample* pSample) { return m_renderer->ReceiveOn(this, pSample); }

STDMETHODIMP MixingInputPin::EndOfStream() { return m_renderer->EndOfStreamOn(this); }

STDMETHODIMP MixingInputPin::BeginFlush() {
  CAutoLock lock(m_pLock);
  // The base class starts refusing new samples first; BeginFlushOn then wakes a Receive that is
  // already waiting. In the other order a new sample could slip in between the two steps.
  CBaseInputPin::BeginFlush();
  m_renderer->BeginFlushOn(this);
  return S_OK;
}

STDMETHODIMP MixingInputPin::EndFlush() {
  CAutoLock lock(m_pLock);
  // The reverse order of BeginFlush: m_flushing is cleared before the base class accepts samples
  // again. Otherwise the first new sample could still see the flag in WaitForRenderTime and be
  // dropped.
  m_renderer->EndFlushOn(this);
  return CBaseInputPin::EndFlush();
}

HRESULT MixingInputPin::CheckMediaType(const CMediaType* pmt) { return m_renderer->CheckInputType(pmt); }

HRESULT MixingInputPin::SetMediaType(const CMediaType* pmt) {
  HRESULT hr = CBasePin::SetMediaType(pmt);
  if (FAILED(hr)) return hr;
  // Reached only after the base class has accepted the type, so a failed call leaves the input's
  // picture description as it was.
  m_renderer->AdoptFormat(m_index, *pmt);
  return S_OK;
}

HRESULT MixingInputPin::BreakConnect() {
  // Drops the input's format and last frame and rebuilds the mix without it. If this input set the
  // native size, the next one that has a format takes over.
  m_renderer->ForgetInput(m_index);
  return CBaseInputPin::BreakConnect();
}

// ---- Filter ------------------------------------------------------------------------------------

std::atomic<LONG> MixingRenderer::s_live{0};

// Goes up in the constructor and down in the destructor. The counter is atomic, so it can be read
// from any thread without a filter lock.
LONG MixingRenderer::LiveCount() { return s_live.load(); }

// m_evComplete is a manual-reset event and starts signalled, because a stopped filter has no state
// change pending.
MixingRenderer::MixingRenderer(LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseFilter(NAME("Video Mixing Renderer 9"), pUnk, &m_InterfaceLock, CLSID_VideoMixingRenderer9),
      m_evComplete(CreateEventW(nullptr, TRUE, TRUE, nullptr)) {
  HRESULT hr = m_evComplete != nullptr ? S_OK : E_OUTOFMEMORY;
  // The loop ends at the first failure. Each pin's index is its position in m_pins and also in
  // m_inputs, and the two lists must keep the same length for that to hold.
  for (DWORD i = 0; i < kDefaultStreams && SUCCEEDED(hr); ++i) {
    auto* pin = new (std::nothrow) MixingInputPin(this, static_cast<int>(i), &hr);
    if (pin == nullptr) hr = E_OUTOFMEMORY;
    m_pins.emplace_back(pin);
  }
  m_inputs.resize(kDefaultStreams);
  // An error set earlier by the base class is not overwritten.
  if (FAILED(hr) && phr != nullptr && SUCCEEDED(*phr)) *phr = hr;
  ++s_live;
}

MixingRenderer::~MixingRenderer() {
  --s_live;
  // Pins point back to this filter and use its m_InterfaceLock, so they are destroyed here while
  // the filter's members still exist.
  m_pins.clear();
  m_retiredPins.clear();
  if (m_evComplete != nullptr) CloseHandle(m_evComplete);
}

STDMETHODIMP MixingRenderer::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  // Each interface is cast to its own base explicitly, because with several COM bases the pointer
  // value depends on which one is meant. Anything not listed is left to CBaseFilter.
  if (riid == IID_IVMRFilterConfig9) return GetInterface(static_cast<IVMRFilterConfig9*>(this), ppv);
  if (riid == IID_IVMRWindowlessControl9) return GetInterface(static_cast<IVMRWindowlessControl9*>(this), ppv);
  if (riid == IID_IVMRMixerControl9) return GetInterface(static_cast<IVMRMixerControl9*>(this), ppv);
  if (riid == IID_IVMRMixerBitmap9) return GetInterface(static_cast<IVMRMixerBitmap9*>(this), ppv);
  if (riid == IID_IAMFilterMiscFlags) return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP MixingRenderer::GetPages(CAUUID* pPages) { return HandOutPages({kMixingRendererPage}, pPages); }

MixingRenderer* MixingRenderer::FromUnknown(IUnknown* unknown) {
  return StockFilterFromUnknown<MixingRenderer, CBaseFilter>(unknown, CLSID_VideoMixingRenderer9);
}

// The pin data and the settings are read under separate locks, one group after the other, so they
// may come from slightly different moments.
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
  // With no source rectangle set, m_source holds only zeros, so the whole native video is reported
  // instead. While no input has a format the result is an empty rectangle.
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

// Returns a raw pointer without adding a reference; m_pins keeps ownership. An index out of range
// gives null.
CBasePin* MixingRenderer::GetPin(int n) {
  CAutoLock lock(&m_InterfaceLock);
  if (n < 0 || n >= static_cast<int>(m_pins.size())) return nullptr;
  return m_pins[static_cast<size_t>(n)].get();
}

// Pin 0 is returned whether or not it is connected; the other inputs are not consulted.
IPin* MixingRenderer::SeekingInput() { return GetPin(0); }

// Both callers hold m_InterfaceLock, which keeps the pin list and the connections steady between
// this answer and the change that depends on it.
bool MixingRenderer::AnyInputConnected() {
  for (const auto& pin : m_pins) {
    if (pin->IsConnected()) return true;
  }
  return false;
}

// ---- State changes -----------------------------------------------------------------------------

void MixingRenderer::WakeAllLocked() {
  // Callers hold m_streamLock and have already changed the state. The events are manual-reset, so
  // a signal that arrives just before a thread starts to wait is not lost.
  for (const auto& pin : m_pins) SetEvent(pin->m_evWake);
}

// Sets or clears the event that GetState waits on; m_streamLock must be held. With two connected
// inputs, one cued and one still empty, the event is cleared; a sample or an end of stream on the
// second sets it. With nothing connected, pausing is complete at once.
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

// True when no input is connected at all, and Run relies on that to report completion straight
// away.
bool MixingRenderer::AllConnectedEndedLocked() {
  // An input that is not connected will never deliver: it does not hold the others back.
  for (const auto& pin : m_pins) {
    if (pin->IsConnected() && !pin->m_eos) return false;
  }
  return true;
}

void MixingRenderer::SendEndOfStreamLocked() {
  // Completion is reported once per pass through the streams. Pause from stopped and BeginFlushOn
  // clear the flag, so a restart or a seek can report it again.
  if (m_eosDelivered) return;
  m_eosDelivered = true;
  NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
}

STDMETHODIMP MixingRenderer::Stop() {
  CAutoLock lock(&m_InterfaceLock);
  if (m_State == State_Stopped) return S_OK;
  {
    CAutoLock stream(&m_streamLock);
    // m_renderState mirrors m_State under m_streamLock, so streaming threads can read it without
    // m_InterfaceLock, which this method holds. It changes before the threads are woken; otherwise
    // they would see the old state and go back to waiting.
    m_renderState = State_Stopped;
    UpdateCompleteLocked();
    WakeAllLocked();  // a Receive holding a sample lets go of it
  }
  // Decommits the inputs' allocators, releasing upstream threads waiting for a buffer.
  return CBaseFilter::Stop();
}

STDMETHODIMP MixingRenderer::Pause() {
  CAutoLock lock(&m_InterfaceLock);
  // Read before the base class overwrites it; it decides below whether this is a fresh start.
  const FILTER_STATE old = m_State;
  HRESULT hr = CBaseFilter::Pause();
  if (FAILED(hr)) return hr;
  CAutoLock stream(&m_streamLock);
  // Only a start from stopped clears the per-input marks. Pausing a running graph keeps them, so
  // an input that has already shown a frame or ended does not hold up the pause.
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
  // A Receive waiting for its due time looks at the state again and moves to the paused branch of
  // WaitForRenderTime.
  WakeAllLocked();
  return S_OK;
}

STDMETHODIMP MixingRenderer::Run(REFERENCE_TIME tStart) {
  CAutoLock lock(&m_InterfaceLock);
  // Going through Pause resets the end-of-stream and cue marks. The nested locking is fine because
  // a thread may enter a critical section it already owns.
  if (m_State == State_Stopped) {
    HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
  }
  HRESULT hr = CBaseFilter::Run(tStart);
  if (FAILED(hr)) return hr;
  CAutoLock stream(&m_streamLock);
  // Start time and state change under one lock, so a waiting Receive never pairs the new state
  // with an old start time.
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
  // The wait happens without m_InterfaceLock, so other threads can still change the state
  // meanwhile. A timeout returns a success code, VFW_S_STATE_INTERMEDIATE, with the state already
  // filled in.
  if (m_State == State_Paused && WaitForSingleObject(m_evComplete, dwMSecs) != WAIT_OBJECT_0) {
    return VFW_S_STATE_INTERMEDIATE;
  }
  return S_OK;
}

// ---- Streaming ---------------------------------------------------------------------------------

HRESULT MixingRenderer::CheckInputType(const CMediaType* pmt) { return CheckRgbVideoType(pmt, false); }

void MixingRenderer::AdoptFormat(int index, const CMediaType& mt) {
  VideoFormat format;
  // A type that cannot be read leaves the previous description in place.
  if (!ReadVideoFormat(mt, &format)) return;
  const BITMAPINFOHEADER* bmi = &format.bmi;
  const LONG arX = format.aspectX;
  const LONG arY = format.aspectY;
  CAutoLock frame(&m_frameLock);
  if (index < 0 || index >= static_cast<int>(m_inputs.size())) return;
  InputPicture& in = m_inputs[static_cast<size_t>(index)];
  // The sign of biHeight gives only the row order: -480 means 480 rows stored top-down.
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
  // The mix must follow a new format at once, since its size comes from the first input that has
  // one. Nothing is drawn on the window here.
  MixLocked();
}

void MixingRenderer::ForgetInput(int index) {
  CAutoLock frame(&m_frameLock);
  if (index < 0 || index >= static_cast<int>(m_inputs.size())) return;
  // The default object also resets alpha, z-order, output rectangle and colour controls, because
  // they live in the same structure as the picture.
  m_inputs[static_cast<size_t>(index)] = InputPicture{};
  MixLocked();
}

HRESULT MixingRenderer::ReceiveOn(MixingInputPin* pin, IMediaSample* pSample) {
  // The qualified call is needed: a plain pin->Receive would run the override and come straight
  // back here. Results other than S_OK, including the success code for a flushing pin, are passed
  // on unchanged.
  HRESULT hr = pin->CBaseInputPin::Receive(pSample);
  if (hr != S_OK) return hr;
  CMediaType changed;
  // A new format attached to the sample must be adopted before the frame is copied, because
  // Present takes size, depth and row order from the stored format.
  if ((pin->SampleProps()->dwSampleFlags & AM_SAMPLE_TYPECHANGED) != 0 && SampleMediaType(pSample, &changed)) {
    AdoptFormat(pin->m_index, changed);
  }
  {
    CAutoLock stream(&m_streamLock);
    // After EndOfStream this input refuses samples until a flush or a restart from stopped clears
    // m_eos.
    if (pin->m_eos) return VFW_E_SAMPLE_REJECTED_EOS;
  }
  if (WaitForRenderTime(pin, pSample) == Wait::Abandon) {
    CAutoLock stream(&m_streamLock);
    // The two reasons for giving up are told apart here: a flush drops the sample quietly, while a
    // stop returns an error to the upstream filter.
    return pin->m_flushing ? S_OK : VFW_E_WRONG_STATE;
  }
  // A sample already shown while paused is presented once more when it falls due, yet m_presented
  // counts it once. No stream lock is held here, so copying and drawing do not hold up state
  // changes.
  Present(pin->m_index, pSample);
  CAutoLock stream(&m_streamLock);
  ++pin->m_presented;
  pin->m_cued = true;
  return S_OK;
}

// Blocks until the sample should be shown or must be dropped. Each pass reads state and start time
// afresh, so a pause, a run or a flush during the wait takes effect on the next pass.
MixingRenderer::Wait MixingRenderer::WaitForRenderTime(MixingInputPin* pin, IMediaSample* pSample) {
  // Keeps the held sample from being drawn again each time the paused wait is woken.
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
      // No timeout is needed: Stop, Pause, Run and BeginFlushOn each set the event.
      WaitForSingleObject(pin->m_evWake, INFINITE);
      continue;
    }

    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    IReferenceClock* clock = nullptr;
    GetSyncSource(&clock);
    // Without a clock or a time stamp there is nothing to wait for, so the sample is shown at
    // once. GetSyncSource hands out a reference, which is why each path from here releases the
    // clock.
    if (clock == nullptr || FAILED(pSample->GetTime(&start, &stop))) {
      if (clock != nullptr) clock->Release();
      return Wait::Render;
    }
    REFERENCE_TIME now = 0;
    HRESULT hr = clock->GetTime(&now);
    clock->Release();
    if (FAILED(hr)) return Wait::Render;
    // Sample times count from the start of the run, so the start time is added. In 100 ns units,
    // base 50,000,000 plus start 400,000 is due at 50,400,000; at 50,385,000 there are 15,000
    // units left, and (15,000 + 9,999) / 10,000 waits 2 ms.
    const REFERENCE_TIME due = base + start;
    if (now >= due) return Wait::Render;  // late or on time: shown now
    // Whole milliseconds, rounded up, so the wait never ends before the sample is due.
    const REFERENCE_TIME ms = (due - now + 9999) / 10000;
    // The cap keeps a very long wait from overflowing DWORD or becoming INFINITE. Timeout and wake
    // are treated alike: the loop checks state and clock again.
    WaitForSingleObject(pin->m_evWake, ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(ms));
  }
}

HRESULT MixingRenderer::EndOfStreamOn(MixingInputPin* pin) {
  // A pin that is flushing or not streaming does not record an end of stream.
  HRESULT hr = pin->CheckStreaming();
  if (hr != S_OK) return hr;
  CAutoLock stream(&m_streamLock);
  if (m_renderState == State_Stopped) return S_OK;
  pin->m_eos = true;
  UpdateCompleteLocked();
  // While paused the end is only noted; Run reports completion when it finds that every connected
  // input has ended.
  if (m_renderState == State_Running && AllConnectedEndedLocked()) SendEndOfStreamLocked();
  return S_OK;
}

void MixingRenderer::BeginFlushOn(MixingInputPin* pin) {
  CAutoLock stream(&m_streamLock);
  // The flag is set before the event, so the woken Receive sees it and returns Abandon. Clearing
  // m_eos lets this input take samples again after a seek.
  pin->m_flushing = true;
  pin->m_eos = false;
  // After the flush (a seek) the inputs end again, and that is reported again.
  m_eosDelivered = false;
  // Only this pin is woken; samples held on the other inputs go on waiting.
  SetEvent(pin->m_evWake);
}

void MixingRenderer::EndFlushOn(MixingInputPin* pin) {
  CAutoLock stream(&m_streamLock);
  pin->m_flushing = false;
  // After a flush while paused, this input is ready again only with a new sample.
  if (m_renderState == State_Paused) pin->m_cued = false;
  // A paused filter may now be incomplete again, and GetState then waits until this input has a
  // new sample.
  UpdateCompleteLocked();
}

void MixingRenderer::Present(int index, IMediaSample* pSample) {
  BYTE* data = nullptr;
  // A sample without readable data leaves the input's previous picture in place.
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
      // Stored pictures are top-down whatever the sample's order. In a bottom-up frame of 480
      // rows, the top row (y = 0) is row 479 of the data.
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
    // Mixed under the same lock as the copy, so no reader finds a new frame beside an old mix.
    MixLocked();
  }
  // Drawn after m_frameLock is released. Drawing takes m_controlLock first, and the windowless
  // methods take m_controlLock and then m_frameLock; holding the frame lock here would reverse
  // that order and could deadlock.
  DrawIntoClippingWindow();
}

// ---- Mixing and drawing ------------------------------------------------------------------------

bool MixingRenderer::NativeSizeLocked(LONG* width, LONG* height, LONG* arX, LONG* arY) {
  // Input 0's video; while it is not connected, the first input that is.
  for (const InputPicture& in : m_inputs) {
    // A format is enough; no frame need have arrived. When false is returned the outputs are
    // untouched, so callers set them to zero beforehand. m_frameLock must be held.
    if (!in.hasFormat) continue;
    *width = in.width;
    *height = in.height;
    *arX = in.arX;
    *arY = in.arY;
    return true;
  }
  return false;
}

// Rebuilds the whole mix from the kept frames; m_frameLock must be held. Starting from scratch
// lets a change of alpha, order or rectangle show without a new sample.
void MixingRenderer::MixLocked() {
  LONG w = 0, h = 0, arX = 0, arY = 0;
  bool any = false;
  for (const InputPicture& in : m_inputs) any = any || !in.pixels.empty();
  // An empty m_mix is how DrawLocked and GetCurrentImage recognise that there is no picture. A
  // format without a frame does not count as one.
  if (!any || !NativeSizeLocked(&w, &h, &arX, &arY)) {
    m_mix.clear();
    m_mixWidth = 0;
    m_mixHeight = 0;
    return;
  }
  m_mixWidth = w;
  m_mixHeight = h;
  // The background goes in first, so it shows wherever the inputs are translucent or do not reach.
  m_mix.assign(static_cast<size_t>(w) * static_cast<size_t>(h), PixelOf(m_background));
  // Back to front: the highest z-order first, equal ones in input order.
  std::vector<const InputPicture*> order;
  for (const InputPicture& in : m_inputs) {
    if (!in.pixels.empty()) order.push_back(&in);
  }
  // The sort must be stable to keep equal inputs in order. With z-orders 0, 1, 0 the drawing order
  // is input 1, input 0, input 2, so input 2 ends on top.
  std::stable_sort(order.begin(), order.end(),
                   [](const InputPicture* a, const InputPicture* b) { return a->zOrder > b->zOrder; });
  for (const InputPicture* in : order) DrawInputLocked(*in);
  // Last, so the bitmap lies over every input regardless of z-order.
  DrawBitmapLayerLocked();
}

void MixingRenderer::DrawInputLocked(const InputPicture& in) {
  if (in.alpha <= 0.0f) return;
  BlendRect place = PlaceOf(in.output, m_mixWidth, m_mixHeight);
  // This also protects the divisions by place.h and place.w below.
  if (place.w <= 0 || place.h <= 0) return;
  const ColourControls colour = ColourControlsOf(in.procAmp);
  const uint32_t weight = AlphaWeight(in.alpha);
  for (LONG y = std::max<LONG>(0, place.y); y < std::min<LONG>(m_mixHeight, place.y + place.h); ++y) {
    // Nearest-row scaling: a 480-row frame placed 240 rows high takes row 100 * 480 / 240 = 200
    // for the placed row 100. Counting starts at the unclipped top edge, so cutting the rectangle
    // does not rescale what is left, and sy stays below in.height.
    const int64_t sy = static_cast<int64_t>(y - place.y) * in.height / place.h;
    const DWORD* srow = in.pixels.data() + static_cast<size_t>(sy) * static_cast<size_t>(in.width);
    DWORD* drow = m_mix.data() + static_cast<size_t>(y) * static_cast<size_t>(m_mixWidth);
    for (LONG x = std::max<LONG>(0, place.x); x < std::min<LONG>(m_mixWidth, place.x + place.w); ++x) {
      DWORD pixel = srow[static_cast<int64_t>(x - place.x) * in.width / place.w];
      if (!colour.identity) pixel = ApplyColourControls(pixel, colour);
      // Blends with what is already in the mix, so inputs drawn earlier show through a translucent
      // one.
      drow[x] = Blend(drow[x], pixel, weight);
    }
  }
}

void MixingRenderer::DrawBitmapLayerLocked() {
  const VMR9AlphaBitmap& p = m_layer.params;
  // The pixels are empty before any bitmap has been set and after SetAlphaBitmap was called with
  // the disable flag.
  if (m_layer.pixels.empty() || (p.dwFlags & VMR9AlphaBitmap_Disable) != 0 || p.fAlpha <= 0.0f) return;
  const RECT src = (p.dwFlags & VMR9AlphaBitmap_SrcRect) != 0 ? p.rSrc : RECT{0, 0, m_layer.width, m_layer.height};
  const LONG sw = RectWidth(src), sh = RectHeight(src);
  const BlendRect place = PlaceOf(p.rDest, m_mixWidth, m_mixHeight);
  if (sw <= 0 || sh <= 0 || place.w <= 0 || place.h <= 0) return;
  const bool keyed = (p.dwFlags & VMR9AlphaBitmap_SrcColorKey) != 0;
  // Converted to the layout of the stored pixels, so the key test is one integer comparison. Only
  // exact matches are transparent.
  const DWORD key = PixelOf(p.clrSrcKey);
  const uint32_t weight = AlphaWeight(p.fAlpha);
  for (LONG y = std::max<LONG>(0, place.y); y < std::min<LONG>(m_mixHeight, place.y + place.h); ++y) {
    const int64_t sy = src.top + static_cast<int64_t>(y - place.y) * sh / place.h;
    const DWORD* srow = m_layer.pixels.data() + static_cast<size_t>(sy) * static_cast<size_t>(m_layer.width);
    DWORD* drow = m_mix.data() + static_cast<size_t>(y) * static_cast<size_t>(m_mixWidth);
    for (LONG x = std::max<LONG>(0, place.x); x < std::min<LONG>(m_mixWidth, place.x + place.w); ++x) {
      // The top byte is masked off because the key made by PixelOf has zero there; any value left
      // in it would make the comparison fail.
      const DWORD pixel = srow[src.left + static_cast<int64_t>(x - place.x) * sw / place.w] & 0xFFFFFF;
      if (keyed && pixel == key) continue;  // the key colour lets the video through
      drow[x] = Blend(drow[x], pixel, weight);
    }
  }
}

// Used by setters that change how the mix looks. Callers must have released m_frameLock, because
// drawing takes m_controlLock first.
void MixingRenderer::Remix() {
  {
    CAutoLock frame(&m_frameLock);
    MixLocked();
  }
  DrawIntoClippingWindow();
}

// Copies the settings so that drawing works from one consistent set without holding m_controlLock.
// The window is filled in only in windowless mode; DrawIntoClippingWindow does nothing when it is
// null.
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
    // Keeps a streaming thread from replacing m_mix while GDI reads it.
    CAutoLock frame(&m_frameLock);
    DrawLocked(target, dc);
  }
  ReleaseDC(target.window, dc);
}

// Scales the mix into the destination and fills what is left with the border colour. The caller
// holds m_frameLock, because m_mix and its size are read directly.
void MixingRenderer::DrawLocked(const DrawTarget& target, HDC hdc) {
  if (m_mix.empty()) return;
  const RECT& dst = target.destination;
  if (RectWidth(dst) <= 0 || RectHeight(dst) <= 0) return;
  RECT src = target.defaultSource ? RECT{0, 0, m_mixWidth, m_mixHeight} : target.source;
  // A source rectangle set for an earlier, larger video is cut to this one.
  src.right = std::min<LONG>(src.right, m_mixWidth);
  src.bottom = std::min<LONG>(src.bottom, m_mixHeight);
  // Nothing is drawn when the cut source lies wholly outside the current video.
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
      // Cross-multiplied to compare ratios without dividing. For 16:9 in an 800x300 destination,
      // 800 * 9 > 300 * 16, so full height is kept: width 533, left offset 133.
      if (dw * den > dh * num) {
        const LONG pw = static_cast<LONG>((dh * num + den / 2) / den);
        picture.left = dst.left + static_cast<LONG>((dw - pw) / 2);
        picture.right = picture.left + pw;
      } else {
        // The destination is too tall, so full width is kept. For 16:9 in 800x600 the height is
        // 800 * 9 / 16 = 450 and the top offset (600 - 450) / 2 = 75.
        const LONG ph = static_cast<LONG>((dw * den + num / 2) / num);
        picture.top = dst.top + static_cast<LONG>((dh - ph) / 2);
        picture.bottom = picture.top + ph;
      }
    }
  }

  const BITMAPINFO info = TopDownDibInfo(m_mixWidth, m_mixHeight);
  StretchDIBits(hdc, picture.left, picture.top, RectWidth(picture), RectHeight(picture), src.left, src.top,
                RectWidth(src), RectHeight(src), m_mix.data(), &info, DIB_RGB_COLORS, SRCCOPY);

  if (!target.drawBorder) return;
  // The bands of the destination that the letterboxed picture leaves free.
  const DWORD border = PixelOf(target.border);
  // A one-pixel picture stretched over each band acts as a solid fill, so no GDI brush has to be
  // created and freed.
  const BITMAPINFO one = TopDownDibInfo(1, 1);
  // Top and bottom bands span the full width and the side bands only the picture's height, so they
  // do not overlap. Without letterboxing the picture equals the destination and all four are
  // empty.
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
  // New pins are built to one side first, so a failure returns with the filter's pin list
  // unchanged.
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
      // GetPin hands out raw pointers, so a removed pin is kept until the filter is destroyed
      // instead of being deleted here. Going from 4 streams to 2 retires pins 3 and 2; going back
      // to 4 creates new ones.
      m_retiredPins.push_back(std::move(m_pins.back()));
      m_pins.pop_back();
    }
    for (auto& pin : added) m_pins.push_back(std::move(pin));
  }
  {
    CAutoLock frame(&m_frameLock);
    // Kept the same length as m_pins. Remaining inputs keep their settings, removed ones lose
    // them, and added ones start with the defaults.
    m_inputs.resize(dwMaxStreams);
  }
  // Lets pin enumerators notice that the list has changed.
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
  // A single unknown bit refuses the whole call, and the previous preferences stay.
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
  // The mode value is checked before the connection state, so an unknown mode gives E_INVALIDARG
  // even while inputs are connected.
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
  // Each output is optional, but at least one must be given.
  if (lpWidth == nullptr && lpHeight == nullptr && lpARWidth == nullptr && lpARHeight == nullptr) return E_POINTER;
  ZEL_WINDOWLESS_GUARD();
  // The guard's m_controlLock is still held here and stays held until the method returns. Control
  // lock before frame lock is the order to keep wherever both are needed.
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
  // Compares the two scale factors by cross-multiplying. On a 1920x1080 screen a 640x480 video has
  // 1920 * 480 > 1080 * 640, so the height limits it: 1080 * 640 / 480 = 1440 wide and 1080 high.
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
  // An empty destination is accepted and DrawLocked then draws nothing. A source, by contrast,
  // must have an area.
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
  // A null source is remembered as a flag and not as today's size, so the whole picture is still
  // shown after the video changes size. The new position shows with the next draw.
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
      // While no input has a format the sizes stay zero and an empty source is returned.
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
  // Only the handle is kept. The window may be destroyed later, which DrawIntoClippingWindow
  // handles when GetDC fails.
  m_clipWindow = hwnd;
  return S_OK;
}

STDMETHODIMP MixingRenderer::RepaintVideo(HWND /*hwnd*/, HDC hdc) {
  if (hdc == nullptr) return E_POINTER;
  DrawTarget target;
  {
    // The braces end the guard's lock before drawing begins; DrawTargetNow takes it again for its
    // copy.
    ZEL_WINDOWLESS_GUARD();
    ++m_repaints;
  }
  target = DrawTargetNow();
  CAutoLock frame(&m_frameLock);
  // Paints on the caller's device context, not on the clipping window, from the mix as it stands.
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
    // The guard only checks the mode here; its lock is released before the picture is copied.
    ZEL_WINDOWLESS_GUARD();
  }
  CAutoLock frame(&m_frameLock);
  if (m_mix.empty()) {
    LONG w = 0, h = 0, ax = 0, ay = 0;
    // A known format without a frame gives E_FAIL; no format at all means that nothing is
    // connected.
    return NativeSizeLocked(&w, &h, &ax, &ay) ? E_FAIL : VFW_E_NOT_CONNECTED;
  }
  // Rows of 32-bit pixels need no padding. A 720x576 mix has 2880 bytes per row and 1,658,880
  // bytes of pixels, which follow directly after the header.
  const size_t rowBytes = static_cast<size_t>(m_mixWidth) * 4;
  const size_t bits = rowBytes * static_cast<size_t>(m_mixHeight);
  // Ownership passes to the caller, who frees the block with CoTaskMemFree.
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
    // The mix is top-down and a positive biHeight means bottom-up, so the last row is copied
    // first.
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

// ---- IVMRMixerControl9 -------------------------------------------------------------------------

MixingRenderer::InputPicture* MixingRenderer::InputForControlLocked(DWORD stream) {
  // The pointer leads into m_inputs, which SetNumberOfStreams can resize, so it is valid only
  // while m_frameLock is held. An input need not be connected to be configured.
  if (stream >= m_inputs.size()) return nullptr;
  return &m_inputs[stream];
}

// Every mixing-control setter: the input under m_frameLock, then a new mix shown.
#define ZEL_MIXER_SET(stream, body)                           \
  {                                                           \
    CAutoLock frame(&m_frameLock);                            \
    InputPicture* in = InputForControlLocked(stream);         \
    if (in == nullptr) return E_INVALIDARG;                   \
    body;                                                     \
  }                                                           \
  Remix();                                                    \
  return S_OK

// Checks the output pointer before the body writes through it, and runs the body under
// m_frameLock. It returns from the method, so it has to be the last statement.
#define ZEL_MIXER_GET(stream, out, body)                      \
  if ((out) == nullptr) return E_POINTER;                     \
  CAutoLock frame(&m_frameLock);                              \
  InputPicture* in = InputForControlLocked(stream);           \
  if (in == nullptr) return E_INVALIDARG;                     \
  body;                                                       \
  return S_OK

STDMETHODIMP MixingRenderer::SetAlpha(DWORD dwStreamID, float Alpha) {
  // Written as a negated range test so that NaN, which fails every comparison, is refused too.
  if (!(Alpha >= 0.0f && Alpha <= 1.0f)) return E_INVALIDARG;
  ZEL_MIXER_SET(dwStreamID, in->alpha = Alpha);
}

STDMETHODIMP MixingRenderer::GetAlpha(DWORD dwStreamID, float* pAlpha) {
  ZEL_MIXER_GET(dwStreamID, pAlpha, *pAlpha = in->alpha);
}

STDMETHODIMP MixingRenderer::SetZOrder(DWORD dwStreamID, DWORD dwZ) { ZEL_MIXER_SET(dwStreamID, in->zOrder = dwZ); }

STDMETHODIMP MixingRenderer::GetZOrder(DWORD dwStreamID, DWORD* pZ) { ZEL_MIXER_GET(dwStreamID, pZ, *pZ = in->zOrder); }

STDMETHODIMP MixingRenderer::SetOutputRect(DWORD dwStreamID, const VMR9NormalizedRect* pRect) {
  if (pRect == nullptr) return E_POINTER;
  // A rectangle may reach past the picture (the part outside is cut) but not turn inside out.
  if (!(pRect->right >= pRect->left && pRect->bottom >= pRect->top)) return E_INVALIDARG;
  // A rectangle with no area is accepted; DrawInputLocked then leaves the input out of the mix.
  ZEL_MIXER_SET(dwStreamID, in->output = *pRect);
}

STDMETHODIMP MixingRenderer::GetOutputRect(DWORD dwStreamID, VMR9NormalizedRect* pRect) {
  ZEL_MIXER_GET(dwStreamID, pRect, *pRect = in->output);
}

STDMETHODIMP MixingRenderer::SetBackgroundClr(COLORREF ClrBkg) {
  {
    CAutoLock frame(&m_frameLock);
    // Only the three colour bytes are kept, so 0x01FF0000 reads back as 0x00FF0000.
    m_background = ClrBkg & 0xFFFFFF;
  }
  Remix();
  return S_OK;
}

STDMETHODIMP MixingRenderer::GetBackgroundClr(COLORREF* lpClrBkg) {
  if (lpClrBkg == nullptr) return E_POINTER;
  CAutoLock frame(&m_frameLock);
  *lpClrBkg = m_background;
  return S_OK;
}

STDMETHODIMP MixingRenderer::SetMixingPrefs(DWORD dwMixerPrefs) {
  // Kept and answered; the pictures are mixed in RGB in system memory whatever they ask.
  CAutoLock frame(&m_frameLock);
  m_mixingPrefs = dwMixerPrefs;
  return S_OK;
}

STDMETHODIMP MixingRenderer::GetMixingPrefs(DWORD* pdwMixerPrefs) {
  if (pdwMixerPrefs == nullptr) return E_POINTER;
  CAutoLock frame(&m_frameLock);
  *pdwMixerPrefs = m_mixingPrefs;
  return S_OK;
}

STDMETHODIMP MixingRenderer::SetProcAmpControl(DWORD dwStreamID, VMR9ProcAmpControl* lpClrControl) {
  if (lpClrControl == nullptr) return E_POINTER;
  const VMR9ProcAmpControl& c = *lpClrControl;
  if (c.dwSize != sizeof(VMR9ProcAmpControl) || (c.dwFlags & ~static_cast<DWORD>(ProcAmpControl9_Mask)) != 0) {
    return E_INVALIDARG;
  }
  const struct {
    DWORD flag;
    float value;
  } fields[] = {{ProcAmpControl9_Brightness, c.Brightness},
                {ProcAmpControl9_Contrast, c.Contrast},
                {ProcAmpControl9_Hue, c.Hue},
                {ProcAmpControl9_Saturation, c.Saturation}};
  for (const auto& f : fields) {
    const ProcAmpRange* range = RangeOf(f.flag);
    // Only fields whose flag is set are checked, and NaN fails the test. All checks come before
    // any change, so a bad value cannot leave the settings half updated.
    if ((c.dwFlags & f.flag) != 0 && !(f.value >= range->minimum && f.value <= range->maximum)) return E_INVALIDARG;
  }
  // Fields without their flag keep the input's earlier value.
  ZEL_MIXER_SET(dwStreamID, {
    if ((c.dwFlags & ProcAmpControl9_Brightness) != 0) in->procAmp.Brightness = c.Brightness;
    if ((c.dwFlags & ProcAmpControl9_Contrast) != 0) in->procAmp.Contrast = c.Contrast;
    if ((c.dwFlags & ProcAmpControl9_Hue) != 0) in->procAmp.Hue = c.Hue;
    if ((c.dwFlags & ProcAmpControl9_Saturation) != 0) in->procAmp.Saturation = c.Saturation;
  });
}

STDMETHODIMP MixingRenderer::GetProcAmpControl(DWORD dwStreamID, VMR9ProcAmpControl* lpClrControl) {
  // The null case is left to the macro below, which returns E_POINTER; this test must not
  // dereference the pointer before then.
  if (lpClrControl != nullptr && lpClrControl->dwSize != sizeof(VMR9ProcAmpControl)) return E_INVALIDARG;
  ZEL_MIXER_GET(dwStreamID, lpClrControl, {
    *lpClrControl = in->procAmp;
    lpClrControl->dwFlags = ProcAmpControl9_Mask;
  });
}

STDMETHODIMP MixingRenderer::GetProcAmpControlRange(DWORD dwStreamID, VMR9ProcAmpControlRange* lpClrControl) {
  if (lpClrControl == nullptr) return E_POINTER;
  if (lpClrControl->dwSize != sizeof(VMR9ProcAmpControlRange)) return E_INVALIDARG;
  // dwProperty must name a single control; a combination of flags finds no entry.
  const ProcAmpRange* range = RangeOf(lpClrControl->dwProperty);
  if (range == nullptr) return E_INVALIDARG;
  {
    CAutoLock frame(&m_frameLock);
    // The limits are the same for every stream, so the input is looked up only to check the stream
    // number.
    if (InputForControlLocked(dwStreamID) == nullptr) return E_INVALIDARG;
  }
  lpClrControl->MinValue = range->minimum;
  lpClrControl->MaxValue = range->maximum;
  lpClrControl->DefaultValue = range->defaultValue;
  lpClrControl->StepSize = range->step;
  return S_OK;
}

#undef ZEL_MIXER_SET
#undef ZEL_MIXER_GET

// ---- IVMRMixerBitmap9 --------------------------------------------------------------------------

namespace {

// The parameters a bitmap layer may carry; false for what the platform cannot show.
bool ValidLayerParams(const VMR9AlphaBitmap& p) {
  // Negated comparisons again, so a NaN alpha or rectangle edge is refused.
  if (!(p.fAlpha >= 0.0f && p.fAlpha <= 1.0f)) return false;
  if (!(p.rDest.right >= p.rDest.left && p.rDest.bottom >= p.rDest.top)) return false;
  return true;
}

// A copy of the bitmap selected into hdc as 32-bit pixels, rows top-down.
bool CopySelectedBitmap(HDC hdc, LONG* width, LONG* height, std::vector<DWORD>* pixels) {
  // The bitmap still belongs to the device context, so it is not deleted here.
  auto bitmap = static_cast<HBITMAP>(GetCurrentObject(hdc, OBJ_BITMAP));
  BITMAP info{};
  if (bitmap == nullptr || GetObjectW(bitmap, sizeof info, &info) == 0 || info.bmWidth <= 0 || info.bmHeight <= 0) {
    return false;
  }
  BITMAPINFO want = TopDownDibInfo(info.bmWidth, info.bmHeight);
  pixels->assign(static_cast<size_t>(info.bmWidth) * static_cast<size_t>(info.bmHeight), 0);
  // No rows copied counts as failure. Width and height are written only on success, though the
  // pixel buffer has been resized by then.
  if (GetDIBits(hdc, bitmap, 0, static_cast<UINT>(info.bmHeight), pixels->data(), &want, DIB_RGB_COLORS) <= 0) {
    return false;
  }
  *width = info.bmWidth;
  *height = info.bmHeight;
  return true;
}

}  // namespace

STDMETHODIMP MixingRenderer::SetAlphaBitmap(const VMR9AlphaBitmap* pBmpParms) {
  if (pBmpParms == nullptr) return E_POINTER;
  const VMR9AlphaBitmap& p = *pBmpParms;
  // Built separately and moved into m_layer only after all checks pass, so a refused call leaves
  // the current bitmap showing.
  BitmapLayer layer;
  layer.params = p;
  // The pixels are copied below, so the caller's handles are not needed later and are not kept.
  // GetAlphaBitmapParameters hands these fields back as null.
  layer.params.hdc = nullptr;
  layer.params.pDDS = nullptr;
  // With the disable flag no bitmap is read and the layer ends up without pixels. Clearing the
  // flag later through UpdateAlphaBitmapParameters then shows nothing until a new bitmap is set.
  if ((p.dwFlags & VMR9AlphaBitmap_Disable) == 0) {
    if (!ValidLayerParams(p)) return E_INVALIDARG;
    if ((p.dwFlags & VMR9AlphaBitmap_hDC) == 0 || p.hdc == nullptr) return E_INVALIDARG;  // no Direct3D here
    if (!CopySelectedBitmap(p.hdc, &layer.width, &layer.height, &layer.pixels)) return E_INVALIDARG;
    // Checked only now because the bitmap's size is not known before the copy.
    if ((p.dwFlags & VMR9AlphaBitmap_SrcRect) != 0) {
      const RECT& r = p.rSrc;
      if (r.left < 0 || r.top < 0 || r.right <= r.left || r.bottom <= r.top || r.right > layer.width ||
          r.bottom > layer.height) {
        return E_INVALIDARG;
      }
    }
    // The source is always stored as an explicit rectangle with its flag set, so a later read
    // returns the real area even when the caller gave none.
    layer.params.rSrc = (p.dwFlags & VMR9AlphaBitmap_SrcRect) != 0 ? p.rSrc : RECT{0, 0, layer.width, layer.height};
    layer.params.dwFlags |= VMR9AlphaBitmap_SrcRect;
  }
  {
    CAutoLock frame(&m_frameLock);
    m_layer = std::move(layer);
  }
  Remix();
  return S_OK;
}

STDMETHODIMP MixingRenderer::UpdateAlphaBitmapParameters(const VMR9AlphaBitmap* pBmpParms) {
  if (pBmpParms == nullptr) return E_POINTER;
  const VMR9AlphaBitmap& p = *pBmpParms;
  // Switching the layer off needs no valid alpha or rectangle.
  if ((p.dwFlags & VMR9AlphaBitmap_Disable) == 0 && !ValidLayerParams(p)) return E_INVALIDARG;
  {
    CAutoLock frame(&m_frameLock);
    VMR9AlphaBitmap& kept = m_layer.params;
    // The pixels stay what SetAlphaBitmap copied; place, alpha, key and the flags change.
    if ((p.dwFlags & VMR9AlphaBitmap_SrcRect) != 0) {
      // Checked against the kept bitmap's size under the same lock, and before any field changes,
      // so a refused call alters nothing.
      const RECT& r = p.rSrc;
      if (r.left < 0 || r.top < 0 || r.right <= r.left || r.bottom <= r.top || r.right > m_layer.width ||
          r.bottom > m_layer.height) {
        return E_INVALIDARG;
      }
      kept.rSrc = r;
    }
    // The source flag stays set, so a call without a rectangle keeps the earlier one. The other
    // flags are replaced as a whole: leaving out the colour key flag turns keying off.
    kept.dwFlags = (p.dwFlags & ~static_cast<DWORD>(VMR9AlphaBitmap_SrcRect)) | VMR9AlphaBitmap_SrcRect;
    kept.rDest = p.rDest;
    kept.fAlpha = p.fAlpha;
    kept.clrSrcKey = p.clrSrcKey;
    kept.dwFilterMode = p.dwFilterMode;
  }
  Remix();
  return S_OK;
}

STDMETHODIMP MixingRenderer::GetAlphaBitmapParameters(VMR9AlphaBitmap* pBmpParms) {
  if (pBmpParms == nullptr) return E_POINTER;
  // The lock keeps the copy from mixing old and new fields while another thread updates the layer.
  CAutoLock frame(&m_frameLock);
  *pBmpParms = m_layer.params;
  return S_OK;
}

}  // namespace zel_platform
