// A media file played from Java end to end: the setup results, the events at the end of the
// file, and the frames Java fetches. The files are made by the fixtures; the platform clock
// runs ten times faster so a second of media plays in a tenth of that.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <dshow.h>
// After the platform headers: <fcntl.h> defines a name that <objidl.h> declares.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "control/clock.h"
#include "control/com.h"
#include "control/registry.h"
#include "support/jvm.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace {

const char kScenarios[] = "de/tavrino/zel/testing/MovieScenarios";
constexpr int kBufferDelivery = 0x2;
constexpr int kSwapRedBlue = 0x8;

// Shared steps for the tests: each helper calls one static Java scenario and turns its result into
// a C++ value. A fresh fixture object is made for each test, so each has its own temporary
// directory for media files and registry.
class MoviePlay : public testing::Test {
 protected:
  void SetUp() override {
    zel_control::SetRegistryDirectory((dir.path() / "registry").string());
    zel_control::SetClockScale(10);
  }
  // The clock scale is set outside the fixture object, so it is put back here for the tests that
  // run afterwards.
  void TearDown() override { zel_control::ResetClock(); }

  int Setup(const std::filesystem::path& p, int flags) {
    return zel_test::CallStaticInt(kScenarios, "setupResult", "(Ljava/lang/String;I)I",
                                   zel_test::NewString(p.string()), flags);
  }
  std::vector<std::string> PlayToEnd(const std::filesystem::path& p, bool looping, bool recue) {
    return zel_test::StringList(zel_test::CallStaticObject(
        kScenarios, "playToEnd", "(Ljava/lang/String;IZZJ)Ljava/util/List;", zel_test::NewString(p.string()),
        kBufferDelivery, looping ? JNI_TRUE : JNI_FALSE, recue ? JNI_TRUE : JNI_FALSE, jlong{10000}));
  }
  // {width, height, bits} and the bytes of the first frame Java fetched.
  std::vector<uint8_t> FirstFrame(const std::filesystem::path& p, int flags, int format[3]) {
    // The arguments must follow the descriptor in order and width: String, int, then a 64-bit
    // long, hence the explicit jlong.
    auto array = static_cast<jbyteArray>(zel_test::CallStaticObject(
        kScenarios, "firstFrame", "(Ljava/lang/String;IJ)[B", zel_test::NewString(p.string()), flags, jlong{10000}));
    std::vector<uint8_t> out;
    // On a null or too short array the result is empty and format stays untouched; the caller's
    // zeroed format then fails its first size check.
    if (array == nullptr) return out;
    JNIEnv* env = zel_test::Env();
    jsize n = env->GetArrayLength(array);
    out.resize(static_cast<size_t>(n));
    env->GetByteArrayRegion(array, 0, n, reinterpret_cast<jbyte*>(out.data()));
    if (n < 12) return {};
    // The array starts with three native-order ints, 12 bytes, which are removed so that the
    // returned vector holds pixels only.
    memcpy(format, out.data(), 12);
    out.erase(out.begin(), out.begin() + 12);
    return out;
  }

  zel_test::TempDir dir;
};

TEST_F(MoviePlay, SetupResultsByFile) {
  zel_test::VideoSpec video;
  zel_test::AudioSpec audio;
  audio.samples = 22050;
  struct Case {
    const char* name;
    zel_test::MediaFile file;
    int expected;
  };
  std::vector<Case> cases = {
      {"uncompressed AVI", zel_test::WriteUncompressedAvi(dir.path(), "plain.avi", video, false), 0},
      {"AVI with PCM", zel_test::WriteUncompressedAvi(dir.path(), "both.avi", video, true, audio), 0},
      // Raw YUV reaches the frame grabber through the Color Space Converter.
      {"YUY2 AVI", zel_test::WriteYuvAvi(dir.path(), "yuy2.avi", "YUY2", video), 0},
      {"YV12 AVI", zel_test::WriteYuvAvi(dir.path(), "yv12.avi", "YV12", video), 0},
      {"WAV", zel_test::WritePcmWav(dir.path(), "tone.wav", audio), 1},
      {"MP3", zel_test::WriteCompressed(dir.path(), "tone.mp3", "mp3", "", "libmp3lame", video, audio), 1},
      // Only the audio renders; the repair path behind the "AVI Splitter" finds no decoder for
      // the grabber either.
      {"AVI with undecodable video",
       zel_test::WriteCompressed(dir.path(), "odd.avi", "avi", "utvideo", "pcm_s16le", video, audio), -1},
  };
  for (const Case& c : cases) {
    if (c.file.skipped) continue;
    ASSERT_TRUE(c.file.written) << c.name << ": " << c.file.error;
    EXPECT_EQ(Setup(c.file.path, kBufferDelivery), c.expected) << c.name;
  }
  EXPECT_EQ(Setup(dir / "missing.avi", kBufferDelivery), -11);
}

