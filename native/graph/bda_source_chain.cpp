// bda_source_chain.cpp — see bda_source_chain.h. The channel scan is bda_channel_scan.cpp.
#include "graph/bda_source_chain.h"

#include <bdaiface.h>
#include <bdamedia.h>
#include <dvdmedia.h>
#include <uuids.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "filters/base/mtype.h"
#include "graph/debug.h"
#include "graph/filter_binding.h"
#include "graph/graph_dump.h"
#include "graph/media_kinds.h"
#include "graph/pin_lookup.h"

// Builds a DirectShow graph that receives digital television through BDA devices, then retunes it
// on request. buildGraph creates a tuning space and network provider, submits a first tune
// request, and connects the tuner, a demodulator and a capture filter as far as they are needed,
// before loadDemux and renderDemux add the demultiplexer and its outputs. LoadFilter and
// ConnectFilters do the device search and pin matching for those steps, and keep what they find in
// the interface fields that the destructor releases. tuneToChannel depends on the tuner and tuning
// space left by a build. The object is also a COM event sink for guide data, and its flags are
// static, so every instance shares them.
std::atomic<int> CBDASourceChain::guideDataChanged{0};
// Nonzero only while buildGraph looks for a demodulator; LoadFilter reads it to pass over the MPE
// filters, which are listed in the same device category.
std::atomic<int> CBDASourceChain::skipMpeFilters{0};
// Set by buildGraph once the tuner is loaded and read by renderDemux to pick the filter that feeds
// the demultiplexer. It must be settled before renderDemux runs.
std::atomic<int> CBDASourceChain::tunerDeliversTransportStream{0};
// A plain pointer that holds no reference. The destructor clears it when it still points at the
// dying object.
std::atomic<CBDASourceChain*> currentBdaChain{nullptr};

namespace {

// Nulling the pointer makes a second call on the same field do nothing. That matters for
// tuningSpace, which release() may already have dropped before the destructor reaches it.
template <class T>
void ReleaseField(T*& p) {
  if (p != nullptr) p->Release();
  p = nullptr;
}

// The 86 bytes after the video type's fixed fields: a 720x576 25 Hz sequence header with its
// quantiser matrix, then a sequence extension.
const BYTE kSequenceHeader[86] = {
    0x00, 0x00, 0x01, 0xB3, 0x2D, 0x02, 0x40, 0x24, 0x09, 0xC4, 0x23, 0x81, 0x10, 0x11, 0x11, 0x12, 0x12, 0x12,
    0x13, 0x13, 0x13, 0x13, 0x14, 0x14, 0x14, 0x14, 0x14, 0x15, 0x15, 0x15, 0x15, 0x15, 0x15, 0x16, 0x16, 0x16,
    0x16, 0x16, 0x16, 0x16, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x18, 0x18, 0x18, 0x19, 0x18, 0x18,
    0x18, 0x19, 0x1A, 0x1A, 0x1A, 0x1A, 0x19, 0x1B, 0x1B, 0x1B, 0x1B, 0x1B, 0x1C, 0x1C, 0x1C, 0x1C, 0x1E, 0x1E,
    0x1E, 0x1F, 0x1F, 0x21, 0x00, 0x00, 0x01, 0xB5, 0x14, 0x82, 0x00, 0x01, 0x00, 0x00};
// Length of the sequence header with its matrix; the remaining 86 - 76 = 10 bytes of the table are
// the sequence extension.
constexpr ULONG kSequenceHeaderBytes = 76;
// MPEG2VIDEOINFO ends in a variable-length header, so the size is taken from the offset of
// dwSequenceHeader and not from sizeof: 132 + 86 = 218.
constexpr ULONG kVideoFormatBytes = FIELD_OFFSET(MPEG2VIDEOINFO, dwSequenceHeader) + sizeof kSequenceHeader;
static_assert(kVideoFormatBytes == 218, "the MPEG-2 video format block is 218 bytes");

}  // namespace

// Fills a media type whose format block the caller must free, as renderDemux does with
// FreeMediaType. Whatever the structure held before is overwritten without being freed, so pass
// one that owns nothing.
void MakeBdaVideoType(AM_MEDIA_TYPE* type) {
  std::memset(type, 0, sizeof *type);
  type->majortype = MEDIATYPE_Video;
  type->subtype = MEDIASUBTYPE_MPEG2_VIDEO;
  type->bFixedSizeSamples = TRUE;
  type->bTemporalCompression = FALSE;
  type->lSampleSize = 1;
  type->formattype = FORMAT_MPEG2Video;
  type->pUnk = nullptr;
  // The format block of a media type has to come from the COM task allocator, because the usual
  // media type helpers free it with CoTaskMemFree.
  auto* block = static_cast<BYTE*>(CoTaskMemAlloc(kVideoFormatBytes));
  // On a failed allocation cbFormat and pbFormat are still zero from the memset, so the type stays
  // consistent and can be freed as usual.
  if (block == nullptr) return;
  std::memset(block, 0, kVideoFormatBytes);
  auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(block);
  info->hdr.rcSource = {0, 0, 720, 576};
  info->hdr.dwBitRate = 15000000;
  // Counted in units of 100 ns: 400000 is 40 ms a frame, which is 25 frames a second.
  info->hdr.AvgTimePerFrame = 400000;
  info->hdr.bmiHeader.biSize = 40;
  info->hdr.bmiHeader.biWidth = 720;
  info->hdr.bmiHeader.biHeight = 576;
  info->hdr.bmiHeader.biXPelsPerMeter = 2000;
  info->hdr.bmiHeader.biYPelsPerMeter = 55362;
  // The stated length covers the header and matrix, while the copy below places all 86 bytes in
  // the block.
  info->cbSequenceHeader = kSequenceHeaderBytes;
  std::memcpy(block + FIELD_OFFSET(MPEG2VIDEOINFO, dwSequenceHeader), kSequenceHeader, sizeof kSequenceHeader);
  type->cbFormat = kVideoFormatBytes;
  type->pbFormat = block;
}

