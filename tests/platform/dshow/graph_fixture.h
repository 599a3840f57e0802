// graph_fixture.h — a graph manager made the way zel makes it (COM initialised,
// CoCreateInstance of CLSID_FilterGraph with context 7), with the live-object count taken
// before it so a test can check that releasing the graph freed everything.
#pragma once

#include <gtest/gtest.h>

#include <atlbase.h>
#include <dshow.h>

#include "control/clock.h"
#include "control/com.h"
#include "control/dshow.h"
#include "fake_filter.h"

namespace zel_test {

class GraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(CoInitialize(nullptr), 0);
    liveObjectsAtStart_ = zel_control::LiveComObjectCount();
    liveGraphsAtStart_ = zel_control::LiveFilterGraphCount();
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, 7, IID_IGraphBuilder,
                                     reinterpret_cast<void**>(&graph_)));
    ASSERT_NE(nullptr, graph_.p);
    ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control_)));
    ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IMediaEventEx, reinterpret_cast<void**>(&events_)));
    log_ = NewCallLog();
  }

  void TearDown() override {
    zel_control::ResetClock();
    control_ = nullptr;
    events_ = nullptr;
    graph_ = nullptr;
    CoUninitialize();
  }

  // A fake filter added to the graph under `name`; the graph and the test share it.
  ATL::CComPtr<FakeFilter> Add(const std::string& tag, FakeFilterOptions options, const wchar_t* name = nullptr) {
    ATL::CComPtr<FakeFilter> f;
    f.Attach(new FakeFilter(tag, log_, options));
    std::wstring wide(tag.begin(), tag.end());
    EXPECT_GE(graph_->AddFilter(f, name != nullptr ? name : wide.c_str()), 0);
    return f;
  }
  static FakeFilterOptions Source() { return {0, 1}; }
  static FakeFilterOptions Transform() { return {1, 1}; }
  static FakeFilterOptions Renderer() { return {1, 0}; }

  void ConnectPins(IPin* out, IPin* in) { ASSERT_EQ(S_OK, graph_->ConnectDirect(out, in, nullptr)); }

  // Releases the test's references and checks that nothing built on the COM base is left.
  void ExpectAllReleased() {
    control_ = nullptr;
    events_ = nullptr;
    graph_ = nullptr;
    EXPECT_EQ(liveGraphsAtStart_, zel_control::LiveFilterGraphCount());
    EXPECT_EQ(liveObjectsAtStart_, zel_control::LiveComObjectCount());
  }

  long liveObjectsAtStart_ = 0;
  long liveGraphsAtStart_ = 0;
  ATL::CComPtr<IGraphBuilder> graph_;
  ATL::CComPtr<IMediaControl> control_;
  ATL::CComPtr<IMediaEventEx> events_;
  CallLog log_;
};

}  // namespace zel_test
