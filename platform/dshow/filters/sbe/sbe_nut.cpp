// sbe_nut.cpp — the NUT writer and the codecs the stream buffer stores (see sbe_nut.h).
#include "dshow/filters/sbe/sbe_nut.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include "dshow/filters/source/media_types.h"
#include "kernel/paths.h"

namespace zel_platform {

namespace {

// One tick is 100 ns, the unit of REFERENCE_TIME, so one second is 10,000,000 ticks and sample
// times need no conversion before they reach this base.
constexpr AVRational kTimeBase{1, 10000000};

// Packs the first character into the lowest byte, as biCompression holds it: 'Y','U','Y','2' gives
// 0x32595559. Going through uint8_t keeps a negative char from spreading its sign into the higher
// bytes.
constexpr DWORD Fourcc(char a, char b, char c, char d) {
  return static_cast<DWORD>(static_cast<uint8_t>(a)) | (static_cast<DWORD>(static_cast<uint8_t>(b)) << 8) |
         (static_cast<DWORD>(static_cast<uint8_t>(c)) << 16) | (static_cast<DWORD>(static_cast<uint8_t>(d)) << 24);
}

// Uncompressed pictures: stored as FFmpeg's raw video in the same layout.
bool RawVideoCodec(const AM_MEDIA_TYPE& mt, AVCodecParameters* par) {
  const BITMAPINFOHEADER* bmi = BitmapHeaderOf(mt);
  // A negative height is let through, since it only marks top-down rows; zero height or a width
  // below one gives no picture to describe.
  if (bmi == nullptr || bmi->biWidth <= 0 || bmi->biHeight == 0) return false;
  AVPixelFormat format = AV_PIX_FMT_NONE;
  if (bmi->biCompression == BI_RGB && bmi->biBitCount == 24) format = AV_PIX_FMT_BGR24;
  if (bmi->biCompression == BI_RGB && bmi->biBitCount == 32) format = AV_PIX_FMT_BGRA;
  const struct {
    DWORD fourcc;
    AVPixelFormat format;
  } kYuv[] = {{Fourcc('Y', 'U', 'Y', '2'), AV_PIX_FMT_YUYV422},
              {Fourcc('U', 'Y', 'V', 'Y'), AV_PIX_FMT_UYVY422},
              {Fourcc('I', '4', '2', '0'), AV_PIX_FMT_YUV420P},
              {Fourcc('I', 'Y', 'U', 'V'), AV_PIX_FMT_YUV420P},
              {Fourcc('N', 'V', '1', '2'), AV_PIX_FMT_NV12}};
  for (const auto& y : kYuv) {
    if (bmi->biCompression == y.fourcc) format = y.format;
  }
  // Nothing has been written to par yet, so on a refusal the caller can offer the same par to the
  // next codec check.
  if (format == AV_PIX_FMT_NONE) return false;
  par->codec_type = AVMEDIA_TYPE_VIDEO;
  par->codec_id = AV_CODEC_ID_RAWVIDEO;
  par->format = format;
  par->width = bmi->biWidth;
  // Only the magnitude is stored: a biHeight of -480 becomes 480.
  par->height = bmi->biHeight < 0 ? -bmi->biHeight : bmi->biHeight;
  return true;
}

// Accepts plain integer PCM and 32-bit float. Like the picture check, it fills par only after
// every test has passed. A wave format with another tag or sample width returns false here and is
// left to the general lookup in SbeCodecOf.
bool PcmCodec(const AM_MEDIA_TYPE& mt, AVCodecParameters* par) {
  // The size test must come before the cast below, which reads a whole WAVEFORMATEX from the
  // format block.
  if (!IsEqualGUID(mt.majortype, MEDIATYPE_Audio) || !IsEqualGUID(mt.formattype, FORMAT_WaveFormatEx) ||
      mt.pbFormat == nullptr || mt.cbFormat < sizeof(WAVEFORMATEX)) {
    return false;
  }
  const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
  AVCodecID id = AV_CODEC_ID_NONE;
  if (wfx->wFormatTag == WAVE_FORMAT_PCM) {
    // 8-bit wave samples are unsigned, while the wider ones are signed little-endian, hence the
    // different codec families.
    id = wfx->wBitsPerSample == 8    ? AV_CODEC_ID_PCM_U8
         : wfx->wBitsPerSample == 16 ? AV_CODEC_ID_PCM_S16LE
         : wfx->wBitsPerSample == 24 ? AV_CODEC_ID_PCM_S24LE
         : wfx->wBitsPerSample == 32 ? AV_CODEC_ID_PCM_S32LE
                                     : AV_CODEC_ID_NONE;
  } else if (wfx->wFormatTag == WAVE_FORMAT_IEEE_FLOAT && wfx->wBitsPerSample == 32) {
    id = AV_CODEC_ID_PCM_F32LE;
  }
  if (id == AV_CODEC_ID_NONE || wfx->nChannels == 0 || wfx->nSamplesPerSec == 0) return false;
  par->codec_type = AVMEDIA_TYPE_AUDIO;
  par->codec_id = id;
  par->sample_rate = static_cast<int>(wfx->nSamplesPerSec);
  // The wave format gives only a channel count, so FFmpeg's default layout for that count is used;
  // 2 channels become stereo.
  av_channel_layout_default(&par->ch_layout, wfx->nChannels);
  par->block_align = wfx->nBlockAlign;
  par->bits_per_coded_sample = wfx->wBitsPerSample;
  return true;
}

}  // namespace

// Tries raw pictures, then PCM, and only then the general lookup for compressed types. A false
// result may leave par partly filled, so the caller should discard it, as NutWriter::Open does by
// closing the whole context.
bool SbeCodecOf(const AM_MEDIA_TYPE& mt, AVCodecParameters* par) {
  if (RawVideoCodec(mt, par) || PcmCodec(mt, par)) return true;
  CodecDescription d;
  if (!CodecFromMediaType(mt, &d)) return false;
  par->codec_type = d.kind;
  par->codec_id = d.codec;
  if (d.kind == AVMEDIA_TYPE_VIDEO) {
    par->width = d.width;
    par->height = d.height;
  } else {
    par->sample_rate = d.sampleRate;
    av_channel_layout_default(&par->ch_layout, d.channels);
    par->block_align = d.blockAlign;
    par->bits_per_coded_sample = d.bitsPerSample;
    par->bit_rate = d.bitRate;
  }
  if (!d.extradata.empty()) {
    // FFmpeg's parsers may read past the end of extradata, so it needs zeroed padding, which
    // extradata_size leaves out. The block comes from av_mallocz because par owns it and FFmpeg
    // frees it along with the parameters.
    par->extradata = static_cast<uint8_t*>(av_mallocz(d.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (par->extradata == nullptr) return false;
    memcpy(par->extradata, d.extradata.data(), d.extradata.size());
    par->extradata_size = static_cast<int>(d.extradata.size());
  }
  return true;
}


// O_EXCL makes the existence check and the creation one step, so an existing recording is never
// truncated. The file stays behind empty, to be opened again by path; a caller that then fails has
// to delete it.
HRESULT CreateNewRecordingFile(const std::string& nativePath) {
  const int fd = open(nativePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return HRESULT_FROM_WIN32(errno == EEXIST ? ERROR_FILE_EXISTS : ErrorFromErrno(errno, nativePath));
  close(fd);
  return S_OK;
}

// First half of both Open overloads: it finishes any file still open, then makes a context without
// streams. The streams must be added before Start writes the header.
HRESULT NutWriter::Begin(const std::string& nativePath) {
  Close();
  if (avformat_alloc_output_context2(&out_, nullptr, "nut", nativePath.c_str()) < 0 || out_ == nullptr) {
    out_ = nullptr;
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

// Second half of Open, run once all streams exist. On failure it closes the writer, and since
// started_ is still false, no trailer is attempted.
HRESULT NutWriter::Start(const std::string& nativePath) {
  for (unsigned i = 0; i < out_->nb_streams; ++i) {
    // This is a request: avformat_write_header may settle on another base, which is why Write
    // rescales to the stream's actual one.
    out_->streams[i]->time_base = kTimeBase;
    // Raw pictures carry their pixel layout in the tag; without it the muxer takes the first
    // raw tag it knows, and a reader decodes the pictures as another layout.
    AVCodecParameters* par = out_->streams[i]->codecpar;
    if (par->codec_id == AV_CODEC_ID_RAWVIDEO && par->format != AV_PIX_FMT_NONE) {
      par->codec_tag = avcodec_pix_fmt_to_codec_tag(static_cast<AVPixelFormat>(par->format));
    }
  }
  if (avio_open(&out_->pb, nativePath.c_str(), AVIO_FLAG_WRITE) < 0) {
    Close();
    return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
  }
  if (avformat_write_header(out_, nullptr) < 0) {
    Close();
    return E_FAIL;
  }
  // Set only once the header is written, because Write and the trailer in Close both depend on it.
  started_ = true;
  avio_flush(out_->pb);
  return S_OK;
}

// Streams are added in the order of types, so the index passed to Write is the index in that
// vector.
HRESULT NutWriter::Open(const std::string& nativePath, const std::vector<CMediaType>& types) {
  HRESULT hr = Begin(nativePath);
  if (FAILED(hr)) return hr;
  for (const CMediaType& mt : types) {
    AVStream* st = avformat_new_stream(out_, nullptr);
    if (st == nullptr || !SbeCodecOf(mt, st->codecpar)) {
      Close();
      return VFW_E_TYPE_NOT_ACCEPTED;
    }
  }
  return Start(nativePath);
}

HRESULT NutWriter::Open(const std::string& nativePath, const std::vector<const AVCodecParameters*>& streams) {
  HRESULT hr = Begin(nativePath);
  if (FAILED(hr)) return hr;
  for (const AVCodecParameters* par : streams) {
    AVStream* st = avformat_new_stream(out_, nullptr);
    // The copy is deep, extradata included, so the reader that owns the source parameters may be
    // destroyed while this writer is still in use.
    if (st == nullptr || avcodec_parameters_copy(st->codecpar, par) < 0) {
      Close();
      return E_OUTOFMEMORY;
    }
    // The tag of another container means nothing here; raw pictures keep theirs, which names
    // their layout (the demuxer that read them leaves the format unset).
    if (st->codecpar->codec_id != AV_CODEC_ID_RAWVIDEO) st->codecpar->codec_tag = 0;
  }
  return Start(nativePath);
}

size_t NutWriter::StreamCount() const { return out_ != nullptr ? out_->nb_streams : 0; }

HRESULT NutWriter::Write(size_t stream, REFERENCE_TIME start, REFERENCE_TIME stop, bool sync, const uint8_t* data,
                         size_t size, int64_t* payloadOffset) {
  // AVPacket holds its size in an int, so a larger sample is refused before the cast below could
  // cut it.
  if (!started_ || stream >= out_->nb_streams || size > INT32_MAX) return E_INVALIDARG;
  AVPacket* packet = av_packet_alloc();
  if (packet == nullptr) return E_OUTOFMEMORY;
  // The packet borrows the caller's bytes: it has no buffer reference, so av_packet_free releases
  // the packet alone.
  packet->data = const_cast<uint8_t*>(data);
  packet->size = static_cast<int>(size);
  packet->stream_index = static_cast<int>(stream);
  const AVRational tb = out_->streams[stream]->time_base;
  // With a stream base of 1/1000, for example, a start of 5,000,000 ticks (half a second) becomes
  // 500.
  packet->pts = packet->dts = av_rescale_q(start, kTimeBase, tb);
  packet->duration = stop > start ? av_rescale_q(stop - start, kTimeBase, tb) : 0;
  if (sync) packet->flags |= AV_PKT_FLAG_KEY;
  // Unbuffered so the payload is in the file, at the end, when the call returns.
  const int written = av_write_frame(out_, packet);
  av_packet_free(&packet);
  avio_flush(out_->pb);
  // Checked after the flush, because a failed disk write may show up only in pb->error while
  // av_write_frame itself reported success.
  if (written < 0 || out_->pb->error < 0) return E_FAIL;
  // Counted back from the position after the packet: if that is 5000 and the sample has 1200
  // bytes, the result is 3800.
  if (payloadOffset != nullptr) *payloadOffset = avio_tell(out_->pb) - static_cast<int64_t>(size);
  return S_OK;
}

// Can be called repeatedly, and on a writer that never opened. The order matters: the trailer
// still needs pb, and avformat_free_context does not close pb itself. Clearing both members makes
// the writer ready for another Open.
void NutWriter::Close() {
  if (out_ == nullptr) return;
  if (started_) av_write_trailer(out_);
  if (out_->pb != nullptr) avio_closep(&out_->pb);
  avformat_free_context(out_);
  out_ = nullptr;
  started_ = false;
}

}  // namespace zel_platform
