// dv_device.cpp — the virtual DV camcorder and tape deck (see dv_device.h).
#include "devices/dv_device.h"

#include <edevdefs.h>
#include <uuids.h>

#include <algorithm>
#include <cstring>

#include "com/com_object.h"
#include "dshow/device_moniker.h"
#include "dshow/filters/dv/dv_types.h"
#include "dshow/stream_control.h"
#include "kernel/clock.h"

namespace zel_platform {

namespace {

// FillBuffer's answer when the filter stops under it: the sample is dropped silently.
constexpr HRESULT kStopping = VFW_E_WRONG_STATE;

// Codes of the transport this device answers with (IAMExtTransport's numbering).
constexpr LONG kDevTypeCamera = 4996;
constexpr LONG kMediaNotPresent = 5023;
constexpr LONG kMediaDvCassette = 5020;
constexpr LONG kRawCommand = 5016;
constexpr LONG kInputSignal = 5036;
constexpr LONG kSignal525_60 = 5038;
constexpr LONG kSignal625_50 = 5040;

// The AV/C command that positions the tape: control, tape subunit, absolute track number.
constexpr BYTE kAvcControl = 0x00, kAvcTapeSubunit = 0x20, kAvcAbsoluteTrack = 0x52, kAvcOperand = 0x20;
constexpr size_t kAvcTrackCommandBytes = 8;

// How many frames a deck hands out behind the head before it gives up and jumps to it.
constexpr int64_t kMaxLag = 50;

std::mutex& TableLock() {
  static std::mutex lock;
  return lock;
}
std::vector<std::shared_ptr<DvDeviceState>>& Table() {
  static std::vector<std::shared_ptr<DvDeviceState>> table;
  return table;
}

BYTE Bcd(int64_t v) { return static_cast<BYTE>(((v / 10) % 10) << 4 | (v % 10)); }

HRESULT BindDvDevice(const std::shared_ptr<DvDeviceState>& state, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  {
    std::lock_guard<std::mutex> hold(state->lock);
    // Another program holds the device: it cannot be opened.
    if (state->busy) return E_FAIL;
  }
  HRESULT hr = S_OK;
  auto* filter = new DvDevice(state, &hr);
  filter->NonDelegatingAddRef();
  if (SUCCEEDED(hr)) hr = filter->NonDelegatingQueryInterface(riid, ppv);
  filter->NonDelegatingRelease();
  return hr;
}

const int kDvProvider = RegisterDeviceProvider(CLSID_VideoInputDeviceCategory, [] {
  std::vector<DeviceEntry> entries;
  std::lock_guard<std::mutex> hold(TableLock());
  for (const auto& state : Table()) {
    DeviceEntry e;
    const std::wstring path = L"\\\\?\\zel#dv#" + state->name;
    e.displayName = L"@device:pnp:" + path;
    e.devicePath = path;
    e.friendlyName = state->name;
    e.clsidProperty = false;
    e.merit = MERIT_DO_NOT_USE;
    e.bind = [state](REFIID riid, void** ppv) { return BindDvDevice(state, riid, ppv); };
    entries.push_back(std::move(e));
  }
  return entries;
});

}  // namespace

// ---- Positions and timecodes ---------------------------------------------------------------

DWORD DvTimecodeOfFrame(int64_t frame, bool pal) {
  if (frame < 0) frame = 0;
  int64_t hours, minutes, seconds, frames;
  if (pal) {
    hours = frame / 90000;
    const int64_t rest = frame % 90000;
    minutes = rest / 1500;
    seconds = rest % 1500 / 25;
    frames = rest % 25;
  } else {
    // Each minute holds 1798 frames, every tenth minute two more (the frame count that the
    // seek command uses, read backwards).
    constexpr int64_t kHour = 6 * 17982;
    hours = frame / kHour;
    const int64_t inHour = frame % kHour;
    const int64_t tens = inHour / 17982;
    const int64_t inTen = inHour % 17982;
    int64_t minute = std::min<int64_t>(inTen / 1798, 9);
    int64_t rest = inTen - minute * 1798;
    if (tens * 10 + minute > 0 && minute == 0) rest -= 2;  // the two frames of the tenth minute
    if (rest < 0) {
      minute = 9;
      rest += 1798 + 2;
      --minute;
    }
    minutes = tens * 10 + minute;
    seconds = std::min<int64_t>(rest / 30, 59);
    frames = rest - seconds * 30;
  }
  return static_cast<DWORD>(Bcd(hours)) << 24 | static_cast<DWORD>(Bcd(minutes)) << 16 |
         static_cast<DWORD>(Bcd(seconds)) << 8 | Bcd(frames);
}

int64_t DvFrameOfTrack(int64_t track, bool pal) { return track / (pal ? 24 : 20); }

// ---- The table -----------------------------------------------------------------------------

void AddDvDevice(std::shared_ptr<DvDeviceState> state) {
  std::lock_guard<std::mutex> hold(TableLock());
  auto& t = Table();
  t.erase(std::remove_if(t.begin(), t.end(), [&](const auto& d) { return d->name == state->name; }), t.end());
  t.push_back(std::move(state));
}

bool RemoveDvDevice(const std::wstring& name) {
  std::lock_guard<std::mutex> hold(TableLock());
  auto& t = Table();
  const size_t before = t.size();
  t.erase(std::remove_if(t.begin(), t.end(), [&](const auto& d) { return d->name == name; }), t.end());
  return t.size() != before;
}

void RemoveAllDvDevices() {
  std::lock_guard<std::mutex> hold(TableLock());
  Table().clear();
}

std::shared_ptr<DvDeviceState> FindDvDevice(const std::wstring& name) {
  std::lock_guard<std::mutex> hold(TableLock());
  for (const auto& d : Table()) {
    if (d->name == name) return d;
  }
  return nullptr;
}

bool SetDvDeviceLost(const std::wstring& name, bool lost) {
  std::shared_ptr<DvDeviceState> state = FindDvDevice(name);
  if (state == nullptr) return false;
  {
    std::lock_guard<std::mutex> hold(WaitLock());
    if (state->lost.exchange(lost) == lost) return true;
  }
  NotifyWaiters();
  std::lock_guard<std::mutex> hold(state->lock);
  for (DvDevice* f : state->listeners) f->OnLost(lost);
  return true;
}

// ---- Pins ----------------------------------------------------------------------------------

class DvOutputPin : public CSourceStream, public IKsPropertySet, public IAMStreamConfig, public IAMStreamControl {
 public:
  DvOutputPin(DvDevice* filter, HRESULT* phr) : CSourceStream(NAME("DV A/V Out"), phr, filter, L"DV A/V Out"), device_(filter) {}

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualGUID(riid, IID_IKsPropertySet)) return GetInterface(static_cast<IKsPropertySet*>(this), ppv);
    if (IsEqualGUID(riid, IID_IAMStreamControl)) return GetInterface(static_cast<IAMStreamControl*>(this), ppv);
    if (IsEqualGUID(riid, IID_IAMStreamConfig) && device_->state_->usb) {
      return GetInterface(static_cast<IAMStreamConfig*>(this), ppv);
    }
    return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
  }

  // IKsPropertySet: the pin's category, read-only.
  STDMETHODIMP Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) override { return E_PROP_SET_UNSUPPORTED; }
  STDMETHODIMP Get(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD size, DWORD* returned) override {
    if (!IsEqualGUID(set, AMPROPSETID_Pin)) return E_PROP_SET_UNSUPPORTED;
    if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
    if (data == nullptr && returned == nullptr) return E_POINTER;
    if (returned != nullptr) *returned = sizeof(GUID);
    if (data == nullptr) return S_OK;
    if (size < sizeof(GUID)) return E_UNEXPECTED;
    *static_cast<GUID*>(data) = PIN_CATEGORY_CAPTURE;
    return S_OK;
  }
  STDMETHODIMP QuerySupported(REFGUID set, DWORD id, DWORD* support) override {
    if (!IsEqualGUID(set, AMPROPSETID_Pin)) return E_PROP_SET_UNSUPPORTED;
    if (id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
    if (support != nullptr) *support = KSPROPERTY_SUPPORT_GET;
    return S_OK;
  }

  // IAMStreamControl: the capture stream held or let through on the reference clock.
  STDMETHODIMP StartAt(const REFERENCE_TIME* ptStart, DWORD dwCookie) override { return control_.StartAt(ptStart, dwCookie); }
  STDMETHODIMP StopAt(const REFERENCE_TIME* ptStop, BOOL, DWORD dwCookie) override { return control_.StopAt(ptStop, dwCookie); }
  STDMETHODIMP GetInfo(AM_STREAM_INFO* pInfo) override { return control_.GetInfo(pInfo); }

  // IAMStreamConfig (USB variant): the types listed, one chosen for the next connection.
  STDMETHODIMP SetFormat(AM_MEDIA_TYPE* pmt) override {
    if (pmt == nullptr) return E_POINTER;
    CAutoLock hold(m_pLock);
    if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
    const CMediaType want(*pmt);
    if (CheckMediaType(&want) != S_OK) return VFW_E_INVALIDMEDIATYPE;
    chosen_ = want;
    return S_OK;
  }
  STDMETHODIMP GetFormat(AM_MEDIA_TYPE** ppmt) override {
    if (ppmt == nullptr) return E_POINTER;
    CAutoLock hold(m_pLock);
    CMediaType mt;
    if (IsConnected()) {
      mt = m_mt;
    } else {
      GetMediaType(0, &mt);
    }
    *ppmt = CreateMediaType(&mt);
    return *ppmt == nullptr ? E_OUTOFMEMORY : S_OK;
  }
  STDMETHODIMP GetNumberOfCapabilities(int* piCount, int* piSize) override {
    if (piCount == nullptr || piSize == nullptr) return E_POINTER;
    *piCount = static_cast<int>(Types().size());
    *piSize = sizeof(VIDEO_STREAM_CONFIG_CAPS);
    return S_OK;
  }
  STDMETHODIMP GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) override {
    if (ppmt == nullptr || pSCC == nullptr) return E_POINTER;
    *ppmt = nullptr;
    const std::vector<CMediaType> types = Types();
    if (iIndex < 0 || static_cast<size_t>(iIndex) >= types.size()) return S_FALSE;
    const bool pal = device_->state_->pal;
    VIDEO_STREAM_CONFIG_CAPS caps{};
    caps.guid = *types[static_cast<size_t>(iIndex)].FormatType();
    caps.InputSize = caps.MinCroppingSize = caps.MaxCroppingSize = caps.MinOutputSize = caps.MaxOutputSize =
        SIZE{720, pal ? 576 : 480};
    caps.MinFrameInterval = caps.MaxFrameInterval = pal ? kDvFrameTime625 : kDvFrameTime525;
    std::memcpy(pSCC, &caps, sizeof caps);
    *ppmt = CreateMediaType(&types[static_cast<size_t>(iIndex)]);
    return *ppmt == nullptr ? E_OUTOFMEMORY : S_OK;
  }

  // The types in the order listed: one interleaved; a USB device's video and interleaved twice.
  std::vector<CMediaType> Types() const {
    const bool pal = device_->state_->pal;
    CMediaType video, interleaved;
    MakeDvVideoType(pal, &video);
    MakeInterleavedDvType(pal, &interleaved);
    if (!device_->state_->usb) return {interleaved};
    return {video, interleaved, video, interleaved};
  }
  HRESULT GetMediaType(int position, CMediaType* mt) override {
    if (position < 0) return E_INVALIDARG;
    // A chosen type is the one offered first (and only).
    if (chosen_.IsValid()) {
      if (position > 0) return VFW_S_NO_MORE_ITEMS;
      *mt = chosen_;
      return S_OK;
    }
    const std::vector<CMediaType> types = Types();
    if (static_cast<size_t>(position) >= types.size()) return VFW_S_NO_MORE_ITEMS;
    *mt = types[static_cast<size_t>(position)];
    return S_OK;
  }
  HRESULT CheckMediaType(const CMediaType* mt) override {
    const bool usb = device_->state_->usb;
    if (!IsInterleavedDvType(*mt) && !(usb && IsDvVideoType(*mt))) return VFW_E_TYPE_NOT_ACCEPTED;
    if (chosen_.IsValid() && !(*mt == chosen_)) return VFW_E_TYPE_NOT_ACCEPTED;
    return DvTypeIs625(*mt) == device_->state_->pal ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
    props->cBuffers = std::max<long>(props->cBuffers, 4);
    props->cbBuffer = std::max<long>(props->cbBuffer, static_cast<long>(kDvFrameBytes625));
    props->cbAlign = std::max<long>(props->cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = alloc->SetProperties(props, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer < static_cast<long>(kDvFrameBytes625) ? E_FAIL : S_OK;
  }

 protected:
  HRESULT OnThreadStartPlay() override {
    // The live picture goes on counting across runs, as a camera's does.
    next_ = -1;
    liveStart_ = -1;
    lastStop_ = 0;
    return S_OK;
  }
  bool CutShortByStop(HRESULT hr) override { return hr == kStopping; }

  HRESULT FillBuffer(IMediaSample* sample) override {
    const int64_t frameTime = device_->state_->pal ? kDvFrameTime625 : kDvFrameTime525;
    for (;;) {
      if (!device_->WaitUntilClock(0)) return kStopping;
      DvFrame frame;
      int64_t due = NowIn100ns();
      if (device_->state_->kind == DvDeviceKind::kCamera) {
        // The live picture: one frame each frame time from the first one asked for.
        // After a pause the picture goes on from now, not from where it stood.
        if (liveStart_ < 0 || due - (liveStart_ + live_ * frameTime) > 4 * frameTime) liveStart_ = due - live_ * frameTime;
        due = liveStart_ + live_ * frameTime;
        while (NowIn100ns() < due) {
          if (!device_->WaitUntilClock(due)) return kStopping;
        }
        std::string error;
        if (!maker_.Make(live_, &frame, &error)) return E_FAIL;
        ++live_;
      } else {
        std::shared_ptr<DvTape> tape = device_->Tape();
        const long mode = tape == nullptr ? ED_MODE_STOP : tape->Mode();
        if (mode == ED_MODE_PLAY) {
          const int64_t head = tape->Position();
          if (next_ < 0 || next_ > head + 1 || head - next_ > kMaxLag) next_ = head;
          if (next_ > head) {
            due = tape->TimeOfFrame(next_);
            if (due == INT64_MAX) continue;
            if (!device_->WaitUntilClock(due)) return kStopping;
            continue;  // the mode may have changed meanwhile
          }
          if (!tape->FrameAt(next_, &frame)) {
            // The end of the tape: nothing more comes until the head moves back.
            if (!device_->WaitUntilClock(NowIn100ns() + frameTime)) return kStopping;
            continue;
          }
          due = std::min(due, tape->TimeOfFrame(next_));
          ++next_;
        } else if (mode == ED_MODE_FF || mode == ED_MODE_REW) {
          next_ = -1;
          if (!device_->WaitUntilClock(due + frameTime)) return kStopping;
          if (!tape->FrameAt(tape->Position(), &frame)) continue;
        } else {
          next_ = -1;
          if (!device_->WaitUntilClock(due + frameTime)) return kStopping;
          continue;
        }
      }
      if (frame.size() > static_cast<size_t>(sample->GetSize())) continue;
      BYTE* p = nullptr;
      if (FAILED(sample->GetPointer(&p))) return E_FAIL;
      std::memcpy(p, frame.data(), frame.size());
      sample->SetActualDataLength(static_cast<long>(frame.size()));
      sample->SetSyncPoint(TRUE);
      // Stamped with the stream time the frame was due; frames handed out late follow on
      // from the one before, and so does one a fraction of a frame after it (the graph's
      // clock and the platform's are read a moment apart), so the stamps stay contiguous.
      // Only a frame missed leaves a gap.
      REFERENCE_TIME start = device_->StreamTimeAt(due);
      if (start < lastStop_ + frameTime / 2) start = lastStop_;
      REFERENCE_TIME stop = start + frameTime;
      lastStop_ = stop;
      // A held stream lets the frame go by (the tape moves on regardless).
      if (!control_.Passes(true, device_->ClockStart() + start, device_, this)) continue;
      sample->SetTime(&start, &stop);
      return S_OK;
    }
  }

 private:
  DvDevice* device_;
  CMediaType chosen_;  // filter lock: the type SetFormat chose (invalid: none)
  StreamControlGate control_;
  DvFrameMaker maker_{device_->state_->pal};  // worker thread, as is everything below
  int64_t next_ = -1;        // the tape frame to hand out next while playing
  int64_t live_ = 0;         // the camera's next live frame
  int64_t liveStart_ = -1;   // clock time of live frame 0
  REFERENCE_TIME lastStop_ = 0;
};

class DvInputPin : public CBaseInputPin {
 public:
  DvInputPin(DvDevice* filter, HRESULT* phr)
      : CBaseInputPin(NAME("DV A/V In"), filter, filter->pStateLock(), phr, L"DV A/V In"), device_(filter) {}

  HRESULT CheckMediaType(const CMediaType* mt) override {
    if (!IsInterleavedDvType(*mt) && !IsDvVideoType(*mt)) return VFW_E_TYPE_NOT_ACCEPTED;
    // The device plays out or records, not both: while its output is connected it takes no
    // input (which also keeps a graph from looping the device's stream back into it).
    if (device_->output_ != nullptr && device_->output_->IsConnected()) return VFW_E_TYPE_NOT_ACCEPTED;
    return DvTypeIs625(*mt) == device_->state_->pal ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT GetMediaType(int position, CMediaType* mt) override {
    if (position < 0) return E_INVALIDARG;
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    MakeInterleavedDvType(device_->state_->pal, mt);
    return S_OK;
  }

  STDMETHODIMP Receive(IMediaSample* sample) override {
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK) return hr;
    if (!device_->pacing_.running) {
      // Paused: the frame waits for the tape to run, as a renderer's would, instead of being
      // lost (a file source delivers its first frames while the graph is still pausing).
      std::unique_lock<std::mutex> hold(WaitLock());
      WaitUntil(hold, kNoDeadline, [&] { return device_->pacing_.running || device_->pacing_.stopped || device_->flushing_; });
      if (!device_->pacing_.running) return S_OK;  // stopped or flushed meanwhile: let go
    }
    BYTE* p = nullptr;
    if (FAILED(sample->GetPointer(&p)) || p == nullptr) return S_OK;
    const long n = sample->GetActualDataLength();
    const size_t expected = device_->state_->pal ? kDvFrameBytes625 : kDvFrameBytes525;
    // Only whole frames of the device's system reach the tape.
    if (n != static_cast<long>(expected)) return S_OK;
    std::shared_ptr<DvTape> tape = device_->Tape();
    if (tape != nullptr) tape->Write(DvFrame(p, p + n));
    return S_OK;
  }
  STDMETHODIMP EndOfStream() override {
    device_->NotifyEvent(EC_COMPLETE, S_OK, 0);
    return S_OK;
  }
  STDMETHODIMP BeginFlush() override {
    {
      std::lock_guard<std::mutex> hold(WaitLock());
      device_->flushing_ = true;
    }
    NotifyWaiters();
    return CBaseInputPin::BeginFlush();
  }
  STDMETHODIMP EndFlush() override {
    {
      std::lock_guard<std::mutex> hold(WaitLock());
      device_->flushing_ = false;
    }
    return CBaseInputPin::EndFlush();
  }

 private:
  DvDevice* device_;
};

// ---- The filter ----------------------------------------------------------------------------

DvDevice::DvDevice(std::shared_ptr<DvDeviceState> state, HRESULT* phr)
    : CSource(NAME("DV device"), nullptr, GUID_NULL, phr), state_(std::move(state)) {
  output_ = new DvOutputPin(this, phr);
  input_ = std::make_unique<DvInputPin>(this, phr);
  std::lock_guard<std::mutex> hold(state_->lock);
  state_->listeners.push_back(this);
}

DvDevice::~DvDevice() = default;

STDMETHODIMP_(ULONG) DvDevice::NonDelegatingRelease() {
  // The last reference leaves the listeners first, so a device lost at that moment never
  // reaches a filter being destroyed.
  {
    std::lock_guard<std::mutex> hold(state_->lock);
    if (__atomic_load_n(&m_cRef, __ATOMIC_ACQUIRE) == 1) {
      auto& l = state_->listeners;
      l.erase(std::remove(l.begin(), l.end(), this), l.end());
    }
  }
  return CSource::NonDelegatingRelease();
}

STDMETHODIMP DvDevice::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (IsEqualGUID(riid, IID_IAMExtDevice) && state_->extDevice) return GetInterface(static_cast<IAMExtDevice*>(this), ppv);
  if (IsEqualGUID(riid, IID_IAMExtTransport) && state_->extTransport) {
    return GetInterface(static_cast<IAMExtTransport*>(this), ppv);
  }
  if (IsEqualGUID(riid, IID_IAMTimecodeReader) && state_->timecodeReader) {
    return GetInterface(static_cast<IAMTimecodeReader*>(this), ppv);
  }
  if (IsEqualGUID(riid, IID_IAMFilterMiscFlags)) return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
  return CSource::NonDelegatingQueryInterface(riid, ppv);
}

