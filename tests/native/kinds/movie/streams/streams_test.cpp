// A movie's stream formats as getMovieInfo gives them to Java (positions 2, 3 and 6), and the
// swap of the playing file for another with the same streams, over files the fixtures write.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "control/clock.h"
#include "control/registry.h"
#include "support/capture_stdout.inl"
#include "support/jvm.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace {

const char kScenarios[] = "de/tavrino/zel/testing/StreamScenarios";

constexpr long kAviCode = 21;
constexpr long kAsfCode = 22;
constexpr long kMp3Code = 158;
constexpr long kPcmCode = 100;
constexpr long kAacCode = 255;

long Fourcc(const char (&c)[5]) {
  return static_cast<long>(static_cast<uint8_t>(c[0]) | static_cast<uint8_t>(c[1]) << 8 |
                           static_cast<uint8_t>(c[2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(c[3])) << 24);
}

class MovieStreams : public testing::Test {
 protected:
  void SetUp() override {
    zel_control::SetRegistryDirectory((dir / "registry").string());
    zel_control::SetClockScale(10);
  }
  void TearDown() override { zel_control::ResetClock(); }

  static std::vector<long> Longs(jobject array) {
    std::vector<long> out;
    if (array == nullptr) return out;
    auto a = static_cast<jlongArray>(array);
    std::vector<jlong> v(static_cast<size_t>(zel_test::Env()->GetArrayLength(a)));
    zel_test::Env()->GetLongArrayRegion(a, 0, static_cast<jsize>(v.size()), v.data());
    out.assign(v.begin(), v.end());
    return out;
  }
  std::vector<long> Info(const zel_test::MediaFile& f) {
    return Longs(zel_test::CallStaticObject(kScenarios, "info", "(Ljava/lang/String;)[J",
                                            zel_test::NewString(f.path.string())));
  }
  std::vector<long> Swap(const zel_test::MediaFile& first, const std::string& second) {
    return Longs(zel_test::CallStaticObject(kScenarios, "swap", "(Ljava/lang/String;Ljava/lang/String;IJ)[J",
                                            zel_test::NewString(first.path.string()), zel_test::NewString(second),
                                            1000, jlong{10000}));
  }

  zel_test::TempDir dir;
};

TEST_F(MovieStreams, TheFormatsOfTheFile) {
  const zel_test::VideoSpec video;
  zel_test::AudioSpec audio;
  audio.samples = 22050;
  struct Case {
    const char* name;
    zel_test::MediaFile file;
    long source, compression, audio;  // positions 2, 3 and 6
  };
  const Case cases[] = {
      {"AVI, MJPEG and MP3", zel_test::WriteCompressed(dir.path(), "mjpeg.avi", "avi", "mjpeg", "libmp3lame", video, audio),
       kAviCode, Fourcc("MJPG"), kMp3Code},
      {"AVI, RGB and PCM", zel_test::WriteUncompressedAvi(dir.path(), "rgb.avi", video, true, audio), kAviCode, 0,
       kPcmCode},
  };
  for (const Case& c : cases) {
    if (c.file.skipped) continue;
    ASSERT_TRUE(c.file.written) << c.name << ": " << c.file.error;
    const std::vector<long> info = Info(c.file);
    ASSERT_EQ(8u, info.size()) << c.name;
    EXPECT_EQ(c.source, info[2]) << c.name;
    EXPECT_EQ(c.compression, info[3]) << c.name;
    EXPECT_EQ(c.audio, info[6]) << c.name;
    EXPECT_EQ(0, info[4]) << c.name << ": not this report's";
  }

  // An audio-only file fills nothing.
  const zel_test::MediaFile wav = zel_test::WritePcmWav(dir.path(), "tone.wav", audio);
  ASSERT_TRUE(wav.written) << wav.error;
  const std::vector<long> info = Info(wav);
  ASSERT_EQ(8u, info.size());
  EXPECT_EQ((std::vector<long>{0, 0, 0, 0, 0}), std::vector<long>(info.begin() + 2, info.begin() + 7));
}

TEST_F(MovieStreams, ASwapTakesOnlyAFileWithTheSameVideo) {
  zel_test::VideoSpec shortVideo;
  shortVideo.frames = 10;
  zel_test::VideoSpec longVideo;
  longVideo.frames = 50;
  const zel_test::MediaFile first = zel_test::WriteUncompressedAvi(dir.path(), "first.avi", shortVideo, false);
  const zel_test::MediaFile same = zel_test::WriteUncompressedAvi(dir.path(), "same.avi", longVideo, false);
  const zel_test::MediaFile other = zel_test::WriteCompressed(dir.path(), "other.avi", "avi", "mjpeg", "", longVideo);
  for (const auto* f : {&first, &same, &other}) ASSERT_TRUE(f->written) << f->error;

  // The same compression: the graph plays the new file from its start, frames beyond the end of
  // the old one.
  std::vector<long> r = Swap(first, same.path.string());
  ASSERT_EQ(3u, r.size());
  EXPECT_EQ(0, r[0]);
  EXPECT_EQ(0, r[1]);
  EXPECT_GE(r[2], 1000) << "frames of the 2-second file";

  // The first kilobytes of a good file: its header promises streams the rest does not hold.
  const std::string cut = (dir / "cut.avi").string();
  std::filesystem::copy_file(same.path, cut);
  std::filesystem::resize_file(cut, 2048);
  struct Case {
    const char* name;
    std::string path;
    long result;
  };
  const Case cases[] = {
      {"other compression", other.path.string(), -120},
      {"missing file", (dir / "missing.avi").string(), -11},
      {"cut file", cut, -1},
  };
  for (const Case& c : cases) {
    r = Swap(first, c.path);
    ASSERT_EQ(3u, r.size()) << c.name;
    EXPECT_EQ(c.result, r[0]) << c.name;
  }
}

}  // namespace

