// dvd_decoders.cpp — the DVD pack decoders of dvd_decoders.h.
#include "dshow/filters/dvd/dvd_decoders.h"

#include <dvdmedia.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "dshow/filter_registry.h"
#include "dshow/filters/render/filter_factory.h"

namespace zel_platform {

namespace {
// Turns DVD packs into decoded pictures or sound on top of the base decoder's own machinery.
// Receive splits a pack into packets and hands those of its own kind to Feed, which runs them
// through the parser and passes each completed frame to Decode. Pictures then get their final time
// in DeliverFrame. The parser lives from StartStreaming to StopStreaming and is replaced at the
// end of a flush; lastPts_ is reset at the start and at a flush, so no time carries over.
constexpr WORD kWaveFormatDolbyAc3 = 0x2000;
}  // namespace

template <class Base>
DvdPackDecoder<Base>::~DvdPackDecoder() {
  CloseParser();
}

// The description is cleared first and filled only after the checks of its branch have passed, so
// a refused type leaves it at its defaults.
template <class Base>
bool DvdPackDecoder<Base>::DescribeInput(const AM_MEDIA_TYPE& mt, CodecDescription* out) const {
  *out = CodecDescription();
  if (!IsEqualGUID(mt.majortype, MEDIATYPE_DVD_ENCRYPTED_PACK) || mt.pbFormat == nullptr) return false;
  if (packKind_ == DvdStreamKind::kVideo) {
    if (!IsEqualGUID(mt.subtype, MEDIASUBTYPE_MPEG2_VIDEO) || !IsEqualGUID(mt.formattype, FORMAT_MPEG2Video) ||
        mt.cbFormat < FIELD_OFFSET(MPEG2VIDEOINFO, dwSequenceHeader[0])) {
      return false;
    }
    const MPEG2VIDEOINFO* info = reinterpret_cast<const MPEG2VIDEOINFO*>(mt.pbFormat);
    const BITMAPINFOHEADER& bmi = info->hdr.bmiHeader;
    // A picture no DVD has is refused (a damaged format block must not size the output).
    if (bmi.biWidth <= 0 || bmi.biWidth > 1920 || bmi.biHeight == 0 || bmi.biHeight > 1088 ||
        bmi.biHeight < -1088) {
      return false;
    }
    out->kind = AVMEDIA_TYPE_VIDEO;
    out->codec = AV_CODEC_ID_MPEG2VIDEO;
    out->width = bmi.biWidth;
    out->height = bmi.biHeight < 0 ? -bmi.biHeight : bmi.biHeight;
    out->frameTime = info->hdr.AvgTimePerFrame;
    const size_t header = FIELD_OFFSET(MPEG2VIDEOINFO, dwSequenceHeader[0]);
    // The declared length is cut to what the block really holds: a claim of 150 bytes with 100
    // left yields 100. The size check above keeps the subtraction from wrapping.
    const size_t sequence = std::min<size_t>(info->cbSequenceHeader, mt.cbFormat - header);
    const BYTE* seq = mt.pbFormat + header;
    out->extradata.assign(seq, seq + sequence);
    return true;
  }
  // Any kind other than video is handled as AC-3 from here on.
  if (!IsEqualGUID(mt.subtype, MEDIASUBTYPE_DOLBY_AC3) || !IsEqualGUID(mt.formattype, FORMAT_WaveFormatEx) ||
      mt.cbFormat < sizeof(WAVEFORMATEX)) {
    return false;
  }
  const WAVEFORMATEX* wfx = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
  if (wfx->wFormatTag != kWaveFormatDolbyAc3 || wfx->nChannels < 1 || wfx->nChannels > 6 ||
      (wfx->nSamplesPerSec != 48000 && wfx->nSamplesPerSec != 44100 && wfx->nSamplesPerSec != 32000)) {
    return false;
  }
  out->kind = AVMEDIA_TYPE_AUDIO;
  out->codec = AV_CODEC_ID_AC3;
  out->sampleRate = static_cast<int>(wfx->nSamplesPerSec);
  out->channels = wfx->nChannels;
  out->bitRate = static_cast<int64_t>(wfx->nAvgBytesPerSec) * 8;
  return true;
}

// Clearing the pointer makes a second call harmless and is what stops Feed and EndOfStream from
// parsing after a stop.
template <class Base>
void DvdPackDecoder<Base>::CloseParser() {
  if (parser_ != nullptr) av_parser_close(parser_);
  parser_ = nullptr;
}

template <class Base>
HRESULT DvdPackDecoder<Base>::StartStreaming() {
  HRESULT hr = Base::StartStreaming();
  if (FAILED(hr)) return hr;
  CloseParser();
  lastPts_ = INT64_MIN;
  parser_ = av_parser_init(packKind_ == DvdStreamKind::kVideo ? AV_CODEC_ID_MPEG2VIDEO : AV_CODEC_ID_AC3);
  return parser_ != nullptr ? S_OK : E_OUTOFMEMORY;
}

template <class Base>
HRESULT DvdPackDecoder<Base>::StopStreaming() {
  CloseParser();
  return Base::StopStreaming();
}

template <class Base>
HRESULT DvdPackDecoder<Base>::Feed(const uint8_t* data, size_t size, int64_t pts) {
  while (size > 0 && parser_ != nullptr && this->codec_ != nullptr) {
    uint8_t* frame = nullptr;
    int frameSize = 0;
    // The parser may swallow a whole piece without completing a frame, or complete one begun in an
    // earlier call, so consumed bytes and frame size are handled separately.
    const int used = av_parser_parse2(parser_, this->codec_, &frame, &frameSize, data,
                                      static_cast<int>(std::min<size_t>(size, INT32_MAX)), pts, AV_NOPTS_VALUE, 0);
    if (used < 0) return S_OK;  // the parser gave up on this piece; the next pack goes on
    data += used;
    size -= static_cast<size_t>(used);
    // The time belongs to the first call only; left in place, it would be offered again for later
    // frames in the same payload.
    pts = AV_NOPTS_VALUE;
    if (frameSize > 0) {
      // The time comes from the parser and not from the argument, because the completed frame may
      // have begun in an earlier pack.
      HRESULT hr = this->Decode(frame, frameSize, parser_->pts, parser_->key_frame == 1);
      if (FAILED(hr)) return hr;
    }
    // With nothing consumed and nothing produced, another round would repeat forever.
    if (used == 0 && frameSize == 0) break;
  }
  return S_OK;
}

template <class Base>
HRESULT DvdPackDecoder<Base>::Receive(IMediaSample* pSample) {
  if (this->m_pOutput == nullptr || !this->m_pOutput->IsConnected()) return VFW_E_NOT_CONNECTED;
  BYTE* data = nullptr;
  pSample->GetPointer(&data);
  const LONG size = pSample->GetActualDataLength();
  if (data == nullptr || size <= 0) return S_OK;
  REFERENCE_TIME start = 0, stop = 0;
  // A sample with a start but no stop also succeeds here, which is enough because only the start
  // is used.
  const bool timed = SUCCEEDED(pSample->GetTime(&start, &stop));
  if (pSample->IsDiscontinuity() == S_OK) this->ResetOutput();
  if (!ParseDvdPack(data, static_cast<size_t>(size), &packets_)) return S_OK;  // no pack: skipped
  bool first = true;
  for (const DvdPesPacket& p : packets_) {
    // Packets of another kind are passed over before the time is handed out, so the first matching
    // packet still gets it.
    if (p.kind != packKind_) continue;
    HRESULT hr = Feed(p.payload, p.size, first && timed ? start : AV_NOPTS_VALUE);
    first = false;
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

template <class Base>
HRESULT DvdPackDecoder<Base>::EndOfStream() {
  // What the parser still holds is the last frame.
  Feed(nullptr, 0, AV_NOPTS_VALUE);
  if (parser_ != nullptr && this->codec_ != nullptr) {
    uint8_t* frame = nullptr;
    int frameSize = 0;
    // Null data of size zero tells the parser that no more will come, so it releases a frame whose
    // end it could not yet see.
    av_parser_parse2(parser_, this->codec_, &frame, &frameSize, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (frameSize > 0) this->Decode(frame, frameSize, parser_->pts, parser_->key_frame == 1);
  }
  // Passed on last, so that the final frame is decoded before the base class handles the end.
  return Base::EndOfStream();
}

template <class Base>
HRESULT DvdPackDecoder<Base>::DeliverFrame(AVFrame* frame) {
  if (packKind_ == DvdStreamKind::kVideo) {
    int64_t pts = frame->pts != AV_NOPTS_VALUE ? frame->pts : frame->best_effort_timestamp;
    // Without a usable frame time from the input type, 25 pictures a second are assumed, which is
    // 400000 units each.
    const REFERENCE_TIME duration = this->input_.frameTime > 0 ? this->input_.frameTime : UNITS / 25;
    // After a picture at 1000000, an untimed one at 400000 units a frame gets 1400000. The first
    // picture after a start or flush has no predecessor and stays untimed.
    if (pts == AV_NOPTS_VALUE && lastPts_ != INT64_MIN) pts = lastPts_ + duration;
    frame->pts = pts;
    // Estimated times are stored too, so a run of untimed pictures keeps advancing.
    if (pts != AV_NOPTS_VALUE) lastPts_ = pts;
  }
  return Base::DeliverFrame(frame);
}

template <class Base>
HRESULT DvdPackDecoder<Base>::EndFlush() {
  {
    CAutoLock lock(&this->m_csReceive);
    lastPts_ = INT64_MIN;
    // Only a running decoder has a parser to replace. A new one drops the partial frame gathered
    // before the flush, which would otherwise be joined to data from the new position.
    if (parser_ != nullptr) {
      CloseParser();
      parser_ = av_parser_init(packKind_ == DvdStreamKind::kVideo ? AV_CODEC_ID_MPEG2VIDEO : AV_CODEC_ID_AC3);
    }
  }
  return Base::EndFlush();
}

// The member bodies are in this source file, so other files can link only to the instantiations
// made here; a further base class needs its own line.
template class DvdPackDecoder<VideoDecoder>;
template class DvdPackDecoder<AudioDecoder>;

namespace {

// The input pair matches what DescribeInput accepts for video, so a change to one belongs in the
// other.
const StockFilterRegistration kVideo(RegisteredFilter{
    CLSID_DvdVideoDecoder,
    L"DVD Video Decoder",
    kMeritNormal,
    CLSID_LegacyAmFilterCategory,
    {{false, false, false, {{MEDIATYPE_DVD_ENCRYPTED_PACK, MEDIASUBTYPE_MPEG2_VIDEO}}},
     {true, false, false, {{MEDIATYPE_Video, MEDIASUBTYPE_RGB24}, {MEDIATYPE_Video, MEDIASUBTYPE_RGB32}}}},
    &CreateBaseFilter<DvdVideoDecoder>,
    {},
    {}});

// The same holds for sound: the AC-3 pair here and the audio branch of DescribeInput go together.
const StockFilterRegistration kAudio(RegisteredFilter{
    CLSID_DvdAudioDecoder,
    L"DVD Audio Decoder",
    kMeritNormal,
    CLSID_LegacyAmFilterCategory,
    {{false, false, false, {{MEDIATYPE_DVD_ENCRYPTED_PACK, MEDIASUBTYPE_DOLBY_AC3}}},
     {true, false, false, {{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}}}},
    &CreateBaseFilter<DvdAudioDecoder>,
    {},
    {}});

}  // namespace

}  // namespace zel_platform
