// Recordings written and read back with FFmpeg's libraries (see recording_fixtures.h).
#include "native/kinds/timeshift/recording_fixtures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include <cstring>

#include "support/media_fixtures.h"

namespace zel_test {
namespace {

// The engine's own time base: 100 ns.
constexpr AVRational kUnits{1, 10000000};
// 16 x 4 pixels of 3 bytes, 192 in all with no row padding; it has to agree with the width, height
// and format set on the video stream.
constexpr int kPictureBytes = 16 * 4 * 3;
constexpr int kSampleRate = 8000;

}  // namespace

// Once the context exists, a failure only clears ok or skips the block, so packet and context are
// freed at the single exit. A failure after the file is opened can leave a partial file behind.
bool WriteNumberedRecording(const std::filesystem::path& path, int first, int count, int fps, bool withSound) {
  AVFormatContext* out = nullptr;
  if (avformat_alloc_output_context2(&out, nullptr, "nut", path.c_str()) < 0) return false;
  bool ok = false;
  AVStream* video = avformat_new_stream(out, nullptr);
  AVStream* audio = withSound ? avformat_new_stream(out, nullptr) : nullptr;
  AVPacket* packet = av_packet_alloc();
  // A null audio stream is an error only when sound was asked for. Opening the file comes last, so
  // the block is entered only with an open file, which it closes itself.
  if (video != nullptr && (audio != nullptr || !withSound) && packet != nullptr &&
      avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0) {
    video->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    video->codecpar->codec_id = AV_CODEC_ID_RAWVIDEO;
    video->codecpar->format = AV_PIX_FMT_BGR24;
    // The layout goes into the tag, as the engine writes it.
    video->codecpar->codec_tag = avcodec_pix_fmt_to_codec_tag(AV_PIX_FMT_BGR24);
    video->codecpar->width = 16;
    video->codecpar->height = 4;
    video->time_base = kUnits;
    if (audio != nullptr) {
      audio->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
      audio->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
      audio->codecpar->sample_rate = kSampleRate;
      av_channel_layout_default(&audio->codecpar->ch_layout, 1);
      audio->codecpar->block_align = 2;
      audio->codecpar->bits_per_coded_sample = 16;
      audio->time_base = kUnits;
    }
    // Writing the header may replace the requested time bases, so the timestamps below are scaled
    // to each stream's own.
    ok = avformat_write_header(out, nullptr) >= 0;
    // Sound for one picture's duration: at 2 fps, 4000 samples of 2 bytes, 8000 bytes. fps must
    // not be 0, and a rate that does not divide 8000 loses the remainder.
    const int blockBytes = kSampleRate / fps * 2;
    // Even steps are pictures and odd ones their sound: i = 6 and i = 7 are both index 3, at 1500
    // ms with 2 fps.
    for (int i = 0; ok && i < 2 * count; ++i) {
      const bool picture = i % 2 == 0;
      if (!picture && audio == nullptr) continue;
      AVStream* stream = picture ? video : audio;
      ok = av_new_packet(packet, picture ? kPictureBytes : blockBytes) >= 0;
      if (!ok) break;
      const int number = first + i / 2;
      // A new packet's payload is uninitialised, so it is filled before the number goes in.
      memset(packet->data, 0x80, packet->size);
      if (picture) {
        // High byte first: 1000 is stored as 3 and 232. Numbers above 65535 would lose their upper
        // bits.
        packet->data[0] = static_cast<uint8_t>(number >> 8);
        packet->data[1] = static_cast<uint8_t>(number);
      }
      packet->stream_index = stream->index;
      // Scaled from the index instead of summing durations, so rounding does not add up.
      packet->pts = packet->dts = av_rescale_q(i / 2, AVRational{1, fps}, stream->time_base);
      packet->duration = av_rescale_q(1, AVRational{1, fps}, stream->time_base);
      packet->flags = AV_PKT_FLAG_KEY;
      ok = av_interleaved_write_frame(out, packet) >= 0;
      av_packet_unref(packet);
    }
    // The trailer may only follow a successful header, which the short circuit ensures.
    ok = ok && av_write_trailer(out) >= 0;
    avio_closep(&out->pb);
  }
  av_packet_free(&packet);
  avformat_free_context(out);
  return ok;
}

// Both bytes lie in the first pixel, so the stride is not needed and one pixel is enough. Another
// channel order would move the bytes, hence the strict format check.
int NumberedPictureOf(const uint8_t* plane, int, int width, int height, int format) {
  if (format != AV_PIX_FMT_BGR24 || width * height < 1) return -1;
  return (plane[0] << 8) | plane[1];
}

int PatternPictureOf(const uint8_t* plane, int stride, int width, int height, int format) {
  if (format != AV_PIX_FMT_BGR24 && format != AV_PIX_FMT_RGB24) return -1;
  const int topDown = FrameNumberOf(plane, width, height, stride, 3);
  if (topDown >= 0) return topDown;
  // Starts at the last row with a negative stride, so a bottom-up picture is read in its own row
  // order.
  return FrameNumberOf(plane + static_cast<std::ptrdiff_t>(height - 1) * stride, width, height, -stride, 3);
}

int LumaPatternPictureOf(const uint8_t* plane, int stride, int width, int height, int format) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format));
  // Without a planar, non-RGB layout the first plane would not be plain luma.
  if (d == nullptr || (d->flags & AV_PIX_FMT_FLAG_PLANAR) == 0 || (d->flags & AV_PIX_FMT_FLAG_RGB) != 0) return -1;
  const int band = FrameNumberBandRows(height);
  int number = 0;
  for (int cell = 0; cell < kFrameNumberBits; ++cell) {
    // The middle of the cell, away from its edges, which a codec blurs.
    const int x0 = cell * width / kFrameNumberBits, x1 = (cell + 1) * width / kFrameNumberBits;
    long sum = 0;
    int count = 0;
    // Samples the middle half both ways: a cell from x 40 to 80 is read at 50 to 69, a band of 16
    // rows at 4 to 11.
    for (int y = band / 4; y < band * 3 / 4; ++y) {
      for (int x = x0 + (x1 - x0) / 4; x < x1 - (x1 - x0) / 4; ++x, ++count) sum += plane[y * stride + x];
    }
    // A very small picture leaves no samples; this also keeps the division from dividing by zero.
    if (count == 0) return -1;
    const long mean = sum / count;
    // Cells run from the highest bit down, so light, dark, light gives 5. A mean from 80 to 170 is
    // neither and voids the whole number.
    if (mean > 170) {
      number = (number << 1) | 1;
    } else if (mean < 80) {
      number <<= 1;
    } else {
      return -1;
    }
  }
  return number;
}

