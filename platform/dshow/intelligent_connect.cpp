// intelligent_connect.cpp — see intelligent_connect.h.
#include "dshow/intelligent_connect.h"

#include <algorithm>
#include <set>

#include "dshow/filter_mapper.h"
#include "dshow/graph_log.h"
#include "dshow/graph_topology.h"

namespace zel_platform {

namespace {

// Frees what the enumerator allocated for the caller. The structure itself goes last, because the
// format block and pUnk are read from it.
void FreeType(AM_MEDIA_TYPE* mt) {
  if (mt == nullptr) return;
  if (mt->pbFormat != nullptr) CoTaskMemFree(mt->pbFormat);
  if (mt->pUnk != nullptr) mt->pUnk->Release();
  CoTaskMemFree(mt);
}

// The (major, sub) pairs a pin offers; empty when it offers none or cannot tell yet.
std::vector<RegisteredPinType> OfferedTypes(IPin* pin) {
  std::vector<RegisteredPinType> types;
  ATL::CComPtr<IEnumMediaTypes> e;
  if (FAILED(pin->EnumMediaTypes(&e)) || e == nullptr) return types;
  // The bound ends the loop for an enumerator that never reports its end; at most 256 types are
  // taken.
  for (int guard = 0; guard < 256; ++guard) {
    AM_MEDIA_TYPE* mt = nullptr;
    ULONG got = 0;
    if (e->Next(1, &mt, &got) != S_OK || got != 1 || mt == nullptr) break;
    types.push_back({mt->majortype, mt->subtype});
    FreeType(mt);
  }
  return types;
}

// The first offered type stands for the whole stream. GUID_NULL, for a pin that offers nothing,
// matches neither audio nor video in RenderOutcome::Result.
GUID StreamMajorType(const std::vector<RegisteredPinType>& types) {
  return types.empty() ? GUID_NULL : types.front().majorType;
}

bool IsConnected(IPin* pin) {
  ATL::CComPtr<IPin> peer;
  return SUCCEEDED(pin->ConnectedTo(&peer)) && peer != nullptr;
}

std::vector<ATL::CComPtr<IPin>> Pins(IBaseFilter* filter, PIN_DIRECTION want, bool unconnectedOnly) {
  std::vector<ATL::CComPtr<IPin>> pins;
  // Pins are collected before the caller acts on them, so connections made while looping over the
  // result do not disturb the pin enumeration.
  ForEachPin(filter, [&](IPin* pin, PIN_DIRECTION dir) {
    if (dir == want && (!unconnectedOnly || !IsConnected(pin))) pins.emplace_back(pin);
    return true;
  });
  return pins;
}

// The filters reached from `start` by following connections in one direction (start included).
std::vector<ATL::CComPtr<IBaseFilter>> Reachable(IBaseFilter* start, PIN_DIRECTION along) {
  std::vector<ATL::CComPtr<IBaseFilter>> seen;
  std::vector<ATL::CComPtr<IBaseFilter>> todo{start};
  while (!todo.empty()) {
    ATL::CComPtr<IBaseFilter> f = todo.back();
    todo.pop_back();
    if (f == nullptr) continue;
    // A filter reached twice, over a second branch or a cycle, is expanded once; this is what
    // makes the loop end.
    if (std::any_of(seen.begin(), seen.end(), [&](const auto& s) { return SameObject(s, f); })) continue;
    seen.push_back(f);
    for (const auto& pin : Pins(f, along, false)) {
      ATL::CComPtr<IPin> peer;
      if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer != nullptr) todo.push_back(PinOwner(peer));
    }
  }
  return seen;
}

bool Contains(const std::vector<ATL::CComPtr<IBaseFilter>>& set, IBaseFilter* f) {
  return std::any_of(set.begin(), set.end(), [&](const auto& s) { return SameObject(s, f); });
}

std::vector<ATL::CComPtr<IBaseFilter>> GraphFilters(IFilterGraph* graph) {
  std::vector<ATL::CComPtr<IBaseFilter>> filters;
  ATL::CComPtr<IEnumFilters> e;
  if (FAILED(graph->EnumFilters(&e)) || e == nullptr) return filters;
  // The list is copied out in full because the search adds and removes filters while it loops, and
  // an enumerator falls out of sync when the graph's filter list changes.
  for (;;) {
    ATL::CComPtr<IBaseFilter> f;
    ULONG got = 0;
    if (e->Next(1, &f, &got) != S_OK || got != 1) break;
    filters.push_back(f);
  }
  return filters;
}

std::string FilterLogName(IBaseFilter* filter) {
  FILTER_INFO info{};
  if (filter == nullptr || FAILED(filter->QueryFilterInfo(&info))) return "(filter)";
  // QueryFilterInfo adds a reference to the graph it reports; without this release each logged
  // name would leak one.
  if (info.pGraph != nullptr) info.pGraph->Release();
  return LogName(info.achName);
}

FilterQuery CandidateQuery(const std::vector<RegisteredPinType>& types) {
  FilterQuery q;
  q.minMerit = MERIT_DO_NOT_USE + 1;  // never a MERIT_DO_NOT_USE filter
  q.inputNeeded = true;
  q.inputTypes = types;
  return q;
}

// A registered renderer that takes one of the types by its registration.
bool RendererTakes(const RegisteredFilter& f, const std::vector<RegisteredPinType>& types) {
  if (!RegisteredAsRenderer(f)) return false;
  // With no offered types to compare, a renderer cannot be ruled out, so it counts as taking the
  // stream.
  if (types.empty()) return true;
  for (const RegisteredPin& p : f.pins) {
    for (const RegisteredPinType& have : p.types) {
      for (const RegisteredPinType& want : types) {
        if (PinTypeMatches(have, want, false)) return true;
      }
    }
  }
  return false;
}

}  // namespace