TEST_F(MoviePlay, SetupWithoutARendererForOneStream) {
  zel_test::VideoSpec video;
  zel_test::AudioSpec audio;
  audio.samples = 22050;
  zel_test::MediaFile file = zel_test::WriteUncompressedAvi(dir.path(), "both.avi", video, true, audio);
  ASSERT_TRUE(file.written) << file.error;
  struct Case {
    const char* name;
    const CLSID& missing;
    int expected;
  };
  const Case cases[] = {
      {"no sound device", CLSID_DSoundRender, -15},
      {"no video renderer", CLSID_VideoRenderer, -10},
  };
  for (const Case& c : cases) {
    zel_control::FailClassCreation(c.missing, E_FAIL);
    EXPECT_EQ(Setup(file.path, kBufferDelivery), c.expected) << c.name;
    // Lifts the failure before the next case; otherwise the second case would run with both
    // renderers missing.
    zel_control::FailClassCreation(c.missing, S_OK);
  }
  // With both classes available again the same file sets up normally, so the errors above came
  // from the forced failures.
  EXPECT_EQ(Setup(file.path, kBufferDelivery), 0);
}

TEST_F(MoviePlay, EndOfFileEvents) {
  zel_test::VideoSpec video;
  video.frames = 10;
  zel_test::MediaFile file = zel_test::WriteUncompressedAvi(dir.path(), "short.avi", video, false);
  ASSERT_TRUE(file.written) << file.error;
  struct Case {
    const char* name;
    bool looping;
    bool recue;
    const char* endEvent;
    const char* notExpected;
  };
  // Looping decides which end event is expected; recue alone leaves it at 0:1. Each row also names
  // the event that must not appear.
  const Case cases[] = {
      {"looping", true, true, "0:255", "0:1"},
      {"recue", false, true, "0:1", "0:255"},
      {"neither", false, false, "0:1", "0:255"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> events = PlayToEnd(file.path, c.looping, c.recue);
    EXPECT_NE(std::find(events.begin(), events.end(), c.endEvent), events.end()) << c.name << ": " << events.size();
    EXPECT_EQ(std::find(events.begin(), events.end(), c.notExpected), events.end()) << c.name;
  }
}

TEST_F(MoviePlay, FramesArriveTopDownInBgrOrRgb) {
  zel_test::VideoSpec video;
  video.width = 32;
  video.height = 16;
  zel_test::MediaFile file = zel_test::WriteUncompressedAvi(dir.path(), "pattern.avi", video, false);
  ASSERT_TRUE(file.written) << file.error;
  // Each flag is passed alone, and both must deliver frames; only the order of red and blue
  // differs.
  for (int flags : {kBufferDelivery, kSwapRedBlue}) {
    int format[3] = {};
    std::vector<uint8_t> frame = FirstFrame(file.path, flags, format);
    ASSERT_EQ(format[0], 32) << flags;
    ASSERT_EQ(format[1], 16) << flags;
    ASSERT_EQ(format[2], 24) << flags;
    // 32 * 16 * 3 is 1536 bytes. A row of 96 bytes is already a multiple of four, so there is no
    // row padding to account for. The check also keeps the indexing below within the buffer.
    ASSERT_EQ(frame.size(), 32u * 16u * 3u) << flags;
    // Which frame it was is not known; it is one of the file's, the right way up.
    bool matched = false;
    // Tries each frame of the file in turn and leaves a candidate at its first wrong pixel.
    for (int n = 0; n < video.frames && !matched; ++n) {
      bool all = true;
      for (int y = 0; y < 16 && all; ++y) {
        for (int x = 0; x < 32 && all; ++x) {
          zel_test::Rgb want = zel_test::PatternPixel(n, x, y, 32, 16);
          // Row 0 is at the start of the buffer: x = 5, y = 2 is at (2 * 32 + 5) * 3 = 207. A
          // bottom-up image would be compared with the wrong rows and match no frame.
          const uint8_t* px = &frame[(static_cast<size_t>(y) * 32 + static_cast<size_t>(x)) * 3];
          uint8_t r = flags == kSwapRedBlue ? px[0] : px[2];
          uint8_t b = flags == kSwapRedBlue ? px[2] : px[0];
          all = r == want.r && px[1] == want.g && b == want.b;
        }
      }
      matched = all;
    }
    EXPECT_TRUE(matched) << "flags " << flags;
  }
}

// What a player is handed as a file and must not trust: each answers at once, plays what it
// can to its end, and the player goes on with the next file.
TEST_F(MoviePlay, HostileFilesAnswerAndThePlayerGoesOn) {
  const std::filesystem::path fifo = dir / "clip.avi";  // a named pipe that no one writes
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::filesystem::path path;
    int setup;  // the setup's answer; from 0 on the file then plays to its end
  };
  std::vector<Case> cases = {{"named pipe", fifo, -11}};
  const zel_test::MediaFile vorbis = zel_test::WriteDamagedVorbisMatroska(dir.path(), "vorbis.mkv");
  const zel_test::MediaFile rate = zel_test::WriteHugeRatePcmAvi(dir.path(), "rate.avi");
  const zel_test::MediaFile picture = zel_test::WriteHugePictureAvi(dir.path(), "picture.avi");
  for (auto [name, f, setup] : {std::tuple{"damaged Vorbis setup header: the video plays", &vorbis, 0},
                                std::tuple{"PCM claiming 2^31-1 samples a second", &rate, 0},
                                std::tuple{"picture claiming 20000 x 20000: the sound plays", &picture, 1}}) {
    if (f->skipped) continue;  // a codec this FFmpeg cannot write
    ASSERT_TRUE(f->written) << name << ": " << f->error;
    cases.push_back({name, f->path, setup});
  }
  zel_test::VideoSpec video;
  video.frames = 5;
  const zel_test::MediaFile good = zel_test::WriteUncompressedAvi(dir.path(), "good.avi", video, false);
  ASSERT_TRUE(good.written) << good.error;

  // Should an open wait for a writer, one comes after a while, so that the test fails instead
  // of hanging.
  std::mutex doneLock;
  std::condition_variable doneChanged;
  bool done = false;
  std::atomic<bool> writerCame{false};
  std::thread writer([&] {
    std::unique_lock<std::mutex> lock(doneLock);
    if (doneChanged.wait_for(lock, std::chrono::seconds(10), [&] { return done; })) return;
    writerCame = true;
    const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) close(fd);
  });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> events = PlayToEnd(c.path, false, true);
    EXPECT_EQ(events.empty() ? "" : events.front(), "setup:" + std::to_string(c.setup));
    if (c.setup < 0) {
      EXPECT_FALSE(writerCame) << "the setup waited for a writer";
    } else {
      EXPECT_NE(std::find(events.begin(), events.end(), "0:1"), events.end()) << events.size();
    }
    EXPECT_EQ(Setup(good.path, kBufferDelivery), 0);
  }
  {
    std::lock_guard<std::mutex> lock(doneLock);
    done = true;
  }
  doneChanged.notify_all();
  writer.join();
}

