// The video and audio decoders behind the splitters: what they output for each compressed
// fixture, how close the pictures and the sound stay to the pattern, and seeking through them.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <dshow.h>

#include <cmath>
#include <cstring>

#include "control/dshow.h"
#include "source_graph.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace {

using zel_test::MediaFile;
using zel_test::ReceivedSample;
using zel_test::SourceGraph;

constexpr REFERENCE_TIME kFrame25 = UNITS / 25;
// Per channel, over the middle of a flat quadrant; neighbouring frames differ by 7 in red.
constexpr double kColourTolerance = 4.0;

struct DecodeCase {
  const char* name;
  const char* file;
  const char* container;
  const char* video;
  const char* audio;
  // FFmpeg's Ogg demuxer hands out the audio pages from the start of the file after a seek,
  // timed as if from the target: the amount of sound after a seek says nothing there.
  bool audioAfterSeek = true;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class DecoderTest : public testing::TestWithParam<DecodeCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
  void TearDown() override { CoUninitialize(); }

  MediaFile Write() {
    const DecodeCase& c = GetParam();
    return zel_test::WriteCompressed(dir_.path(), c.file, c.container, c.video, c.audio);
  }
  static CLSID SplitterFor(const DecodeCase& c) {
    return std::string(c.container) == "avi" ? CLSID_AviSplitter : CLSID_MediaSplitter;
  }

  zel_test::TempDir dir_;
};

// The mean colour of the middle of each quadrant of a bottom-up RGB24 frame, against the
// pattern's quadrant colours of frame n.
::testing::AssertionResult CloseToPattern(const std::vector<BYTE>& dib, int width, int height, int n) {
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3);
  if (dib.size() != stride * height) return ::testing::AssertionFailure() << "frame size " << dib.size();
  for (int q = 0; q < 4; ++q) {
    const int x0 = (q % 2) * width / 2 + 4, y0 = (q / 2) * height / 2 + 4;
    double sum[3] = {0, 0, 0};
    int count = 0;
    for (int y = y0; y < y0 + height / 2 - 8; ++y) {
      const BYTE* row = &dib[(height - 1 - y) * stride];
      for (int x = x0; x < x0 + 16; ++x, ++count) {
        for (int ch = 0; ch < 3; ++ch) sum[ch] += row[x * 3 + ch];
      }
    }
    const zel_test::Rgb want = zel_test::PatternQuadrant(n, q);
    const double got[3] = {sum[2] / count, sum[1] / count, sum[0] / count};  // r, g, b
    const double expect[3] = {static_cast<double>(want.r), static_cast<double>(want.g), want.b + 3.5};
    for (int ch = 0; ch < 3; ++ch) {
      if (std::fabs(got[ch] - expect[ch]) > kColourTolerance) {
        return ::testing::AssertionFailure()
               << "frame " << n << " quadrant " << q << " channel " << ch << ": " << got[ch] << " for " << expect[ch];
      }
    }
  }
  return ::testing::AssertionSuccess();
}

int64_t PcmSamples(const std::vector<ReceivedSample>& samples, int channels) {
  int64_t bytes = 0;
  for (const auto& s : samples) bytes += static_cast<int64_t>(s.bytes.size());
  return bytes / (2 * channels);
}

