// capture_device_fixture.h — a graph, a capture graph builder on it and the manual clock, for
// tests of the virtual capture devices: binding a device of a category by its name, sinks,
// stepping the clock until frames arrive, reading the graph's events. The virtual devices are
// removed after each test.
#pragma once

#include <gtest/gtest.h>

#include <atlbase.h>
#include <dshow.h>
#include <ocidl.h>

#include <map>
#include <string>

#include "control/devices.h"
#include "platform/dshow/graph_fixture.h"
#include "platform/dshow/source/test_sink.h"

namespace zel_test {


constexpr REFERENCE_TIME kSecond = 10000000;
constexpr REFERENCE_TIME kNever = INT64_MAX;  // the stream-control time that cancels

struct Found {
  ATL::CComPtr<IMoniker> moniker;
  bool hasDevicePath = false;
};

inline std::map<std::wstring, Found> Enumerate(REFCLSID category) {
  std::map<std::wstring, Found> out;
  ATL::CComPtr<ICreateDevEnum> devEnum;
  EXPECT_EQ(S_OK, CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                   reinterpret_cast<void**>(&devEnum)));
  ATL::CComPtr<IEnumMoniker> e;
  if (devEnum->CreateClassEnumerator(category, &e, 0) != S_OK) return out;
  for (ATL::CComPtr<IMoniker> m; e->Next(1, &m, nullptr) == S_OK; m.Release()) {
    ATL::CComPtr<IPropertyBag> bag;
    EXPECT_EQ(S_OK, m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag)));
    VARIANT name;
    VariantInit(&name);
    EXPECT_EQ(S_OK, bag->Read(L"FriendlyName", &name, nullptr));
    VARIANT path;
    VariantInit(&path);
    Found f{m, SUCCEEDED(bag->Read(L"DevicePath", &path, nullptr))};
    out[name.bstrVal] = f;
    VariantClear(&name);
    VariantClear(&path);
  }
  return out;
}

class CaptureDeviceTest : public zel_test::GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    zel_control::SetClockManual(true);
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                                     reinterpret_cast<void**>(&builder_)));
    ASSERT_EQ(S_OK, builder_->SetFiltergraph(graph_));
  }
  void TearDown() override {
    if (control_ != nullptr) control_->Stop();
    builder_ = nullptr;
    zel_control::RemoveAllVirtualDevices();
    GraphTest::TearDown();
  }

  // The device of that name, bound and added to the graph under its name.
  ATL::CComPtr<IBaseFilter> AddDevice(REFCLSID category, const std::wstring& name) {
    auto all = Enumerate(category);
    EXPECT_EQ(1u, all.count(name));
    ATL::CComPtr<IBaseFilter> f;
    if (all.count(name) == 0) return f;
    EXPECT_EQ(S_OK, all[name].moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&f)));
    if (f != nullptr) {
      EXPECT_GE(graph_->AddFilter(f, name.c_str()), 0);  // a second one gets a numbered name
    }
    return f;
  }

  ATL::CComPtr<IBaseFilter> AddSink(const GUID& major, TestSink** sink, const wchar_t* name) {
    ATL::CComPtr<IBaseFilter> f = TestSink::Create(major, sink);
    EXPECT_EQ(S_OK, graph_->AddFilter(f, name));
    return f;
  }

  // A 160x120 webcam at 10 frames a second without preview pin, its capture stream rendered
  // into a sink.
  ATL::CComPtr<IBaseFilter> WebcamCapturing(const std::wstring& name, TestSink** capture) {
    zel_control::VirtualWebcam cam{name};
    cam.previewPin = false;
    cam.formats = {{160, 120, 10}};
    zel_control::AddVirtualWebcam(cam);
    ATL::CComPtr<IBaseFilter> dev = AddDevice(CLSID_VideoInputDeviceCategory, name);
    ATL::CComPtr<IBaseFilter> sink = AddSink(MEDIATYPE_Video, capture, L"Capture Sink");
    if (dev == nullptr ||
        builder_->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, dev, nullptr, sink) != S_OK) {
      return nullptr;
    }
    return dev;
  }

  // Steps the clock a little at a time until the sink holds n samples (the condition is what
  // ends the wait; the step count only bounds it).
  bool StepUntil(TestSink* sink, size_t n, int64_t stepMs = 10, int maxSteps = 3000) {
    for (int i = 0; i < maxSteps; ++i) {
      if (sink->Samples().size() >= n) return true;
      zel_control::WaitForClockSleepers(1, 2000);
      zel_control::AdvanceClockMs(stepMs);
    }
    return sink->Samples().size() >= n;
  }

  // The next event of that code, skipping others; false when none is queued.
  bool NextEvent(LONG code, LONG_PTR* p1, LONG_PTR* p2) {
    LONG c = 0;
    LONG_PTR a = 0, b = 0;
    while (events_->GetEvent(&c, &a, &b, 0) == S_OK) {
      const bool match = c == code;
      if (match) {
        *p1 = a;
        *p2 = b;
      }
      if (!match || code != EC_DEVICE_LOST) events_->FreeEventParams(c, a, b);
      if (match) return true;
    }
    return false;
  }

  ATL::CComPtr<ICaptureGraphBuilder2> builder_;
};

}  // namespace zel_test
