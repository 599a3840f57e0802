// asf_live_stream.h — the ASF writer's live stream: FFmpeg's ASF muxer writing into memory
// rather than a file, cut into what a network output sends: the header (the header object and
// the start of the data object) and then data packets of one fixed size.
//
// The output cannot seek, so the muxer marks the header as a broadcast (no file size, no packet
// count) and a reader takes packets until the stream ends. ASF data packets all have the size
// the header names (kPacketBytes); each packet the muxer completes is handed out whole.
//
// Internal to platform/wmf. Owned by the ASF writer, which calls it only under its stream lock
// (one thread at a time); it takes no locks.
#pragma once

#include <dshow.h>

#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace zel_platform {

class AsfLiveStream {
 public:
  static constexpr int kPacketBytes = 3200;

  AsfLiveStream() = default;
  ~AsfLiveStream();
  AsfLiveStream(const AsfLiveStream&) = delete;
  AsfLiveStream& operator=(const AsfLiveStream&) = delete;

  // One stream per encoder, in their order; writes the header.
  HRESULT Open(const std::vector<const AVCodecContext*>& encoders);
  const std::string& Header() const { return header_; }
  // Muxes one packet of encoder `index` (time stamps in timeBase); the packet is taken.
  HRESULT Write(size_t index, AVPacket* packet, AVRational timeBase);
  // Ends the stream: the muxer's last packet is flushed. Only data packets follow the header:
  // what the muxer writes after them for files (an index, an end marker) is left out.
  HRESULT Finish();
  // The data packets completed since the last call.
  std::vector<std::string> TakePackets();

 private:
  static int OnWrite(void* opaque, uint8_t* data, int size);
  void CutPackets(bool finishing);

  AVFormatContext* format_ = nullptr;
  std::string header_;
  std::string pending_;  // muxer output not yet cut into packets
  bool finished_ = false;
  std::vector<std::string> packets_;
};

}  // namespace zel_platform
