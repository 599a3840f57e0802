#include "graph/graph_surgery.h"

#include <atlbase.h>

#include <algorithm>
#include <string>
#include <vector>

#include "graph/debug.h"
#include "graph/graph_walk.h"
#include "graph/pin_lookup.h"

namespace {

using zel_graph::ConnectedPeer;
using zel_graph::SameObject;
using zel_graph::SnapshotPins;

// The largest capability structure a driver may ask us to receive. The published structures
// are 128 (video) and 52 (audio) bytes; the buffer is sized from the driver's own figure, so
// a driver that claims more than this is refused instead of being trusted.
constexpr int kMaxCapabilitySize = 4096;

// The filters on the current path of a depth-first walk, by COM identity: a connection that
// leads back onto the path is not followed, so cycles end the walk.
class WalkPath {
 public:
  bool Contains(IUnknown* filter) const {
    return std::any_of(filters_.begin(), filters_.end(),
                       [&](const ATL::CComPtr<IUnknown>& f) { return SameObject(f, filter); });
  }
  void Push(IUnknown* filter) { filters_.emplace_back(filter); }
  void Pop() { filters_.pop_back(); }

 private:
  std::vector<ATL::CComPtr<IUnknown>> filters_;
};

// The filter that owns a pin (with a reference), and the pin's direction; false when the
// pin's information cannot be read.
bool OwnerOf(IPin* pin, IBaseFilter** owner, PIN_DIRECTION* direction = nullptr) {
  *owner = nullptr;
  PIN_INFO info = {};
  if (pin == nullptr || FAILED(pin->QueryPinInfo(&info))) return false;
  *owner = info.pFilter;
  if (direction != nullptr) *direction = info.dir;
  return true;
}

HRESULT RemoveDownstreamWalk(IGraphBuilder* graph, IBaseFilter* keep, IBaseFilter* start, int removeFlag,
                             WalkPath* path) {
  if (start == nullptr) return E_FAIL;
  std::vector<ATL::CComPtr<IPin>> pins;
  HRESULT hr = SnapshotPins(start, &pins);
  if (FAILED(hr)) return hr;
  path->Push(start);
  for (auto& pin : pins) {
    ATL::CComPtr<IPin> peer = ConnectedPeer(pin);
    if (peer == nullptr) continue;
    ATL::CComPtr<IBaseFilter> peerFilter;
    PIN_DIRECTION peerDirection = PINDIR_OUTPUT;
    if (!OwnerOf(peer, &peerFilter, &peerDirection)) {
      path->Pop();
      return E_FAIL;
    }
    if (peerDirection != PINDIR_INPUT || removeFlag == 0) continue;
    if (peerFilter == nullptr || path->Contains(peerFilter)) continue;
    hr = RemoveDownstreamWalk(graph, keep, peerFilter, removeFlag, path);
    if (hr == E_FAIL) {
      path->Pop();
      return hr;
    }
    graph->Disconnect(peer);
    graph->Disconnect(pin);
    if (!SameObject(peerFilter, keep)) {
      peerFilter->Stop();
      if (FAILED(graph->RemoveFilter(peerFilter))) DebugPrint("cant remove: ");
    }
  }
  path->Pop();
  return S_OK;
}

// The next filter of a walk over a graph (with a reference), or null at its end.
ATL::CComPtr<IBaseFilter> NextFilter(IEnumFilters* walk) {
  ATL::CComPtr<IBaseFilter> filter;
  IBaseFilter* raw = nullptr;
  ULONG fetched = 0;
  if (walk->Next(1, &raw, &fetched) == S_OK && fetched == 1 && raw != nullptr) filter.Attach(raw);
  return filter;
}

// An output pin of the major type on the filter: a connected one first, else an open one.
HRESULT OutputOfType(IBaseFilter* filter, REFGUID majorType, IPin** pin) {
  if (SUCCEEDED(GetConnectedPinByType(filter, PINDIR_OUTPUT, pin, majorType, GUID_NULL))) return S_OK;
  return GetUnconnectedPinByType(filter, PINDIR_OUTPUT, pin, majorType, GUID_NULL);
}

HRESULT RenderAudioWalk(IGraphBuilder* graph, int value, IPin* pin, WalkPath* visited) {
  ATL::CComPtr<IPin> peer = ConnectedPeer(pin);
  if (peer == nullptr) return graph->Render(pin);
  ATL::CComPtr<IBaseFilter> next;
  if (!OwnerOf(peer, &next) || next == nullptr || visited->Contains(next)) return 4;
  visited->Push(next);
  ATL::CComPtr<IPin> audio;
  if (SUCCEEDED(GetUnconnectedPinByType(next, PINDIR_OUTPUT, &audio, MEDIATYPE_Audio, GUID_NULL))) {
    return graph->Render(audio);
  }
  ATL::CComPtr<IPin> onward;
  if (SUCCEEDED(GetConnectedPin(next, PINDIR_OUTPUT, &onward))) RenderAudioWalk(graph, value, onward, visited);
  return 4;
}

// The media type of capability `index`, or null (with the message for the kind printed) when
// it cannot be read. The capability structure is received into a buffer of the size the pin
// itself reports, never into a fixed structure the pin might overrun.
AM_MEDIA_TYPE* ReadCapability(IAMStreamConfig* config, int kind, int index) {
  const char* failure = kind == kStreamVideo ? "ConnectPinWithFormat: Failed to get ConfigCap."
                                             : "ConnectPinWithFormat: Failed to get audio ConfigCap.";
  const size_t structure = kind == kStreamVideo ? sizeof(VIDEO_STREAM_CONFIG_CAPS) : sizeof(AUDIO_STREAM_CONFIG_CAPS);
  int count = 0;
  int size = 0;
  if (FAILED(config->GetNumberOfCapabilities(&count, &size)) || index < 0 || index >= count || size < 0 ||
      size > kMaxCapabilitySize) {
    DebugLine(failure);
    return nullptr;
  }
  std::vector<BYTE> caps(std::max(static_cast<size_t>(size), structure), 0);
  AM_MEDIA_TYPE* type = nullptr;
  if (FAILED(config->GetStreamCaps(index, &type, caps.data())) || type == nullptr) {
    DebugLine(failure);
    return nullptr;
  }
  return type;
}

}  // namespace

