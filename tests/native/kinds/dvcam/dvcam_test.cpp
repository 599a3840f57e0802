// The DV graph from Java on the virtual DV devices: set-up on a camera, a deck with and
// without a tape, or no device at all; the tape transport (the modes the deck got and where
// its head went); the timecode seek and the position read back; the decoder's resolution;
// a lost device; a network sink serving the camera. The platform clock runs fast, so tape
// positions move quickly.
extern "C" {
#include <libavcodec/avcodec.h>
}

#include <gtest/gtest.h>

#include <atlbase.h>
#include <dshow.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "control/clock.h"
#include "control/devices.h"
#include "control/dv.h"
#include "control/registry.h"
#include "control/ui.h"
#include "support/java_sinks.h"
#include "support/jvm.h"
#include "support/temp_dir.h"

namespace {

const char kScenarios[] = "de/tavrino/zel/testing/DVScenarios";
constexpr int kBufferDelivery = 0x2;
constexpr int kNoTape = -305;

// put_Mode values as the deck records them.
constexpr long kModeRewind = 4301, kModeFastForward = 4300, kMode2 = 5031, kMode3 = 5029, kStepBack = 4905,
               kStepForward = 4304, kModePlay = 4296, kModeStop = 4297, kModeFreeze = 4298;

bool WaitFor(const std::function<bool()>& done, int timeoutMs = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The state of the one graph in the Running Object Table; -1 without one.
int RotGraphState() {
  ATL::CComPtr<IRunningObjectTable> rot;
  ATL::CComPtr<IEnumMoniker> entries;
  if (FAILED(GetRunningObjectTable(0, &rot)) || FAILED(rot->EnumRunning(&entries))) return -1;
  ATL::CComPtr<IMoniker> moniker;
  if (entries->Next(1, &moniker, nullptr) != S_OK) return -1;
  ATL::CComPtr<IUnknown> object;
  ATL::CComPtr<IMediaControl> control;
  if (FAILED(rot->GetObject(moniker, &object)) ||
      FAILED(object->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)))) {
    return -1;
  }
  OAFilterState state = -1;
  control->GetState(0, &state);
  return static_cast<int>(state);
}

class DVCam : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(CoInitialize(nullptr), 0);
    zel_control::SetRegistryDirectory((dir / "registry").string());
    zel_control::RemoveAllVirtualDevices();
    zel_control::RemoveAllVirtualDvDevices();
  }
  void TearDown() override {
    if (cam != nullptr) {
      zel_test::CallStaticVoid(kScenarios, "close", "(Lde/tavrino/zel/DSDVCam;)V", cam);
      zel_test::Env()->DeleteGlobalRef(cam);
    }
    zel_control::RemoveAllVirtualDvDevices();
    zel_control::ResetClock();
    CoUninitialize();
  }

  static zel_control::VirtualDvDevice Device(zel_control::DvKind kind, bool pal = true) {
    zel_control::VirtualDvDevice d;
    d.name = L"DV Camcorder";
    d.kind = kind;
    d.pal = pal;
    return d;
  }

  // Sets a graph up on the device named (null: the first); the answer of setup.
  int Open(const char* device, int flags = kBufferDelivery) {
    JNIEnv* env = zel_test::Env();
    jintArray result = env->NewIntArray(1);
    jobject local = zel_test::CallStaticObject(kScenarios, "open", "(Ljava/lang/String;I[I)Lde/tavrino/zel/DSDVCam;",
                                               device != nullptr ? zel_test::NewString(device) : nullptr, flags, result);
    cam = env->NewGlobalRef(local);
    jint answer = 0;
    env->GetIntArrayRegion(result, 0, 1, &answer);
    return answer;
  }
  int Command(int command, int argument = 0) { return zel_test::CallInt(cam, "transport", "(II)I", command, argument); }
  int Start() { return zel_test::CallInt(cam, "start", "()I"); }
  int Time() { return zel_test::CallInt(cam, "getTime", "()I"); }
  float Rate() { return zel_test::CallFloat(cam, "getRate", "()F"); }
  int Seek(int h, int m, int s, int f) { return zel_test::CallInt(cam, "seek", "(IIII)I", h, m, s, f); }
  int LastError() { return zel_test::CallInt(cam, "lastErrorCode", "()I"); }
  jlong MovieInfo(int element) {
    auto info = static_cast<jlongArray>(zel_test::CallObject(cam, "movieInfo", "()[J"));
    jlong v = 0;
    zel_test::Env()->GetLongArrayRegion(info, element, 1, &v);
    return v;
  }
  // {fillBuffer's answer, width, height} of the next frame.
  std::vector<int> NextFrame() {
    auto r = static_cast<jintArray>(
        zel_test::CallStaticObject(kScenarios, "nextFrame", "(Lde/tavrino/zel/DSDVCam;J)[I", cam, jlong{10000}));
    std::vector<int> v(3);
    zel_test::Env()->GetIntArrayRegion(r, 0, 3, v.data());
    return v;
  }

  zel_test::TempDir dir;
  jobject cam = nullptr;
  const std::wstring name = L"DV Camcorder";
};

