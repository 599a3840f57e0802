// A capture graph object driven directly, without a Java VM, so that the sanitizer builds
// watch it: a webcam and a microphone recorded into an AVI file through the linked time
// remappers while the devices stream, a device lost and back reported from another thread as
// the event thread would, and teardown while the streams run.
#include <gtest/gtest.h>

#include <dshow.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "control/clock.h"
#include "control/devices.h"
#include "control/registry.h"
#include "graph/graph_surgery.h"
#include "kinds/capture/capture.h"
#include "support/temp_dir.h"

namespace {

constexpr int kBufferDelivery = 0x2;

class CaptureObject : public CDSCapture {
 public:
  IGraphBuilder* builder() { return graphBuilder; }
  IMediaControl* control() { return mediaControl; }
};

bool InGraph(IGraphBuilder* graph, const wchar_t* name) {
  ATL::CComPtr<IBaseFilter> f;
  return SUCCEEDED(graph->FindFilterByName(name, &f)) && f != nullptr;
}

void RunClockFor(int64_t ms) {
  const int64_t until = zel_control::ClockNowMs() + ms;
  while (zel_control::ClockNowMs() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(CaptureObjectTest, RecordsWhileADeviceIsReportedLostFromAnotherThread) {
  zel_test::TempDir dir;
  zel_control::SetRegistryDirectory((dir / "registry").string());
  zel_control::SetMachineDevicesHidden(true);
  zel_control::SetClockScale(10);
  zel_control::VirtualWebcam cam;
  cam.name = L"Object Cam";
  zel_control::AddVirtualWebcam(cam);
  zel_control::VirtualMicrophone mic;
  mic.name = L"Object Mic";
  zel_control::AddVirtualMicrophone(mic);
  ASSERT_GE(CoInitialize(nullptr), 0);
  {
    CaptureObject capture;
    ASSERT_EQ(capture.createGraphBuilder(), S_OK);
    ASSERT_EQ(capture.setupDSCapture(kBufferDelivery), 0);
    ASSERT_EQ(capture.addDeviceToGraph(0, L"\\\\?\\zel#virtual#Object Cam", L"none", 0, L"none", L"none"), S_OK);
    ASSERT_EQ(capture.addDeviceToGraph(1, L"Object Mic", L"none", 0, L"none", L"none"), S_OK);
    const std::wstring path = (dir / "object.avi").wstring();
    ASSERT_EQ(capture.setCapFile(0, path.c_str(), L"none", -1, L"none", -1, true), 0);
    EXPECT_TRUE(InGraph(capture.builder(), L"zel_TimeRemapper"));
    EXPECT_TRUE(InGraph(capture.builder(), L"zel_AudioTimeRemapper"));
    EXPECT_EQ(capture.toggleRecording(), 1);
    RunClockFor(1500);

    // What the event thread does for EC_DEVICE_LOST, on a thread of its own while a native
    // asks for the dropped frames.
    ATL::CComPtr<IBaseFilter> mic;
    ASSERT_EQ(capture.builder()->FindFilterByName(L"Object Mic", &mic), S_OK);
    std::atomic<bool> done{false};
    std::thread events([&] {
      capture.onDeviceLost(mic, 0);
      done = true;
    });
    while (!done) capture.getDroppedFrames();
    events.join();
    EXPECT_EQ(capture.lastError(), 50);
    OAFilterState state = State_Running;
    capture.control()->GetState(1000, &state);
    EXPECT_EQ(state, State_Stopped);
    capture.onDeviceLost(mic, 1);
    EXPECT_EQ(capture.lastError(), 51);

    // Running again, then torn down while the devices stream.
    ASSERT_GE(capture.control()->Run(), 0);
    RunClockFor(500);
    EXPECT_NE(capture.getNativeDevicePointer(0), -1);
    capture.teardown();
    EXPECT_EQ(capture.getNativeDevicePointer(0), -1);
    EXPECT_EQ(capture.getNativeDevicePointer(1), -1);
    EXPECT_GT(std::filesystem::file_size(dir / "object.avi"), 100000u) << "frames reached the file";
  }
  CoUninitialize();
  zel_control::RemoveAllVirtualDevices();
  zel_control::SetMachineDevicesHidden(false);
  zel_control::ResetClock();
}

}  // namespace
