// FFmpeg reads a written file back, stream by stream.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "support/media_readback.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace zel_test {

// Every stream decoded with FFmpeg's own decoders.
bool ReadBack(const std::string& path, MediaContents* out) {
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return false;
  // From here on a failure only clears ok, so the frees at the end still run and the fields
  // already filled in stay in out.
  bool ok = avformat_find_stream_info(fmt, nullptr) >= 0;
  out->container = fmt->iformat->name;
  // One slot per stream, indexed by a packet's stream_index; it stays null for streams that are
  // neither video nor audio, and their packets are dropped.
  std::vector<AVCodecContext*> decoders(fmt->nb_streams, nullptr);
  for (unsigned i = 0; ok && i < fmt->nb_streams; ++i) {
    const AVCodecParameters* par = fmt->streams[i]->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
      out->video = par->codec_id;
      out->width = par->width;
      out->height = par->height;
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
      out->audio = par->codec_id;
      out->sampleRate = par->sample_rate;
      out->audioBitRate = par->bit_rate;
      out->channels = par->ch_layout.nb_channels;
    } else {
      continue;
    }
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    decoders[i] = avcodec_alloc_context3(codec);
    ok = codec != nullptr && avcodec_parameters_to_context(decoders[i], par) >= 0 &&
         avcodec_open2(decoders[i], codec, nullptr) >= 0;
  }
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  // Takes frames until the decoder reports an error, which includes the ordinary "needs another
  // packet" and "end of stream" answers.
  auto drain = [&](AVCodecContext* d) {
    while (avcodec_receive_frame(d, frame) >= 0) {
      if (d->codec_type == AVMEDIA_TYPE_VIDEO) ++out->decodedFrames;
      else out->decodedSamples += frame->nb_samples;
      av_frame_unref(frame);
    }
  };
  while (ok && av_read_frame(fmt, pkt) >= 0) {
    AVCodecContext* d = decoders[pkt->stream_index];
    // Counted before decoding, so a packet the decoder rejects still adds its bytes; such a packet
    // does not make the result false.
    if (d != nullptr && d->codec_type == AVMEDIA_TYPE_VIDEO) out->videoBytes += pkt->size;
    if (d != nullptr && avcodec_send_packet(d, pkt) >= 0) drain(d);
    av_packet_unref(pkt);
  }
  for (AVCodecContext* d : decoders) {
    if (d == nullptr) continue;
    // A null packet flushes the decoder: frames it held back for reordering or delay come out now
    // and would otherwise be missing from the counts.
    avcodec_send_packet(d, nullptr);
    drain(d);
    avcodec_free_context(&d);
  }
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avformat_close_input(&fmt);
  return ok;
}

namespace {

// The frames read one after the other, as one raw DV stream.
struct FrameReader {
  // Borrowed, so the caller's frames must outlive the reader.
  const std::vector<std::vector<uint8_t>>* frames;
  size_t frame = 0, offset = 0;

  // Fills buf across frame boundaries. With 120000-byte frames and a size of 65536, the second
  // call takes the last 54464 bytes of frame 0 and the first 11072 of frame 1.
  static int Read(void* opaque, uint8_t* buf, int size) {
    auto* r = static_cast<FrameReader*>(opaque);
    int n = 0;
    while (n < size && r->frame < r->frames->size()) {
      const std::vector<uint8_t>& f = (*r->frames)[r->frame];
      const size_t take = std::min(static_cast<size_t>(size - n), f.size() - r->offset);
      std::memcpy(buf + n, f.data() + r->offset, take);
      n += static_cast<int>(take);
      r->offset += take;
      // An empty frame also matches here, so it is stepped over instead of looping forever.
      if (r->offset == f.size()) {
        ++r->frame;
        r->offset = 0;
      }
    }
    return n > 0 ? n : AVERROR_EOF;
  }
};

}  // namespace

std::vector<int16_t> SoundOfDvFrames(const std::vector<std::vector<uint8_t>>& frames) {
  std::vector<int16_t> sound;
  FrameReader reader{&frames};
  constexpr int kBufferBytes = 64 * 1024;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
  AVIOContext* io = buffer == nullptr ? nullptr : avio_alloc_context(buffer, kBufferBytes, 0, &reader, &FrameReader::Read,
                                                                     nullptr, nullptr);
  AVFormatContext* fmt = io == nullptr ? nullptr : avformat_alloc_context();
  if (fmt == nullptr) {
    if (io == nullptr) {
      av_free(buffer);
    } else {
      // Freed through io because FFmpeg may have replaced the buffer it was given, and
      // avio_context_free does not release it.
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
    return sound;
  }
  // A caller-supplied pb is not closed with the format context, so io is freed separately below.
  fmt->pb = io;
  // avformat_open_input frees the context when it fails.
  if (avformat_open_input(&fmt, nullptr, av_find_input_format("dv"), nullptr) >= 0) {
    const int audio = avformat_find_stream_info(fmt, nullptr) >= 0
                          ? av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0)
                          : -1;
    const AVCodecParameters* par = audio >= 0 ? fmt->streams[audio]->codecpar : nullptr;
    AVPacket* pkt = av_packet_alloc();
    while (par != nullptr && par->codec_id == AV_CODEC_ID_PCM_S16LE && av_read_frame(fmt, pkt) >= 0) {
      const int channels = std::max(1, par->ch_layout.nb_channels);
      if (pkt->stream_index == audio) {
        // Steps over one interleaved sample group at a time and drops an incomplete tail: a
        // 10-byte stereo packet gives the samples at bytes 0 and 4.
        for (int i = 0; i + channels * 2 <= pkt->size; i += channels * 2) {
          // Low byte first; FF FF becomes 65535, which the cast turns into -1.
          sound.push_back(static_cast<int16_t>(pkt->data[i] | (pkt->data[i + 1] << 8)));
        }
      }
      av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
  }
  av_freep(&io->buffer);
  avio_context_free(&io);
  return sound;
}

}  // namespace zel_test