CBDASourceChain::CBDASourceChain(IGraphBuilder* graphBuilder) : CDSFilterChain(graphBuilder) {}

// Copes with a build that stopped part way, since ReleaseField ignores fields that were never
// filled.
CBDASourceChain::~CBDASourceChain() {
  AlwaysPrint("bda source closed");
  CBDASourceChain* self = this;
  // Clears the global only if it still names this object, so a newer chain registered in the
  // meantime is left alone. The local copy is needed because compare_exchange writes the current
  // value back into its first argument on a mismatch.
  currentBdaChain.compare_exchange_strong(self, nullptr);
  ReleaseField(atscTuneRequest);
  ReleaseField(ipSink);
  ReleaseField(mpeFilter);
  ReleaseField(transportInfo);
  ReleaseField(demux);
  ReleaseField(captureFilter);
  ReleaseField(demodulator);
  ReleaseField(tunerFilter);
  ReleaseField(networkProvider);
  ReleaseField(deviceEnumerator);
  ReleaseField(tuner);
  ReleaseField(tuningSpace);
}

// Gives up the tuning space alone; the graph's filters and the tuner stay until destruction. From
// then on tuneToChannel returns E_FAIL.
int CBDASourceChain::release() {
  ReleaseField(tuningSpace);
  return 0;
}

// ---- The event face ---------------------------------------------------------------------------

STDMETHODIMP CBDASourceChain::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  // A connection point asks its sink for the event interface during Advise, so refusing
  // IID_IGuideDataEvent here would make adviseGuideData fail.
  if (!IsEqualGUID(riid, IID_IGuideDataEvent) && !IsEqualGUID(riid, IID_IUnknown)) return E_NOINTERFACE;
  *ppv = static_cast<IGuideDataEvent*>(this);
  AddRef();
  return S_OK;
}

STDMETHODIMP_(ULONG) CBDASourceChain::AddRef() { return static_cast<ULONG>(++refCount); }

// Deletes the object when the last reference goes, so it must live on the heap. The result comes
// from the local value, because the field cannot be read after the delete.
STDMETHODIMP_(ULONG) CBDASourceChain::Release() {
  const int left = --refCount;
  if (left == 0) {
    delete this;
    return 0;
  }
  return static_cast<ULONG>(left);
}

STDMETHODIMP CBDASourceChain::GuideDataAcquired() {
  DebugLine("GuideDataAquired");
  return S_OK;
}

STDMETHODIMP CBDASourceChain::ProgramChanged(VARIANT) { return S_OK; }

// Raises the shared flag, as ScheduleEntryChanged does; the other guide events leave it untouched.
STDMETHODIMP CBDASourceChain::ServiceChanged(VARIANT) {
  DebugLine("IGuideDataEvent: Service changed");
  guideDataChanged = 1;
  return S_OK;
}

STDMETHODIMP CBDASourceChain::ScheduleEntryChanged(VARIANT) {
  guideDataChanged = 1;
  DebugLine("ScheduleEntryChanged");
  return S_OK;
}

STDMETHODIMP CBDASourceChain::ProgramDeleted(VARIANT) {
  DebugLine("ProgramDeleted");
  return S_OK;
}

STDMETHODIMP CBDASourceChain::ServiceDeleted(VARIANT) {
  DebugLine("ServiceDeleted");
  return S_OK;
}

STDMETHODIMP CBDASourceChain::ScheduleDeleted(VARIANT) {
  DebugLine("ScheduleDeleted");
  return S_OK;
}

// ---- Building ---------------------------------------------------------------------------------

