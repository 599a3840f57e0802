// A time remapper put into the link between a virtual device's capture pin and the AVI
// multiplexer of a capture file, with and without the Smart Tee that a device without a
// preview pin previews through.
#include "graph/time_remapper_insert.h"

#include <gtest/gtest.h>

#include <atlbase.h>
#include <dshow.h>

#include <string>

#include "control/devices.h"
#include "graph/filter_binding.h"
#include "graph/pin_lookup.h"
#include "support/temp_dir.h"

namespace {

// Follows the pin's link and returns the name of the filter at the other end. A null pin, an open
// pin and a failed query all give an empty string, so a comparison with L"" tells whether the pin
// is linked at all.
std::wstring PeerFilter(IPin* pin) {
  ATL::CComPtr<IPin> peer;
  PIN_INFO info{};
  if (pin == nullptr || FAILED(pin->ConnectedTo(&peer)) || FAILED(peer->QueryPinInfo(&info))) return L"";
  ATL::CComPtr<IBaseFilter> owner;
  // QueryPinInfo returns the filter with a reference already added. Attach takes that reference
  // over without adding one, so it is dropped when owner goes out of scope.
  owner.Attach(info.pFilter);
  return GetFilterName(owner);
}

// Accepts a null filter, so a lookup on a missing Smart Tee ends as an empty name in PeerFilter
// and not as a crash.
ATL::CComPtr<IPin> Pin(IBaseFilter* filter, const wchar_t* id) {
  ATL::CComPtr<IPin> pin;
  if (filter == nullptr || FAILED(filter->FindPin(id, &pin))) return nullptr;
  return pin;
}

ATL::CComPtr<IBaseFilter> Filter(IGraphBuilder* graph, const wchar_t* name) {
  ATL::CComPtr<IBaseFilter> f;
  if (FAILED(graph->FindFilterByName(name, &f))) return nullptr;
  return f;
}

class RemapperInsert : public testing::Test {
 protected:
  void SetUp() override {
    // CoInitialize answers S_FALSE on a thread that is already initialized. That is a success
    // which also needs its CoUninitialize, hence the test for >= 0.
    ASSERT_GE(CoInitialize(nullptr), 0);
    ASSERT_EQ(graph.CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    ASSERT_EQ(builder.CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    ASSERT_EQ(builder->SetFiltergraph(graph), S_OK);
  }
  // The interfaces must go before CoUninitialize. Release also leaves the smart pointers null, so
  // the next SetUp can pass their addresses as out parameters again.
  void TearDown() override {
    mux.Release();
    device.Release();
    builder.Release();
    graph.Release();
    zel_control::RemoveAllVirtualDevices();
    CoUninitialize();
  }
  // The device in the graph and an AVI file set up as the sink.
  void AddDevice(int kind, const std::wstring& name) {
    // Audio devices are looked up by their plain name, video devices by a path: "Remap Cam"
    // becomes \\?\zel#virtual#Remap Cam.
    const std::wstring key = kind == kDeviceAudio ? name : L"\\\\?\\zel#virtual#" + name;
    ASSERT_EQ(GetDevice(kind, key.c_str(), &device), S_OK);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(graph->AddFilter(device, name.c_str()), S_OK);
    const std::wstring file = (dir / "out.avi").wstring();
    ASSERT_EQ(builder->SetOutputFileName(&MEDIASUBTYPE_Avi, file.c_str(), &mux, nullptr), S_OK);
  }
  zel_test::TempDir dir;
  ATL::CComPtr<IGraphBuilder> graph;
  ATL::CComPtr<ICaptureGraphBuilder2> builder;
  ATL::CComPtr<IBaseFilter> device;
  ATL::CComPtr<IBaseFilter> mux;
};

TEST_F(RemapperInsert, SitsBetweenTheCapturePinOrItsSmartTeeAndTheMultiplexer) {
  struct Case {
    const char* what;
    int kind;
    bool previewPin;
    const wchar_t* remapper;
  };
  const Case cases[] = {
      {"webcam with a preview pin", kRemapVideo, true, L"zel_TimeRemapper"},
      {"webcam previewing through a Smart Tee", kRemapVideo, false, L"zel_TimeRemapper"},
      {"microphone previewing through a Smart Tee", kRemapAudio, false, L"zel_AudioTimeRemapper"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The framework has already run SetUp once before the body. Tearing down first gives each case
    // a new graph and keeps the COM calls paired, since the last case is closed by the framework's
    // own TearDown.
    TearDown();
    SetUp();
    const GUID& type = c.kind == kRemapAudio ? MEDIATYPE_Audio : MEDIATYPE_Video;
    if (c.kind == kRemapAudio) {
      zel_control::VirtualMicrophone mic;
      mic.name = L"Remap Mic";
      zel_control::AddVirtualMicrophone(mic);
      AddDevice(kDeviceAudio, mic.name);
    } else {
      zel_control::VirtualWebcam cam;
      cam.name = L"Remap Cam";
      cam.previewPin = c.previewPin;
      zel_control::AddVirtualWebcam(cam);
      AddDevice(kDeviceVideo, cam.name);
    }
    // A failed ASSERT inside AddDevice returns from AddDevice only, so the test has to stop itself
    // here.
    ASSERT_FALSE(HasFatalFailure());
    // Any success code will do: RenderStream reports a preview routed through a Smart Tee with
    // VFW_S_NOPREVIEWPIN, not S_OK.
    ASSERT_TRUE(SUCCEEDED(builder->RenderStream(&PIN_CATEGORY_PREVIEW, &type, device, nullptr, nullptr)));
    ASSERT_EQ(builder->RenderStream(&PIN_CATEGORY_CAPTURE, &type, device, nullptr, mux), S_OK);

    EXPECT_EQ(AddTimeRemapper(builder, graph, device, c.kind), S_OK);
    ATL::CComPtr<IBaseFilter> remapper = Filter(graph, c.remapper);
    ASSERT_NE(remapper, nullptr);
    ATL::CComPtr<IPin> capture = Pin(device, L"Capture");
    ATL::CComPtr<IBaseFilter> tee = Filter(graph, L"Smart Tee");
    if (!c.previewPin) {
      ASSERT_NE(tee, nullptr);
      EXPECT_EQ(PeerFilter(capture), L"Smart Tee") << "the device still feeds its tee";
      // With a tee the expected order is device, tee, remapper, multiplexer. Only the capture
      // branch is cut, so the tee's preview output keeps its peer.
      EXPECT_EQ(PeerFilter(Pin(tee, L"Capture")), c.remapper);
      EXPECT_NE(PeerFilter(Pin(tee, L"Preview")), L"") << "the preview stays";
    } else {
      EXPECT_EQ(PeerFilter(capture), c.remapper);
    }
    ATL::CComPtr<IPin> out;
    ASSERT_EQ(GetConnectedPin(remapper, PINDIR_OUTPUT, &out), S_OK);
    EXPECT_EQ(PeerFilter(out), L"AVI Mux");
  }
}

TEST_F(RemapperInsert, WithoutALinkToCutNothingIsLeftInTheGraph) {
  zel_control::VirtualWebcam cam;
  cam.name = L"Idle Cam";
  zel_control::AddVirtualWebcam(cam);
  AddDevice(kDeviceVideo, cam.name);
  ASSERT_FALSE(HasFatalFailure());
  // The capture pin is open: there is no link to put a remapper into.
  EXPECT_EQ(AddTimeRemapper(builder, graph, device, kRemapVideo), E_FAIL);
  // A remapper that was added before the call failed would still be found here by its name.
  EXPECT_EQ(Filter(graph, L"zel_TimeRemapper"), nullptr);
  // A source without any capture pin (the multiplexer has none).
  EXPECT_EQ(AddTimeRemapper(builder, graph, mux, kRemapAudio), E_FAIL);
  EXPECT_EQ(Filter(graph, L"zel_AudioTimeRemapper"), nullptr);
  EXPECT_EQ(AddTimeRemapper(builder, graph, nullptr, kRemapVideo), E_FAIL);
}

}  // namespace
