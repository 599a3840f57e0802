// sbe_fixtures.h — what the stream buffer tests share: the stream types they buffer (those of
// the render tests), audio
// blocks whose bytes say which block they are, and a NUT file read back packet by packet with
// FFmpeg. Pure functions; any thread.
#pragma once

#include <dshow.h>
#include <mmreg.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "base/mtype.h"
#include "platform/dshow/render/render_test_support.h"

namespace zel_test {

constexpr REFERENCE_TIME kSbeSecond = 10000000;

inline CMediaType SbePcmType() { return PcmType(8000, 1, 16); }
inline CMediaType SbeRgbType(int width, int height) { return VideoType(width, height, 24, kSbeSecond / 10); }

// A 100 ms block of audio whose bytes say which block it is.
inline std::vector<BYTE> SbeBlock(int n) {
  std::vector<BYTE> b(1600);
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<BYTE>(n * 7 + i);
  return b;
}

struct NutPacket {
  int stream = 0;
  int64_t pts = 0;  // 100 ns
  bool key = false;
  std::vector<BYTE> bytes;
};

// Every packet of the file in file order; false when FFmpeg cannot open it or a read fails.
inline bool ReadNutPackets(const std::string& path, std::vector<NutPacket>* out, int* streams = nullptr) {
  AVFormatContext* in = nullptr;
  if (avformat_open_input(&in, path.c_str(), nullptr, nullptr) < 0) return false;
  bool ok = avformat_find_stream_info(in, nullptr) >= 0;
  if (streams != nullptr) *streams = static_cast<int>(in->nb_streams);
  AVPacket* p = av_packet_alloc();
  int r = 0;
  while (ok && (r = av_read_frame(in, p)) >= 0) {
    NutPacket packet;
    packet.stream = p->stream_index;
    packet.pts = av_rescale_q(p->pts, in->streams[p->stream_index]->time_base, AVRational{1, 10000000});
    packet.key = (p->flags & AV_PKT_FLAG_KEY) != 0;
    packet.bytes.assign(p->data, p->data + p->size);
    out->push_back(std::move(packet));
    av_packet_unref(p);
  }
  av_packet_free(&p);
  avformat_close_input(&in);
  return ok && r == AVERROR_EOF;
}

}  // namespace zel_test