TEST_F(DVCam, WithoutADvDeviceSetupAnswersMinus300AndTearsTheGraphDown) {
  // A webcam is a video input device, but no DV one.
  zel_control::VirtualWebcam webcam;
  webcam.name = L"Webcam";
  zel_control::AddVirtualWebcam(webcam);
  EXPECT_EQ(-300, Open(nullptr));
  // The graph is torn down: it cannot even go into the Running Object Table.
  EXPECT_EQ(JNI_FALSE, zel_test::CallBoolean(cam, "addToRot", "()Z"));
  zel_test::CallStaticVoid(kScenarios, "close", "(Lde/tavrino/zel/DSDVCam;)V", cam);
  zel_test::Env()->DeleteGlobalRef(cam);
  EXPECT_EQ(-300, Open("none")) << "\"none\" also takes the first DV device";
  zel_control::RemoveAllVirtualDevices();
}

TEST_F(DVCam, SetupAnswersTheDeviceTypeAndWhetherATapeIsIn) {
  struct Case {
    const char* name;
    zel_control::VirtualDvDevice device;
    bool tape;
    int expected;
  };
  auto noExtDevice = Device(zel_control::DvKind::kDeck);
  noExtDevice.extDevice = false;
  auto unreadable = Device(zel_control::DvKind::kDeck);
  unreadable.signalUnreadable = true;
  const Case cases[] = {
      {"camera", Device(zel_control::DvKind::kCamera), false, 0x000},
      {"deck with tape", Device(zel_control::DvKind::kDeck), true, 0x100},
      {"unknown device", Device(zel_control::DvKind::kUnknown), true, 0x200},
      {"deck without tape", Device(zel_control::DvKind::kDeck), false, 0x1100},
      // Without IAMExtDevice the type stays unknown; an unknown device without a tape has none.
      {"no IAMExtDevice", noExtDevice, false, 0x1200},
      {"no IAMExtDevice, a tape in", noExtDevice, true, 0x200},
      // A signal the deck cannot read is no missing tape.
      {"unreadable signal", unreadable, true, 0x100},
  };
  for (const Case& c : cases) {
    zel_control::AddVirtualDvDevice(c.device);
    if (c.tape) {
      ASSERT_TRUE(zel_control::InsertMadeDvTape(name, 30));
    }
    EXPECT_EQ(c.expected, Open(nullptr)) << c.name;
    zel_test::CallStaticVoid(kScenarios, "close", "(Lde/tavrino/zel/DSDVCam;)V", cam);
    zel_test::Env()->DeleteGlobalRef(cam);
    cam = nullptr;
  }
}

TEST_F(DVCam, ADeviceAnotherProgramHoldsCannotBeSetUp) {
  zel_control::AddVirtualDvDevice(Device(zel_control::DvKind::kCamera));
  ASSERT_TRUE(zel_control::SetDvDeviceBusy(name, true));
  EXPECT_EQ(-300, Open(nullptr));
  zel_test::CallStaticVoid(kScenarios, "close", "(Lde/tavrino/zel/DSDVCam;)V", cam);
  zel_test::Env()->DeleteGlobalRef(cam);
  ASSERT_TRUE(zel_control::SetDvDeviceBusy(name, false));
  EXPECT_EQ(0x000, Open(nullptr)) << "let go, it is there again";
}

TEST_F(DVCam, ADevicePathSelectsTheDevice) {
  zel_control::AddVirtualDvDevice(Device(zel_control::DvKind::kCamera));
  auto deck = Device(zel_control::DvKind::kDeck);
  deck.name = L"Second Deck";
  zel_control::AddVirtualDvDevice(deck);
  ASSERT_TRUE(zel_control::InsertMadeDvTape(L"Second Deck", 30));
  EXPECT_EQ(0x100, Open("\\\\?\\zel#dv#Second Deck"));
}

