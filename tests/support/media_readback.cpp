// FFmpeg reads a written file back, stream by stream.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "support/media_readback.h"

#include <vector>

namespace zel_test {

// Every stream decoded with FFmpeg's own decoders.
bool ReadBack(const std::string& path, MediaContents* out) {
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return false;
  bool ok = avformat_find_stream_info(fmt, nullptr) >= 0;
  out->container = fmt->iformat->name;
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
  auto drain = [&](AVCodecContext* d) {
    while (avcodec_receive_frame(d, frame) >= 0) {
      if (d->codec_type == AVMEDIA_TYPE_VIDEO) ++out->decodedFrames;
      else out->decodedSamples += frame->nb_samples;
      av_frame_unref(frame);
    }
  };
  while (ok && av_read_frame(fmt, pkt) >= 0) {
    AVCodecContext* d = decoders[pkt->stream_index];
    if (d != nullptr && d->codec_type == AVMEDIA_TYPE_VIDEO) out->videoBytes += pkt->size;
    if (d != nullptr && avcodec_send_packet(d, pkt) >= 0) drain(d);
    av_packet_unref(pkt);
  }
  for (AVCodecContext* d : decoders) {
    if (d == nullptr) continue;
    avcodec_send_packet(d, nullptr);
    drain(d);
    avcodec_free_context(&d);
  }
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avformat_close_input(&fmt);
  return ok;
}


}  // namespace zel_test