HRESULT RemoveDownstream(IGraphBuilder* graph, IBaseFilter* keep, IBaseFilter* start, int removeFlag) {
  if (start == nullptr) return E_FAIL;
  if (graph == nullptr) return E_POINTER;
  WalkPath path;
  return RemoveDownstreamWalk(graph, keep, start, removeFlag, &path);
}

HRESULT RemoveDownstreamOfPin(IGraphBuilder* graph, IPin* pin) {
  if (pin == nullptr) return E_FAIL;
  if (graph == nullptr) return E_POINTER;
  ATL::CComPtr<IPin> peer = ConnectedPeer(pin);
  if (peer == nullptr) return S_OK;
  ATL::CComPtr<IBaseFilter> peerFilter;
  PIN_DIRECTION peerDirection = PINDIR_OUTPUT;
  if (!OwnerOf(peer, &peerFilter, &peerDirection)) return E_FAIL;
  if (peerDirection != PINDIR_INPUT || peerFilter == nullptr) return S_OK;
  WalkPath path;
  ATL::CComPtr<IBaseFilter> owner;
  if (OwnerOf(pin, &owner) && owner != nullptr) path.Push(owner);
  HRESULT hr = RemoveDownstreamWalk(graph, nullptr, peerFilter, 1, &path);
  if (hr == E_FAIL) return hr;
  graph->Disconnect(peer);
  graph->Disconnect(pin);
  if (FAILED(graph->RemoveFilter(peerFilter))) DebugPrint("cant remove: ");
  return S_OK;
}

