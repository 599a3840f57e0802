// asf_stream_encoder.cpp — a profile stream encoded with libavcodec.
#include "wmf/asf_stream_encoder.h"

#include <amvideo.h>
#include <mmreg.h>
#include <uuids.h>

#include <cstdlib>
#include <cstring>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace zel_platform {
namespace {

// Turns uncompressed samples into compressed packets for one profile stream. Open builds the
// encoder from the profile and a converter from the input type. Encode then sends video through
// the scaler into a single reused frame, and audio through the resampler into a FIFO that is read
// out in frames of the encoder's size. Both paths end in SendFrame, which gives finished packets
// to the caller's sink. Drain comes last, because it puts the encoder into its flushing state. The
// static checks need no open encoder and share the profile and format helpers.
constexpr REFERENCE_TIME kDefaultFrameTime = UNITS / 25;
constexpr int kPcmChunk = 1024;  // samples per frame for encoders that take any number

const VIDEOINFOHEADER* ProfileVideo(const ProfileStream& s) {
  // The size is checked before the cast because the format is a plain byte buffer; a shorter one
  // would be read past its end.
  if (!IsEqualGUID(s.formatType, WMFORMAT_VideoInfo) || s.format.size() < sizeof(VIDEOINFOHEADER)) return nullptr;
  return reinterpret_cast<const VIDEOINFOHEADER*>(s.format.data());
}

const WAVEFORMATEX* ProfileAudio(const ProfileStream& s) {
  if (!IsEqualGUID(s.formatType, WMFORMAT_WaveFormatEx) || s.format.size() < sizeof(WAVEFORMATEX)) return nullptr;
  return reinterpret_cast<const WAVEFORMATEX*>(s.format.data());
}

bool IsVideo(const ProfileStream& s) { return IsEqualGUID(s.streamType, WMMEDIATYPE_Video); }

// The encoder of the stream's four-character code or wave format tag, as the Windows codec
// world numbers them (FFmpeg's RIFF tables).
const AVCodec* EncoderFor(const ProfileStream& s) {
  AVCodecID id = AV_CODEC_ID_NONE;
  if (IsVideo(s)) {
    const VIDEOINFOHEADER* vih = ProfileVideo(s);
    if (vih == nullptr) return nullptr;
    // av_codec_get_id walks a list of tables that ends in a null pointer.
    const AVCodecTag* const tables[] = {avformat_get_riff_video_tags(), nullptr};
    id = av_codec_get_id(tables, vih->bmiHeader.biCompression);
  } else {
    const WAVEFORMATEX* wfx = ProfileAudio(s);
    if (wfx == nullptr) return nullptr;
    const AVCodecTag* const tables[] = {avformat_get_riff_audio_tags(), nullptr};
    id = av_codec_get_id(tables, wfx->wFormatTag);
  }
  // Null covers both an unknown code and a codec that this FFmpeg build cannot encode.
  return id == AV_CODEC_ID_NONE ? nullptr : avcodec_find_encoder(id);
}

REFERENCE_TIME ProfileFrameTime(const ProfileStream& s) {
  const VIDEOINFOHEADER* vih = ProfileVideo(s);
  // A missing or non-positive frame time becomes 25 frames a second, 400,000 units of 100 ns. The
  // result is thus above zero, which the division in EncodeVideo relies on.
  return vih != nullptr && vih->AvgTimePerFrame > 0 ? vih->AvgTimePerFrame : kDefaultFrameTime;
}

// An encoder context set up as the profile says; null when there is no encoder for it.
AVCodecContext* ConfiguredContext(const ProfileStream& s, REFERENCE_TIME* frameTime) {
  const AVCodec* codec = EncoderFor(s);
  if (codec == nullptr) return nullptr;
  AVCodecContext* c = avcodec_alloc_context3(codec);
  if (c == nullptr) return nullptr;
  if (IsVideo(s)) {
    // Not null here: EncoderFor finds a video codec only after the same ProfileVideo call has
    // succeeded. The audio branch relies on ProfileAudio in the same way.
    const VIDEOINFOHEADER* vih = ProfileVideo(s);
    c->width = vih->bmiHeader.biWidth;
    c->height = std::abs(vih->bmiHeader.biHeight);
    // The encoder's first listed format is taken; Open sets up the scaler to deliver it.
    c->pix_fmt = codec->pix_fmts != nullptr ? codec->pix_fmts[0] : AV_PIX_FMT_YUV420P;
    *frameTime = ProfileFrameTime(s);
    int num = 0, den = 0;
    // A frame time of 400,000 gives 400,000/10,000,000 = 1/25, so one tick of the time base is one
    // frame slot. Ratios that do not fit in 65535 are approximated.
    av_reduce(&num, &den, *frameTime, UNITS, 65535);
    c->time_base = {num, den};
    c->framerate = {den, num};
    c->bit_rate = vih->dwBitRate != 0 ? vih->dwBitRate : s.bitrate;
  } else {
    const WAVEFORMATEX* wfx = ProfileAudio(s);
    c->sample_rate = static_cast<int>(wfx->nSamplesPerSec);
    av_channel_layout_default(&c->ch_layout, wfx->nChannels);
    c->sample_fmt = codec->sample_fmts != nullptr ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    // The wave format counts bytes and the encoder bits: 16,000 bytes a second become 128,000
    // bits. Zero falls back to the profile's own bit rate.
    c->bit_rate = wfx->nAvgBytesPerSec != 0 ? static_cast<int64_t>(wfx->nAvgBytesPerSec) * 8 : s.bitrate;
    // One tick per sample, so nextPts_ can be a plain sample count.
    c->time_base = {1, c->sample_rate};
  }
  return c;
}

AVPixelFormat RgbFormat(const CMediaType& t, int* bytesPerPixel) {
  if (IsEqualGUID(*t.Subtype(), MEDIASUBTYPE_RGB24)) {
    *bytesPerPixel = 3;
    // DirectShow's RGB24 stores blue first in memory, which FFmpeg names BGR24.
    return AV_PIX_FMT_BGR24;
  }
  if (IsEqualGUID(*t.Subtype(), MEDIASUBTYPE_RGB32)) {
    *bytesPerPixel = 4;
    return AV_PIX_FMT_BGR0;
  }
  return AV_PIX_FMT_NONE;
}

AVSampleFormat PcmFormat(const WAVEFORMATEX& wfx, const GUID& subtype) {
  // Either the subtype or the format tag is enough to mark float samples, and then only 32 bits
  // are taken.
  if (IsEqualGUID(subtype, MEDIASUBTYPE_IEEE_FLOAT) || wfx.wFormatTag == 0x0003) {
    return wfx.wBitsPerSample == 32 ? AV_SAMPLE_FMT_FLT : AV_SAMPLE_FMT_NONE;
  }
  if (wfx.wFormatTag != WAVE_FORMAT_PCM) return AV_SAMPLE_FMT_NONE;
  return wfx.wBitsPerSample == 16 ? AV_SAMPLE_FMT_S16 : wfx.wBitsPerSample == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_NONE;
}

}  // namespace

