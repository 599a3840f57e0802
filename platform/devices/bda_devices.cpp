// bda_devices.cpp — see bda_devices.h.
#include "devices/bda_devices.h"

#include <atlbase.h>
#include <bdamedia.h>
#include <tuner.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/source.h"
#include "devices/bda_broadcast.h"
#include "devices/bda_transport_info.h"
#include "dshow/device_moniker.h"

namespace zel_platform {

namespace {

using zel_control::BdaCategory;
using zel_control::BdaDevice;
using zel_control::BdaPinType;

// IP packets from an MPE filter to an IP sink: a type of the platform's own, carried by no
// other filter. {6C1D0F3A-5B1E-4C43-9E55-2F9B7A8D3B41}
constexpr GUID kIpPacketsSubtype = {0x6C1D0F3A, 0x5B1E, 0x4C43, {0x9E, 0x55, 0x2F, 0x9B, 0x7A, 0x8D, 0x3B, 0x41}};

// That is 12032 bytes. DecideBufferSize insists on buffers of at least this size, so FillBuffer
// moves on by a full chunk until the last one and each sample starts on a packet boundary.
constexpr LONG kChunkBytes = 188 * 64;  // whole transport packets
constexpr DWORD kIdlePollMs = 50;       // nothing tuned: look again this often

class BdaDeviceFilter;

class BdaInputPin : public CBaseInputPin {
 public:
  BdaInputPin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr, BdaPinType kind)
      : CBaseInputPin(NAME("BDA Input"), filter, lock, phr, L"Input"), kind_(kind) {}
  // The base class takes S_FALSE as a refusal of the type. A pin of kind Nothing refuses every
  // type.
  HRESULT CheckMediaType(const CMediaType* pmt) override { return IsBdaPinType(*pmt, kind_) ? S_OK : S_FALSE; }
  // What arrives here is a signal between components, not data anyone reads.
  STDMETHODIMP Receive(IMediaSample*) override { return S_OK; }

 private:
  const BdaPinType kind_;
};

// The output: a transport stream pushes the tuned multiplex in real time; any other kind
// only links components, and its worker waits for the stop.
class BdaOutputPin : public CSourceStream {
 public:
  BdaOutputPin(CSource* filter, HRESULT* phr, BdaPinType kind)
      : CSourceStream(NAME("BDA Output"), phr, filter, L"Output"), kind_(kind) {}

  // Offers one type, the one IsBdaPinType accepts on an input of the same kind, which is how two
  // devices of this family connect.
  HRESULT GetMediaType(CMediaType* pmt) override {
    GUID major, subtype;
    BdaPinMediaType(kind_, &major, &subtype);
    pmt->InitMediaType();
    pmt->SetType(&major);
    pmt->SetSubtype(&subtype);
    pmt->SetFormatType(&GUID_NULL);
    pmt->SetSampleSize(kChunkBytes);
    return S_OK;
  }

  // Asks for at least 8 buffers of one chunk each and keeps larger wishes from the other side.
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
    ALLOCATOR_PROPERTIES want = *props;
    want.cBuffers = std::max<LONG>(want.cBuffers, 8);
    want.cbBuffer = std::max<LONG>(want.cbBuffer, kChunkBytes);
    if (want.cbAlign <= 0) want.cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = alloc->SetProperties(&want, &actual);
    if (FAILED(hr)) return hr;
    // An allocator may grant less than it was asked for, so the granted size is what counts.
    return actual.cbBuffer >= kChunkBytes ? S_OK : E_FAIL;
  }