double PcmRms(const std::vector<ReceivedSample>& samples) {
  double sum = 0;
  int64_t n = 0;
  for (const auto& s : samples) {
    for (size_t i = 0; i + 1 < s.bytes.size(); i += 2, ++n) {
      int16_t v;
      std::memcpy(&v, &s.bytes[i], 2);
      sum += static_cast<double>(v) * v;
    }
  }
  return n > 0 ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

TEST_P(DecoderTest, DecodesEveryFrameAndTheSoundCloseToThePattern) {
  MediaFile f = Write();
  if (f.skipped) GTEST_SKIP() << f.error;
  ASSERT_TRUE(f.written) << f.error;
  SourceGraph g;
  ASSERT_NO_FATAL_FAILURE(g.Build(f.path, SplitterFor(GetParam()), true));
  ASSERT_NO_FATAL_FAILURE(g.RunToEnd());

  if (f.hasVideo) {
    zel_test::PlayedStream* v = g.Stream(true);
    ASSERT_NE(v, nullptr);
    ASSERT_NE(v->decoder, nullptr);
    CMediaType out = v->sink->Connection();
    EXPECT_TRUE(IsEqualGUID(*out.Subtype(), MEDIASUBTYPE_RGB24));
    const VIDEOINFOHEADER* vih = out.FormatAs<VIDEOINFOHEADER>();
    ASSERT_NE(vih, nullptr);
    EXPECT_EQ(vih->bmiHeader.biWidth, f.video.width);
    EXPECT_EQ(vih->bmiHeader.biHeight, f.video.height);
    EXPECT_EQ(vih->bmiHeader.biBitCount, 24);
    EXPECT_EQ(vih->AvgTimePerFrame, kFrame25);
    std::vector<ReceivedSample> frames = v->sink->Samples();
    ASSERT_EQ(frames.size(), static_cast<size_t>(f.video.frames));
    for (size_t i = 0; i < frames.size(); ++i) {
      // Which frame of the pattern this is follows from its time.
      const int n = static_cast<int>((frames[i].start + kFrame25 / 2) / kFrame25);
      EXPECT_NEAR(static_cast<double>(frames[i].start), static_cast<double>(n * kFrame25), 0.05 * UNITS) << i;
      if (i == 0 || i == frames.size() / 2) {
        EXPECT_TRUE(CloseToPattern(frames[i].bytes, f.video.width, f.video.height, n));
      }
    }
  }
  if (f.hasAudio) {
    zel_test::PlayedStream* a = g.Stream(false);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->decoder, nullptr);
    CMediaType out = a->sink->Connection();
    EXPECT_TRUE(IsEqualGUID(*out.Subtype(), MEDIASUBTYPE_PCM));
    const WAVEFORMATEX* wfx = out.FormatAs<WAVEFORMATEX>();
    ASSERT_NE(wfx, nullptr);
    EXPECT_EQ(wfx->wBitsPerSample, 16);
    EXPECT_EQ(wfx->nChannels, f.audio.channels);
    EXPECT_EQ(wfx->nSamplesPerSec, static_cast<DWORD>(f.audio.sampleRate));
    std::vector<ReceivedSample> pcm = a->sink->Samples();
    // Codecs add priming and pad their last frame: within a few codec frames of what was written.
    EXPECT_NEAR(static_cast<double>(PcmSamples(pcm, f.audio.channels)), static_cast<double>(f.audio.samples), 3000.0);
    // The tone (amplitude 8000) comes through, not silence or noise.
    EXPECT_NEAR(PcmRms(pcm), 8000.0 / std::sqrt(2.0), 800.0);
    for (size_t i = 1; i < pcm.size(); ++i) EXPECT_GE(pcm[i].start, pcm[i - 1].start) << i;
  }
}

