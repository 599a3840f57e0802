// audio_encoder_core.cpp — see audio_encoder_core.h.
#include "dshow/filters/encode/audio_encoder_core.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>

#include "dshow/filters/source/media_types.h"

namespace zel_platform {

namespace {

// Only the two plain format tags are compared, so an extensible header is refused, and so is
// 24-bit PCM. For float the output is written before the width test, so *fmt means something only
// when the result is true.
bool PcmFormat(const WAVEFORMATEX& wfx, AVSampleFormat* fmt) {
  if (wfx.wFormatTag == WAVE_FORMAT_IEEE_FLOAT) {
    *fmt = AV_SAMPLE_FMT_FLT;
    return wfx.wBitsPerSample == 32;
  }
  if (wfx.wFormatTag != WAVE_FORMAT_PCM) return false;
  switch (wfx.wBitsPerSample) {
    case 8: *fmt = AV_SAMPLE_FMT_U8; return true;
    case 16: *fmt = AV_SAMPLE_FMT_S16; return true;
    case 32: *fmt = AV_SAMPLE_FMT_S32; return true;
    default: return false;
  }
}

}  // namespace

bool EncodablePcm(const WAVEFORMATEX& wfx) {
  AVSampleFormat fmt = AV_SAMPLE_FMT_NONE;
  return PcmFormat(wfx, &fmt);
}

// The context must already be opened, because fields such as the codec's extradata are filled in
// by opening. The type is built through a temporary parameter block, freed on success and failure
// alike.
bool EncodedMediaType(AVCodecContext* ctx, CMediaType* mt) {
  AVCodecParameters* par = avcodec_parameters_alloc();
  if (par == nullptr) return false;
  bool ok = avcodec_parameters_from_context(par, ctx) >= 0;
  RawVideoLayout raw;
  // Audio has no frame rate, so 0/1 is passed in its place.
  if (ok) ok = MediaTypeFromStream(par, ctx->codec_type == AVMEDIA_TYPE_VIDEO ? ctx->framerate : AVRational{0, 1}, mt, &raw);
  avcodec_parameters_free(&par);
  // MPEG audio packets vary in length (padding slots): such a stream is counted in bytes, as
  // the Windows MPEG audio formats declare it.
  WAVEFORMATEX* wfx = ok ? mt->FormatAs<WAVEFORMATEX>() : nullptr;
  if (wfx != nullptr && (wfx->wFormatTag == WAVE_FORMAT_MPEG || wfx->wFormatTag == WAVE_FORMAT_MPEGLAYER3)) {
    wfx->nBlockAlign = 1;
  }
  return ok;
}

// The caller owns the returned context and frees it with avcodec_free_context.
AVCodecContext* OpenAudioEncoder(const char* codecName, int sampleRate, int channels, int64_t bitRate) {
  const AVCodec* codec = avcodec_find_encoder_by_name(codecName);
  if (codec == nullptr || sampleRate <= 0 || channels <= 0) return nullptr;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  if (ctx == nullptr) return nullptr;
  ctx->thread_count = 1;
  ctx->sample_rate = sampleRate;
  av_channel_layout_default(&ctx->ch_layout, channels);
  // The codec's first listed sample format is taken; the resampler in AudioEncoderCore::Open then
  // converts to whatever was chosen here.
  ctx->sample_fmt = codec->sample_fmts != nullptr ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
  ctx->bit_rate = bitRate;
  // One tick is one sample, which is why Convert can count pts in samples and Encode can rescale
  // by the sample rate.
  ctx->time_base = {1, sampleRate};
  // avcodec_free_context also nulls ctx, so a refused open falls through to return null.
  if (avcodec_open2(ctx, codec, nullptr) < 0) avcodec_free_context(&ctx);
  return ctx;
}

// Any earlier stream is closed first, and each failure path leaves the core closed, so IsOpen() is
// false after a failed Open.
bool AudioEncoderCore::Open(const char* codecName, int sampleRate, int channels, int64_t bitRate,
                            const WAVEFORMATEX& input) {
  Close();
  AVSampleFormat inFormat = AV_SAMPLE_FMT_NONE;
  if (!PcmFormat(input, &inFormat) || input.nChannels == 0 || input.nBlockAlign == 0) return false;
  codec_ = OpenAudioEncoder(codecName, sampleRate, channels, bitRate);
  frame_ = av_frame_alloc();
  if (codec_ == nullptr || frame_ == nullptr) {
    Close();
    return false;
  }
  AVChannelLayout inLayout;
  av_channel_layout_default(&inLayout, input.nChannels);
  int err = swr_alloc_set_opts2(&resampler_, &codec_->ch_layout, codec_->sample_fmt, codec_->sample_rate, &inLayout,
                                inFormat, static_cast<int>(input.nSamplesPerSec), 0, nullptr);
  if (err >= 0) err = swr_init(resampler_);
  // 4096 samples is only the starting size: av_audio_fifo_write grows the queue when more arrives.
  fifo_ = av_audio_fifo_alloc(codec_->sample_fmt, codec_->ch_layout.nb_channels, 4096);
  frame_->format = codec_->sample_fmt;
  // A frame_size of 0 means the codec takes frames of any length; 1024 samples is then the cut
  // used here. Convert and Finish read the frame length back from this field.
  frame_->nb_samples = codec_->frame_size > 0 ? codec_->frame_size : 1024;
  if (err >= 0) err = av_channel_layout_copy(&frame_->ch_layout, &codec_->ch_layout);
  if (err >= 0) err = av_frame_get_buffer(frame_, 0);
  if (err < 0 || fifo_ == nullptr) {
    Close();
    return false;
  }
  inputBlockAlign_ = input.nBlockAlign;
  nextPts_ = 0;
  base_ = 0;
  haveBase_ = false;
  return true;
}

// Works on a partly opened core and may be repeated, since each pointer is null once freed. The
// timing fields are left alone; Open resets them.
void AudioEncoderCore::Close() {
  if (codec_ != nullptr) avcodec_free_context(&codec_);
  if (frame_ != nullptr) av_frame_free(&frame_);
  swr_free(&resampler_);
  if (fifo_ != nullptr) {
    av_audio_fifo_free(fifo_);
    fifo_ = nullptr;
  }
}

// Sends one frame, then hands out each packet the codec has ready, which may be none or several.
// The loop ends when the codec wants more input, is drained or fails, or when the callback returns
// a failure.
HRESULT AudioEncoderCore::Encode(AVFrame* frame, const PacketFn& out) {
  const int sent = avcodec_send_frame(codec_, frame);
  if (sent < 0 && frame != nullptr) return S_OK;  // a frame the codec refuses is skipped
  AVPacket* pkt = av_packet_alloc();
  if (pkt == nullptr) return E_OUTOFMEMORY;
  HRESULT hr = S_OK;
  while (SUCCEEDED(hr) && avcodec_receive_packet(codec_, pkt) >= 0) {
    // The codec's priming delay would put the first packet before the stream began.
    const int64_t first = std::max<int64_t>(0, pkt->pts);
    const int64_t last = std::max<int64_t>(first, pkt->pts + pkt->duration);
    // At 48000 Hz a packet with pts 1024 and duration 1024 runs from base_ + 213333 to base_ +
    // 426667. The data is valid only during the callback, as the packet is unreferenced right
    // after it.
    hr = out(pkt->data, pkt->size, base_ + av_rescale(first, UNITS, codec_->sample_rate),
             base_ + av_rescale(last, UNITS, codec_->sample_rate));
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  return hr;
}

HRESULT AudioEncoderCore::Convert(const BYTE* data, int samples, bool flush, const PacketFn& out) {
  // An upper bound that includes samples the resampler still holds, so it can be above zero on a
  // flush with no input.
  const int capacity = swr_get_out_samples(resampler_, samples);
  if (capacity > 0) {
    uint8_t** converted = nullptr;
    if (av_samples_alloc_array_and_samples(&converted, nullptr, codec_->ch_layout.nb_channels, capacity,
                                           codec_->sample_fmt, 0) < 0) {
      return E_OUTOFMEMORY;
    }
    const uint8_t* src[1] = {data};
    // Null input tells the resampler to give up its tail.
    const int got = swr_convert(resampler_, converted, capacity, flush ? nullptr : src, samples);
    if (got > 0) av_audio_fifo_write(fifo_, reinterpret_cast<void**>(converted), got);
    // All planes share the one block at converted[0]; the pointer array is a second allocation.
    av_freep(&converted[0]);
    av_freep(&converted);
  }
  const int frameSize = frame_->nb_samples;
  for (;;) {
    const int queued = av_audio_fifo_size(fifo_);
    // With 1152-sample frames and 3000 queued, two frames go out and 696 samples wait for the next
    // call; a flush sends those as a third frame.
    if (queued == 0 || (queued < frameSize && !flush)) return S_OK;
    // The codec may still hold a reference to the buffer of the previous frame.
    if (av_frame_make_writable(frame_) < 0) return E_OUTOFMEMORY;
    const int take = std::min(queued, frameSize);
    if (take < frameSize) {
      // The last frame: a codec with a fixed frame size gets it padded with silence.
      if ((codec_->codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) != 0) {
        frame_->nb_samples = take;
      } else {
        // The whole frame is silenced before the read below overwrites its first samples; the
        // other order would erase the audio.
        av_samples_set_silence(frame_->data, 0, frameSize, codec_->ch_layout.nb_channels, codec_->sample_fmt);
      }
    }
    av_audio_fifo_read(fifo_, reinterpret_cast<void**>(frame_->data), take);
    frame_->pts = nextPts_;
    nextPts_ += frame_->nb_samples;
    HRESULT hr = Encode(frame_, out);
    // A short last frame must not shrink the frame length that later calls take from here.
    frame_->nb_samples = frameSize;
    if (FAILED(hr)) return hr;
  }
}

HRESULT AudioEncoderCore::Feed(const BYTE* data, int bytes, bool timed, REFERENCE_TIME start, const PacketFn& out) {
  if (codec_ == nullptr) return VFW_E_WRONG_STATE;
  // The first call fixes the base, even when it is untimed (base 0) or carries no data. Later
  // start times are ignored, so packet times follow the sample count alone.
  if (!haveBase_) {
    base_ = timed ? std::max<REFERENCE_TIME>(0, start) : 0;
    haveBase_ = true;
  }
  const int samples = bytes / inputBlockAlign_;
  if (data == nullptr || samples <= 0) return S_OK;
  return Convert(data, samples, false, out);
}

HRESULT AudioEncoderCore::Finish(const PacketFn& out) {
  if (codec_ == nullptr) return S_OK;
  HRESULT hr = Convert(nullptr, 0, true, out);
  // A codec that primes with a frame of its own but keeps no delayed frame to hand back
  // (the WMA encoders) gives the last input frame only when silence follows it.
  if (SUCCEEDED(hr) && (codec_->codec->capabilities & AV_CODEC_CAP_DELAY) == 0 && codec_->initial_padding > 0) {
    // Enough silent frames to cover the priming: 2048 samples of padding with 1024-sample frames
    // makes two.
    for (int left = codec_->initial_padding; left > 0 && SUCCEEDED(hr); left -= frame_->nb_samples) {
      if (av_frame_make_writable(frame_) < 0) return E_OUTOFMEMORY;
      av_samples_set_silence(frame_->data, 0, frame_->nb_samples, codec_->ch_layout.nb_channels, codec_->sample_fmt);
      frame_->pts = nextPts_;
      nextPts_ += frame_->nb_samples;
      hr = Encode(frame_, out);
    }
  }
  // The null frame puts the codec into draining, after which it takes no more input, so this comes
  // last. It runs even after a failed step, but the earlier error is the one returned.
  HRESULT drained = Encode(nullptr, out);
  return FAILED(hr) ? hr : drained;
}

}  // namespace zel_platform
