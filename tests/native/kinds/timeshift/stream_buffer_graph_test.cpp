// The time-shift graph driven from Java: the buffer's settings in the registry and the window
// the profile lock reads from them, the sources as they arrive in the capture-side graph, and a
// file played back out of the buffer.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <dshow.h>
#include <sbe.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "control/bda.h"
#include "control/clock.h"
#include "control/devices.h"
#include "control/dshow.h"
#include "control/dv.h"
#include "control/registry.h"
#include "kinds/timeshift/stream_buffer_graph.h"
#include "support/capture_stdout.inl"
#include "support/filter_helpers.h"
#include "support/jvm.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

namespace {

// Runs the Java graph class through its life over JNI and checks each stage from outside and from
// within. A test writes the buffer settings with SetupEnvironment, then calls Open, Setup, Lock
// and Start in that order and reads pictures with NextFrameNumber or the Java frame helper.
// Native() exposes the object behind the Java graph, so that the filters of the capture-side graph
// and of the playback graph can be listed separately. Graphs from Open are collected in graphs_
// and disposed in TearDown, which also resets the simulated devices, broadcast, clock, engine
// minimum and registry directory.
const char kScenarios[] = "de/tavrino/zel/testing/SbeScenarios";
const char kGraphClass[] = "de/tavrino/zel/DSStreamBufferGraph";
const char kSourceSig[] = "Lde/tavrino/zel/sbe/StreamBufferSource;";
constexpr int kBufferDelivery = 0x2;

bool Has(const std::vector<std::wstring>& names, const wchar_t* name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Unlike a fixture with a single graph, this one lets a test open several, one per table row or
// two at once. The static helpers therefore take the graph as an argument.
class StreamBufferGraph : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(CoInitialize(nullptr), 0);
    zel_control::SetRegistryDirectory((dir / "registry").string());
    zel_control::SetMachineDevicesHidden(true);
    std::filesystem::create_directories(buffer());
  }
  // Graphs go first, while the devices they may hold still exist. Several tests have already
  // released or disposed their graphs by then, so dispose must bear being called again; the global
  // references stay valid until they are deleted here.
  void TearDown() override {
    for (jobject g : graphs_) {
      zel_test::CallVoid(g, "dispose", "()V");
      zel_test::Env()->DeleteGlobalRef(g);
    }
    graphs_.clear();
    zel_control::RemoveAllVirtualDevices();
    zel_control::RemoveAllVirtualDvDevices();
    zel_control::ClearBroadcast();
    zel_control::SetMachineDevicesHidden(false);
    // 15 s is the minimum that the other tests rely on: the one that expects 5 s to be refused
    // would fail if a lowered value stayed behind.
    zel_control::SetStreamBufferMinimumSeconds(15);
    zel_control::ResetClock();
    zel_control::SetRegistryDirectory("");
    CoUninitialize();
  }

  std::filesystem::path buffer() const { return dir / "buffer"; }

  // Sets the backing directory, the largest number of files and the seconds per file. It needs no
  // graph, but has to run before the Lock that is meant to see the values.
  static int SetupEnvironment(const std::filesystem::path& directory, int files, int seconds) {
    return zel_test::CallStaticInt(kGraphClass, "setupEnvironment", "(Ljava/lang/String;II)I",
                                   zel_test::NewString(directory.string()), files, seconds);
  }

  jobject Open(int initFlags = 0) {
    jobject local = zel_test::CallStaticObject(kScenarios, "open", "(I)Lde/tavrino/zel/DSStreamBufferGraph;", initFlags);
    // EXPECT with an explicit return, because ASSERT cannot be used in a function that returns a
    // value. The caller gets null and the test is marked as failed.
    EXPECT_NE(nullptr, local);
    if (local == nullptr) return nullptr;
    jobject g = zel_test::Env()->NewGlobalRef(local);
    zel_test::Env()->DeleteLocalRef(local);
    graphs_.push_back(g);
    return g;
  }

