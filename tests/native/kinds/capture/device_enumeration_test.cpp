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

TEST_F(DeviceEnumeration, WithoutAListThereIsNothingToFill) {
  EXPECT_EQ(-1, zel_test::CallStaticInt("de/tavrino/zel/DSCapture", "getDevices", "(Ljava/util/List;II)I", nullptr, 0, -1));
  EXPECT_EQ("", zel_test::TakeException());
  // COM is left as it was: still initialised once on this thread, by the fixture.
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
  CoUninitialize();
  EXPECT_EQ(Devices(0).back(), "result 0");
}

// A TV card in the same world: after its capture filter's pins (VBI and CC without stream
// configuration, its sound pin's capabilities not of the video size, the analog inputs the card
// feeds) come its front crossbar, each pin's related pin and connector, each output's route,
// and its tuner: PAL B (16), tuning space 0, country 1, channels 2 to 69 with the 4 after it.
class DeviceEnumerationWithCard : public DeviceEnumeration {
 protected:
  void SetUp() override {
    DeviceEnumeration::SetUp();
    zel_control::VirtualTvCard card{L"TV Card"};
    card.secondCrossbar = true;  // only the crossbar nearest the device is listed
    zel_control::AddVirtualTvCard(card);
  }
};

const Strings kCard = {"videodevice", "TV Card", "\\\\?\\zel#virtual#TV Card"};
const Strings kCardFormats = {"formats", "   0,   4, 320, 240,   1,  24,", "   0,   4, 640, 480,   1,  24,"};
const Strings kCardPins = Join({{"pin", "video", "Capture", "Capture", "0"}, kCardFormats,
                                {"pin", "video", "Preview", "Preview", "0"}, kCardFormats,
                                {"pin", "video", "VBI", "VBI", "0", "pin", "video", "CC", "CC", "0"},
                                {"pin", "video", "Audio", "Audio", "0", "formats"}});
const Strings kCardInputs = {"pin", "video", "Analog Video In", "Analog Video In", "1",
                             "pin", "video", "Analog Audio In", "Analog Audio In", "1"};
const Strings kCardCrossbar = {"crossbar",
                               "cb_in",
                               "   0,   3,Video Tuner",
                               "   1,   4,Video Composite",
                               "   2,   4,S-Video",
                               "   3,   0,Audio Tuner",
                               "   4,   1,Audio Line",
                               "cb_out",
                               "   0,   1,   0,Video Decoder",
                               "   1,   0,   3,Audio Decoder"};
const Strings kCardTuner = {"tv_tuner", "      16,   0,   1,   2,694"};

TEST_F(DeviceEnumerationWithCard, TheWholeListForEachQuery) {
  const Strings cams = Join({kCam, kCamPins, kBusyCam, kBusyCamInactive, kBdaCam, kBdaCamPins});
  const Strings mics = Join({kMic, kMicPins, kBusyMic});
  struct Case {
    int flags;
    Strings expected;
  };
  const Case cases[] = {
      {0, Join({kCam, kBusyCam, kBdaCam, kCard, kMic, kBusyMic, kDone})},
      {1, Join({cams, kCard, kCardPins, kCardCrossbar, kCardTuner, mics, kDone})},
      {3, Join({kCam, kCamPins, kBusyCam, kBusyCamInactive, kBdaCam, kBdaCamPins, kCard, kCardPins, kCardInputs,
                kCardCrossbar, kCardTuner, kMic, kMicPins, kMicInputs, kBusyMic, kDone})},
      {12, kDone},
      {17, Join({cams, kCard, kCardPins, mics, kDone})},
      {33, Join({kCam, kCamPins, kBusyCam, kBusyCamInactive, kCard, kCardPins, kCardCrossbar, kCardTuner, mics,
                 kDone})},
  };
  for (const Case& c : cases) EXPECT_EQ(Devices(c.flags), c.expected) << "flags " << c.flags;
}

TEST_F(DeviceEnumerationWithCard, CrossbarAndTunerQueriesThatFail) {
  const auto printed = [](int debug, Strings* list) {
    return zel_test::CaptureStdout([&] { *list = Devices(1, debug); });
  };
  Strings listed;
  const std::string labelled = printed(1, &listed);
  for (const char* line : {"x bar", "crossbar in", "crossbar out", "tv info"}) {
    EXPECT_NE(labelled.find(line), std::string::npos) << line;
  }
  // Pins the crossbar cannot describe are left out; a tuner value it cannot give is 0. The
  // failure lines print at level 1 even when the debug word is negative.
  ASSERT_TRUE(zel_control::SetTvCallFails(L"TV Card", "get_CrossbarPinInfo", true));
  ASSERT_TRUE(zel_control::SetTvCallFails(L"TV Card", "ChannelMinMax", true));
  ASSERT_TRUE(zel_control::SetTvCallFails(L"TV Card", "get_TVFormat", true));
  const std::string quiet = printed(-1, &listed);
  EXPECT_NE(quiet.find("Query devices: Failed to get crossbar info."), std::string::npos) << quiet;
  EXPECT_NE(quiet.find("Query devices: Failed to get crossbar output info."), std::string::npos) << quiet;
  EXPECT_EQ(quiet.find("x bar"), std::string::npos) << "the debug lines of this call need the debug word";
  const Strings expected = Join({kCam, kCamPins, kBusyCam, kBusyCamInactive, kBdaCam, kBdaCamPins, kCard, kCardPins,
                                 {"crossbar", "cb_in", "cb_out", "tv_tuner", "       0,   0,   1,   0,04"}, kMic,
                                 kMicPins, kBusyMic, kDone});
  EXPECT_EQ(listed, expected);
  printed(0, &listed);  // the level back to 0 for the tests after this one
}

}  // namespace