TEST_F(DVCam, ADeckWithoutTapeRefusesEveryCommandAndSendsNothing) {
  for (bool pal : {true, false}) {
    zel_control::AddVirtualDvDevice(Device(zel_control::DvKind::kDeck, pal));
    ASSERT_EQ(0x1100, Open(nullptr));
    zel_control::ClearDvDeviceLog(name);
    for (int command = 0; command <= 7; ++command) EXPECT_EQ(kNoTape, Command(command, 1)) << "command " << command;
    EXPECT_TRUE(zel_control::DvModesSent(name).empty());
    EXPECT_EQ(pal ? 40 : 33, MovieInfo(1)) << "the device's own frame duration stands in";
    zel_test::CallStaticVoid(kScenarios, "close", "(Lde/tavrino/zel/DSDVCam;)V", cam);
    zel_test::Env()->DeleteGlobalRef(cam);
    cam = nullptr;
  }
}

TEST_F(DVCam, ACameraKeepsRunningAndPlayTogglesTheGraphWithoutAMode) {
  zel_control::AddVirtualDvDevice(Device(zel_control::DvKind::kCamera));
  ASSERT_EQ(0x000, Open(nullptr));
  zel_control::ClearDvDeviceLog(name);
  Start();
  // The live picture reaches Java.
  EXPECT_GT(NextFrame()[0], 0);
  EXPECT_EQ(0, Command(6, 1));
  EXPECT_EQ(1.0f, Rate()) << "running";
  EXPECT_EQ(0, Command(6, 1));
  EXPECT_EQ(0.0f, Rate()) << "paused";
  EXPECT_TRUE(zel_control::DvModesSent(name).empty()) << "a camera has no tape to send a mode to";
}

TEST_F(DVCam, ADeckStopsAtStartAndItsTransportMovesTheTape) {
  zel_control::SetClockScale(10);
  zel_control::AddVirtualDvDevice(Device(zel_control::DvKind::kDeck));
  ASSERT_TRUE(zel_control::InsertMadeDvTape(name, 250));
  ASSERT_EQ(0x100, Open(nullptr));
  zel_control::ClearDvDeviceLog(name);
  Start();
  EXPECT_EQ(std::vector<long>{kModeStop}, zel_control::DvModesSent(name)) << "the tape waits for a command";
  EXPECT_EQ(0.0f, Rate());
  EXPECT_EQ(40, MovieInfo(1));
  EXPECT_FLOAT_EQ(25.0f, zel_test::CallFloat(cam, "getFrameRate", "()F"));

  // Play: the head moves and the tape's frames reach Java.
  EXPECT_EQ(0, Command(6, 1));
  EXPECT_EQ(1.0f, Rate());
  EXPECT_GT(NextFrame()[0], 0);
  EXPECT_TRUE(WaitFor([&] { return zel_control::DvTapePosition(name) >= 10; }));
  // Freeze: it stands still.
  EXPECT_EQ(0, Command(6, 0));
  const int64_t frozen = zel_control::DvTapePosition(name);
  EXPECT_EQ(0, Command(5));
  EXPECT_EQ(frozen + 1, zel_control::DvTapePosition(name)) << "one frame forward";
  EXPECT_EQ(0, Command(4));
  EXPECT_EQ(0, Command(4));
  EXPECT_EQ(frozen - 1, zel_control::DvTapePosition(name)) << "two frames back";
  // Modes 2 and 3 are sent and move nothing.
  EXPECT_EQ(0, Command(2));
  EXPECT_EQ(0, Command(3));
  EXPECT_EQ(frozen - 1, zel_control::DvTapePosition(name));
  // Winding.
  EXPECT_EQ(0, Command(1));
  EXPECT_TRUE(WaitFor([&] { return zel_control::DvTapePosition(name) > frozen + 20; }));
  // Where the head stood before it rewinds: rewinding at the clock's speed takes the head back
  // to the start within a tenth of a second, sooner than a loaded machine returns the command.
  const int64_t wound = zel_control::DvTapePosition(name);
  EXPECT_EQ(0, Command(0));
  EXPECT_TRUE(WaitFor([&] { return zel_control::DvTapePosition(name) < wound - 20; }));
  EXPECT_EQ(0, Command(7));
  EXPECT_EQ(0.0f, Rate());
  EXPECT_EQ(0, Command(10)) << "a command above 9 does nothing";
  const std::vector<long> expected = {kModeStop,  kModePlay, kModeFreeze,      kStepForward, kStepBack, kStepBack,
                                      kMode2,     kMode3,    kModeFastForward, kModeRewind,  kModeStop};
  EXPECT_EQ(expected, zel_control::DvModesSent(name));
}