std::string PinLogName(IPin* pin) {
  PIN_INFO info{};
  if (pin == nullptr || FAILED(pin->QueryPinInfo(&info))) return "(pin)";
  std::string text = FilterLogName(info.pFilter) + "." + LogName(info.achName);
  // This gives back the reference QueryPinInfo added, after the filter's name has been read.
  if (info.pFilter != nullptr) info.pFilter->Release();
  return text;
}

void RenderOutcome::Merge(const RenderOutcome& other) {
  anyRendered = anyRendered || other.anyRendered;
  unrendered.insert(unrendered.end(), other.unrendered.begin(), other.unrendered.end());
}

// Audio or video is named when each unrendered stream has that major type and failed at a
// renderer. One such audio stream gives VFW_S_AUDIO_NOT_RENDERED; an audio and a video stream
// together, or an audio stream without the renderer flag, give VFW_S_PARTIAL_RENDER.
HRESULT RenderOutcome::Result() const {
  if (!anyRendered) return VFW_E_CANNOT_RENDER;
  if (unrendered.empty()) return S_OK;
  auto all = [&](REFGUID major) {
    return std::all_of(unrendered.begin(), unrendered.end(), [&](const Unrendered& u) {
      return u.rendererFailed && IsEqualGUID(u.majorType, major);
    });
  };
  if (all(MEDIATYPE_Audio)) return VFW_S_AUDIO_NOT_RENDERED;
  if (all(MEDIATYPE_Video)) return VFW_S_VIDEO_NOT_RENDERED;
  return VFW_S_PARTIAL_RENDER;
}

IntelligentConnect::IntelligentConnect(IFilterGraph* graph, LogFn log, bool toExistingRenderersOnly,
                                       std::function<bool()> keepGoing)
    : graph_(graph), log_(std::move(log)), toExistingRenderersOnly_(toExistingRenderersOnly),
      keepGoing_(std::move(keepGoing)) {}

bool IntelligentConnect::Stopped() {
  // The abort is latched: after the first refusal keepGoing_ is not asked again and the log line
  // is not repeated. An empty keepGoing_ never aborts.
  if (!aborted_ && keepGoing_ && !keepGoing_()) {
    aborted_ = true;
    log_("  aborted");
  }
  return aborted_;
}

// Rolls the graph back to an earlier length of undo_, newest step first, so connections made to an
// added filter are broken before that filter is removed. A mark of 0 takes back the whole search.
void IntelligentConnect::UndoTo(size_t mark) {
  while (undo_.size() > mark) {
    // The copy holds references, so the filter or pins outlive the pop until the step is undone.
    Undo u = undo_.back();
    undo_.pop_back();
    if (u.added != nullptr) {
      log_("  remove " + FilterLogName(u.added));
      graph_->RemoveFilter(u.added);
    } else if (IsConnected(u.out)) {
      // Disconnect acts on one pin, so both ends have to be told.
      graph_->Disconnect(u.in);
      graph_->Disconnect(u.out);
    }
  }
}