HRESULT CBDASourceChain::buildGraph(int type, bool limitFlag, const WCHAR* videoDecoder, const WCHAR* audioDecoder) {
  // The low four bits select the network, so 18 (binary 10010) gives 2, which is the DVB-C entry
  // in the tables below.
  networkType = type & 15;
  // Read at the end of renderDemux, where it limits rendering to two demultiplexer outputs.
  videoAudioOnly = (static_cast<int>(limitFlag) & 1) == 1;
  // Each early return from here on leaves the interfaces made so far in their fields for the
  // destructor, and filters already added stay in the graph.
  if (graph == nullptr) return E_POINTER;
  HRESULT hr = S_OK;
  if (networkType != kBdaAtsc) {
    GUID networkGuid = GUID_NULL;
    hr = CoCreateInstance(CLSID_DVBTuningSpace, nullptr, CLSCTX_ALL, IID_ITuningSpace,
                          reinterpret_cast<void**>(&tuningSpace));
    IDVBTuningSpace2* dvbSpace = nullptr;
    if (SUCCEEDED(hr) && tuningSpace != nullptr) {
      // The result is not tested, since dvbSpace stays null on failure and the checks below go by
      // the pointer.
      tuningSpace->QueryInterface(IID_IDVBTuningSpace2, reinterpret_cast<void**>(&dvbSpace));
    }
    // A tuning space without the DVB interface leaves the network type unset, as a type
    // outside DVB-T, -S and -C does: the provider cannot be made then.
    if (dvbSpace != nullptr && networkType <= kBdaDvbC) {
      static const DVBSystemType kSystems[] = {DVB_Terrestrial, DVB_Satellite, DVB_Cable};
      static const GUID* const kNetworks[] = {&DVB_TERRESTRIAL_TV_NETWORK_TYPE, &DVB_SATELLITE_TV_NETWORK_TYPE,
                                              &DVB_CABLE_TV_NETWORK_TYPE};
      // A refused system or network type is only logged; the build goes on and creates the
      // provider from networkGuid regardless.
      if (FAILED(dvbSpace->put_SystemType(kSystems[networkType]))) AlwaysPrint("FAILED 1");
      networkGuid = *kNetworks[networkType];
      if (FAILED(dvbSpace->put__NetworkType(networkGuid))) AlwaysPrint("FAILED 2");
    }
    if (dvbSpace != nullptr) dvbSpace->Release();
    // With networkGuid still GUID_NULL no class can be created, so this call is also where a
    // missing tuning space or an unsupported network type ends the build.
    hr = CoCreateInstance(networkGuid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                          reinterpret_cast<void**>(&networkProvider));
    if (FAILED(hr) || networkProvider == nullptr) {
      DebugPrint("Couldn't CoCreate Network Provider\n");
      return FAILED(hr) ? hr : E_FAIL;
    }
    static const WCHAR* const kProviderNames[] = {L"Microsoft DVBT Network Provider",
                                                  L"Microsoft DVBS Network Provider",
                                                  L"Microsoft DVBC Network Provider"};
    // The index stays within the three names, because a type past DVB-C has already failed at the
    // provider's creation.
    graph->AddFilter(networkProvider, kProviderNames[networkType]);
    hr = networkProvider->QueryInterface(IID_ITuner, reinterpret_cast<void**>(&tuner));
    if (FAILED(hr) || tuner == nullptr) {
      DebugPrint("pNetworkProvider->QI: Can't QI for ITuner.\n");
      return FAILED(hr) ? hr : E_NOINTERFACE;
    }
    ITuneRequest* request = nullptr;
    // The first request only gives the provider something valid to start with: 174000 kHz at 7 MHz
    // for DVB-T, or 11720000 kHz at 27500 thousand symbols a second for DVB-S, with -1 as the
    // service. DVB-C matches neither branch, so its request stays null.
    if (networkType == kBdaDvbT) {
      hr = CreateDVBTuneRequest(tuningSpace, 174000, -1, 7, &request);
    } else if (networkType == kBdaDvbS) {
      hr = CreateDVBSTuneRequest(tuningSpace, 11720000, -1, 27500, &request);
    }
    if (FAILED(hr)) {
      DebugPrint("Cannot create tune request\n");
      return hr;
    }
    hr = tuner->put_TuneRequest(request);
    if (request != nullptr) request->Release();
    if (FAILED(hr)) {
      DebugPrint("Cannot submit the tune request\n");
      return hr;
    }
  } else {
    hr = CoCreateInstance(CLSID_ATSCTuningSpace, nullptr, CLSCTX_ALL, IID_ITuningSpace,
                          reinterpret_cast<void**>(&tuningSpace));
    if (FAILED(hr) || tuningSpace == nullptr) return FAILED(hr) ? hr : E_FAIL;
    hr = CoCreateInstance(CLSID_ATSCNetworkProvider, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                          reinterpret_cast<void**>(&networkProvider));
    if (FAILED(hr) || networkProvider == nullptr) {
      DebugPrint("Couldn't CoCreate Network Provider\n");
      return FAILED(hr) ? hr : E_FAIL;
    }
    graph->AddFilter(networkProvider, L"Microsoft ATSC Network Provider");
    hr = networkProvider->QueryInterface(IID_ITuner, reinterpret_cast<void**>(&tuner));
    if (FAILED(hr) || tuner == nullptr) {
      DebugPrint("pNetworkProvider->QI: Can't QI for ITuner.\n");
      return FAILED(hr) ? hr : E_NOINTERFACE;
    }
    // Unlike the DVB requests, which are released after submission, this one is kept in a field
    // until destruction. The tuning space must exist first, because CreateATSCTuneRequest reads it
    // from the member.
    hr = CreateATSCTuneRequest(atscPhysicalChannel, atscChannel, atscMinorChannel, &atscTuneRequest);
    if (FAILED(hr)) {
      DebugPrint("Cannot create tune request\n");
      return hr;
    }
    hr = tuner->put_TuneRequest(atscTuneRequest);
    if (FAILED(hr)) {
      DebugPrint("Cannot submit the tune request\n");
      return hr;
    }
  }

  DebugLine("loading tuner");
  // The tuner is accepted only if it connects to the provider, so a device for another network
  // type is dropped and the next one is tried.
  hr = LoadFilter(KSCATEGORY_BDA_NETWORK_TUNER, &tunerFilter, networkProvider, true);
  if (FAILED(hr)) {
    DebugPrint("Cannot load tuner device and connect network provider\n");
    return hr;
  }
  // Some tuners demodulate on their own. If the free output already offers a transport stream, the
  // demodulator and capture stages are skipped and the demultiplexer hangs directly on the tuner.
  tunerDeliversTransportStream = OutputOffersTransportStream(tunerFilter) ? 1 : 0;
  if (tunerDeliversTransportStream == 0) {
    DebugLine("loading demodulator");
    skipMpeFilters = 1;
    hr = LoadFilter(KSCATEGORY_BDA_RECEIVER_COMPONENT, &demodulator, tunerFilter, true);
    // Cleared before the result is looked at, so a failed search cannot leave it set. renderDemux
    // later has to find an MPE filter in this same category.
    skipMpeFilters = 0;
    if (FAILED(hr)) {
      DebugPrint("Cannot load capture device and connect tuner\n");
      return hr;
    }
    // When the demodulator delivers the transport stream itself, captureFilter stays null, and
    // renderDemux takes that as the sign to connect the demodulator.
    if (!OutputOffersTransportStream(demodulator)) {
      DebugLine("loading capture filter");
      hr = LoadFilter(KSCATEGORY_BDA_RECEIVER_COMPONENT, &captureFilter, demodulator, true);
      if (FAILED(hr)) {
        DebugPrint("Cannot load capture device and connect to demodulator\n");
        return hr;
      }
    }
  }
  hr = loadDemux();
  if (FAILED(hr)) {
    DebugPrint("Cannot load demux\n");
    return hr;
  }
  hr = renderDemux(videoDecoder, audioDecoder);
  if (FAILED(hr)) {
    DebugPrint("Cannot render demux\n");
    return hr;
  }
  // The result is dropped on purpose of the flow: a graph without guide events still counts as
  // built.
  adviseGuideData();
  return hr;
}

