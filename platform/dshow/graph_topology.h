// graph_topology.h — what the graph manager reads from the pins of its filters: who feeds whom,
// which filters are renderers, and the order in which state changes reach the filters.
//
// Free functions without state, for the graph manager and (next) intelligent connection. They
// call only IBaseFilter::EnumPins, IPin::QueryDirection / ConnectedTo / QueryPinInfo and
// IAMFilterMiscFlags, which a filter answers on any thread without taking the graph's lock.
#pragma once

#include <atlbase.h>
#include <dshow.h>

#include <functional>
#include <vector>

namespace zel_platform {

using FilterRefs = std::vector<ATL::CComPtr<IBaseFilter>>;

// Calls fn for every pin of the filter, in enumeration order, until fn answers false.
void ForEachPin(IBaseFilter* filter, const std::function<bool(IPin*, PIN_DIRECTION)>& fn);
// The filter a pin belongs to (null when the pin cannot tell).
ATL::CComPtr<IBaseFilter> PinOwner(IPin* pin);
// A renderer is a filter that says so (AM_FILTER_MISC_FLAGS_IS_RENDERER), or, when it has no
// IAMFilterMiscFlags, one with input pins and no output pins.
bool IsRenderer(IBaseFilter* filter);
// The filters reordered so that every filter comes after all filters downstream of it
// (renderers first, sources last): the order in which the graph manager changes their state,
// so that nothing is delivered to a filter that has not yet changed. Cycles are broken where
// they are met; filters outside `filters` are not followed.
FilterRefs DownstreamFirst(const FilterRefs& filters);
// Whether two interface pointers are the same object.
bool SameObject(IUnknown* a, IUnknown* b);

}  // namespace zel_platform
