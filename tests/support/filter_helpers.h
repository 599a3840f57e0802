// filter_helpers.h — what graph tests keep asking of filters: a registered class made by its
// CLSID, the n-th pin of one direction, the names of a graph's filters, and a grabber callback
// that lives on the test's stack.
#pragma once

#include <gtest/gtest.h>

#include <atlbase.h>
#include <dshow.h>
#include <qedit.h>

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

// The names of a graph's filters, sorted; empty for a null graph.
inline std::vector<std::wstring> FilterNames(IFilterGraph* graph) {
  std::vector<std::wstring> names;
  ATL::CComPtr<IEnumFilters> filters;
  if (graph == nullptr || FAILED(graph->EnumFilters(&filters))) return names;
  IBaseFilter* f = nullptr;
  while (filters->Next(1, &f, nullptr) == S_OK) {
    FILTER_INFO info{};
    if (SUCCEEDED(f->QueryFilterInfo(&info))) {
      names.emplace_back(info.achName);
      if (info.pGraph != nullptr) info.pGraph->Release();
    }
    f->Release();
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A sample grabber callback that lives on the test's stack (the grabber's references do not
// own it) and is told each buffer: subclasses give BufferCB.
class BufferCallback : public ISampleGrabberCB {
 public:
  virtual ~BufferCallback() = default;
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_ISampleGrabberCB)) {
      *ppv = static_cast<ISampleGrabberCB*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP SampleCB(double, IMediaSample*) override { return S_OK; }
};

}  // namespace zel_test