// Walks the devices of a category and keeps the first that can be bound, added to the graph and
// connected to the other filter. On success the caller owns one reference besides the graph's own.
// An empty category gives E_UNEXPECTED, and a list where nothing connects gives E_FAIL.
HRESULT CBDASourceChain::LoadFilter(REFCLSID category, IBaseFilter** out, IBaseFilter* other, bool otherIsUpstream) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  HRESULT hr = S_OK;
  // Created on first use and kept, so the later searches of the same build share one enumerator.
  if (deviceEnumerator == nullptr) {
    hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_ALL, IID_ICreateDevEnum,
                          reinterpret_cast<void**>(&deviceEnumerator));
    if (FAILED(hr) || deviceEnumerator == nullptr) {
      DebugLine("LoadFilter(): Cannot CoCreate ICreateDevEnum");
      return FAILED(hr) ? hr : E_FAIL;
    }
  }
  IEnumMoniker* monikers = nullptr;
  hr = deviceEnumerator->CreateClassEnumerator(category, &monikers, 0);
  if (FAILED(hr)) {
    DebugLine("LoadFilter(): Cannot CreateClassEnumerator");
    return hr;
  }
  // An empty category is reported as S_FALSE with a null enumerator. S_FALSE passes the FAILED
  // test above, so it needs a check of its own.
  if (hr == S_FALSE || monikers == nullptr) {
    DebugLine("LoadFilter(): Class not found, CreateClassEnumerator returned S_FALSE");
    if (monikers != nullptr) monikers->Release();
    return E_UNEXPECTED;
  }
  const bool receiver = IsEqualGUID(category, KSCATEGORY_BDA_RECEIVER_COMPONENT);
  // Changed only just before a break, so running out of devices returns E_FAIL.
  HRESULT result = E_FAIL;
  IMoniker* moniker = nullptr;
  while (monikers->Next(1, &moniker, nullptr) == S_OK) {
    IPropertyBag* bag = nullptr;
    hr = moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag));
    // A failure here ends the whole search, whereas an unreadable name or a failed bind just moves
    // on to the next device.
    if (FAILED(hr) || bag == nullptr) {
      DebugLine("LoadFilter(): Cannot BindToStorage");
      moniker->Release();
      result = FAILED(hr) ? hr : E_FAIL;
      break;
    }
    VARIANT name;
    VariantInit(&name);
    // The type is set before the read because the property bag takes it as the type the caller
    // wants back.
    name.vt = VT_BSTR;
    hr = bag->Read(L"FriendlyName", &name, nullptr);
    bag->Release();
    if (FAILED(hr) || name.vt != VT_BSTR || name.bstrVal == nullptr) {
      DebugLine("LoadFilter(): IPropertyBag->Read method failed");
      VariantClear(&name);
      moniker->Release();
      continue;
    }
    bool skip = false;
    if (receiver) {
      if (skipMpeFilters != 0 && (wcscmp(name.bstrVal, L"BDA MPE-Filter") == 0 ||
                                  wcscmp(name.bstrVal, L"BDA MPE Filter") == 0)) {
        AlwaysPrint("skipping MPE \n");
        skip = true;
      } else {
        IBaseFilter* present = nullptr;
        // A receiver whose name is already in the graph is passed over. Without this the capture
        // search could pick up the demodulator that was loaded from the same category a moment
        // earlier. A second device with an identical name is skipped as well.
        if (SUCCEEDED(graph->FindFilterByName(name.bstrVal, &present)) && present != nullptr) {
          present->Release();
          skip = true;
        }
      }
    }
    if (skip) {
      VariantClear(&name);
      moniker->Release();
      continue;
    }
    DebugPrint("testing: ");
    DebugLineW(name.bstrVal);
    IBaseFilter* filter = nullptr;
    hr = moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    moniker->Release();
    if (FAILED(hr) || filter == nullptr) {
      AlwaysPrint("cant't bind");
      VariantClear(&name);
      continue;
    }
    // The filter must be in the graph before it is connected, since the graph builder joins pins
    // of its own filters.
    hr = graph->AddFilter(filter, name.bstrVal);
    VariantClear(&name);
    if (FAILED(hr)) {
      DebugPrint("Cannot add filter\n");
      filter->Release();
      result = hr;
      break;
    }
    // Without a partner there is nothing to test against, so the first device that can be added
    // wins.
    if (other == nullptr) {
      *out = filter;
      result = S_OK;
      break;
    }
    hr = otherIsUpstream ? ConnectFilters(other, filter) : ConnectFilters(filter, other);
    if (SUCCEEDED(hr)) {
      DebugLine("OK");
      *out = filter;
      result = S_OK;
      break;
    }
    DebugLine("failed, removing\n");
    // The rejected filter is taken out before the next candidate is tried. If the removal fails
    // the search stops, so that stray filters do not pile up in the graph.
    hr = graph->RemoveFilter(filter);
    filter->Release();
    if (FAILED(hr)) {
      DebugPrint("Failed unloading Filter\n");
      result = hr;
      break;
    }
  }
  monikers->Release();
  return result;
}