// Also runs after an Open that failed part way, so members may still be null. The FFmpeg calls
// made without a check accept that.
AsfStreamEncoder::~AsfStreamEncoder() {
  avcodec_free_context(&codec_);
  av_frame_free(&frame_);
  av_packet_free(&packet_);
  sws_freeContext(scaler_);
  swr_free(&resampler_);
  if (fifo_ != nullptr) av_audio_fifo_free(fifo_);
}

HRESULT AsfStreamEncoder::CheckProfileStream(const ProfileStream& stream) {
  const HRESULT missing = IsVideo(stream) ? NS_E_VIDEO_CODEC_NOT_INSTALLED : NS_E_AUDIO_CODEC_NOT_INSTALLED;
  REFERENCE_TIME frameTime = 0;
  AVCodecContext* c = ConfiguredContext(stream, &frameTime);
  if (c == nullptr) return missing;
  // libavcodec judges size, sample rate and bit rate when the codec is opened, so finding an
  // encoder alone would not prove the profile usable.
  const int r = avcodec_open2(c, c->codec, nullptr);
  avcodec_free_context(&c);
  return r < 0 ? NS_E_INVALID_DATA : S_OK;
}

bool AsfStreamEncoder::AcceptsInput(const ProfileStream& stream, const CMediaType& type) {
  if (IsVideo(stream)) {
    int bpp = 0;
    if (!IsEqualGUID(*type.Type(), MEDIATYPE_Video) || !IsEqualGUID(*type.FormatType(), FORMAT_VideoInfo) ||
        RgbFormat(type, &bpp) == AV_PIX_FMT_NONE) {
      return false;
    }
    const VIDEOINFOHEADER* vih = type.FormatAs<VIDEOINFOHEADER>();
    // The limits keep the frame size within 32 bits: 8192 x 4 x 8192 is 268,435,456 bytes. The bit
    // count must agree with the subtype, since Open derives the stride from the subtype.
    return vih != nullptr && vih->bmiHeader.biWidth > 0 && vih->bmiHeader.biWidth <= 8192 &&
           vih->bmiHeader.biHeight != 0 && std::abs(vih->bmiHeader.biHeight) <= 8192 &&
           vih->bmiHeader.biBitCount == bpp * 8;
  }
  if (!IsEqualGUID(*type.Type(), MEDIATYPE_Audio) || !IsEqualGUID(*type.FormatType(), FORMAT_WaveFormatEx)) {
    return false;
  }
  const WAVEFORMATEX* wfx = type.FormatAs<WAVEFORMATEX>();
  // Stereo 16-bit needs a block of 2 x 16 / 8 = 4 bytes. The rule also keeps the block size above
  // zero for the division in EncodeAudio.
  return wfx != nullptr && PcmFormat(*wfx, *type.Subtype()) != AV_SAMPLE_FMT_NONE && wfx->nChannels >= 1 &&
         wfx->nChannels <= 8 && wfx->nSamplesPerSec >= 1000 && wfx->nSamplesPerSec <= 384000 &&
         wfx->nBlockAlign == wfx->nChannels * wfx->wBitsPerSample / 8;
}

