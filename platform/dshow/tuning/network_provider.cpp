// network_provider.cpp — the network providers: one filter class created under each DVB
// network type (DVB_TERRESTRIAL_TV_NETWORK_TYPE, DVB_SATELLITE_TV_NETWORK_TYPE,
// DVB_CABLE_TV_NETWORK_TYPE) and CLSID_ATSCNetworkProvider. It is the top of a digital-TV
// graph: its "Antenna Out" pin feeds the tuner, and ITuner takes the tune requests.
//
// An accepted request (a copy is kept) is logged for the control surface, tells the graph's
// transport information filter which multiplex is on, and maps the tuned service's video and
// audio PIDs onto the demultiplexer's "Video" and "Audio" pins, as a provider configures the
// demultiplexer of its graph. The tuner's streaming thread reads the request back through
// get_TuneRequest; m_tuneLock guards the request and the tuning space.
#include <atlbase.h>
#include <bdaiface.h>
#include <bdamedia.h>
#include <tuner.h>

#include <mutex>

#include "base/amfilter.h"
#include "com/class_registry.h"
#include "devices/bda_broadcast.h"
#include "devices/bda_devices.h"
#include "devices/bda_transport_info.h"
#include "dshow/filters/render/filter_factory.h"
#include "dshow/tuning/tuning_objects.h"