  // The defaults suit most sources: buffer delivery, network type 0 and no named video decoder.
  // The last argument is null in every call from here, so no test names a second decoder.
  static int Setup(jobject g, jobject source, int flags = kBufferDelivery, int networkType = 0,
                   jobject videoDecoder = nullptr) {
    return zel_test::CallInt(g, "setup",
                             "(ILde/tavrino/zel/sbe/StreamBufferSource;ILde/tavrino/zel/DSFilterInfo;"
                             "Lde/tavrino/zel/DSFilterInfo;)I",
                             flags, source, networkType, videoDecoder, nullptr);
  }
  static jobject OfType(int type, const std::string& path) {
    return zel_test::CallStaticObject(kScenarios, "ofType", (std::string("(ILjava/lang/String;)") + kSourceSig).c_str(),
                                      type, zel_test::NewString(path));
  }
  static jobject Capture(const std::string& video, const char* audio, int dvFlags) {
    return zel_test::CallStaticObject(kScenarios, "capture",
                                      (std::string("(Ljava/lang/String;Ljava/lang/String;I)") + kSourceSig).c_str(),
                                      zel_test::NewString(video), audio != nullptr ? zel_test::NewString(audio) : nullptr,
                                      dvFlags);
  }
  static int Lock(jobject g) { return zel_test::CallInt(g, "lock", "()I"); }
  static jlong Window(jobject g) { return zel_test::CallLong(g, "timeshiftWindow", "()J"); }
  static int Start(jobject g) { return zel_test::CallInt(g, "start", "()I"); }
  static int GetTime(jobject g) { return zel_test::CallInt(g, "getTime", "()I"); }
  static void SetTime(jobject g, int ms) { zel_test::CallVoid(g, "setTime", "(I)V", ms); }
  // The tests see -1 for index 0 when there is no source, and 0 for index 1 when no microphone was
  // given. The two values are not interchangeable.
  static jlong DevicePointer(jobject g, int which) {
    return zel_test::CallLong(g, "nativeDevicePointer", "(I)J", which);
  }
  // The native object behind the Java graph, to look at its two graphs.
  static CDSStreamBufferGraph* Native(jobject g) {
    return reinterpret_cast<CDSStreamBufferGraph*>(
        static_cast<INT_PTR>(zel_test::CallLong(g, "getHandle", "()J")));
  }
  static std::vector<std::wstring> SinkFilters(jobject g) { return zel_test::FilterNames(Native(g)->sinkGraph); }
  // The playback graph: the one "SBESource" is in.
  static ATL::CComPtr<IFilterGraph> Playback(jobject g) {
    ATL::CComPtr<IFilterGraph> playback;
    CDSStreamBufferGraph* native = Native(g);
    if (native->sbeSourceFilter != nullptr) {
      FILTER_INFO info{};
      // QueryFilterInfo hands out pGraph with a reference already added. Attach takes that
      // reference over; a plain assignment would add a second one and leak the graph.
      if (SUCCEEDED(native->sbeSourceFilter->QueryFilterInfo(&info))) playback.Attach(info.pGraph);
    }
    return playback;
  }
  static std::vector<std::wstring> PlaybackFilters(jobject g) { return zel_test::FilterNames(Playback(g)); }
  // A virtual webcam of 160 x 120 at 15 frames a second, at "\\?\zel#virtual#<name>".
  static void AddCam(const wchar_t* name, bool numbered = false) {
    zel_control::VirtualWebcam cam;
    cam.name = name;
    cam.formats = {{160, 120, 15}};
    cam.numbered = numbered;
    zel_control::AddVirtualWebcam(cam);
  }
  // The frame number drawn into the next new frame (top-down or bottom-up rows), -1 for none.
  static int NextFrameNumber(jobject g, int timeoutMs = 10000) {
    // The Java side fills three ints, of which the second and third are width and height. The
    // first is not used here.
    jintArray format = zel_test::Env()->NewIntArray(3);
    auto bytes = static_cast<jbyteArray>(zel_test::CallStaticObject(
        kScenarios, "frame", "(Lde/tavrino/zel/DSStreamBufferGraph;J[I)[B", g, jlong{timeoutMs}, format));
    int n = -1;
    if (bytes != nullptr) {
      jint f[3] = {};
      zel_test::Env()->GetIntArrayRegion(format, 0, 3, f);
      std::vector<uint8_t> bgr(static_cast<size_t>(zel_test::Env()->GetArrayLength(bytes)));
      zel_test::Env()->GetByteArrayRegion(bytes, 0, static_cast<jsize>(bgr.size()), reinterpret_cast<jbyte*>(bgr.data()));
      const int w = f[1], h = f[2];
      // The number is read only when the array holds at least three bytes for each pixel, so a
      // short frame gives -1 instead of a read past its end.
      if (bgr.size() >= static_cast<size_t>(w) * h * 3 && w > 0 && h > 0) {
        n = zel_test::FrameNumberOf(bgr.data(), w, h, w * 3);
        // Second try for bottom-up pictures: start at the last row and walk backwards with a
        // negative stride. At 64 x 48 a row is 192 bytes, so the last one begins at byte 9024.
        if (n < 0) n = zel_test::FrameNumberOf(bgr.data() + static_cast<size_t>(w) * 3 * (h - 1), w, h, -w * 3);
      }
      zel_test::Env()->DeleteLocalRef(bytes);
    }
    zel_test::Env()->DeleteLocalRef(format);
    return n;
  }