TEST_F(DVCam, ASeekSendsTheTrackNumberAndTheDeckStandsThere) {
  zel_control::AddVirtualDvDevice(Device(zel_control::DvKind::kDeck));
  ASSERT_TRUE(zel_control::InsertMadeDvTape(name, 300));
  ASSERT_EQ(0x100, Open(nullptr));
  Start();
  zel_control::ClearDvDeviceLog(name);
  EXPECT_EQ(0, Seek(0, 0, 10, 0));
  const std::vector<std::vector<uint8_t>> sent = {{0x00, 0x20, 0x52, 0x20, 0x70, 0x17, 0x00, 0xFF}};  // 6000
  EXPECT_EQ(sent, zel_control::DvCommandsSent(name));
  EXPECT_EQ(250, zel_control::DvTapePosition(name));
  EXPECT_EQ(10000, Time()) << "the deck decoded the bytes; its timecode reads back";
  // Out of range: nothing is sent (the seek's result does not reach Java).
  zel_control::ClearDvDeviceLog(name);
  for (auto tc : std::vector<std::vector<int>>{{0, 0, 0, 26}, {0, 60, 0, 0}, {0, 0, -1, 0}, {24, 0, 0, 0}}) {
    EXPECT_EQ(0, Seek(tc[0], tc[1], tc[2], tc[3]));
  }
  EXPECT_TRUE(zel_control::DvCommandsSent(name).empty());
  EXPECT_EQ(250, zel_control::DvTapePosition(name));
}

TEST_F(DVCam, ADeckWhoseSignalCannotBeReadStillTakesCommands) {
  auto d = Device(zel_control::DvKind::kDeck);
  d.signalUnreadable = true;
  zel_control::AddVirtualDvDevice(d);
  ASSERT_TRUE(zel_control::InsertMadeDvTape(name, 30));
  ASSERT_EQ(0x100, Open(nullptr));
  zel_control::ClearDvDeviceLog(name);
  EXPECT_EQ(0, Command(5));
  EXPECT_EQ(0, Command(7));
  EXPECT_EQ((std::vector<long>{kStepForward, kModeStop}), zel_control::DvModesSent(name));
}

TEST_F(DVCam, WithoutTransportOrTimecodeReaderNothingIsSentAndThePositionIsUnknown) {
  auto d = Device(zel_control::DvKind::kDeck);
  d.extTransport = false;
  d.timecodeReader = false;
  zel_control::AddVirtualDvDevice(d);
  ASSERT_TRUE(zel_control::InsertMadeDvTape(name, 30));
  // No transport: the tape duration cannot be read, which is no "no tape".
  ASSERT_EQ(0x100, Open(nullptr));
  Start();
  for (int command = 0; command <= 7; ++command) EXPECT_EQ(0, Command(command, 1)) << command;
  EXPECT_EQ(0, Seek(0, 0, 1, 0));
  EXPECT_TRUE(zel_control::DvModesSent(name).empty());
  EXPECT_TRUE(zel_control::DvCommandsSent(name).empty());
  EXPECT_EQ(-1, Time());
  EXPECT_FLOAT_EQ(25.0f, zel_test::CallFloat(cam, "getFrameRate", "()F")) << "the device's own rate";
}

