// graph_enum.cpp — see graph_enum.h.
#include "dshow/graph_enum.h"

#include "dshow/filter_graph.h"

namespace zel_platform {

// Walks a snapshot of the graph's filters, taken newest first together with the graph's version
// number. Next and Skip compare that version with the current one and refuse to go on once they
// differ, until Reset takes a new snapshot and starts from its beginning. Clone copies snapshot,
// version and position, so the copy continues from the same place.
FilterEnumerator::FilterEnumerator(FilterGraph* graph) : graphRef_(graph->GetUnknown()), graph_(graph) {
  snapshot_ = graph_->FiltersNewestFirst(&version_);
}

FilterEnumerator::FilterEnumerator(const FilterEnumerator& other, int)
    : graphRef_(other.graphRef_), graph_(other.graph_), snapshot_(other.snapshot_), version_(other.version_),
      position_(other.position_) {}

// Called with mutex_ held, since Reset rewrites version_.
bool FilterEnumerator::InSyncLocked() { return graph_->FilterVersion() == version_; }

STDMETHODIMP FilterEnumerator::Next(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched) {
  if (ppFilter == nullptr || (cFilters > 1 && pcFetched == nullptr)) return E_POINTER;
  if (pcFetched != nullptr) *pcFetched = 0;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!InSyncLocked()) return VFW_E_ENUM_OUT_OF_SYNC;
  ULONG fetched = 0;
  while (fetched < cFilters && position_ < snapshot_.size()) {
    ppFilter[fetched] = snapshot_[position_++];
    // Each pointer handed out carries its own reference, which the caller releases.
    ppFilter[fetched]->AddRef();
    ++fetched;
  }
  if (pcFetched != nullptr) *pcFetched = fetched;
  return fetched == cFilters ? S_OK : S_FALSE;
}

STDMETHODIMP FilterEnumerator::Skip(ULONG cFilters) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!InSyncLocked()) return VFW_E_ENUM_OUT_OF_SYNC;
  const size_t left = snapshot_.size() - position_;
  // Comparing with what is left avoids overflowing position_: with 5 filters at position 3,
  // Skip(4) moves to 5 and answers S_FALSE.
  if (cFilters > left) {
    position_ = snapshot_.size();
    return S_FALSE;
  }
  position_ += cFilters;
  return S_OK;
}

STDMETHODIMP FilterEnumerator::Reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  snapshot_ = graph_->FiltersNewestFirst(&version_);
  position_ = 0;
  return S_OK;
}

STDMETHODIMP FilterEnumerator::Clone(IEnumFilters** ppEnum) {
  if (ppEnum == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> lock(mutex_);
  *ppEnum = new FilterEnumerator(*this, 0);
  return S_OK;
}

}  // namespace zel_platform
