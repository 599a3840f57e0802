// The dialogs of a capture graph's devices from Java: which exist, and opening one while the
// platform's property frame hook plays the user (the graph stopped, or running for the
// filter's own pages, and rebuilt afterwards).
#include <gtest/gtest.h>

#include <atomic>

#include "capture_fixture.h"
#include "support/capture_stdout.inl"
#include "support/jvm.h"

namespace {

using namespace capture_test;

class CaptureDialogs : public CaptureTest {
 protected:
  int Caps(int selector) { return zel_test::CallInt(capture, "getDialogCaps", "(I)I", selector); }
  int Show(int selector, int code, const char* title = "Capture window") {
    return zel_test::CallInt(capture, "showDialog", "(IILjava/lang/String;)I", selector, code,
                             title != nullptr ? zel_test::NewString(title) : nullptr);
  }
};

TEST_F(CaptureDialogs, EachDeviceReportsTheDialogsItHas) {
  zel_control::VirtualWebcam tee;
  tee.name = L"Tee Cam";
  tee.previewPin = false;
  zel_control::AddVirtualWebcam(tee);
  zel_control::VirtualWebcam plain;
  plain.name = L"Plain Cam";
  plain.procAmp = false;
  plain.cameraControl = false;
  zel_control::AddVirtualWebcam(plain);
  zel_control::VirtualTvCard card{L"TV Card"};
  card.secondCrossbar = true;
  zel_control::AddVirtualTvCard(card);
  zel_control::AddVirtualTvCard({L"TV Single"});
  zel_control::AddVirtualVfwDevice({L"VfW Cam"});
  zel_control::VirtualVfwDevice all{L"VfW All"};
  all.dialogs = 1 | 2 | 4;
  zel_control::AddVirtualVfwDevice(all);
  Open();
  EXPECT_EQ(Caps(0), 0) << "no video device yet";
  EXPECT_EQ(Caps(1), 0) << "no audio device yet";
  struct Case {
    const char* path;
    int mask;
  };
  // The filter's pages (8) come with its picture or camera settings; the stream format pages
  // (16) are on the capture pin.
  const Case cases[] = {
      {"\\\\?\\zel#virtual#Test Cam", 8 | 16},
      {"\\\\?\\zel#virtual#Tee Cam", 8 | 16},
      {"\\\\?\\zel#virtual#Plain Cam", 16},
      // A TV card adds its crossbars (the second one in front of the first), tuner and TV audio.
      {"\\\\?\\zel#virtual#TV Card", 8 | 16 | 64 | 128 | 256 | 512},
      {"\\\\?\\zel#virtual#TV Single", 8 | 16 | 64 | 256 | 512},
      // A Video for Windows driver's dialogs only; without a DevicePath the name is the path.
      {"VfW Cam", 1 | 2},
      {"VfW All", 1 | 2 | 4},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Add(Device(c.path, 0))) << c.path;
    EXPECT_EQ(Caps(0), c.mask) << c.path;
    EXPECT_EQ(Caps(3), 0) << "bit 0 set: the audio device's, and there is none yet";
  }
  ASSERT_TRUE(AddMic());
  EXPECT_EQ(Caps(1), 0) << "the microphone brings no pages";
}

TEST_F(CaptureDialogs, AFormatDialogRebuildsTheBranchInTheFormatTheUserChose) {
  Open();
  ASSERT_TRUE(AddCam());
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(Frame()[1], 640);
  std::atomic<int> stateSeen{-1};
  zel_control::SetPropertyFrameHook([&](const zel_control::PropertyFrameShown& shown) {
    stateSeen = GraphState();
    ASSERT_EQ(shown.objects.size(), 1u);
    auto* object = static_cast<IUnknown*>(const_cast<void*>(shown.objects[0]));
    ATL::CComQIPtr<IAMStreamConfig> config(object);
    ASSERT_NE(config, nullptr);
    int count = 0;
    int size = 0;
    ASSERT_EQ(config->GetNumberOfCapabilities(&count, &size), S_OK);
    VIDEO_STREAM_CONFIG_CAPS caps{};
    AM_MEDIA_TYPE* type = nullptr;
    ASSERT_EQ(config->GetStreamCaps(1, &type, reinterpret_cast<BYTE*>(&caps)), S_OK);  // 320x240
    EXPECT_EQ(config->SetFormat(type), S_OK);
    CoTaskMemFree(type->pbFormat);
    CoTaskMemFree(type);
  });
  EXPECT_EQ(Show(0, 16), 0);
  EXPECT_EQ(stateSeen.load(), State_Stopped) << "the device's branch is out while the dialog is open";
  const std::vector<zel_control::PropertyFrameShown> frames = zel_control::PropertyFramesShown();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].x, 30u);
  EXPECT_EQ(frames[0].y, 30u);
  EXPECT_EQ(frames[0].owner, nullptr) << "no window of that title";
  EXPECT_EQ(GraphState(), State_Running);
  const std::vector<int> frame = Frame();
  EXPECT_GT(frame[0], 0);
  EXPECT_EQ(frame[1], 320);
  EXPECT_EQ(frame[2], 240);
}

TEST_F(CaptureDialogs, TheFiltersOwnPagesOpenOnTheRunningGraph) {
  Open();
  ASSERT_TRUE(AddCam());
  ASSERT_EQ(Start(), 0);
  std::atomic<int> stateSeen{-1};
  zel_control::SetPropertyFrameHook([&](const zel_control::PropertyFrameShown&) { stateSeen = GraphState(); });
  const std::vector<std::wstring> before = GraphFilters();
  EXPECT_EQ(Show(0, 8, nullptr), 0);
  EXPECT_EQ(stateSeen.load(), State_Running);
  EXPECT_EQ(zel_control::PropertyFramesShown().size(), 1u);
  EXPECT_EQ(GraphFilters(), before) << "nothing rebuilt";
  EXPECT_GT(Frame()[0], 0);
}

TEST_F(CaptureDialogs, RefusedAndUnknownDialogs) {
  Open();
  ASSERT_TRUE(AddCam("none", 1));  // a fixed capture format
  ASSERT_EQ(Start(), 0);
  const std::vector<std::wstring> before = GraphFilters();
  EXPECT_EQ(Show(0, 16), -5) << "its dialog would undo the chosen format";
  EXPECT_TRUE(zel_control::PropertyFramesShown().empty());
  EXPECT_EQ(GraphFilters(), before);
  EXPECT_EQ(GraphState(), State_Running);

  int r = 0;
  const std::string out = zel_test::CaptureStdout([&] { r = Show(0, 5); });
  EXPECT_EQ(r, 0);
  EXPECT_NE(out.find("no dialog"), std::string::npos) << out;
  EXPECT_EQ(GraphState(), State_Running) << "rebuilt and running again";
  EXPECT_GT(Frame()[0], 0);
  EXPECT_EQ(Show(1, 8), 0) << "no audio device: nothing to show, nothing stopped";
  EXPECT_EQ(GraphState(), State_Running);
  EXPECT_TRUE(zel_control::PropertyFramesShown().empty());
}

}  // namespace