// Tries each free output of the upstream filter against each free input of the downstream one
// until a pair connects. Only one connection is made per call. No fitting pair gives E_FAIL, which
// LoadFilter treats as a reason to try another device.
HRESULT CBDASourceChain::ConnectFilters(IBaseFilter* upstream, IBaseFilter* downstream) {
  if (upstream == nullptr || downstream == nullptr) return E_POINTER;
  IEnumPins* upPins = nullptr;
  HRESULT hr = upstream->EnumPins(&upPins);
  if (FAILED(hr) || upPins == nullptr) {
    DebugPrint("Cannot Enumerate Upstream Filter's Pins\n");
    return FAILED(hr) ? hr : E_FAIL;
  }
  HRESULT result = E_FAIL;
  IPin* up = nullptr;
  // E_FAIL doubles as the mark for "nothing connected yet": both loops run while it stands, and
  // S_OK from the inner loop ends the two together.
  while (result == E_FAIL && upPins->Next(1, &up, nullptr) == S_OK) {
    PIN_INFO upInfo;
    hr = up->QueryPinInfo(&upInfo);
    if (FAILED(hr)) {
      DebugPrint("Cannot Obtain Upstream Filter's PIN_INFO\n");
      up->Release();
      result = hr;
      break;
    }
    // QueryPinInfo returns the owning filter with an added reference, which would leak if it were
    // not released here.
    if (upInfo.pFilter != nullptr) upInfo.pFilter->Release();
    IPin* connected = nullptr;
    // A free pin answers with VFW_E_NOT_CONNECTED; success means it has a peer, whose reference is
    // dropped at once because only the state matters.
    const bool free = up->ConnectedTo(&connected) == VFW_E_NOT_CONNECTED;
    if (connected != nullptr) connected->Release();
    if (upInfo.dir == PINDIR_OUTPUT && free) {
      IEnumPins* downPins = nullptr;
      hr = downstream->EnumPins(&downPins);
      if (FAILED(hr) || downPins == nullptr) {
        DebugPrint("Cannot enumerate pins on downstream filter!\n");
        up->Release();
        result = FAILED(hr) ? hr : E_FAIL;
        break;
      }
      IPin* down = nullptr;
      while (result == E_FAIL && downPins->Next(1, &down, nullptr) == S_OK) {
        PIN_INFO downInfo;
        // A downstream pin that cannot be queried is passed over, while the same failure on an
        // upstream pin ends the search.
        if (FAILED(down->QueryPinInfo(&downInfo))) {
          down->Release();
          continue;
        }
        if (downInfo.pFilter != nullptr) downInfo.pFilter->Release();
        IPin* peer = nullptr;
        hr = down->ConnectedTo(&peer);
        if (peer != nullptr) peer->Release();
        if (SUCCEEDED(hr) || hr == VFW_E_NOT_CONNECTED) {
          // Connect may place intermediate filters between the two pins, so success does not mean
          // that they are joined directly.
          if (downInfo.dir == PINDIR_INPUT && hr == VFW_E_NOT_CONNECTED && SUCCEEDED(graph->Connect(up, down))) {
            result = S_OK;
          }
        } else {
          DebugPrint("Failed in pIPinDownstream->ConnectedTo()!\n");
        }
        down->Release();
      }
      downPins->Release();
    }
    up->Release();
  }
  upPins->Release();
  return result;
}

namespace {

// The request steps both DVB forms share: a request of the tuning space for the service, on
// no particular network or transport stream.
HRESULT NewDvbRequest(ITuningSpace* space, int serviceId, IDVBTuneRequest** out) {
  *out = nullptr;
  if (space == nullptr) return E_POINTER;
  ITuneRequest* request = nullptr;
  HRESULT hr = space->CreateTuneRequest(&request);
  if (FAILED(hr) || request == nullptr) {
    DebugPrint("CreateTuneRequest: Can't create tune request.\n");
    return FAILED(hr) ? hr : E_FAIL;
  }
  IDVBTuneRequest* dvb = nullptr;
  hr = request->QueryInterface(IID_IDVBTuneRequest, reinterpret_cast<void**>(&dvb));
  // The DVB interface holds its own reference to the same object, so the general one can go before
  // the second result is tested.
  request->Release();
  if (FAILED(hr) || dvb == nullptr) {
    DebugPrint("CreateDVBTuneRequest: Can't QI for IDVBTuneRequest.\n");
    return E_FAIL;
  }
  // The setters run in order and stop at the first failure, with hr assigned inside each condition
  // so that the failing code is what gets returned.
  if (FAILED(hr = dvb->put_ONID(-1))) {
    DebugPrint("put_ONID failed\n");
  } else if (FAILED(hr = dvb->put_SID(serviceId))) {
    DebugPrint("put_SID failed\n");
  } else if (FAILED(hr = dvb->put_TSID(-1))) {
    DebugPrint("put_TSID failed\n");
  }
  if (FAILED(hr)) {
    dvb->Release();
    return hr;
  }
  *out = dvb;
  return S_OK;
}

// Hands the request out with its locator, or releases it on a failure.
HRESULT Finish(IDVBTuneRequest* dvb, HRESULT hr, ITuneRequest** out) {
  // Takes over the caller's reference in both cases, so dvb must not be used or released after
  // this call.
  if (FAILED(hr)) {
    dvb->Release();
    return hr;
  }
  *out = dvb;  // an IDVBTuneRequest is an ITuneRequest
  return S_OK;
}

}  // namespace

// The fourth value depends on the network: the bandwidth in MHz for DVB-T, otherwise a symbol rate
// in thousands, so 6900 becomes 6900000. The frequency is in kHz. On failure the output stays
// null.
HRESULT CBDASourceChain::CreateDVBTuneRequest(ITuningSpace* space, int frequency, int serviceId, int fourth,
                                              ITuneRequest** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  IDVBTuneRequest* dvb = nullptr;
  HRESULT hr = NewDvbRequest(space, serviceId, &dvb);
  if (FAILED(hr)) return hr;
  IDVBTLocator* terrestrial = nullptr;
  if (FAILED(hr = CoCreateInstance(CLSID_DVBTLocator, nullptr, CLSCTX_ALL, IID_IDVBTLocator,
                                   reinterpret_cast<void**>(&terrestrial))) ||
      terrestrial == nullptr) {
    DebugPrint("Cannot create the DVBT locator failed\n");
    if (SUCCEEDED(hr)) hr = E_FAIL;
  } else {
    terrestrial->put_CarrierFrequency(frequency);
    hr = networkType == kBdaDvbT ? terrestrial->put_Bandwidth(fourth) : terrestrial->put_SymbolRate(fourth * 1000);
    if (FAILED(hr)) {
      DebugPrint("Cannot put the physical channel\n");
    } else if (FAILED(hr = dvb->put_Locator(terrestrial))) {
      DebugPrint("Cannot put the locator\n");
    }
  }
  if (terrestrial != nullptr) terrestrial->Release();
  return Finish(dvb, hr, out);
}