  // The graph's tuner is found here, on the thread that starts the graph: the worker must not
  // call into the graph, whose lock a stop holds while it waits for the worker to end.
  HRESULT Active() override {
    // A running worker reads tuner_, so the pointer is replaced only while there is no thread.
    // Attach takes over the reference that FindGraphTuner returns.
    if (!ThreadExists()) {
      tuner_.Release();
      tuner_.Attach(FindGraphTuner(m_pFilter->GetFilterGraph()));
    }
    return CSourceStream::Active();
  }
  HRESULT Inactive() override {
    // The base class ends the worker first; releasing tuner_ before that would pull it away from a
    // TunedFrequency call in progress.
    const HRESULT hr = CSourceStream::Inactive();
    tuner_.Release();
    return hr;
  }

 protected:
  HRESULT OnThreadStartPlay() override {
    // Forgetting the last frequency makes the first FillBuffer of each run load the stream again
    // and start at byte 0.
    frequency_ = -1;
    stream_.reset();
    return S_OK;
  }

  // Delivers one chunk when it is due. The loop reads the tune request again after each wait, so a
  // retune takes effect between chunks. S_OK carries data, S_FALSE marks the end of the stream,
  // and VFW_E_NOT_RUNNING means that a request to the worker, such as a stop, is waiting.
  HRESULT FillBuffer(IMediaSample* sample) override {
    // A linking pin has no bytes to give and leaves with the code that CutShortByStop recognises.
    if (kind_ != BdaPinType::Transport) return VFW_E_NOT_RUNNING;
    for (;;) {
      const long tuned = TunedFrequency();
      if (tuned != frequency_) {
        // A new multiplex starts from its beginning, as a receiver locking on would.
        frequency_ = tuned;
        // May encode the whole stream here, on the worker. The start time is taken afterwards, so
        // that work doesn't count as playing time. A null result stays until the frequency
        // changes, and the pin idles meanwhile.
        stream_ = tuned > 0 ? TransportStreamAt(tuned) : nullptr;
        position_ = 0;
        startMs_ = GetTickCount64();
      }
      // Also catches a stream of no bytes, which would otherwise divide by zero below.
      if (stream_ != nullptr && position_ >= stream_->bytes.size()) return S_FALSE;
      if (stream_ != nullptr) {
        const size_t size = stream_->bytes.size();
        // Bytes are spread evenly over the duration: in a stream of 1203200 bytes and 10000 ms,
        // position 12032 is due after 100 ms.
        const auto dueMs = static_cast<ULONGLONG>(static_cast<double>(position_) * stream_->durationMs / size);
        const ULONGLONG now = GetTickCount64();
        // A late worker sends chunk after chunk without waiting until it has caught up with the
        // clock.
        if (now >= startMs_ + dueMs) {
          BYTE* dst = nullptr;
          sample->GetPointer(&dst);
          const size_t n = std::min<size_t>({size - position_, static_cast<size_t>(kChunkBytes),
                                             static_cast<size_t>(sample->GetSize())});
          std::memcpy(dst, stream_->bytes.data() + position_, n);
          sample->SetActualDataLength(static_cast<LONG>(n));
          // The samples carry no time stamps; the pacing in this loop is what sets their rate.
          sample->SetTime(nullptr, nullptr);
          position_ += n;
          return S_OK;
        }
        // Waits on the worker's request handle instead of sleeping, so a stop ends the wait at
        // once.
        if (WaitForSingleObject(GetRequestHandle(), static_cast<DWORD>(startMs_ + dueMs - now)) == WAIT_OBJECT_0) {
          return VFW_E_NOT_RUNNING;
        }
        continue;
      }
      if (WaitForSingleObject(GetRequestHandle(), kIdlePollMs) == WAIT_OBJECT_0) return VFW_E_NOT_RUNNING;
    }
  }

  bool CutShortByStop(HRESULT hr) override { return hr == VFW_E_NOT_RUNNING; }

 private:
  // Asks the graph's network provider for its current request. No provider, no request, an unknown
  // frequency and a multiplex without a network all give -1, which FillBuffer treats as nothing to
  // play.
  long TunedFrequency() {
    if (tuner_ == nullptr) return -1;
    ATL::CComPtr<ITuneRequest> request;
    if (FAILED(tuner_->get_TuneRequest(&request)) || request == nullptr) return -1;
    const TuneValues v = ReadTuneRequest(request);
    const auto mux = MultiplexAt(v.frequency);
    return mux != nullptr && mux->network ? v.frequency : -1;
  }

