// media_decoders.h — the platform's decoders on libavcodec: "Media Video Decoder" (compressed
// video to bottom-up RGB24 or RGB32 with FORMAT_VideoInfo, through libswscale) and "Media
// Audio Decoder" (compressed audio to interleaved 16-bit PCM, through libswresample). Both
// take the FOURCC / wave-tag types the splitters offer (media_types.h), are registered at
// MERIT_NORMAL for those subtypes, and expose IMediaSeeking on their output pin, which passes
// every call upstream (the graph seeks through the renderers).
//
// A decoder accepts an input type only when its codec opens with the type's setup data, so a
// stream the codec cannot decode stays unrendered at connection rather than failing the graph
// when it starts.
//
// An MPEG-2 type without a picture size (a demultiplexer's fixed type, a pushed stream that
// says its size only in its sequence headers) connects at a stand-in size; the video decoder
// then offers downstream (QueryAccept) the size of the first decoded picture, and again each
// time the stream's size changes; when it is taken (and the output allocator's buffers, grown
// if need be while none is out, hold it) it sends its samples at that size, the first carrying
// the new type. Otherwise the pictures are scaled to the size the samples have.
//
// A decoder makes zero or more output samples from each input sample, so both override the
// transform filter's Receive and deliver what the codec hands back. Samples before the segment
// start (the splitter's preroll after a seek) are decoded but not delivered. End of stream
// drains the codec first; EndFlush empties it.
//
// Threads: Receive, EndOfStream and EndFlush run on the upstream streaming thread (the transform
// filter's receive lock is held); the codec state is touched only there and in
// StartStreaming/StopStreaming, which the transform filter runs under the same lock. Inside a
// call the video decoder's codec and converter use threads of their own (bounded by
// decoder_threads.h); those finish before the call returns or hand frames back in order.
#pragma once

#include <dshow.h>

#include <cstddef>
#include <cstdint>

#include "base/transfrm.h"
#include "dshow/filters/source/media_types.h"

struct AVCodecContext;
struct AVFrame;
struct SwsContext;
struct SwrContext;

namespace zel_platform {

// The output pin of both decoders: a transform output pin that answers IMediaSeeking by asking
// the pin upstream of the decoder's input.
class DecoderOutputPin : public CTransformOutputPin, public IMediaSeeking {
 public:
  DecoderOutputPin(CTransformFilter* filter, HRESULT* phr);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  STDMETHODIMP GetCapabilities(DWORD* p) override;
  STDMETHODIMP CheckCapabilities(DWORD* p) override;
  STDMETHODIMP IsFormatSupported(const GUID* p) override;
  STDMETHODIMP QueryPreferredFormat(GUID* p) override;
  STDMETHODIMP GetTimeFormat(GUID* p) override;
  STDMETHODIMP IsUsingTimeFormat(const GUID* p) override;
  STDMETHODIMP SetTimeFormat(const GUID* p) override;
  STDMETHODIMP GetDuration(LONGLONG* p) override;
  STDMETHODIMP GetStopPosition(LONGLONG* p) override;
  STDMETHODIMP GetCurrentPosition(LONGLONG* p) override;
  STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                 const GUID* pSourceFormat) override;
  STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override;
  STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
  STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
  STDMETHODIMP SetRate(double dRate) override;
  STDMETHODIMP GetRate(double* pdRate) override;
  STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;

 private:
  // The IMediaSeeking of the pin that feeds the decoder, referenced; null when there is none.
  IMediaSeeking* Upstream();
};

// What both decoders share: the codec, the input/output plumbing, draining and flushing.
class MediaDecoder : public CTransformFilter {
 public:
  MediaDecoder(LPUNKNOWN outer, HRESULT* phr, REFCLSID clsid, AVMediaType kind);
  ~MediaDecoder() override;

  HRESULT CheckInputType(const CMediaType* mtIn) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT Receive(IMediaSample* pSample) override;
  HRESULT EndOfStream() override;
  HRESULT EndFlush() override;

