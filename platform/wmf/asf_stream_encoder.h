// asf_stream_encoder.h — one stream of the ASF writer: what a profile stream asks for, encoded
// with libavcodec from what the writer's input pin receives.
//
// Video: uncompressed RGB24 or RGB32 (FORMAT_VideoInfo, bottom-up or top-down rows) of any size,
// scaled with libswscale to the profile's frame size and the encoder's pixel format; a frame
// goes into the slot of the profile's frame rate that its start time falls in, and a frame for
// a slot already filled is dropped (the profile's rate is the file's rate). Audio: 8- or 16-bit
// PCM or 32-bit float, converted with libswresample to the profile's rate and channels, and
// handed to the encoder in the codec's frame size; times count the samples.
//
// Internal to platform/wmf. Owned by the ASF writer, which calls it only under its stream lock
// (one thread at a time); it takes no locks of its own.
#pragma once

#include <dshow.h>

#include <functional>

#include "base/mtype.h"
#include "wmf/wm_profile.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

struct AVAudioFifo;
struct SwrContext;
struct SwsContext;

namespace zel_platform {

class AsfStreamEncoder {
 public:
  using PacketSink = std::function<HRESULT(AVPacket* packet, AVRational timeBase)>;

  AsfStreamEncoder() = default;
  ~AsfStreamEncoder();
  AsfStreamEncoder(const AsfStreamEncoder&) = delete;
  AsfStreamEncoder& operator=(const AsfStreamEncoder&) = delete;

  // Whether this FFmpeg encodes the stream as the profile gives it (codec, size, rate, bit
  // rate): an encoder is opened and closed again. NS_E_VIDEO_CODEC_NOT_INSTALLED or
  // NS_E_AUDIO_CODEC_NOT_INSTALLED when it does not.
  static HRESULT CheckProfileStream(const ProfileStream& stream);
  // Whether an input pin of this kind of stream takes the type.
  static bool AcceptsInput(const ProfileStream& stream, const CMediaType& type);
  // The type an input pin offers: RGB24 of the profile's frame size, or 16-bit PCM of its
  // rate and channels.
  static void PreferredInput(const ProfileStream& stream, CMediaType* type);

  // Opens the encoder for one run. globalHeader: the container wants the codec setup data once.
  HRESULT Open(const ProfileStream& stream, const CMediaType& input, bool globalHeader);
  const AVCodecContext* Context() const { return codec_; }

  // One input sample; the packets it completes go to sink.
  HRESULT Encode(const BYTE* data, LONG size, bool timed, REFERENCE_TIME start, const PacketSink& sink);
  // The rest of the stream (audio still in the frame buffer, frames the codec holds).
  HRESULT Drain(const PacketSink& sink);

 private:
  HRESULT EncodeVideo(const BYTE* data, LONG size, bool timed, REFERENCE_TIME start, const PacketSink& sink);
  HRESULT EncodeAudio(const BYTE* data, LONG size, bool timed, REFERENCE_TIME start, const PacketSink& sink);
  HRESULT SendFrame(AVFrame* frame, const PacketSink& sink);
  HRESULT EncodeQueuedAudio(bool all, const PacketSink& sink);

  AVCodecContext* codec_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  bool video_ = false;

  // Video input.
  SwsContext* scaler_ = nullptr;
  int inWidth_ = 0, inHeight_ = 0;
  LONG inStride_ = 0;
  bool inBottomUp_ = false;
  REFERENCE_TIME frameTime_ = 0;  // of the profile
  int64_t lastSlot_ = -1;

  // Audio input.
  SwrContext* resampler_ = nullptr;
  AVAudioFifo* fifo_ = nullptr;
  int inRate_ = 0, inChannels_ = 0, inBlockAlign_ = 0;
  int64_t nextPts_ = 0;  // in samples of the encoder's rate
  bool audioStarted_ = false;
};

}  // namespace zel_platform
