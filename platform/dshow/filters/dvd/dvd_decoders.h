// dvd_decoders.h — "DVD Video Decoder" and "DVD Audio Decoder": the platform's libavcodec
// decoders (media_decoders.h) for what the DVD Navigator sends, whole packs of
// MEDIATYPE_DVD_ENCRYPTED_PACK with MPEG-2 video or AC-3 audio. Each takes its elementary
// stream out of the packs (dvd_pack.h), cuts it into frames with libavcodec's parser (a pack
// holds a piece of a picture or of several audio frames) and decodes them as the media
// decoders do: bottom-up RGB24 or RGB32 video, 16-bit PCM audio. The time of a pack goes with
// the first frame that starts in it.
//
// Threads: those of the media decoders; the parser is touched only on the streaming thread and
// in StartStreaming / StopStreaming / EndFlush under the transform filter's receive lock.
#pragma once

#include <cstdint>

#include "dshow/filters/dvd/dvd_pack.h"
#include "dshow/filters/source/media_decoders.h"

struct AVCodecParserContext;

namespace zel_platform {

template <class Base>
class DvdPackDecoder : public Base {
 public:
  DvdPackDecoder(LPUNKNOWN outer, HRESULT* phr, REFCLSID clsid, DvdStreamKind kind)
      : Base(outer, phr, clsid), packKind_(kind) {}
  ~DvdPackDecoder() override;

  HRESULT StartStreaming() override;
  HRESULT StopStreaming() override;
  HRESULT Receive(IMediaSample* pSample) override;
  HRESULT EndOfStream() override;
  HRESULT EndFlush() override;

 protected:
  bool DescribeInput(const AM_MEDIA_TYPE& mt, CodecDescription* out) const override;
  // A picture whose pack had no time follows the one before by a frame's duration, so that it
  // is shown in its turn rather than at once.
  HRESULT DeliverFrame(AVFrame* frame) override;

 private:
  // Parses and decodes a piece of the elementary stream; pts goes with the first frame.
  HRESULT Feed(const uint8_t* data, size_t size, int64_t pts);
  void CloseParser();

  const DvdStreamKind packKind_;
  AVCodecParserContext* parser_ = nullptr;
  std::vector<DvdPesPacket> packets_;
  int64_t lastPts_ = INT64_MIN;  // of the last picture delivered; INT64_MIN after a flush
};

class DvdVideoDecoder : public DvdPackDecoder<VideoDecoder> {
 public:
  DvdVideoDecoder(LPUNKNOWN outer, HRESULT* phr)
      : DvdPackDecoder(outer, phr, CLSID_DvdVideoDecoder, DvdStreamKind::kVideo) {}
};

class DvdAudioDecoder : public DvdPackDecoder<AudioDecoder> {
 public:
  DvdAudioDecoder(LPUNKNOWN outer, HRESULT* phr)
      : DvdPackDecoder(outer, phr, CLSID_DvdAudioDecoder, DvdStreamKind::kAc3) {}
};

}  // namespace zel_platform