HRESULT RemoveChainFromPin(IGraphBuilder* graph, IPin* pin) {
  if (pin == nullptr || graph == nullptr) return E_POINTER;
  // Upstream along first-connected input pins, one filter per step; a filter met again (a
  // cycle, or one that would not leave the graph and is still connected) ends the walk.
  WalkPath visited;
  ATL::CComPtr<IPin> current(pin);
  while (current != nullptr) {
    ATL::CComPtr<IBaseFilter> filter;
    if (!OwnerOf(current, &filter) || filter == nullptr) return E_FAIL;
    if (visited.Contains(filter)) return S_OK;
    visited.Push(filter);
    ATL::CComPtr<IPin> output;
    if (SUCCEEDED(GetConnectedPin(filter, PINDIR_OUTPUT, &output))) RemoveDownstream(graph, filter, filter, 1);
    ATL::CComPtr<IPin> input;
    ATL::CComPtr<IPin> upstream;
    if (SUCCEEDED(GetConnectedPin(filter, PINDIR_INPUT, &input))) upstream = ConnectedPeer(input);
    if (FAILED(graph->RemoveFilter(filter))) DebugPrint("cant remove: ");
    current = upstream;
  }
  return S_OK;
}

HRESULT RemoveSourceFilter(IGraphBuilder* graph) {
  if (graph == nullptr) return E_POINTER;
  ATL::CComPtr<IBaseFilter> source;
  HRESULT hr = FindFirstAddedFilter(graph, &source);
  if (FAILED(hr)) return hr;
  hr = RemoveDownstream(graph, source, source, 1);
  if (FAILED(graph->RemoveFilter(source))) DebugPrint("cant remove: ");
  return hr;
}

HRESULT moveFiltersAndRender(IUnknown* sourceGraph, IGraphBuilder* destinationGraph) {
  if (sourceGraph == nullptr) return E_FAIL;
  ATL::CComQIPtr<IFilterGraph> from(sourceGraph);
  if (from == nullptr) return E_FAIL;
  if (destinationGraph == nullptr) return E_POINTER;
  ATL::CComPtr<IEnumFilters> walk;
  HRESULT hr = from->EnumFilters(&walk);
  if (FAILED(hr)) return hr;
  if (walk == nullptr) return E_FAIL;
  walk->Reset();

  // One pass over a snapshot, newest first, so the source filter moves last. Re-enumerating
  // after every move would meet a filter that refuses to leave again and again.
  std::vector<ATL::CComPtr<IBaseFilter>> filters;
  for (ATL::CComPtr<IBaseFilter> f = NextFilter(walk); f != nullptr; f = NextFilter(walk)) filters.push_back(f);
  if (filters.empty()) return E_FAIL;
  bool sourceMoved = false;
  for (auto& filter : filters) {
    const std::wstring name = GetFilterName(filter);  // before it leaves: leaving clears it
    sourceMoved = false;
    if (FAILED(from->RemoveFilter(filter))) continue;
    if (FAILED(destinationGraph->AddFilter(filter, name.c_str()))) {
      from->AddFilter(filter, name.c_str());  // not dropped on the floor
      continue;
    }
    sourceMoved = true;
  }
  if (!sourceMoved) return E_FAIL;
  IBaseFilter* source = filters.back();

  ATL::CComPtr<IPin> out;
  if (FAILED(GetUnconnectedPinByType(source, PINDIR_OUTPUT, &out, MEDIATYPE_Video, GUID_NULL)) &&
      FAILED(GetUnconnectedPinByType(source, PINDIR_OUTPUT, &out, MEDIATYPE_Stream, GUID_NULL)) &&
      FAILED(GetUnconnectedPinByType(source, PINDIR_OUTPUT, &out, MEDIATYPE_DVD_ENCRYPTED_PACK,
                                     MEDIASUBTYPE_MPEG2_VIDEO))) {
    return E_FAIL;
  }
  ATL::CComQIPtr<IFilterGraph2> destination2(destinationGraph);
  if (destination2 != nullptr) {
    destination2->RenderEx(out, AM_RENDEREX_RENDERTOEXISTINGRENDERERS, nullptr);
  } else {
    destinationGraph->Render(out);
  }
  ATL::CComPtr<IPin> audio;
  if (SUCCEEDED(GetUnconnectedPinByType(source, PINDIR_OUTPUT, &audio, MEDIATYPE_Audio, GUID_NULL))) {
    destinationGraph->Render(audio);
  }
  return S_OK;
}

