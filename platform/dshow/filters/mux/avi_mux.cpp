// avi_mux.cpp — the "AVI Mux" stock filter, around FFmpeg's AVI muxer.
#include "dshow/filters/mux/avi_mux.h"

#include <dvdmedia.h>
#include <mmreg.h>
#include <uuids.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
}

#include "dshow/filter_registry.h"
#include "dshow/filters/render/filter_factory.h"

namespace zel_platform {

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
// In 100 ns units: 10,000,000 / 25 = 400,000, or 40 ms a frame. It stays in force when the format
// block gives no positive frame time, so the division by frameTime in WritePacketLocked never
// meets zero.
constexpr REFERENCE_TIME kDefaultFrameTime = UNITS / 25;

// What a connection's media type means to the muxer.
struct TrackFormat {
  bool video = false;
  AVCodecID codec = AV_CODEC_ID_NONE;
  // Zero leaves the choice of tag to the muxer, as for raw RGB.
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
  // Codec private data: what follows the bitmap header or the WAVEFORMATEX.
  const BYTE* extra = nullptr;
  // The bytes are not copied here: extra points into the media type's own format block, so they
  // must be used while that block is alive. StartLocked copies them into the stream's extradata.
  size_t extraSize = 0;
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

// Finds the bitmap header inside either kind of video block and fills f from it. headerOffset
// remembers where that header starts, because the private data is located relative to it. On
// false, f may be partly filled and must not be used.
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
  // Height may be negative (top-down rows) but not zero. The sign is kept in f->height because
  // StartLocked decides from it whether rows need reversing.
  if (bmi->biWidth <= 0 || bmi->biHeight == 0) return false;
  f->video = true;
  f->width = bmi->biWidth;
  f->height = bmi->biHeight;
  f->bits = bmi->biBitCount;
  if (bmi->biCompression == BI_RGB || bmi->biCompression == BI_BITFIELDS) {
    // Only 24 and 32 bits pass, the two sizes StartLocked maps to a pixel format (BGR24 and BGRA).
    if (f->bits != 24 && f->bits != 32) return false;
    f->uncompressedRgb = true;
    f->codec = AV_CODEC_ID_RAWVIDEO;
    f->tag = 0;
  } else {
    const AVCodecTag* const tables[] = {avformat_get_riff_video_tags(), nullptr};
    f->codec = av_codec_get_id(tables, bmi->biCompression);
    f->tag = bmi->biCompression;
    if (f->codec == AV_CODEC_ID_NONE) return false;
    // Codec private data follows a bitmap header that says it is longer than its 40 bytes.
    const size_t end = headerOffset + std::min<size_t>(bmi->biSize, mt.FormatLength() - headerOffset);
    // Both lengths are checked: the size the header claims and the bytes the block really holds. A
    // biSize of 56 in a long enough block gives 16 bytes of private data; if only 50 bytes remain
    // after headerOffset, it gives 10; a biSize of 40 gives none.
    if (bmi->biSize > sizeof(BITMAPINFOHEADER) && end > headerOffset + sizeof(BITMAPINFOHEADER)) {
      f->extra = mt.Format() + headerOffset + sizeof(BITMAPINFOHEADER);
      f->extraSize = end - headerOffset - sizeof(BITMAPINFOHEADER);
    }
  }
  return true;
}

bool ReadAudioFormat(const CMediaType& mt, TrackFormat* f) {
  // The shortest block accepted is a PCMWAVEFORMAT, 16 bytes, which ends before the cbSize field
  // of a WAVEFORMATEX.
  if (!IsEqualGUID(*mt.FormatType(), FORMAT_WaveFormatEx) || mt.FormatLength() < sizeof(PCMWAVEFORMAT)) return false;
  WAVEFORMATEX wfx{};
  // Copying into a zeroed local lets a 16-byte block be read as a WAVEFORMATEX without reading
  // past its end.
  std::memcpy(&wfx, mt.Format(), std::min<size_t>(sizeof(wfx), mt.FormatLength()));
  // A 17-byte block would bring in just half of cbSize, so the field counts only when the whole
  // structure is there.
  if (mt.FormatLength() < sizeof(WAVEFORMATEX)) wfx.cbSize = 0;
  // Zero channels, rate or block size is refused: the rate becomes the denominator of the stream's
  // time base and the block size divides byte counts into samples.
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
    // cbSize is only a claim, so it is cut to what the block holds: cbSize 32 with 20 bytes after
    // the WAVEFORMATEX yields 20. PCM found by PcmCodec never gets here and carries no private
    // data.
    f->extraSize = std::min<size_t>(wfx.cbSize, available);
    if (f->extraSize > 0) f->extra = mt.Format() + sizeof(WAVEFORMATEX);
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

AviMuxInputPin::AviMuxInputPin(AviMux* filter, HRESULT* phr, LPCWSTR name, int index)
    : CBaseInputPin(NAME("AVI Mux input"), filter, &filter->m_lock, phr, name), m_mux(filter), m_index(index) {}

HRESULT AviMuxInputPin::CheckMediaType(const CMediaType* pmt) {
  if (pmt == nullptr) return E_POINTER;
  TrackFormat f;
  return ReadFormat(*pmt, &f) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// The new spare input is made only after the base class has accepted the connection, so a failed
// attempt adds no pin.
HRESULT AviMuxInputPin::CompleteConnect(IPin* pReceivePin) {
  HRESULT hr = CBaseInputPin::CompleteConnect(pReceivePin);
  if (FAILED(hr)) return hr;
  m_mux->OnInputConnected();
  return S_OK;
}

// Samples pass the base class checks first, then wait for m_muxLock, so packets from different
// inputs enter the muxer one at a time. Failure is tested before completion; after a normal
// finish, S_FALSE tells upstream to stop sending.
STDMETHODIMP AviMuxInputPin::Receive(IMediaSample* pSample) {
  HRESULT hr = CBaseInputPin::Receive(pSample);
  if (hr != S_OK) return hr;
  std::lock_guard<std::recursive_mutex> lock(m_mux->m_muxLock);
  if (m_mux->m_failed) return E_FAIL;
  if (m_mux->m_finished) return S_FALSE;
  // Starting this late means that every input connected by the first sample gets its stream, since
  // the streams have to be declared before the header is written.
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

// Muxer state is cleared only when leaving the stopped state. Pausing a running graph keeps the
// file open, and later samples go on in it.
STDMETHODIMP AviMux::Pause() {
  CAutoLock lock(&m_lock);
  if (m_State == State_Stopped) {
    // Every run writes a file of its own.
    std::lock_guard<std::recursive_mutex> mux(m_muxLock);
    FreeLocked();
  }
  return CBaseFilter::Pause();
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
  // Set before anything can fail, so a failed start is not tried again for each sample. m_failed
  // makes later calls to Receive return E_FAIL until FreeLocked resets both.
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
    AVStream* st = avformat_new_stream(m_format, nullptr);
    if (st == nullptr) return fail("no stream");
    AVCodecParameters* par = st->codecpar;
    par->codec_id = f.codec;
    par->codec_tag = f.tag;
    par->bit_rate = f.bitRate;
    Track t{};
    t.pin = pin;
    t.stream = st->index;
    t.video = f.video;
    if (f.video) {
      par->codec_type = AVMEDIA_TYPE_VIDEO;
      par->width = f.width;
      par->height = std::abs(f.height);
      par->bits_per_coded_sample = f.bits;
      if (f.uncompressedRgb) par->format = f.bits == 24 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_BGRA;
      int num = 0, den = 0;
      // One tick of the time base is one frame: 400,000 / 10,000,000 reduces to 1/25, and the
      // frame rate is its inverse, 25/1. Video timestamps can then be plain frame numbers.
      av_reduce(&num, &den, f.frameTime, UNITS, INT32_MAX);
      st->time_base = AVRational{num, den};
      st->avg_frame_rate = AVRational{den, num};
      t.frameTime = f.frameTime;
      t.uncompressed = f.uncompressedRgb;
      t.flipRows = f.uncompressedRgb && f.height > 0;
      // DIB rows are padded to a multiple of four bytes. A 5-pixel row at 24 bits takes 15 bytes
      // and is stored in 16.
      t.rowBytes = ((f.width * f.bits / 8) + 3) & ~3;
      t.rows = std::abs(f.height);
    } else {
      par->codec_type = AVMEDIA_TYPE_AUDIO;
      par->sample_rate = f.rate;
      av_channel_layout_default(&par->ch_layout, f.channels);
      par->block_align = f.blockAlign;
      par->bits_per_coded_sample = f.bits;
      // One tick is one audio sample, which lets WritePacketLocked use its running sample count as
      // the timestamp.
      st->time_base = AVRational{1, f.rate};
      t.blockAlign = f.blockAlign;
    }
    if (f.extraSize > 0) {
      // FFmpeg requires zeroed padding after extradata, because its parsers may read beyond the
      // stated size. extradata_size leaves the padding out.
      par->extradata = static_cast<uint8_t*>(av_mallocz(f.extraSize + AV_INPUT_BUFFER_PADDING_SIZE));
      if (par->extradata == nullptr) return fail("out of memory");
      std::memcpy(par->extradata, f.extra, f.extraSize);
      par->extradata_size = static_cast<int>(f.extraSize);
    }
    m_tracks.push_back(t);
  }
  // This must come from av_malloc, since FFmpeg may free or replace the buffer. Until
  // avio_alloc_context succeeds it belongs to this function, hence the av_free on failure.
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
  if (buffer == nullptr) return fail("out of memory");
  m_io = avio_alloc_context(buffer, kIoBufferSize, 1, this, nullptr, &WriteCallback, &SeekCallback);
  if (m_io == nullptr) {
    av_free(buffer);
    return fail("no I/O context");
  }
  // The muxer goes back to fill in sizes in the header only if the output is marked seekable.
  m_io->seekable = AVIO_SEEKABLE_NORMAL;
  m_format->pb = m_io;
  // The stream's time bases as given here: the muxer may choose others in write_header.
  std::vector<AVRational> given;
  for (unsigned i = 0; i < m_format->nb_streams; ++i) given.push_back(m_format->streams[i]->time_base);
  // Writing the header can already call WriteBytes, so the I/O context has to be attached first.
  if (avformat_write_header(m_format, nullptr) < 0) return fail("header not written");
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

  AVPacket* pkt = av_packet_alloc();
  if (pkt == nullptr || av_new_packet(pkt, length) < 0) {
    av_packet_free(&pkt);
    return E_OUTOFMEMORY;
  }
  // Rows are reversed only if the sample is exactly one picture of the expected size; otherwise it
  // is copied as it came. For 4x2 at 24 bits, rowBytes is 12 and a 24-byte sample matches: output
  // row 0 is read from offset 12, output row 1 from offset 0.
  if (t->flipRows && static_cast<long long>(t->rowBytes) * t->rows == length) {
    // Bottom-up rows in, top-down rows out.
    for (LONG r = 0; r < t->rows; ++r) {
      std::memcpy(pkt->data + static_cast<size_t>(r) * t->rowBytes,
                  data + static_cast<size_t>(t->rows - 1 - r) * t->rowBytes, static_cast<size_t>(t->rowBytes));
    }
  } else {
    std::memcpy(pkt->data, data, static_cast<size_t>(length));
  }
  pkt->stream_index = t->stream;
  if (t->video) {
    long long pts = t->nextPts;
    REFERENCE_TIME start = 0, stop = 0;
    if (SUCCEEDED(sample->GetTime(&start, &stop)) && start >= 0) {
      // Rounds the start time to the nearest frame slot, but never to one already used, so
      // timestamps always rise. With 400,000 units a frame, a start of 1,210,000 gives (1,210,000
      // + 200,000) / 400,000 = 3; if nextPts was 2, slot 2 stays empty. A sample without a time,
      // or with a negative one, takes nextPts.
      pts = std::max<long long>(t->nextPts, (start + t->frameTime / 2) / t->frameTime);
    }
    pkt->pts = pkt->dts = pts;
    pkt->duration = 1;
    t->nextPts = pts + 1;
    // Every uncompressed frame stands alone; a compressed one when upstream says so.
    if (sample->IsSyncPoint() == S_OK || t->uncompressed) pkt->flags |= AV_PKT_FLAG_KEY;
  } else {
    // Whole sample frames in the buffer: 4,096 bytes of 16-bit stereo, with a blockAlign of 4,
    // make 1,024. The sample's own start time is not consulted for audio.
    const long long samples = t->blockAlign > 0 ? length / t->blockAlign : 0;
    pkt->pts = pkt->dts = t->nextPts;
    pkt->duration = samples;
    t->nextPts += samples;
    pkt->flags |= AV_PKT_FLAG_KEY;
  }
  // nextPts counts in the time base chosen in StartLocked, while the muxer expects the stream's
  // present one, which write_header may have changed. Only the packet is converted; the running
  // count is not.
  av_packet_rescale_ts(pkt, m_givenTimeBase[static_cast<size_t>(t->stream)], m_format->streams[t->stream]->time_base);
  // The muxer may hold the packet back until other streams catch up, so success does not mean its
  // bytes have gone downstream. The call takes over the packet's data, and the free below releases
  // just the emptied packet structure.
  const int rc = av_interleaved_write_frame(m_format, pkt);
  av_packet_free(&pkt);
  if (rc < 0) {
    m_failed = true;
    NotifyEvent(EC_ERRORABORT, E_FAIL, 0);
    return E_FAIL;
  }
  return S_OK;
}

HRESULT AviMux::FinishLocked() {
  if (m_finished) return S_OK;
  if (!m_started) {
    HRESULT hr = StartLocked();
    if (FAILED(hr)) return hr;
  }
  // Set before the trailer is written, so a failure there is not followed by a second attempt.
  m_finished = true;
  if (m_failed || m_format == nullptr) return E_FAIL;
  if (av_write_trailer(m_format) < 0) {
    m_failed = true;
    return E_FAIL;
  }
  avio_flush(m_io);
  return S_OK;
}

// Returns the muxer to its state before a run, and does no harm when nothing was allocated. It
// writes no trailer: a file worth keeping must go through FinishLocked first.
void AviMux::FreeLocked() {
  if (m_format != nullptr) {
    m_format->pb = nullptr;
    avformat_free_context(m_format);
    m_format = nullptr;
  }
  if (m_io != nullptr) {
    // The buffer is freed through m_io because FFmpeg may have replaced the one allocated in
    // StartLocked, and avio_context_free does not release it.
    av_freep(&m_io->buffer);
    avio_context_free(&m_io);
  }
  m_tracks.clear();
  m_givenTimeBase.clear();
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
    // An input can end before any sample has arrived. The tracks must exist by then: all_of is
    // true for an empty list, so the first input to end would otherwise finish the file for all of
    // them.
    if (!m_started) StartLocked();
    Track* t = TrackOfLocked(input);
    if (t != nullptr) t->eos = true;
    complete = std::all_of(m_tracks.begin(), m_tracks.end(), [](const Track& x) { return x.eos; });
    if (complete) FinishLocked();
  }
  // Sent after m_muxLock is released and after the trailer bytes have been delivered. The early
  // return on m_finished keeps it from being sent twice.
  if (complete) m_output.DeliverEndOfStream();
  return S_OK;
}

// Delivers the bytes as samples while downstream takes them and sends the remainder through the
// peer's IStream. It returns the full size or AVERROR(EIO). Once set, m_viaStream stays on until
// FreeLocked, so later writes go straight to the stream.
int AviMux::WriteBytes(const BYTE* data, int size) {
  int done = 0;
  while (done < size && !m_viaStream) {
    IMediaSample* sample = nullptr;
    if (FAILED(m_output.GetDeliveryBuffer(&sample, nullptr, nullptr, 0)) || sample == nullptr) {
      m_viaStream = true;
      break;
    }
    BYTE* to = nullptr;
    sample->GetPointer(&to);
    // The allocator may have granted smaller buffers than asked for. With 40,000-byte samples, a
    // 65,536-byte write at position 0 becomes two: 40,000 bytes timed 0 to 40,000, then 25,536
    // timed 40,000 to 65,536.
    const LONG chunk = std::min<LONG>(size - done, sample->GetSize());
    std::memcpy(to, data + done, static_cast<size_t>(chunk));
    sample->SetActualDataLength(chunk);
    REFERENCE_TIME start = m_position;
    REFERENCE_TIME stop = m_position + chunk;
    sample->SetTime(&start, &stop);
    const HRESULT hr = m_output.Deliver(sample);
    sample->Release();
    // S_FALSE counts as a refusal too. done and m_position have not moved yet, so this same chunk
    // is written again through the stream.
    if (hr != S_OK) {
      // Not taken: these bytes and the rest go through the stream.
      m_viaStream = true;
      break;
    }
    done += chunk;
    m_position += chunk;
  }
  if (done < size) {
    IPin* peer = m_output.GetConnected();
    IStream* stream = nullptr;
    if (peer == nullptr || FAILED(peer->QueryInterface(IID_IStream, reinterpret_cast<void**>(&stream))) ||
        stream == nullptr) {
      return AVERROR(EIO);
    }
    LARGE_INTEGER at;
    at.QuadPart = m_position;
    ULONG written = 0;
    // The stream keeps a position of its own, which neither delivered samples nor SeekBytes move,
    // so each write seeks to the absolute offset first.
    HRESULT hr = stream->Seek(at, STREAM_SEEK_SET, nullptr);
    if (SUCCEEDED(hr)) hr = stream->Write(data + done, static_cast<ULONG>(size - done), &written);
    stream->Release();
    if (FAILED(hr)) return AVERROR(EIO);
    m_position += size - done;
    done = size;
  }
  // The size is the furthest point reached, not the last position. After 1,000,000 bytes, going
  // back to offset 4 to patch 4 bytes leaves m_position at 8 and m_size at 1,000,000.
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
  // -1 is the lowest value accepted and also the initial setting. There is no upper check against
  // the number of inputs.
  if (iStream < -1) return E_INVALIDARG;
  CAutoLock lock(&m_lock);
  m_masterStream = iStream;
  return S_OK;
}

STDMETHODIMP AviMux::GetMasterStream(LONG* pStream) {
  if (pStream == nullptr) return E_POINTER;
  CAutoLock lock(&m_lock);
  *pStream = m_masterStream;
  return S_OK;
}

STDMETHODIMP AviMux::SetOutputCompatibilityIndex(BOOL fOldIndex) {
  CAutoLock lock(&m_lock);
  // Any nonzero value is stored as TRUE, so the getter returns exactly TRUE or FALSE.
  m_compatibilityIndex = fOldIndex != FALSE ? TRUE : FALSE;
  return S_OK;
}

STDMETHODIMP AviMux::GetOutputCompatibilityIndex(BOOL* pfOldIndex) {
  if (pfOldIndex == nullptr) return E_POINTER;
  CAutoLock lock(&m_lock);
  *pfOldIndex = m_compatibilityIndex;
  return S_OK;
}

STDMETHODIMP AviMux::put_Mode(InterleavingMode mode) {
  // The range test relies on INTERLEAVE_NONE and INTERLEAVE_NONE_BUFFERED being the first and last
  // values of the enumeration.
  if (mode < INTERLEAVE_NONE || mode > INTERLEAVE_NONE_BUFFERED) return E_INVALIDARG;
  CAutoLock lock(&m_lock);
  m_mode = mode;
  return S_OK;
}

STDMETHODIMP AviMux::get_Mode(InterleavingMode* pMode) {
  if (pMode == nullptr) return E_POINTER;
  CAutoLock lock(&m_lock);
  *pMode = m_mode;
  return S_OK;
}

STDMETHODIMP AviMux::put_Interleaving(const REFERENCE_TIME* prtInterleave, const REFERENCE_TIME* prtPreroll) {
  if (prtInterleave == nullptr || prtPreroll == nullptr) return E_POINTER;
  // Both times are checked before either is stored, so a bad pair leaves the earlier settings
  // unchanged. Zero is allowed for both.
  if (*prtInterleave < 0 || *prtPreroll < 0) return E_INVALIDARG;
  CAutoLock lock(&m_lock);
  m_interleave = *prtInterleave;
  m_preroll = *prtPreroll;
  return S_OK;
}

STDMETHODIMP AviMux::get_Interleaving(REFERENCE_TIME* prtInterleave, REFERENCE_TIME* prtPreroll) {
  if (prtInterleave == nullptr || prtPreroll == nullptr) return E_POINTER;
  CAutoLock lock(&m_lock);
  *prtInterleave = m_interleave;
  *prtPreroll = m_preroll;
  return S_OK;
}

}  // namespace zel_platform