void AsfStreamEncoder::PreferredInput(const ProfileStream& stream, CMediaType* type) {
  if (IsVideo(stream)) {
    const VIDEOINFOHEADER* profile = ProfileVideo(stream);
    VIDEOINFOHEADER vih{};
    vih.AvgTimePerFrame = ProfileFrameTime(stream);
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = profile != nullptr ? profile->bmiHeader.biWidth : 320;
    vih.bmiHeader.biHeight = profile != nullptr ? std::abs(profile->bmiHeader.biHeight) : 240;
    vih.bmiHeader.biPlanes = 1;
    vih.bmiHeader.biBitCount = 24;
    vih.bmiHeader.biCompression = BI_RGB;
    // Rows are padded to a multiple of 4 bytes: 322 pixels take 966 bytes and are stored in 968.
    // The positive height set above means bottom-up rows.
    vih.bmiHeader.biSizeImage = ((vih.bmiHeader.biWidth * 3 + 3) & ~3) * vih.bmiHeader.biHeight;
    type->SetType(&MEDIATYPE_Video);
    type->SetSubtype(&MEDIASUBTYPE_RGB24);
    type->SetFormatType(&FORMAT_VideoInfo);
    type->SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof(vih));
    type->SetSampleSize(vih.bmiHeader.biSizeImage);
    return;
  }
  const WAVEFORMATEX* profile = ProfileAudio(stream);
  WAVEFORMATEX wfx{};
  wfx.wFormatTag = WAVE_FORMAT_PCM;
  wfx.nChannels = profile != nullptr ? profile->nChannels : 2;
  wfx.nSamplesPerSec = profile != nullptr ? profile->nSamplesPerSec : 44100;
  wfx.wBitsPerSample = 16;
  wfx.nBlockAlign = static_cast<WORD>(wfx.nChannels * 2);
  wfx.nAvgBytesPerSec = wfx.nSamplesPerSec * wfx.nBlockAlign;
  type->SetType(&MEDIATYPE_Audio);
  type->SetSubtype(&MEDIASUBTYPE_PCM);
  type->SetFormatType(&FORMAT_WaveFormatEx);
  type->SetFormat(reinterpret_cast<BYTE*>(&wfx), sizeof(wfx));
  type->SetSampleSize(wfx.nBlockAlign);
}

