// filter_graph_persist.cpp — the graph manager's IPersistStream: a graph saved as the text of a
// graph file's "ActiveMovieGraph" stream (graph_file.h) and built again from it.
//
// Load adds each filter by its class and name, points a source or sink at its file, hands it
// its saved data through its own IPersistStream, then makes the connections with their media
// types (upstream first, so that pins made by a connection exist for the next one) and sets the
// clock. What cannot be made is left out and the first such failure is answered, with the rest
// of the graph in place.
#include <algorithm>

#include "com/memory_stream.h"
#include "dshow/filter_graph.h"
#include "dshow/graph_file.h"

namespace zel_platform {

namespace {

// A graph stream larger than this is refused before it is read.
constexpr uint64_t kMaxGraphStreamBytes = 16ull << 20;

// Matches the whole name and the direction, since an input and an output of one filter may share a
// name. Null when no pin fits. The names compared come from QueryPinInfo, the same call that
// supplied them to DescribeLocked, so a saved name is looked up in the form it was stored.
ATL::CComPtr<IPin> PinByName(IBaseFilter* filter, const std::wstring& name, PIN_DIRECTION want) {
  ATL::CComPtr<IPin> found;
  ForEachPin(filter, [&](IPin* pin, PIN_DIRECTION dir) {
    PIN_INFO info{};
    if (dir != want || FAILED(pin->QueryPinInfo(&info))) return true;
    // QueryPinInfo hands back a counted reference to the owning filter; it must be released even
    // though only the name is wanted.
    if (info.pFilter != nullptr) info.pFilter->Release();
    if (name == info.achName) {
      found = pin;
      return false;
    }
    return true;
  });
  return found;
}

// The whole of a stream from its current position, at most `limit` bytes.
HRESULT ReadAll(IStream* stream, uint64_t limit, std::vector<uint8_t>* out) {
  uint8_t chunk[65536];
  for (;;) {
    ULONG n = 0;
    HRESULT hr = stream->Read(chunk, sizeof(chunk), &n);
    if (FAILED(hr)) return hr;
    // Zero bytes, not a short read, marks the end, so a stream that delivers small pieces is still
    // read completely.
    if (n == 0) return S_OK;
    // Checked before appending, so out never grows past limit. With 16 MiB, 256 full chunks of
    // 65536 bytes pass and one byte more is refused.
    if (out->size() + n > limit) return VFW_E_INVALID_FILE_FORMAT;
    out->insert(out->end(), chunk, chunk + n);
  }
}

// Releases what the media type points to, not the structure itself, which the callers keep on the
// stack. The pointers are cleared so that a second call does nothing.
void FreeTypeFields(AM_MEDIA_TYPE* mt) {
  CoTaskMemFree(mt->pbFormat);
  mt->pbFormat = nullptr;
  mt->cbFormat = 0;
  if (mt->pUnk != nullptr) mt->pUnk->Release();
  mt->pUnk = nullptr;
}

// Sink is the interface to ask, IFileSourceFilter or IFileSinkFilter. False covers both a filter
// without that interface and one that has no file yet; *file is then left untouched.
template <class Sink>
bool CurrentFile(IBaseFilter* filter, std::wstring* file) {
  ATL::CComQIPtr<Sink> sink(filter);
  if (sink == nullptr) return false;
  LPOLESTR name = nullptr;
  AM_MEDIA_TYPE mt{};
  if (FAILED(sink->GetCurFile(&name, &mt)) || name == nullptr) return false;
  *file = name;
  CoTaskMemFree(name);
  FreeTypeFields(&mt);
  return true;
}

}  // namespace

// S_OK means "changed since the last save". Changes are not tracked, so a caller that asks first
// will save each time.
STDMETHODIMP FilterGraph::IsDirty() { return S_OK; }

// Takes a snapshot of the graph that Save and GetSizeMax turn into text. Filters are numbered from
// 1 in the order they were added: with A, B, C added in turn, NewestFirst gives C, B, A and the
// reversal makes A 1, B 2, C 3. Load adds them in that order, which restores the enumeration order
// too. A filter that cannot give its class or save its data fails the whole description.
HRESULT FilterGraph::DescribeLocked(GraphFileDescription* d) {
  FilterRefs oldestFirst = filters_.NewestFirst();
  std::reverse(oldestFirst.begin(), oldestFirst.end());
  // 0 stands for "not in this graph", which is why ids start at 1.
  auto idOf = [&](IBaseFilter* f) -> uint32_t {
    for (size_t i = 0; i < oldestFirst.size(); ++i) {
      if (SameObject(oldestFirst[i], f)) return static_cast<uint32_t>(i + 1);
    }
    return 0;
  };
  for (size_t i = 0; i < oldestFirst.size(); ++i) {
    IBaseFilter* f = oldestFirst[i];
    GraphFileFilter entry;
    entry.id = static_cast<uint32_t>(i + 1);
    entry.name = filters_.NameOf(f);
    if (FAILED(f->GetClassID(&entry.clsid))) return E_FAIL;
    entry.hasSource = CurrentFile<IFileSourceFilter>(f, &entry.source);
    entry.hasSink = CurrentFile<IFileSinkFilter>(f, &entry.sink);
    ATL::CComQIPtr<IPersistStream> persist(f);
    if (persist != nullptr) {
      auto bytes = std::make_shared<std::vector<uint8_t>>();
      ATL::CComPtr<IStream> into;
      into.Attach(MemoryStream::WritingInto(bytes));
      // FALSE leaves the filter's own dirty flag alone, because GetSizeMax also comes through here
      // without anything being stored.
      HRESULT hr = persist->Save(into, FALSE);
      if (FAILED(hr)) return hr;
      entry.data = *bytes;
    }
    d->filters.push_back(std::move(entry));
  }
  // Upstream first: a splitter's outputs appear only once its input is connected.
  FilterRefs upstreamFirst = DownstreamFirst(filters_.NewestFirst());
  std::reverse(upstreamFirst.begin(), upstreamFirst.end());
  for (const auto& f : upstreamFirst) {
    ForEachPin(f, [&](IPin* pin, PIN_DIRECTION dir) {
      ATL::CComPtr<IPin> peer;
      // Looking only from the output side records each connection once.
      if (dir != PINDIR_OUTPUT || FAILED(pin->ConnectedTo(&peer)) || peer == nullptr) return true;
      const uint32_t to = idOf(PinOwner(peer));
      PIN_INFO outInfo{}, inInfo{};
      AM_MEDIA_TYPE mt{};
      // A peer whose filter is not in the graph has no id to be saved under, so that connection is
      // left out.
      if (to == 0 || FAILED(pin->QueryPinInfo(&outInfo))) return true;
      if (outInfo.pFilter != nullptr) outInfo.pFilter->Release();
      if (FAILED(peer->QueryPinInfo(&inInfo))) return true;
      if (inInfo.pFilter != nullptr) inInfo.pFilter->Release();
      if (FAILED(pin->ConnectionMediaType(&mt))) return true;
      GraphFileConnection k;
      k.from = idOf(f);
      k.fromPin = outInfo.achName;
      k.to = to;
      k.toPin = inInfo.achName;
      k.majortype = mt.majortype;
      k.subtype = mt.subtype;
      k.fixedSizeSamples = mt.bFixedSizeSamples != FALSE;
      k.temporalCompression = mt.bTemporalCompression != FALSE;
      k.sampleSize = mt.lSampleSize;
      k.formattype = mt.formattype;
      // The format block is copied into the description, so the media type can be freed straight
      // after.
      if (mt.pbFormat != nullptr) k.format.assign(mt.pbFormat, mt.pbFormat + mt.cbFormat);
      FreeTypeFields(&mt);
      d->connections.push_back(std::move(k));
      return true;
    });
  }
  // This test comes first because syncSource_ may well hold a clock that the graph picked for
  // itself. Such a clock is not recorded, as PauseLocked picks again at every start from Stopped.
  // A clock that is itself a filter of the graph is saved by id, so that Load uses the rebuilt
  // filter and not a second object of the same class.
  if (!syncSourceChosen_) {
    d->clock.kind = GraphFileClock::kGraphChooses;
  } else if (syncSource_ == nullptr) {
    d->clock.kind = GraphFileClock::kNone;
  } else if (const uint32_t id = idOf(ATL::CComQIPtr<IBaseFilter>(syncSource_)); id != 0) {
    d->clock.kind = GraphFileClock::kFilter;
    d->clock.filter = id;
  } else if (ATL::CComQIPtr<IPersist> persist(syncSource_);
             persist != nullptr && SUCCEEDED(persist->GetClassID(&d->clock.clsid))) {
    d->clock.kind = GraphFileClock::kClass;
  }
  return S_OK;
}

STDMETHODIMP FilterGraph::Save(IStream* pStm, BOOL) {
  if (pStm == nullptr) return E_POINTER;
  GraphFileDescription d;
  {
    // Held only while the graph is described; formatting and writing to a possibly slow stream
    // happen without it.
    std::lock_guard<std::recursive_mutex> lock(graphLock_);
    HRESULT hr = DescribeLocked(&d);
    if (FAILED(hr)) return hr;
  }
  const std::vector<uint8_t> bytes = FormatGraphStream(d);
  ULONG written = 0;
  HRESULT hr = pStm->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
  if (FAILED(hr)) return hr;
  LogLine("Save: " + std::to_string(d.filters.size()) + " filters, " + std::to_string(d.connections.size()) +
          " connections");
  // A stream may accept fewer bytes and still answer success, so the count decides.
  return written == bytes.size() ? S_OK : STG_E_MEDIUMFULL;
}

STDMETHODIMP FilterGraph::GetSizeMax(ULARGE_INTEGER* pcbSize) {
  if (pcbSize == nullptr) return E_POINTER;
  GraphFileDescription d;
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  HRESULT hr = DescribeLocked(&d);
  if (FAILED(hr)) return hr;
  // The exact size for the graph as it stands, found by describing and formatting all of it, which
  // includes a Save of each filter that persists.
  pcbSize->QuadPart = FormatGraphStream(d).size();
  return S_OK;
}

STDMETHODIMP FilterGraph::Load(IStream* pStm) {
  if (pStm == nullptr) return E_POINTER;
  std::vector<uint8_t> bytes;
  // Reading and parsing come before any change, so an unreadable stream leaves the graph as it
  // was.
  HRESULT hr = ReadAll(pStm, kMaxGraphStreamBytes, &bytes);
  if (FAILED(hr)) return hr;
  GraphFileDescription d;
  hr = ParseGraphStream(bytes.data(), bytes.size(), &d);
  if (FAILED(hr)) {
    LogLine("Load: the graph stream cannot be read");
    return hr;
  }
  // Held to the end, so no other thread can start the graph between the state check and the last
  // connection. AddFilter, ConnectDirect and SetSyncSource may be called under it because the lock
  // is recursive.
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
  HRESULT first = S_OK;
  // Logs a failure, keeps only the first for the answer, and tells whether the step succeeded.
  auto note = [&](HRESULT r, const std::string& what) {
    if (FAILED(r)) {
      LogLine("Load: " + what + ", " + LogHResult(r));
      if (SUCCEEDED(first)) first = r;
    }
    return SUCCEEDED(r);
  };
  // Pairs the saved id with the new filter. If filter 2 of 3 cannot be made, ids 1 and 3 still
  // resolve, which a position in the list would not give.
  std::vector<std::pair<uint32_t, ATL::CComPtr<IBaseFilter>>> made;
  for (const GraphFileFilter& f : d.filters) {
    ATL::CComPtr<IBaseFilter> filter;
    const std::string what = "filter " + LogName(f.name.c_str());
    if (!note(CoCreateInstance(f.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               reinterpret_cast<void**>(&filter)),
              what + " cannot be made")) {
      continue;
    }
    // Saved data goes in before the filter joins the graph and before its file is opened. A
    // failure in either is noted, but the filter stays and may still be connected.
    if (!f.data.empty()) {
      ATL::CComQIPtr<IPersistStream> persist(filter);
      ATL::CComPtr<IStream> data;
      data.Attach(MemoryStream::ReadOnlyCopy(f.data));
      note(persist != nullptr ? persist->Load(data) : E_NOINTERFACE, what + " takes no saved data");
    }
    if (!note(AddFilter(filter, f.name.c_str()), what + " cannot be added")) continue;
    if (f.hasSource) {
      ATL::CComQIPtr<IFileSourceFilter> source(filter);
      note(source != nullptr ? source->Load(f.source.c_str(), nullptr) : E_NOINTERFACE, what + " cannot open its file");
    }
    if (f.hasSink) {
      ATL::CComQIPtr<IFileSinkFilter> sink(filter);
      note(sink != nullptr ? sink->SetFileName(f.sink.c_str(), nullptr) : E_NOINTERFACE, what + " takes no file");
    }
    made.emplace_back(f.id, filter);
  }
  // The pointer is borrowed; made holds the reference.
  auto filterOf = [&](uint32_t id) -> IBaseFilter* {
    for (const auto& m : made) {
      if (m.first == id) return m.second;
    }
    return nullptr;
  };
  for (const GraphFileConnection& k : d.connections) {
    IBaseFilter* from = filterOf(k.from);
    IBaseFilter* to = filterOf(k.to);
    if (from == nullptr || to == nullptr) continue;  // already noted
    // Pins are looked up only now, one connection at a time, because an earlier connection may
    // have just created them.
    ATL::CComPtr<IPin> out = PinByName(from, k.fromPin, PINDIR_OUTPUT);
    ATL::CComPtr<IPin> in = PinByName(to, k.toPin, PINDIR_INPUT);
    const std::string what = "connection " + LogName(k.fromPin.c_str()) + " -> " + LogName(k.toPin.c_str());
    if (out == nullptr || in == nullptr) {
      note(VFW_E_NOT_FOUND, what + ": no such pin");
      continue;
    }
    AM_MEDIA_TYPE mt{};
    mt.majortype = k.majortype;
    mt.subtype = k.subtype;
    mt.bFixedSizeSamples = k.fixedSizeSamples;
    mt.bTemporalCompression = k.temporalCompression;
    mt.lSampleSize = k.sampleSize;
    mt.formattype = k.formattype;
    mt.cbFormat = static_cast<ULONG>(k.format.size());
    // Borrows the description's buffer, which outlives the call. It is not CoTaskMem memory, so
    // FreeTypeFields must not be used on this media type.
    mt.pbFormat = k.format.empty() ? nullptr : const_cast<BYTE*>(k.format.data());
    note(ConnectDirect(out, in, &mt), what);
  }
  // Comes last because the clock may be one of the filters just made. SetSyncSource also marks the
  // clock as the application's choice, so a saved "no clock" stays in force at the next start,
  // while kGraphChooses leaves the setting alone.
  switch (d.clock.kind) {
    case GraphFileClock::kGraphChooses: break;
    case GraphFileClock::kNone: SetSyncSource(nullptr); break;
    case GraphFileClock::kFilter: {
      ATL::CComQIPtr<IReferenceClock> clock(filterOf(d.clock.filter));
      if (note(clock != nullptr ? S_OK : E_NOINTERFACE, "the clock's filter gives no clock")) SetSyncSource(clock);
      break;
    }
    case GraphFileClock::kClass: {
      ATL::CComPtr<IReferenceClock> clock;
      if (note(CoCreateInstance(d.clock.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IReferenceClock,
                                reinterpret_cast<void**>(&clock)),
               "the clock cannot be made")) {
        SetSyncSource(clock);
      }
      break;
    }
  }
  LogLine("Load: " + std::to_string(made.size()) + " filters, " + std::to_string(d.connections.size()) +
          " connections");
  return first;
}

}  // namespace zel_platform
