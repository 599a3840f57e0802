// Recordings of the time-shift graph from Java: a webcam is captured into the buffer, content
// recordings are toggled through transport code 64, reference recordings reach into the past
// through code 256 and report their end as status 501, code 512 runs or stops the capture side
// alone. What the recordings hold is decoded back with FFmpeg's libraries.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <dshow.h>

#include <filesystem>
#include <string>
#include <vector>

#include "control/clock.h"
#include "control/devices.h"
#include "control/dshow.h"
#include "control/registry.h"
#include "kinds/timeshift/stream_buffer_graph.h"
#include "native/kinds/timeshift/recording_fixtures.h"
#include "support/jvm.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

namespace {

// Drives a Java DSStreamBufferGraph over JNI against a virtual webcam and checks return codes,
// native state and the recorded files. Open builds the graph and, when asked, locks and starts it;
// Transport sends the recording commands, Play lets platform clock time pass, and ExpectSpan
// decodes the resulting file. The fixture holds one graph in `graph`, which the JNI helpers and
// Native() share, so a test has to call Open before any of them. Registry directory, virtual
// devices and clock scale live outside the fixture, and TearDown puts them back.
const char kScenarios[] = "de/tavrino/zel/testing/SbeScenarios";
const char kGraphClass[] = "de/tavrino/zel/DSStreamBufferGraph";
const char kSourceSig[] = "Lde/tavrino/zel/sbe/StreamBufferSource;";
constexpr int kBufferDelivery = 0x2;
constexpr int kTransportRecording = 64;
constexpr int kTransportReference = 256;
constexpr int kTransportSinkGraph = 512;
const char kWebcamPath[] = "\\\\?\\zel#virtual#Recording Cam";

class SbeRecordingsFromJava : public testing::Test {
 protected:
  // S_FALSE from a repeated CoInitialize passes, since only negative results are failures. The
  // buffer gets 4 files of 60 s, 240 s in all, far more than the 10 s of past that the longest
  // reach back here asks for.
  void SetUp() override {
    ASSERT_GE(CoInitialize(nullptr), 0);
    zel_control::SetRegistryDirectory((dir / "registry").string());
    zel_control::SetMachineDevicesHidden(true);
    zel_control::VirtualWebcam cam;
    cam.name = L"Recording Cam";
    cam.formats = {{160, 120, 15}};
    cam.numbered = true;
    zel_control::AddVirtualWebcam(cam);
    std::filesystem::create_directories(buffer());
    ASSERT_EQ(0, zel_test::CallStaticInt(kGraphClass, "setupEnvironment", "(Ljava/lang/String;II)I",
                                         zel_test::NewString(buffer().string()), 4, 60));
  }
  // The graph is disposed while its webcam and COM are still there, and CoUninitialize comes last.
  // `graph` is still null when Open failed before taking its global reference.
  void TearDown() override {
    if (graph != nullptr) {
      zel_test::CallVoid(graph, "dispose", "()V");
      zel_test::Env()->DeleteGlobalRef(graph);
    }
    zel_control::RemoveAllVirtualDevices();
    zel_control::SetMachineDevicesHidden(false);
    zel_control::ResetClock();
    zel_control::SetRegistryDirectory("");
    CoUninitialize();
  }

  std::filesystem::path buffer() const { return dir / "buffer"; }