HRESULT AsfStreamEncoder::Open(const ProfileStream& stream, const CMediaType& input, bool globalHeader) {
  // Passing this check is what lets the code below use the format blocks without testing them for
  // null.
  if (!AcceptsInput(stream, input)) return VFW_E_TYPE_NOT_ACCEPTED;
  video_ = IsVideo(stream);
  codec_ = ConfiguredContext(stream, &frameTime_);
  if (codec_ == nullptr) return video_ ? NS_E_VIDEO_CODEC_NOT_INSTALLED : NS_E_AUDIO_CODEC_NOT_INSTALLED;
  // Has to be set before avcodec_open2, because the encoder produces its setup data while opening.
  if (globalHeader) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(codec_, codec_->codec, nullptr) < 0) return NS_E_INVALID_DATA;
  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (frame_ == nullptr || packet_ == nullptr) return E_OUTOFMEMORY;

  if (video_) {
    const VIDEOINFOHEADER* vih = input.FormatAs<VIDEOINFOHEADER>();
    int bpp = 0;
    const AVPixelFormat from = RgbFormat(input, &bpp);
    inWidth_ = vih->bmiHeader.biWidth;
    inHeight_ = std::abs(vih->bmiHeader.biHeight);
    inBottomUp_ = vih->bmiHeader.biHeight > 0;
    // Same 4-byte row padding as in PreferredInput: 321 RGB24 pixels give 963, rounded up to 964.
    inStride_ = (inWidth_ * bpp + 3) & ~3;
    scaler_ = sws_getContext(inWidth_, inHeight_, from, codec_->width, codec_->height, codec_->pix_fmt, SWS_BICUBIC,
                             nullptr, nullptr, nullptr);
    frame_->format = codec_->pix_fmt;
    frame_->width = codec_->width;
    frame_->height = codec_->height;
    if (scaler_ == nullptr || av_frame_get_buffer(frame_, 0) < 0) return E_OUTOFMEMORY;
    return S_OK;
  }

  const WAVEFORMATEX* wfx = input.FormatAs<WAVEFORMATEX>();
  inRate_ = static_cast<int>(wfx->nSamplesPerSec);
  inChannels_ = wfx->nChannels;
  inBlockAlign_ = wfx->nBlockAlign;
  AVChannelLayout inLayout;
  av_channel_layout_default(&inLayout, inChannels_);
  if (swr_alloc_set_opts2(&resampler_, &codec_->ch_layout, codec_->sample_fmt, codec_->sample_rate, &inLayout,
                          PcmFormat(*wfx, *input.Subtype()), inRate_, 0, nullptr) < 0 ||
      swr_init(resampler_) < 0) {
    return E_OUTOFMEMORY;
  }
  // Encoders that take any number of samples report a frame size of 0 and get kPcmChunk instead.
  const int frameSize = codec_->frame_size > 0 ? codec_->frame_size : kPcmChunk;
  fifo_ = av_audio_fifo_alloc(codec_->sample_fmt, codec_->ch_layout.nb_channels, frameSize * 2);
  frame_->format = codec_->sample_fmt;
  // EncodeQueuedAudio reads this count back as the frame size, so it must stay unchanged for the
  // whole run.
  frame_->nb_samples = frameSize;
  frame_->sample_rate = codec_->sample_rate;
  if (fifo_ == nullptr || av_channel_layout_copy(&frame_->ch_layout, &codec_->ch_layout) < 0 ||
      av_frame_get_buffer(frame_, 0) < 0) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT AsfStreamEncoder::Encode(const BYTE* data, LONG size, bool timed, REFERENCE_TIME start,
                                 const PacketSink& sink) {
  if (codec_ == nullptr) return E_UNEXPECTED;
  return video_ ? EncodeVideo(data, size, timed, start, sink) : EncodeAudio(data, size, timed, start, sink);
}