// Appends to out without clearing it, and pictures decoded before a failure stay there.
bool DecodeRecording(const std::filesystem::path& path, PictureNumberReader reader, std::vector<DecodedPicture>* out) {
  AVFormatContext* in = nullptr;
  if (avformat_open_input(&in, path.c_str(), nullptr, nullptr) < 0) return false;
  bool ok = avformat_find_stream_info(in, nullptr) >= 0;
  const int video = ok ? av_find_best_stream(in, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0) : -1;
  ok = video >= 0;
  AVCodecContext* codec = nullptr;
  if (ok) {
    const AVCodec* decoder = avcodec_find_decoder(in->streams[video]->codecpar->codec_id);
    codec = decoder != nullptr ? avcodec_alloc_context3(decoder) : nullptr;
    ok = codec != nullptr && avcodec_parameters_to_context(codec, in->streams[video]->codecpar) >= 0 &&
         avcodec_open2(codec, decoder, nullptr) >= 0;
  }
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  // One packet can yield no frame or several. Emptying the decoder after each send keeps it ready
  // to accept the next packet.
  auto drain = [&] {
    while (avcodec_receive_frame(codec, frame) >= 0) {
      DecodedPicture picture;
      picture.number = reader(frame->data[0], frame->linesize[0], frame->width, frame->height, frame->format);
      const int64_t pts = frame->best_effort_timestamp;
      // In 100 ns units a timestamp of 15000000 becomes 1500; a frame without one gets -1.
      picture.timeMs = pts == AV_NOPTS_VALUE ? -1 : av_rescale_q(pts, in->streams[video]->time_base, AVRational{1, 1000});
      out->push_back(picture);
      av_frame_unref(frame);
    }
  };
  int r = 0;
  while (ok && (r = av_read_frame(in, packet)) >= 0) {
    if (packet->stream_index == video) {
      ok = avcodec_send_packet(codec, packet) >= 0;
      drain();
    }
    av_packet_unref(packet);
  }
  if (ok) {
    // The null packet makes the decoder hand over frames it still holds back.
    avcodec_send_packet(codec, nullptr);
    drain();
  }
  // Only reading to the end counts as success; a read error leaves another code in r.
  ok = ok && r == AVERROR_EOF;
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&codec);
  avformat_close_input(&in);
  return ok;
}

std::vector<int> NumbersOf(const std::vector<DecodedPicture>& pictures) {
  std::vector<int> out;
  for (const DecodedPicture& p : pictures) out.push_back(p.number);
  return out;
}

// The end is excluded: from 2 to 5 gives 2, 3, 4, and to at or below from gives an empty list.
std::vector<int> Range(int from, int to) {
  std::vector<int> out;
  for (int i = from; i < to; ++i) out.push_back(i);
  return out;
}

}  // namespace zel_test
