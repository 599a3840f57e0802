// graph_topology.cpp — see graph_topology.h.
#include "dshow/graph_topology.h"

#include <set>

namespace zel_platform {

namespace {

// COM promises one stable pointer per object for IUnknown alone; other interface pointers to the
// same object may differ, so comparisons go through this. A null input gives null.
ATL::CComPtr<IUnknown> Identity(IUnknown* p) {
  ATL::CComPtr<IUnknown> unk;
  if (p != nullptr) p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk));
  return unk;
}

}  // namespace

bool SameObject(IUnknown* a, IUnknown* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return Identity(a).p == Identity(b).p;
}

void ForEachPin(IBaseFilter* filter, const std::function<bool(IPin*, PIN_DIRECTION)>& fn) {
  ATL::CComPtr<IEnumPins> pins;
  if (filter == nullptr || FAILED(filter->EnumPins(&pins)) || pins == nullptr) return;
  for (;;) {
    ATL::CComPtr<IPin> pin;
    ULONG fetched = 0;
    if (pins->Next(1, &pin, &fetched) != S_OK || fetched != 1 || pin == nullptr) return;
    PIN_DIRECTION dir = PINDIR_INPUT;
    // A pin that cannot state its direction is passed over and the walk goes on.
    if (FAILED(pin->QueryDirection(&dir))) continue;
    if (!fn(pin, dir)) return;
  }
}

ATL::CComPtr<IBaseFilter> PinOwner(IPin* pin) {
  ATL::CComPtr<IBaseFilter> owner;
  PIN_INFO info{};
  // QueryPinInfo returns pFilter with a reference already added. Attach takes that one over, where
  // an assignment would add a second and leak the first.
  if (pin != nullptr && SUCCEEDED(pin->QueryPinInfo(&info))) owner.Attach(info.pFilter);
  return owner;
}

bool IsRenderer(IBaseFilter* filter) {
  ATL::CComPtr<IAMFilterMiscFlags> flags;
  if (SUCCEEDED(filter->QueryInterface(IID_IAMFilterMiscFlags, reinterpret_cast<void**>(&flags))) &&
      flags != nullptr) {
    // The filter's own answer is final; its pins are then not looked at.
    return (flags->GetMiscFlags() & AM_FILTER_MISC_FLAGS_IS_RENDERER) != 0;
  }
  bool inputs = false;
  bool outputs = false;
  ForEachPin(filter, [&](IPin*, PIN_DIRECTION dir) {
    (dir == PINDIR_INPUT ? inputs : outputs) = true;
    return true;
  });
  // A filter without pins is therefore not a renderer.
  return inputs && !outputs;
}

FilterRefs DownstreamFirst(const FilterRefs& filters) {
  // Identity of each filter, for matching the owners that pins report.
  std::vector<ATL::CComPtr<IUnknown>> ids;
  for (const auto& f : filters) ids.push_back(Identity(f));
  auto indexOf = [&](IBaseFilter* f) -> int {
    ATL::CComPtr<IUnknown> id = Identity(f);
    for (size_t i = 0; i < ids.size(); ++i) {
      if (ids[i].p == id.p) return static_cast<int>(i);
    }
    return -1;
  };

  FilterRefs ordered;
  std::set<int> visiting;
  std::set<int> done;
  // Depth-first walk that appends a filter after what its outputs lead to. For source 0 -> decoder
  // 1 -> renderer 2, visit(0) descends to 2 and ordered fills as 2, 1, 0; the later visits of 1
  // and 2 find them done.
  std::function<void(int)> visit = [&](int i) {
    if (done.count(i) != 0 || visiting.count(i) != 0) return;  // visiting: a cycle, broken here
    visiting.insert(i);
    ForEachPin(filters[i], [&](IPin* pin, PIN_DIRECTION dir) {
      if (dir != PINDIR_OUTPUT) return true;
      ATL::CComPtr<IPin> peer;
      if (FAILED(pin->ConnectedTo(&peer)) || peer == nullptr) return true;
      int next = indexOf(PinOwner(peer));
      if (next >= 0) visit(next);
      return true;
    });
    visiting.erase(i);
    done.insert(i);
    ordered.push_back(filters[i]);
  };
  for (size_t i = 0; i < filters.size(); ++i) visit(static_cast<int>(i));
  return ordered;
}

}  // namespace zel_platform