namespace zel_platform {

namespace {

class AntennaPin : public CBaseOutputPin {
 public:
  AntennaPin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr)
      : CBaseOutputPin(NAME("Antenna Out"), filter, lock, phr, L"Antenna Out") {}
  HRESULT CheckMediaType(const CMediaType* pmt) override {
    return IsBdaPinType(*pmt, zel_control::BdaPinType::Antenna) ? S_OK : S_FALSE;
  }
  HRESULT GetMediaType(int iPosition, CMediaType* pmt) override {
    if (iPosition < 0) return E_INVALIDARG;
    if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
    GUID major, subtype;
    BdaPinMediaType(zel_control::BdaPinType::Antenna, &major, &subtype);
    pmt->InitMediaType();
    pmt->SetType(&major);
    pmt->SetSubtype(&subtype);
    pmt->SetFormatType(&GUID_NULL);
    return S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
    ALLOCATOR_PROPERTIES want = *props;
    want.cBuffers = std::max<LONG>(want.cBuffers, 1);
    want.cbBuffer = std::max<LONG>(want.cbBuffer, 1);
    if (want.cbAlign <= 0) want.cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    return alloc->SetProperties(&want, &actual);
  }
};

// Maps one PID (or none, for -1) onto the named demultiplexer pin, replacing what it carried.
void MapPin(IBaseFilter* demux, const WCHAR* pinName, long pid) {
  ATL::CComPtr<IPin> pin;
  if (FAILED(demux->FindPin(pinName, &pin)) || pin == nullptr) return;
  ATL::CComQIPtr<IMPEG2PIDMap> map(pin);
  if (map == nullptr) return;
  ATL::CComPtr<IEnumPIDMap> maps;
  std::vector<ULONG> old;
  if (SUCCEEDED(map->EnumPIDMap(&maps)) && maps != nullptr) {
    PID_MAP m;
    ULONG got = 0;
    while (maps->Next(1, &m, &got) == S_OK && got == 1) old.push_back(m.ulPID);
  }
  if (!old.empty()) map->UnmapPID(static_cast<ULONG>(old.size()), old.data());
  if (pid < 0) return;
  ULONG p = static_cast<ULONG>(pid);
  map->MapPID(1, &p, MEDIA_ELEMENTARY_STREAM);
}

class NetworkProvider : public CBaseFilter, public ITuner {
 public:
  NetworkProvider(REFCLSID clsid, HRESULT* phr)
      : CBaseFilter(NAME("Network Provider"), nullptr, &m_lock, clsid), m_pin(this, &m_lock, phr) {}

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualGUID(riid, IID_ITuner)) return GetInterface(static_cast<ITuner*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
  }
  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }

  STDMETHODIMP get_TuningSpace(ITuningSpace** out) override {
    if (out == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> hold(m_tuneLock);
    *out = m_space;
    if (m_space != nullptr) m_space->AddRef();
    return S_OK;
  }
  STDMETHODIMP put_TuningSpace(ITuningSpace* space) override {
    std::lock_guard<std::mutex> hold(m_tuneLock);
    m_space = space;
    return S_OK;
  }
  STDMETHODIMP get_TuneRequest(ITuneRequest** out) override {
    if (out == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> hold(m_tuneLock);
    *out = m_request;
    if (m_request != nullptr) m_request->AddRef();
    return S_OK;
  }
  STDMETHODIMP put_TuneRequest(ITuneRequest* request) override {
    if (request == nullptr) return E_POINTER;
    ATL::CComPtr<ITuneRequest> copy;
    HRESULT hr = request->Clone(&copy);
    if (FAILED(hr) || copy == nullptr) return FAILED(hr) ? hr : E_FAIL;
    const TuneValues values = ReadTuneRequest(copy);
    {
      std::lock_guard<std::mutex> hold(m_tuneLock);
      m_request = copy;
    }
    NoteSubmittedTune(values);
    Retune(values);
    return S_OK;
  }
  STDMETHODIMP Validate(ITuneRequest* request) override {
    if (request == nullptr) return E_POINTER;
    const TuneValues v = ReadTuneRequest(request);
    if (!v.hasLocator) return E_INVALIDARG;
    return v.frequency > 0 || v.physicalChannel > 0 ? S_OK : E_INVALIDARG;
  }
  STDMETHODIMP get_SignalStrength(LONG* strength) override {
    if (strength == nullptr) return E_POINTER;
    ATL::CComPtr<ITuneRequest> request;
    get_TuneRequest(&request);
    const auto mux = MultiplexAt(ReadTuneRequest(request).frequency);
    *strength = mux != nullptr && mux->network ? mux->strength : 0;
    return S_OK;
  }

 private:
  // What the rest of the graph does on a new request: the guide data follows the multiplex,
  // the demultiplexer's pins the service.
  void Retune(const TuneValues& v) {
    IFilterGraph* graph = GetFilterGraph();
    if (graph == nullptr) return;
    const auto mux = MultiplexAt(v.frequency);
    const int index = mux != nullptr && mux->network ? ServiceIndex(*mux, v.sid) : -1;
    ATL::CComPtr<IEnumFilters> filters;
    if (FAILED(graph->EnumFilters(&filters)) || filters == nullptr) return;
    ATL::CComPtr<IBaseFilter> f;
    while (filters->Next(1, &f, nullptr) == S_OK) {
      if (auto* tif = dynamic_cast<TransportInfoFilter*>(f.p)) tif->Tuned(v.frequency);
      ATL::CComQIPtr<IMpeg2Demultiplexer> demux(f);
      if (demux != nullptr) {
        MapPin(f, L"Video", index >= 0 ? ServiceVideoPid(index) : -1);
        MapPin(f, L"Audio", index >= 0 ? ServiceAudioPid(index) : -1);
      }
      f.Release();
    }
  }

  CCritSec m_lock;
  AntennaPin m_pin;
  std::mutex m_tuneLock;
  ATL::CComPtr<ITuningSpace> m_space;    // m_tuneLock
  ATL::CComPtr<ITuneRequest> m_request;  // m_tuneLock
};

// One class per network type: the provider is made by that type's class ID.
template <const GUID& kClsid>
class NetworkProviderOf : public NetworkProvider {
 public:
  NetworkProviderOf(LPUNKNOWN, HRESULT* phr) : NetworkProvider(kClsid, phr) {}
};

const ComClassRegistration kDvbtProvider(DVB_TERRESTRIAL_TV_NETWORK_TYPE, L"Microsoft DVBT Network Provider",
                                         &CreateBaseFilter<NetworkProviderOf<DVB_TERRESTRIAL_TV_NETWORK_TYPE>>);
const ComClassRegistration kDvbsProvider(DVB_SATELLITE_TV_NETWORK_TYPE, L"Microsoft DVBS Network Provider",
                                         &CreateBaseFilter<NetworkProviderOf<DVB_SATELLITE_TV_NETWORK_TYPE>>);
const ComClassRegistration kDvbcProvider(DVB_CABLE_TV_NETWORK_TYPE, L"Microsoft DVBC Network Provider",
                                         &CreateBaseFilter<NetworkProviderOf<DVB_CABLE_TV_NETWORK_TYPE>>);
const ComClassRegistration kAtscProvider(CLSID_ATSCNetworkProvider, L"Microsoft ATSC Network Provider",
                                         &CreateBaseFilter<NetworkProviderOf<CLSID_ATSCNetworkProvider>>);

}  // namespace

}  // namespace zel_platform
