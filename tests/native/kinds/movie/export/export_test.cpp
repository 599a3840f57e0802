// A playing file exported from Java: DSMovie.doExport through the named compressors, the
// events Java gets (104 when the file is complete, 105 once the playback graph is back), the
// file read back with FFmpeg's libraries, and the playback graph afterwards: paused at 0, its
// filters as before the export, frames and audio reaching Java again. The platform clock runs
// fast, so the four seconds between 104 and 105 pass quickly.
extern "C" {
#include <libavcodec/avcodec.h>
}

#include <gtest/gtest.h>

#include <atlbase.h>
#include <dshow.h>
#include <ocidl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "control/clock.h"
#include "control/registry.h"
#include "control/ui.h"
#include "support/capture_stdout.inl"
#include "support/compressors.h"
#include "support/jvm.h"
#include "support/media_fixtures.h"
#include "support/media_readback.h"
#include "support/temp_dir.h"
#include "platform/wmf/profile_text.h"

namespace {

const char kScenarios[] = "de/tavrino/zel/testing/ExportScenarios";
const char kRecorder[] = "de/tavrino/zel/testing/EventRecorder";
constexpr int kBufferDelivery = 0x2;
constexpr int kAudioDelivery = 0x100;

const zel_test::VideoSpec kVideo{64, 48, 25, 10};
const zel_test::AudioSpec kAudio{44100, 2, 17640};  // 0.4 s, as long as the video

// The filter names of the graphs in the Running Object Table (the test's one movie), sorted.
std::vector<std::wstring> GraphFilters() {
  std::vector<std::wstring> names;
  ATL::CComPtr<IRunningObjectTable> rot;
  ATL::CComPtr<IEnumMoniker> entries;
  if (FAILED(GetRunningObjectTable(0, &rot)) || FAILED(rot->EnumRunning(&entries))) return names;
  IMoniker* moniker = nullptr;
  while (entries->Next(1, &moniker, nullptr) == S_OK) {
    ATL::CComPtr<IUnknown> object;
    ATL::CComPtr<IFilterGraph> graph;
    ATL::CComPtr<IEnumFilters> filters;
    if (SUCCEEDED(rot->GetObject(moniker, &object)) && object != nullptr &&
        SUCCEEDED(object->QueryInterface(IID_IFilterGraph, reinterpret_cast<void**>(&graph))) &&
        SUCCEEDED(graph->EnumFilters(&filters))) {
      IBaseFilter* f = nullptr;
      while (filters->Next(1, &f, nullptr) == S_OK) {
        FILTER_INFO info{};
        if (SUCCEEDED(f->QueryFilterInfo(&info))) {
          names.emplace_back(info.achName);
          if (info.pGraph != nullptr) info.pGraph->Release();
        }
        f->Release();
      }
    }
    moniker->Release();
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<uint8_t> FileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

class MovieExport : public testing::Test {
 protected:
  void SetUp() override {
    // The apartment the graphs' own initialisation asks for on this thread.
    ASSERT_GE(CoInitialize(nullptr), 0);
    zel_control::SetRegistryDirectory((dir / "registry").string());
    zel_control::SetClockScale(20);
    source = zel_test::WriteUncompressedAvi(dir.path(), "source.avi", kVideo, true, kAudio);
    ASSERT_TRUE(source.written) << source.error;
  }
  void TearDown() override {
    if (movie != nullptr) Close();
    zel_control::ResetClock();
    CoUninitialize();
  }

  // Opens the source in buffer and audio delivery; askInfo: Java asks for the movie info
  // first, so the export may run unclocked.
  void Open(bool askInfo = true) {
    jobject local = zel_test::CallStaticObject(kScenarios, "open", "(Ljava/lang/String;IZ)Lde/tavrino/zel/DSMovie;",
                                               zel_test::NewString(source.path.string()),
                                               kBufferDelivery | kAudioDelivery, askInfo ? JNI_TRUE : JNI_FALSE);
    ASSERT_NE(nullptr, local);
    movie = zel_test::Env()->NewGlobalRef(local);
    zel_test::Env()->DeleteLocalRef(local);
    before = GraphFilters();
    ASSERT_FALSE(before.empty());
  }
  void Close() {
    zel_test::CallStaticVoid(kScenarios, "close", "(Lde/tavrino/zel/DSMovie;)V", movie);
    zel_test::Env()->DeleteGlobalRef(movie);
    movie = nullptr;
  }

  static jobject Info(const char* name, const std::string& path = "none", int format = -1) {
    return zel_test::CallStaticObject(kScenarios, "info", "(Ljava/lang/String;Ljava/lang/String;I)Lde/tavrino/zel/DSFilterInfo;",
                                      name != nullptr ? zel_test::NewString(name) : nullptr,
                                      zel_test::NewString(path), format);
  }
  int Export(const std::string& target, jobject video, jobject audio) {
    return zel_test::CallStaticInt(kScenarios, "export",
                                   "(Lde/tavrino/zel/DSMovie;Ljava/lang/String;Lde/tavrino/zel/DSFilterInfo;"
                                   "Lde/tavrino/zel/DSFilterInfo;)I",
                                   movie, zel_test::NewString(target), video, audio);
  }
  static std::vector<std::string> Events(int n, long timeoutMs) {
    return zel_test::StringList(
        zel_test::CallStaticObject(kScenarios, "events", "(IJ)Ljava/util/List;", n, jlong{timeoutMs}));
  }
  bool Cancel() { return zel_test::CallBoolean(movie, "cancelExport", "()Z") == JNI_TRUE; }
  int LastError() { return zel_test::CallInt(movie, "lastErrorCode", "()I"); }

  // The playback graph is back: the same filters, paused at 0, frames and audio reach Java.
  void ExpectPlaysAgain(bool withAudio = true) {
    EXPECT_EQ(before, GraphFilters());
    // In real time, so that the short file is still playing when Java asks for its frames.
    zel_control::SetClockScale(1);
    auto result = static_cast<jintArray>(zel_test::CallStaticObject(kScenarios, "playsAgain",
                                                                    "(Lde/tavrino/zel/DSMovie;ZJ)[I", movie,
                                                                    withAudio ? JNI_TRUE : JNI_FALSE, jlong{10000}));
    zel_control::SetClockScale(20);
    ASSERT_NE(nullptr, result);
    jint got[3] = {};
    zel_test::Env()->GetIntArrayRegion(result, 0, 3, got);
    EXPECT_EQ(0, got[0]) << "position before playing";
    EXPECT_GT(got[1], 0) << "a frame after the start";
    if (withAudio) {
      EXPECT_GT(got[2], 0) << "audio bytes";
    }
    // The frame is one of the file's, pixel for pixel.
    JNIEnv* env = zel_test::Env();
    jclass cls = zel_test::FindClass(kScenarios);
    auto array = static_cast<jbyteArray>(
        env->GetStaticObjectField(cls, env->GetStaticFieldID(cls, "lastFrame", "[B")));
    ASSERT_NE(nullptr, array);
    std::vector<uint8_t> frame(static_cast<size_t>(env->GetArrayLength(array)));
    ASSERT_EQ(static_cast<size_t>(kVideo.width * kVideo.height * 3), frame.size());
    env->GetByteArrayRegion(array, 0, static_cast<jsize>(frame.size()), reinterpret_cast<jbyte*>(frame.data()));
    bool matched = false;
    for (int n = 0; n < kVideo.frames && !matched; ++n) {
      matched = true;
      for (int y = 0; y < kVideo.height && matched; ++y) {
        for (int x = 0; x < kVideo.width && matched; ++x) {
          const zel_test::Rgb want = zel_test::PatternPixel(n, x, y, kVideo.width, kVideo.height);
          const uint8_t* px = &frame[(static_cast<size_t>(y) * kVideo.width + x) * 3];
          matched = px[2] == want.r && px[1] == want.g && px[0] == want.b;
        }
      }
    }
    EXPECT_TRUE(matched) << "the frame Java got is none of the file's";
  }

  // A whole export of a freshly opened movie: 104 and 105 and nothing else with the restore,
  // the playback graph back, and the file as FFmpeg reads it.
  void ExportAndReadBack(const std::filesystem::path& target, jobject video, jobject audio,
                         zel_test::MediaContents* got) {
    Open();
    ASSERT_EQ(0, Export(target.string(), video, audio));
    Events(2, 20000);
    EXPECT_EQ((std::vector<std::string>{"0:104", "0:105"}), Events(3, 300));
    ExpectPlaysAgain();
    Close();
    ASSERT_TRUE(zel_test::ReadBack(target.string(), got));
  }

  zel_test::TempDir dir;
  zel_test::MediaFile source;
  jobject movie = nullptr;
  std::vector<std::wstring> before;
};

TEST_F(MovieExport, FilesThroughCompressorsOrAsTheyAreDecoded) {
  struct Case {
    const char* name;
    const char* target;
    const char* video;  // compressor names ("none": the decoded stream)
    const char* audio;
    bool wav;             // WAV content whatever the extension
    AVCodecID videoCodec;
    AVCodecID audioCodec;
  };
  const Case cases[] = {
      {"mkv as AVI", "out.mkv", "none", "none", false, AV_CODEC_ID_RAWVIDEO, AV_CODEC_ID_PCM_S16LE},
      {"named compressors", "out.avi", "MJPEG Compressor", "WMA v2 Audio Compressor", false, AV_CODEC_ID_MJPEG,
       AV_CODEC_ID_WMAV2},
      {".avi with MP3 audio", "mp3.avi", "MJPEG Compressor", "MP3 Audio Compressor", false, AV_CODEC_ID_MJPEG,
       AV_CODEC_ID_MP3},
      {"mixed-case Windows Media extension is AVI", "out.Wmv", "MPEG-4 Video Compressor", "none", false,
       AV_CODEC_ID_MPEG4, AV_CODEC_ID_PCM_S16LE},
      {"null descriptions are none", "null.avi", nullptr, nullptr, false, AV_CODEC_ID_RAWVIDEO,
       AV_CODEC_ID_PCM_S16LE},
      {"a name beyond ASCII", "Größe \u00e9t\u00e9 \u65e5\u672c.avi", "none", "none", false, AV_CODEC_ID_RAWVIDEO,
       AV_CODEC_ID_PCM_S16LE},
      {"wav", "out.wav", "none", "none", true, AV_CODEC_ID_NONE, AV_CODEC_ID_PCM_S16LE},
      {"mp3 holds WAV data", "out.mp3", "MJPEG Compressor", "none", true, AV_CODEC_ID_NONE, AV_CODEC_ID_PCM_S16LE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path target = dir / c.target;
    zel_test::MediaContents got;
    ASSERT_NO_FATAL_FAILURE(ExportAndReadBack(target, Info(c.video), Info(c.audio), &got));
    EXPECT_EQ(c.wav ? "wav" : "avi", got.container);
    EXPECT_EQ(c.videoCodec, got.video);
    EXPECT_EQ(c.audioCodec, got.audio);
    if (c.videoCodec != AV_CODEC_ID_NONE) {
      EXPECT_EQ(kVideo.width, got.width);
      EXPECT_EQ(kVideo.height, got.height);
      EXPECT_EQ(kVideo.frames, got.decodedFrames);
    }
    EXPECT_EQ(kAudio.sampleRate, got.sampleRate);
    EXPECT_EQ(kAudio.channels, got.channels);
    // A lossy codec adds its priming and pads the last frame, but loses nothing.
    EXPECT_GE(got.decodedSamples, kAudio.samples);
    EXPECT_LE(got.decodedSamples, c.audioCodec == AV_CODEC_ID_PCM_S16LE ? kAudio.samples : kAudio.samples + 4096);

    const std::vector<uint8_t> bytes = FileBytes(target);
    if (c.wav) {
      // The WAV writer's layout: the 16-byte format block, then "data" and the very samples.
      ASSERT_GE(bytes.size(), 44u);
      EXPECT_EQ(0, memcmp(bytes.data(), "RIFF", 4));
      EXPECT_EQ(bytes.size() - 8, Le32(&bytes[4]));
      EXPECT_EQ(0, memcmp(&bytes[8], "WAVEfmt ", 8));
      const uint32_t f = Le32(&bytes[16]);
      ASSERT_GE(bytes.size(), 28u + f);
      EXPECT_EQ(0, memcmp(&bytes[20 + f], "data", 4));
      const uint32_t data = Le32(&bytes[24 + f]);
      ASSERT_EQ(static_cast<uint32_t>(kAudio.samples * kAudio.channels * 2), data);
      ASSERT_EQ(bytes.size(), 28u + f + data);
      const auto* pcm = reinterpret_cast<const int16_t*>(&bytes[28 + f]);
      int64_t wrong = 0;
      for (int64_t n = 0; n < kAudio.samples; ++n) {
        for (int ch = 0; ch < kAudio.channels; ++ch) {
          if (pcm[n * kAudio.channels + ch] != zel_test::PatternSample(n, ch, kAudio.sampleRate)) ++wrong;
        }
      }
      EXPECT_EQ(0, wrong);
    } else {
      // The old index is written too.
      const std::string text(bytes.begin(), bytes.end());
      EXPECT_NE(std::string::npos, text.find("idx1"));
    }
  }
}

TEST_F(MovieExport, AnAudioFormatIndexSelectsTheCompressorsOutput) {
  // The compressor's formats at the source's rate and channels differ by bit rate: the one the
  // export is given lands in the file.
  ATL::CComPtr<IBaseFilter> compressor =
      zel_test::BindCompressor(CLSID_AudioCompressorCategory, L"WMA v2 Audio Compressor");
  ASSERT_NE(nullptr, compressor.p);
  ATL::CComQIPtr<IAMStreamConfig> config(zel_test::PinAt(compressor, 1));
  ASSERT_NE(nullptr, config.p);
  int count = 0, size = 0;
  ASSERT_EQ(S_OK, config->GetNumberOfCapabilities(&count, &size));
  std::vector<std::pair<int, DWORD>> fitting;  // index, bytes per second
  for (int i = 0; i < count; ++i) {
    AM_MEDIA_TYPE* mt = nullptr;
    AUDIO_STREAM_CONFIG_CAPS caps{};
    ASSERT_EQ(S_OK, config->GetStreamCaps(i, &mt, reinterpret_cast<BYTE*>(&caps)));
    const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(mt->pbFormat);
    if (wfx->nSamplesPerSec == static_cast<DWORD>(kAudio.sampleRate) && wfx->nChannels == kAudio.channels) {
      fitting.emplace_back(i, wfx->nAvgBytesPerSec);
    }
    CoTaskMemFree(mt->pbFormat);
    if (mt->pUnk != nullptr) mt->pUnk->Release();
    CoTaskMemFree(mt);
  }
  ASSERT_GE(fitting.size(), 2u);
  compressor.Release();
  int n = 0;
  for (auto [index, bytesPerSecond] : {fitting.front(), fitting.back()}) {
    SCOPED_TRACE(index);
    Open();
    const std::filesystem::path target = dir / ("format" + std::to_string(n++) + ".avi");
    ASSERT_EQ(0, Export(target.string(), Info("none"), Info("WMA v2 Audio Compressor", "none", index)));
    EXPECT_EQ((std::vector<std::string>{"0:104", "0:105"}), Events(2, 20000));
    Close();
    zel_test::MediaContents got;
    ASSERT_TRUE(zel_test::ReadBack(target.string(), &got));
    EXPECT_EQ(AV_CODEC_ID_WMAV2, got.audio);
    EXPECT_EQ(static_cast<int64_t>(bytesPerSecond) * 8, got.audioBitRate);
  }
}

TEST_F(MovieExport, PagesOpenForTheCompressorsWhenAsked) {
  struct Case {
    const char* name;
    const char* video;
    int videoFormat;
    const char* audio;
    int audioFormat;
    std::vector<std::wstring> captions;  // the frames shown, by the compressor's graph name
  };
  const Case cases[] = {
      {"video pages", "MJPEG Compressor", -2, "none", -1, {L"MJPEG Compressor"}},
      {"audio pages", "none", -1, "WMA v2 Audio Compressor", -2, {L"WMA v2 Audio Compressor"}},
      {"both, asked by the first", "MJPEG Compressor", -2, "WMA v2 Audio Compressor", 0,
       {L"MJPEG Compressor", L"WMA v2 Audio Compressor"}},
      {"the audio format kept", "none", -1, "WMA v2 Audio Compressor", -1, {}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open();
    zel_control::ClearPropertyFramesShown();
    ASSERT_EQ(0, Export((dir / ("pages" + std::to_string(n++) + ".avi")).string(), Info(c.video, "none", c.videoFormat),
                        Info(c.audio, "none", c.audioFormat)));
    std::vector<std::wstring> captions;
    for (const auto& shown : zel_control::PropertyFramesShown()) captions.push_back(shown.caption);
    EXPECT_EQ(c.captions, captions);
    EXPECT_EQ((std::vector<std::string>{"0:104", "0:105"}), Events(2, 20000));
    Close();
  }
}

TEST_F(MovieExport, ChainsThatCannotBeBuiltLeaveThePlaybackGraph) {
  const std::string longPath = (dir / (std::string(300, 'x') + ".avi")).string();
  struct Case {
    const char* name;
    std::string target;
    const char* video;
    const char* audio;
    const char* printed;  // on standard output
  };
  const Case cases[] = {
      {"unknown video compressor", (dir / "a.avi").string(), "No Such Compressor", "none", "compressor not found!"},
      {"unknown audio compressor", (dir / "b.avi").string(), "none", "No Such Compressor",
       "audio-compressor not found!"},
      {"path too long for the file", longPath, "none", "none", ""},
      // The writer cannot open its file, so the graph refuses to run.
      {"folder that does not exist", (dir / "missing" / "c.avi").string(), "none", "none", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open();
    int result = 0;
    const std::string printed =
        zel_test::CaptureStdout([&] { result = Export(c.target, Info(c.video), Info(c.audio)); });
    EXPECT_EQ(-1, result);
    EXPECT_NE(std::string::npos, printed.find(c.printed)) << printed;
    std::error_code error;
    EXPECT_FALSE(std::filesystem::exists(c.target, error));
    EXPECT_TRUE(Events(1, 300).empty());
    ExpectPlaysAgain();
    Close();
  }
}

// A file without sound has nothing to give an audio-only target: the export fails as a whole
// and the movie plays on as before, rather than report a file that holds nothing.
TEST_F(MovieExport, AnAudioOnlyTargetOfAFileWithoutSoundFails) {
  source = zel_test::WriteUncompressedAvi(dir.path(), "silent.avi", kVideo, false);
  ASSERT_TRUE(source.written) << source.error;
  Open();
  EXPECT_EQ(-1, Export((dir / "silent.wav").string(), Info("none"), Info("none")));
  EXPECT_TRUE(Events(1, 300).empty());
  ExpectPlaysAgain(false);
}

TEST_F(MovieExport, ACancelRestoresThePlaybackGraphWithoutEvents) {
  Open();
  // Nothing to cancel: true, and nothing changes.
  EXPECT_TRUE(Cancel());
  EXPECT_EQ(-1, LastError());
  // Without the movie info the export runs on the clock, which stands still here.
  Close();
  Open(false);
  zel_control::SetClockManual(true);
  ASSERT_EQ(0, Export((dir / "cancelled.avi").string(), Info("none"), Info("none")));
  EXPECT_TRUE(Cancel());
  EXPECT_EQ(105, LastError());
  zel_control::SetClockManual(false);
  EXPECT_EQ(std::vector<std::string>{}, Events(1, 500));
  ExpectPlaysAgain();
}

TEST_F(MovieExport, APauseEndsAClockedExport) {
  Open(false);
  zel_control::SetClockManual(true);
  ASSERT_EQ(0, Export((dir / "paused.avi").string(), Info("none"), Info("none")));
  EXPECT_EQ(0, zel_test::CallInt(movie, "play", "(F)I", 0.0f));
  zel_control::SetClockManual(false);
  EXPECT_TRUE(Events(1, 500).empty());
  EXPECT_EQ(-1, LastError());
  ExpectPlaysAgain();
}

TEST_F(MovieExport, ATeardownDuringAnExportEndsItWithoutEvents) {
  Open(false);
  zel_control::SetClockManual(true);
  ASSERT_EQ(0, Export((dir / "torn.avi").string(), Info("none"), Info("none")));
  // Teardown lets the chain come to rest for a second of the clock; this thread moves it.
  std::atomic<bool> closed{false};
  std::thread clock([&closed] {
    while (!closed.load()) {
      zel_control::AdvanceClockMs(100);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  Close();
  closed = true;
  clock.join();
  zel_control::SetClockManual(false);
  EXPECT_EQ(std::vector<std::string>{}, Events(1, 300));
}

TEST_F(MovieExport, ACancelAfterCompletionLeavesTheEndToTheEventThread) {
  Open();
  // The listener holds the event thread in the call that brings 104, then the clock holds it
  // in the wait before 105: the export is complete and already claimed by then.
  jobject gate = zel_test::NewObject("java/lang/Object", "()V");
  ASSERT_EQ(JNI_OK, zel_test::Env()->MonitorEnter(gate));
  zel_test::CallStaticVoid(kRecorder, "setGate", "(Ljava/lang/Object;)V", gate);
  ASSERT_EQ(0, Export((dir / "raced.avi").string(), Info("none"), Info("none")));
  for (int i = 0; i < 2000 && zel_test::CallStaticBoolean(kRecorder, "isWaitingAtGate", "()Z") != JNI_TRUE; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(JNI_TRUE, zel_test::CallStaticBoolean(kRecorder, "isWaitingAtGate", "()Z"));
  zel_control::SetClockManual(true);
  zel_test::CallStaticVoid(kRecorder, "setGate", "(Ljava/lang/Object;)V", nullptr);
  ASSERT_EQ(JNI_OK, zel_test::Env()->MonitorExit(gate));
  EXPECT_EQ((std::vector<std::string>{"0:104"}), Events(1, 5000));
  EXPECT_TRUE(Cancel());
  EXPECT_EQ(-1, LastError()) << "a complete export is not cancelled";
  zel_control::AdvanceClockMs(4000);
  zel_control::SetClockManual(false);
  EXPECT_EQ((std::vector<std::string>{"0:104", "0:105"}), Events(2, 5000));
  EXPECT_EQ((std::vector<std::string>{"0:104", "0:105"}), Events(3, 300));
  ExpectPlaysAgain();
  zel_test::MediaContents got;
  ASSERT_TRUE(zel_test::ReadBack((dir / "raced.avi").string(), &got));
  EXPECT_EQ(kVideo.frames, got.decodedFrames);
}

}  // namespace

namespace {

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// Windows Media targets go to the platform's ASF writer, configured by the profile text in the
// first description's path ("none": the writer's own profile, one WMV2 and one WMA stream).
TEST_F(MovieExport, WindowsMediaFilesAsTheProfileSays) {
  zel_test::VideoProfile video;
  video.fourcc = L"WMV1";
  video.width = 96;
  video.height = 64;
  video.frameTime = 400000;  // 25 frames a second, as the source
  video.bitrate = 250000;
  zel_test::AudioProfile audio;
  audio.bytesPerSecond = 16000;
  struct Case {
    const char* name;
    const char* target;
    const char* profileName;
    std::wstring profile;
    AVCodecID videoCodec;
    AVCodecID audioCodec;
    int width, height;  // 0: not checked
    int64_t audioBitRate;
  };
  const Case cases[] = {
      {"default profile", "default.wmv", "none", L"", AV_CODEC_ID_WMV2, AV_CODEC_ID_WMAV2, 320, 240, 64000},
      {"video and audio profile", "both.WMV", "Test", zel_test::ProfileXml(&video, &audio), AV_CODEC_ID_WMV1,
       AV_CODEC_ID_WMAV2, 96, 64, 128000},
      {"audio-only profile", "sound.wma", "Test", zel_test::ProfileXml(nullptr, &audio), AV_CODEC_ID_NONE,
       AV_CODEC_ID_WMAV2, 0, 0, 128000},
      {"audio-only profile to .asf", "sound.asf", "Test", zel_test::ProfileXml(nullptr, &audio), AV_CODEC_ID_NONE,
       AV_CODEC_ID_WMAV2, 0, 0, 128000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path target = dir / c.target;
    zel_test::MediaContents got;
    ASSERT_NO_FATAL_FAILURE(ExportAndReadBack(target, Info(c.profileName, Narrow(c.profile)), nullptr, &got));
    EXPECT_EQ("asf", got.container);
    EXPECT_EQ(c.videoCodec, got.video);
    EXPECT_EQ(c.audioCodec, got.audio);
    if (c.width != 0) {
      EXPECT_EQ(c.width, got.width);
      EXPECT_EQ(c.height, got.height);
      EXPECT_GT(got.decodedFrames, 0);
    }
    if (c.videoCodec == AV_CODEC_ID_WMV1) {
      EXPECT_EQ(kVideo.frames, got.decodedFrames);
    }
    EXPECT_EQ(kAudio.sampleRate, got.sampleRate);
    EXPECT_EQ(kAudio.channels, got.channels);
    EXPECT_EQ(c.audioBitRate, got.audioBitRate);
    // The audio is coded twice (the export's WMA codec pair, then the writer), each pass free
    // to drop the part of a codec frame at either end.
    EXPECT_GE(got.decodedSamples, kAudio.samples - 2 * 2048);
    EXPECT_LE(got.decodedSamples, kAudio.samples + 3 * 2048);
  }
}

// A profile that cannot be loaded or applied is refused: the writer's own profile would write
// another file than the one asked for.
TEST_F(MovieExport, AProfileThatCannotBeAppliedIsRefused) {
  zel_test::VideoProfile video;
  zel_test::AudioProfile audio;
  const std::wstring whole = zel_test::ProfileXml(&video, &audio);
  zel_test::VideoProfile unknown;
  unknown.fourcc = L"WVC1";
  struct Case {
    const char* name;
    std::wstring profile;
  };
  const Case cases[] = {
      {"cut short", whole.substr(0, whole.size() / 2)},
      {"not XML", L"Windows Media profile"},
      {"a codec that cannot be encoded", zel_test::ProfileXml(&unknown, &audio)},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Open();
    const std::filesystem::path target = dir / ("refused" + std::to_string(n++) + ".wmv");
    EXPECT_EQ(-106, Export(target.string(), Info("Test", Narrow(c.profile)), nullptr));
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_TRUE(Events(1, 300).empty());
    ExpectPlaysAgain();
    Close();
  }
  // A Windows Media path too long for the file name: refused before the graph is touched.
  Open();
  EXPECT_EQ(-106, Export((dir / (std::string(300, 'w') + ".wmv")).string(), Info("none"), nullptr));
  EXPECT_TRUE(Events(1, 300).empty());
  ExpectPlaysAgain();
}

// A Windows Media source keeps its reference clock in a Windows Media export; its end is found
// whether or not the graph signals it.
TEST_F(MovieExport, AWindowsMediaSourceExportsToTheEnd) {
  const zel_test::MediaFile wm =
      zel_test::WriteCompressed(dir.path(), "source.wmv", "asf", "wmv2", "wmav2", kVideo, kAudio);
  if (wm.skipped) GTEST_SKIP() << wm.error;
  ASSERT_TRUE(wm.written) << wm.error;
  source = wm;
  for (const char* target : {"again.wmv", "again.avi"}) {
    SCOPED_TRACE(target);
    Open();
    ASSERT_EQ(0, Export((dir / target).string(), Info("none"), Info("none")));
    EXPECT_EQ((std::vector<std::string>{"0:104", "0:105"}), Events(2, 30000));
    Close();
    zel_test::MediaContents got;
    ASSERT_TRUE(zel_test::ReadBack((dir / target).string(), &got));
    EXPECT_NE(AV_CODEC_ID_NONE, got.video);
    EXPECT_NE(AV_CODEC_ID_NONE, got.audio);
    EXPECT_GT(got.decodedFrames, 0);
    EXPECT_GT(got.decodedSamples, kAudio.samples / 2);
  }
}

}  // namespace
