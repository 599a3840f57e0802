// wma_dmos.cpp — "WMAudio Encoder DMO" and "WMAudio Decoder DMO": the Windows Media audio
// codec DMOs around FFmpeg's WMA encoder (WMA v2, WAVE_FORMAT_WMAUDIO2) and decoder (v1, v2).
//
// Both are one-input, one-output DMOs that take a buffer, keep what it makes as output chunks
// and hand those out through ProcessOutput, one chunk per output buffer. Discontinuity drains
// the codec into the chunks (the wrapper filter calls it at end of stream); Flush drops them.
//
// Threads: a DMO is driven by one thread at a time (dmo_wrapper.h); one mutex guards its types,
// its codec and its chunks anyway, since types may be asked for from another thread.
#include <dmo.h>
#include <wmcodecdsp.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "base/mtype.h"
#include "com/class_registry.h"
#include "com/com_object.h"
#include "dshow/filters/encode/audio_encoder_core.h"
#include "dshow/filters/source/media_types.h"

namespace zel_platform {

namespace {

// Registration, the format probe and the encoding itself all use this one name, so what is offered
// is what runs.
constexpr char kEncoderCodec[] = "wmav2";

// One output buffer's worth: an encoded packet or a decoded frame, with its own copy of the bytes.
// The times mean something only when timed is set.
struct Chunk {
  std::vector<BYTE> bytes;
  REFERENCE_TIME start = 0, stop = 0;
  bool timed = false;
};

bool IsSet(const CMediaType& mt) { return !IsEqualGUID(mt.majortype, GUID_NULL); }

// At 44100 Hz stereo this gives a block of 4 bytes and 176400 bytes per second.
CMediaType PcmType(int rate, int channels) {
  WAVEFORMATEX wfx{};
  wfx.wFormatTag = WAVE_FORMAT_PCM;
  wfx.nChannels = static_cast<WORD>(channels);
  wfx.nSamplesPerSec = static_cast<DWORD>(rate);
  wfx.wBitsPerSample = 16;
  wfx.nBlockAlign = static_cast<WORD>(2 * channels);
  wfx.nAvgBytesPerSec = wfx.nSamplesPerSec * wfx.nBlockAlign;
  CMediaType mt(&MEDIATYPE_Audio);
  mt.SetSubtype(&MEDIASUBTYPE_PCM);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  mt.SetFormat(reinterpret_cast<const BYTE*>(&wfx), sizeof wfx);
  mt.SetSampleSize(wfx.nBlockAlign);
  return mt;
}

// The result points into mt's own format block, so it is good only until that type is changed or
// freed. Null means no usable wave format.
const WAVEFORMATEX* WaveOf(const AM_MEDIA_TYPE* mt) {
  if (mt == nullptr || !IsEqualGUID(mt->majortype, MEDIATYPE_Audio) ||
      !IsEqualGUID(mt->formattype, FORMAT_WaveFormatEx) || mt->pbFormat == nullptr ||
      mt->cbFormat < sizeof(WAVEFORMATEX)) {
    return nullptr;
  }
  return reinterpret_cast<const WAVEFORMATEX*>(mt->pbFormat);
}

// What both DMOs share: the stream and type bookkeeping and the chunk queue.
class AudioCodecDmo : public ComObject<IMediaObject> {
 public:
  // The wrapper filter's Init takes a DMO with exactly these counts.
  STDMETHODIMP GetStreamCount(DWORD* pcInputStreams, DWORD* pcOutputStreams) override {
    if (pcInputStreams == nullptr || pcOutputStreams == nullptr) return E_POINTER;
    *pcInputStreams = *pcOutputStreams = 1;
    return S_OK;
  }
  STDMETHODIMP GetInputStreamInfo(DWORD i, DWORD* pdwFlags) override {
    if (i != 0) return DMO_E_INVALIDSTREAMINDEX;
    if (pdwFlags == nullptr) return E_POINTER;
    *pdwFlags = 0;
    return S_OK;
  }
  STDMETHODIMP GetOutputStreamInfo(DWORD i, DWORD* pdwFlags) override {
    if (i != 0) return DMO_E_INVALIDSTREAMINDEX;
    if (pdwFlags == nullptr) return E_POINTER;
    *pdwFlags = DMO_OUTPUT_STREAMF_WHOLE_SAMPLES;
    return S_OK;
  }
  // With a null pmt the call just asks whether the index exists. As no format block is given, the
  // caller has none to free.
  STDMETHODIMP GetInputType(DWORD i, DWORD index, DMO_MEDIA_TYPE* pmt) override {
    if (i != 0) return DMO_E_INVALIDSTREAMINDEX;
    if (index > 0) return DMO_E_NO_MORE_ITEMS;
    if (pmt == nullptr) return S_OK;
    // A pattern: the major type and subtype it takes, no format block.
    std::memset(pmt, 0, sizeof *pmt);
    pmt->majortype = MEDIATYPE_Audio;
    pmt->subtype = InputSubtype();
    return S_OK;
  }
  // The output type is worked out from the input type, so there is none to offer until that is
  // set. The copy's format block belongs to the caller.
  STDMETHODIMP GetOutputType(DWORD i, DWORD index, DMO_MEDIA_TYPE* pmt) override {
    if (i != 0) return DMO_E_INVALIDSTREAMINDEX;
    std::lock_guard<std::mutex> hold(lock_);
    if (!IsSet(in_)) return DMO_E_TYPE_NOT_SET;
    if (index > 0) return DMO_E_NO_MORE_ITEMS;
    CMediaType out;
    if (!OutputTypeLocked(&out)) return DMO_E_TYPE_NOT_SET;
    return pmt == nullptr ? S_OK : CopyMediaType(pmt, &out);
  }
  STDMETHODIMP SetInputType(DWORD i, const DMO_MEDIA_TYPE* pmt, DWORD flags) override {
    if (i != 0) return DMO_E_INVALIDSTREAMINDEX;
    std::lock_guard<std::mutex> hold(lock_);
    // Clearing comes before the null check because it is asked for with a null type. The output
    // type goes as well, since it was chosen for this input.
    if ((flags & DMO_SET_TYPEF_CLEAR) != 0) {
      in_ = CMediaType();
      out_ = CMediaType();
      CloseLocked();
      return S_OK;
    }
    if (pmt == nullptr) return E_POINTER;
    if (!AcceptsInput(*pmt)) return DMO_E_TYPE_NOT_ACCEPTED;
    if ((flags & DMO_SET_TYPEF_TEST_ONLY) != 0) return S_OK;
    in_.Set(*pmt);
    // An open codec was set up for the previous type; closing it makes the next buffer open one
    // for the new type.
    CloseLocked();
    return S_OK;
  }
  STDMETHODIMP SetOutputType(DWORD i, const DMO_MEDIA_TYPE* pmt, DWORD flags) override {
    if (i != 0) return DMO_E_INVALIDSTREAMINDEX;
    std::lock_guard<std::mutex> hold(lock_);
    if ((flags & DMO_SET_TYPEF_CLEAR) != 0) {
      out_ = CMediaType();
      CloseLocked();
      return S_OK;
    }
    if (pmt == nullptr) return E_POINTER;
    // AcceptsOutputLocked reads the input's format, so this test must stay ahead of it.
    if (!IsSet(in_)) return DMO_E_TYPE_NOT_SET;
    if (!AcceptsOutputLocked(*pmt)) return DMO_E_TYPE_NOT_ACCEPTED;
    if ((flags & DMO_SET_TYPEF_TEST_ONLY) != 0) return S_OK;
    out_.Set(*pmt);
    CloseLocked();
    return S_OK;
  }
  STDMETHODIMP GetInputCurrentType(DWORD i, DMO_MEDIA_TYPE* pmt) override { return Current(i, in_, pmt); }
  STDMETHODIMP GetOutputCurrentType(DWORD i, DMO_MEDIA_TYPE* pmt) override { return Current(i, out_, pmt); }
  // The smallest useful input is one block: 4 bytes for 16-bit stereo PCM, one packet for WMA. A
  // block size of zero is reported as 1.
  STDMETHODIMP GetInputSizeInfo(DWORD i, DWORD* pcbSize, DWORD* pcbMaxLookahead, DWORD* pcbAlignment) override {
    if (i != 0) return DMO_E_INVALIDSTREAMINDEX;
    if (pcbSize == nullptr || pcbMaxLookahead == nullptr || pcbAlignment == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> hold(lock_);
    const WAVEFORMATEX* wfx = WaveOf(&in_);
    if (wfx == nullptr) return DMO_E_TYPE_NOT_SET;
    *pcbSize = std::max<DWORD>(1, wfx->nBlockAlign);
    *pcbMaxLookahead = 0;
    *pcbAlignment = 1;
    return S_OK;
  }
  // The size is the same for any type; ProcessOutput fails when a chunk does not fit the buffer it
  // is given.
  STDMETHODIMP GetOutputSizeInfo(DWORD i, DWORD* pcbSize, DWORD* pcbAlignment) override {
    if (i != 0) return DMO_E_INVALIDSTREAMINDEX;
    if (pcbSize == nullptr || pcbAlignment == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> hold(lock_);
    if (!IsSet(out_)) return DMO_E_TYPE_NOT_SET;
    *pcbSize = kOutputBuffer;
    *pcbAlignment = 1;
    return S_OK;
  }
  STDMETHODIMP GetInputMaxLatency(DWORD, REFERENCE_TIME*) override { return E_NOTIMPL; }
  STDMETHODIMP SetInputMaxLatency(DWORD, REFERENCE_TIME) override { return E_NOTIMPL; }
  // Closing the codec also drops the samples it has buffered, not just the finished chunks. The
  // types stay, so the next buffer can open it again.
  STDMETHODIMP Flush() override {
    std::lock_guard<std::mutex> hold(lock_);
    chunks_.clear();
    CloseLocked();
    return S_OK;
  }
  STDMETHODIMP Discontinuity(DWORD i) override {
    if (i != 0) return DMO_E_INVALIDSTREAMINDEX;
    std::lock_guard<std::mutex> hold(lock_);
    // The drain must come before the close, which would throw away what the codec still holds. The
    // drained chunks stay queued for ProcessOutput. A drained FFmpeg codec takes no further input,
    // hence the close.
    DrainLocked();
    CloseLocked();  // the next buffer starts a new stream
    return S_OK;
  }
  // Nothing to reserve: the codec is opened by the first buffer, when both types are known.
  STDMETHODIMP AllocateStreamingResources() override { return S_OK; }
  STDMETHODIMP FreeStreamingResources() override {
    std::lock_guard<std::mutex> hold(lock_);
    CloseLocked();
    return S_OK;
  }
  // The chunk queue has no limit, so input is not held back while output waits.
  STDMETHODIMP GetInputStatus(DWORD i, DWORD* dwFlags) override {
    if (i != 0) return DMO_E_INVALIDSTREAMINDEX;
    if (dwFlags == nullptr) return E_POINTER;
    *dwFlags = DMO_INPUT_STATUSF_ACCEPT_DATA;
    return S_OK;
  }
  // No reference to pBuffer is kept after the call. The duration is ignored; the start time counts
  // only when the flag says it is valid.
  STDMETHODIMP ProcessInput(DWORD i, IMediaBuffer* pBuffer, DWORD dwFlags, REFERENCE_TIME rtTimestamp,
                            REFERENCE_TIME) override {
    if (i != 0) return DMO_E_INVALIDSTREAMINDEX;
    if (pBuffer == nullptr) return E_POINTER;
    BYTE* data = nullptr;
    DWORD length = 0;
    HRESULT hr = pBuffer->GetBufferAndLength(&data, &length);
    if (FAILED(hr)) return hr;
    std::lock_guard<std::mutex> hold(lock_);
    if (!IsSet(in_) || !IsSet(out_)) return DMO_E_TYPE_NOT_SET;
    // Empty input is no error: S_FALSE is a success code, so the wrapper filter just goes on to
    // ask for output.
    if (data == nullptr || length == 0) return S_FALSE;
    return InputLocked(data, static_cast<int>(length), (dwFlags & DMO_INPUT_DATA_BUFFERF_TIME) != 0, rtTimestamp);
  }
  // Hands out the oldest chunk, one per call. An empty queue is reported before the buffer is
  // looked at, so asking without a buffer is fine when there is nothing to give.
  STDMETHODIMP ProcessOutput(DWORD, DWORD count, DMO_OUTPUT_DATA_BUFFER* buffers, DWORD* pdwStatus) override {
    if (pdwStatus != nullptr) *pdwStatus = 0;
    if (count != 1 || buffers == nullptr) return E_INVALIDARG;
    DMO_OUTPUT_DATA_BUFFER& out = buffers[0];
    out.dwStatus = 0;
    std::lock_guard<std::mutex> hold(lock_);
    if (chunks_.empty()) return S_FALSE;
    if (out.pBuffer == nullptr) return E_POINTER;
    BYTE* dst = nullptr;
    DWORD have = 0, room = 0;
    if (FAILED(out.pBuffer->GetBufferAndLength(&dst, &have)) || FAILED(out.pBuffer->GetMaxLength(&room))) {
      return E_FAIL;
    }
    Chunk& c = chunks_.front();
    // On this and the earlier failures the chunk stays at the front, so a later call with enough
    // room still gets it.
    if (c.bytes.size() > room) return E_FAIL;  // smaller than GetOutputSizeInfo asked for
    std::memcpy(dst, c.bytes.data(), c.bytes.size());
    out.pBuffer->SetLength(static_cast<DWORD>(c.bytes.size()));
    out.dwStatus = DMO_OUTPUT_DATA_BUFFERF_SYNCPOINT;
    if (c.timed) {
      out.dwStatus |= DMO_OUTPUT_DATA_BUFFERF_TIME | DMO_OUTPUT_DATA_BUFFERF_TIMELENGTH;
      out.rtTimestamp = c.start;
      out.rtTimelength = c.stop - c.start;
    }
    // c refers to the front element, so the pop has to come after its last use. The flag is set
    // after the pop: with three chunks queued, the first two calls report more to come and the
    // third does not.
    chunks_.pop_front();
    if (!chunks_.empty()) out.dwStatus |= DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE;
    return S_OK;
  }
  STDMETHODIMP Lock(LONG) override { return S_OK; }

 protected:
  // 262144 bytes, enough for 65536 samples per channel of 16-bit stereo PCM.
  static constexpr DWORD kOutputBuffer = 256 * 1024;

  // What a codec supplies. The calls that take, test or make types and data arrive with lock_
  // held; the mutex is not recursive, so an override must not call a public method that locks.
  virtual GUID InputSubtype() const = 0;
  virtual bool AcceptsInput(const AM_MEDIA_TYPE& mt) = 0;
  virtual bool OutputTypeLocked(CMediaType* out) = 0;
  virtual bool AcceptsOutputLocked(const AM_MEDIA_TYPE& mt) = 0;
  // Called with both types set and length above zero. The override opens its codec if needed and
  // queues its output through Push.
  virtual HRESULT InputLocked(const BYTE* data, int length, bool timed, REFERENCE_TIME start) = 0;
  // Turns what the codec still holds into chunks. It can be called before any buffer has opened
  // the codec.
  virtual void DrainLocked() = 0;
  // Must bear being called repeatedly and with nothing open, as type changes, flushes and stops
  // all end here. It leaves the types and the chunks alone.
  virtual void CloseLocked() = 0;

  // Copies the bytes, because the caller's memory may be gone once it returns: the decoder's PCM
  // is a local vector. The caller holds lock_.
  void Push(const uint8_t* data, int size, bool timed, REFERENCE_TIME start, REFERENCE_TIME stop) {
    chunks_.push_back(Chunk{std::vector<BYTE>(data, data + size), start, stop, timed});
  }

  // Guards the types, the chunks and the subclass's codec.
  std::mutex lock_;
  CMediaType in_;   // GUID_NULL major type: not set
  CMediaType out_;

 private:
  // t is in_ or out_, passed by reference and read only once the lock is held.
  HRESULT Current(DWORD i, const CMediaType& t, DMO_MEDIA_TYPE* pmt) {
    if (i != 0) return DMO_E_INVALIDSTREAMINDEX;
    if (pmt == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> hold(lock_);
    if (!IsSet(t)) return DMO_E_TYPE_NOT_SET;
    return CopyMediaType(pmt, &t);
  }

  // Filled at the back by Push, emptied from the front by ProcessOutput and all at once by Flush.
  std::deque<Chunk> chunks_;
};

// PCM in, WMA v2 out.
class WmaEncoderDmo : public AudioCodecDmo {
 protected:
  GUID InputSubtype() const override { return MEDIASUBTYPE_PCM; }

  // The block size must match the layout: 2 channels of 16 bits make 4 bytes. Whether the encoder
  // takes the rate and channel count is settled by opening one and freeing it at once.
  bool AcceptsInput(const AM_MEDIA_TYPE& mt) override {
    const WAVEFORMATEX* wfx = WaveOf(&mt);
    if (wfx == nullptr || !EncodablePcm(*wfx) || wfx->nBlockAlign != wfx->nChannels * wfx->wBitsPerSample / 8) {
      return false;
    }
    AVCodecContext* probe = OpenAudioEncoder(kEncoderCodec, static_cast<int>(wfx->nSamplesPerSec), wfx->nChannels,
                                             DefaultBitRate(wfx->nChannels));
    if (probe == nullptr) return false;
    avcodec_free_context(&probe);
    return true;
  }

  bool OutputTypeLocked(CMediaType* out) override { return TypeFor(DefaultBitRate(WaveOf(&in_)->nChannels), out); }

  // Rate and channels must equal the input's. The bit rate is not compared, so a caller may ask
  // for another than the one offered; InputLocked takes it from the type.
  bool AcceptsOutputLocked(const AM_MEDIA_TYPE& mt) override {
    const WAVEFORMATEX* wfx = WaveOf(&mt);
    const WAVEFORMATEX* in = WaveOf(&in_);
    return wfx != nullptr && wfx->wFormatTag == WAVE_FORMAT_WMAUDIO2 && wfx->nChannels == in->nChannels &&
           wfx->nSamplesPerSec == in->nSamplesPerSec;
  }

  HRESULT InputLocked(const BYTE* data, int length, bool timed, REFERENCE_TIME start) override {
    if (!core_.IsOpen()) {
      const WAVEFORMATEX* out = WaveOf(&out_);
      // The type gives bytes per second: 16000 becomes 128000 bits. Zero falls back to the
      // default. Widening before the multiplication keeps a large rate from overflowing 32 bits.
      const int64_t bitRate = out->nAvgBytesPerSec > 0 ? int64_t{out->nAvgBytesPerSec} * 8 : DefaultBitRate(out->nChannels);
      if (!core_.Open(kEncoderCodec, static_cast<int>(out->nSamplesPerSec), out->nChannels, bitRate, *WaveOf(&in_))) {
        return E_FAIL;
      }
    }
    return core_.Feed(data, length, timed, start, Collect());
  }

  // Packets that come out of Finish go into the queue like those from Feed.
  void DrainLocked() override { core_.Finish(Collect()); }
  void CloseLocked() override { core_.Close(); }

 private:
  // 64000 bits per second for each channel, so 128000 for stereo.
  static int64_t DefaultBitRate(int channels) { return 64000 * channels; }

  // The type is described from an opened encoder, so one is opened for that purpose and freed
  // whether or not the description succeeds.
  bool TypeFor(int64_t bitRate, CMediaType* out) {
    const WAVEFORMATEX* in = WaveOf(&in_);
    AVCodecContext* ctx = OpenAudioEncoder(kEncoderCodec, static_cast<int>(in->nSamplesPerSec), in->nChannels, bitRate);
    if (ctx == nullptr) return false;
    const bool ok = EncodedMediaType(ctx, out);
    avcodec_free_context(&ctx);
    return ok;
  }

  // The callback takes no lock: it relies on the public method that led to Feed or Finish holding
  // lock_. It captures this, so it must not outlive the DMO.
  AudioEncoderCore::PacketFn Collect() {
    return [this](const uint8_t* data, int size, REFERENCE_TIME start, REFERENCE_TIME stop) {
      Push(data, size, true, start, stop);
      return S_OK;
    };
  }

  AudioEncoderCore core_;
};

// WMA v1 or v2 in, 16-bit PCM out at the stream's rate and channels.
class WmaDecoderDmo : public AudioCodecDmo {
 public:
  // The close has to happen here, while the decoder's members still exist; the base destructor
  // could not reach this override. It frees the FFmpeg objects, which are held by raw pointers.
  ~WmaDecoderDmo() override { CloseLocked(); }

 protected:
  // The one pattern offered is v2, though AcceptsInput takes v1 as well.
  GUID InputSubtype() const override { return FourccSubtype(WAVE_FORMAT_WMAUDIO2); }

  bool AcceptsInput(const AM_MEDIA_TYPE& mt) override {
    CodecDescription d;
    return CodecFromMediaType(mt, &d) && (d.codec == AV_CODEC_ID_WMAV1 || d.codec == AV_CODEC_ID_WMAV2) &&
           d.channels <= 2 && avcodec_find_decoder(d.codec) != nullptr;
  }

  bool OutputTypeLocked(CMediaType* out) override {
    const WAVEFORMATEX* in = WaveOf(&in_);
    *out = PcmType(static_cast<int>(in->nSamplesPerSec), in->nChannels);
    return true;
  }

  // With 44100 Hz stereo input, only 16-bit PCM at 44100 Hz stereo is accepted; there is no choice
  // of rate or channel count.
  bool AcceptsOutputLocked(const AM_MEDIA_TYPE& mt) override {
    CMediaType offered;
    OutputTypeLocked(&offered);
    const WAVEFORMATEX* a = WaveOf(&mt);
    const WAVEFORMATEX* b = WaveOf(&offered);
    return a != nullptr && IsEqualGUID(mt.subtype, MEDIASUBTYPE_PCM) && a->wFormatTag == WAVE_FORMAT_PCM &&
           a->wBitsPerSample == 16 && a->nChannels == b->nChannels && a->nSamplesPerSec == b->nSamplesPerSec;
  }

  HRESULT InputLocked(const BYTE* data, int length, bool timed, REFERENCE_TIME start) override {
    if (codec_ == nullptr && !OpenLocked()) return E_FAIL;
    // The first buffer after a close fixes the time base, zero if it has no time. Later buffers'
    // times are not used: Decode counts samples from here.
    if (!haveBase_) {
      base_ = timed ? start : 0;
      haveBase_ = true;
    }
    // A buffer may hold several of the stream's fixed-size packets.
    const int block = codec_->block_align > 0 && length % codec_->block_align == 0 ? codec_->block_align : length;
    // With a block of 1000, a 3000-byte buffer is decoded as three packets, at offsets 0, 1000 and
    // 2000; one of 2500 bytes is no multiple and goes in whole. Either way the steps end exactly
    // at length.
    for (int offset = 0; offset < length; offset += block) Decode(data + offset, block);
    return S_OK;
  }

  void DrainLocked() override {
    // Null data is FFmpeg's signal to give out the frames it still holds.
    if (codec_ != nullptr) Decode(nullptr, 0);
  }

  // The free calls set their pointers to null, which makes a second close harmless and lets
  // OpenLocked use this to undo a partial open. Resetting the base and the count makes the next
  // buffer start its own timeline.
  void CloseLocked() override {
    if (codec_ != nullptr) avcodec_free_context(&codec_);
    if (frame_ != nullptr) av_frame_free(&frame_);
    swr_free(&resampler_);
    haveBase_ = false;
    produced_ = 0;
  }

 private:
  // Returns false with everything closed again, so the next buffer simply tries anew.
  bool OpenLocked() {
    CodecDescription d;
    if (!CodecFromMediaType(in_, &d)) return false;
    const AVCodec* codec = avcodec_find_decoder(d.codec);
    codec_ = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    frame_ = av_frame_alloc();
    if (codec_ == nullptr || frame_ == nullptr) {
      CloseLocked();
      return false;
    }
    // WMA packets do not carry these values, so they come from the media type and must be in place
    // before avcodec_open2.
    codec_->sample_rate = d.sampleRate;
    av_channel_layout_default(&codec_->ch_layout, d.channels);
    codec_->block_align = d.blockAlign;
    codec_->bit_rate = d.bitRate;
    if (!d.extradata.empty()) {
      // FFmpeg requires zeroed padding after the extradata, as its readers may run past the end.
      // The memory comes from its allocator because avcodec_free_context frees it.
      codec_->extradata = static_cast<uint8_t*>(av_mallocz(d.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
      if (codec_->extradata != nullptr) {
        std::memcpy(codec_->extradata, d.extradata.data(), d.extradata.size());
        codec_->extradata_size = static_cast<int>(d.extradata.size());
      }
    }
    if (avcodec_open2(codec_, codec, nullptr) < 0) {
      CloseLocked();
      return false;
    }
    return true;
  }

  // Feeds one packet, or the drain signal when data is null, and queues each frame that comes out
  // as PCM. Needs an open codec and the output type set.
  void Decode(const uint8_t* data, int size) {
    AVPacket* pkt = av_packet_alloc();
    if (pkt == nullptr) return;
    if (data != nullptr && av_new_packet(pkt, size) >= 0) std::memcpy(pkt->data, data, size);
    // A packet the codec refuses is skipped; the stream goes on.
    avcodec_send_packet(codec_, data != nullptr ? pkt : nullptr);
    av_packet_free(&pkt);
    const WAVEFORMATEX* out = WaveOf(&out_);
    // One packet may give no frame or several. Needing more input and reaching the end are both
    // negative results, and either ends the loop.
    while (avcodec_receive_frame(codec_, frame_) >= 0) {
      // Made at the first frame, when the decoder's real sample format is known, then kept until
      // the close. If it cannot be made, this frame is dropped and the next one tries again.
      if (resampler_ == nullptr) {
        AVChannelLayout layout;
        av_channel_layout_default(&layout, out->nChannels);
        if (swr_alloc_set_opts2(&resampler_, &layout, AV_SAMPLE_FMT_S16, static_cast<int>(out->nSamplesPerSec),
                                &frame_->ch_layout, static_cast<AVSampleFormat>(frame_->format), frame_->sample_rate,
                                0, nullptr) < 0 ||
            swr_init(resampler_) < 0) {
          swr_free(&resampler_);
          av_frame_unref(frame_);
          continue;
        }
      }
      const int capacity = swr_get_out_samples(resampler_, frame_->nb_samples);
      // An error from swr_get_out_samples is negative and would become an enormous size as size_t,
      // hence the floor of zero.
      std::vector<int16_t> pcm(static_cast<size_t>(std::max(0, capacity)) * out->nChannels);
      // Interleaved 16-bit output is a single plane, so one pointer is enough.
      uint8_t* dst[1] = {reinterpret_cast<uint8_t*>(pcm.data())};
      const int got = capacity > 0 ? swr_convert(resampler_, dst, capacity,
                                                 const_cast<const uint8_t**>(frame_->extended_data), frame_->nb_samples)
                                   : 0;
      av_frame_unref(frame_);
      if (got <= 0) continue;
      // Both times come from the running sample count, so rounding does not add up. At 44100 Hz,
      // frames of 2048 samples from base 0 run from 0 to 464399 and from 464399 to 928798, in 100
      // ns units; each stop is the next start.
      const REFERENCE_TIME start = base_ + av_rescale(produced_, UNITS, out->nSamplesPerSec);
      produced_ += got;
      const REFERENCE_TIME stop = base_ + av_rescale(produced_, UNITS, out->nSamplesPerSec);
      Push(reinterpret_cast<const uint8_t*>(pcm.data()), got * out->nBlockAlign, true, start, stop);
    }
  }

  AVCodecContext* codec_ = nullptr;
  AVFrame* frame_ = nullptr;
  SwrContext* resampler_ = nullptr;
  // Start time of the stream, meaningful only while haveBase_ is true.
  REFERENCE_TIME base_ = 0;
  bool haveBase_ = false;
  int64_t produced_ = 0;  // samples handed out since the stream began
};

const ComClassRegistration kEncoderClass(CLSID_CWMAEncMediaObject, L"WMAudio Encoder DMO",
                                         &CreateComInstance<WmaEncoderDmo>);
const ComClassRegistration kDecoderClass(CLSID_CWMADecMediaObject, L"WMAudio Decoder DMO",
                                         &CreateComInstance<WmaDecoderDmo>);

// A DMO is listed only if FFmpeg has its codec. The check for the decoder looks at v2 alone, while
// v1 is listed too; AcceptsInput looks for the exact decoder when a type is proposed.
bool RegisterWmaDmos() {
  const DMO_PARTIAL_MEDIATYPE pcm[] = {{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}};
  const DMO_PARTIAL_MEDIATYPE wma[] = {{MEDIATYPE_Audio, FourccSubtype(WAVE_FORMAT_WMAUDIO2)},
                                       {MEDIATYPE_Audio, FourccSubtype(WAVE_FORMAT_MSAUDIO1)}};
  if (avcodec_find_encoder_by_name(kEncoderCodec) != nullptr) {
    DMORegister(L"WMAudio Encoder DMO", CLSID_CWMAEncMediaObject, DMOCATEGORY_AUDIO_ENCODER, 0, 1, pcm, 1, wma);
  }
  if (avcodec_find_decoder(AV_CODEC_ID_WMAV2) != nullptr) {
    DMORegister(L"WMAudio Decoder DMO", CLSID_CWMADecMediaObject, DMOCATEGORY_AUDIO_DECODER, 0, 2, wma, 1, pcm);
  }
  return true;
}

// Exists for its initializer, which runs the registration when the program's static objects are
// set up.
const bool kWmaDmosRegistered = RegisterWmaDmos();

}  // namespace

}  // namespace zel_platform
