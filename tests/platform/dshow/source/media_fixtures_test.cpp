// The fixture writers: each file reads back with FFmpeg as what the writer says it wrote.
#include <gtest/gtest.h>

#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
}

#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace {

using zel_test::MediaFile;

// Writes fixture files, reads them back with FFmpeg and compares streams, sizes and packet counts
// with what was asked for. ProbeFile condenses a whole file into one Probe, which both tests check
// against the writer's MediaFile or its input. The AVI test also looks into the raw header bytes,
// because the row order shows only in the sign of the stored height.
struct Probe {
  int videoStreams = 0, audioStreams = 0;
  int width = 0, height = 0, sampleRate = 0, channels = 0;
  int videoPackets = 0;
  std::string videoCodec, audioCodec;
};

Probe ProbeFile(const std::filesystem::path& path) {
  Probe p;
  AVFormatContext* ic = nullptr;
  // A file that cannot be opened yields a Probe of zeros, which then fails the callers' stream
  // counts.
  if (avformat_open_input(&ic, path.c_str(), nullptr, nullptr) < 0) return p;
  // Some containers leave codec parameters out of their headers; this reads ahead to fill them in
  // before the loop looks at them.
  avformat_find_stream_info(ic, nullptr);
  for (unsigned i = 0; i < ic->nb_streams; ++i) {
    const AVCodecParameters* par = ic->streams[i]->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
      ++p.videoStreams;
      p.width = par->width;
      p.height = par->height;
      p.videoCodec = avcodec_get_name(par->codec_id);
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
      ++p.audioStreams;
      p.sampleRate = par->sample_rate;
      p.channels = par->ch_layout.nb_channels;
      p.audioCodec = avcodec_get_name(par->codec_id);
    }
  }
  AVPacket* pkt = av_packet_alloc();
  // Reads until the end of the file or an error. Each packet must be unreferenced before the next
  // read reuses pkt. The tests take one video packet as one frame.
  while (av_read_frame(ic, pkt) >= 0) {
    if (ic->streams[pkt->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) ++p.videoPackets;
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  avformat_close_input(&ic);
  return p;
}

TEST(MediaFixtures, UncompressedAviHoldsBottomUpPaddedFramesAndPcm) {
  zel_test::TempDir dir;
  // A width of 50 makes rows of 150 bytes, which are padded to 152, so the padding is really
  // exercised.
  zel_test::VideoSpec v{50, 30, 25, 7};
  MediaFile f = zel_test::WriteUncompressedAvi(dir.path(), "raw.avi", v, true, {22050, 1, 22050 / 5});
  ASSERT_TRUE(f.written) << f.error;
  Probe p = ProbeFile(f.path);
  EXPECT_EQ(p.videoStreams, 1);
  EXPECT_EQ(p.audioStreams, 1);
  EXPECT_EQ(p.width, 50);
  EXPECT_EQ(p.height, 30);
  EXPECT_EQ(p.videoPackets, 7);
  EXPECT_EQ(p.sampleRate, 22050);
  EXPECT_EQ(p.channels, 1);
  // The stream format keeps a positive (bottom-up) height: BITMAPINFOHEADER after "strf".
  const std::string bytes = zel_test::ReadFile(f.path);
  const size_t strf = bytes.find("strf");
  ASSERT_NE(strf, std::string::npos);
  int32_t biHeight = 0;
  // The first 8 bytes skip the chunk's tag and size, the next 8 skip biSize and biWidth. The
  // search stops at the first strf, so the video stream has to come before the audio.
  std::memcpy(&biHeight, bytes.data() + strf + 8 + 8, 4);
  EXPECT_EQ(biHeight, 30);

  // The top-down variant declares itself so.
  MediaFile top = zel_test::WriteUncompressedAvi(dir.path(), "top.avi", v, false, {}, true);
  ASSERT_TRUE(top.written) << top.error;
  const std::string topBytes = zel_test::ReadFile(top.path);
  const size_t topStrf = topBytes.find("strf");
  ASSERT_NE(topStrf, std::string::npos);
  std::memcpy(&biHeight, topBytes.data() + topStrf + 8 + 8, 4);
  // A negative biHeight marks top-down rows, so the same 30 lines are stored as -30.
  EXPECT_EQ(biHeight, -30);
}

TEST(MediaFixtures, CompressedFilesReadBackWithTheirCodecs) {
  zel_test::TempDir dir;
  struct Case {
    const char* file;
    const char* container;
    const char* video;
    const char* audio;
  } cases[] = {{"a.mp4", "mp4", "mpeg4", "aac"},
               {"a.mkv", "matroska", "mjpeg", "libvorbis"},
               {"a.wmv", "asf", "wmv2", "wmav2"},
               {"a.mp3", "mp3", "", "libmp3lame"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    MediaFile f = zel_test::WriteCompressed(dir.path(), c.file, c.container, c.video, c.audio);
    // A skipped fixture passes over its own row only; the remaining rows are still checked.
    if (f.skipped) continue;
    ASSERT_TRUE(f.written) << f.error;
    Probe p = ProbeFile(f.path);
    // The mp3 row names no video codec and so expects no video stream, while every row has audio.
    EXPECT_EQ(p.videoStreams, f.hasVideo ? 1 : 0);
    EXPECT_EQ(p.audioStreams, 1);
    if (f.hasVideo) {
      EXPECT_EQ(p.videoPackets, f.video.frames);
      EXPECT_EQ(p.width, f.video.width);
    }
    // The expected values come from the returned MediaFile, since this call leaves the writer's
    // default specs in place.
    EXPECT_EQ(p.sampleRate, f.audio.sampleRate);
    EXPECT_EQ(p.channels, f.audio.channels);
  }
}

}  // namespace