  // A graph buffering the webcam, set up; locked when asked.
  void Open(bool lock, const char* recorderName = nullptr) {
    // A failed ASSERT in here returns from Open only; the calling test goes on with whatever
    // `graph` holds.
    jobject local = zel_test::CallStaticObject(kScenarios, "open", "(I)Lde/tavrino/zel/DSStreamBufferGraph;", 0);
    ASSERT_NE(nullptr, local);
    // The call returns a local reference; the global one keeps the graph valid in the member until
    // TearDown deletes it.
    graph = zel_test::Env()->NewGlobalRef(local);
    zel_test::Env()->DeleteLocalRef(local);
    jobject source = zel_test::CallStaticObject(
        kScenarios, "capture", (std::string("(Ljava/lang/String;Ljava/lang/String;I)") + kSourceSig).c_str(),
        zel_test::NewString(kWebcamPath), nullptr, 0);
    ASSERT_EQ(0, zel_test::CallInt(graph, "setup",
                                   "(ILde/tavrino/zel/sbe/StreamBufferSource;ILde/tavrino/zel/DSFilterInfo;"
                                   "Lde/tavrino/zel/DSFilterInfo;)I",
                                   kBufferDelivery, source, 0, nullptr, nullptr));
    if (recorderName != nullptr) {
      EXPECT_EQ(0, SetupRecorder(recorderName));
    }
    if (lock) {
      ASSERT_EQ(0, zel_test::CallInt(graph, "lock", "()I"));
      ASSERT_EQ(0, zel_test::CallInt(graph, "start", "()I"));
    }
  }
  int SetupRecorder(const std::string& name) {
    return zel_test::CallInt(graph, "setupRecorder", "(Ljava/lang/String;)I", zel_test::NewString(name));
  }
  // Sends eight ints whatever the caller gives: {-2000, 0} goes out with six more zeros, and a
  // longer list would be cut. A too short array therefore cannot be sent from here, so the test of
  // that case builds its own.
  int Transport(int command, std::vector<jint> args) {
    args.resize(8, 0);
    jintArray array = zel_test::Env()->NewIntArray(8);
    zel_test::Env()->SetIntArrayRegion(array, 0, 8, args.data());
    const int r = zel_test::CallInt(graph, "transport", "(I[I)I", command, array);
    zel_test::Env()->DeleteLocalRef(array);
    return r;
  }
  int Toggle() { return Transport(kTransportRecording, {0, 0, 0, 0, 8}); }
  // Both times are milliseconds relative to the moment of the call, negative for the past:
  // {-10000, 20000} starts 10 s back and ends 20 s ahead.
  int Reference(int startMs, int stopMs) { return Transport(kTransportReference, {startMs, stopMs}); }
  int Status() { return zel_test::CallInt(graph, "lastErrorCode", "()I"); }
  jlong Handle() { return zel_test::CallLong(graph, "getHandle", "()J"); }
  // The Java handle is the address of the native object. The pointer is only borrowed: the Java
  // graph's dispose ends its use.
  CDSStreamBufferGraph* Native() { return reinterpret_cast<CDSStreamBufferGraph*>(static_cast<INT_PTR>(Handle())); }

  // Until `ms` of platform clock have passed.
  static void Play(int ms) {
    // The deadline is taken on the platform clock, so a span keeps its length in stream time
    // whatever clock scale the test has set.
    const int64_t until = zel_control::ClockNowMs() + ms;
    ASSERT_TRUE(zel_test::WaitFor([&] { return zel_control::ClockNowMs() >= until; }));
  }

  // The recording decodes picture for picture into the webcam's numbered pictures, one after
  // the other, runs from 0 without a gap and covers `ms` (give or take where its edges fall).
  void ExpectSpan(const std::string& name, int ms) {
    std::vector<zel_test::DecodedPicture> pictures;
    ASSERT_TRUE(zel_test::DecodeRecording(buffer() / name, &zel_test::LumaPatternPictureOf, &pictures)) << name;
    // With fewer than two pictures the loop below would compare nothing and pass.
    ASSERT_GT(pictures.size(), 1u) << name;
    EXPECT_LE(pictures.front().timeMs, 100) << name;
    for (size_t i = 1; i < pictures.size(); ++i) {
      // At 15 pictures a second neighbours are about 67 ms apart, so 200 ms leaves room for uneven
      // stamps; a dropped picture is caught by the number check that follows.
      EXPECT_LE(pictures[i].timeMs - pictures[i - 1].timeMs, 200) << name << " picture " << i;
      EXPECT_EQ(pictures[i - 1].number + 1, pictures[i].number) << name << " picture " << i;
    }
    // The last picture's time stands for the length because the first one is known to lie near 0.
    // For 3000 ms anything from 2300 to 3700 passes.
    EXPECT_NEAR(ms, pictures.back().timeMs, 700) << name;
  }

