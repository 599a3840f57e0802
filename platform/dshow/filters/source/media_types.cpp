// media_types.cpp — FFmpeg stream descriptions to DirectShow media types and back.
#include "dshow/filters/source/media_types.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>

namespace zel_platform {

namespace {

// The base of the FOURCC subtypes: XXXXXXXX-0000-0010-8000-00AA00389B71.
constexpr GUID kFourccBase = {0x00000000, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// The first character lands in the lowest byte, so on a little-endian machine the value reads as
// text in memory: 'X','V','I','D' gives 0x44495658. Going through uint8_t first keeps a char above
// 0x7F from being sign-extended over the other bytes.
constexpr DWORD MakeFourcc(char a, char b, char c, char d) {
  return static_cast<DWORD>(static_cast<uint8_t>(a)) | (static_cast<DWORD>(static_cast<uint8_t>(b)) << 8) |
         (static_cast<DWORD>(static_cast<uint8_t>(c)) << 16) | (static_cast<DWORD>(static_cast<uint8_t>(d)) << 24);
}

// FFmpeg's RIFF tables. Function-local, because the filter registrations of other files read
// them while the library's statics are still being made.
const AVCodecTag* const* VideoTags() {
  static const AVCodecTag* const tags[] = {avformat_get_riff_video_tags(), nullptr};
  return tags;
}
const AVCodecTag* const* QuickTimeVideoTags() {
  static const AVCodecTag* const tags[] = {avformat_get_mov_video_tags(), nullptr};
  return tags;
}
const AVCodecTag* const* AudioTags() {
  static const AVCodecTag* const tags[] = {avformat_get_riff_audio_tags(), nullptr};
  return tags;
}

// Alternative FOURCCs that files in the field carry for codecs we decode.
constexpr DWORD kAlternativeVideoFourccs[] = {
    MakeFourcc('X', 'V', 'I', 'D'), MakeFourcc('D', 'I', 'V', 'X'), MakeFourcc('D', 'X', '5', '0'),
    MakeFourcc('M', 'P', '4', 'V'), MakeFourcc('A', 'V', 'C', '1'), MakeFourcc('X', '2', '6', '4'),
    MakeFourcc('D', 'I', 'V', '3'), MakeFourcc('M', 'P', '4', '3'), MakeFourcc('H', '2', '6', '5')};

// The order here is the order in which CompressedVideoSubtypes lists the subtypes.
constexpr AVCodecID kVideoCodecs[] = {
    AV_CODEC_ID_MPEG4,      AV_CODEC_ID_H264,      AV_CODEC_ID_HEVC,      AV_CODEC_ID_MJPEG,   AV_CODEC_ID_MPEG1VIDEO,
    AV_CODEC_ID_MPEG2VIDEO, AV_CODEC_ID_WMV1,      AV_CODEC_ID_WMV2,      AV_CODEC_ID_WMV3,    AV_CODEC_ID_VC1,
    AV_CODEC_ID_MSMPEG4V1,  AV_CODEC_ID_MSMPEG4V2, AV_CODEC_ID_MSMPEG4V3, AV_CODEC_ID_H263,    AV_CODEC_ID_FLV1,
    AV_CODEC_ID_VP8,        AV_CODEC_ID_VP9,       AV_CODEC_ID_THEORA,    AV_CODEC_ID_DVVIDEO, AV_CODEC_ID_CINEPAK,
    AV_CODEC_ID_MSVIDEO1,   AV_CODEC_ID_FFV1,      AV_CODEC_ID_HUFFYUV,   AV_CODEC_ID_PNG};

// Integer and float PCM are absent because CodecFromMediaType refuses them; A-law and mu-law still
// need a decoder, so they belong here.
constexpr AVCodecID kAudioCodecs[] = {
    AV_CODEC_ID_MP3,      AV_CODEC_ID_MP2,       AV_CODEC_ID_MP1,    AV_CODEC_ID_AAC,      AV_CODEC_ID_AC3,
    AV_CODEC_ID_EAC3,     AV_CODEC_ID_DTS,       AV_CODEC_ID_WMAV1,  AV_CODEC_ID_WMAV2,    AV_CODEC_ID_WMAPRO,
    AV_CODEC_ID_VORBIS,   AV_CODEC_ID_OPUS,      AV_CODEC_ID_FLAC,   AV_CODEC_ID_ADPCM_MS, AV_CODEC_ID_ADPCM_IMA_WAV,
    AV_CODEC_ID_PCM_ALAW, AV_CODEC_ID_PCM_MULAW, AV_CODEC_ID_GSM_MS, AV_CODEC_ID_AMR_NB};

// Codecs that FFmpeg's RIFF table leaves without a wave format tag, with the tag Windows
// filters use for them.
struct ExtraTag {
  AVCodecID codec;
  unsigned tag;
};
// Looked up before FFmpeg's table in both directions, so a tag written by AudioTagOf leads
// AudioCodecOf back to the same codec.
constexpr ExtraTag kExtraAudioTags[] = {{AV_CODEC_ID_OPUS, 0x704F}};

// Returns 0 when neither table knows the codec, so callers have to test for it before using the
// tag.
unsigned AudioTagOf(AVCodecID id) {
  for (const ExtraTag& e : kExtraAudioTags) {
    if (e.codec == id) return e.tag;
  }
  return av_codec_get_tag(AudioTags(), id);
}

AVCodecID AudioCodecOf(unsigned tag) {
  for (const ExtraTag& e : kExtraAudioTags) {
    if (e.tag == tag) return e.codec;
  }
  return av_codec_get_id(AudioTags(), tag);
}

// Writes subtype and bits only when it returns true. Other PCM codecs, A-law for example, return
// false and are described by their wave format tag instead.
bool IsPcm(AVCodecID id, GUID* subtype, int* bits) {
  switch (id) {
    case AV_CODEC_ID_PCM_U8:
      *bits = 8;
      *subtype = MEDIASUBTYPE_PCM;
      return true;
    case AV_CODEC_ID_PCM_S16LE:
      *bits = 16;
      *subtype = MEDIASUBTYPE_PCM;
      return true;
    case AV_CODEC_ID_PCM_S24LE:
      *bits = 24;
      *subtype = MEDIASUBTYPE_PCM;
      return true;
    case AV_CODEC_ID_PCM_S32LE:
      *bits = 32;
      *subtype = MEDIASUBTYPE_PCM;
      return true;
    case AV_CODEC_ID_PCM_F32LE:
      *bits = 32;
      *subtype = MEDIASUBTYPE_IEEE_FLOAT;
      return true;
    default:
      return false;
  }
}

// Turns frames per second into the length of one frame in 100 ns units, hence the swapped den and
// num. 25/1 gives 400000, and 30000/1001 gives 333667 after rounding. An unknown rate yields 0,
// which the callers must not divide by.
REFERENCE_TIME FrameTime(AVRational frameRate) {
  if (frameRate.num <= 0 || frameRate.den <= 0) return 0;
  return av_rescale(UNITS, frameRate.den, frameRate.num);
}

// Codec setup data that fits a format block (WAVEFORMATEX counts it in a WORD).
size_t ExtraBytes(const AVCodecParameters* par, size_t limit) {
  if (par->extradata == nullptr || par->extradata_size <= 0) return 0;
  const size_t n = static_cast<size_t>(par->extradata_size);
  // All or nothing: data over the limit is left out entirely, never cut short.
  return n <= limit ? n : 0;
}

// The uncompressed layouts we pass on, by the FOURCC a file gives them (0: BI_RGB).
struct RawFormat {
  DWORD fourcc;
  WORD bits;
  int planes;          // 1: packed
  bool pairedChroma;   // NV12: one plane of U and V pairs after the Y plane
};
constexpr RawFormat kRawYuvFormats[] = {
    {MakeFourcc('Y', 'U', 'Y', '2'), 16, 1, false}, {MakeFourcc('U', 'Y', 'V', 'Y'), 16, 1, false},
    {MakeFourcc('I', '4', '2', '0'), 12, 3, false}, {MakeFourcc('I', 'Y', 'U', 'V'), 12, 3, false},
    {MakeFourcc('Y', 'V', '1', '2'), 12, 3, false}, {MakeFourcc('N', 'V', '1', '2'), 12, 2, true}};

// A frame larger than a LONG can count is no frame we pass on.
constexpr int64_t kMaxRawFrame = std::numeric_limits<LONG>::max();

// The layout, subtype and bitmap fields of an uncompressed stream; false for layouts we do not
// pass on or pictures too large to count.
bool RawLayout(const AVCodecParameters* par, RawVideoLayout* raw, GUID* subtype, WORD* bits, DWORD* compression) {
  const int64_t w = par->width, h = par->height;
  const int64_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  RawVideoLayout l;
  l.raw = true;
  int64_t rowBytes[3] = {0, 0, 0}, stride[3] = {0, 0, 0}, rows[3] = {h, ch, ch};
  if (par->codec_tag == 0) {
    // Only BI_RGB frames of 24 and 32 bits pass through as they are.
    const int depth = par->bits_per_coded_sample;
    if (depth != 24 && depth != 32) return false;
    l.planes = 1;
    rowBytes[0] = w * depth / 8;
    stride[0] = (rowBytes[0] + 3) & ~int64_t{3};
    // FFmpeg marks a bottom-up AVI frame with "BottomUp" setup data; anything else is top-down.
    l.topDown =
        !(par->extradata_size >= 9 && std::memcmp(par->extradata + par->extradata_size - 9, "BottomUp", 9) == 0);
    *subtype = depth == 24 ? MEDIASUBTYPE_RGB24 : MEDIASUBTYPE_RGB32;
    *bits = static_cast<WORD>(depth);
    *compression = BI_RGB;
  } else {
    const RawFormat* f = nullptr;
    for (const RawFormat& r : kRawYuvFormats) {
      if (r.fourcc == par->codec_tag) f = &r;
    }
    if (f == nullptr) return false;
    l.planes = f->planes;
    if (f->planes == 1) {
      rowBytes[0] = cw * 4;  // two pixels share one pair of chroma bytes
    } else {
      rowBytes[0] = w;
      rowBytes[1] = f->pairedChroma ? cw * 2 : cw;
      rowBytes[2] = f->pairedChroma ? 0 : cw;
    }
    for (int p = 0; p < 3; ++p) stride[p] = rowBytes[p];
    *subtype = FourccSubtype(f->fourcc);
    *bits = f->bits;
    *compression = f->fourcc;
  }
  int64_t size = 0;
  for (int p = 0; p < l.planes; ++p) {
    l.rowBytes[p] = static_cast<LONG>(std::min(rowBytes[p], kMaxRawFrame));
    l.stride[p] = static_cast<LONG>(std::min(stride[p], kMaxRawFrame));
    l.rows[p] = static_cast<LONG>(rows[p]);
    size += stride[p] * rows[p];
    if (size > kMaxRawFrame) return false;
  }
  l.imageSize = static_cast<LONG>(size);
  *raw = l;
  return true;
}

bool VideoType(const AVCodecParameters* par, AVRational frameRate, CMediaType* mt, RawVideoLayout* raw) {
  if (par->width <= 0 || par->height <= 0) return false;
  VIDEOINFOHEADER vih{};
  vih.AvgTimePerFrame = FrameTime(frameRate);
  BITMAPINFOHEADER& bmi = vih.bmiHeader;
  bmi.biSize = sizeof(BITMAPINFOHEADER);
  bmi.biWidth = par->width;
  bmi.biHeight = par->height;  // RGB is bottom-up; YUV is top-down whatever the sign, as are compressed formats
  bmi.biPlanes = 1;
  GUID subtype = GUID_NULL;
  size_t extra = 0;
  *raw = RawVideoLayout();
  if (par->codec_id == AV_CODEC_ID_RAWVIDEO) {
    WORD bits = 0;
    DWORD compression = 0;
    if (!RawLayout(par, raw, &subtype, &bits, &compression)) return false;
    bmi.biBitCount = bits;
    bmi.biCompression = compression;
    bmi.biSizeImage = static_cast<DWORD>(raw->imageSize);
    vih.dwBitRate = static_cast<DWORD>(std::min<int64_t>(
        std::numeric_limits<DWORD>::max(),
        vih.AvgTimePerFrame > 0 ? static_cast<int64_t>(bmi.biSizeImage) * 8 * UNITS / vih.AvgTimePerFrame : 0));
  } else {
    const unsigned fourcc = VideoFourccOf(par->codec_id);
    if (fourcc == 0) return false;
    bmi.biCompression = fourcc;
    bmi.biBitCount = static_cast<WORD>(par->bits_per_coded_sample > 0 ? par->bits_per_coded_sample : 24);
    bmi.biSizeImage = static_cast<DWORD>(par->width) * static_cast<DWORD>(par->height) * 3;
    vih.dwBitRate =
        static_cast<DWORD>(std::min<int64_t>(std::numeric_limits<DWORD>::max(), std::max<int64_t>(0, par->bit_rate)));
    subtype = FourccSubtype(fourcc);
    extra = ExtraBytes(par, 1 << 20);
  }
  CMediaType t(&MEDIATYPE_Video);
  t.SetSubtype(&subtype);
  t.SetFormatType(&FORMAT_VideoInfo);
  BYTE* block = t.AllocFormatBuffer(static_cast<ULONG>(sizeof vih + extra));
  if (block == nullptr) return false;
  std::memcpy(block, &vih, sizeof vih);
  if (extra > 0) std::memcpy(block + sizeof vih, par->extradata, extra);
  if (raw->raw) {
    t.SetSampleSize(bmi.biSizeImage);
    t.SetTemporalCompression(FALSE);
  } else {
    t.SetVariableSize();
    t.SetTemporalCompression(TRUE);
  }
  *mt = t;
  return true;
}

bool AudioType(const AVCodecParameters* par, CMediaType* mt) {
  const int channels = par->ch_layout.nb_channels;
  if (channels <= 0 || par->sample_rate <= 0) return false;
  WAVEFORMATEX wfx{};
  wfx.nChannels = static_cast<WORD>(channels);
  wfx.nSamplesPerSec = static_cast<DWORD>(par->sample_rate);
  GUID subtype = GUID_NULL;
  int bits = 0;
  size_t extra = 0;
  const bool pcm = IsPcm(par->codec_id, &subtype, &bits);
  if (pcm) {
    wfx.wFormatTag = IsEqualGUID(subtype, MEDIASUBTYPE_PCM) ? WAVE_FORMAT_PCM : WAVE_FORMAT_IEEE_FLOAT;
    wfx.wBitsPerSample = static_cast<WORD>(bits);
    // One sample for all channels together: 24-bit stereo gives 6 bytes, and at 48000 Hz the byte
    // rate below becomes 288000.
    wfx.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    wfx.nAvgBytesPerSec = wfx.nSamplesPerSec * wfx.nBlockAlign;
  } else {
    const unsigned tag = AudioTagOf(par->codec_id);
    // wFormatTag is a WORD, so a larger tag would be truncated into that of another format.
    if (tag == 0 || tag > 0xFFFF) return false;
    wfx.wFormatTag = static_cast<WORD>(tag);
    wfx.wBitsPerSample = static_cast<WORD>(par->bits_per_coded_sample);
    // Falls back to 1 so that the type never carries a block alignment of zero for want of a
    // value.
    wfx.nBlockAlign = static_cast<WORD>(par->block_align > 0 ? par->block_align : 1);
    // FFmpeg counts bits and the wave format bytes: 128000 becomes 16000. An unknown bit rate
    // stays 0.
    wfx.nAvgBytesPerSec = static_cast<DWORD>(std::max<int64_t>(0, par->bit_rate) / 8);
    subtype = FourccSubtype(tag);
    // The limit keeps header and setup data together within 0xFFFF bytes, so cbSize cannot
    // overflow. Data that is left out gives a cbSize of 0.
    extra = ExtraBytes(par, 0xFFFF - sizeof(WAVEFORMATEX));
    wfx.cbSize = static_cast<WORD>(extra);
  }
  CMediaType t(&MEDIATYPE_Audio);
  t.SetSubtype(&subtype);
  t.SetFormatType(&FORMAT_WaveFormatEx);
  BYTE* block = t.AllocFormatBuffer(static_cast<ULONG>(sizeof wfx + extra));
  if (block == nullptr) return false;
  std::memcpy(block, &wfx, sizeof wfx);
  if (extra > 0) std::memcpy(block + sizeof wfx, par->extradata, extra);
  if (pcm) {
    // For PCM the fixed unit is one block, not one buffer, so a buffer may hold any whole number
    // of them.
    t.SetSampleSize(wfx.nBlockAlign);
  } else {
    t.SetVariableSize();
  }
  t.SetTemporalCompression(FALSE);
  *mt = t;
  return true;
}

// Keeps the first occurrence and its place in the list, since a FOURCC may be reached both through
// its codec and through the alternative list.
void AddSubtype(std::vector<GUID>* list, DWORD code) {
  const GUID g = FourccSubtype(code);
  for (const GUID& have : *list) {
    if (IsEqualGUID(have, g)) return;
  }
  list->push_back(g);
}

}  // namespace

DWORD VideoFourccOf(AVCodecID codec) {
  const unsigned tag = av_codec_get_tag(VideoTags(), codec);
  return tag != 0 ? tag : av_codec_get_tag(QuickTimeVideoTags(), codec);
}

AVCodecID VideoCodecOf(DWORD fourcc) {
  if (fourcc == 0) return AV_CODEC_ID_NONE;
  const AVCodecID id = av_codec_get_id(VideoTags(), fourcc);
  return id != AV_CODEC_ID_NONE ? id : av_codec_get_id(QuickTimeVideoTags(), fourcc);
}

// Serves wave format tags as well: MP3's tag 0x55 becomes 00000055-0000-0010-8000-00AA00389B71.
GUID FourccSubtype(DWORD fourcc) {
  GUID g = kFourccBase;
  g.Data1 = fourcc;
  return g;
}

// The reverse of FourccSubtype: with Data1 cleared, the rest must equal the base. On false, fourcc
// is left unchanged, which CodecFromMediaType's fallback relies on.
bool SubtypeFourcc(const GUID& subtype, DWORD* fourcc) {
  GUID base = subtype;
  base.Data1 = 0;
  if (!IsEqualGUID(base, kFourccBase)) return false;
  *fourcc = subtype.Data1;
  return true;
}

// Subtitle, data and other streams return false and so get no media type. For audio, raw stays at
// its defaults.
bool MediaTypeFromStream(const AVCodecParameters* par, AVRational frameRate, CMediaType* mt, RawVideoLayout* raw) {
  *raw = RawVideoLayout();
  switch (par->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
      return VideoType(par, frameRate, mt, raw);
    case AVMEDIA_TYPE_AUDIO:
      return AudioType(par, mt);
    default:
      return false;
  }
}

namespace {

// Where an MPEG2VIDEOINFO's sequence header starts.
constexpr size_t kMpeg2SequenceHeaderAt = offsetof(MPEG2VIDEOINFO, dwSequenceHeader);
// The picture of an MPEG-2 type that gives no size: a standard-definition (PAL) frame, the
// output's size agreed before any data flows, until the decoder has the stream's own.
constexpr int kUnsizedMpeg2Width = 720, kUnsizedMpeg2Height = 576;

// MPEG-2 video as a demultiplexer offers it (FORMAT_MPEG2Video). The block may give no picture
// size at all (a demultiplexer's fixed type, all zero): then the sequence header's, else the
// standard-definition frame.
bool Mpeg2VideoCodec(const AM_MEDIA_TYPE& mt, CodecDescription* out) {
  if (!IsEqualGUID(mt.subtype, MEDIASUBTYPE_MPEG2_VIDEO) || mt.cbFormat < kMpeg2SequenceHeaderAt) return false;
  const auto* info = reinterpret_cast<const MPEG2VIDEOINFO*>(mt.pbFormat);
  // The header's bytes as far as both cbSequenceHeader and the block reach.
  const size_t header = std::min<size_t>(info->cbSequenceHeader, mt.cbFormat - kMpeg2SequenceHeaderAt);
  const uint8_t* bytes = mt.pbFormat + kMpeg2SequenceHeaderAt;
  out->codec = AV_CODEC_ID_MPEG2VIDEO;
  out->kind = AVMEDIA_TYPE_VIDEO;
  out->width = info->hdr.bmiHeader.biWidth;
  out->height = info->hdr.bmiHeader.biHeight < 0 ? -info->hdr.bmiHeader.biHeight : info->hdr.bmiHeader.biHeight;
  if (out->width <= 0 || out->height <= 0) {
    // A sequence header in the block says the size the stream starts with; the stream's own
    // headers still rule (a driver's copy may be stale or damaged).
    out->sizeFromStream = true;
    if (!SequenceHeaderSize(bytes, header, &out->width, &out->height)) {
      out->width = kUnsizedMpeg2Width;
      out->height = kUnsizedMpeg2Height;
    }
  }
  out->frameTime = info->hdr.AvgTimePerFrame > 0 ? info->hdr.AvgTimePerFrame : 0;
  out->extradata.assign(bytes, bytes + header);
  return true;
}

}  // namespace

bool SequenceHeaderSize(const uint8_t* p, size_t n, int* width, int* height) {
  for (size_t i = 0; i + 7 <= n; ++i) {
    if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1 || p[i + 3] != 0xB3) continue;
    // After the start code 00 00 01 B3: 12 bits of width, 12 of height.
    *width = (p[i + 4] << 4) | (p[i + 5] >> 4);
    *height = ((p[i + 5] & 0x0F) << 8) | p[i + 6];
    return *width > 0 && *height > 0;
  }
  return false;
}

bool CodecFromMediaType(const AM_MEDIA_TYPE& mt, CodecDescription* out) {
  *out = CodecDescription();
  if (mt.pbFormat == nullptr) return false;
  if (IsEqualGUID(mt.majortype, MEDIATYPE_Video) && IsEqualGUID(mt.formattype, FORMAT_MPEG2Video)) {
    return Mpeg2VideoCodec(mt, out);
  }
  if (IsEqualGUID(mt.majortype, MEDIATYPE_Video)) {
    size_t header = 0;
    if (IsEqualGUID(mt.formattype, FORMAT_VideoInfo))
      header = sizeof(VIDEOINFOHEADER);
    else if (IsEqualGUID(mt.formattype, FORMAT_VideoInfo2))
      header = sizeof(VIDEOINFOHEADER2);
    else
      return false;
    if (mt.cbFormat < header) return false;
    const BITMAPINFOHEADER* bmi = header == sizeof(VIDEOINFOHEADER)
                                      ? &reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader
                                      : &reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->bmiHeader;
    DWORD fourcc = bmi->biCompression;
    if (fourcc == BI_RGB || fourcc == BI_BITFIELDS) return false;  // nothing to decode
    out->codec = VideoCodecOf(fourcc);
    if (out->codec == AV_CODEC_ID_NONE && !SubtypeFourcc(mt.subtype, &fourcc)) return false;
    if (out->codec == AV_CODEC_ID_NONE) out->codec = VideoCodecOf(fourcc);
    if (out->codec == AV_CODEC_ID_NONE || out->codec == AV_CODEC_ID_RAWVIDEO) return false;
    out->kind = AVMEDIA_TYPE_VIDEO;
    out->width = bmi->biWidth;
    out->height = bmi->biHeight < 0 ? -bmi->biHeight : bmi->biHeight;
    if (out->width <= 0 || out->height <= 0) return false;
    out->frameTime = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->AvgTimePerFrame;
    out->bitsPerSample = bmi->biBitCount;
    out->extradata.assign(mt.pbFormat + header, mt.pbFormat + mt.cbFormat);
    return true;
  }
  if (IsEqualGUID(mt.majortype, MEDIATYPE_Audio)) {
    if (!IsEqualGUID(mt.formattype, FORMAT_WaveFormatEx) || mt.cbFormat < sizeof(WAVEFORMATEX)) return false;
    const WAVEFORMATEX* wfx = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
    if (wfx->wFormatTag == WAVE_FORMAT_PCM || wfx->wFormatTag == WAVE_FORMAT_IEEE_FLOAT ||
        wfx->wFormatTag == WAVE_FORMAT_EXTENSIBLE) {
      return false;
    }
    out->codec = AudioCodecOf(wfx->wFormatTag);
    if (out->codec == AV_CODEC_ID_NONE) return false;
    out->kind = AVMEDIA_TYPE_AUDIO;
    out->sampleRate = static_cast<int>(wfx->nSamplesPerSec);
    out->channels = wfx->nChannels;
    out->blockAlign = wfx->nBlockAlign;
    out->bitsPerSample = wfx->wBitsPerSample;
    out->bitRate = static_cast<int64_t>(wfx->nAvgBytesPerSec) * 8;
    if (out->sampleRate <= 0 || out->channels <= 0) return false;
    // The extra bytes as far as both cbSize and the block reach.
    const size_t extra = std::min<size_t>(wfx->cbSize, mt.cbFormat - sizeof(WAVEFORMATEX));
    out->extradata.assign(mt.pbFormat + sizeof(WAVEFORMATEX), mt.pbFormat + sizeof(WAVEFORMATEX) + extra);
    return true;
  }
  return false;
}

std::vector<GUID> CompressedVideoSubtypes() {
  std::vector<GUID> list;
  // A demultiplexer's MPEG-2 video pin names the codec by subtype alone.
  if (avcodec_find_decoder(AV_CODEC_ID_MPEG2VIDEO) != nullptr) list.push_back(MEDIASUBTYPE_MPEG2_VIDEO);
  for (AVCodecID id : kVideoCodecs) {
    const unsigned tag = VideoFourccOf(id);
    if (tag != 0 && avcodec_find_decoder(id) != nullptr) AddSubtype(&list, tag);
  }
  for (DWORD fourcc : kAlternativeVideoFourccs) {
    const AVCodecID id = VideoCodecOf(fourcc);
    if (id != AV_CODEC_ID_NONE && avcodec_find_decoder(id) != nullptr) AddSubtype(&list, fourcc);
  }
  return list;
}

std::vector<GUID> CompressedAudioSubtypes() {
  std::vector<GUID> list;
  // A demultiplexer's MPEG audio pin: a WAVE_FORMAT_MPEG block under the MPEG-2 audio subtype.
  if (avcodec_find_decoder(AV_CODEC_ID_MP2) != nullptr) list.push_back(MEDIASUBTYPE_MPEG2_AUDIO);
  for (AVCodecID id : kAudioCodecs) {
    const unsigned tag = AudioTagOf(id);
    if (tag != 0 && tag <= 0xFFFF && avcodec_find_decoder(id) != nullptr) AddSubtype(&list, tag);
  }
  return list;
}

const BITMAPINFOHEADER* BitmapHeaderOf(const AM_MEDIA_TYPE& mt, size_t* headerEnd) {
  size_t end = 0;
  const BITMAPINFOHEADER* bmi = nullptr;
  if (mt.pbFormat == nullptr) return nullptr;
  if (IsEqualGUID(mt.formattype, FORMAT_VideoInfo) && mt.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    end = sizeof(VIDEOINFOHEADER);
    bmi = &reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader;
  } else if (IsEqualGUID(mt.formattype, FORMAT_VideoInfo2) && mt.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
    end = sizeof(VIDEOINFOHEADER2);
    bmi = &reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->bmiHeader;
  }
  if (bmi != nullptr && headerEnd != nullptr) *headerEnd = end;
  return bmi;
}

}  // namespace zel_platform