bool IntelligentConnect::ConnectToInput(IPin* out, IBaseFilter* filter) {
  for (const auto& in : Pins(filter, PINDIR_INPUT, true)) {
    // A null media type leaves the choice of format to the two pins. The first free input that
    // accepts is used and recorded for UndoTo.
    if (SUCCEEDED(graph_->ConnectDirect(out, in, nullptr))) {
      undo_.push_back({nullptr, out, in});
      return true;
    }
  }
  return false;
}

ATL::CComPtr<IBaseFilter> IntelligentConnect::AddRegistered(REFCLSID clsid, const std::wstring& name,
                                                            HRESULT* failure) {
  ATL::CComPtr<IBaseFilter> filter;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
  if (FAILED(hr) || filter == nullptr) {
    log_("  cannot create " + LogName(name.c_str()) + ": " + LogHResult(hr));
    *failure = FAILED(hr) ? hr : E_FAIL;
    return nullptr;
  }
  hr = graph_->AddFilter(filter, name.c_str());
  if (FAILED(hr)) {
    log_("  cannot add " + LogName(name.c_str()) + ": " + LogHResult(hr));
    *failure = hr;
    return nullptr;
  }
  // The filter is recorded after AddFilter succeeded, so undoing never removes one that did not
  // enter the graph. On the failure paths above, the local pointer simply drops its reference.
  undo_.push_back({filter, nullptr, nullptr});
  return filter;
}

// ---- Connect ---------------------------------------------------------------------------------

HRESULT IntelligentConnect::Connect(IPin* out, IPin* in) {
  log_("Connect " + PinLogName(out) + " -> " + PinLogName(in) + ": intermediate filters");
  // The abort flag is tested even on success: a nested search can stop while another output pin of
  // the same filter still connects, and that result must be undone too.
  if (ConnectVia(out, in, 0) && !aborted_) {
    undo_.clear();  // keep what was built
    return S_OK;
  }
  UndoTo(0);
  return aborted_ ? E_ABORT : VFW_E_CANNOT_CONNECT;
}

// Tries one filter between out and in: first its input, then each free output, directly or through
// more filters. On failure it undoes its own connections, but a filter the caller added lies
// before the mark and stays for the caller to remove.
bool IntelligentConnect::ConnectThrough(IBaseFilter* filter, IPin* out, IPin* in, int depth) {
  const size_t mark = undo_.size();
  if (!ConnectToInput(out, filter)) return false;
  for (const auto& next : Pins(filter, PINDIR_OUTPUT, true)) {
    if (SUCCEEDED(graph_->ConnectDirect(next, in, nullptr))) {
      undo_.push_back({nullptr, next, in});
      log_("  connected through " + FilterLogName(filter));
      return true;
    }
    if (ConnectVia(next, in, depth + 1)) return true;
  }
  UndoTo(mark);
  return false;
}

bool IntelligentConnect::ConnectVia(IPin* out, IPin* in, int depth) {
  // Each level places one filter, so the limit caps the intermediate filters in a chain: with a
  // limit of 3, depths 0, 1 and 2 may each place one.
  if (depth >= kMaxChainDepth) return false;
  // Filters feeding out, and filters fed by in, are left out of the candidates, because routing
  // the new chain through one of them could close a loop.
  const auto upstream = Reachable(PinOwner(out), PINDIR_INPUT);
  const auto downstream = Reachable(PinOwner(in), PINDIR_OUTPUT);
  for (const auto& f : GraphFilters(graph_)) {
    if (Stopped()) return false;
    if (Contains(upstream, f) || Contains(downstream, f)) continue;
    if (ConnectThrough(f, out, in, depth)) return true;
  }
  const auto types = OfferedTypes(out);
  for (const RegisteredFilter& c : MatchingFilters(CandidateQuery(types))) {
    if (Stopped()) return false;
    if (RegisteredAsRenderer(c)) continue;  // nothing comes out of a renderer
    // The mark is taken before the filter is added, so the UndoTo below removes the filter along
    // with its connections.
    const size_t mark = undo_.size();
    HRESULT failure = S_OK;
    ATL::CComPtr<IBaseFilter> f = AddRegistered(c.clsid, c.name, &failure);
    if (f == nullptr) continue;
    log_("  trying " + LogName(c.name.c_str()) + " for " + PinLogName(out));
    if (ConnectThrough(f, out, in, depth)) return true;
    UndoTo(mark);
  }
  return false;
}

// ---- Render ----------------------------------------------------------------------------------