// Takes the frequency in kHz and the symbol rate in thousands, so 27500 is set as 27500000. The
// modulation and error correction are fixed to QPSK with an inner rate of 3/4, so a transponder
// that uses other parameters cannot be described through this method.
HRESULT CBDASourceChain::CreateDVBSTuneRequest(ITuningSpace* space, int frequency, int serviceId, int symbolRate,
                                               ITuneRequest** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  IDVBTuneRequest* dvb = nullptr;
  HRESULT hr = NewDvbRequest(space, serviceId, &dvb);
  if (FAILED(hr)) return hr;
  IDVBSLocator* satellite = nullptr;
  if (FAILED(hr = CoCreateInstance(CLSID_DVBSLocator, nullptr, CLSCTX_ALL, IID_IDVBSLocator,
                                   reinterpret_cast<void**>(&satellite))) ||
      satellite == nullptr) {
    DebugPrint("Cannot create the DVBS locator\n");
    if (SUCCEEDED(hr)) hr = E_FAIL;
  } else {
    satellite->put_CarrierFrequency(frequency);
    satellite->put_InnerFEC(BDA_FEC_VITERBI);
    satellite->put_InnerFECRate(BDA_BCC_RATE_3_4);
    satellite->put_Modulation(BDA_MOD_QPSK);
    satellite->put_OuterFEC(BDA_FEC_RS_204_188);
    satellite->put_OuterFECRate(BDA_BCC_RATE_NOT_SET);
    if (FAILED(hr = satellite->put_SymbolRate(symbolRate * 1000))) {
      DebugPrint("Cannot put the physical channel\n");
    } else if (FAILED(hr = dvb->put_Locator(satellite))) {
      DebugPrint("Cannot put the locator\n");
    }
  }
  if (satellite != nullptr) satellite->Release();
  return Finish(dvb, hr, out);
}

// Uses the member tuning space, where the DVB forms take it as a parameter, and fails with
// E_NOINTERFACE when there is none.
HRESULT CBDASourceChain::CreateATSCTuneRequest(int physicalChannel, int channel, int minorChannel,
                                               ITuneRequest** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  IATSCTuningSpace* space = nullptr;
  HRESULT hr = tuningSpace != nullptr
                   ? tuningSpace->QueryInterface(IID_IATSCTuningSpace, reinterpret_cast<void**>(&space))
                   : E_NOINTERFACE;
  if (FAILED(hr) || space == nullptr) {
    DebugPrint("Cannot QI for an IATSCTuningSpace\n");
    return FAILED(hr) ? hr : E_NOINTERFACE;
  }
  ITuneRequest* request = nullptr;
  hr = space->CreateTuneRequest(&request);
  space->Release();
  if (FAILED(hr) || request == nullptr) {
    DebugPrint("CreateTuneRequest: Can't create tune request.\n");
    return FAILED(hr) ? hr : E_FAIL;
  }
  IATSCChannelTuneRequest* atsc = nullptr;
  hr = request->QueryInterface(IID_IATSCChannelTuneRequest, reinterpret_cast<void**>(&atsc));
  request->Release();
  if (FAILED(hr) || atsc == nullptr) {
    DebugPrint("CreateATSCTuneRequest: Can't QI for IATSCChannelTuneRequest.\n");
    return FAILED(hr) ? hr : E_NOINTERFACE;
  }
  // Declared ahead of the chain because the release below runs for every outcome, including
  // failures that come before the locator exists.
  IATSCLocator* locator = nullptr;
  if (FAILED(hr = atsc->put_Channel(channel))) {
    DebugPrint("put_Channel failed\n");
  } else if (FAILED(hr = atsc->put_MinorChannel(minorChannel))) {
    DebugPrint("put_MinorChannel failed\n");
  } else if (FAILED(hr = CoCreateInstance(CLSID_ATSCLocator, nullptr, CLSCTX_ALL, IID_IATSCLocator,
                                          reinterpret_cast<void**>(&locator))) ||
             locator == nullptr) {
    DebugPrint("Cannot create the ATSC locator failed\n");
    if (SUCCEEDED(hr)) hr = E_FAIL;
  } else if (FAILED(hr = locator->put_PhysicalChannel(physicalChannel))) {
    DebugPrint("Cannot put the physical channel\n");
  } else if (FAILED(hr = atsc->put_Locator(locator))) {
    DebugPrint("Cannot put the locator\n");
  }
  if (locator != nullptr) locator->Release();
  if (FAILED(hr)) {
    atsc->Release();
    return hr;
  }
  *out = atsc;
  return S_OK;
}

// Looks at a single unconnected output pin and compares subtypes only. A null filter, a missing
// pin or a failed enumeration all count as no, which makes buildGraph load a further stage.
bool OutputOffersTransportStream(IBaseFilter* filter) {
  if (filter == nullptr) return false;
  IPin* pin = nullptr;
  if (FAILED(GetUnconnectedPin(filter, PINDIR_OUTPUT, &pin)) || pin == nullptr) return false;
  bool offers = false;
  IEnumMediaTypes* types = nullptr;
  if (SUCCEEDED(pin->EnumMediaTypes(&types)) && types != nullptr) {
    AM_MEDIA_TYPE* mt = nullptr;
    while (!offers && types->Next(1, &mt, nullptr) == S_OK) {
      offers = IsEqualGUID(mt->subtype, KSDATAFORMAT_SUBTYPE_BDA_MPEG2_TRANSPORT) != FALSE;
      // The enumerator hands each media type over to the caller, so it is freed even when it is
      // the match that ends the loop.
      DeleteMediaType(mt);
    }
    types->Release();
  }
  pin->Release();
  return offers;
}

