// filter_list.h — the filters of one graph, their names and the order they were added in.
//
// Owned by FilterGraph and guarded by its graph lock (the list has no lock of its own). Each
// entry holds one reference on its filter. Names are unique within the graph; a name that is
// taken gets a numbered suffix (" 0001", " 0002" ...) as the graph manager has always done it.
// Every change bumps version(), which the filter enumerators compare to notice a graph that
// changed under them.
#pragma once

#include <atlbase.h>
#include <dshow.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zel_platform {

struct GraphFilter {
  ATL::CComPtr<IBaseFilter> filter;
  std::wstring name;
};

class FilterList {
 public:
  // Whether the object (compared through IUnknown identity) is in the list.
  bool Contains(IBaseFilter* filter) const;
  const GraphFilter* FindByName(const std::wstring& name) const;
  // The name the filter has in this graph (empty when it is not listed).
  std::wstring NameOf(IBaseFilter* filter) const;
  // The name `requested` will get: S_OK as it is (cut to MAX_FILTER_NAME - 1 characters),
  // VFW_S_DUPLICATE_NAME with a numbered suffix, VFW_E_DUPLICATE_NAME when every number is
  // taken. A null or empty request is numbered from "0001".
  HRESULT UniqueName(const wchar_t* requested, std::wstring* name) const;

  void Add(IBaseFilter* filter, const std::wstring& name);
  // Takes the filter out; its reference moves to the caller (null when it was not listed).
  ATL::CComPtr<IBaseFilter> Remove(IBaseFilter* filter);
  // Empties the list, handing every entry to the caller, most recently added first.
  std::vector<GraphFilter> TakeAll();

  // Most recently added first: the order in which the graph manager enumerates its filters.
  std::vector<ATL::CComPtr<IBaseFilter>> NewestFirst() const;
  size_t size() const { return entries_.size(); }
  uint64_t version() const { return version_; }

 private:
  bool NameTaken(const std::wstring& name) const;
  std::vector<GraphFilter>::const_iterator Find(IBaseFilter* filter) const;

  std::vector<GraphFilter> entries_;  // oldest first
  uint64_t version_ = 0;
};

}  // namespace zel_platform