TEST_F(DVCam, HalfResolutionOnNtscGivesFramesOf360By240) {
  zel_control::AddVirtualDvDevice(Device(zel_control::DvKind::kCamera, false));
  ASSERT_EQ(0x000, Open(nullptr));
  Start();
  std::vector<int> frame = NextFrame();
  EXPECT_EQ(720, frame[1]);
  EXPECT_EQ(480, std::abs(frame[2]));
  // The user picks half resolution in the decoder's page.
  zel_control::SetPropertyFrameHook([](const zel_control::PropertyFrameShown& shown) {
    ASSERT_EQ(1u, shown.objects.size());
    auto* unknown = static_cast<IUnknown*>(const_cast<void*>(shown.objects[0]));
    ATL::CComPtr<IIPDVDec> decoder;
    ASSERT_EQ(S_OK, unknown->QueryInterface(IID_IIPDVDec, reinterpret_cast<void**>(&decoder)));
    EXPECT_EQ(S_OK, decoder->put_IPDisplay(DVRESOLUTION_HALF));
  });
  zel_control::ClearPropertyFramesShown();
  EXPECT_EQ(360 << 16 | 240, zel_test::CallInt(cam, "setResolution", "()I"));
  zel_control::SetPropertyFrameHook(nullptr);
  const auto shown = zel_control::PropertyFramesShown();
  ASSERT_EQ(1u, shown.size());
  EXPECT_EQ(L"DV Video Decoder", shown[0].caption);
  frame = NextFrame();
  EXPECT_GT(frame[0], 0);
  EXPECT_EQ(360, frame[1]);
  EXPECT_EQ(240, std::abs(frame[2]));
}

TEST_F(DVCam, ALostDeviceStopsTheGraphAndItsReturnIsReported) {
  zel_control::AddVirtualDvDevice(Device(zel_control::DvKind::kCamera));
  ASSERT_EQ(0x000, Open(nullptr));
  ASSERT_EQ(JNI_TRUE, zel_test::CallBoolean(cam, "addToRot", "()Z"));
  Start();
  ASSERT_GT(NextFrame()[0], 0);
  EXPECT_EQ(State_Running, RotGraphState());
  ASSERT_TRUE(zel_control::SetDvDeviceLost(name, true));
  EXPECT_TRUE(WaitFor([&] { return LastError() == 50; }));
  EXPECT_TRUE(WaitFor([&] { return RotGraphState() == State_Stopped; }));
  // Back: reported, and nothing else changes.
  zel_control::SetDvDeviceLost(name, false);
  EXPECT_TRUE(WaitFor([&] { return LastError() == 51; }));
  EXPECT_EQ(State_Stopped, RotGraphState());
}

}  // namespace

namespace {

// The camera served live over a network sink while its preview goes on reaching Java; FFmpeg
// decodes the picture and the sound a client got, and the preview stays after the removal.
TEST_F(DVCam, ANetworkSinkServesTheCameraWhileThePreviewGoesOn) {
  zel_control::AddVirtualDvDevice(Device(zel_control::DvKind::kCamera));
  ASSERT_EQ(0x000, Open(nullptr));
  Start();
  ASSERT_GT(NextFrame()[0], 0);
  const zel_test::DecodedStream got = zel_test::ServeOneClient(cam, [&] {
    const int64_t until = zel_control::ClockNowMs() + 1000;
    while (zel_control::ClockNowMs() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GT(NextFrame()[0], 0) << "the preview stopped while the sink served";
  });
  EXPECT_TRUE(got.opened);
  EXPECT_EQ("asf", got.container);
  EXPECT_EQ(AV_CODEC_ID_WMV2, got.codec);
  EXPECT_GT(got.frames, 5);
  EXPECT_EQ(AV_CODEC_ID_WMAV2, got.audio) << "the camera's sound";
  EXPECT_GT(NextFrame()[0], 0) << "no preview after the sink";
}

}  // namespace

namespace {

// A graph whose set-up found no DV device records nothing and writes nothing onto a tape: each
// pipeline answers -1, the camera's as the tape's.
TEST_F(DVCam, WithoutADvDeviceNoPipelineStarts) {
  ASSERT_EQ(-300, Open(nullptr));
  const std::string file = (dir / "none.avi").string();
  jobject none = zel_test::NewObject("de/tavrino/zel/DSFilterInfo", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V",
                                     zel_test::NewString("none"), zel_test::NewString("none"), zel_test::NewString("none"));
  EXPECT_EQ(-1, zel_test::CallInt(cam, "cameraToFile", "(Ljava/lang/String;Lde/tavrino/zel/DSFilterInfo;ZZ)I",
                                  zel_test::NewString(file), none, JNI_FALSE, JNI_TRUE));
  for (int type : {1, 2}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(-1, zel_test::CallInt(cam, "tapeToFile", "(Ljava/lang/String;Lde/tavrino/zel/DSFilterInfo;ZZI)I",
                                    zel_test::NewString(file), none, JNI_FALSE, JNI_TRUE, type));
    EXPECT_EQ(-1, zel_test::CallInt(cam, "fileToTape", "(Ljava/lang/String;I)I", zel_test::NewString(file), type));
  }
  EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