HRESULT CBDASourceChain::loadDemux() {
  HRESULT hr = CoCreateInstance(CLSID_MPEG2Demultiplexer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(&demux));
  if (FAILED(hr) || demux == nullptr) {
    DebugPrint("Could not CoCreateInstance CLSID_MPEG2Demultiplexer\n");
    return FAILED(hr) ? hr : E_FAIL;
  }
  hr = graph->AddFilter(demux, L"MPEG-2 Demultiplexer");
  if (FAILED(hr)) DebugPrint("Unable to add demux filter to graph\n");
  return hr;
}

// Needs loadDemux to have run and the upstream filters to be in their fields. It connects the
// demultiplexer, hangs the data filters on it, and then treats the outputs that remain free as
// video, audio and the rest, by position.
HRESULT CBDASourceChain::renderDemux(const WCHAR* videoName, const WCHAR* audioName) {
  if (demux == nullptr) return E_FAIL;
  IReferenceClock* clock = nullptr;
  // The demultiplexer's clock becomes the graph's clock where it offers one. No failure in this
  // step stops the build.
  if (SUCCEEDED(demux->QueryInterface(IID_IReferenceClock, reinterpret_cast<void**>(&clock))) && clock != nullptr) {
    IMediaFilter* mediaFilter = nullptr;
    if (SUCCEEDED(graph->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&mediaFilter)))) {
      if (FAILED(mediaFilter->SetSyncSource(clock))) DebugLine("Could not set clock to mpeg demuxer");
      mediaFilter->Release();
    }
    clock->Release();
  }
  // Borrowed from the fields without an added reference, so it is not released here.
  IBaseFilter* upstream = nullptr;
  if (tunerDeliversTransportStream != 0) {
    DebugLine("connecting: BDA tuner/demodulator filter -> MPEG2Demultiplexer");
    upstream = tunerFilter;
  } else if (captureFilter != nullptr) {
    DebugLine("connecting: BDA capture filter -> MPEG2Demultiplexer");
    upstream = captureFilter;
  } else {
    DebugLine("connecting: BDA demodulator filter -> MPEG2Demultiplexer");
    upstream = demodulator;
  }
  HRESULT hr = ConnectFilters(upstream, demux);
  if (FAILED(hr)) {
    DebugPrint("Cannot connect demux to upstream filter\n");
    DumpGraphIfDebug(graph);
    return hr;
  }
  // The transport information, MPE and IP sink filters are attached before the outputs are
  // collected, so the pins they occupy no longer count as free and do not shift the positions used
  // below.
  hr = LoadFilter(KSCATEGORY_BDA_TRANSPORT_INFORMATION, &transportInfo, demux, true);
  if (FAILED(hr)) {
    DebugPrint("Cannot load TIF\n");
    return hr;
  }
  hr = LoadFilter(KSCATEGORY_BDA_RECEIVER_COMPONENT, &mpeFilter, demux, true);
  if (FAILED(hr)) {
    DebugPrint("Cannot load MPE\n");
    return hr;
  }
  OSVERSIONINFOW version;
  std::memset(&version, 0, sizeof version);
  version.dwOSVersionInfoSize = sizeof version;
  // Index of the free output to treat as video: 1 when the reported major version is 6 or when no
  // IP sink could be loaded, otherwise 0. Audio is the output after it.
  int k = GetVersionExW(&version) && version.dwMajorVersion == 6 ? 1 : 0;
  // The IP sink is optional: its absence moves the video position and nothing else, while a
  // missing TIF or MPE filter ends the build.
  if (FAILED(LoadFilter(KSCATEGORY_IP_SINK, &ipSink, mpeFilter, true))) {
    DebugPrint("Cannot load IP Sink\n");
    k = 1;
  }
  IEnumPins* pins = nullptr;
  hr = demux->EnumPins(&pins);
  if (FAILED(hr) || pins == nullptr) {
    DebugPrint("Cannot get the enumpins\n");
    return FAILED(hr) ? hr : E_FAIL;
  }
  // The outputs to render, taken first: rendering adds no pins to the demultiplexer, but
  // enumerating while the graph changes would be undefined.
  std::vector<IPin*> outputs;
  IPin* pin = nullptr;
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION dir;
    IPin* peer = nullptr;
    const bool free = pin->ConnectedTo(&peer) == VFW_E_NOT_CONNECTED;
    if (peer != nullptr) peer->Release();
    if (SUCCEEDED(pin->QueryDirection(&dir)) && dir == PINDIR_OUTPUT && free) {
      // The reference from the enumerator moves into the list and is released at the end of the
      // rendering loop.
      outputs.push_back(pin);
    } else {
      pin->Release();
    }
  }
  pins->Release();
  hr = S_OK;
  int c = 0;
  // Once hr fails, the remaining outputs are neither configured nor rendered, but the loop still
  // visits them to release their pins.
  for (IPin* out : outputs) {
    if (SUCCEEDED(hr) && c == k) {
      IMpeg2Demultiplexer* configure = nullptr;
      if (SUCCEEDED(demux->QueryInterface(IID_IMpeg2Demultiplexer, reinterpret_cast<void**>(&configure)))) {
        PIN_INFO info;
        if (SUCCEEDED(out->QueryPinInfo(&info))) {
          if (info.pFilter != nullptr) info.pFilter->Release();
          AM_MEDIA_TYPE type;
          MakeBdaVideoType(&type);
          // The pin gets its video type before it is rendered, because rendering negotiates with
          // the types the pin offers. The pin is addressed by name, which is why its info is
          // queried first.
          configure->SetOutputPinMediaType(info.achName, &type);
          FreeMediaType(type);
        }
        configure->Release();
      }
      if (IsNotNone(videoName)) {
        IBaseFilter* decoder = nullptr;
        BindCategoryFilter(&decoder, videoName, CLSID_LegacyAmFilterCategory);
        if (decoder == nullptr) {
          hr = E_FAIL;  // a name that binds nothing is a failed build, not a call through null
        } else {
          // Added before Render so that the graph builder, which tries filters already in the
          // graph ahead of registered ones, can choose this decoder. The graph keeps its own
          // reference, so the local one is dropped.
          graph->AddFilter(decoder, videoName);
          decoder->Release();
        }
      }
    } else if (SUCCEEDED(hr) && c == k + 1 && IsNotNone(audioName)) {
      IBaseFilter* decoder = nullptr;
      FindMatchingFilter(&decoder, MEDIATYPE_Audio, MEDIASUBTYPE_MPEG2_AUDIO, 0, audioName);
      if (decoder == nullptr) {
        hr = E_FAIL;
      } else {
        graph->AddFilter(decoder, audioName);
        decoder->Release();
      }
    }
    ++c;
    // c has already moved on, so this accepts positions k and up, and with videoAudioOnly just k
    // and k + 1. With k = 1 and four outputs, the pins at 1 and 2 are rendered, 0 is left out, and
    // 3 is rendered only without the limit. The result of Render does not affect hr.
    if (SUCCEEDED(hr) && c > k && (c < k + 3 || !videoAudioOnly)) graph->Render(out);
    out->Release();
  }
  return hr;
}