int DvDevice::GetPinCount() { return CSource::GetPinCount() + 1; }

CBasePin* DvDevice::GetPin(int n) {
  const int outputs = CSource::GetPinCount();
  if (n < outputs) return CSource::GetPin(n);
  return n == outputs ? input_.get() : nullptr;
}

STDMETHODIMP DvDevice::Stop() {
  pacing_.BeginStop();
  HRESULT hr = CSource::Stop();
  pacing_.EndStop();
  return hr;
}

STDMETHODIMP DvDevice::Pause() {
  pacing_.Pause();
  return CSource::Pause();
}

STDMETHODIMP DvDevice::Run(REFERENCE_TIME tStart) {
  HRESULT hr = CSource::Run(tStart);
  if (FAILED(hr)) return hr;
  {
    CAutoLock state(pStateLock());
    clock_.Set(m_pClock, m_tStart);
  }
  pacing_.Run();
  return hr;
}

REFERENCE_TIME DvDevice::ClockStart() { return clock_.Start(); }

REFERENCE_TIME DvDevice::StreamTimeAt(int64_t clockTime) {
  // The platform clock's distance to clockTime moves the graph's time back to when the frame
  // was due.
  const int64_t platformNow = NowIn100ns();
  return std::max<REFERENCE_TIME>(0, clock_.StreamTimeNow() - std::max<int64_t>(0, platformNow - clockTime));
}