 protected:
  // What the decoder makes of an input type; a decoder for other input types says it itself.
  virtual bool DescribeInput(const AM_MEDIA_TYPE& mt, CodecDescription* out) const {
    return CodecFromMediaType(mt, out);
  }
  // Turns one decoded frame into output samples and delivers them.
  virtual HRESULT DeliverFrame(AVFrame* frame) = 0;
  virtual void ResetOutput() {}
  // Looks at a packet before the codec gets it.
  virtual HRESULT BeforePacket(const uint8_t* /*data*/, int /*size*/) { return S_OK; }
  // Sends a packet (null: drain) and delivers every frame the codec gives back.
  HRESULT Decode(const uint8_t* data, int size, int64_t pts, bool key);
  // Delivers every frame the codec still holds and readies it for the packets that follow.
  HRESULT Drain();
  // A codec context for the stream d describes, opened on up to `threads` threads (video); the
  // caller frees it. VFW_E_TYPE_NOT_ACCEPTED when FFmpeg has no decoder for it or the decoder
  // refuses its setup.
  HRESULT OpenCodec(const CodecDescription& d, int threads, AVCodecContext** out) const;
  void CloseCodec();

  const AVMediaType kind_;
  AVCodecContext* codec_ = nullptr;
  AVFrame* frame_ = nullptr;
  CodecDescription input_;  // of the connected input type
  int threads_ = 1;         // the bound taken at the start of streaming (decoder_threads.h)
};

class VideoDecoder : public MediaDecoder {
 public:
  VideoDecoder(LPUNKNOWN outer, HRESULT* phr, REFCLSID clsid = CLSID_MediaVideoDecoder);
  ~VideoDecoder() override;

  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
  HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pprop) override;
  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;

 protected:
  HRESULT DeliverFrame(AVFrame* frame) override;
  // MPEG-1/2 video: a sequence header of another size drains the codec first.
  HRESULT BeforePacket(const uint8_t* data, int size) override;

 private:
  // What the converter was made for; a frame of another shape makes a new one.
  struct ConverterShape {
    int srcWidth = 0, srcHeight = 0, srcFormat = -1;
    int dstWidth = 0, dstHeight = 0, dstFormat = -1;
    bool fullRange = false;
    int threads = 1;
    bool operator==(const ConverterShape& o) const {
      return srcWidth == o.srcWidth && srcHeight == o.srcHeight && srcFormat == o.srcFormat &&
             dstWidth == o.dstWidth && dstHeight == o.dstHeight && dstFormat == o.dstFormat &&
             fullRange == o.fullRange && threads == o.threads;
    }
  };
  bool PrepareConverter(const ConverterShape& shape);
  // Converts into `bytes` of memory whose first picture row is at firstRow (stride < 0 for a
  // bottom-up DIB); false when the converter refused.
  bool ConvertInto(const AVFrame* frame, uint8_t* firstRow, int stride, size_t bytes);
  // The output type of a picture of that size and depth.
  void RgbType(int width, int height, int bits, CMediaType* mt) const;
  // Where the input type gave no size: the output type of the stream's own picture, when
  // downstream takes it and the buffers can hold it (the first sample of that size carries it);
  // false when the samples keep the size they have.
  bool OfferStreamSize(const AVFrame* frame, int bits, CMediaType* offered);
  // Makes the output allocator's buffers hold `bytes` (decommitted, set and committed again);
  // false, with the buffers as they were, when that cannot be done now.
  bool GrowBuffers(ULONG bytes);
  bool GrowBuffers(IMemAllocator* allocator, ULONG bytes);

  SwsContext* scaler_ = nullptr;
  ConverterShape scalerShape_;
  // The type the samples have now: the connection's at the start of streaming, or the one a
  // picture of the stream's own size brought. Streaming thread (and StartStreaming) only.
  CMediaType streamingType_;
  // The stream's picture size last offered downstream this run. Streaming thread only.
  int offeredWidth_ = 0, offeredHeight_ = 0;
  // The size of the last sequence header the codec was given (0: none yet). Streaming thread
  // only.
  int sequenceWidth_ = 0, sequenceHeight_ = 0;
};

class AudioDecoder : public MediaDecoder {
 public:
  AudioDecoder(LPUNKNOWN outer, HRESULT* phr, REFCLSID clsid = CLSID_MediaAudioDecoder);
  ~AudioDecoder() override;

  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
  HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pprop) override;
  HRESULT StopStreaming() override;

 protected:
  HRESULT DeliverFrame(AVFrame* frame) override;
  void ResetOutput() override;

 private:
  SwrContext* resampler_ = nullptr;
  REFERENCE_TIME next_ = 0;  // where the next output sample starts when a frame has no time
  bool haveNext_ = false;
};

}  // namespace zel_platform