// One frame may complete no packet, one or several, so packets are fetched until the codec has
// none ready. A null frame starts the flush.
HRESULT AsfStreamEncoder::SendFrame(AVFrame* frame, const PacketSink& sink) {
  int r = avcodec_send_frame(codec_, frame);
  // AVERROR_EOF means the codec was flushed before; the loop below then ends at once and the
  // result is S_OK.
  if (r < 0 && r != AVERROR_EOF) return E_FAIL;
  while ((r = avcodec_receive_packet(codec_, packet_)) >= 0) {
    HRESULT hr = sink(packet_, codec_->time_base);
    av_packet_unref(packet_);
    if (FAILED(hr)) return hr;
  }
  // EAGAIN only says that the codec wants more input, which is the normal end of the loop.
  return r == AVERROR(EAGAIN) || r == AVERROR_EOF ? S_OK : E_FAIL;
}

HRESULT AsfStreamEncoder::EncodeVideo(const BYTE* data, LONG size, bool timed, REFERENCE_TIME start,
                                      const PacketSink& sink) {
  // A sample shorter than the frame its type describes is refused, never read past.
  if (size < 0 || static_cast<int64_t>(size) < static_cast<int64_t>(inStride_) * inHeight_) return E_INVALIDARG;
  // A sample without a time takes the slot right after the last one filled.
  int64_t slot = lastSlot_ + 1;
  if (timed) {
    if (start < 0) return S_OK;  // preroll before the file's start
    // With a frame time of 400,000, a start of 1,000,000 falls into slot 2. A second sample at
    // 1,100,000 also gives 2 and is dropped below.
    slot = start / frameTime_;
  }
  if (slot <= lastSlot_) return S_OK;  // that frame of the profile's rate is filled already
  // Slots that are jumped over stay empty; no frame is repeated to fill them.
  lastSlot_ = slot;
  // The encoder may still hold a reference to the previous picture, so the frame gets a fresh
  // buffer if its data is shared.
  if (av_frame_make_writable(frame_) < 0) return E_OUTOFMEMORY;
  const uint8_t* rows[1] = {data};
  int strides[1] = {static_cast<int>(inStride_)};
  if (inBottomUp_) {
    // Starts at the last stored row, the top of the picture, and steps backwards. For 240 rows of
    // 960 bytes the start is offset 229,440 and the step -960.
    rows[0] = data + static_cast<ptrdiff_t>(inStride_) * (inHeight_ - 1);
    strides[0] = -static_cast<int>(inStride_);
  }
  sws_scale(scaler_, rows, strides, 0, inHeight_, frame_->data, frame_->linesize);
  frame_->pts = slot;
  return SendFrame(frame_, sink);
}

