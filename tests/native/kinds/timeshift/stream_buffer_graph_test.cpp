// The time-shift graph driven from Java: the buffer's settings in the registry and the window
// the profile lock reads from them, the sources as they arrive in the capture-side graph, and a
// file played back out of the buffer.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <dshow.h>
#include <sbe.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "control/clock.h"
#include "control/devices.h"
#include "control/dshow.h"
#include "control/registry.h"
#include "kinds/timeshift/stream_buffer_graph.h"
#include "support/capture_stdout.inl"
#include "support/filter_helpers.h"
#include "support/jvm.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

namespace {

const char kScenarios[] = "de/tavrino/zel/testing/SbeScenarios";
const char kGraphClass[] = "de/tavrino/zel/DSStreamBufferGraph";
const char kSourceSig[] = "Lde/tavrino/zel/sbe/StreamBufferSource;";
constexpr int kBufferDelivery = 0x2;

bool Has(const std::vector<std::wstring>& names, const wchar_t* name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

class StreamBufferGraph : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(CoInitialize(nullptr), 0);
    zel_control::SetRegistryDirectory((dir / "registry").string());
    zel_control::SetMachineDevicesHidden(true);
    std::filesystem::create_directories(buffer());
  }
  void TearDown() override {
    for (jobject g : graphs_) {
      zel_test::CallVoid(g, "dispose", "()V");
      zel_test::Env()->DeleteGlobalRef(g);
    }
    graphs_.clear();
    zel_control::RemoveAllVirtualDevices();
    zel_control::SetMachineDevicesHidden(false);
    zel_control::SetStreamBufferMinimumSeconds(15);
    zel_control::ResetClock();
    zel_control::SetRegistryDirectory("");
    CoUninitialize();
  }

  std::filesystem::path buffer() const { return dir / "buffer"; }

  static int SetupEnvironment(const std::filesystem::path& directory, int files, int seconds) {
    return zel_test::CallStaticInt(kGraphClass, "setupEnvironment", "(Ljava/lang/String;II)I",
                                   zel_test::NewString(directory.string()), files, seconds);
  }

  jobject Open(int initFlags = 0) {
    jobject local = zel_test::CallStaticObject(kScenarios, "open", "(I)Lde/tavrino/zel/DSStreamBufferGraph;", initFlags);
    EXPECT_NE(nullptr, local);
    if (local == nullptr) return nullptr;
    jobject g = zel_test::Env()->NewGlobalRef(local);
    zel_test::Env()->DeleteLocalRef(local);
    graphs_.push_back(g);
    return g;
  }

  static int Setup(jobject g, jobject source, int flags = kBufferDelivery, int networkType = 0) {
    return zel_test::CallInt(g, "setup",
                             "(ILde/tavrino/zel/sbe/StreamBufferSource;ILde/tavrino/zel/DSFilterInfo;"
                             "Lde/tavrino/zel/DSFilterInfo;)I",
                             flags, source, networkType, nullptr, nullptr);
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
  static jlong DevicePointer(jobject g, int which) {
    return zel_test::CallLong(g, "nativeDevicePointer", "(I)J", which);
  }
  // The native object behind the Java graph, to look at its two graphs.
  static CDSStreamBufferGraph* Native(jobject g) {
    return reinterpret_cast<CDSStreamBufferGraph*>(
        static_cast<INT_PTR>(zel_test::CallLong(g, "getHandle", "()J")));
  }
  static std::vector<std::wstring> SinkFilters(jobject g) { return zel_test::FilterNames(Native(g)->sinkGraph); }
  static std::vector<std::wstring> PlaybackFilters(jobject g) {
    ATL::CComPtr<IFilterGraph> playback;
    CDSStreamBufferGraph* native = Native(g);
    if (native->sbeSourceFilter != nullptr) {
      FILTER_INFO info{};
      if (SUCCEEDED(native->sbeSourceFilter->QueryFilterInfo(&info))) playback.Attach(info.pGraph);
    }
    return zel_test::FilterNames(playback);
  }
  // The frame number drawn into the next new frame (top-down or bottom-up rows), -1 for none.
  static int NextFrameNumber(jobject g, int timeoutMs = 10000) {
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
      if (bgr.size() >= static_cast<size_t>(w) * h * 3 && w > 0 && h > 0) {
        n = zel_test::FrameNumberOf(bgr.data(), w, h, w * 3);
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
      ATL::CComPtr<IStreamBufferConfigure> config;
      EXPECT_EQ(S_OK, config.CoCreateInstance(CLSID_StreamBufferConfig));
      ATL::CComQIPtr<IStreamBufferInitialize>(config)->SetHKEY(key);
      config->GetBackingFileCount(&s.minFiles, &s.maxFiles);
      config->GetBackingFileDuration(&s.seconds);
      LPWSTR text = nullptr;
      if (SUCCEEDED(config->GetDirectory(&text))) {
        s.directory = text;
        CoTaskMemFree(text);
      }
    }
    RegCloseKey(key);
    return s;
  }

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
    zel_control::SetRegistryDirectory((dir / (std::string("registry-") + (c.environment ? "set" : "none"))).string());
    if (c.environment) {
      EXPECT_EQ(0, SetupEnvironment(buffer(), 7, 300));
      const Settings s = ReadSettings();
      EXPECT_EQ(3u, s.minFiles);
      EXPECT_EQ(7u, s.maxFiles);
      EXPECT_EQ(300u, s.seconds);
      EXPECT_EQ(buffer().wstring(), s.directory);
    } else {
      EXPECT_FALSE(zel_control::RegistryKeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\tavrino\\zel\\StreamBuffer"));
    }
    jobject g = Open();
    ASSERT_EQ(0, Setup(g, OfType(2, avi.path.string())));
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
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.files) + " files of " + std::to_string(c.seconds) + " s");
    int result = -2;
    const std::string out = zel_test::CaptureStdout([&] { result = SetupEnvironment(buffer(), c.files, c.seconds); });
    EXPECT_EQ(0, result);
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
    jobject source = c.nullSource ? nullptr : OfType(c.type, "");
    if (!c.nullSource) {
      // No info object at all.
      jclass cls = zel_test::Env()->GetObjectClass(source);
      zel_test::Env()->SetObjectField(source, zel_test::Env()->GetFieldID(cls, "info", "Lde/tavrino/zel/DSFilterInfo;"),
                                      nullptr);
    }
    EXPECT_EQ(0, Setup(g, source));
    ASSERT_NE(nullptr, Native(g)->sinkGraph);
    EXPECT_EQ(std::vector<std::wstring>{L"SBESink"}, SinkFilters(g));
    EXPECT_EQ(std::vector<std::wstring>{L"SBESource"}, PlaybackFilters(g));
    EXPECT_EQ(-1, DevicePointer(g, 0));
    EXPECT_EQ(0, DevicePointer(g, 1));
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
    return SUCCEEDED(Native(g)->sbeSeeking->GetAvailable(&earliest, &latest)) && latest >= 99 * 400000;
  }));
  // 1500 ms is 15,000,000 units: frame 37 (14,800,000) is the sync point at or before it. The
  // first frame of the new position follows what was left from the live edge.
  SetTime(g, 1500);
  int n = -1;
  for (int i = 0; i < 20 && (n < 0 || n >= 90); ++i) n = NextFrameNumber(g);
  EXPECT_GE(n, 37);
  EXPECT_LT(n, 45) << "played on from where it was moved";
  EXPECT_GE(GetTime(g), 1400);
}

}  // namespace