  const BdaPinType kind_;
  // Set before the worker starts and released after it ends.
  ATL::CComPtr<ITuner> tuner_;
  // Worker thread only.
  long frequency_ = -1;
  // Owns a share of the bytes, so they outlast a LoadBroadcast that empties the map while this pin
  // streams.
  std::shared_ptr<const TransportStream> stream_;
  size_t position_ = 0;
  ULONGLONG startMs_ = 0;
};

// The class id is the category's own: devices are only ever bound through their monikers.
class BdaDeviceFilter : public CSource {
 public:
  BdaDeviceFilter(const BdaDevice& device, REFCLSID category, HRESULT* phr)
      : CSource(NAME("BDA Device"), nullptr, category), input_(this, pStateLock(), phr, device.input) {
    // A device without an output kind, such as an IP sink, has its input pin alone.
    if (device.output != BdaPinType::Nothing) output_ = std::make_unique<BdaOutputPin>(this, phr, device.output);
  }
  ~BdaDeviceFilter() override { output_.reset(); }

  int GetPinCount() override { return 1 + CSource::GetPinCount(); }
  // Pin 0 is the input; higher numbers go to CSource shifted down by one, so pin 1 is its pin 0,
  // the output.
  CBasePin* GetPin(int n) override { return n == 0 ? static_cast<CBasePin*>(&input_) : CSource::GetPin(n - 1); }

 private:
  BdaInputPin input_;
  std::unique_ptr<BdaOutputPin> output_;  // deletes itself out of CSource's list
};

const GUID& CategoryGuid(BdaCategory c) {
  switch (c) {
    case BdaCategory::NetworkTuner:
      return KSCATEGORY_BDA_NETWORK_TUNER;
    case BdaCategory::ReceiverComponent:
      return KSCATEGORY_BDA_RECEIVER_COMPONENT;
    case BdaCategory::TransportInformation:
      return KSCATEGORY_BDA_TRANSPORT_INFORMATION;
    case BdaCategory::IpSink:
      return KSCATEGORY_IP_SINK;
  }
  return GUID_NULL;
}

HRESULT BindDevice(const BdaDevice& device, REFIID riid, void** ppv) {
  // The device is still listed, but binding it fails.
  if (device.bindFails) return E_FAIL;
  HRESULT hr = S_OK;
  CBaseFilter* filter = nullptr;
  if (device.category == BdaCategory::TransportInformation) {
    filter = new TransportInfoFilter(nullptr, &hr);
  } else {
    filter = new BdaDeviceFilter(device, CategoryGuid(device.category), &hr);
  }
  // The filter starts with a count of zero. This reference holds it through the query; releasing
  // it afterwards leaves the caller's reference as the last one, or destroys the filter if
  // construction or the query failed.
  filter->NonDelegatingAddRef();
  if (SUCCEEDED(hr)) hr = filter->NonDelegatingQueryInterface(riid, ppv);
  filter->NonDelegatingRelease();
  return hr;
}

std::vector<DeviceEntry> DevicesIn(BdaCategory category) {
  std::vector<DeviceEntry> entries;
  int n = 0;
  for (const BdaDevice& d : BdaCatalogue()) {
    // Counts devices of every category, so a number is unique across the whole catalogue and two
    // devices with the same name still get different display names. In the standard catalogue the
    // IP sink is number 4.
    ++n;
    if (d.category != category) continue;
    DeviceEntry e;
    e.displayName = L"@device:pnp:\\\\?\\bda#virtual#" + std::to_wstring(n) + L"#" + d.name;
    e.friendlyName = d.name;
    e.clsidProperty = false;
    e.propertiesFail = d.propertiesFail;
    // Captures the device by value, because the catalogue copy this loop walks is gone by the time
    // the entry is bound.
    e.bind = [d](REFIID riid, void** ppv) { return BindDevice(d, riid, ppv); };
    entries.push_back(std::move(e));
  }
  return entries;
}