HRESULT AsfStreamEncoder::EncodeAudio(const BYTE* data, LONG size, bool timed, REFERENCE_TIME start,
                                      const PacketSink& sink) {
  if (size < 0) return E_INVALIDARG;
  if (!audioStarted_) {
    audioStarted_ = true;
    // Only the first sample's time counts: a start of 5,000,000 at 44,100 Hz sets nextPts_ to
    // 22,050. Later times are ignored and the position follows from the samples encoded.
    if (timed && start > 0) nextPts_ = av_rescale(start, codec_->sample_rate, UNITS);
  }
  // Rounds down, so bytes after the last whole block are not converted.
  const int samples = size / inBlockAlign_;
  if (samples == 0) return S_OK;
  // An upper bound that includes what the resampler holds back from earlier calls; the real count
  // comes from swr_convert.
  const int room = swr_get_out_samples(resampler_, samples);
  if (room < 0) return E_FAIL;
  if (av_audio_fifo_realloc(fifo_, av_audio_fifo_size(fifo_) + room) < 0) return E_OUTOFMEMORY;
  // The fifo has room for `room` more samples; convert straight into a frame of that size.
  AVFrame* converted = av_frame_alloc();
  if (converted == nullptr) return E_OUTOFMEMORY;
  converted->format = codec_->sample_fmt;
  converted->nb_samples = room;
  HRESULT hr = S_OK;
  if (av_channel_layout_copy(&converted->ch_layout, &codec_->ch_layout) < 0 || av_frame_get_buffer(converted, 0) < 0) {
    hr = E_OUTOFMEMORY;
  } else {
    // The accepted PCM types are interleaved, so one plane pointer is enough for all channels.
    const uint8_t* in[1] = {data};
    const int got = swr_convert(resampler_, converted->data, room, in, samples);
    if (got < 0 || av_audio_fifo_write(fifo_, reinterpret_cast<void**>(converted->data), got) < got) hr = E_FAIL;
  }
  av_frame_free(&converted);
  return SUCCEEDED(hr) ? EncodeQueuedAudio(false, sink) : hr;
}

HRESULT AsfStreamEncoder::EncodeQueuedAudio(bool all, const PacketSink& sink) {
  const int frameSize = frame_->nb_samples;
  // With a frame size of 1024 and 2500 samples queued, two frames go out and 452 samples stay.
  // When all is set, a third frame takes those 452 and 572 samples of silence.
  while (av_audio_fifo_size(fifo_) >= frameSize || (all && av_audio_fifo_size(fifo_) > 0)) {
    if (av_frame_make_writable(frame_) < 0) return E_OUTOFMEMORY;
    const int n = av_audio_fifo_read(fifo_, reinterpret_cast<void**>(frame_->data), frameSize);
    if (n < 0) return E_FAIL;
    // The last frame is filled up with silence: these codecs take whole frames only.
    if (n < frameSize) {
      av_samples_set_silence(frame_->data, n, frameSize - n, codec_->ch_layout.nb_channels, codec_->sample_fmt);
    }
    frame_->pts = nextPts_;
    // Advances by the whole frame, silence included, so the time stamps stay contiguous.
    nextPts_ += frameSize;
    HRESULT hr = SendFrame(frame_, sink);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

HRESULT AsfStreamEncoder::Drain(const PacketSink& sink) {
  if (codec_ == nullptr) return E_UNEXPECTED;
  if (!video_) {
    // What the resampler still holds, then the partial last frame.
    const int room = swr_get_out_samples(resampler_, 0);
    if (room > 0 && av_audio_fifo_realloc(fifo_, av_audio_fifo_size(fifo_) + room) >= 0) {
      AVFrame* rest = av_frame_alloc();
      if (rest != nullptr) {
        rest->format = codec_->sample_fmt;
        rest->nb_samples = room;
        if (av_channel_layout_copy(&rest->ch_layout, &codec_->ch_layout) >= 0 && av_frame_get_buffer(rest, 0) >= 0) {
          // Null input makes the resampler give up the samples it has buffered.
          const int got = swr_convert(resampler_, rest->data, room, nullptr, 0);
          if (got > 0) av_audio_fifo_write(fifo_, reinterpret_cast<void**>(rest->data), got);
        }
        av_frame_free(&rest);
      }
    }
    // Must come before the null frame below, after which the encoder accepts no more frames.
    HRESULT hr = EncodeQueuedAudio(true, sink);
    if (FAILED(hr)) return hr;
  }
  return SendFrame(nullptr, sink);
}

}  // namespace zel_platform
