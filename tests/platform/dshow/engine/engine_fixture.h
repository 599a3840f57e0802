// engine_fixture.h — a graph manager made as zel makes it, with helpers to add typed fakes and
// to list what the graph holds afterwards.
#pragma once

#include <gtest/gtest.h>

#include <atlbase.h>
#include <dshow.h>

#include <algorithm>
#include <string>
#include <vector>

#include "control/clock.h"
#include "engine_fakes.h"

namespace zel_test {

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(CoInitialize(nullptr), 0);
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     reinterpret_cast<void**>(&graph_)));
  }
  void TearDown() override {
    graph_ = nullptr;
    zel_control::ResetClock();
    CoUninitialize();
  }

  // A fake of `kind` (with this spec) added to the graph under its spec's name.
  ATL::CComPtr<FakeTypedFilter> AddFake(int kind, FakeSpec spec) {
    SpecOf(kind) = std::move(spec);
    ATL::CComPtr<FakeTypedFilter> f = MakeFake(kind);
    EXPECT_GE(graph_->AddFilter(f, SpecOf(kind).name.c_str()), 0);
    return f;
  }

  // The names of the filters in the graph, sorted.
  std::vector<std::wstring> FilterNames() {
    std::vector<std::wstring> names;
    ATL::CComPtr<IEnumFilters> e;
    if (FAILED(graph_->EnumFilters(&e))) return names;
    for (;;) {
      ATL::CComPtr<IBaseFilter> f;
      if (e->Next(1, &f, nullptr) != S_OK) break;
      FILTER_INFO info{};
      f->QueryFilterInfo(&info);
      if (info.pGraph != nullptr) info.pGraph->Release();
      names.emplace_back(info.achName);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  static bool Connected(IPin* pin) {
    ATL::CComPtr<IPin> peer;
    return SUCCEEDED(pin->ConnectedTo(&peer)) && peer != nullptr;
  }

  // The name of the filter on the other end of a pin ("" when not connected).
  static std::wstring PeerFilterName(IPin* pin) {
    ATL::CComPtr<IPin> peer;
    if (FAILED(pin->ConnectedTo(&peer)) || peer == nullptr) return L"";
    PIN_INFO pi{};
    peer->QueryPinInfo(&pi);
    FILTER_INFO fi{};
    pi.pFilter->QueryFilterInfo(&fi);
    if (fi.pGraph != nullptr) fi.pGraph->Release();
    pi.pFilter->Release();
    return fi.achName;
  }

  ATL::CComPtr<IGraphBuilder> graph_;
};

}  // namespace zel_test