// Needs the transport information filter from renderDemux, which is the source of the guide
// events.
HRESULT CBDASourceChain::adviseGuideData() {
  if (transportInfo == nullptr) return E_FAIL;
  IConnectionPointContainer* container = nullptr;
  if (FAILED(transportInfo->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container))) ||
      container == nullptr) {
    DebugLine("can not get IConnectionPoint");
    return E_FAIL;
  }
  IConnectionPoint* point = nullptr;
  HRESULT hr = container->FindConnectionPoint(IID_IGuideDataEvent, &point);
  container->Release();
  if (FAILED(hr) || point == nullptr) return FAILED(hr) ? hr : E_FAIL;
  DWORD cookie = 0;
  // The connection point takes its own reference to this object through QueryInterface, so the
  // advised sink counts towards refCount.
  hr = point->Advise(static_cast<IGuideDataEvent*>(this), &cookie);
  point->Release();
  if (FAILED(hr)) DebugLine("Can not set IGuideDataEvent");
  return hr;
}

// ---- Tuning -----------------------------------------------------------------------------------

HRESULT CBDASourceChain::CreateRequestFor(int frequency, int serviceId, int fourth, ITuneRequest** out) {
  *out = nullptr;
  // The three numbers change meaning with the network: frequency, service and bandwidth for DVB-T;
  // frequency, service and symbol rate for DVB-S; physical, major and minor channel for ATSC.
  if (networkType == kBdaDvbT) return CreateDVBTuneRequest(tuningSpace, frequency, serviceId, fourth, out);
  if (networkType == kBdaDvbS) return CreateDVBSTuneRequest(tuningSpace, frequency, serviceId, fourth, out);
  if (networkType == kBdaAtsc) return CreateATSCTuneRequest(frequency, serviceId, fourth, out);
  // Reached for DVB-C, among others. S_FALSE is a success code, so the caller's FAILED test lets
  // it through with a null request.
  return S_FALSE;
}

HRESULT CBDASourceChain::Submit(ITuneRequest* request) {
  if (tuner == nullptr) return E_POINTER;
  return tuner->put_TuneRequest(request);
}

// Retunes a graph that has been built, without changing its filters. A network type above ATSC is
// answered with S_OK and no action.
HRESULT CBDASourceChain::tuneToChannel(const int values[3]) {
  if (networkType > kBdaAtsc) return S_OK;
  // After the owner's teardown there is no tuning space, and nothing to tune.
  if (tuningSpace == nullptr || tuner == nullptr) return E_FAIL;
  ITuneRequest* request = nullptr;
  // The second value arrives one higher than the number put in the request: 0 becomes -1, the same
  // value the first DVB request uses for its service, and 101 becomes 100.
  HRESULT hr = CreateRequestFor(values[0], values[1] - 1, values[2], &request);
  if (FAILED(hr)) {
    DebugPrint("Cannot create tune request\n");
    return hr;
  }
  hr = Submit(request);
  // The local reference is dropped before the result is checked, so a refused request does not
  // leak.
  if (request != nullptr) request->Release();
  if (FAILED(hr)) {
    DebugPrint("Cannot submit the tune request\n");
    return hr;
  }
  return S_OK;
}

// ---- The channel table ------------------------------------------------------------------------

namespace {

// Frequency in kHz by channel number; -1 where a channel has none.
int ChannelFrequency(int n) {
  // Channels 5 and 6 do not fit the even spacing of the ranges below, so they are listed singly.
  if (n == 5) return 174000;
  if (n == 6) return 177500;
  // Steps of 7 MHz: channel 8 is 184500 + 7000 = 191500 and channel 13 is 226500.
  if (n >= 7 && n <= 13) return 184500 + 7000 * (n - 7);
  // Steps of 8 MHz: channel 24 is 474000 + 8000 * 3 = 498000 and channel 69 is 858000.
  if (n >= 21 && n <= 69) return 474000 + 8000 * (n - 21);
  return -1;
}

}  // namespace

// Inverts ChannelFrequency by trying each number up to 69, so the two cannot drift apart. Only an
// exact centre frequency matches: 498000 gives 24, while 498001 gives -1.
int FrequencyToChannel(int frequency) {
  for (int n = 0; n < 70; ++n) {
    if (ChannelFrequency(n) == frequency) return n;
  }
  return -1;
}

// Writes the channel and frequency zero-padded, so 498000 becomes "024,498000". A frequency
// outside the table shows its channel as "-01". Text that does not fit in size is cut off but
// still terminated, provided size is not zero.
void ChannelIdText(int frequency, char* out, size_t size) {
  std::snprintf(out, size, "%03i,%06i", FrequencyToChannel(frequency), frequency);
}
