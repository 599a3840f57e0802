// filter_helpers.h — what graph tests keep asking of filters: a registered class made by its
// CLSID, the n-th pin of one direction, and the names of a graph's filters.
#pragma once

#include <gtest/gtest.h>

#include <atlbase.h>
#include <dshow.h>

#include <algorithm>
#include <string>
#include <vector>

namespace zel_test {

// The object of clsid as interface I; a failure to create it fails the test.
template <class I = IBaseFilter>
ATL::CComPtr<I> CreateFilter(REFCLSID clsid) {
  ATL::CComPtr<I> p;
  EXPECT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, __uuidof(I), reinterpret_cast<void**>(&p)));
  return p;
}

// The n-th pin of a direction, counted from 0; null when there is none.
inline ATL::CComPtr<IPin> NthPin(IBaseFilter* f, PIN_DIRECTION dir, int n = 0) {
  ATL::CComPtr<IEnumPins> pins;
  if (f == nullptr || FAILED(f->EnumPins(&pins))) return nullptr;
  ATL::CComPtr<IPin> pin;
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION d;
    pin->QueryDirection(&d);
    if (d == dir && n-- == 0) return pin;
    pin = nullptr;
  }
  return nullptr;
}

// The names of the graph's filters, sorted.
inline std::vector<std::wstring> FilterNames(IFilterGraph* graph) {
  std::vector<std::wstring> names;
  ATL::CComPtr<IEnumFilters> filters;
  if (graph == nullptr || FAILED(graph->EnumFilters(&filters))) return names;
  for (ATL::CComPtr<IBaseFilter> f; filters->Next(1, &f, nullptr) == S_OK; f.Release()) {
    FILTER_INFO info = {};
    if (FAILED(f->QueryFilterInfo(&info))) continue;
    if (info.pGraph != nullptr) info.pGraph->Release();
    names.emplace_back(info.achName);
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace zel_test