TEST_P(DecoderTest, SeekingThroughTheDecoderDeliversFromTheTarget) {
  MediaFile f = Write();
  if (f.skipped) GTEST_SKIP() << f.error;
  ASSERT_TRUE(f.written) << f.error;
  SourceGraph g;
  ASSERT_NO_FATAL_FAILURE(g.Build(f.path, SplitterFor(GetParam()), true));
  // The decoder's output pin hands the seek to the splitter; the target lies between key frames
  // (every tenth frame), so the decoder primes itself from the key frame before it.
  zel_test::PlayedStream* first = &g.streams.at(0);
  ATL::CComQIPtr<IMediaSeeking> seeking(zel_test::PinsOf(first->decoder, PINDIR_OUTPUT).at(0));
  ASSERT_NE(seeking, nullptr);
  LONGLONG duration = 0;
  EXPECT_EQ(seeking->GetDuration(&duration), S_OK);
  EXPECT_NEAR(static_cast<double>(duration), static_cast<double>(f.audio.samples * UNITS / f.audio.sampleRate),
              0.1 * UNITS);
  LONGLONG at = 15 * kFrame25;
  for (auto& s : g.streams) {
    ATL::CComQIPtr<IMediaSeeking> each(s.decoder != nullptr ? zel_test::PinsOf(s.decoder, PINDIR_OUTPUT).at(0)
                                                            : s.splitterPin);
    ASSERT_EQ(each->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  }
  ASSERT_NO_FATAL_FAILURE(g.RunToEnd());
  zel_test::PlayedStream* a = g.Stream(false);
  if (a != nullptr && GetParam().audioAfterSeek) {
    // From the target on, give or take a codec's overlap (WMA holds back 2048 samples).
    const int64_t rest = f.audio.samples - at * f.audio.sampleRate / UNITS;
    EXPECT_NEAR(static_cast<double>(PcmSamples(a->sink->Samples(), f.audio.channels)), static_cast<double>(rest),
                4096.0);
  }
  zel_test::PlayedStream* v = g.Stream(true);
  if (v == nullptr) return;  // audio only
  std::vector<ReceivedSample> frames = v->sink->Samples();
  ASSERT_FALSE(frames.empty());
  EXPECT_EQ(v->sink->SegmentStart(), at);
  // The first frame shown is the one on screen at the target: it starts at most a frame before
  // it (a container may have moved the video by a few milliseconds) and ends after it. The
  // frames from the key frame up to it were only decoded.
  EXPECT_GT(frames[0].start, -kFrame25);
  EXPECT_LE(frames[0].start, 0);
  EXPECT_GT(frames[0].stop, 0);
  const int shown = frames[0].start < -kFrame25 / 2 ? 14 : 15;
  EXPECT_TRUE(CloseToPattern(frames[0].bytes, f.video.width, f.video.height, shown));
  EXPECT_NEAR(static_cast<double>(frames.size()), static_cast<double>(f.video.frames - 15), 2.0);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DecoderTest,
                         testing::Values(DecodeCase{"mp4_mpeg4_aac", "a.mp4", "mp4", "mpeg4", "aac"},
                                         DecodeCase{"mkv_mjpeg_vorbis", "a.mkv", "matroska", "mjpeg", "libvorbis"},
                                         DecodeCase{"mkv_h264_opus", "b.mkv", "matroska", "libx264", "libopus"},
                                         DecodeCase{"ogg_theora_vorbis", "a.ogg", "ogg", "libtheora", "libvorbis",
                                                    false},
                                         DecodeCase{"asf_wmv2_wmav2", "a.wmv", "asf", "wmv2", "wmav2"},
                                         DecodeCase{"avi_mpeg4_mp3", "b.avi", "avi", "mpeg4", "libmp3lame"},
                                         DecodeCase{"mpeg_ps_mpeg1_mp2", "a.mpg", "mpeg", "mpeg1video", "mp2"},
                                         DecodeCase{"mp3_audio_only", "a.mp3", "mp3", "", "libmp3lame"}),
                         [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

// Threaded decoding and conversion change nothing a player sees: the same pictures, byte for
// byte, at the same times and in the same order as on one thread. 640x480 is tall enough for
// the conversion to run on several threads too.
TEST(DecoderThreadsTest, ThreadedDecodingGivesTheSameFramesInTheSameOrderAsOneThread) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  zel_test::TempDir dir;
  struct Case {
    const char* file;
    const char* container;
    const char* codec;
  };
  const Case cases[] = {{"h.mkv", "matroska", "libx264"}, {"t.avi", "avi", "mpeg4"}, {"t.mkv", "matroska", "mjpeg"}};
  zel_test::VideoSpec video;
  video.width = 640;
  video.height = 480;
  video.frames = 30;
  video.moving = true;  // motion and detail, so the codec's threads have work that depends on the frames before
  video.numbered = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codec);
    MediaFile f = zel_test::WriteCompressed(dir.path(), c.file, c.container, c.codec, "", video);
    if (f.skipped) continue;
    ASSERT_TRUE(f.written) << f.error;
    std::vector<ReceivedSample> played[2];
    const int limits[2] = {1, 8};
    for (int run = 0; run < 2; ++run) {
      zel_control::SetDecoderThreadLimit(limits[run]);
      ASSERT_EQ(zel_control::DecoderThreadLimit(), limits[run]);
      SourceGraph g;
      ASSERT_NO_FATAL_FAILURE(
          g.Build(f.path, std::string(c.container) == "avi" ? CLSID_AviSplitter : CLSID_MediaSplitter, true));
      ASSERT_NO_FATAL_FAILURE(g.RunToEnd());
      played[run] = g.Stream(true)->sink->Samples();
    }
    zel_control::SetDecoderThreadLimit(0);
    ASSERT_EQ(played[0].size(), static_cast<size_t>(video.frames)) << "threaded: " << played[1].size();
    ASSERT_EQ(played[1].size(), played[0].size());
    const size_t stride = static_cast<size_t>(video.width) * 3;
    for (size_t i = 0; i < played[0].size(); ++i) {
      EXPECT_EQ(played[1][i].start, played[0][i].start) << "frame " << i;
      EXPECT_TRUE(played[1][i].bytes == played[0][i].bytes) << "frame " << i << " differs";
      // Equal runs could still both be out of order: each frame carries its number. The DIB
      // is bottom-up, so the picture's top row is the last in memory.
      ASSERT_EQ(played[1][i].bytes.size(), stride * video.height);
      const BYTE* top = played[1][i].bytes.data() + stride * (video.height - 1);
      EXPECT_EQ(zel_test::FrameNumberOf(top, video.width, video.height, -static_cast<std::ptrdiff_t>(stride)),
                static_cast<int>(i));
    }
  }
  CoUninitialize();
}

}  // namespace
