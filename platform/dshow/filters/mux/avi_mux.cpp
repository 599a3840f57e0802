// avi_mux.cpp — the "AVI Mux" stock filter, around FFmpeg's AVI muxer.
#include "dshow/filters/mux/avi_mux.h"

#include <dvdmedia.h>
#include <mmreg.h>
#include <uuids.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

extern "C" {
#include <libavcodec/bsf.h>
#include <libavcodec/codec_desc.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
}

#include "dshow/filter_registry.h"
#include "dshow/filters/render/filter_factory.h"
#include "dshow/filters/source/media_types.h"

namespace zel_platform {

// Where the header's fields are that the muxer patches after FFmpeg's trailer.
struct AviHeaderMap {
  long long avih = -1;               // the main header's data
  std::vector<long long> strh;       // each stream header's data, in stream order
  std::vector<long long> indexSpace; // each stream list's space for its OpenDML index; -1: none
  long long odml = -1;               // the space for the OpenDML header list
  long long movi = -1;               // the movi list
};

namespace {

// Takes video, audio and interleaved DV samples from a growing set of input pins, turns them into
// packets for FFmpeg's AVI muxer, and sends the bytes it produces to a single output pin.
// ReadFormat decides both whether a pin accepts a type and how its stream is described once the
// file begins. The first Receive, or an earlier end of stream, calls StartLocked. Packets then go
// through WritePacketLocked into the muxer, which calls back into WriteBytes and SeekBytes. Muxer
// state is shared by all input threads under m_muxLock, and FreeLocked must clear it before
// another file can begin.
const StockFilterRegistration kAviMux({CLSID_AviDest,
                                       L"AVI Mux",
                                       kMeritDoNotUse,
                                       CLSID_LegacyAmFilterCategory,
                                       {{false, false, true,
                                         {{MEDIATYPE_Video, GUID_NULL},
                                          {MEDIATYPE_Audio, GUID_NULL},
                                          {MEDIATYPE_Interleaved, MEDIASUBTYPE_dvsd}}},
                                        {true, false, false, {{MEDIATYPE_Stream, MEDIASUBTYPE_Avi}}}},
                                       &CreateBaseFilter<AviMux>,
                                       {},
                                       {}});

// The muxer's write buffer; downstream samples are at most this large.
constexpr int kIoBufferSize = 64 * 1024;
constexpr REFERENCE_TIME kDefaultFrameTime = UNITS / 25;
// The largest block of PCM full interleaving writes as one chunk.
constexpr long long kMaxPcmBlock = 64LL * 1024 * 1024;

// What a connection's media type means to the muxer.
struct TrackFormat {
  bool video = false;
  AVCodecID codec = AV_CODEC_ID_NONE;
  uint32_t tag = 0;
  // Video.
  int width = 0;
  int height = 0;          // as in the bitmap header: positive for bottom-up rows
  int bits = 0;
  bool uncompressedRgb = false;
  REFERENCE_TIME frameTime = kDefaultFrameTime;
  int64_t bitRate = 0;
  // Audio.
  int rate = 0;
  int channels = 0;
  int blockAlign = 0;
  int frameSamples = 0;    // MPEG audio: samples in one codec frame; 0: timed by blocks
  int blockSamples = 0;    // WMA: samples in one nBlockAlign block; 0: a block is a sample
  // Codec private data: what follows the bitmap header or the WAVEFORMATEX.
  const BYTE* extra = nullptr;
  size_t extraSize = 0;
  // The bitstream filter that makes the packets writable to AVI; null: none needed.
  const char* bitstreamFilter = nullptr;
};

// Chooses the raw PCM codec from tag and sample size together, since one tag covers several sizes:
// tag 1 with 24 bits gives PCM_S24LE, tag 3 with 32 bits gives PCM_F32LE. For other tags the
// answer is NONE, and ReadAudioFormat then searches FFmpeg's RIFF table.
AVCodecID PcmCodec(WORD tag, int bits) {
  if (tag == WAVE_FORMAT_PCM) {
    switch (bits) {
      case 8: return AV_CODEC_ID_PCM_U8;
      case 16: return AV_CODEC_ID_PCM_S16LE;
      case 24: return AV_CODEC_ID_PCM_S24LE;
      case 32: return AV_CODEC_ID_PCM_S32LE;
      default: return AV_CODEC_ID_NONE;
    }
  }
  if (tag == 0x0003) {  // WAVE_FORMAT_IEEE_FLOAT
    return bits == 32 ? AV_CODEC_ID_PCM_F32LE : bits == 64 ? AV_CODEC_ID_PCM_F64LE : AV_CODEC_ID_NONE;
  }
  return AV_CODEC_ID_NONE;
}

// H.264 and HEVC from MP4-style sources carry their parameter sets in a configuration record
// (first byte 1) and length-prefixed NAL units; AVI holds them with start codes, which FFmpeg's
// mp4toannexb filters make.
const char* AnnexBFilter(AVCodecID codec, const BYTE* extra, size_t size) {
  if (size == 0 || extra[0] != 1) return nullptr;
  if (codec == AV_CODEC_ID_H264) return "h264_mp4toannexb";
  if (codec == AV_CODEC_ID_HEVC) return "hevc_mp4toannexb";
  return nullptr;
}

bool ReadVideoFormat(const CMediaType& mt, TrackFormat* f) {
  const BITMAPINFOHEADER* bmi = nullptr;
  size_t headerOffset = 0;
  if (IsEqualGUID(*mt.FormatType(), FORMAT_VideoInfo)) {
    const auto* vih = mt.FormatAs<VIDEOINFOHEADER>();
    if (vih == nullptr) return false;
    bmi = &vih->bmiHeader;
    headerOffset = offsetof(VIDEOINFOHEADER, bmiHeader);
    if (vih->AvgTimePerFrame > 0) f->frameTime = vih->AvgTimePerFrame;
    f->bitRate = vih->dwBitRate;
  } else if (IsEqualGUID(*mt.FormatType(), FORMAT_VideoInfo2)) {
    const auto* vih = mt.FormatAs<VIDEOINFOHEADER2>();
    if (vih == nullptr) return false;
    bmi = &vih->bmiHeader;
    headerOffset = offsetof(VIDEOINFOHEADER2, bmiHeader);
    if (vih->AvgTimePerFrame > 0) f->frameTime = vih->AvgTimePerFrame;
    f->bitRate = vih->dwBitRate;
  } else {
    return false;
  }
  if (bmi->biWidth <= 0 || bmi->biHeight == 0) return false;
  f->video = true;
  f->width = bmi->biWidth;
  f->height = bmi->biHeight;
  f->bits = bmi->biBitCount;
  if (bmi->biCompression == BI_RGB || bmi->biCompression == BI_BITFIELDS) {
    if (f->bits != 24 && f->bits != 32) return false;
    // A frame is one sample, whose length a LONG counts.
    const int64_t stride = ((static_cast<int64_t>(f->width) * f->bits / 8) + 3) & ~int64_t{3};
    if (stride * std::abs(static_cast<int64_t>(f->height)) > INT32_MAX) return false;
    f->uncompressedRgb = true;
    f->codec = AV_CODEC_ID_RAWVIDEO;
    f->tag = 0;
  } else {
    f->codec = VideoCodecOf(bmi->biCompression);
    f->tag = bmi->biCompression;
    if (f->codec == AV_CODEC_ID_NONE) return false;
    // Codec setup data follows the bitmap header: counted in biSize, or simply the rest of the
    // format block, as a splitter gives it.
    const size_t headerEnd = headerOffset + sizeof(BITMAPINFOHEADER);
    if (mt.FormatLength() > headerEnd) {
      f->extra = mt.Format() + headerEnd;
      f->extraSize = mt.FormatLength() - headerEnd;
    }
    f->bitstreamFilter = AnnexBFilter(f->codec, f->extra, f->extraSize);
  }
  return true;
}

// MPEG audio packets vary in length (padding, free bit rates), so bytes say nothing of their
// duration: the frame headers in them do. The samples in the whole frames a packet starts
// with; 0 when it does not start on a frame header.
long long MpegAudioSamples(const BYTE* data, size_t size) {
  static const int kBitRates[2][3][15] = {
      // MPEG-1: layer I, II, III (kbit/s)
      {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
       {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
      // MPEG-2 and 2.5: layer I, II, III
      {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
  static const int kRates[3] = {44100, 48000, 32000};
  long long samples = 0;
  size_t at = 0;
  while (size - at >= 4) {
    const BYTE* h = data + at;
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) break;
    const int version = (h[1] >> 3) & 3;  // 0: 2.5, 1: reserved, 2: MPEG-2, 3: MPEG-1
    const int layer = 4 - ((h[1] >> 1) & 3);  // 4: reserved
    const int bitIndex = h[2] >> 4;
    const int rateIndex = (h[2] >> 2) & 3;
    if (version == 1 || layer == 4 || bitIndex == 0 || bitIndex == 15 || rateIndex == 3) break;
    const bool mpeg1 = version == 3;
    const int rate = kRates[rateIndex] >> (mpeg1 ? 0 : version == 2 ? 1 : 2);
    const long long bitRate = kBitRates[mpeg1 ? 0 : 1][layer - 1][bitIndex] * 1000LL;
    const int padding = (h[2] >> 1) & 1;
    long long length = 0;
    int frame = 0;
    if (layer == 1) {
      length = (12 * bitRate / rate + padding) * 4;
      frame = 384;
    } else if (layer == 2 || mpeg1) {
      length = 144 * bitRate / rate + padding;
      frame = 1152;
    } else {
      length = 72 * bitRate / rate + padding;
      frame = 576;
    }
    // A frame cut at the end of the packet still counts: its rest comes in the next one.
    samples += frame;
    if (static_cast<long long>(size - at) <= length) break;
    at += static_cast<size_t>(length);
  }
  return samples;
}

// A WMA block is one codec frame, whose length the format fixes by version and sample rate.
int WmaFrameSamples(bool version1, int rate) {
  if (rate <= 16000) return 512;
  if (rate <= 22050 || (version1 && rate <= 32000)) return 1024;
  return 2048;
}

bool ReadAudioFormat(const CMediaType& mt, TrackFormat* f) {
  if (!IsEqualGUID(*mt.FormatType(), FORMAT_WaveFormatEx) || mt.FormatLength() < sizeof(PCMWAVEFORMAT)) return false;
  WAVEFORMATEX wfx{};
  std::memcpy(&wfx, mt.Format(), std::min<size_t>(sizeof(wfx), mt.FormatLength()));
  if (mt.FormatLength() < sizeof(WAVEFORMATEX)) wfx.cbSize = 0;
  if (wfx.nChannels == 0 || wfx.nSamplesPerSec == 0 || wfx.nBlockAlign == 0) return false;
  WORD tag = wfx.wFormatTag;
  // The extensible format names its real tag in the first bytes of its sub-format GUID.
  if (tag == WAVE_FORMAT_EXTENSIBLE && mt.FormatLength() >= sizeof(WAVEFORMATEXTENSIBLE)) {
    const auto* ext = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(mt.Format());
    tag = static_cast<WORD>(ext->SubFormat.Data1);
  }
  f->video = false;
  f->rate = static_cast<int>(wfx.nSamplesPerSec);
  f->channels = wfx.nChannels;
  f->blockAlign = wfx.nBlockAlign;
  f->bits = wfx.wBitsPerSample;
  f->bitRate = static_cast<int64_t>(wfx.nAvgBytesPerSec) * 8;
  f->tag = wfx.wFormatTag;
  f->codec = PcmCodec(tag, f->bits);
  if (f->codec == AV_CODEC_ID_NONE) {
    const AVCodecTag* const tables[] = {avformat_get_riff_audio_tags(), nullptr};
    f->codec = av_codec_get_id(tables, tag);
    if (f->codec == AV_CODEC_ID_NONE) return false;
    const size_t available = mt.FormatLength() > sizeof(WAVEFORMATEX) ? mt.FormatLength() - sizeof(WAVEFORMATEX) : 0;
    f->extraSize = std::min<size_t>(wfx.cbSize, available);
    if (f->extraSize > 0) f->extra = mt.Format() + sizeof(WAVEFORMATEX);
    // Layer III below 32 kHz is MPEG-2's half-length frame; the plain MPEG tag is taken for
    // layer II, whose frames are 1152 samples long at every rate.
    if (f->codec == AV_CODEC_ID_MP3) f->frameSamples = f->rate < 32000 ? 576 : 1152;
    if (f->codec == AV_CODEC_ID_MP2) f->frameSamples = 1152;
    if (f->codec == AV_CODEC_ID_WMAV1 || f->codec == AV_CODEC_ID_WMAV2) {
      f->blockSamples = WmaFrameSamples(f->codec == AV_CODEC_ID_WMAV1, f->rate);
    }
  }
  return true;
}

// One interleaved DV stream (DV video frames that carry their audio) is written as a DV video
// stream; the audio stays inside the frames.
bool ReadInterleavedDvFormat(const CMediaType& mt, TrackFormat* f) {
  if (!IsEqualGUID(*mt.Subtype(), MEDIASUBTYPE_dvsd)) return false;
  f->video = true;
  f->codec = AV_CODEC_ID_DVVIDEO;
  f->tag = MEDIASUBTYPE_dvsd.Data1;
  f->bits = 24;
  // The DVINFO block's video source pack (dwDVVAuxSrc, at byte 16) says 50 or 60 fields in
  // bit 21; without a block the stream is taken for a 60-field one.
  bool fifty = false;
  if (IsEqualGUID(*mt.FormatType(), FORMAT_DvInfo) && mt.FormatLength() >= 32) {
    DWORD vauxSrc = 0;
    std::memcpy(&vauxSrc, mt.Format() + 16, sizeof(vauxSrc));
    fifty = ((vauxSrc >> 21) & 1) != 0;
  }
  // The frame size comes from the field rate alone: 720x576 at 400,000 units a frame for 50
  // fields, 720x480 at 333,667 units (about 29.97 frames a second) for 60.
  f->width = 720;
  f->height = fifty ? 576 : 480;
  f->frameTime = fifty ? UNITS / 25 : 333667;
  return true;
}

// The single gate for input types. CheckMediaType uses it to accept a connection and StartLocked
// runs it again on the connected type, so a format added here must also be handled where the
// stream is set up.
bool ReadFormat(const CMediaType& mt, TrackFormat* f) {
  if (IsEqualGUID(*mt.Type(), MEDIATYPE_Interleaved)) return ReadInterleavedDvFormat(mt, f);
  if (IsEqualGUID(*mt.Type(), MEDIATYPE_Video)) return ReadVideoFormat(mt, f);
  if (IsEqualGUID(*mt.Type(), MEDIATYPE_Audio)) return ReadAudioFormat(mt, f);
  return false;
}

bool IsPcm(AVCodecID codec) {
  const AVCodecDescriptor* d = avcodec_descriptor_get(codec);
  return d != nullptr && d->name != nullptr && std::strncmp(d->name, "pcm_", 4) == 0;
}

// Adds the stream of one input to an AVI context, with the bitstream filter it needs (*bsf,
// owned by the caller); the stream's index, or a negative FFmpeg error.
int AddStream(AVFormatContext* oc, const TrackFormat& f, AVBSFContext** bsf) {
  *bsf = nullptr;
  AVStream* st = avformat_new_stream(oc, nullptr);
  if (st == nullptr) return AVERROR(ENOMEM);
  AVCodecParameters* par = st->codecpar;
  par->codec_id = f.codec;
  par->codec_tag = f.tag;
  par->bit_rate = f.bitRate;
  if (f.video) {
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->width = f.width;
    par->height = std::abs(f.height);
    par->bits_per_coded_sample = f.bits;
    if (f.uncompressedRgb) par->format = f.bits == 24 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_BGRA;
    int num = 0, den = 0;
    av_reduce(&num, &den, f.frameTime, UNITS, INT32_MAX);
    st->time_base = AVRational{num, den};
    st->avg_frame_rate = AVRational{den, num};
  } else {
    par->codec_type = AVMEDIA_TYPE_AUDIO;
    par->sample_rate = f.rate;
    av_channel_layout_default(&par->ch_layout, f.channels);
    par->block_align = f.blockAlign;
    par->bits_per_coded_sample = f.bits;
    if (f.frameSamples > 0) {
      // Written as a stream of whole frames, one tick of frame length each, rather than as
      // bytes at a constant rate, which variable-length packets do not keep.
      par->frame_size = f.frameSamples;
      par->block_align = 0;
    } else if (f.blockSamples > 0) {
      // Fixed blocks of a frame each: one tick of frame length per block (the decoder needs
      // the block size, so it stays), not a byte rate that the nominal bit rate only nears.
      par->frame_size = f.blockSamples;
    }
    st->time_base = AVRational{1, f.rate};
  }
  if (f.extraSize > 0) {
    if (f.extraSize > static_cast<size_t>(INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) return AVERROR(EINVAL);
    par->extradata = static_cast<uint8_t*>(av_mallocz(f.extraSize + AV_INPUT_BUFFER_PADDING_SIZE));
    if (par->extradata == nullptr) return AVERROR(ENOMEM);
    std::memcpy(par->extradata, f.extra, f.extraSize);
    par->extradata_size = static_cast<int>(f.extraSize);
  }
  if (f.bitstreamFilter != nullptr) {
    // The filter checks the configuration record as it starts and gives the stream its
    // parameter sets in start-code form.
    const AVBitStreamFilter* filter = av_bsf_get_by_name(f.bitstreamFilter);
    int rc = filter != nullptr ? av_bsf_alloc(filter, bsf) : AVERROR_BSF_NOT_FOUND;
    if (rc < 0) return rc;
    if ((rc = avcodec_parameters_copy((*bsf)->par_in, par)) < 0) return rc;
    (*bsf)->time_base_in = st->time_base;
    if ((rc = av_bsf_init(*bsf)) < 0) return rc;
    const uint32_t tag = par->codec_tag;
    if ((rc = avcodec_parameters_copy(par, (*bsf)->par_out)) < 0) return rc;
    par->codec_tag = tag;
  }
  return st->index;
}

// Whether FFmpeg's AVI muxer takes a stream of this format: its header is written, the
// bitstream filter included, into memory.
bool CanWrite(const TrackFormat& f) {
  AVFormatContext* oc = nullptr;
  if (avformat_alloc_output_context2(&oc, nullptr, "avi", nullptr) < 0 || oc == nullptr) return false;
  AVBSFContext* bsf = nullptr;
  bool ok = AddStream(oc, f, &bsf) >= 0 && avio_open_dyn_buf(&oc->pb) >= 0;
  if (ok) {
    ok = avformat_write_header(oc, nullptr) >= 0;
    uint8_t* bytes = nullptr;
    avio_close_dyn_buf(oc->pb, &bytes);
    av_free(bytes);
    oc->pb = nullptr;
  }
  av_bsf_free(&bsf);
  avformat_free_context(oc);
  return ok;
}

uint32_t ReadLe32(const std::vector<uint8_t>& b, long long at) {
  uint32_t v = 0;
  std::memcpy(&v, b.data() + at, sizeof v);
  return v;
}

bool IsFourcc(const std::vector<uint8_t>& b, long long at, const char* code) {
  return std::memcmp(b.data() + at, code, 4) == 0;
}

// Walks the chunks of [at, end) of a header, into the hdrl and strl lists. FFmpeg leaves a JUNK
// chunk laid out as a super index in each stream list, and one that holds an odml list in
// hdrl: the places the OpenDML index goes.
void MapChunks(const std::vector<uint8_t>& b, long long at, long long end, bool inStreamList, AviHeaderMap* map) {
  // RIFF chunks are padded to an even size.
  for (long long size = 0; at + 8 <= end; at += 8 + size + (size & 1)) {
    size = ReadLe32(b, at + 4);
    const long long data = at + 8;
    if (IsFourcc(b, at, "LIST") && at + 12 <= end) {
      if (IsFourcc(b, data, "movi")) {
        map->movi = at;
        return;
      }
      const bool streamList = IsFourcc(b, data, "strl");
      if (streamList) map->indexSpace.push_back(-1);
      if (streamList || IsFourcc(b, data, "hdrl")) MapChunks(b, at + 12, std::min(end, data + size), streamList, map);
    } else if (IsFourcc(b, at, "avih") && size >= 56 && data + 56 <= end) {
      map->avih = data;
    } else if (IsFourcc(b, at, "strh") && size >= 48 && data + 48 <= end) {
      map->strh.push_back(data);
    } else if (IsFourcc(b, at, "JUNK") && inStreamList && size >= 40 && data + 40 <= end &&
               ReadLe32(b, data) == 4 /* four longs per entry, an index of indexes */ && map->indexSpace.back() < 0) {
      map->indexSpace.back() = at;
    } else if (IsFourcc(b, at, "JUNK") && !inStreamList && size >= 16 && data + 16 <= end && IsFourcc(b, data, "odml") &&
               IsFourcc(b, data + 4, "dmlh")) {
      map->odml = at;
    }
  }
}

// Field offsets in the AVI main header and the stream header.
constexpr long long kAvihMicroSecPerFrame = 0;
constexpr long long kAvihInitialFrames = 16;
constexpr long long kStrhInitialFrames = 16;
constexpr long long kStrhScale = 20;
constexpr long long kStrhRate = 24;
constexpr long long kStrhLength = 32;

// FFmpeg hands back the opaque pointer given to avio_alloc_context, which is the AviMux itself.
// The call arrives on whichever thread is inside the muxer, with m_muxLock already held.
int WriteCallback(void* opaque, uint8_t* buf, int size) { return static_cast<AviMux*>(opaque)->WriteBytes(buf, size); }

int64_t SeekCallback(void* opaque, int64_t offset, int whence) {
  return static_cast<AviMux*>(opaque)->SeekBytes(offset, whence);
}

std::wstring InputName(int index) {
  wchar_t name[16];
  std::swprintf(name, 16, L"Input %02d", index);
  return name;
}

}  // namespace

// ---- Pins -------------------------------------------------------------------------------------

namespace {
std::atomic<bool> g_offerStreamControl{true};
// A request for "at once" falls due before any sample.
constexpr REFERENCE_TIME kAtOnce = std::numeric_limits<REFERENCE_TIME>::min();
}  // namespace

void SetAviMuxOffersStreamControl(bool offered) { g_offerStreamControl = offered; }

AviMuxInputPin::AviMuxInputPin(AviMux* filter, HRESULT* phr, LPCWSTR name, int index)
    : CBaseInputPin(NAME("AVI Mux input"), filter, &filter->m_lock, phr, name), m_mux(filter), m_index(index) {}

STDMETHODIMP AviMuxInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IAMStreamControl && g_offerStreamControl) {
    return GetInterface(static_cast<IAMStreamControl*>(this), ppv);
  }
  return CBaseInputPin::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP AviMuxInputPin::StartAt(const REFERENCE_TIME* ptStart, DWORD dwCookie) {
  std::lock_guard<std::mutex> lock(m_controlLock);
  if (ptStart != nullptr && *ptStart == MAXLONGLONG) {
    m_start.pending = false;
    return S_OK;
  }
  m_start = Request{true, ptStart == nullptr ? kAtOnce : *ptStart, dwCookie, ++m_requests};
  return S_OK;
}

STDMETHODIMP AviMuxInputPin::StopAt(const REFERENCE_TIME* ptStop, BOOL, DWORD dwCookie) {
  // The extra sample after the stop is not sent: the muxer writes whole samples only.
  std::lock_guard<std::mutex> lock(m_controlLock);
  if (ptStop != nullptr && *ptStop == MAXLONGLONG) {
    m_stop.pending = false;
    return S_OK;
  }
  m_stop = Request{true, ptStop == nullptr ? kAtOnce : *ptStop, dwCookie, ++m_requests};
  return S_OK;
}

STDMETHODIMP AviMuxInputPin::GetInfo(AM_STREAM_INFO* pInfo) {
  if (pInfo == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> lock(m_controlLock);
  *pInfo = AM_STREAM_INFO{};
  if (m_start.pending) {
    pInfo->dwFlags |= AM_STREAM_INFO_START_DEFINED;
    pInfo->tStart = m_start.time;
    pInfo->dwStartCookie = m_start.cookie;
  }
  if (m_stop.pending) {
    pInfo->dwFlags |= AM_STREAM_INFO_STOP_DEFINED;
    pInfo->tStop = m_stop.time;
    pInfo->dwStopCookie = m_stop.cookie;
  }
  if (!m_flowing) pInfo->dwFlags |= AM_STREAM_INFO_DISCARDING;
  return S_OK;
}

void AviMuxInputPin::BeginRun() {
  std::lock_guard<std::mutex> lock(m_controlLock);
  m_heldThisRun = false;
  m_passedThisRun = false;
  m_timeOffset = 0;
}

REFERENCE_TIME AviMuxInputPin::TimeOffset() {
  std::lock_guard<std::mutex> lock(m_controlLock);
  return m_timeOffset;
}

bool AviMuxInputPin::PassesAt(REFERENCE_TIME at) {
  for (;;) {
    Request* due = nullptr;
    for (Request* r : {&m_start, &m_stop}) {
      if (!r->pending || r->time > at) continue;
      if (due == nullptr || r->time < due->time || (r->time == due->time && r->order < due->order)) due = r;
    }
    if (due == nullptr) return m_flowing;
    due->pending = false;
    m_flowing = due == &m_start;
    m_mux->NotifyEvent(m_flowing ? EC_STREAM_CONTROL_STARTED : EC_STREAM_CONTROL_STOPPED,
                       reinterpret_cast<LONG_PTR>(static_cast<IPin*>(this)), due->cookie);
  }
}

HRESULT AviMuxInputPin::CheckMediaType(const CMediaType* pmt) {
  if (pmt == nullptr) return E_POINTER;
  TrackFormat f;
  return ReadFormat(*pmt, &f) && CanWrite(f) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// The new spare input is made only after the base class has accepted the connection, so a failed
// attempt adds no pin.
HRESULT AviMuxInputPin::CompleteConnect(IPin* pReceivePin) {
  HRESULT hr = CBaseInputPin::CompleteConnect(pReceivePin);
  if (FAILED(hr)) return hr;
  m_mux->OnInputConnected();
  return S_OK;
}

STDMETHODIMP AviMuxInputPin::Receive(IMediaSample* pSample) {
  HRESULT hr = CBaseInputPin::Receive(pSample);
  if (hr != S_OK) return hr;
  {
    REFERENCE_TIME start = 0, stop = 0;
    const bool timed = SUCCEEDED(pSample->GetTime(&start, &stop));
    std::lock_guard<std::mutex> lock(m_controlLock);
    if (!PassesAt(timed ? m_mux->RunStart() + start : MAXLONGLONG)) {
      m_heldThisRun = true;
      return S_OK;
    }
    if (!m_passedThisRun && m_heldThisRun && timed) m_timeOffset = start;
    m_passedThisRun = true;
  }
  std::lock_guard<std::recursive_mutex> lock(m_mux->m_muxLock);
  if (m_mux->m_failed) return E_FAIL;
  if (m_mux->m_finished) return S_FALSE;
  if (!m_mux->m_started) {
    hr = m_mux->StartLocked();
    if (FAILED(hr)) return hr;
  }
  return m_mux->WritePacketLocked(m_index, pSample);
}

STDMETHODIMP AviMuxInputPin::EndOfStream() {
  HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  return m_mux->OnEndOfStream(m_index);
}

AviMuxOutputPin::AviMuxOutputPin(AviMux* filter, HRESULT* phr)
    : CBaseOutputPin(NAME("AVI Mux output"), filter, &filter->m_lock, phr, L"AVI Out") {}

HRESULT AviMuxOutputPin::CheckMediaType(const CMediaType* pmt) {
  if (pmt == nullptr) return E_POINTER;
  return IsEqualGUID(*pmt->Type(), MEDIATYPE_Stream) && IsEqualGUID(*pmt->Subtype(), MEDIASUBTYPE_Avi)
             ? S_OK
             : VFW_E_TYPE_NOT_ACCEPTED;
}

// Offers exactly one type: position 0 is the AVI byte stream, anything higher ends the
// enumeration.
HRESULT AviMuxOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (pMediaType == nullptr) return E_POINTER;
  if (iPosition < 0) return E_INVALIDARG;
  if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
  pMediaType->InitMediaType();
  pMediaType->majortype = MEDIATYPE_Stream;
  pMediaType->subtype = MEDIASUBTYPE_Avi;
  pMediaType->formattype = GUID_NULL;
  return S_OK;
}

HRESULT AviMuxOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) {
  if (pAlloc == nullptr || pProps == nullptr) return E_POINTER;
  pProps->cBuffers = std::max<LONG>(pProps->cBuffers, 4);
  // At least the muxer's own buffer size, so one full flush normally fits in one sample. Larger
  // requests from downstream are kept.
  pProps->cbBuffer = std::max<LONG>(pProps->cbBuffer, kIoBufferSize);
  if (pProps->cbAlign <= 0) pProps->cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = pAlloc->SetProperties(pProps, &actual);
  if (FAILED(hr)) return hr;
  // Any buffer size works (writes are split), but there has to be one.
  return actual.cbBuffer > 0 && actual.cBuffers > 0 ? S_OK : E_FAIL;
}

// ---- Filter -----------------------------------------------------------------------------------

AviMux::AviMux(LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseFilter(NAME("AVI Mux"), pUnk, &m_lock, CLSID_AviDest), m_output(this, phr) {
  HRESULT hr = S_OK;
  auto* first = new (std::nothrow) AviMuxInputPin(this, &hr, InputName(1).c_str(), 0);
  if (first == nullptr) {
    if (phr != nullptr) *phr = E_OUTOFMEMORY;
    return;
  }
  m_inputs.push_back(first);
}

AviMux::~AviMux() {
  {
    // The lock is let go before the pins are deleted. FreeLocked goes first because the tracks
    // hold pointers to those pins.
    std::lock_guard<std::recursive_mutex> lock(m_muxLock);
    FreeLocked();
  }
  for (AviMuxInputPin* pin : m_inputs) delete pin;
}

STDMETHODIMP AviMux::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IConfigAviMux) return GetInterface(static_cast<IConfigAviMux*>(this), ppv);
  if (riid == IID_IConfigInterleaving) return GetInterface(static_cast<IConfigInterleaving*>(this), ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

int AviMux::GetPinCount() {
  std::lock_guard<std::mutex> lock(m_pinsLock);
  return static_cast<int>(m_inputs.size()) + 1;
}

// Pin 0 is the output and inputs follow from 1, so GetPin(2) returns m_inputs[1], named "Input
// 02". An index out of range gives null.
CBasePin* AviMux::GetPin(int n) {
  if (n == 0) return &m_output;
  std::lock_guard<std::mutex> lock(m_pinsLock);
  if (n < 0 || n > static_cast<int>(m_inputs.size())) return nullptr;
  return m_inputs[static_cast<size_t>(n - 1)];
}

// Returns a copy so that StartLocked can walk the pins without holding m_pinsLock while it calls
// into them.
std::vector<AviMuxInputPin*> AviMux::Inputs() {
  std::lock_guard<std::mutex> lock(m_pinsLock);
  return m_inputs;
}

// Keeps a free input on offer: if one is still unconnected, nothing is added. With inputs 0 and 1
// both connected, count is 2 and the new pin gets index 2 and the name "Input 03". Indexes stay
// valid because pins are only ever appended until the filter is destroyed.
void AviMux::OnInputConnected() {
  int count = 0;
  {
    std::lock_guard<std::mutex> lock(m_pinsLock);
    for (AviMuxInputPin* pin : m_inputs) {
      if (!pin->IsConnected()) return;
    }
    count = static_cast<int>(m_inputs.size());
  }
  HRESULT hr = S_OK;
  auto* pin = new (std::nothrow) AviMuxInputPin(this, &hr, InputName(count + 1).c_str(), count);
  if (pin == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(m_pinsLock);
    m_inputs.push_back(pin);
  }
  // Tells pin enumerators that the list has changed, so it comes after the new pin is in it.
  IncrementPinVersion();
}

STDMETHODIMP AviMux::Pause() {
  CAutoLock lock(&m_lock);
  if (m_State == State_Stopped) {
    // Every run writes a file of its own, with the settings of its start.
    std::lock_guard<std::recursive_mutex> mux(m_muxLock);
    FreeLocked();
    m_run = m_settings;
    for (AviMuxInputPin* pin : Inputs()) pin->BeginRun();
    m_runStart = 0;
  }
  return CBaseFilter::Pause();
}

STDMETHODIMP AviMux::Run(REFERENCE_TIME tStart) {
  CAutoLock lock(&m_lock);
  // After the base's Run, which pauses a stopped filter first (and Pause begins a new run).
  const HRESULT hr = CBaseFilter::Run(tStart);
  if (SUCCEEDED(hr)) m_runStart = tStart;
  return hr;
}

STDMETHODIMP AviMux::Stop() {
  CAutoLock lock(&m_lock);
  // The base class stops the pins before m_muxLock is taken. A streaming thread can hold that lock
  // while it waits for a downstream buffer, and waiting for it before the pins are stopped could
  // block for good.
  HRESULT hr = CBaseFilter::Stop();
  std::lock_guard<std::recursive_mutex> mux(m_muxLock);
  // Only a file that was begun and is neither finished nor failed gets its trailer here. Reaching
  // end of stream has already finished it.
  if (m_started && !m_finished && !m_failed) {
    // Downstream has stopped: the rest of the file goes through its IStream.
    m_viaStream = true;
    FinishLocked();
  }
  FreeLocked();
  return hr;
}

// ---- The muxer ----------------------------------------------------------------------------------

AviMux::Track* AviMux::TrackOfLocked(int input) {
  for (Track& t : m_tracks) {
    if (t.pin->Index() == input) return &t;
  }
  return nullptr;
}

HRESULT AviMux::StartLocked() {
  m_started = true;
  auto fail = [this](const char* what) {
    std::fprintf(stderr, "AVI Mux: %s\n", what);
    m_failed = true;
    NotifyEvent(EC_ERRORABORT, E_FAIL, 0);
    return E_FAIL;
  };
  if (avformat_alloc_output_context2(&m_format, nullptr, "avi", nullptr) < 0 || m_format == nullptr) {
    return fail("no AVI muxer");
  }
  for (AviMuxInputPin* pin : Inputs()) {
    if (!pin->IsConnected()) continue;
    TrackFormat f;
    if (!ReadFormat(pin->CurrentMediaType(), &f)) return fail("input format not understood");
    Track t{};
    t.pin = pin;
    t.video = f.video;
    const int stream = AddStream(m_format, f, &t.bsf);
    if (stream < 0) {
      av_bsf_free(&t.bsf);
      return fail("stream not set up");
    }
    t.stream = stream;
    if (f.video) {
      t.frameTime = f.frameTime;
      t.uncompressed = f.uncompressedRgb;
      t.flipRows = f.uncompressedRgb && f.height > 0;
      t.rowBytes = ((f.width * f.bits / 8) + 3) & ~3;
      t.rows = std::abs(f.height);
    } else {
      t.blockAlign = f.blockAlign;
      t.rate = f.rate;
      t.pcm = IsPcm(f.codec);
      t.frameSamples = f.frameSamples;
      t.blockSamples = f.blockSamples;
    }
    m_tracks.push_back(t);
  }
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
  if (buffer == nullptr) return fail("out of memory");
  m_io = avio_alloc_context(buffer, kIoBufferSize, 1, this, nullptr, &WriteCallback, &SeekCallback);
  if (m_io == nullptr) {
    av_free(buffer);
    return fail("no I/O context");
  }
  m_io->seekable = AVIO_SEEKABLE_NORMAL;
  m_format->pb = m_io;
  // FFmpeg's interleaver puts audio this far ahead of the video it goes with.
  if (Interleaved()) m_format->audio_preload = static_cast<int>(std::min<REFERENCE_TIME>(m_run.preroll / 10, INT32_MAX));
  // The stream's time bases as given here: the muxer may choose others in write_header.
  std::vector<AVRational> given;
  for (unsigned i = 0; i < m_format->nb_streams; ++i) given.push_back(m_format->streams[i]->time_base);
  m_header.clear();
  m_headerEnd = -1;
  if (avformat_write_header(m_format, nullptr) < 0) return fail("header not written");
  // The header goes out now, so that the bytes it is made of are known for the patches after
  // the trailer.
  avio_flush(m_io);
  m_headerEnd = m_size;
  // Packet times are counted in the time bases given above.
  m_givenTimeBase = given;
  return S_OK;
}

HRESULT AviMux::WritePacketLocked(int input, IMediaSample* sample) {
  Track* t = TrackOfLocked(input);
  // A pin connected after the file was begun has no stream in it.
  if (t == nullptr) return S_FALSE;
  BYTE* data = nullptr;
  if (FAILED(sample->GetPointer(&data)) || data == nullptr) return E_POINTER;
  const LONG length = sample->GetActualDataLength();
  if (length <= 0) return S_OK;
  auto failed = [this]() {
    m_failed = true;
    NotifyEvent(EC_ERRORABORT, E_FAIL, 0);
    return E_FAIL;
  };

  if (!t->video && t->pcm && m_run.mode == INTERLEAVE_FULL && m_run.interleave > 0) {
    // Gathered, and written a block of the interleave time at a time.
    t->pending.insert(t->pending.end(), data, data + length);
    t->nextPts += t->blockAlign > 0 ? length / t->blockAlign : 0;
    return FlushPendingLocked(t, false) < 0 ? failed() : S_OK;
  }

  AVPacket* pkt = av_packet_alloc();
  if (pkt == nullptr || av_new_packet(pkt, length) < 0) {
    av_packet_free(&pkt);
    return E_OUTOFMEMORY;
  }
  if (t->flipRows && static_cast<long long>(t->rowBytes) * t->rows == length) {
    // Bottom-up rows in, top-down rows out.
    for (LONG r = 0; r < t->rows; ++r) {
      std::memcpy(pkt->data + static_cast<size_t>(r) * t->rowBytes,
                  data + static_cast<size_t>(t->rows - 1 - r) * t->rowBytes, static_cast<size_t>(t->rowBytes));
    }
  } else {
    std::memcpy(pkt->data, data, static_cast<size_t>(length));
  }
  if (t->video) {
    long long pts = t->nextPts;
    REFERENCE_TIME start = 0, stop = 0;
    if (SUCCEEDED(sample->GetTime(&start, &stop)) && (start -= t->pin->TimeOffset()) >= 0) {
      pts = std::max<long long>(t->nextPts, (start + t->frameTime / 2) / t->frameTime);
    }
    pkt->pts = pkt->dts = pts;
    pkt->duration = 1;
    t->nextPts = pts + 1;
    // Every uncompressed frame stands alone; a compressed one when upstream says so.
    if (sample->IsSyncPoint() == S_OK || t->uncompressed) pkt->flags |= AV_PKT_FLAG_KEY;
  } else {
    long long samples = t->blockAlign > 0 ? length / t->blockAlign : 0;
    if (t->blockSamples > 0) samples *= t->blockSamples;
    if (t->frameSamples > 0) {
      samples = MpegAudioSamples(data, static_cast<size_t>(length));
      // A packet that does not start on a frame is taken for one frame, so that time goes on.
      if (samples <= 0) samples = t->frameSamples;
    }
    pkt->pts = pkt->dts = t->nextPts;
    pkt->duration = samples;
    t->nextPts += samples;
    pkt->flags |= AV_PKT_FLAG_KEY;
  }
  const int rc = SendLocked(t, pkt);
  av_packet_free(&pkt);
  return rc < 0 ? failed() : S_OK;
}

int AviMux::SendLocked(Track* t, AVPacket* pkt) {
  pkt->stream_index = t->stream;
  av_packet_rescale_ts(pkt, m_givenTimeBase[static_cast<size_t>(t->stream)], m_format->streams[t->stream]->time_base);
  auto mux = [this](AVPacket* p) {
    // Without interleaving the samples go into the file in the order they came.
    const int rc = Interleaved() ? av_interleaved_write_frame(m_format, p) : av_write_frame(m_format, p);
    av_packet_unref(p);
    return rc;
  };
  if (t->bsf == nullptr) return mux(pkt);
  int rc = av_bsf_send_packet(t->bsf, pkt);
  while (rc >= 0) {
    rc = av_bsf_receive_packet(t->bsf, pkt);
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return 0;
    if (rc >= 0) {
      pkt->stream_index = t->stream;
      rc = mux(pkt);
    }
  }
  return rc;
}

int AviMux::FlushPendingLocked(Track* t, bool all) {
  if (t->blockAlign <= 0 || t->rate <= 0) return 0;
  // A block is one chunk of the file: at most kMaxPcmBlock bytes, however long the interleave
  // time; an interleave time of 0 writes the PCM as it comes.
  const long long blockSamples =
      std::clamp<long long>(av_rescale(m_run.interleave, t->rate, UNITS), 1, kMaxPcmBlock / t->blockAlign);
  const size_t blockBytes = static_cast<size_t>(blockSamples) * static_cast<size_t>(t->blockAlign);
  size_t offset = 0;
  int rc = 0;
  while (rc >= 0 && (t->pending.size() - offset >= blockBytes || (all && t->pending.size() > offset))) {
    const size_t n = std::min(blockBytes, t->pending.size() - offset);
    const long long samples = static_cast<long long>(n) / t->blockAlign;
    AVPacket* pkt = av_packet_alloc();
    if (pkt == nullptr || av_new_packet(pkt, static_cast<int>(n)) < 0) {
      av_packet_free(&pkt);
      return AVERROR(ENOMEM);
    }
    std::memcpy(pkt->data, t->pending.data() + offset, n);
    // The block starts where the samples still waiting began.
    pkt->pts = pkt->dts = t->nextPts - static_cast<long long>(t->pending.size() - offset) / t->blockAlign;
    pkt->duration = samples;
    pkt->flags |= AV_PKT_FLAG_KEY;
    rc = SendLocked(t, pkt);
    av_packet_free(&pkt);
    offset += n;
  }
  t->pending.erase(t->pending.begin(), t->pending.begin() + static_cast<ptrdiff_t>(offset));
  return rc;
}

HRESULT AviMux::FinishLocked() {
  if (m_finished) return S_OK;
  if (!m_started) {
    HRESULT hr = StartLocked();
    if (FAILED(hr)) return hr;
  }
  m_finished = true;
  if (m_failed || m_format == nullptr) return E_FAIL;
  for (Track& t : m_tracks) {
    if (FlushPendingLocked(&t, true) < 0) m_failed = true;
  }
  if (!m_run.compatibilityIndex && !m_failed) {
    // The trailer's legacy index is kept in memory to become the OpenDML index; what the
    // interleaver still holds goes out first, so that the index is all the trailer adds.
    if (Interleaved() && av_interleaved_write_frame(m_format, nullptr) < 0) m_failed = true;
    avio_flush(m_io);
    m_tailStart = m_size;
  }
  if (m_failed || av_write_trailer(m_format) < 0) {
    m_failed = true;
    return E_FAIL;
  }
  avio_flush(m_io);
  PatchHeaderLocked();
  avio_flush(m_io);
  return S_OK;
}

void AviMux::PatchHeaderLocked() {
  AviHeaderMap map;
  if (m_header.size() >= 12 && IsFourcc(m_header, 0, "RIFF")) {
    MapChunks(m_header, 12, static_cast<long long>(m_header.size()), false, &map);
  }
  if (map.strh.size() != m_tracks.size()) return;
  if (!m_run.compatibilityIndex) WriteOpenDmlIndexLocked(map);
  auto put = [this](long long at, uint32_t value) {
    avio_seek(m_io, at, SEEK_SET);
    avio_wl32(m_io, value);
  };
  auto duration = [](const Track& t) -> REFERENCE_TIME {
    return t.video ? t.nextPts * t.frameTime : t.rate > 0 ? av_rescale(t.nextPts, UNITS, t.rate) : 0;
  };
  const Track* video = nullptr;
  for (const Track& t : m_tracks) {
    if (t.video && video == nullptr) video = &t;
  }
  // Every other stream is stretched or squeezed to last as long as the master stream.
  const LONG master = m_run.masterStream;
  if (master >= 0 && master < static_cast<LONG>(m_tracks.size())) {
    const Track& m = m_tracks[static_cast<size_t>(master)];
    const REFERENCE_TIME d = duration(m);
    for (const Track& t : m_tracks) {
      const long long at = map.strh[static_cast<size_t>(t.stream)];
      const uint32_t length = ReadLe32(m_header, at + kStrhLength);
      if (&t == &m || length == 0 || d <= 0) continue;
      int rate = 0, scale = 0;
      av_reduce(&rate, &scale, static_cast<int64_t>(length) * UNITS, d, INT32_MAX);
      if (rate <= 0 || scale <= 0) continue;
      put(at + kStrhScale, static_cast<uint32_t>(scale));
      put(at + kStrhRate, static_cast<uint32_t>(rate));
      if (&t == video && map.avih >= 0) put(map.avih + kAvihMicroSecPerFrame, static_cast<uint32_t>(d / 10 / length));
    }
  }
  // Audio written ahead of the video is the file's skew, counted in video frames.
  if (Interleaved() && m_run.preroll > 0 && video != nullptr && video->frameTime > 0) {
    const auto frames = static_cast<uint32_t>(std::min<REFERENCE_TIME>(m_run.preroll / video->frameTime, UINT32_MAX));
    if (map.avih >= 0) put(map.avih + kAvihInitialFrames, frames);
    for (const Track& t : m_tracks) {
      if (!t.video) put(map.strh[static_cast<size_t>(t.stream)] + kStrhInitialFrames, frames);
    }
  }
}

void AviMux::WriteOpenDmlIndexLocked(const AviHeaderMap& map) {
  // Without a place for every stream's super index the legacy index stays.
  if (map.movi < 0 || map.indexSpace.size() != m_tracks.size() ||
      std::any_of(map.indexSpace.begin(), map.indexSpace.end(), [](long long at) { return at < 0; })) {
    return;
  }
  // FFmpeg's AVI 1.0 index follows the movi list; its offsets count from the list's fourcc.
  const long long moviFourcc = map.movi + 8;
  const long long idx1 = moviFourcc + ReadLe32(m_header, map.movi + 4);
  const long long at = idx1 - m_tailStart;
  if (m_tailStart < 0 || at < 0 || at + 8 > static_cast<long long>(m_tail.size()) || !IsFourcc(m_tail, at, "idx1")) {
    return;
  }
  const long long idx1Size = std::min<long long>(ReadLe32(m_tail, at + 4), static_cast<long long>(m_tail.size()) - at - 8);
  // Each stream's chunks: where their data starts, from the movi fourcc, and their size with
  // bit 31 set on those that are not key frames.
  std::vector<std::vector<std::pair<uint32_t, uint32_t>>> entries(m_tracks.size());
  for (long long e = at + 8; e + 16 <= at + 8 + idx1Size; e += 16) {
    const int stream = (m_tail[e] - '0') * 10 + (m_tail[e + 1] - '0');
    if (stream < 0 || stream >= static_cast<int>(entries.size())) continue;
    const bool key = (ReadLe32(m_tail, e + 4) & 0x10) != 0;  // AVIIF_KEYFRAME
    entries[static_cast<size_t>(stream)].emplace_back(ReadLe32(m_tail, e + 8) + 8,
                                                      ReadLe32(m_tail, e + 12) | (key ? 0u : 0x80000000u));
  }
  // One standard index (ix##) per stream where the legacy index was.
  std::vector<uint8_t> out;
  auto le16 = [&out](uint16_t v) { out.insert(out.end(), {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)}); };
  auto le32 = [&le16](uint32_t v) {
    le16(static_cast<uint16_t>(v));
    le16(static_cast<uint16_t>(v >> 16));
  };
  auto le64 = [&le32](uint64_t v) {
    le32(static_cast<uint32_t>(v));
    le32(static_cast<uint32_t>(v >> 32));
  };
  std::vector<std::pair<long long, uint32_t>> chunks;  // each standard index: where, how large
  for (size_t k = 0; k < entries.size(); ++k) {
    chunks.emplace_back(idx1 + static_cast<long long>(out.size()), static_cast<uint32_t>(32 + 8 * entries[k].size()));
    const char name[4] = {'i', 'x', static_cast<char>('0' + k / 10), static_cast<char>('0' + k % 10)};
    out.insert(out.end(), name, name + 4);
    le32(static_cast<uint32_t>(24 + 8 * entries[k].size()));
    le16(2);     // two longs per entry
    le16(0x100);  // sub type 0; an index of chunks
    le32(static_cast<uint32_t>(entries[k].size()));
    le32(ReadLe32(m_header, map.indexSpace[k] + 8 + 8));  // the stream's chunk id, as the super index has it
    le64(static_cast<uint64_t>(moviFourcc));  // base offset
    le32(0);
    for (const auto& entry : entries[k]) {
      le32(entry.first);
      le32(entry.second);
    }
  }
  const long long legacyEnd = idx1 + 8 + idx1Size;
  const long long end = idx1 + static_cast<long long>(out.size());
  if (end < legacyEnd) {
    // What is left of the legacy index becomes filler (both sizes are multiples of eight).
    out.insert(out.end(), {'J', 'U', 'N', 'K'});
    le32(static_cast<uint32_t>(legacyEnd - end - 8));
  }
  avio_seek(m_io, idx1, SEEK_SET);
  avio_write(m_io, out.data(), static_cast<int>(out.size()));
  if (end > legacyEnd) {
    avio_seek(m_io, 4, SEEK_SET);
    avio_wl32(m_io, static_cast<uint32_t>(end - 8));  // the RIFF grows by what the index adds
  }
  // The super index in each stream list names its standard index.
  for (size_t k = 0; k < chunks.size(); ++k) {
    const long long space = map.indexSpace[k];
    avio_seek(m_io, space, SEEK_SET);
    avio_write(m_io, reinterpret_cast<const unsigned char*>("indx"), 4);
    avio_seek(m_io, space + 8 + 4, SEEK_SET);
    avio_wl32(m_io, 1);  // entries in use
    avio_seek(m_io, space + 8 + 24, SEEK_SET);
    avio_wl64(m_io, static_cast<uint64_t>(chunks[k].first));
    avio_wl32(m_io, chunks[k].second);
    avio_wl32(m_io, ReadLe32(m_header, map.strh[k] + kStrhLength));  // duration in stream ticks
  }
  // The OpenDML header list, with the number of frames of the whole file.
  if (map.odml >= 0) {
    uint32_t frames = 0;
    for (const Track& t : m_tracks) {
      if (t.video && frames == 0) frames = ReadLe32(m_header, map.strh[static_cast<size_t>(t.stream)] + kStrhLength);
    }
    avio_seek(m_io, map.odml, SEEK_SET);
    avio_write(m_io, reinterpret_cast<const unsigned char*>("LIST"), 4);
    avio_seek(m_io, map.odml + 20, SEEK_SET);
    avio_wl32(m_io, frames);
  }
}

void AviMux::FreeLocked() {
  if (m_format != nullptr) {
    m_format->pb = nullptr;
    avformat_free_context(m_format);
    m_format = nullptr;
  }
  if (m_io != nullptr) {
    av_freep(&m_io->buffer);
    avio_context_free(&m_io);
  }
  for (Track& t : m_tracks) av_bsf_free(&t.bsf);
  m_tracks.clear();
  m_givenTimeBase.clear();
  m_header.clear();
  m_headerEnd = -1;
  m_tail.clear();
  m_tailStart = -1;
  m_started = false;
  m_finished = false;
  m_failed = false;
  m_viaStream = false;
  m_position = 0;
  m_size = 0;
}

HRESULT AviMux::OnEndOfStream(int input) {
  bool complete = false;
  {
    std::lock_guard<std::recursive_mutex> lock(m_muxLock);
    if (m_finished) return S_OK;
    if (!m_started) StartLocked();
    Track* t = TrackOfLocked(input);
    if (t != nullptr) {
      t->eos = true;
      if (FlushPendingLocked(t, true) < 0) m_failed = true;
    }
    complete = std::all_of(m_tracks.begin(), m_tracks.end(), [](const Track& x) { return x.eos; });
    if (complete) FinishLocked();
  }
  if (complete) m_output.DeliverEndOfStream();
  return S_OK;
}

int AviMux::WriteBytes(const BYTE* data, int size) {
  // Keep the header's bytes as they are written and patched.
  const long long from = m_position, to = m_position + size;
  const long long limit = m_headerEnd < 0 ? to : std::min(to, m_headerEnd);
  if (from < limit) {
    if (static_cast<long long>(m_header.size()) < limit) m_header.resize(static_cast<size_t>(limit));
    std::memcpy(m_header.data() + from, data, static_cast<size_t>(limit - from));
  }
  // And what the trailer writes, when the index is rewritten.
  if (m_tailStart >= 0 && to > m_tailStart) {
    const long long begin = std::max(from, m_tailStart);
    if (static_cast<long long>(m_tail.size()) < to - m_tailStart) m_tail.resize(static_cast<size_t>(to - m_tailStart));
    std::memcpy(m_tail.data() + (begin - m_tailStart), data + (begin - from), static_cast<size_t>(to - begin));
  }
  int done = 0;
  while (done < size && !m_viaStream) {
    IMediaSample* sample = nullptr;
    if (FAILED(m_output.GetDeliveryBuffer(&sample, nullptr, nullptr, 0)) || sample == nullptr) {
      m_viaStream = true;
      break;
    }
    BYTE* to = nullptr;
    sample->GetPointer(&to);
    const LONG chunk = std::min<LONG>(size - done, sample->GetSize());
    std::memcpy(to, data + done, static_cast<size_t>(chunk));
    sample->SetActualDataLength(chunk);
    REFERENCE_TIME start = m_position;
    REFERENCE_TIME stop = m_position + chunk;
    sample->SetTime(&start, &stop);
    const HRESULT hr = m_output.Deliver(sample);
    sample->Release();
    if (hr != S_OK) {
      // Not taken: these bytes and the rest go through the stream.
      m_viaStream = true;
      break;
    }
    done += chunk;
    m_position += chunk;
  }
  if (done < size) {
    // Referenced: the writer downstream may leave the graph while samples are written.
    IPin* peer = m_output.ReferenceConnected();
    IStream* stream = nullptr;
    const bool seekable = peer != nullptr &&
                          SUCCEEDED(peer->QueryInterface(IID_IStream, reinterpret_cast<void**>(&stream))) &&
                          stream != nullptr;
    if (peer != nullptr) peer->Release();
    if (!seekable) return AVERROR(EIO);
    LARGE_INTEGER at;
    at.QuadPart = m_position;
    ULONG written = 0;
    HRESULT hr = stream->Seek(at, STREAM_SEEK_SET, nullptr);
    if (SUCCEEDED(hr)) hr = stream->Write(data + done, static_cast<ULONG>(size - done), &written);
    stream->Release();
    if (FAILED(hr)) return AVERROR(EIO);
    m_position += size - done;
    done = size;
  }
  m_size = std::max(m_size, m_position);
  return done;
}

// Only moves the number that the next WriteBytes starts from; nothing downstream is touched.
// AVSEEK_FORCE is a flag that can be added to whence, so it is masked off before the switch.
long long AviMux::SeekBytes(long long offset, int whence) {
  switch (whence & ~AVSEEK_FORCE) {
    // A question about the size, not a move: m_position stays where it is.
    case AVSEEK_SIZE: return m_size;
    case SEEK_SET: m_position = offset; break;
    case SEEK_CUR: m_position += offset; break;
    case SEEK_END: m_position = m_size + offset; break;
    default: return AVERROR(EINVAL);
  }
  // A target before the start of the file is moved to offset 0, and that is the position reported
  // back.
  if (m_position < 0) m_position = 0;
  return m_position;
}

// ---- IConfigAviMux / IConfigInterleaving ---------------------------------------------------------

STDMETHODIMP AviMux::SetMasterStream(LONG iStream) {
  if (iStream < -1) return E_INVALIDARG;
  CAutoLock lock(&m_lock);
  m_settings.masterStream = iStream;
  return S_OK;
}

STDMETHODIMP AviMux::GetMasterStream(LONG* pStream) {
  if (pStream == nullptr) return E_POINTER;
  CAutoLock lock(&m_lock);
  *pStream = m_settings.masterStream;
  return S_OK;
}

STDMETHODIMP AviMux::SetOutputCompatibilityIndex(BOOL fOldIndex) {
  CAutoLock lock(&m_lock);
  m_settings.compatibilityIndex = fOldIndex != FALSE ? TRUE : FALSE;
  return S_OK;
}

STDMETHODIMP AviMux::GetOutputCompatibilityIndex(BOOL* pfOldIndex) {
  if (pfOldIndex == nullptr) return E_POINTER;
  CAutoLock lock(&m_lock);
  *pfOldIndex = m_settings.compatibilityIndex;
  return S_OK;
}

STDMETHODIMP AviMux::put_Mode(InterleavingMode mode) {
  if (mode < INTERLEAVE_NONE || mode > INTERLEAVE_NONE_BUFFERED) return E_INVALIDARG;
  CAutoLock lock(&m_lock);
  m_settings.mode = mode;
  return S_OK;
}

STDMETHODIMP AviMux::get_Mode(InterleavingMode* pMode) {
  if (pMode == nullptr) return E_POINTER;
  CAutoLock lock(&m_lock);
  *pMode = m_settings.mode;
  return S_OK;
}

STDMETHODIMP AviMux::put_Interleaving(const REFERENCE_TIME* prtInterleave, const REFERENCE_TIME* prtPreroll) {
  if (prtInterleave == nullptr || prtPreroll == nullptr) return E_POINTER;
  if (*prtInterleave < 0 || *prtPreroll < 0) return E_INVALIDARG;
  CAutoLock lock(&m_lock);
  m_settings.interleave = *prtInterleave;
  m_settings.preroll = *prtPreroll;
  return S_OK;
}

STDMETHODIMP AviMux::get_Interleaving(REFERENCE_TIME* prtInterleave, REFERENCE_TIME* prtPreroll) {
  if (prtInterleave == nullptr || prtPreroll == nullptr) return E_POINTER;
  CAutoLock lock(&m_lock);
  *prtInterleave = m_settings.interleave;
  *prtPreroll = m_settings.preroll;
  return S_OK;
}

}  // namespace zel_platform