  // The engine's settings in the library's key, read by a configuration object of the test's.
  struct Settings {
    DWORD minFiles = 0, maxFiles = 0, seconds = 0;
    std::wstring directory;
  };
  static Settings ReadSettings() {
    Settings s;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\tavrino\\zel\\StreamBuffer", 0, KEY_READ, &key) != ERROR_SUCCESS) return s;
    {
      // The inner block releases the COM pointers before the key they were given is closed.
      ATL::CComPtr<IStreamBufferConfigure> config;
      EXPECT_EQ(S_OK, config.CoCreateInstance(CLSID_StreamBufferConfig));
      // The configuration object is pointed at the library's key before anything is read; without
      // this it would not be reading that key's values.
      ATL::CComQIPtr<IStreamBufferInitialize>(config)->SetHKEY(key);
      config->GetBackingFileCount(&s.minFiles, &s.maxFiles);
      config->GetBackingFileDuration(&s.seconds);
      LPWSTR text = nullptr;
      if (SUCCEEDED(config->GetDirectory(&text))) {
        // The string belongs to the caller once GetDirectory succeeds, so it is copied and then
        // freed with CoTaskMemFree.
        s.directory = text;
        CoTaskMemFree(text);
      }
    }
    RegCloseKey(key);
    return s;
  }

  // At 25 pictures a second each lasts 40 ms, so the default 50 make 2 s and 100 make 4 s. Each
  // picture carries its number, which lets a test tell where playback stands.
  zel_test::MediaFile NumberedAvi(int frames = 50) {
    zel_test::VideoSpec spec;
    spec.width = 64;
    spec.height = 48;
    spec.fps = 25;
    spec.frames = frames;
    spec.numbered = true;
    return zel_test::WriteUncompressedAvi(dir.path(), "numbered.avi", spec, false);
  }

  zel_test::TempDir dir;
  std::vector<jobject> graphs_;
};