  zel_test::TempDir dir;
  jobject graph = nullptr;
};

TEST_F(SbeRecordingsFromJava, BeforeTheProfileLockThereIsNoRecorder) {
  Open(false);
  EXPECT_EQ(-503, Toggle());
  EXPECT_EQ(-503, Reference(-1000, 1000));
  EXPECT_EQ(Native()->kRecordingIdle, Native()->recordingState);
  // An array too short for the code's two arguments is refused before any is read.
  for (int code : {kTransportReference, kTransportSinkGraph}) {
    // Both bad arrays give -1 on a graph that answers valid ones with -503, so the arguments are
    // checked before the recorder is looked for.
    jintArray one = zel_test::Env()->NewIntArray(1);
    EXPECT_EQ(-1, zel_test::CallInt(graph, "transport", "(I[I)I", code, one)) << code;
    EXPECT_EQ(-1, zel_test::CallInt(graph, "transport", "(I[I)I", code, nullptr)) << code;
    zel_test::Env()->DeleteLocalRef(one);
  }
  EXPECT_FALSE(std::filesystem::exists(buffer() / "recording.sbe"));
}

TEST_F(SbeRecordingsFromJava, ToggledContentRecordingsHoldTheirSpan) {
  zel_control::SetClockScale(4);
  Open(true);
  Play(2000);
  // The result tells which way the toggle went: 1 for a recording that started, 0 for one that
  // ended.
  EXPECT_EQ(1, Toggle());
  Play(3000);
  EXPECT_EQ(0, Toggle());
  ExpectSpan("recording.sbe", 3000);
  // Named by setupRecorder; an empty name leaves the name as it is, one too long is refused.
  EXPECT_EQ(0, SetupRecorder("named.sbe"));
  EXPECT_EQ(0, SetupRecorder(""));
  EXPECT_EQ(-1, SetupRecorder(std::string(300, 'x') + ".sbe"));
  EXPECT_EQ(1, Toggle());
  Play(2000);
  EXPECT_EQ(0, Toggle());
  // Landing in named.sbe shows that neither the empty name nor the refused one of 304 characters
  // replaced it.
  ExpectSpan("named.sbe", 2000);
}

TEST_F(SbeRecordingsFromJava, AReferenceRecordingFromThePastReportsItsEndAs501) {
  zel_control::SetClockScale(8);
  Open(true, "reference.sbe");
  // Twelve seconds have to be in the buffer before a start 10 s back can be met.
  Play(12000);
  // A stop before the start is refused, and no record control may be left behind by the attempt.
  EXPECT_EQ(-1, Reference(60000, 50000));
  EXPECT_EQ(nullptr, Native()->recordControl);
  EXPECT_EQ(1, Reference(-10000, 20000));
  EXPECT_EQ(Native()->kRecordingReference, Native()->recordingState);
  EXPECT_EQ(-1, Status());
  ASSERT_TRUE(zel_test::WaitFor([&] { return Status() == 501; })) << "once the clock passes the end";
  // The state is read as soon as 501 is seen, so it has to be idle by the time the status is
  // reported.
  EXPECT_EQ(Native()->kRecordingIdle, Native()->recordingState);
  // From -10000 to 20000 makes 30000 ms, of which the first 10 s were captured before the call.
  ExpectSpan("reference.sbe", 30000);
  // A stop of 0 ends at once: no status thread.
  EXPECT_EQ(0, SetupRecorder("now.sbe"));
  // The result is still 1, although the recording is already over when the call returns.
  EXPECT_EQ(1, Reference(-2000, 0));
  EXPECT_EQ(Native()->kRecordingIdle, Native()->recordingState);
  EXPECT_EQ(nullptr, Native()->statusThread);
}

TEST_F(SbeRecordingsFromJava, CodeFiveTwelveRunsOrStopsTheCaptureSideAlone) {
  Open(true);
  ATL::CComQIPtr<IMediaControl> playback(Native()->getGraphBuilder());
  ASSERT_NE(nullptr, playback.p);
  // The cases share one graph, so each starts from the state that the one before left.
  for (const zel_test::SinkGraphCase& c : zel_test::kSinkGraphCases) {
    SCOPED_TRACE(testing::Message() << "{" << c.first << ", " << c.second << "}");
    EXPECT_EQ(0, Transport(kTransportSinkGraph, {c.first, c.second}));
    EXPECT_EQ(c.sink, zel_test::StateOf(Native()->sinkControl));
    EXPECT_EQ(State_Running, zel_test::StateOf(playback)) << "the playback graph is not touched";
  }
}

}  // namespace
