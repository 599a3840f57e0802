// A capture graph built from Java: devices added with their previews, a device added again or
// replaced, a device without a preview pin, a lost device, the locked volume.
#include <gtest/gtest.h>

#include "capture_fixture.h"
#include "support/jvm.h"
#include "support/capture_stdout.inl"

namespace {

using namespace capture_test;

TEST_F(CaptureTest, WebcamAndMicrophonePreviewIntoJava) {
  Open();
  EXPECT_EQ(Controls(0), -1) << "no video device yet";
  EXPECT_EQ(Controls(1), -1);
  ASSERT_TRUE(AddCam());
  EXPECT_EQ(GraphState(), State_Running) << "a video rendering runs the graph";
  ASSERT_TRUE(AddMic());
  EXPECT_EQ(GraphState(), State_Paused) << "the first audio device leaves it paused";
  ASSERT_EQ(Start(), 0);
  const std::vector<int> frame = Frame();
  EXPECT_GT(frame[0], 0);
  EXPECT_EQ(frame[1], 640);
  EXPECT_EQ(frame[2], 480);
  EXPECT_GT(Audio(), 0);
  EXPECT_NE(Controls(0), -1);
  EXPECT_NE(Controls(1), -1);
  // The frame time of the device's first format (30 frames a second) in milliseconds.
  auto info = static_cast<jlongArray>(zel_test::CallObject(capture, "movieInfo", "()[J"));
  jlong frameMs = 0;
  zel_test::Env()->GetLongArrayRegion(info, 1, 1, &frameMs);
  EXPECT_EQ(frameMs, 33);
  const std::vector<std::wstring> filters = GraphFilters();
  EXPECT_TRUE(Has(filters, L"\\\\?\\zel#virtual#Test Cam")) << "a device's graph name is its path";
  EXPECT_TRUE(Has(filters, kMicName));
  EXPECT_TRUE(Has(filters, L"Grabber"));
  EXPECT_TRUE(Has(filters, L"SndGrabber"));
}

TEST_F(CaptureTest, TheSameDeviceStaysAndAnotherReplacesIt) {
  zel_control::VirtualWebcam other;
  other.name = L"Other Cam";
  zel_control::AddVirtualWebcam(other);
  Open();
  ASSERT_TRUE(AddCam());
  ATL::CComPtr<IBaseFilter> first = GraphFilter(L"\\\\?\\zel#virtual#Test Cam");
  const jlong controls = Controls(0);
  ASSERT_TRUE(AddCam());
  EXPECT_EQ(GraphFilter(L"\\\\?\\zel#virtual#Test Cam"), first) << "the same filter object";
  EXPECT_EQ(Controls(0), controls) << "and the same controls";
  EXPECT_EQ(GraphState(), State_Running);
  EXPECT_GT(Frame()[0], 0);

  ASSERT_TRUE(Add(Device("\\\\?\\zel#virtual#Other Cam", 0)));
  const std::vector<std::wstring> filters = GraphFilters();
  EXPECT_FALSE(Has(filters, L"\\\\?\\zel#virtual#Test Cam"));
  EXPECT_TRUE(Has(filters, L"\\\\?\\zel#virtual#Other Cam"));
  EXPECT_NE(Controls(0), controls) << "a new device, new controls";
  EXPECT_GT(Frame()[0], 0);

  EXPECT_FALSE(Add(Device("\\\\?\\zel#virtual#No Such Cam", 0)));
  // Null texts mean "none": no demultiplexer or decoder named, no pin, no device at all.
  const char* sig = "(Lde/tavrino/zel/DSFilterInfo;Ljava/lang/String;Ljava/lang/String;)Z";
  jobject nullPin = Device(kCam, 0);
  zel_test::Env()->SetObjectField(nullPin, zel_test::Env()->GetFieldID(zel_test::FindClass("de/tavrino/zel/DSFilterInfo"),
                                                                       "preferredPin", "Ljava/lang/String;"),
                                  nullptr);
  EXPECT_TRUE(zel_test::CallBoolean(capture, "addDevice", sig, nullPin, nullptr, nullptr));
  EXPECT_FALSE(zel_test::CallBoolean(capture, "addDevice", sig, nullptr, nullptr, nullptr));
  EXPECT_TRUE(Add(Device("none", 1))) << "no audio device asked for";
}

TEST_F(CaptureTest, AWebcamWithoutPreviewPinPreviewsThroughASmartTee) {
  zel_control::VirtualWebcam cam;
  cam.name = L"Tee Cam";
  cam.previewPin = false;
  zel_control::AddVirtualWebcam(cam);
  Open();
  ASSERT_TRUE(Add(Device("\\\\?\\zel#virtual#Tee Cam", 0)));
  EXPECT_TRUE(Has(GraphFilters(), L"Smart Tee"));
  EXPECT_GT(Frame()[0], 0);
}

TEST_F(CaptureTest, ALostDeviceStopsTheGraphWithStatus50) {
  Open();
  ASSERT_TRUE(AddCam());
  ASSERT_EQ(Start(), 0);
  ASSERT_GT(Frame()[0], 0);
  const std::string out = zel_test::CaptureStdout([&] {
    ASSERT_TRUE(zel_control::SetDeviceLost(kCamName, true));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (LastError() != 50 && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The event thread stops the graph after it stored the status.
    while (GraphState() != State_Stopped && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  EXPECT_EQ(LastError(), 50);
  EXPECT_EQ(GraphState(), State_Stopped);
  EXPECT_NE(out.find("LOSS"), std::string::npos) << out;
  ASSERT_TRUE(zel_control::SetDeviceLost(kCamName, false));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (LastError() != 51 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(LastError(), 51) << "back, and nothing rebuilt";
}

}  // namespace

namespace {

using namespace capture_test;

TEST_F(CaptureTest, ALockedVolumeHoldsAcrossDevicesAndOnlyValidValuesLock) {
  Open(kBufferDelivery);  // the microphone plays to the sound renderer, which has the volume
  ASSERT_TRUE(AddMic());
  auto lock = [&](float v) { zel_test::CallVoid(capture, "lockVolume", "(F)V", v); };
  auto volume = [&] { return zel_test::CallLong(capture, "getVolume", "()J"); };
  lock(0.25f);
  EXPECT_EQ(volume(), -7500);
  lock(1.5f);
  EXPECT_EQ(volume(), -7500) << "out of range: nothing changes";
  ASSERT_TRUE(AddMic());
  EXPECT_EQ(volume(), -7500) << "applied again after the device was rendered again";
  lock(-1.0f);
  EXPECT_EQ(volume(), -7500) << "ending the lock leaves the volume";
  ASSERT_TRUE(AddMic());
  EXPECT_EQ(volume(), 0) << "the lock has ended: a new renderer keeps its own volume";
}

}  // namespace
