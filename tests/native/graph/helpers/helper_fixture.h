// helper_fixture.h — a COM apartment and a real graph manager per test, with shorthands for
// building graphs of TestFilters by hand (the graph manager's intelligent connection is not
// used: pins are connected directly).
#pragma once

#include <gtest/gtest.h>

#include <atlbase.h>
#include <dshow.h>

#include <set>
#include <string>
#include <vector>

#include "control/com.h"
#include "helper_filters.h"

namespace helpers_test {

inline ATL::CComPtr<TestFilter> MakeFilter(const std::vector<PinSpec>& pins) {
  ATL::CComPtr<TestFilter> f;
  f.Attach(new TestFilter(pins));
  return f;
}

// A filter with `inputs` untyped input pins In0.. and `outputs` output pins Out0.. of `type`.
inline ATL::CComPtr<TestFilter> MakeChainFilter(int inputs, int outputs, TypeList type = {}) {
  std::vector<PinSpec> pins;
  for (int i = 0; i < inputs; ++i) pins.push_back({PINDIR_INPUT, L"In" + std::to_wstring(i), {}});
  for (int i = 0; i < outputs; ++i) pins.push_back({PINDIR_OUTPUT, L"Out" + std::to_wstring(i), type});
  return MakeFilter(pins);
}

class HelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    liveObjects_ = zel_control::LiveComObjectCount();
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    ASSERT_EQ(graph_.CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER), S_OK);
  }
  void TearDown() override {
    for (auto& f : made_) f->SeverAll();
    made_.clear();
    graph_ = nullptr;
    CoUninitialize();
    // Every filter, pin, enumerator and graph of the test is gone: nothing a helper handed out
    // or took was left with a reference too many.
    EXPECT_EQ(zel_control::LiveComObjectCount(), liveObjects_);
  }

  // Adds a filter to the test's graph and keeps it for clean-up.
  TestFilter* Add(ATL::CComPtr<TestFilter> f, const wchar_t* name, IGraphBuilder* graph = nullptr) {
    EXPECT_TRUE(SUCCEEDED((graph != nullptr ? graph : graph_.p)->AddFilter(f, name))) << name;
    made_.push_back(f);
    return f;
  }
  // Keeps a filter that is not in any graph for clean-up.
  TestFilter* Keep(ATL::CComPtr<TestFilter> f) {
    made_.push_back(f);
    return f;
  }
  void Connect(TestPin* out, TestPin* in) { ASSERT_EQ(out->Connect(in, nullptr), S_OK); }

  // The names of the filters in a graph.
  static std::set<std::wstring> Names(IGraphBuilder* graph) {
    std::set<std::wstring> names;
    ATL::CComPtr<IEnumFilters> walk;
    if (FAILED(graph->EnumFilters(&walk))) return names;
    IBaseFilter* f = nullptr;
    ULONG n = 0;
    while (walk->Next(1, &f, &n) == S_OK) {
      FILTER_INFO info = {};
      f->QueryFilterInfo(&info);
      if (info.pGraph != nullptr) info.pGraph->Release();
      names.insert(info.achName);
      f->Release();
    }
    return names;
  }
  std::set<std::wstring> Names() { return Names(graph_); }

  ATL::CComPtr<IGraphBuilder> graph_;
  std::vector<ATL::CComPtr<TestFilter>> made_;
  long liveObjects_ = 0;
};

}  // namespace helpers_test