// This constant and the three after it exist to run the registration during static initialisation.
// Each lambda reads the catalogue when it is called, so a catalogue set later is picked up.
const int kTuners =
    RegisterDeviceProvider(KSCATEGORY_BDA_NETWORK_TUNER, [] { return DevicesIn(BdaCategory::NetworkTuner); });
const int kReceivers = RegisterDeviceProvider(KSCATEGORY_BDA_RECEIVER_COMPONENT,
                                              [] { return DevicesIn(BdaCategory::ReceiverComponent); });
const int kTransportInfo = RegisterDeviceProvider(KSCATEGORY_BDA_TRANSPORT_INFORMATION,
                                                  [] { return DevicesIn(BdaCategory::TransportInformation); });
const int kIpSinks = RegisterDeviceProvider(KSCATEGORY_IP_SINK, [] { return DevicesIn(BdaCategory::IpSink); });

}  // namespace

// Both ids start as GUID_NULL, so a kind that sets just a major type is offered with a null
// subtype.
void BdaPinMediaType(BdaPinType kind, GUID* major, GUID* subtype) {
  *major = GUID_NULL;
  *subtype = GUID_NULL;
  switch (kind) {
    case BdaPinType::Antenna:
      *major = KSDATAFORMAT_TYPE_BDA_ANTENNA;
      break;
    case BdaPinType::IfSignal:
      *major = KSDATAFORMAT_TYPE_BDA_IF_SIGNAL;
      break;
    case BdaPinType::Transport:
      *major = MEDIATYPE_Stream;
      *subtype = KSDATAFORMAT_SUBTYPE_BDA_MPEG2_TRANSPORT;
      break;
    case BdaPinType::Sections:
      *major = KSDATAFORMAT_TYPE_MPEG2_SECTIONS;
      break;
    case BdaPinType::IpPackets:
      *major = MEDIATYPE_Stream;
      *subtype = kIpPacketsSubtype;
      break;
    case BdaPinType::Nothing:
      break;
  }
}

bool IsBdaPinType(const AM_MEDIA_TYPE& mt, BdaPinType kind) {
  // Nothing maps to two null ids, so without this test it would match a type whose ids are null.
  if (kind == BdaPinType::Nothing) return false;
  GUID major, subtype;
  BdaPinMediaType(kind, &major, &subtype);
  if (!IsEqualGUID(mt.majortype, major)) return false;
  // Sections come in several subtypes; every other kind names its subtype.
  return kind == BdaPinType::Sections || IsEqualGUID(mt.subtype, subtype) ||
         (kind == BdaPinType::Transport && IsEqualGUID(mt.subtype, MEDIASUBTYPE_MPEG2_TRANSPORT));
}

// The first filter that answers ITuner wins. The caller owns the returned reference and must
// release it or attach it to a smart pointer.
ITuner* FindGraphTuner(IFilterGraph* graph) {
  if (graph == nullptr) return nullptr;
  ATL::CComPtr<IEnumFilters> filters;
  if (FAILED(graph->EnumFilters(&filters)) || filters == nullptr) return nullptr;
  ATL::CComPtr<IBaseFilter> f;
  while (filters->Next(1, &f, nullptr) == S_OK) {
    ITuner* tuner = nullptr;
    if (SUCCEEDED(f->QueryInterface(IID_ITuner, reinterpret_cast<void**>(&tuner))) && tuner != nullptr) return tuner;
    // The smart pointer has to be empty before its address is passed to Next again.
    f.Release();
  }
  return nullptr;
}

}  // namespace zel_platform
