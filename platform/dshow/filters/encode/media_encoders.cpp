// media_encoders.cpp — the libavcodec compressors and their place in the compressor categories.
#include "dshow/filters/encode/media_encoders.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "dshow/filter_registry.h"
#include "dshow/filters/encode/audio_encoder_core.h"
#include "dshow/filters/render/filter_factory.h"
#include "dshow/filters/source/media_types.h"

namespace zel_platform {

// {5A1C7E30-3B6D-4F0A-9E2B-6C1D8F4A7B00}
const CLSID CLSID_CompressorSettingsPage = {0x5A1C7E30, 0x3B6D, 0x4F0A, {0x9E, 0x2B, 0x6C, 0x1D, 0x8F, 0x4A, 0x7B, 0x00}};

namespace {

// UNITS is the 10,000,000 ticks in a second that REFERENCE_TIME counts, so av_rescale_q with this
// base converts between codec ticks and stream times.
constexpr AVRational kMediaTime = {1, static_cast<int>(UNITS)};
constexpr double kDefaultQuality = 0.75;
constexpr LONG kDefaultKeyFrameRate = 12;
// 400,000 ticks, or 40 ms. OpenCodec uses it when the settings carry no positive frame time.
constexpr REFERENCE_TIME kDefaultFrameTime = UNITS / 25;

// The platform's compressors. The CLSIDs are the platform's own: {5A1C7E3x-...-7B0n}.
constexpr GUID Clsid(unsigned n) {
  // The last byte is the only one that depends on n. Two rows with the same n would give two
  // filters one identity.
  return {0x5A1C7E31, 0x3B6D, 0x4F0A, {0x9E, 0x2B, 0x6C, 0x1D, 0x8F, 0x4A, 0x7B, static_cast<unsigned char>(n)}};
}
// A row's index is the template argument of EncoderAt and RegisterEncoder, and the count comes
// from std::size, so a new row is registered without further code. The codec names are looked up
// in libavcodec exactly as they stand here.
const EncoderSpec kSpecs[] = {
    {L"MJPEG Compressor", Clsid(1), true, "mjpeg"},
    {L"MPEG-4 Video Compressor", Clsid(2), true, "mpeg4"},
    {L"WMV7 Video Compressor", Clsid(3), true, "wmv1"},
    {L"WMV8 Video Compressor", Clsid(4), true, "wmv2"},
    {L"MP3 Audio Compressor", Clsid(5), false, "libmp3lame"},
    {L"MP2 Audio Compressor", Clsid(6), false, "mp2"},
    {L"WMA v1 Audio Compressor", Clsid(7), false, "wmav1"},
    {L"WMA v2 Audio Compressor", Clsid(8), false, "wmav2"},
};

// Looked up by encoder name, not by codec id, so the row decides which implementation runs. Null
// when the linked libavcodec was built without it.
const AVCodec* CodecOf(const EncoderSpec& spec) { return avcodec_find_encoder_by_name(spec.codecName); }

// The subtype of what the compressor emits: its codec's FOURCC or wave format tag.
GUID OutputSubtype(const EncoderSpec& spec, const AVCodec* codec) {
  // av_codec_get_tag walks a list of tag tables that ends with a null pointer. The codec is
  // dereferenced here, so it must not be null.
  const AVCodecTag* tags[] = {spec.video ? avformat_get_riff_video_tags() : avformat_get_riff_audio_tags(), nullptr};
  return FourccSubtype(av_codec_get_tag(tags, codec->id));
}

// The JPEG pixel formats are the plain ones at full range; the scaler is asked for those.
AVPixelFormat PlainFormat(AVPixelFormat f, bool* fullRange) {
  *fullRange = true;
  // YUVJ420P comes back as YUV420P with the flag true. YUV420P comes back unchanged with the flag
  // false, since the default branch withdraws the value set in advance.
  switch (f) {
    case AV_PIX_FMT_YUVJ420P: return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: return AV_PIX_FMT_YUV444P;
    default: *fullRange = false; return f;
  }
}

// An opened encoder for the settings; null when the codec refuses them.
AVCodecContext* OpenCodec(const EncoderSpec& spec, const MediaEncoder::Settings& s) {
  // Audio is opened by the shared core from rate, channels and bit rate; the rest of this function
  // is for video. In both cases the caller owns the context and frees it with
  // avcodec_free_context.
  if (!spec.video) return OpenAudioEncoder(spec.codecName, s.sampleRate, s.channels, s.audioBitRate);
  const AVCodec* codec = CodecOf(spec);
  if (codec == nullptr) return nullptr;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  if (ctx == nullptr) return nullptr;
  // With a single thread there is no frame threading, which would hold frames back and delay their
  // packets.
  ctx->thread_count = 1;
  {
    if (s.width <= 0 || s.height <= 0) {
      avcodec_free_context(&ctx);
      return nullptr;
    }
    ctx->width = s.width;
    ctx->height = s.height;
    // The time base is the length of one frame, so a tick is a frame: 400,000 over 10,000,000
    // reduces to 1/25, and the frame rate is its inverse, 25/1.
    const REFERENCE_TIME frameTime = s.frameTime > 0 ? s.frameTime : kDefaultFrameTime;
    int num = 0, den = 0;
    // MPEG-4 allows time base denominators up to 16 bits.
    av_reduce(&num, &den, frameTime, UNITS, 65535);
    ctx->time_base = {num, den};
    ctx->framerate = {den, num};
    // The first format the codec lists is taken, and Receive has the scaler convert to whatever
    // was picked here.
    ctx->pix_fmt = codec->pix_fmts != nullptr ? codec->pix_fmts[0] : AV_PIX_FMT_YUV420P;
    bool fullRange = false;
    // Just the flag matters here, the returned format is dropped: the context keeps the codec's
    // own pixel format and has its range marked as full.
    PlainFormat(ctx->pix_fmt, &fullRange);
    if (fullRange) ctx->color_range = AVCOL_RANGE_JPEG;
    // Zero is passed on and makes every frame a key frame in libavcodec; a negative value means
    // that nothing was set.
    ctx->gop_size = s.keyFrameRate >= 0 ? s.keyFrameRate : kDefaultKeyFrameRate;
    ctx->max_b_frames = 0;  // frames leave in the order they came, each with its own time
    // A bit rate counts only while no quality is set. With a quality, or with neither, the codec
    // runs at a fixed quantiser.
    if (s.bitRate > 0 && s.quality < 0) {
      ctx->bit_rate = s.bitRate;
    } else {
      // Quality 0 to 1 maps to quantiser 31 down to 2, scaled to lambda units by FF_QP2LAMBDA,
      // which is 118. The default 0.75 gives 31 - 21.75 = 9.25, times 118 is 1091.5, rounded to
      // 1092; quality 1 gives 236.
      const double q = s.quality >= 0 ? std::min(1.0, s.quality) : kDefaultQuality;
      ctx->flags |= AV_CODEC_FLAG_QSCALE;
      ctx->global_quality = static_cast<int>(std::lround(FF_QP2LAMBDA * (31.0 - q * 29.0)));
    }
  }
  // avcodec_free_context also sets ctx to null, so the return below hands back null when the codec
  // did not open.
  if (avcodec_open2(ctx, codec, nullptr) < 0) avcodec_free_context(&ctx);
  return ctx;
}

// ---- Audio capabilities: what the codec opens with, the same for every instance -------------

struct AudioCap {
  // The complete type the opened codec described. ChooseFormat compares a caller's type with it
  // byte for byte.
  CMediaType type;
  int rate;
  int channels;
};

// Opens the codec with each combination once and keeps what worked, by codec name, for the whole
// process. The returned reference stays good after the lock is released, because a map does not
// move its entries, nothing is erased, and a list is not changed once it has been filled.
const std::vector<AudioCap>& AudioCapsOf(const EncoderSpec& spec) {
  static std::mutex lock;
  static std::map<std::string, std::vector<AudioCap>> caps;
  std::lock_guard<std::mutex> hold(lock);
  auto found = caps.find(spec.codecName);
  if (found != caps.end()) return found->second;
  std::vector<AudioCap>& list = caps[spec.codecName];
  const AVCodec* codec = CodecOf(spec);
  // The empty list is already in the map by now, so a codec that is missing is not looked up again
  // by later calls.
  if (codec == nullptr) return list;
  std::vector<int> rates;
  if (codec->supported_samplerates != nullptr) {
    // The codec's list of rates ends with a zero.
    for (const int* r = codec->supported_samplerates; *r != 0; ++r) rates.push_back(*r);
  } else {
    rates = {48000, 44100, 32000, 22050, 16000, 11025, 8000};
  }
  // Sorting through reverse iterators puts the highest rate first. With stereo before mono and the
  // higher bit rate before the lower, the first entry that matches in DefaultOutputType is also
  // the best one.
  std::sort(rates.rbegin(), rates.rend());
  for (int rate : rates) {
    for (int channels : {2, 1}) {
      for (LONG perChannel : {64000, 32000}) {
        MediaEncoder::Settings s;
        s.sampleRate = rate;
        s.channels = channels;
        // The rate is per channel: stereo is tried at 128,000 and 64,000 bits per second, mono at
        // 64,000 and 32,000.
        s.audioBitRate = perChannel * channels;
        AVCodecContext* ctx = OpenCodec(spec, s);
        if (ctx == nullptr) continue;
        AudioCap cap{CMediaType(), rate, channels};
        const bool typed = EncodedMediaType(ctx, &cap.type);
        // Freed before the result is tested, so that a codec without a usable type does not leak
        // its context.
        avcodec_free_context(&ctx);
        if (!typed) continue;
        // A codec that settles on the same format for both bit rates lists it once.
        const bool twice = std::any_of(list.begin(), list.end(), [&](const AudioCap& c) {
          return c.type.cbFormat == cap.type.cbFormat && std::memcmp(c.type.pbFormat, cap.type.pbFormat, c.type.cbFormat) == 0;
        });
        if (!twice) list.push_back(std::move(cap));
      }
    }
  }
  return list;
}

bool SameType(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b) {
  // Compares the three GUIDs and the format block; the sample size and the compression flags are
  // left out. The bytes are not touched for an empty block, whose pointer may be null.
  return IsEqualGUID(a.majortype, b.majortype) && IsEqualGUID(a.subtype, b.subtype) &&
         IsEqualGUID(a.formattype, b.formattype) && a.cbFormat == b.cbFormat &&
         (a.cbFormat == 0 || std::memcmp(a.pbFormat, b.pbFormat, a.cbFormat) == 0);
}

// A text into a caller's buffer of *bytes bytes; null buffer: the size is asked for.
void CopyInfoText(const std::wstring& text, LPWSTR buffer, int* bytes) {
  // The count goes both ways: on entry the size of the buffer, on return the bytes needed or
  // written, terminator included. Without a count nothing can be reported, so the text is skipped.
  if (bytes == nullptr) return;
  const int needed = static_cast<int>((text.size() + 1) * sizeof(WCHAR));
  if (buffer == nullptr) {
    *bytes = needed;
    return;
  }
  // A text that does not fit is cut and still terminated. With two-byte characters, 10 bytes hold
  // 5 of them: four of the text and the zero.
  const int chars = std::max(0, *bytes / static_cast<int>(sizeof(WCHAR)));
  // Not even the terminator fits, so the buffer and the count are left as they were.
  if (chars == 0) return;
  const size_t n = std::min<size_t>(text.size(), static_cast<size_t>(chars - 1));
  std::wmemcpy(buffer, text.c_str(), n);
  buffer[n] = 0;
  *bytes = static_cast<int>((n + 1) * sizeof(WCHAR));
}

// Each byte becomes one wide character of the same value, which is right for ASCII. The cast keeps
// bytes above 127 from being sign-extended. Null gives an empty text.
std::wstring Widen(const char* text) {
  std::wstring w;
  for (const char* c = text; c != nullptr && *c != 0; ++c) w.push_back(static_cast<unsigned char>(*c));
  return w;
}

}  // namespace

// ---- Output pin ---------------------------------------------------------------------------------

EncoderOutputPin::EncoderOutputPin(MediaEncoder* filter, HRESULT* phr)
    : CTransformOutputPin(NAME("Encoder Output"), filter, phr, L"XForm Out"), m_encoder(filter) {}

STDMETHODIMP EncoderOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (IsEqualGUID(riid, IID_IAMStreamConfig)) return GetInterface(static_cast<IAMStreamConfig*>(this), ppv);
  // An audio compressor does not offer this interface, so the query goes on to the base class and
  // fails there unless that knows it.
  if (IsEqualGUID(riid, IID_IAMVideoCompression) && m_encoder->m_spec.video) {
    return GetInterface(static_cast<IAMVideoCompression*>(this), ppv);
  }
  return CTransformOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP EncoderOutputPin::SetFormat(AM_MEDIA_TYPE* pmt) { return m_encoder->ChooseFormat(pmt); }

STDMETHODIMP EncoderOutputPin::GetFormat(AM_MEDIA_TYPE** ppmt) {
  if (ppmt == nullptr) return E_POINTER;
  *ppmt = nullptr;
  CMediaType mt;
  // Once connected, the agreed type is reported, even if another was chosen since. Before that it
  // is the type the pin would propose, which needs a choice or a connected input. The caller owns
  // the copy.
  if (IsConnected()) {
    mt = m_mt;
  } else if (!m_encoder->ChosenOrDefault(&mt)) {
    return VFW_E_NOT_CONNECTED;
  }
  *ppmt = CreateMediaType(&mt);
  return *ppmt != nullptr ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP EncoderOutputPin::GetNumberOfCapabilities(int* piCount, int* piSize) {
  if (piCount == nullptr || piSize == nullptr) return E_POINTER;
  if (m_encoder->m_spec.video) {
    // The one video capability is derived from the input's size and frame time, so there is none
    // until the input is connected.
    CMediaType mt;
    *piCount = m_encoder->DefaultOutputType(&mt) ? 1 : 0;
    *piSize = sizeof(VIDEO_STREAM_CONFIG_CAPS);
  } else {
    *piCount = static_cast<int>(AudioCapsOf(m_encoder->m_spec).size());
    *piSize = sizeof(AUDIO_STREAM_CONFIG_CAPS);
  }
  return S_OK;
}

STDMETHODIMP EncoderOutputPin::GetStreamCaps(int iIndex, AM_MEDIA_TYPE** ppmt, BYTE* pSCC) {
  if (ppmt == nullptr || pSCC == nullptr) return E_POINTER;
  *ppmt = nullptr;
  if (iIndex < 0) return E_INVALIDARG;
  if (m_encoder->m_spec.video) {
    CMediaType mt;
    if (!m_encoder->DefaultOutputType(&mt)) return VFW_E_NOT_CONNECTED;
    // S_FALSE, not an error, tells the caller that the enumeration has run past its end.
    if (iIndex > 0) return S_FALSE;
    const VIDEOINFOHEADER* vih = mt.FormatAs<VIDEOINFOHEADER>();
    VIDEO_STREAM_CONFIG_CAPS caps{};
    caps.guid = FORMAT_VideoInfo;
    caps.InputSize = {vih->bmiHeader.biWidth, vih->bmiHeader.biHeight};
    // Smallest and largest are equal because the compressor keeps the size of its input; the frame
    // interval below is fixed for the same reason.
    caps.MinOutputSize = caps.MaxOutputSize = caps.MinCroppingSize = caps.MaxCroppingSize = caps.InputSize;
    caps.MinFrameInterval = caps.MaxFrameInterval = vih->AvgTimePerFrame;
    caps.MinBitsPerSecond = 16000;
    caps.MaxBitsPerSecond = 50000000;
    // The caller passes plain bytes, which must hold at least the size reported by
    // GetNumberOfCapabilities.
    std::memcpy(pSCC, &caps, sizeof caps);
    *ppmt = CreateMediaType(&mt);
  } else {
    const std::vector<AudioCap>& list = AudioCapsOf(m_encoder->m_spec);
    if (static_cast<size_t>(iIndex) >= list.size()) return S_FALSE;
    // Each entry is one exact combination that the codec opened with, so its ranges below have
    // equal ends.
    const AudioCap& cap = list[iIndex];
    AUDIO_STREAM_CONFIG_CAPS caps{};
    caps.guid = MEDIATYPE_Audio;
    caps.MinimumChannels = caps.MaximumChannels = static_cast<ULONG>(cap.channels);
    caps.ChannelsGranularity = 1;
    caps.MinimumBitsPerSample = caps.MaximumBitsPerSample = 16;
    caps.BitsPerSampleGranularity = 16;
    caps.MinimumSampleFrequency = caps.MaximumSampleFrequency = static_cast<ULONG>(cap.rate);
    caps.SampleFrequencyGranularity = 1;
    std::memcpy(pSCC, &caps, sizeof caps);
    *ppmt = CreateMediaType(&cap.type);
  }
  return *ppmt != nullptr ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP EncoderOutputPin::put_KeyFrameRate(LONG KeyFrameRate) {
  CAutoLock hold(&m_encoder->m_settingsLock);
  // Any negative value is stored as -1, meaning unset, and OpenCodec then puts in the default. A
  // running codec is not touched: the setting is read when StartStreaming opens the next one.
  m_encoder->m_keyFrameRate = KeyFrameRate < 0 ? -1 : KeyFrameRate;
  return S_OK;
}
STDMETHODIMP EncoderOutputPin::get_KeyFrameRate(LONG* pKeyFrameRate) {
  if (pKeyFrameRate == nullptr) return E_POINTER;
  CAutoLock hold(&m_encoder->m_settingsLock);
  *pKeyFrameRate = m_encoder->m_keyFrameRate >= 0 ? m_encoder->m_keyFrameRate : kDefaultKeyFrameRate;
  return S_OK;
}
// Frames leave in input order: there are no B-frames to ask for.
STDMETHODIMP EncoderOutputPin::put_PFramesPerKeyFrame(LONG) { return E_NOTIMPL; }
STDMETHODIMP EncoderOutputPin::get_PFramesPerKeyFrame(LONG*) { return E_NOTIMPL; }
STDMETHODIMP EncoderOutputPin::put_Quality(double Quality) {
  if (Quality > 1.0) return E_INVALIDARG;
  CAutoLock hold(&m_encoder->m_settingsLock);
  // Negative means unset, and this is the state in which the bit rate of a chosen format takes
  // effect. Zero is a real setting, the coarsest quantiser.
  m_encoder->m_quality = Quality < 0 ? -1 : Quality;
  return S_OK;
}
STDMETHODIMP EncoderOutputPin::get_Quality(double* pQuality) {
  if (pQuality == nullptr) return E_POINTER;
  CAutoLock hold(&m_encoder->m_settingsLock);
  *pQuality = m_encoder->m_quality >= 0 ? m_encoder->m_quality : kDefaultQuality;
  return S_OK;
}
STDMETHODIMP EncoderOutputPin::put_WindowSize(DWORDLONG) { return E_NOTIMPL; }
STDMETHODIMP EncoderOutputPin::get_WindowSize(DWORDLONG*) { return E_NOTIMPL; }
STDMETHODIMP EncoderOutputPin::GetInfo(LPWSTR pszVersion, int* pcbVersion, LPWSTR pszDescription,
                                       int* pcbDescription, LONG* pDefaultKeyFrameRate,
                                       LONG* pDefaultPFramesPerKey, double* pDefaultQuality,
                                       LONG* pCapabilities) {
  const AVCodec* codec = CodecOf(m_encoder->m_spec);
  // The texts and the numbers are each optional: a null pointer leaves that one out without
  // failing the call.
  CopyInfoText(L"libavcodec " + Widen(av_version_info()), pszVersion, pcbVersion);
  CopyInfoText(codec != nullptr ? Widen(codec->long_name) : std::wstring(), pszDescription, pcbDescription);
  if (pDefaultKeyFrameRate != nullptr) *pDefaultKeyFrameRate = kDefaultKeyFrameRate;
  if (pDefaultPFramesPerKey != nullptr) *pDefaultPFramesPerKey = 0;
  if (pDefaultQuality != nullptr) *pDefaultQuality = kDefaultQuality;
  if (pCapabilities != nullptr) *pCapabilities = CompressionCaps_CanQuality | CompressionCaps_CanKeyFrame;
  return S_OK;
}
STDMETHODIMP EncoderOutputPin::OverrideKeyFrame(LONG) { return E_NOTIMPL; }
STDMETHODIMP EncoderOutputPin::OverrideFrameSize(LONG, LONG) { return E_NOTIMPL; }

// ---- The filter ---------------------------------------------------------------------------------

MediaEncoder::MediaEncoder(LPUNKNOWN outer, HRESULT* phr, const EncoderSpec& spec)
    : CTransformFilter(NAME("Media Encoder"), outer, spec.clsid), m_spec(spec) {
  // Both pins report into one result, and *phr is written on failure only, so an error already
  // stored there by a base constructor is kept. The base class deletes the pins.
  HRESULT hr = S_OK;
  m_pInput = new CTransformInputPin(NAME("Encoder Input"), this, &hr, L"XForm In");
  m_pOutput = new EncoderOutputPin(this, &hr);
  if (FAILED(hr) && phr != nullptr) *phr = hr;
}

MediaEncoder::~MediaEncoder() { CloseCodec(); }

STDMETHODIMP MediaEncoder::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (IsEqualGUID(riid, IID_ISpecifyPropertyPages)) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
  return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP MediaEncoder::GetPages(CAUUID* pPages) {
  if (pPages == nullptr) return E_POINTER;
  // The caller frees this array with CoTaskMemFree, so it must come from the COM allocator.
  pPages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
  if (pPages->pElems == nullptr) {
    pPages->cElems = 0;
    return E_OUTOFMEMORY;
  }
  pPages->cElems = 1;
  pPages->pElems[0] = CLSID_CompressorSettingsPage;
  return S_OK;
}

HRESULT MediaEncoder::CheckInputType(const CMediaType* mtIn) {
  if (m_spec.video) {
    if (!IsEqualGUID(*mtIn->Type(), MEDIATYPE_Video) || !IsEqualGUID(*mtIn->FormatType(), FORMAT_VideoInfo)) {
      return VFW_E_TYPE_NOT_ACCEPTED;
    }
    const VIDEOINFOHEADER* vih = mtIn->FormatAs<VIDEOINFOHEADER>();
    // Zero marks a subtype that is not taken. The bit count in the header must agree with the
    // subtype, because Receive computes its row length from the header.
    const int bits = IsEqualGUID(*mtIn->Subtype(), MEDIASUBTYPE_RGB24) ? 24
                     : IsEqualGUID(*mtIn->Subtype(), MEDIASUBTYPE_RGB32) ? 32 : 0;
    // A negative height is a top-down picture and is accepted. LONG_MIN is refused because its
    // absolute value does not fit an int.
    if (vih == nullptr || bits == 0 || vih->bmiHeader.biBitCount != bits || vih->bmiHeader.biCompression != BI_RGB ||
        vih->bmiHeader.biWidth <= 0 || vih->bmiHeader.biHeight == 0 || vih->bmiHeader.biHeight == LONG_MIN) {
      return VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Only a size the codec opens with connects (some codecs want even or bounded sizes).
    Settings s;
    s.width = vih->bmiHeader.biWidth;
    s.height = std::abs(vih->bmiHeader.biHeight);
    s.frameTime = vih->AvgTimePerFrame;
    // The probe runs with default quality and key frame rate; the real settings come in
    // StartStreaming.
    AVCodecContext* probe = OpenCodec(m_spec, s);
    if (probe == nullptr) return VFW_E_TYPE_NOT_ACCEPTED;
    avcodec_free_context(&probe);
    return S_OK;
  }
  if (!IsEqualGUID(*mtIn->Type(), MEDIATYPE_Audio) || !IsEqualGUID(*mtIn->FormatType(), FORMAT_WaveFormatEx)) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  const WAVEFORMATEX* wfx = mtIn->FormatAs<WAVEFORMATEX>();
  // The block size must match the channels and sample width, for example 2 channels of 16 bits
  // make 4 bytes.
  if (wfx == nullptr || !EncodablePcm(*wfx) || wfx->nChannels == 0 || wfx->nChannels > 8 ||
      wfx->nSamplesPerSec == 0 || wfx->nSamplesPerSec > 768000 ||
      wfx->nBlockAlign != wfx->nChannels * wfx->wBitsPerSample / 8) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  // The input's rate need not be one the codec has, since DefaultOutputType can pick another. It
  // is enough that the codec opens with something.
  return AudioCapsOf(m_spec).empty() ? VFW_E_TYPE_NOT_ACCEPTED : S_OK;
}

bool MediaEncoder::DefaultOutputType(CMediaType* out) {
  // The default follows from the input's format, so without a connected input there is none. A
  // format chosen by SetFormat is not looked at here.
  if (m_pInput == nullptr || !m_pInput->IsConnected()) return false;
  const CMediaType& in = m_pInput->CurrentMediaType();
  if (m_spec.video) {
    const VIDEOINFOHEADER* vih = in.FormatAs<VIDEOINFOHEADER>();
    if (vih == nullptr) return false;
    Settings s;
    s.width = vih->bmiHeader.biWidth;
    s.height = std::abs(vih->bmiHeader.biHeight);
    s.frameTime = vih->AvgTimePerFrame;
    AVCodecContext* ctx = OpenCodec(m_spec, s);
    if (ctx == nullptr) return false;
    const bool ok = EncodedMediaType(ctx, out);
    avcodec_free_context(&ctx);
    return ok;
  }
  const WAVEFORMATEX* wfx = in.FormatAs<WAVEFORMATEX>();
  const std::vector<AudioCap>& caps = AudioCapsOf(m_spec);
  if (wfx == nullptr || caps.empty()) return false;
  // The input's rate and channels when the codec has them, else its channels, else the first.
  const AudioCap* pick = nullptr;
  // Two entries can share rate and channels; the first has the higher bit rate. For 44,100 Hz
  // stereo that is the 128,000 one if the codec took it.
  for (const AudioCap& c : caps) {
    if (c.channels == wfx->nChannels && c.rate == static_cast<int>(wfx->nSamplesPerSec)) {
      pick = &c;
      break;
    }
  }
  // The null test keeps the first match although the loop runs on. Six channels at a rate the
  // codec lacks look for min(6, 2) = 2 and get the stereo entry with the highest rate.
  for (const AudioCap& c : caps) {
    if (pick == nullptr && c.channels == std::min<int>(wfx->nChannels, 2)) pick = &c;
  }
  *out = pick != nullptr ? pick->type : caps.front().type;
  return true;
}

bool MediaEncoder::ChosenOrDefault(CMediaType* out) {
  CMediaType chosen;
  {
    // Copied under the lock, which is released before a codec is opened, so that the setters do
    // not wait for it.
    CAutoLock hold(&m_settingsLock);
    chosen = m_chosen;
  }
  // A fresh CMediaType has this major type, so it stands for no choice. SetFormat with a null
  // pointer brings it back.
  if (IsEqualGUID(chosen.majortype, GUID_NULL)) return DefaultOutputType(out);
  // ChooseFormat accepted this type because it equals one of the listed capabilities, so it can be
  // offered as it is.
  if (!m_spec.video) {
    *out = chosen;
    return true;
  }
  // Video: the chosen format asks for settings; the codec says what comes of them.
  Settings s;
  if (!SettingsFor(chosen, &s)) return false;
  AVCodecContext* ctx = OpenCodec(m_spec, s);
  if (ctx == nullptr) return false;
  const bool ok = EncodedMediaType(ctx, out);
  avcodec_free_context(&ctx);
  return ok;
}

// For audio the output type supplies the settings. For video, size and frame time come from the
// input and the bit rate from the chosen format, while the output type need only be a video one.
bool MediaEncoder::SettingsFor(const CMediaType& output, Settings* s) {
  *s = Settings();
  CMediaType chosen;
  {
    // Read in one go, so that a setter on another thread cannot mix old and new values.
    CAutoLock hold(&m_settingsLock);
    s->keyFrameRate = m_keyFrameRate;
    s->quality = m_quality;
    chosen = m_chosen;
  }
  if (m_spec.video) {
    const VIDEOINFOHEADER* in = m_pInput->CurrentMediaType().FormatAs<VIDEOINFOHEADER>();
    const VIDEOINFOHEADER* vih = output.FormatAs<VIDEOINFOHEADER>();
    if (in == nullptr || vih == nullptr) return false;
    s->width = in->bmiHeader.biWidth;
    s->height = std::abs(in->bmiHeader.biHeight);
    s->frameTime = in->AvgTimePerFrame;
    const VIDEOINFOHEADER* asked = chosen.FormatAs<VIDEOINFOHEADER>();
    // Clamped because a DWORD above 0x7FFFFFFF would turn negative as a LONG.
    if (asked != nullptr) s->bitRate = static_cast<LONG>(std::min<DWORD>(asked->dwBitRate, 0x7FFFFFFF));
    return true;
  }
  const WAVEFORMATEX* wfx = output.FormatAs<WAVEFORMATEX>();
  if (wfx == nullptr) return false;
  s->sampleRate = static_cast<int>(wfx->nSamplesPerSec);
  s->channels = wfx->nChannels;
  // Bytes per second become bits: 16,000 gives 128,000. The clamp comes before the multiplication,
  // so the largest result is 268,435,455 * 8 = 2,147,483,640, which still fits a LONG.
  s->audioBitRate = static_cast<LONG>(std::min<DWORD>(wfx->nAvgBytesPerSec, 0x7FFFFFFF / 8) * 8);
  return true;
}

// The type is checked in full before anything is stored, so a refused call leaves the earlier
// choice in place. Null passes the checks as an empty type and returns the pin to its default.
HRESULT MediaEncoder::ChooseFormat(const AM_MEDIA_TYPE* pmt) {
  CMediaType chosen;
  if (pmt != nullptr) {
    if (m_spec.video) {
      CMediaType def;
      const bool haveDefault = DefaultOutputType(&def);
      // The block's size is checked before the cast, as the caller's type may carry a shorter one
      // or none.
      const VIDEOINFOHEADER* vih = pmt->pbFormat != nullptr && pmt->cbFormat >= sizeof(VIDEOINFOHEADER)
                                       ? reinterpret_cast<const VIDEOINFOHEADER*>(pmt->pbFormat)
                                       : nullptr;
      if (!IsEqualGUID(pmt->majortype, MEDIATYPE_Video) || !IsEqualGUID(pmt->formattype, FORMAT_VideoInfo) ||
          vih == nullptr || !IsEqualGUID(pmt->subtype, OutputSubtype(m_spec, CodecOf(m_spec)))) {
        return VFW_E_INVALIDMEDIATYPE;
      }
      // Without a connected input there is no size to compare with, and the format is taken as a
      // wish. The height's sign gives the row order alone, so it is left out of the comparison.
      if (haveDefault) {
        const VIDEOINFOHEADER* d = def.FormatAs<VIDEOINFOHEADER>();
        if (vih->bmiHeader.biWidth != d->bmiHeader.biWidth ||
            std::abs(vih->bmiHeader.biHeight) != std::abs(d->bmiHeader.biHeight)) {
          return VFW_E_INVALIDMEDIATYPE;
        }
      }
    } else {
      const std::vector<AudioCap>& caps = AudioCapsOf(m_spec);
      // An audio format must equal a listed one to the byte, so callers should pass back what
      // GetStreamCaps gave them.
      auto it = std::find_if(caps.begin(), caps.end(), [&](const AudioCap& c) { return SameType(c.type, *pmt); });
      if (it == caps.end()) return VFW_E_INVALIDMEDIATYPE;
    }
    if (FAILED(chosen.Set(*pmt))) return E_OUTOFMEMORY;
  }
  const bool connected = m_pOutput != nullptr && m_pOutput->IsConnected();
  // While connected, the format may change only with the filter stopped, since the change means a
  // new connection. An unconnected pin can store its choice in any state.
  if (connected && !IsStopped()) return VFW_E_NOT_STOPPED;
  {
    CAutoLock hold(&m_settingsLock);
    m_chosen = chosen;
  }
  // A connected pin takes the new format at once: the graph connects it again.
  if (connected && m_pGraph != nullptr) return m_pGraph->Reconnect(m_pOutput);
  return S_OK;
}

HRESULT MediaEncoder::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) {
  if (FAILED(CheckInputType(mtIn))) return VFW_E_TYPE_NOT_ACCEPTED;
  CMediaType offered;
  if (!ChosenOrDefault(&offered)) return VFW_E_TYPE_NOT_ACCEPTED;
  // The output must be exactly the type the filter would offer now, format block included, so a
  // connection made before a new choice no longer passes and has to be negotiated again.
  return SameType(offered, *mtOut) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT MediaEncoder::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (iPosition < 0) return E_INVALIDARG;
  if (!m_pInput->IsConnected()) return VFW_E_NOT_CONNECTED;
  // One type is offered: the choice or the default.
  if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
  return ChosenOrDefault(pMediaType) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT MediaEncoder::DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pprop) {
  ALLOCATOR_PROPERTIES want = *pprop;
  if (m_spec.video) {
    const VIDEOINFOHEADER* vih = m_pInput->CurrentMediaType().FormatAs<VIDEOINFOHEADER>();
    if (vih == nullptr) return E_UNEXPECTED;
    // Room for a frame that compresses badly, headers and all.
    const LONG frame = vih->bmiHeader.biWidth * std::abs(vih->bmiHeader.biHeight) * 4 + 65536;
    // A larger request already in the properties is kept; these values are minimums.
    want.cBuffers = std::max<LONG>(want.cBuffers, 4);
    want.cbBuffer = std::max<LONG>(want.cbBuffer, frame);
  } else {
    want.cBuffers = std::max<LONG>(want.cBuffers, 8);
    want.cbBuffer = std::max<LONG>(want.cbBuffer, 64 * 1024);
  }
  if (want.cbAlign <= 0) want.cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = pAllocator->SetProperties(&want, &actual);
  if (FAILED(hr)) return hr;
  // SetProperties may succeed with less than was asked, so the size granted is compared with the
  // size wanted.
  return actual.cbBuffer >= want.cbBuffer ? S_OK : E_FAIL;
}

HRESULT MediaEncoder::StartStreaming() {
  // Makes the call repeatable: EndFlush uses it to replace a codec that is still open.
  CloseCodec();
  Settings s;
  if (!SettingsFor(m_pOutput->CurrentMediaType(), &s)) return VFW_E_TYPE_NOT_ACCEPTED;
  if (!m_spec.video) {
    const WAVEFORMATEX* in = m_pInput->CurrentMediaType().FormatAs<WAVEFORMATEX>();
    if (in == nullptr || !m_audio.Open(m_spec.codecName, s.sampleRate, s.channels, s.audioBitRate, *in)) {
      return VFW_E_TYPE_NOT_ACCEPTED;
    }
    m_firstOut = true;
    return S_OK;
  }
  m_codec = OpenCodec(m_spec, s);
  m_frame = av_frame_alloc();
  // Both are tested together because CloseCodec copes with either one being null.
  if (m_codec == nullptr || m_frame == nullptr) {
    CloseCodec();
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  // av_frame_get_buffer works out the planes from format, width and height, so these must be set
  // before it.
  m_frame->format = m_codec->pix_fmt;
  m_frame->width = m_codec->width;
  m_frame->height = m_codec->height;
  m_frame->color_range = m_codec->color_range;
  if (av_frame_get_buffer(m_frame, 0) < 0) {
    CloseCodec();
    return E_OUTOFMEMORY;
  }
  // Timestamps count from zero for each opened codec, and the first sample out of it is marked as
  // a discontinuity.
  m_nextPts = 0;
  m_firstOut = true;
  return S_OK;
}

HRESULT MediaEncoder::StopStreaming() {
  CloseCodec();
  return S_OK;
}

void MediaEncoder::CloseCodec() {
  if (m_codec != nullptr) avcodec_free_context(&m_codec);
  if (m_frame != nullptr) av_frame_free(&m_frame);
  // Null is accepted here, but unlike the two calls above this one does not clear the pointer,
  // which is why the next line does. That makes a second call harmless.
  sws_freeContext(m_scaler);
  m_scaler = nullptr;
  m_audio.Close();
}

HRESULT MediaEncoder::DeliverSample(const uint8_t* data, int size, REFERENCE_TIME start, REFERENCE_TIME stop,
                                    bool key) {
  IMediaSample* sample = nullptr;
  // This can wait until a buffer downstream becomes free. The sample comes with a reference, which
  // each way out below releases.
  HRESULT hr = m_pOutput->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
  if (FAILED(hr)) return hr;
  if (size > sample->GetSize()) {
    sample->Release();
    return E_FAIL;  // a packet larger than any buffer: the stream cannot go on
  }
  BYTE* dst = nullptr;
  sample->GetPointer(&dst);
  std::memcpy(dst, data, size);
  sample->SetActualDataLength(size);
  sample->SetTime(&start, &stop);
  sample->SetSyncPoint(key ? TRUE : FALSE);
  // Set for the first sample after StartStreaming, as nothing before it belongs to the same
  // encoded stream.
  sample->SetDiscontinuity(m_firstOut ? TRUE : FALSE);
  sample->SetPreroll(FALSE);
  m_firstOut = false;
  hr = m_pOutput->Deliver(sample);
  sample->Release();
  return hr;
}

HRESULT MediaEncoder::EncodeFrame(AVFrame* frame) {
  // A null frame tells the codec that no more will come, and it then gives out what it holds. In
  // that case an error does not end the call, so the loop below still collects packets.
  const int sent = avcodec_send_frame(m_codec, frame);
  if (sent < 0 && frame != nullptr) return S_OK;  // a frame the codec refuses is skipped
  AVPacket* pkt = av_packet_alloc();
  if (pkt == nullptr) return E_OUTOFMEMORY;
  HRESULT hr = S_OK;
  // One frame can yield no packet or several. The loop ends when the codec wants more input, has
  // finished or fails, or when delivery fails.
  while (SUCCEEDED(hr) && avcodec_receive_packet(m_codec, pkt) >= 0) {
    const REFERENCE_TIME start = av_rescale_q(pkt->pts, m_codec->time_base, kMediaTime);
    // A packet without a duration counts as one tick. At 1/25, pts 3 starts at 1,200,000 and stops
    // at 1,600,000.
    const REFERENCE_TIME stop = start + av_rescale_q(pkt->duration > 0 ? pkt->duration : 1, m_codec->time_base, kMediaTime);
    hr = DeliverSample(pkt->data, pkt->size, start, stop, (pkt->flags & AV_PKT_FLAG_KEY) != 0);
    // The bytes were copied into the sample, so the packet can be reused at once.
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  return hr;
}

AudioEncoderCore::PacketFn MediaEncoder::AudioOut() {
  return [this](const uint8_t* data, int size, REFERENCE_TIME start, REFERENCE_TIME stop) {
    // Each audio packet is marked as a sync point. The function holds a bare pointer to the filter
    // and must not outlive it.
    return DeliverSample(data, size, start, stop, true);
  };
}

HRESULT MediaEncoder::Receive(IMediaSample* pSample) {
  if (m_pOutput == nullptr || !m_pOutput->IsConnected()) return VFW_E_NOT_CONNECTED;
  BYTE* data = nullptr;
  pSample->GetPointer(&data);
  const LONG size = pSample->GetActualDataLength();
  REFERENCE_TIME start = 0, stop = 0;
  const bool timed = SUCCEEDED(pSample->GetTime(&start, &stop));
  // An empty sample is dropped with success, since an error would stop the stream.
  if (data == nullptr || size <= 0) return S_OK;

  if (!m_spec.video) return m_audio.Feed(data, size, timed, start, AudioOut());
  if (m_codec == nullptr) return VFW_E_WRONG_STATE;

  const VIDEOINFOHEADER* vih = m_pInput->CurrentMediaType().FormatAs<VIDEOINFOHEADER>();
  const BITMAPINFOHEADER& bmi = vih->bmiHeader;
  const int width = bmi.biWidth;
  const int height = std::abs(bmi.biHeight);
  // DIB rows are padded to 4 bytes: 101 pixels at 24 bits take 303 bytes and have a stride of 304.
  const int stride = static_cast<int>(WIDTHBYTES(static_cast<DWORD>(width) * bmi.biBitCount));
  if (size < stride * height) return S_OK;  // a short frame is skipped
  bool fullRange = false;
  const AVPixelFormat dst = PlainFormat(m_codec->pix_fmt, &fullRange);
  // The scaler is reused while its parameters stay the same and otherwise freed and replaced, so
  // the result must go back into m_scaler.
  m_scaler = sws_getCachedContext(m_scaler, width, height, bmi.biBitCount == 24 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_BGRA,
                                  m_codec->width, m_codec->height, dst, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (m_scaler == nullptr) return E_FAIL;
  if (fullRange) {
    int* inv = nullptr;
    int* table = nullptr;
    int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
    // The plain format no longer says that the range is full, so the scaler must be told. The
    // dstRange test spares setting it again for each frame.
    if (sws_getColorspaceDetails(m_scaler, &inv, &srcRange, &table, &dstRange, &brightness, &contrast, &saturation) >= 0 &&
        dstRange != 1) {
      sws_setColorspaceDetails(m_scaler, inv, srcRange, table, 1, brightness, contrast, saturation);
    }
  }
  // The codec may still hold a reference to the picture sent last. This gives the frame buffers of
  // its own in that case, so that scaling does not overwrite a picture in use.
  if (av_frame_make_writable(m_frame) < 0) return E_OUTOFMEMORY;
  // A bottom-up DIB is read from its last row upwards.
  const uint8_t* src[4] = {bmi.biHeight > 0 ? data + static_cast<size_t>(height - 1) * stride : data, nullptr, nullptr,
                           nullptr};
  // For 480 rows of 1,920 bytes, a bottom-up picture starts at offset 479 * 1,920 = 919,680 and
  // steps back one row at a time.
  const int srcStride[4] = {bmi.biHeight > 0 ? -stride : stride, 0, 0, 0};
  sws_scale(m_scaler, src, srcStride, 0, height, m_frame->data, m_frame->linesize);
  int64_t pts = m_nextPts;
  if (timed) {
    // The codec needs rising timestamps, so the sample's time is used only when it lies ahead.
    // With m_nextPts at 5 and a base of 1/25, a start of 4,000,000 gives 10 and leaves a gap,
    // while 1,600,000 gives 4 and the frame keeps 5.
    const int64_t byTime = av_rescale_q(start, kMediaTime, m_codec->time_base);
    if (byTime > pts) pts = byTime;  // a gap in the input stays a gap
  }
  m_frame->pts = pts;
  // A fixed quantiser is taken from each frame, not from the codec's settings.
  m_frame->quality = m_codec->global_quality;
  m_nextPts = pts + 1;
  return EncodeFrame(m_frame);
}

HRESULT MediaEncoder::EndOfStream() {
  // The codec is drained before the base class passes the end of the stream on, because samples
  // must not follow it. The results are dropped, as the end has to be announced in any case.
  if (m_codec != nullptr) EncodeFrame(nullptr);  // what the codec still holds
  m_audio.Finish(AudioOut());
  return CTransformFilter::EndOfStream();
}

HRESULT MediaEncoder::EndFlush() {
  {
    // An encoder cannot be emptied without finishing its stream: it starts afresh.
    CAutoLock lock(&m_csReceive);
    // The lock keeps Receive out while the codec is replaced, and nothing is opened if the filter
    // was not streaming. Timestamps start again at zero. The base call comes afterwards, so
    // downstream leaves the flush when the restart is over.
    if (m_codec != nullptr || m_audio.IsOpen()) StartStreaming();
  }
  return CTransformFilter::EndFlush();
}

// ---- Registration -------------------------------------------------------------------------------

namespace {

// The registry entry holds a creation function per class and no table row, so the row is built
// into the type and each index gets a class of its own.
template <size_t N>
class EncoderAt : public MediaEncoder {
 public:
  EncoderAt(LPUNKNOWN outer, HRESULT* phr) : MediaEncoder(outer, phr, kSpecs[N]) {}
};

template <size_t N>
void RegisterEncoder() {
  const EncoderSpec& spec = kSpecs[N];
  const AVCodec* codec = CodecOf(spec);
  if (codec == nullptr) return;  // this FFmpeg build lacks the encoder
  RegisteredFilter f;
  f.clsid = spec.clsid;
  f.name = spec.friendlyName;
  // Graph building passes over filters with this merit in DirectShow, so a compressor gets into a
  // graph when it is asked for.
  f.merit = kMeritDoNotUse;
  f.category = spec.video ? CLSID_VideoCompressorCategory : CLSID_AudioCompressorCategory;
  if (spec.video) {
    // The input pin comes first, then the output pin, whose entry begins with true. The output
    // subtype is the one ChooseFormat demands.
    f.pins = {{false, false, false, {{MEDIATYPE_Video, MEDIASUBTYPE_RGB24}, {MEDIATYPE_Video, MEDIASUBTYPE_RGB32}}},
              {true, false, false, {{MEDIATYPE_Video, OutputSubtype(spec, codec)}}}};
  } else {
    f.pins = {{false, false, false, {{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}}},
              {true, false, false, {{MEDIATYPE_Audio, OutputSubtype(spec, codec)}}}};
  }
  f.create = &CreateBaseFilter<EncoderAt<N>>;
  RegisterStockFilter(f);
}

// Calls RegisterEncoder for each index in table order. The result exists so that the call can
// initialise a constant.
template <size_t... N>
bool RegisterEncoders(std::index_sequence<N...>) {
  (RegisterEncoder<N>(), ...);
  return true;
}

// Registration happens while the program's static objects are set up, as a side effect of this
// initialiser. kSpecs is defined earlier in the same file, so it is ready by then.
const bool kEncodersRegistered = RegisterEncoders(std::make_index_sequence<std::size(kSpecs)>());

}  // namespace

const EncoderSpec* EncoderSpecNamed(const std::wstring& friendlyName) {
  for (const EncoderSpec& spec : kSpecs) {
    // The name must match exactly, case included. A known name whose codec is missing gives null
    // just like an unknown one. The pointer refers to the static table and is not to be freed.
    if (friendlyName == spec.friendlyName) return CodecOf(spec) != nullptr ? &spec : nullptr;
  }
  return nullptr;
}

}  // namespace zel_platform