HRESULT FindStreamOutputPin(IGraphBuilder* graph, int kind, IPin** pin, bool removeDownstream) {
  if (pin == nullptr) return E_POINTER;
  *pin = nullptr;
  if (graph == nullptr) return E_POINTER;
  const GUID& majorType = kind == kStreamVideo ? MEDIATYPE_Video : MEDIATYPE_Audio;
  ATL::CComPtr<IBaseFilter> source;
  if (FAILED(FindFirstAddedFilter(graph, &source))) return E_FAIL;

  ATL::CComPtr<IPin> found;
  if (SUCCEEDED(OutputOfType(source, majorType, &found))) {
    RemoveDownstream(graph, source, source, 1);
    *pin = found.Detach();
    return S_OK;
  }
  ATL::CComPtr<IPin> first;
  if (FAILED(GetConnectedPin(source, PINDIR_OUTPUT, &first))) return E_FAIL;
  ATL::CComPtr<IBaseFilter> next;
  if (!OwnerOf(ConnectedPeer(first), &next) || next == nullptr) return E_FAIL;
  if (FAILED(OutputOfType(next, majorType, &found))) return E_FAIL;
  if (removeDownstream) RemoveDownstream(graph, next, next, 1);
  *pin = found.Detach();
  return S_OK;
}

HRESULT RenderAudioBranch(IGraphBuilder* graph, int value, IPin* pin) {
  if (graph == nullptr || pin == nullptr) return E_POINTER;
  WalkPath visited;
  ATL::CComPtr<IBaseFilter> owner;
  if (OwnerOf(pin, &owner) && owner != nullptr) visited.Push(owner);
  return RenderAudioWalk(graph, value, pin, &visited);
}

HRESULT DisconnectPins(IBaseFilter* filter, PIN_DIRECTION direction) {
  if (filter == nullptr) return E_POINTER;
  std::vector<ATL::CComPtr<IPin>> pins;
  HRESULT hr = SnapshotPins(filter, &pins);
  if (FAILED(hr)) return hr;
  // One pass over the snapshot: a pin that refuses is reported, not retried for ever.
  HRESULT result = S_OK;
  for (auto& pin : pins) {
    PIN_DIRECTION dir = PINDIR_INPUT;
    if (FAILED(pin->QueryDirection(&dir)) || dir != direction) continue;
    ATL::CComPtr<IPin> peer = ConnectedPeer(pin);
    if (peer == nullptr) continue;
    const HRESULT mine = pin->Disconnect();
    const HRESULT theirs = peer->Disconnect();
    if (SUCCEEDED(result) && (FAILED(mine) || FAILED(theirs) || ConnectedPeer(pin) != nullptr)) {
      result = FAILED(mine) ? mine : FAILED(theirs) ? theirs : E_FAIL;
    }
  }
  return result;
}

HRESULT ConnectPinWithFormat(IGraphBuilder* graph, int kind, IPin* pin, int capabilityIndex, bool reconnect) {
  ATL::CComQIPtr<IAMStreamConfig> config(pin);
  if (config == nullptr) {
    DebugLine("ConnectPinWithFormat: Failed to get a stream config for the requested pin.");
    return E_FAIL;
  }
  AM_MEDIA_TYPE* type = ReadCapability(config, kind, capabilityIndex);
  // Capture drivers need a moment around a format change.
  Sleep(50);
  HRESULT hr = config->SetFormat(type);
  if (FAILED(hr)) DebugLine("Failed to change the stream format.");
  Sleep(50);
  if (reconnect) hr = graph != nullptr ? graph->Reconnect(pin) : E_POINTER;
  zel_graph::FreeEnumeratedType(type);
  return hr;
}
