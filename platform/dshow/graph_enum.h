// graph_enum.h — IEnumFilters over a graph manager's filters.
//
// Created by FilterGraph::EnumFilters; holds a reference on its graph. It walks a snapshot of
// the filters (most recently added first) and answers VFW_E_ENUM_OUT_OF_SYNC from Next and
// Skip once the graph's filter list changed since the snapshot; Reset takes a new snapshot.
// One mutex guards the snapshot and the position, so one enumerator may be shared by threads.
#pragma once

#include <atlbase.h>
#include <dshow.h>

#include <mutex>

#include "com/com_object.h"
#include "dshow/graph_topology.h"

namespace zel_platform {

class FilterGraph;

class FilterEnumerator : public ComObject<IEnumFilters> {
 public:
  explicit FilterEnumerator(FilterGraph* graph);

  STDMETHODIMP Next(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched) override;
  STDMETHODIMP Skip(ULONG cFilters) override;
  STDMETHODIMP Reset() override;
  STDMETHODIMP Clone(IEnumFilters** ppEnum) override;

 private:
  FilterEnumerator(const FilterEnumerator& other, int /*copy tag*/);
  bool InSyncLocked();

  ATL::CComPtr<IUnknown> graphRef_;  // keeps the graph alive
  FilterGraph* graph_;
  std::mutex mutex_;
  FilterRefs snapshot_;   // guarded by mutex_
  uint64_t version_ = 0;  // guarded by mutex_
  size_t position_ = 0;   // guarded by mutex_
};

}  // namespace zel_platform