TEST_F(StreamBufferGraph, TheEnvironmentGoesIntoTheLibrarysKeyAndSetsTheWindowOfTheLock) {
  const zel_test::MediaFile avi = NumberedAvi();
  ASSERT_TRUE(avi.written) << avi.error;
  const struct {
    const char* what;
    bool environment;
    jlong window;
  } cases[] = {{"(7, 300)", true, 2100000}, {"no environment: no key", false, 1800000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a registry directory of its own. With a shared one the second case would find
    // the key that the first has written.
    zel_control::SetRegistryDirectory((dir / (std::string("registry-") + (c.environment ? "set" : "none"))).string());
    if (c.environment) {
      EXPECT_EQ(0, SetupEnvironment(buffer(), 7, 300));
      const Settings s = ReadSettings();
      // The smallest file count is half the largest, rounded down: 7 gives 3. The window is the
      // largest count times the duration, 7 * 300 s = 2100000 ms.
      EXPECT_EQ(3u, s.minFiles);
      EXPECT_EQ(7u, s.maxFiles);
      EXPECT_EQ(300u, s.seconds);
      EXPECT_EQ(buffer().wstring(), s.directory);
    } else {
      EXPECT_FALSE(zel_control::RegistryKeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\tavrino\\zel\\StreamBuffer"));
    }
    jobject g = Open();
    ASSERT_EQ(0, Setup(g, OfType(2, avi.path.string())));
    // The window exists only from the lock on, because the lock is what reads the settings.
    EXPECT_EQ(-1, Window(g)) << "no window before the lock";
    ASSERT_EQ(0, Lock(g));
    EXPECT_EQ(c.window, Window(g));
    EXPECT_EQ(0, Start(g));
    EXPECT_GE(NextFrameNumber(g), 0) << "the file plays out of the buffer";
  }
}

TEST_F(StreamBufferGraph, ADurationTheEngineRefusesIsSaidAndLeavesTheSettings) {
  const struct {
    int files, seconds;
    bool refused;
    DWORD minFiles, maxFiles;
  } cases[] = {{1, 300, false, 0, 1}, {4, 5, true, 2, 4}, {4, -1, true, 2, 4}, {0, 300, false, 2, 4}};
  // The rows build on each other in one registry. The first stores 300 s and the counts 0 and 1;
  // the second has its 5 s refused but its 4 files taken, giving 2 and 4; the last changes neither
  // count. Reordering them changes the expected values.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.files) + " files of " + std::to_string(c.seconds) + " s");
    // Starts at a value that is not expected, so a call that did not happen cannot pass as 0.
    int result = -2;
    const std::string out = zel_test::CaptureStdout([&] { result = SetupEnvironment(buffer(), c.files, c.seconds); });
    EXPECT_EQ(0, result);
    // A refused duration is reported only on stdout; the result is 0 either way. The text searched
    // for is part of the library's German message.
    EXPECT_EQ(c.refused, out.find("zu kurz") != std::string::npos) << out;
    const Settings s = ReadSettings();
    EXPECT_EQ(300u, s.seconds) << "a refused duration keeps the one before";
    EXPECT_EQ(c.minFiles, s.minFiles);
    EXPECT_EQ(c.maxFiles, s.maxFiles) << "a count below one is not taken";
  }
}

TEST_F(StreamBufferGraph, WithoutASourceBothGraphsAreBuiltAndNothingElse) {
  const struct {
    const char* what;
    bool nullSource;
    int type;
  } cases[] = {{"type 3", false, 3}, {"no source object", true, 0}, {"capture without info", false, 0},
               {"file without info", false, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    jobject g = Open();
    // With a null source the type in the row is not used at all.
    jobject source = c.nullSource ? nullptr : OfType(c.type, "");
    if (!c.nullSource) {
      // No info object at all.
      jclass cls = zel_test::Env()->GetObjectClass(source);
      // The field is cleared from outside after the object was made, so types 0 and 2 reach setup
      // with a null info rather than an info with an empty path.
      zel_test::Env()->SetObjectField(source, zel_test::Env()->GetFieldID(cls, "info", "Lde/tavrino/zel/DSFilterInfo;"),
                                      nullptr);
    }
    EXPECT_EQ(0, Setup(g, source));
    ASSERT_NE(nullptr, Native(g)->sinkGraph);
    // The whole list is compared, not just searched, so any extra filter left over from a
    // half-built source fails the test.
    EXPECT_EQ(std::vector<std::wstring>{L"SBESink"}, SinkFilters(g));
    EXPECT_EQ(std::vector<std::wstring>{L"SBESource"}, PlaybackFilters(g));
    EXPECT_EQ(-1, DevicePointer(g, 0));
    EXPECT_EQ(0, DevicePointer(g, 1));
    // Setup returns 0 without a usable source; the lack of one is reported only here.
    EXPECT_EQ(-500, Lock(g)) << "nothing connected to the sink";
    EXPECT_TRUE(zel_test::CallBoolean(g, "release", "()Z"));
    EXPECT_EQ(nullptr, Native(g)->sinkGraph);
    EXPECT_TRUE(zel_test::CallBoolean(g, "release", "()Z")) << "a second teardown is harmless";
  }
}

TEST_F(StreamBufferGraph, AFileGoesIntoTheSinkAndPlaysBackFromWhereItIsMoved) {
  const zel_test::MediaFile avi = NumberedAvi(100);
  ASSERT_TRUE(avi.written) << avi.error;
  ASSERT_EQ(0, SetupEnvironment(buffer(), 4, 300));
  jobject g = Open();
  ASSERT_EQ(0, Setup(g, OfType(2, avi.path.string())));
  // The file source is already in the sink graph after Setup, before the lock.
  const std::vector<std::wstring> sink = SinkFilters(g);
  EXPECT_TRUE(Has(sink, L"FileSource"));
  EXPECT_TRUE(Has(sink, L"SBESink"));
  ASSERT_EQ(0, Lock(g));
  EXPECT_TRUE(Has(PlaybackFilters(g), L"SBESource"));
  EXPECT_EQ(0, Start(g));
  EXPECT_GE(NextFrameNumber(g), 0);
  // The whole file is in the buffer once the capture side read it (it runs on its own clock).
  ASSERT_TRUE(zel_test::WaitFor([&] {
    LONGLONG earliest = 0, latest = 0;
    // Times are in units of 100 ns, so a picture lasts 400000 of them, and 99 * 400000 is where
    // the last of the 100 pictures begins. Moving before that point is reached could ask for a
    // part not yet buffered.
    return SUCCEEDED(Native(g)->sbeSeeking->GetAvailable(&earliest, &latest)) && latest >= 99 * 400000;
  }));
  // 1500 ms is 15,000,000 units: frame 37 (14,800,000) is the sync point at or before it. The
  // first frame of the new position follows what was left from the live edge.
  SetTime(g, 1500);
  int n = -1;
  // Pictures numbered 90 and up are leftovers from the live edge and are skipped, as are failed
  // reads. Twenty tries bound the loop if the move had no effect.
  for (int i = 0; i < 20 && (n < 0 || n >= 90); ++i) n = NextFrameNumber(g);
  EXPECT_GE(n, 37);
  // Eight pictures of room, 320 ms, for playback that ran on before the read. A position that was
  // ignored would give a number near 99.
  EXPECT_LT(n, 45) << "played on from where it was moved";
  EXPECT_GE(GetTime(g), 1400);
}

// A file that is no media file, cut short, missing or a directory gives a capture side that
// cannot lock, never a crash or a hang; two file graphs at once each play their own buffer.
TEST_F(StreamBufferGraph, ADamagedFileLocksNothingAndTwoGraphsPlayTheirOwnBuffers) {
  const zel_test::MediaFile avi = NumberedAvi(100);
  ASSERT_TRUE(avi.written) << avi.error;
  const std::string bytes = zel_test::ReadFile(avi.path);
  auto write = [&](const char* name, const std::string& content) {
    const std::filesystem::path p = dir / name;
    FILE* f = fopen(p.string().c_str(), "wb");
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
    return p.string();
  };
  std::string flipped = bytes.substr(0, 64);
  for (char& c : flipped) c = static_cast<char>(~c);
  // The files cover different kinds of damage: no structure at all, a file that ends after 300
  // bytes, and a spoilt header in front of intact data. The directory and the pipe are paths that
  // exist but are no regular files.
  const std::string paths[] = {write("noise.avi", std::string(4096, '\x5a')), write("cut.avi", bytes.substr(0, 300)),
                               write("flipped.avi", flipped + bytes.substr(64)), (dir / "missing.avi").string(),
                               dir.path().string(), (dir / "pipe.avi").string()};
  // Opening a pipe for reading normally blocks until a writer comes, so this path would show a
  // Setup or Lock that waits without end.
  ASSERT_EQ(0, mkfifo((dir / "pipe.avi").string().c_str(), 0600)) << "a pipe nobody writes to";
  ASSERT_EQ(0, SetupEnvironment(buffer(), 4, 300));
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    jobject g = Open();
    EXPECT_EQ(0, Setup(g, OfType(2, path)));
    // Both outcomes are allowed, because a splitter may still find something in a damaged file.
    // What is fixed is the failure code, -500, and that release works after either.
    const int locked = Lock(g);
    if (locked == 0) {
      // Whatever the splitter made of it plays or ends; the graph answers and tears down.
      EXPECT_EQ(0, Start(g));
    } else {
      EXPECT_EQ(-500, locked);
    }
    EXPECT_TRUE(zel_test::CallBoolean(g, "release", "()Z"));
  }
  // Both graphs read the same file and use the same buffer directory, and both are locked before
  // either starts, so a mix-up of their buffers would have its chance.
  jobject first = Open(), second = Open();
  ASSERT_EQ(0, Setup(first, OfType(2, avi.path.string())));
  ASSERT_EQ(0, Setup(second, OfType(2, avi.path.string())));
  ASSERT_EQ(0, Lock(first));
  ASSERT_EQ(0, Lock(second));
  EXPECT_EQ(0, Start(first));
  EXPECT_EQ(0, Start(second));
  EXPECT_GE(NextFrameNumber(first), 0);
  EXPECT_GE(NextFrameNumber(second), 0);
  EXPECT_NE(Native(first)->sbeSeeking, Native(second)->sbeSeeking);
}

// A video decoder named by Java decodes the buffer's picture when it fits; one that does not is
// taken out again and the graph manager's choice plays the picture instead.
TEST_F(StreamBufferGraph, ANamedVideoDecoderIsUsedOrGivesWayToTheGraphsChoice) {
  zel_control::SetClockScale(10);
  AddCam(L"Test Cam");
  const zel_test::MediaFile avi = NumberedAvi();
  ASSERT_TRUE(avi.written) << avi.error;
  ASSERT_EQ(0, SetupEnvironment(buffer(), 4, 300));
  const struct {
    const char* what;
    bool camera;
    bool kept;
  } cases[] = {{"DV from the camera", true, true}, {"RGB from a file", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    jobject g = Open(1);  // debug lines on
    jobject decoder = zel_test::CallStaticObject(kScenarios, "device", "(Ljava/lang/String;)Lde/tavrino/zel/DSFilterInfo;",
                                                 zel_test::NewString("DV Video Decoder"));
    jobject source = c.camera ? Capture("\\\\?\\zel#virtual#Test Cam", nullptr, 0) : OfType(2, avi.path.string());
    ASSERT_EQ(0, Setup(g, source, kBufferDelivery, 0, decoder));
    // The named decoder is in the playback graph after Setup in both cases. Whether it fits is
    // found out only in Lock, where the unsuitable one is removed.
    EXPECT_TRUE(Has(PlaybackFilters(g), L"DV Video Decoder")) << "added under its name by the build";
    int locked = -1;
    const std::string out = zel_test::CaptureStdout([&] { locked = Lock(g); });
    ASSERT_EQ(0, locked);
    EXPECT_EQ(c.kept, Has(PlaybackFilters(g), L"DV Video Decoder"));
    // The message has to appear exactly when the decoder was dropped, so a silent fallback fails
    // as well as a false alarm.
    EXPECT_EQ(!c.kept, out.find("Cant connect StreamBuffer sourcefilter to MPEG Decoder") != std::string::npos) << out;
    EXPECT_EQ(0, Start(g));
    jintArray format = zel_test::Env()->NewIntArray(3);
    // Only the arrival of a picture is checked, since the camera in this test draws no numbers.
    EXPECT_NE(nullptr, zel_test::CallStaticObject(kScenarios, "frame", "(Lde/tavrino/zel/DSStreamBufferGraph;J[I)[B",
                                                   g, jlong{20000}, format));
    zel_test::Env()->DeleteLocalRef(format);
    zel_test::CallVoid(g, "dispose", "()V");
  }
}

// Each kind of live source reaches the sink through its own chain, and its picture plays out of
// the buffer; the source's device controls are what Java gets for it.
TEST_F(StreamBufferGraph, EachCaptureSourceReachesTheSinkThroughItsOwnChain) {
  zel_control::SetClockScale(10);
  AddCam(L"Test Cam");
  zel_control::VirtualMicrophone mic;
  mic.name = L"Test Mic";
  zel_control::AddVirtualMicrophone(mic);
  zel_control::VirtualDvDevice dv;
  dv.name = L"DV Camcorder";
  dv.kind = zel_control::DvKind::kCamera;
  zel_control::AddVirtualDvDevice(dv);
  zel_control::AddVirtualMpeg2Card({L"MPEG Card"});
  ASSERT_EQ(0, SetupEnvironment(buffer(), 4, 300));
  // audioControls and sound differ on purpose: the DV camcorder and the MPEG-2 card bring their
  // sound within their own stream, so there is sound to render but no separate audio device to
  // control.
  const struct {
    const char* what;
    const char* path;
    const char* audio;
    std::vector<const wchar_t*> chain;
    bool audioControls;
    bool procAmp;
    bool sound;
  } cases[] = {
      {"webcam", "\\\\?\\zel#virtual#Test Cam", nullptr, {L"DV Encoder"}, false, true, false},
      {"webcam with microphone", "\\\\?\\zel#virtual#Test Cam", "Test Mic", {L"DV Encoder", L"Audio capture device"},
       true, true, true},
      {"DV camcorder", "\\\\?\\zel#dv#DV Camcorder", nullptr, {L"DV Splitter"}, false, false, true},
      {"MPEG-2 card", "\\\\?\\zel#virtual#MPEG Card", nullptr, {L"MPEG2 Demux", L"MPEG2 Video Analyzer"}, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    jobject g = Open();
    ASSERT_EQ(0, Setup(g, Capture(c.path, c.audio, 0)));
    const std::vector<std::wstring> sink = SinkFilters(g);
    for (const wchar_t* name : c.chain) EXPECT_TRUE(Has(sink, name)) << std::string(name, name + wcslen(name));
    // Encoder and splitter belong to different sources, the webcam and the camcorder; both in one
    // graph would mean that two chains were built.
    EXPECT_FALSE(Has(sink, L"DV Encoder") && Has(sink, L"DV Splitter"));
    // The controls Java gets: of the video device, and of the microphone when there is one.
    EXPECT_NE(-1, DevicePointer(g, 0));
    EXPECT_EQ(c.audioControls, DevicePointer(g, 1) != 0);
    if (c.procAmp) {
      EXPECT_TRUE(zel_test::CallStaticBoolean(kScenarios, "pictureControls", "(Lde/tavrino/zel/DSStreamBufferGraph;)Z", g))
          << "the camera's controls answer through the pointer";
    }
    ASSERT_EQ(0, Lock(g));
    // No decoder was named: the sound is rendered all the same, and the playback runs on the
    // stream buffer source's clock.
    EXPECT_EQ(c.sound, Has(PlaybackFilters(g), L"Default DirectSound Device"));
    ATL::CComPtr<IReferenceClock> clock;
    ASSERT_EQ(S_OK, ATL::CComQIPtr<IMediaFilter>(Playback(g))->GetSyncSource(&clock));
    // The clock and the source filter are different interfaces and may have different addresses.
    // IsEqualObject compares the identity of the objects behind them.
    EXPECT_TRUE(clock != nullptr && clock.IsEqualObject(Native(g)->sbeSourceFilter));
    EXPECT_EQ(0, Start(g));
    jintArray format = zel_test::Env()->NewIntArray(3);
    EXPECT_NE(nullptr, zel_test::CallStaticObject(kScenarios, "frame", "(Lde/tavrino/zel/DSStreamBufferGraph;J[I)[B",
                                                   g, jlong{20000}, format))
        << "a picture comes out of the buffer";
    zel_test::Env()->DeleteLocalRef(format);
    // Disposed within the loop, so the next row, which may use the same camera, does not run
    // beside this graph.
    zel_test::CallVoid(g, "dispose", "()V");
  }
}

// The flags reach the graph's own DV Encoder: 9 is PAL at 360 x 240, 0 keeps the defaults, and
// flags the encoder refuses (0x3F) leave it as it was.
TEST_F(StreamBufferGraph, TheDvFlagsReachTheCamerasEncoder) {
  zel_control::SetClockScale(10);
  AddCam(L"Test Cam");
  // The three numbers are video format, DV format and resolution, in the order in which
  // get_IFormatResolution returns them.
  const struct {
    int flags;
    int format[3];
  } cases[] = {{9, {DVENCODERVIDEOFORMAT_PAL, DVENCODERFORMAT_DVSD, DVENCODERRESOLUTION_360x240}},
               {0, {DVENCODERVIDEOFORMAT_NTSC, DVENCODERFORMAT_DVSD, DVENCODERRESOLUTION_720x480}},
               {0x3F, {DVENCODERVIDEOFORMAT_NTSC, DVENCODERFORMAT_DVSD, DVENCODERRESOLUTION_720x480}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    // A new graph for each row means a new encoder. For 0x3F the expected values are thus the
    // encoder's defaults, not what the row with 9 has set.
    jobject g = Open();
    ASSERT_EQ(0, Setup(g, Capture("\\\\?\\zel#virtual#Test Cam", nullptr, c.flags)));
    ATL::CComPtr<IBaseFilter> encoder;
    ASSERT_EQ(S_OK, Native(g)->sinkGraph->FindFilterByName(L"DV Encoder", &encoder));
    ATL::CComQIPtr<IDVEnc> dv(encoder);
    ASSERT_NE(nullptr, dv.p);
    int got[3] = {};
    // FALSE says that no DVINFO is wanted, which is why the last argument may be null.
    ASSERT_EQ(S_OK, dv->get_IFormatResolution(&got[0], &got[1], &got[2], FALSE, nullptr));
    EXPECT_EQ(std::vector<int>(c.format, c.format + 3), std::vector<int>(got, got + 3));
    zel_test::CallVoid(g, "dispose", "()V");
  }
}

// A digital-TV tuner: its chain is built into the capture side, Java gets the chain and tunes
// it through the source object; after teardown nothing is tuned.
TEST_F(StreamBufferGraph, TheTunersChainIsWhatJavaTunes) {
  zel_control::SetBdaCatalogue(zel_control::StandardBdaCatalogue());
  zel_control::ClearSubmittedTunes();
  zel_control::Broadcast b;
  zel_control::Multiplex m;
  m.frequencyKHz = 506000;
  // The multiplex at 506000 carries only service 4, so the service id expected from the tune below
  // can be traced to this line.
  m.services.push_back({4, {{L"Name", L"Service 4"}}});
  m.streamSeconds = 30;
  b.multiplexes.push_back(m);
  zel_control::LoadBroadcast(b);
  ASSERT_EQ(0, SetupEnvironment(buffer(), 4, 300));
  jobject g = Open();
  // The test keeps the source object itself, because tuning goes through it and not through the
  // graph.
  jobject tuner = zel_test::CallStaticObject(kScenarios, "tuner", "()Lde/tavrino/zel/sbe/StreamBufferBDASource;");
  ASSERT_EQ(0, Setup(g, tuner));
  const jlong chain = DevicePointer(g, 0);
  EXPECT_NE(-1, chain);
  EXPECT_EQ(chain, DevicePointer(g, 5)) << "every other value names the source object";
  const std::vector<std::wstring> sink = SinkFilters(g);
  EXPECT_GT(sink.size(), 3u) << "the front end joins the sink graph";
  const char kTuneSig[] = "(Lde/tavrino/zel/sbe/StreamBufferBDASource;III)Z";
  ASSERT_TRUE(zel_test::CallStaticBoolean(kScenarios, "tune", kTuneSig, tuner, 506000, 5, 8));
  // What Java returned is not enough; the list shows that a tune request with this frequency and
  // service reached the simulated tuner.
  const auto tunes = zel_control::SubmittedTunes();
  ASSERT_FALSE(tunes.empty());
  EXPECT_EQ(506000, tunes.back().frequency);
  EXPECT_EQ(4, tunes.back().sid);
  EXPECT_EQ(0, Lock(g));
  EXPECT_TRUE(zel_test::CallBoolean(g, "release", "()Z"));
  // Emptied before the second tune, otherwise the request from above would still be in the list
  // and hide the result.
  zel_control::ClearSubmittedTunes();
  // The call answers true although nothing can be tuned any more, so its result is no sign of
  // success. The empty list below is what proves that no request went out.
  EXPECT_TRUE(zel_test::CallStaticBoolean(kScenarios, "tune", kTuneSig, tuner, 506000, 5, 8))
      << "no chain to tune: the byte 0xFF";
  EXPECT_TRUE(zel_control::SubmittedTunes().empty());
}

// The time shift itself: a numbered webcam runs a minute of platform clock into a ring of four
// ten-second files; moved back 30 s, the playback shows the frames captured 30 s before while
// the capture goes on, and the ring never holds more than its four files.
TEST_F(StreamBufferGraph, PlaybackMovedBackShowsWhatWasCapturedThirtySecondsBefore) {
  constexpr int kFps = 15;
  zel_control::SetClockScale(5);
  // Ten-second files lie below the usual minimum of 15 s and would be refused. This has to come
  // before SetupEnvironment.
  zel_control::SetStreamBufferMinimumSeconds(5);
  AddCam(L"Numbered Cam", true);
  ASSERT_EQ(0, SetupEnvironment(buffer(), 4, 10));
  jobject g = Open();
  ASSERT_EQ(0, Setup(g, Capture("\\\\?\\zel#virtual#Numbered Cam", nullptr, 0)));
  ASSERT_EQ(0, Lock(g));
  // 4 files * 10 s = 40 s of window, enough for the move of 30 s with 10 s to spare.
  EXPECT_EQ(40000, Window(g));
  ASSERT_EQ(0, Start(g));
  ASSERT_GE(NextFrameNumber(g), 0) << "the numbered picture survives the DV codec";

  // The backing files in the directory, by their number in the ring.
  auto ringFiles = [&] {
    std::vector<int> numbers;
    for (const auto& entry : std::filesystem::directory_iterator(buffer())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("sbe-", 0) == 0 && entry.path().extension() == ".nut") {
        // The number follows the last dash in the name, and stoi stops at the dot of the
        // extension. The list is sorted afterwards because a directory is read in no fixed order.
        numbers.push_back(std::stoi(name.substr(name.rfind('-') + 1)));
      }
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
  };
  size_t mostFiles = 0;
  const int64_t until = zel_control::ClockNowMs() + 60000;
  while (zel_control::ClockNowMs() < until) {
    // The count is sampled all through the minute, since a fifth file that exists only for a
    // moment at the change of files would not show at the end.
    mostFiles = std::max(mostFiles, ringFiles().size());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const std::vector<int> files = ringFiles();
  EXPECT_LE(mostFiles, 4u) << "never more than the maximum count";
  ASSERT_FALSE(files.empty());
  // Six files are numbered 0 to 5, and a ring of four that has reached 5 starts at 2.
  EXPECT_GE(files.front(), 2) << "the oldest files are gone";
  EXPECT_GE(files.back(), 5) << "a minute fills six ten-second files";

  const int live = NextFrameNumber(g);
  const int liveMs = GetTime(g);
  // 50 * 15 = 750, while a minute of capture gives about 900 pictures. A playback stuck at the
  // start of the buffer would stay far below.
  ASSERT_GT(live, 50 * kFps) << "the playback follows the live edge";
  SetTime(g, liveMs - 30000);
  int back = -1;
  // Pictures still queued from the live edge are numbered above `live` and are passed over. The
  // first one at or below it comes from the new position.
  for (int i = 0; i < 50 && (back < 0 || back > live); ++i) back = NextFrameNumber(g);
  // 30 s at 15 pictures a second are 450 pictures, so a live number of 900 should lead to about
  // 450, give or take one second.
  EXPECT_NEAR(live - 30 * kFps, back, kFps) << "the frame captured 30 s before";
  EXPECT_NEAR(liveMs - 30000, GetTime(g), 1000);

  // The capture goes on behind it: later frames are newer, and still about 30 s behind.
  LONGLONG earliest = 0, latestBefore = 0, latestAfter = 0;
  ASSERT_EQ(S_OK, Native(g)->sbeSeeking->GetAvailable(&earliest, &latestBefore));
  const int64_t later = zel_control::ClockNowMs() + 5000;
  while (zel_control::ClockNowMs() < later) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(S_OK, Native(g)->sbeSeeking->GetAvailable(&earliest, &latestAfter));
  // Five seconds were waited for and four are demanded, 40000000 units of 100 ns, because the
  // newest data reaches the buffer with some delay.
  EXPECT_GE(latestAfter - latestBefore, 40000000) << "the live edge moved on";
  const int next = NextFrameNumber(g);
  EXPECT_GT(next, back + 4 * kFps);
  // The live edge is turned from 100 ns units into a picture number: 65 s would be 65 * 15 = 975.
  // Less the picture just shown, that must leave about 450, within 30, so playback has neither
  // caught up nor fallen further behind.
  EXPECT_NEAR(static_cast<double>(latestAfter) / 10000000.0 * kFps - next, 30.0 * kFps, 2.0 * kFps);
}

}  // namespace