// Recue at the end of the file: the graph stands paused at the start, and only a new play
// moves it, through the whole file once more to a second end.
TEST_F(MoviePlay, RecueStandsAtTheStartUntilPlayedAgain) {
  zel_test::VideoSpec video;
  video.width = 16;
  video.height = 16;
  video.fps = 10;
  video.frames = 10;
  zel_test::MediaFile file = zel_test::WriteUncompressedAvi(dir.path(), "second.avi", video, false);
  ASSERT_TRUE(file.written) << file.error;
  const char kRecorder[] = "de/tavrino/zel/testing/EventRecorder";
  // The events once n have come, or when timeoutMs of real time have passed.
  auto events = [&](int n, jlong timeoutMs) {
    return zel_test::StringList(
        zel_test::CallStaticObject(kRecorder, "await", "(IJ)Ljava/util/List;", n, timeoutMs));
  };
  zel_test::CallStaticVoid(kRecorder, "install", "()V");
  jobject movie = zel_test::NewObject("de/tavrino/zel/DSMovie", "()V");
  ASSERT_TRUE(zel_test::CallBoolean(movie, "initialize", "(I)Z", 0));
  ASSERT_EQ(zel_test::CallInt(movie, "setup", "(Ljava/lang/String;I)I", zel_test::NewString(file.path.string()),
                              kBufferDelivery),
            0);
  zel_test::CallObject(movie, "getFormat", "()[I");
  jbyteArray frame = zel_test::Env()->NewByteArray(16 * 16 * 3);
  auto time = [&] { return zel_test::CallInt(movie, "getTime", "()I"); };
  auto rate = [&] { return zel_test::CallFloat(movie, "getRate", "()F"); };
  // A frame that arrived after the start (fillBuffer answers its position).
  auto newFrame = [&] { return zel_test::CallInt(movie, "fillBuffer", "([B)I", frame) > 0; };
  // Whether the last frame fetched is frame n of the file (rows top-down, BGR).
  auto shows = [&](int n) {
    std::vector<jbyte> bytes(16 * 16 * 3);
    zel_test::Env()->GetByteArrayRegion(frame, 0, static_cast<jsize>(bytes.size()), bytes.data());
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        const zel_test::Rgb want = zel_test::PatternPixel(n, x, y, 16, 16);
        const auto* px = reinterpret_cast<const uint8_t*>(&bytes[(static_cast<size_t>(y) * 16 + x) * 3]);
        if (px[0] != want.b || px[1] != want.g || px[2] != want.r) return false;
      }
    }
    return true;
  };

  ASSERT_EQ(zel_test::CallInt(movie, "start", "()I"), 0);
  ASSERT_EQ(events(1, 10000), std::vector<std::string>{"0:1"});
  EXPECT_EQ(time(), 0);
  EXPECT_EQ(rate(), 0.0f);
  // Where it stands it shows the file's first frame; for as long again as the file lasts it
  // stays there and sends nothing more.
  const int64_t ended = zel_control::ClockNowMs();
  while (zel_control::ClockNowMs() < ended + 1500) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(time(), 0);
  EXPECT_EQ(zel_test::CallInt(movie, "fillBuffer", "([B)I", frame), 0);  // a frame, at position 0
  EXPECT_TRUE(shows(0));
  EXPECT_EQ(events(2, 1), std::vector<std::string>{"0:1"});

  EXPECT_EQ(zel_test::CallInt(movie, "play", "(F)I", 1.0f), 0);
  EXPECT_EQ(rate(), 1.0f);
  int frames = 0;
  std::vector<std::string> seen;
  for (int i = 0; i < 5000 && seen.size() < 2; ++i) {
    frames += newFrame() ? 1 : 0;
    seen = events(2, 2);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"0:1", "0:1"}));
  EXPECT_GT(frames, 1);
  EXPECT_EQ(time(), 0);
  EXPECT_EQ(rate(), 0.0f);
  zel_test::CallBoolean(movie, "release", "()Z");
  zel_test::CallVoid(movie, "dispose", "()V");
}

}  // namespace
