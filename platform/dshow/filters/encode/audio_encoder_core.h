// audio_encoder_core.h — one libavcodec audio encoder fed with PCM: resampling to the codec's
// rate, channels and sample format, cutting the codec's frames, timing the packets.
//
// Owned by one user at a time (an audio compressor filter, the WMA encoder DMO), which calls it
// from one thread at a time (its streaming thread, or the thread that starts or stops it); it
// keeps no lock of its own.
#pragma once

#include <dshow.h>

#include "base/mtype.h"

#include <cstdint>
#include <functional>

struct AVCodecContext;
struct AVFrame;
struct AVAudioFifo;
struct SwrContext;

namespace zel_platform {

// PCM the core takes: 8, 16 or 32-bit integer or 32-bit float samples.
bool EncodablePcm(const WAVEFORMATEX& wfx);

// The media type of what an opened encoder (video or audio) emits, as media_types.h types a
// codec; MPEG audio is declared with a block of one byte, its packets varying in length.
bool EncodedMediaType(AVCodecContext* ctx, CMediaType* mt);

// An opened encoder of that name for the rate, channels and bit rate; null when it refuses.
AVCodecContext* OpenAudioEncoder(const char* codecName, int sampleRate, int channels, int64_t bitRate);

class AudioEncoderCore {
 public:
  // Each packet the codec makes, with its media times.
  using PacketFn = std::function<HRESULT(const uint8_t* data, int size, REFERENCE_TIME start, REFERENCE_TIME stop)>;

  AudioEncoderCore() = default;
  ~AudioEncoderCore() { Close(); }
  AudioEncoderCore(const AudioEncoderCore&) = delete;
  AudioEncoderCore& operator=(const AudioEncoderCore&) = delete;

  // Opens the codec for PCM input of the given format; false when either side is refused.
  bool Open(const char* codecName, int sampleRate, int channels, int64_t bitRate, const WAVEFORMATEX& input);
  void Close();
  bool IsOpen() const { return codec_ != nullptr; }
  AVCodecContext* Codec() const { return codec_; }

  // PCM bytes (whole sample frames of the input format). The first timed call sets where
  // sample 0 is; packets are timed by the samples before them.
  HRESULT Feed(const BYTE* data, int bytes, bool timed, REFERENCE_TIME start, const PacketFn& out);
  // The rest: the resampler's tail, the last (padded) frame, the codec's delayed packets. The
  // core is closed for input afterwards; Open again for a new stream.
  HRESULT Finish(const PacketFn& out);

 private:
  HRESULT Encode(AVFrame* frame, const PacketFn& out);  // null: drain
  HRESULT Convert(const BYTE* data, int samples, bool flush, const PacketFn& out);

  AVCodecContext* codec_ = nullptr;
  AVFrame* frame_ = nullptr;
  SwrContext* resampler_ = nullptr;
  AVAudioFifo* fifo_ = nullptr;
  int inputBlockAlign_ = 0;
  int64_t nextPts_ = 0;          // samples handed to the codec
  REFERENCE_TIME base_ = 0;      // media time of sample 0
  bool haveBase_ = false;
};

}  // namespace zel_platform