bool DvDevice::WaitUntilClock(int64_t deadline) {
  std::unique_lock<std::mutex> hold(WaitLock());
  for (;;) {
    if (pacing_.stopping) return false;
    if (!pacing_.running || state_->lost) {
      // Paused, or a device lost: nothing streams until it runs again and is back.
      WaitUntil(hold, kNoDeadline, [&] { return pacing_.stopping || (pacing_.running && !state_->lost); });
      continue;
    }
    const unsigned epoch = pacing_.epoch;
    if (!WaitUntil(hold, deadline, [&] { return pacing_.stopping || pacing_.epoch != epoch || state_->lost; })) return true;
    if (pacing_.stopping) return false;
    if (pacing_.epoch != epoch) return true;  // the caller looks again
  }
}

void DvDevice::OnLost(bool lost) {
  IUnknown* identity = reinterpret_cast<LPUNKNOWN>(static_cast<PNDUNKNOWN>(this));
  NotifyEvent(EC_DEVICE_LOST, reinterpret_cast<LONG_PTR>(identity), lost ? 0 : 1);
}

std::shared_ptr<DvTape> DvDevice::Tape() {
  std::lock_guard<std::mutex> hold(state_->lock);
  return state_->tape;
}

// ---- IAMExtDevice and IAMExtTransport ------------------------------------------------------