RenderOutcome IntelligentConnect::Render(IPin* out) {
  log_("Render " + PinLogName(out) + (toExistingRenderersOnly_ ? " (existing renderers only)" : ""));
  RenderOutcome r = RenderPin(out, 0);
  // Clearing this flag sends the outcome through UndoTo below and makes Result answer
  // VFW_E_CANNOT_RENDER.
  if (aborted_) r.anyRendered = false;  // an aborted render keeps nothing
  if (r.anyRendered) {
    // A partial success is kept as well: dropping the records makes the new filters and
    // connections permanent.
    undo_.clear();
  } else {
    UndoTo(0);
  }
  log_("Render " + PinLogName(out) + ": " + LogHResult(r.Result()));
  return r;
}

RenderOutcome IntelligentConnect::RenderOutputs(IBaseFilter* filter, int depth) {
  RenderOutcome r;
  // Connected outputs are included, since a filter whose outputs are all in use must not be
  // mistaken for a renderer.
  const auto outputs = Pins(filter, PINDIR_OUTPUT, false);
  if (outputs.empty()) {  // a renderer: the stream ends here
    r.anyRendered = true;
    return r;
  }
  for (const auto& pin : outputs) {
    if (IsConnected(pin)) {
      r.anyRendered = true;  // joins a chain that exists already
      continue;
    }
    // Branches are merged, not required to succeed together. A splitter whose video renders and
    // whose audio does not returns anyRendered true with one unrendered entry.
    r.Merge(RenderPin(pin, depth + 1));
  }
  return r;
}

RenderOutcome IntelligentConnect::RenderPin(IPin* out, int depth) {
  const auto types = OfferedTypes(out);
  RenderOutcome failed;
  // The failure answer is prepared up front with the renderer flag off, so the depth limit and an
  // abort return it unchanged.
  failed.unrendered.push_back({StreamMajorType(types), false});
  bool rendererFailed = false;
  if (depth >= kMaxChainDepth) return failed;

  // Filters already in the graph first.
  const auto upstream = Reachable(PinOwner(out), PINDIR_INPUT);
  for (const auto& f : GraphFilters(graph_)) {
    if (Stopped()) return failed;
    // Connecting to a filter that already feeds this pin would make a loop.
    if (Contains(upstream, f)) continue;
    const size_t mark = undo_.size();
    if (!ConnectToInput(out, f)) continue;
    log_("  " + PinLogName(out) + " -> existing " + FilterLogName(f));
    RenderOutcome r = RenderOutputs(f, depth);
    // The first candidate that renders anything wins, even partly; no search for a fuller result
    // follows.
    if (r.anyRendered) return r;
    // Remembers that a renderer failed somewhere below, because the candidate's own list is
    // discarded when it is undone.
    for (const auto& u : r.unrendered) rendererFailed = rendererFailed || u.rendererFailed;
    UndoTo(mark);
  }

  // Then registered filters by merit.
  for (const RegisteredFilter& c : MatchingFilters(CandidateQuery(types))) {
    if (Stopped()) return failed;
    const bool renderer = RegisteredAsRenderer(c);
    // Registered renderers are skipped before they are created; the pin test further down catches
    // those whose registration does not show it.
    if (renderer && toExistingRenderersOnly_) continue;
    const size_t mark = undo_.size();
    HRESULT failure = S_OK;
    ATL::CComPtr<IBaseFilter> f = AddRegistered(c.clsid, c.name, &failure);
    if (f == nullptr) {
      // A renderer that could not be created or added counts as a renderer failure if its
      // registration fits the stream. Other filters that fail here leave the flag as it was.
      rendererFailed = rendererFailed || RendererTakes(c, types);
      continue;
    }
    log_("  trying " + LogName(c.name.c_str()) + " for " + PinLogName(out));
    if (!ConnectToInput(out, f)) {  // it does not take this format: not a renderer failure
      UndoTo(mark);
      continue;
    }
    if (toExistingRenderersOnly_ && Pins(f, PINDIR_OUTPUT, false).empty()) {  // it turned out a renderer
      UndoTo(mark);
      continue;
    }
    RenderOutcome r = RenderOutputs(f, depth);
    if (r.anyRendered) return r;
    for (const auto& u : r.unrendered) rendererFailed = rendererFailed || u.rendererFailed;
    UndoTo(mark);
  }
  // However many branches failed below, the caller gets one entry for this pin: a decoder whose
  // audio renderer could not be created yields the type of the pin feeding the decoder, with the
  // flag set.
  failed.unrendered.front().rendererFailed = rendererFailed;
  log_("  " + PinLogName(out) + " not rendered");
  return failed;
}

}  // namespace zel_platform
