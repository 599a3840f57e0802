// DSCapture.getDevices over a scripted world (the machine's own devices hidden): the whole
// list for each combination of query flags, compared exactly; COM on a thread of the other
// apartment.
#include <gtest/gtest.h>

#include <thread>

#include "capture_fixture.h"
#include "support/capture_stdout.inl"
#include "support/jvm.h"

namespace {

using namespace capture_test;
using Strings = std::vector<std::string>;

Strings Devices(int flags, int debug = -1) {
  return zel_test::StringList(zel_test::CallStaticObject(kScenarios, "devices", "(II)Ljava/util/List;", flags, debug));
}

Strings Join(std::initializer_list<Strings> parts) {
  Strings out;
  for (const Strings& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class DeviceEnumeration : public CaptureTest {
 protected:
  void SetUp() override {
    CaptureTest::SetUp();
    zel_control::VirtualWebcam busy;
    busy.name = L"Busy Cam";
    busy.busy = true;
    zel_control::AddVirtualWebcam(busy);
    zel_control::VirtualWebcam tuner;
    tuner.name = L"BDA Cam";
    tuner.devicePath = false;
    tuner.formats = {{320, 240, 25}};
    tuner.previewPin = false;
    zel_control::AddVirtualWebcam(tuner);
    zel_control::VirtualMicrophone busyMic;
    busyMic.name = L"Busy Mic";
    busyMic.busy = true;
    zel_control::AddVirtualMicrophone(busyMic);
  }
};

const Strings kCam = {"videodevice", "Test Cam", "\\\\?\\zel#virtual#Test Cam"};
const Strings kCamFormats = {"formats", "   0,   4, 640, 480,   1,  24,", "   0,   4, 320, 240,   1,  24,",
                             "   0,   4, 160, 120,   1,  24,"};
const Strings kCamPins = Join({{"pin", "video", "Capture", "Capture", "0"}, kCamFormats,
                               {"pin", "video", "Preview", "Preview", "0"}, kCamFormats});
const Strings kBusyCam = {"videodevice", "Busy Cam", "\\\\?\\zel#virtual#Busy Cam"};
const Strings kBusyCamInactive = {"device, inactive", "\\\\?\\zel#virtual#Busy Cam"};
// Without a DevicePath the friendly name stands twice.
const Strings kBdaCam = {"videodevice", "BDA Cam", "BDA Cam"};
const Strings kBdaCamPins = {"pin", "video", "Capture", "Capture", "0", "formats", "   0,   4, 320, 240,   1,  24,"};
const Strings kMic = {"audiodevice", "Test Mic", "\\\\?\\zel#virtual#Test Mic"};
// The capabilities that are no WAVEFORMATEX, or have no format block, are left out.
const Strings kMicPins = {"pin", "audio", "Capture", "Capture", "0", "formats", "   1, 100,   2,44100,176400,  16",
                          "   1, 100,   1,22050,44100,  16"};
const Strings kMicInputs = {"pin", "audio", "Microphone", "Microphone", "1", "pin", "audio", "Line In", "Line In", "1"};
const Strings kBusyMic = {"audiodevice", "Busy Mic", "\\\\?\\zel#virtual#Busy Mic"};
const Strings kDone = {"result 0"};

TEST_F(DeviceEnumeration, TheWholeListForEachQuery) {
  struct Case {
    int flags;
    Strings expected;
  };
  const Case cases[] = {
      {0, Join({kCam, kBusyCam, kBdaCam, kMic, kBusyMic, kDone})},
      {1, Join({kCam, kCamPins, kBusyCam, kBusyCamInactive, kBdaCam, kBdaCamPins, kMic, kMicPins, kBusyMic, kDone})},
      {3, Join({kCam, kCamPins, kBusyCam, kBusyCamInactive, kBdaCam, kBdaCamPins, kMic, kMicPins, kMicInputs,
                kBusyMic, kDone})},
      {4, Join({kMic, kBusyMic, kDone})},
      {8, Join({kCam, kBusyCam, kBdaCam, kDone})},
      {12, kDone},
      {17, Join({kCam, kCamPins, kBusyCam, kBusyCamInactive, kBdaCam, kBdaCamPins, kMic, kMicPins, kBusyMic, kDone})},
      {33, Join({kCam, kCamPins, kBusyCam, kBusyCamInactive, kMic, kMicPins, kBusyMic, kDone})},
  };
  for (const Case& c : cases) EXPECT_EQ(Devices(c.flags), c.expected) << "flags " << c.flags;
}

TEST_F(DeviceEnumeration, TheDebugWordSetsTheLevelAndTheLabelledLines) {
  auto printed = [](int debug) { return zel_test::CaptureStdout([&] { Devices(1, debug); }); };
  const std::string labelled = printed(1);
  EXPECT_NE(labelled.find("Pin, type"), std::string::npos) << labelled;
  EXPECT_NE(labelled.find("cant get audio Capture filter"), std::string::npos) << "the busy microphone";
  // A negative word keeps the level (1): the plain lines print, the labelled ones do not.
  const std::string kept = printed(-1);
  EXPECT_EQ(kept.find("Pin, type"), std::string::npos) << kept;
  EXPECT_NE(kept.find("cant get audio Capture filter"), std::string::npos) << kept;
  EXPECT_EQ(printed(0), "") << "level 0: nothing";
  EXPECT_EQ(printed(-1), "");
}

TEST_F(DeviceEnumeration, COMIsLeftAsTheThreadHadIt) {
  // Another apartment on this thread: the native's CoInitialize fails there, throws, and lists
  // all the same; COM stays as the thread had it.
  std::string thrown;
  Strings listed;
  std::thread other([&] {
    ASSERT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), 0);
    JNIEnv* env = zel_test::Env();
    jclass scenarios = env->FindClass(kScenarios);
    jmethodID devices = env->GetStaticMethodID(scenarios, "devices", "(II)Ljava/util/List;");
    jobject list = env->CallStaticObjectMethod(scenarios, devices, 0, -1);
    thrown = zel_test::TakeException();
    if (list != nullptr) listed = zel_test::StringList(list);
    // Still in the multithreaded apartment: asking for it again says so.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    CoUninitialize();
    CoUninitialize();
    zel_test::Vm()->DetachCurrentThread();
  });
  other.join();
  EXPECT_NE(thrown.find("CoInitialize Failed."), std::string::npos) << thrown;
  EXPECT_TRUE(listed.empty()) << "the exception ends the Java call";
  // On a thread of its own apartment the count is back where it was.
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE) << "the fixture's own initialisation";
  CoUninitialize();
  EXPECT_EQ(Devices(0).back(), "result 0");
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  CoUninitialize();
}

}  // namespace