STDMETHODIMP DvDevice::GetCapability(LONG Capability, LONG* pValue, double* pdblValue) {
  if (pValue == nullptr) return E_POINTER;
  if (pdblValue != nullptr) *pdblValue = 0;
  switch (Capability) {
    case ED_DEVCAP_DEVICE_TYPE:
      *pValue = state_->kind == DvDeviceKind::kCamera ? kDevTypeCamera
                : state_->kind == DvDeviceKind::kDeck  ? ED_DEVTYPE_VCR
                                                       : 0;
      return S_OK;
    case ED_DEVCAP_NORMAL_RATE:
      *pValue = state_->pal ? ED_RATE_25 : ED_RATE_2997;
      return S_OK;
    default:
      return E_NOTIMPL;
  }
}

STDMETHODIMP DvDevice::get_ExternalDeviceID(LPOLESTR* ppszData) {
  if (ppszData == nullptr) return E_POINTER;
  *ppszData = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP DvDevice::get_ExternalDeviceVersion(LPOLESTR* ppszData) {
  if (ppszData == nullptr) return E_POINTER;
  *ppszData = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP DvDevice::get_DevicePower(LONG* pPowerMode) {
  if (pPowerMode == nullptr) return E_POINTER;
  *pPowerMode = 0;
  return S_OK;
}

STDMETHODIMP DvDevice::GetStatus(LONG StatusItem, LONG* pValue) {
  if (pValue == nullptr) return E_POINTER;
  if (StatusItem != ED_MEDIA_TYPE) return E_NOTIMPL;
  *pValue = Tape() == nullptr ? kMediaNotPresent : kMediaDvCassette;
  return S_OK;
}

STDMETHODIMP DvDevice::GetTransportBasicParameters(LONG Param, LONG* pValue, LPOLESTR* ppszData) {
  if (pValue == nullptr) return E_POINTER;
  if (Param == kInputSignal) {
    if (state_->signalUnreadable) return E_FAIL;
    *pValue = state_->pal ? kSignal625_50 : kSignal525_60;
    return S_OK;
  }
  if (Param != kRawCommand) return E_NOTIMPL;
  // The command's bytes are in the buffer itself; *pValue is their count.
  if (ppszData == nullptr) return E_POINTER;
  if (*pValue <= 0 || *pValue > 512) return E_INVALIDARG;
  const auto* bytes = reinterpret_cast<const BYTE*>(ppszData);
  std::vector<uint8_t> command(bytes, bytes + *pValue);
  std::shared_ptr<DvTape> tape;
  {
    std::lock_guard<std::mutex> hold(state_->lock);
    state_->rawCommands.push_back(command);
    tape = state_->tape;
  }
  if (command.size() != kAvcTrackCommandBytes || command[0] != kAvcControl || command[1] != kAvcTapeSubunit ||
      command[2] != kAvcAbsoluteTrack || command[3] != kAvcOperand) {
    return E_NOTIMPL;  // no other command is understood
  }
  if (tape == nullptr) return E_FAIL;
  const int64_t track = command[4] | command[5] << 8 | command[6] << 16;
  tape->Seek(DvFrameOfTrack(track, state_->pal));
  return S_OK;
}

STDMETHODIMP DvDevice::put_Mode(LONG Mode) {
  std::shared_ptr<DvTape> tape;
  {
    std::lock_guard<std::mutex> hold(state_->lock);
    state_->modesSent.push_back(Mode);
    tape = state_->tape;
  }
  if (tape != nullptr) tape->SetMode(Mode);
  pacing_.Poke();
  return S_OK;
}

STDMETHODIMP DvDevice::get_Mode(LONG* pMode) {
  if (pMode == nullptr) return E_POINTER;
  std::shared_ptr<DvTape> tape = Tape();
  *pMode = tape == nullptr ? ED_MODE_STOP : tape->Mode();
  return S_OK;
}

STDMETHODIMP DvDevice::GetTimecode(PTIMECODE_SAMPLE pTimecodeSample) {
  if (pTimecodeSample == nullptr) return E_POINTER;
  std::shared_ptr<DvTape> tape = Tape();
  if (tape == nullptr) return E_FAIL;
  pTimecodeSample->timecode.dwFrames = DvTimecodeOfFrame(tape->Position(), state_->pal);
  pTimecodeSample->timecode.wFrameRate = static_cast<WORD>(state_->pal ? ED_RATE_25 : ED_RATE_2997);
  return S_OK;
}

}  // namespace zel_platform