namespace {

// A Windows Media source is swapped through the platform's ASF reader: a file with video of
// the same compression plays from its start; without video in the old source there is no
// format to match.
TEST_F(MovieStreams, AWindowsMediaSwapTakesAFileWithTheSameVideo) {
  zel_test::VideoSpec shortVideo;
  shortVideo.frames = 10;
  zel_test::VideoSpec longVideo;
  longVideo.frames = 50;
  const zel_test::AudioSpec audio{44100, 2, 44100};
  const zel_test::MediaFile first =
      zel_test::WriteCompressed(dir.path(), "first.wmv", "asf", "wmv2", "wmav2", shortVideo, audio);
  const zel_test::MediaFile same =
      zel_test::WriteCompressed(dir.path(), "same.wmv", "asf", "wmv2", "wmav2", longVideo, audio);
  const zel_test::MediaFile sound = zel_test::WriteCompressed(dir.path(), "sound.wma", "asf", "", "wmav2",
                                                              shortVideo, audio);
  for (const auto* f : {&first, &same, &sound}) {
    if (f->skipped) GTEST_SKIP() << f->error;
    ASSERT_TRUE(f->written) << f->error;
  }
  std::vector<long> r = Swap(first, same.path.string());
  ASSERT_EQ(3u, r.size());
  EXPECT_EQ(0, r[0]);
  EXPECT_EQ(0, r[1]);
  EXPECT_GE(r[2], 1000) << "frames of the 2-second file";

  r = Swap(sound, same.path.string());
  ASSERT_EQ(3u, r.size());
  EXPECT_EQ(-120, r[0]) << "a source without video";
}

}  // namespace

namespace {

// A Windows Media file as the platform renders it, through a file source that names the
// container: "ASF" on standard output, and of the formats only the container's code.
TEST_F(MovieStreams, AWindowsMediaFileReportsOnlyItsContainer) {
  const zel_test::MediaFile wm = zel_test::WriteCompressed(dir.path(), "clip.wmv", "asf", "wmv2", "wmav2");
  if (wm.skipped) GTEST_SKIP() << wm.error;
  ASSERT_TRUE(wm.written) << wm.error;
  std::vector<long> info;
  const std::string printed = zel_test::CaptureStdout([&] { info = Info(wm); });
  ASSERT_EQ(8u, info.size());
  EXPECT_EQ(kAsfCode, info[2]);
  EXPECT_EQ(0, info[3]);
  EXPECT_EQ(0, info[6]);
  EXPECT_NE(std::string::npos, printed.find("ASF")) << printed;
}

}  // namespace

namespace {

// A container that no table names feeds a splitter of its own: the formats come from that
// splitter's outputs, the FourCC of the H.264 video and the code of the AAC sound.
TEST_F(MovieStreams, AnMp4FileReportsTheFormatsItsSplitterDelivers) {
  const zel_test::MediaFile mp4 = zel_test::WriteCompressed(dir.path(), "clip.mp4", "mp4", "libx264", "aac");
  if (mp4.skipped) GTEST_SKIP() << mp4.error;
  ASSERT_TRUE(mp4.written) << mp4.error;
  const std::vector<long> info = Info(mp4);
  ASSERT_EQ(8u, info.size());
  EXPECT_EQ(Fourcc("H264"), info[3]);
  EXPECT_EQ(kAacCode, info[6]);
}

}  // namespace
