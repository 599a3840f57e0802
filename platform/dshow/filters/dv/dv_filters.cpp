// dv_filters.cpp — "DV Splitter", "DV Video Decoder" and "DV Muxer" (see dv_filters.h).
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include "dshow/filters/dv/dv_filters.h"

#include <uuids.h>

#include <algorithm>
#include <cstring>

#include "devices/dv_tape.h"
#include "dshow/filter_registry.h"
#include "dshow/filters/dv/dv_types.h"
#include "dshow/filters/render/filter_factory.h"

namespace zel_platform {

namespace {

// The splitter and the muxer use one fixed sound format: 48 kHz, stereo, 16 bits. One sample of
// both channels is therefore 4 bytes, and the plain 4s in kMaxFrameAudioBytes, TakeAudio,
// WriteAudio and WriteHeldVideo rely on it, so a change here has to reach them too.
constexpr int kAudioRate = 48000;
constexpr int kAudioChannels = 2;
// The most audio one frame carries: 1920 samples at 25 Hz (1602 at 29.97), 4 bytes each.
constexpr long kMaxFrameAudioBytes = 1920 * 4;

// Frames of video the muxer holds while it waits for their sound (two seconds at 25 Hz); a
// frame beyond them goes out with silence, so a sound stream that stalls cannot stall the video.
constexpr size_t kMaxHeldFrames = 50;

// The samples the first `frames` frames carry: 1920 each at 25 Hz; at 29.97 Hz five frames
// carry 8008 between them (1600 or 1602 each), so this is at most two samples more than the
// muxer takes.
int64_t AudioSamplesFor(int64_t frames, bool pal) { return pal ? frames * 1920 : (frames * 8008 + 4) / 5; }

// The DV decoder's resolution page (the platform's own page).
// {6E8D4A20-310C-11D0-B79A-00AA003767A7}
const CLSID kDvDecoderPage = {0x6E8D4A20, 0x310C, 0x11D0, {0xB7, 0x9A, 0x00, 0xAA, 0x00, 0x37, 0x67, 0xA7}};

// Builds the one sound type the splitter offers. The derived fields come out as a block of 2 * 2 =
// 4 bytes and 48000 * 4 = 192000 bytes per second. SetFormat copies the block, so the local
// structure may go out of scope.
void MakePcmType(CMediaType* mt) {
  mt->InitMediaType();
  mt->SetType(&MEDIATYPE_Audio);
  mt->SetSubtype(&MEDIASUBTYPE_PCM);
  mt->SetFormatType(&FORMAT_WaveFormatEx);
  WAVEFORMATEX wfx{};
  wfx.wFormatTag = WAVE_FORMAT_PCM;
  wfx.nChannels = kAudioChannels;
  wfx.nSamplesPerSec = kAudioRate;
  wfx.wBitsPerSample = 16;
  wfx.nBlockAlign = kAudioChannels * 2;
  wfx.nAvgBytesPerSec = kAudioRate * wfx.nBlockAlign;
  mt->SetFormat(reinterpret_cast<BYTE*>(&wfx), sizeof wfx);
  mt->SetSampleSize(wfx.nBlockAlign);
}

// Accepts just the format MakePcmType describes. The length and pointer are tested before the
// cast, so a block too short for a full WAVEFORMATEX, such as a 16-byte PCMWAVEFORMAT, is refused
// rather than read past its end.
bool IsOurPcm(const AM_MEDIA_TYPE& mt) {
  if (!IsEqualGUID(mt.majortype, MEDIATYPE_Audio) || !IsEqualGUID(mt.subtype, MEDIASUBTYPE_PCM) ||
      !IsEqualGUID(mt.formattype, FORMAT_WaveFormatEx) || mt.cbFormat < sizeof(WAVEFORMATEX) || mt.pbFormat == nullptr) {
    return false;
  }
  const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
  return wfx->nChannels == kAudioChannels && wfx->nSamplesPerSec == kAudioRate && wfx->wBitsPerSample == 16;
}

// Raises the other side's wishes to this pin's minimum and never lowers them: a request for 2
// buffers against a minimum of 4 becomes 4, while a request for 10 stays 10. The allocator may
// grant something else, so the granted buffer size is checked again; the granted count is not.
HRESULT SizeAllocator(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props, long bytes, long buffers) {
  props->cBuffers = std::max<long>(props->cBuffers, buffers);
  props->cbBuffer = std::max<long>(props->cbBuffer, bytes);
  props->cbAlign = std::max<long>(props->cbAlign, 1);
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = alloc->SetProperties(props, &actual);
  if (FAILED(hr)) return hr;
  return actual.cbBuffer < bytes ? E_FAIL : S_OK;
}

// Copies a sample's bytes and times into a fresh sample of `pin` and delivers it.
HRESULT DeliverBytes(CBaseOutputPin* pin, const uint8_t* bytes, long size, IMediaSample* timing) {
  // An unconnected pin counts as success, so the splitter runs with just one of its outputs in
  // use.
  if (!pin->IsConnected()) return S_OK;
  IMediaSample* out = nullptr;
  HRESULT hr = pin->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
  if (FAILED(hr)) return hr;
  BYTE* p = nullptr;
  // The buffer is checked against the payload before the copy. GetDeliveryBuffer handed over a
  // reference, so every exit from here on has to release the sample.
  if (FAILED(hr = out->GetPointer(&p)) || out->GetSize() < size) {
    out->Release();
    return FAILED(hr) ? hr : E_FAIL;
  }
  std::memcpy(p, bytes, static_cast<size_t>(size));
  out->SetActualDataLength(size);
  out->SetSyncPoint(TRUE);
  if (timing != nullptr) {
    REFERENCE_TIME start = 0, stop = 0;
    HRESULT t = timing->GetTime(&start, &stop);
    // A sample may carry a start without a stop. GetTime then succeeds with VFW_S_NO_STOP_TIME and
    // leaves no usable stop value, so null is passed on in its place.
    if (SUCCEEDED(t)) out->SetTime(&start, t == VFW_S_NO_STOP_TIME ? nullptr : &stop);
    out->SetDiscontinuity(timing->IsDiscontinuity() == S_OK);
  }
  hr = pin->Deliver(out);
  out->Release();
  return hr;
}

// Reads one DV frame out of memory for FFmpeg's demuxer.
struct MemoryReader {
  // Borrowed, not owned: the frame has to outlive the reader, which holds in AudioOf because both
  // last for that one call.
  const uint8_t* data;
  size_t size;
  // Read position. Read never moves it past `size`, so the unsigned subtraction there cannot wrap.
  size_t at = 0;
  static int Read(void* opaque, uint8_t* buf, int want) {
    auto* r = static_cast<MemoryReader*>(opaque);
    const size_t n = std::min(static_cast<size_t>(want), r->size - r->at);
    // FFmpeg expects AVERROR_EOF at the end of the data, not a count of zero. With 100 bytes left
    // and 32768 wanted, one call returns 100 and the next one returns end of file.
    if (n == 0) return AVERROR_EOF;
    std::memcpy(buf, r->data + r->at, n);
    r->at += n;
    return static_cast<int>(n);
  }
};

std::vector<RegisteredPinType> InterleavedDv() { return {{MEDIATYPE_Interleaved, MEDIASUBTYPE_dvsd}}; }
std::vector<RegisteredPinType> VideoDv() { return {{MEDIATYPE_Video, MEDIASUBTYPE_dvsd}}; }

// The registrations are namespace-scope objects, so their constructors run during static
// initialization and no code here has to call them. The pin lists repeat by hand what the pins
// offer, so a change to a pin's types has to be made in both places.
const StockFilterRegistration kDvSplitter({CLSID_DVSplitter,
                                           L"DV Splitter",
                                           kMeritNormal,
                                           CLSID_LegacyAmFilterCategory,
                                           {{false, false, false, InterleavedDv()},
                                            {true, false, false, VideoDv()},
                                            {true, false, false, {{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}}}},
                                           &CreateBaseFilter<DvSplitter>,
                                           {},
                                           {}});

const StockFilterRegistration kDvDecoder({CLSID_DVVideoCodec,
                                          L"DV Video Decoder",
                                          kMeritNormal,
                                          CLSID_LegacyAmFilterCategory,
                                          {{false, false, false, VideoDv()},
                                           {true, false, false, {{MEDIATYPE_Video, MEDIASUBTYPE_RGB24}}}},
                                          &CreateBaseFilter<DvVideoDecoder>,
                                          {},
                                          {}});

// The pins stand in the order GetPin numbers them: video in, sound in, interleaved out.
const StockFilterRegistration kDvMuxer({CLSID_DVMux,
                                        L"DV Muxer",
                                        kMeritUnlikely,
                                        CLSID_LegacyAmFilterCategory,
                                        {{false, false, false, VideoDv()},
                                         {false, false, false, {{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}}},
                                         {true, false, false, InterleavedDv()}},
                                        &CreateBaseFilter<DvMuxer>,
                                        {},
                                        {}});

}  // namespace

// ---- DV Splitter ---------------------------------------------------------------------------

DvSplitterInputPin::DvSplitterInputPin(DvSplitter* filter, HRESULT* phr)
    : CBaseInputPin(NAME("DV Splitter input"), filter, &filter->lock_, phr, L"Input"), splitter_(filter) {}

HRESULT DvSplitterInputPin::CheckMediaType(const CMediaType* mt) {
  return IsInterleavedDvType(*mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT DvSplitterInputPin::CompleteConnect(IPin* receive) { return CBaseInputPin::CompleteConnect(receive); }

// Splits one interleaved frame. The whole frame goes to the video pin unchanged, sound included,
// and the sound is also unpacked for the audio pin. receiveLock_ is held throughout, so
// EndOfStream cannot overtake a frame still on its way and Stop can wait for it.
STDMETHODIMP DvSplitterInputPin::Receive(IMediaSample* sample) {
  CAutoLock hold(&splitter_->receiveLock_);
  HRESULT hr = CBaseInputPin::Receive(sample);
  // The base class answers S_FALSE during a flush, which is no failure but still means the sample
  // must not be used, so anything other than S_OK goes straight back.
  if (hr != S_OK) return hr;
  BYTE* p = nullptr;
  if (FAILED(sample->GetPointer(&p)) || p == nullptr) return S_OK;
  const long size = sample->GetActualDataLength();
  // Only whole frames go on: a cut one would reach the decoder as a broken picture.
  if (size != static_cast<long>(kDvFrameBytes625) && size != static_cast<long>(kDvFrameBytes525)) return S_OK;
  HRESULT video = DeliverBytes(splitter_->video_.get(), p, size, sample);
  if (splitter_->audio_->IsConnected()) {
    std::vector<uint8_t> pcm = splitter_->AudioOf(p, static_cast<size_t>(size));
    // Both outputs get the input sample's times, which keeps picture and sound aligned. A frame
    // without usable sound sends nothing on the audio pin, and only the video pin's result goes
    // back upstream.
    if (!pcm.empty()) DeliverBytes(splitter_->audio_.get(), pcm.data(), static_cast<long>(pcm.size()), sample);
  }
  return video;
}

STDMETHODIMP DvSplitterInputPin::EndOfStream() {
  CAutoLock hold(&splitter_->receiveLock_);
  for (DvSplitterOutputPin* out : {splitter_->video_.get(), splitter_->audio_.get()}) {
    if (out->IsConnected()) out->DeliverEndOfStream();
  }
  return S_OK;
}

// The input pin is put into flushing first, so it refuses new samples before the flush goes
// downstream. receiveLock_ is not taken here: a Receive blocked in a delivery holds it, and the
// flush is what sets that delivery free.
STDMETHODIMP DvSplitterInputPin::BeginFlush() {
  HRESULT hr = CBaseInputPin::BeginFlush();
  for (DvSplitterOutputPin* out : {splitter_->video_.get(), splitter_->audio_.get()}) {
    if (out->IsConnected()) out->DeliverBeginFlush();
  }
  return hr;
}

// The reverse order of BeginFlush: the downstream pins leave flushing before this pin accepts
// samples again, so no new frame meets a pin that still refuses data.
STDMETHODIMP DvSplitterInputPin::EndFlush() {
  for (DvSplitterOutputPin* out : {splitter_->video_.get(), splitter_->audio_.get()}) {
    if (out->IsConnected()) out->DeliverEndFlush();
  }
  return CBaseInputPin::EndFlush();
}

STDMETHODIMP DvSplitterInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  for (DvSplitterOutputPin* out : {splitter_->video_.get(), splitter_->audio_.get()}) {
    if (out->IsConnected()) out->DeliverNewSegment(start, stop, rate);
  }
  return CBaseInputPin::NewSegment(start, stop, rate);
}

DvSplitterOutputPin::DvSplitterOutputPin(DvSplitter* filter, HRESULT* phr, LPCWSTR name, bool video)
    : CBaseOutputPin(NAME("DV Splitter output"), filter, &filter->lock_, phr, name), splitter_(filter), video_(video) {}

// Whether the output is 625 or 525 lines follows from the input's type, so no output type can be
// judged before the input is connected. The audio pin waits for the input as well.
HRESULT DvSplitterOutputPin::CheckMediaType(const CMediaType* mt) {
  if (!splitter_->input_->IsConnected()) return VFW_E_NOT_CONNECTED;
  if (video_) return IsDvVideoType(*mt) && DvTypeIs625(*mt) == splitter_->Pal() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  return IsOurPcm(*mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT DvSplitterOutputPin::GetMediaType(int position, CMediaType* mt) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0 || !splitter_->input_->IsConnected()) return VFW_S_NO_MORE_ITEMS;
  if (video_) {
    MakeDvVideoType(splitter_->Pal(), mt);
  } else {
    MakePcmType(mt);
  }
  return S_OK;
}

HRESULT DvSplitterOutputPin::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) {
  return SizeAllocator(alloc, props, video_ ? static_cast<long>(kDvFrameBytes625) : kMaxFrameAudioBytes, video_ ? 4 : 8);
}

DvSplitter::DvSplitter(LPUNKNOWN outer, HRESULT* phr) : CBaseFilter(NAME("DV Splitter"), outer, &lock_, CLSID_DVSplitter) {
  input_ = std::make_unique<DvSplitterInputPin>(this, phr);
  video_ = std::make_unique<DvSplitterOutputPin>(this, phr, L"DVVidOut0", true);
  audio_ = std::make_unique<DvSplitterOutputPin>(this, phr, L"AudOut00", false);
}

DvSplitter::~DvSplitter() = default;

// The numbers are the order in which the graph enumerates the pins; past the last one the answer
// is null. The filter keeps ownership, and no reference is added.
CBasePin* DvSplitter::GetPin(int n) {
  switch (n) {
    case 0:
      return input_.get();
    case 1:
      return video_.get();
    case 2:
      return audio_.get();
    default:
      return nullptr;
  }
}

STDMETHODIMP DvSplitter::Stop() {
  CAutoLock state(&lock_);
  // The base Stop comes before the wait for receiveLock_. It deactivates the pins and decommits
  // the output allocators, which wakes a Receive waiting for a buffer; taking receiveLock_ first
  // could wait forever on that thread.
  HRESULT hr = CBaseFilter::Stop();
  CAutoLock stream(&receiveLock_);  // the streaming path has left
  return hr;
}

bool DvSplitter::Pal() {
  CMediaType mt = input_->CurrentMediaType();
  return DvTypeIs625(mt);
}

// Opens the frame as a tiny DV file in memory and lets FFmpeg's demuxer unpack the sound. The
// demuxer is built anew for each frame, so nothing carries over between frames. The result is
// empty when something fails or when the sound is not 48 kHz stereo of 16 bits.
std::vector<uint8_t> DvSplitter::AudioOf(const uint8_t* frame, size_t size) {
  std::vector<uint8_t> pcm;
  MemoryReader reader{frame, size};
  constexpr int kBufferBytes = 32 * 1024;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
  if (buffer == nullptr) return pcm;
  AVIOContext* io = avio_alloc_context(buffer, kBufferBytes, 0, &reader, &MemoryReader::Read, nullptr, nullptr);
  if (io == nullptr) {
    // Until avio_alloc_context succeeds nobody else owns the buffer, so it is freed by hand here;
    // later it is freed through `io`.
    av_free(buffer);
    return pcm;
  }
  AVFormatContext* in = avformat_alloc_context();
  if (in != nullptr) {
    in->pb = io;
    // Tells FFmpeg that the I/O context belongs to the caller, so avformat_close_input leaves it
    // alone and it is freed separately below.
    in->flags |= AVFMT_FLAG_CUSTOM_IO;
    // On failure avformat_open_input frees the context and sets `in` to null, and the
    // avformat_close_input call below accepts null. One cleanup path therefore serves both
    // outcomes.
    if (avformat_open_input(&in, nullptr, av_find_input_format("dv"), nullptr) == 0) {
      AVPacket* packet = av_packet_alloc();
      while (packet != nullptr && av_read_frame(in, packet) >= 0) {
        const AVCodecParameters* par = in->streams[packet->stream_index]->codecpar;
        // The first audio pair of the frame, if it is of the rate and layout we offer.
        if (par->codec_type == AVMEDIA_TYPE_AUDIO && pcm.empty() && par->codec_id == AV_CODEC_ID_PCM_S16LE &&
            par->sample_rate == kAudioRate && par->ch_layout.nb_channels == kAudioChannels &&
            packet->size <= kMaxFrameAudioBytes) {
          pcm.assign(packet->data, packet->data + packet->size);
        }
        av_packet_unref(packet);
      }
      av_packet_free(&packet);
    }
    avformat_close_input(&in);
  }
  // The buffer is freed through `io` and not through the local pointer, because FFmpeg may have
  // replaced it with another one. avio_context_free does not free it, so this has to come first.
  av_freep(&io->buffer);
  avio_context_free(&io);
  return pcm;
}

// ---- DV Video Decoder ----------------------------------------------------------------------

DvVideoDecoder::DvVideoDecoder(LPUNKNOWN outer, HRESULT* phr)
    : CTransformFilter(NAME("DV Video Decoder"), outer, CLSID_DVVideoCodec) {
  (void)phr;
}

DvVideoDecoder::~DvVideoDecoder() { StopStreaming(); }

// Adds the two interfaces the base class does not know; GetInterface takes the reference for the
// caller. This is the non-delegating version, so it also works when the filter is aggregated.
STDMETHODIMP DvVideoDecoder::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (IsEqualGUID(riid, IID_IIPDVDec)) return GetInterface(static_cast<IIPDVDec*>(this), ppv);
  if (IsEqualGUID(riid, IID_ISpecifyPropertyPages)) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
  return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP DvVideoDecoder::get_IPDisplay(int* displayPix) {
  if (displayPix == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(resolutionLock_);
  *displayPix = resolution_;
  return S_OK;
}

// Checks the value, then the state, then stores it. Both locks are released before the graph is
// called: a reconnection asks this filter for its types again, which ends in OutputSize, and that
// takes resolutionLock_, a mutex that is not recursive.
STDMETHODIMP DvVideoDecoder::put_IPDisplay(int displayPix) {
  if (displayPix < DVRESOLUTION_FULL || displayPix > DVRESOLUTION_DC) return E_INVALIDARG;
  {
    CAutoLock state(&m_csFilter);
    // The size changes with the connection, so only while stopped.
    if (m_State != State_Stopped) return VFW_E_NOT_STOPPED;
  }
  {
    std::lock_guard<std::mutex> hold(resolutionLock_);
    // Setting the current value again succeeds without disturbing the connection.
    if (resolution_ == displayPix) return S_OK;
    resolution_ = displayPix;
  }
  // A connected output takes the new size at once: the graph connects it again.
  if (m_pOutput != nullptr && m_pOutput->IsConnected() && m_pGraph != nullptr) {
    ATL::CComPtr<IFilterGraph2> graph;
    // ReconnectEx is preferred, with null so that the two pins agree on a type afresh. A graph
    // without IFilterGraph2 gets the plain Reconnect.
    if (SUCCEEDED(m_pGraph->QueryInterface(IID_IFilterGraph2, reinterpret_cast<void**>(&graph))) && graph != nullptr) {
      return graph->ReconnectEx(m_pOutput, nullptr);
    }
    return m_pGraph->Reconnect(m_pOutput);
  }
  return S_OK;
}

STDMETHODIMP DvVideoDecoder::GetPages(CAUUID* pages) {
  if (pages == nullptr) return E_POINTER;
  // The array passes to the caller, who frees it with CoTaskMemFree, so it has to come from the
  // COM allocator and not from new.
  pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
  if (pages->pElems == nullptr) {
    pages->cElems = 0;
    return E_OUTOFMEMORY;
  }
  pages->pElems[0] = kDvDecoderPage;
  pages->cElems = 1;
  return S_OK;
}

// The one source of the picture size for GetMediaType, CheckTransform and DecideBufferSize, so the
// three cannot disagree. A 625-line input gives 720x576, 360x288, 180x144 or 88x72. The smallest
// width is 88, not 720 / 8 = 90. Without a connected input the 525-line heights apply.
void DvVideoDecoder::OutputSize(int* width, int* height) {
  const bool pal = m_pInput != nullptr && m_pInput->IsConnected() && DvTypeIs625(m_pInput->CurrentMediaType());
  int resolution;
  {
    std::lock_guard<std::mutex> hold(resolutionLock_);
    resolution = resolution_;
  }
  const int fullHeight = pal ? 576 : 480;
  switch (resolution) {
    case DVRESOLUTION_HALF:
      *width = 360;
      *height = fullHeight / 2;
      break;
    case DVRESOLUTION_QUARTER:
      *width = 180;
      *height = fullHeight / 4;
      break;
    case DVRESOLUTION_DC:
      *width = 88;
      *height = fullHeight / 8;
      break;
    default:
      *width = 720;
      *height = fullHeight;
      break;
  }
}

HRESULT DvVideoDecoder::CheckInputType(const CMediaType* mtIn) {
  return IsDvVideoType(*mtIn) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT DvVideoDecoder::GetMediaType(int position, CMediaType* mt) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0 || m_pInput == nullptr || !m_pInput->IsConnected()) return VFW_S_NO_MORE_ITEMS;
  int w = 0, h = 0;
  OutputSize(&w, &h);
  const CMediaType& in = m_pInput->CurrentMediaType();
  VIDEOINFOHEADER vih{};
  // The frame duration is copied only when the input's format block is long enough to hold it;
  // otherwise it stays zero.
  if (in.FormatLength() >= sizeof(VIDEOINFOHEADER)) {
    vih.AvgTimePerFrame = reinterpret_cast<const VIDEOINFOHEADER*>(in.Format())->AvgTimePerFrame;
  }
  vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih.bmiHeader.biWidth = w;
  vih.bmiHeader.biHeight = h;
  vih.bmiHeader.biPlanes = 1;
  vih.bmiHeader.biBitCount = 24;
  vih.bmiHeader.biCompression = BI_RGB;
  // DIB rows are padded to a multiple of 4 bytes. At 720x576 a row is 2160 bytes and the picture
  // 1244160. Transform and DecideBufferSize repeat this rounding, and all three have to match.
  vih.bmiHeader.biSizeImage = static_cast<DWORD>(((w * 3 + 3) & ~3) * h);
  mt->InitMediaType();
  mt->SetType(&MEDIATYPE_Video);
  mt->SetSubtype(&MEDIASUBTYPE_RGB24);
  mt->SetFormatType(&FORMAT_VideoInfo);
  mt->SetTemporalCompression(FALSE);
  mt->SetSampleSize(vih.bmiHeader.biSizeImage);
  mt->SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof vih);
  return S_OK;
}

// Accepts RGB24 of exactly the size OutputSize gives, with either sign of the height. A renderer
// may ask for -576 to get top-down rows; Transform looks at the sign and lays the rows out to
// suit.
HRESULT DvVideoDecoder::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) {
  if (!IsDvVideoType(*mtIn)) return VFW_E_TYPE_NOT_ACCEPTED;
  if (!IsEqualGUID(*mtOut->Type(), MEDIATYPE_Video) || !IsEqualGUID(*mtOut->Subtype(), MEDIASUBTYPE_RGB24) ||
      !IsEqualGUID(*mtOut->FormatType(), FORMAT_VideoInfo) || mtOut->FormatLength() < sizeof(VIDEOINFOHEADER)) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  int w = 0, h = 0;
  OutputSize(&w, &h);
  const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mtOut->Format());
  const LONG height = vih->bmiHeader.biHeight < 0 ? -vih->bmiHeader.biHeight : vih->bmiHeader.biHeight;
  return vih->bmiHeader.biWidth == w && height == h && vih->bmiHeader.biBitCount == 24 ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT DvVideoDecoder::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) {
  int w = 0, h = 0;
  OutputSize(&w, &h);
  return SizeAllocator(alloc, props, ((w * 3 + 3) & ~3) * h, 2);
}

HRESULT DvVideoDecoder::Transform(IMediaSample* in, IMediaSample* out) {
  BYTE* src = nullptr;
  BYTE* dst = nullptr;
  if (FAILED(in->GetPointer(&src)) || FAILED(out->GetPointer(&dst))) return E_FAIL;
  const long size = in->GetActualDataLength();
  // The decoder is opened with the first frame and kept until StopStreaming. If any step fails,
  // StopStreaming clears the half-built state, so decoder_ is null again and the next frame starts
  // from the beginning.
  if (decoder_ == nullptr) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVVIDEO);
    decoder_ = codec == nullptr ? nullptr : avcodec_alloc_context3(codec);
    picture_ = av_frame_alloc();
    if (decoder_ == nullptr || picture_ == nullptr || avcodec_open2(decoder_, codec, nullptr) < 0) {
      StopStreaming();
      return E_FAIL;
    }
  }
  AVPacket* packet = av_packet_alloc();
  if (packet == nullptr) return E_OUTOFMEMORY;
  // The packet only points at the sample's memory and has no buffer reference of its own, so
  // av_packet_free below frees the packet and not the sample's data.
  packet->data = src;
  packet->size = static_cast<int>(size);
  int rc = avcodec_send_packet(decoder_, packet);
  av_packet_free(&packet);
  if (rc >= 0) rc = avcodec_receive_frame(decoder_, picture_);
  // A frame the decoder cannot read is dropped, not delivered as garbage.
  if (rc < 0) return S_FALSE;

  // Size and direction come from the type the output is connected with, not from OutputSize,
  // because only that type carries the sign of the height.
  const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(m_pOutput->CurrentMediaType().Format());
  const int w = vih->bmiHeader.biWidth;
  const bool topDown = vih->bmiHeader.biHeight < 0;
  const int h = topDown ? -vih->bmiHeader.biHeight : vih->bmiHeader.biHeight;
  const int stride = (w * 3 + 3) & ~3;
  if (out->GetSize() < stride * h) return E_FAIL;
  // The scaler is reused as long as sizes and formats stay the same and is replaced when one
  // changes. The target is BGR24 because a DIB's RGB24 stores blue first.
  scaler_ = sws_getCachedContext(scaler_, picture_->width, picture_->height, static_cast<AVPixelFormat>(picture_->format),
                                 w, h, AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (scaler_ == nullptr) return E_FAIL;
  // RGB24 in a DIB is bottom-up unless its height is negative.
  uint8_t* planes[4] = {topDown ? dst : dst + static_cast<ptrdiff_t>(stride) * (h - 1), nullptr, nullptr, nullptr};
  // For bottom-up output the scaler starts at the last row in memory and steps backwards. At
  // 720x576 the top picture row goes to offset 2160 * 575 = 1242000, and each following row lies
  // 2160 bytes lower.
  int strides[4] = {topDown ? stride : -stride, 0, 0, 0};
  sws_scale(scaler_, picture_->data, picture_->linesize, 0, picture_->height, planes, strides);
  out->SetActualDataLength(stride * h);
  // DV frames are coded independently of one another, so each is a valid starting point.
  out->SetSyncPoint(TRUE);
  return S_OK;
}

// Called at the end of streaming, from the destructor and from a failed start in Transform, so it
// has to cope with being run twice. The two FFmpeg free calls set their pointers to null
// themselves; sws_freeContext takes its pointer by value, so scaler_ is cleared by hand.
HRESULT DvVideoDecoder::StopStreaming() {
  avcodec_free_context(&decoder_);
  av_frame_free(&picture_);
  sws_freeContext(scaler_);
  scaler_ = nullptr;
  return S_OK;
}

// ---- DV Muxer ------------------------------------------------------------------------------

DvMuxerInputPin::DvMuxerInputPin(DvMuxer* filter, HRESULT* phr, LPCWSTR name, bool video)
    : CBaseInputPin(NAME("DV Muxer input"), filter, &filter->lock_, phr, name), muxer_(filter), video_(video) {}

HRESULT DvMuxerInputPin::CheckMediaType(const CMediaType* mt) {
  if (video_) return IsDvVideoType(*mt) || IsInterleavedDvType(*mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  return IsOurPcm(*mt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

STDMETHODIMP DvMuxerInputPin::Receive(IMediaSample* sample) {
  HRESULT hr = CBaseInputPin::Receive(sample);
  if (hr != S_OK) return hr;
  return video_ ? muxer_->TakeVideo(sample) : muxer_->TakeAudio(sample);
}

STDMETHODIMP DvMuxerInputPin::EndOfStream() { return muxer_->TakeEndOfStream(video_); }

DvMuxerOutputPin::DvMuxerOutputPin(DvMuxer* filter, HRESULT* phr)
    : CBaseOutputPin(NAME("DV Muxer output"), filter, &filter->lock_, phr, L"Output"), muxer_(filter) {}

// As in the splitter, the output's line system is that of the video input, so the video input has
// to be connected first. The sound input has no say in it.
HRESULT DvMuxerOutputPin::CheckMediaType(const CMediaType* mt) {
  if (!muxer_->videoIn_->IsConnected()) return VFW_E_NOT_CONNECTED;
  return IsInterleavedDvType(*mt) && DvTypeIs625(*mt) == muxer_->Pal() ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT DvMuxerOutputPin::GetMediaType(int position, CMediaType* mt) {
  if (position < 0) return E_INVALIDARG;
  if (position > 0 || !muxer_->videoIn_->IsConnected()) return VFW_S_NO_MORE_ITEMS;
  MakeInterleavedDvType(muxer_->Pal(), mt);
  return S_OK;
}

HRESULT DvMuxerOutputPin::DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) {
  return SizeAllocator(alloc, props, static_cast<long>(kDvFrameBytes625), 4);
}

DvMuxer::DvMuxer(LPUNKNOWN outer, HRESULT* phr) : CBaseFilter(NAME("DV Muxer"), outer, &lock_, CLSID_DVMux) {
  videoIn_ = std::make_unique<DvMuxerInputPin>(this, phr, L"Stream 0", true);
  audioIn_ = std::make_unique<DvMuxerInputPin>(this, phr, L"Stream 1", false);
  output_ = std::make_unique<DvMuxerOutputPin>(this, phr);
}

DvMuxer::~DvMuxer() { CloseMux(); }

CBasePin* DvMuxer::GetPin(int n) {
  switch (n) {
    case 0:
      return videoIn_.get();
    case 1:
      return audioIn_.get();
    case 2:
      return output_.get();
    default:
      return nullptr;
  }
}

bool DvMuxer::Pal() { return DvTypeIs625(videoIn_->CurrentMediaType()); }

// FFmpeg's write callback, which cuts the byte stream back into frames. A 144000-byte frame going
// through the 64 KiB buffer can arrive as 65536, 65536 and 12928 bytes; pending_ gathers the
// pieces until a frame is complete. Frames are only queued in ready_ here, and DeliverReady sends
// them once FFmpeg has returned.
int DvMuxer::CollectBytes(void* opaque, uint8_t* buf, int size) {
  auto* self = static_cast<DvMuxer*>(opaque);
  const size_t frameBytes = self->Pal() ? kDvFrameBytes625 : kDvFrameBytes525;
  self->pending_.insert(self->pending_.end(), buf, buf + size);
  while (self->pending_.size() >= frameBytes) {
    self->ready_.emplace_back(self->pending_.begin(), self->pending_.begin() + static_cast<ptrdiff_t>(frameBytes));
    self->pending_.erase(self->pending_.begin(), self->pending_.begin() + static_cast<ptrdiff_t>(frameBytes));
  }
  // Everything was taken, the remainder into pending_, so the full size is reported.
  return size;
}

// Sets up FFmpeg's DV muxer to write into CollectBytes. Video is created first and sound second,
// and TakeVideo and WriteAudio count on those stream indices, 0 and 1. The video input's type has
// to be settled by now, because it decides height, pixel format and frame rate.
bool DvMuxer::OpenMux() {
  if (mux_ != nullptr) return true;
  if (avformat_alloc_output_context2(&mux_, nullptr, "dv", nullptr) < 0 || mux_ == nullptr) return false;
  const bool pal = Pal();
  AVStream* vs = avformat_new_stream(mux_, nullptr);
  AVStream* as = avformat_new_stream(mux_, nullptr);
  constexpr int kBufferBytes = 64 * 1024;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
  mux_->pb = buffer == nullptr ? nullptr : avio_alloc_context(buffer, kBufferBytes, 1, this, nullptr, &CollectBytes, nullptr);
  if (vs == nullptr || as == nullptr || mux_->pb == nullptr) {
    // Without an I/O context nothing else owns the buffer, so it is freed here. With one, CloseMux
    // frees the buffer through it, and freeing it here as well would be a double free.
    if (mux_->pb == nullptr) av_free(buffer);
    CloseMux();
    return false;
  }
  vs->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
  vs->codecpar->codec_id = AV_CODEC_ID_DVVIDEO;
  vs->codecpar->width = 720;
  vs->codecpar->height = pal ? 576 : 480;
  vs->codecpar->format = pal ? AV_PIX_FMT_YUV420P : AV_PIX_FMT_YUV411P;
  vs->time_base = pal ? AVRational{1, 25} : AVRational{1001, 30000};
  as->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
  as->codecpar->codec_id = AV_CODEC_ID_PCM_S16LE;
  as->codecpar->sample_rate = kAudioRate;
  av_channel_layout_default(&as->codecpar->ch_layout, kAudioChannels);
  as->time_base = AVRational{1, kAudioRate};
  if (avformat_write_header(mux_, nullptr) < 0) {
    CloseMux();
    return false;
  }
  return true;
}

// Also handles a muxer that is only partly built or already closed, as OpenMux, Pause, Stop and
// the destructor need. The I/O buffer and its context are freed by hand, because
// avformat_free_context does not free them. The held packets go even when there is no muxer.
void DvMuxer::CloseMux() {
  DropHeldVideo();
  if (mux_ == nullptr) return;
  if (mux_->pb != nullptr) {
    av_freep(&mux_->pb->buffer);
    avio_context_free(&mux_->pb);
  }
  avformat_free_context(mux_);
  mux_ = nullptr;
}

STDMETHODIMP DvMuxer::Pause() {
  {
    CAutoLock state(&lock_);
    // Only a start from the stopped state resets the counters and opens a new muxer; going from
    // running to paused keeps the frames and sound in progress. This happens before the base
    // Pause, which activates the pins, so the muxer is ready when the first sample arrives.
    if (m_State == State_Stopped) {
      std::lock_guard<std::mutex> hold(muxLock_);
      CloseMux();
      videoFrames_ = writtenFrames_ = audioSamples_ = delivered_ = 0;
      pending_.clear();
      ready_.clear();
      videoEnded_ = audioEnded_ = false;
      if (!OpenMux()) return E_FAIL;
    }
  }
  return CBaseFilter::Pause();
}

STDMETHODIMP DvMuxer::Stop() {
  // The base Stop goes first, without muxLock_. A streaming thread may hold that lock while it
  // waits for an output buffer, and decommitting the allocator is what wakes it; only then can the
  // lock be had and the muxer closed.
  HRESULT hr = CBaseFilter::Stop();
  std::lock_guard<std::mutex> hold(muxLock_);
  CloseMux();
  return hr;
}

HRESULT DvMuxer::TakeVideo(IMediaSample* sample) {
  BYTE* p = nullptr;
  if (FAILED(sample->GetPointer(&p)) || p == nullptr) return S_OK;
  const long size = sample->GetActualDataLength();
  if (size != static_cast<long>(kDvFrameBytes625) && size != static_cast<long>(kDvFrameBytes525)) return S_OK;
  std::lock_guard<std::mutex> hold(muxLock_);
  // A sample that waited for the lock while Stop closed the muxer ends here instead of using a
  // freed one.
  if (mux_ == nullptr) return VFW_E_WRONG_STATE;
  AVPacket* packet = av_packet_alloc();
  if (packet == nullptr || av_new_packet(packet, static_cast<int>(size)) < 0) {
    av_packet_free(&packet);
    return E_OUTOFMEMORY;
  }
  // The frame is copied because it may wait in heldVideo_ long after the upstream filter has taken
  // its sample back.
  std::memcpy(packet->data, p, static_cast<size_t>(size));
  packet->stream_index = 0;
  // Timestamps count frames and ignore the sample's own times: the first frame is 0, the next 1.
  // The rescale below turns them into the stream's time base, which FFmpeg may change when it
  // writes the header.
  packet->pts = packet->dts = videoFrames_++;
  packet->duration = 1;
  av_packet_rescale_ts(packet, Pal() ? AVRational{1, 25} : AVRational{1001, 30000}, mux_->streams[0]->time_base);
  // Without an audio input the frames go out with the audio they came with.
  if (!audioIn_->IsConnected()) {
    // Here the frame bypasses the muxer and goes straight into ready_.
    ready_.emplace_back(p, p + size);
    av_packet_free(&packet);
    return DeliverReady();
  }
  heldVideo_.push_back(packet);
  if (FAILED(WriteHeldVideo())) return E_FAIL;
  return DeliverReady();
}

// FFmpeg's DV muxer makes a frame only when the frame's sound is already there as its video
// comes in, and drops the frame otherwise; the inputs arrive on threads of their own, so each
// video frame waits here until its sound has been written. Once the sound has ended (or too
// many frames wait), a frame goes with silence for what it lacks.
HRESULT DvMuxer::WriteHeldVideo() {
  while (!heldVideo_.empty()) {
    // The sound needed up to and including the next frame. At 25 Hz the first needs 1920 samples
    // and the second 3840; at 29.97 Hz the first five need 1602, 3204, 4805, 6407 and 8008.
    const int64_t needed = AudioSamplesFor(writtenFrames_ + 1, Pal());
    if (audioSamples_ < needed) {
      // While the sound may still come, the frame stays at the head of the queue. With 50 frames
      // waiting the loop stops here; the 51st lets the oldest one out.
      if (!audioEnded_ && heldVideo_.size() <= kMaxHeldFrames) break;
      // Only the gap is filled. If 1440 of 1920 samples are there, 480 * 4 = 1920 bytes of silence
      // follow, and the sound already written is kept.
      if (FAILED(WriteAudio(nullptr, (needed - audioSamples_) * 4))) return E_FAIL;
    }
    AVPacket* packet = heldVideo_.front();
    heldVideo_.pop_front();
    const int rc = av_write_frame(mux_, packet);
    av_packet_free(&packet);
    ++writtenFrames_;
    if (rc < 0) return E_FAIL;
  }
  // Pushes what FFmpeg still buffers through CollectBytes; without it the end of the last frame
  // would stay behind and DeliverReady would not see that frame yet.
  avio_flush(mux_->pb);
  return S_OK;
}

// `bytes` of interleaved samples into the muxer (null: silence).
HRESULT DvMuxer::WriteAudio(const BYTE* p, int64_t bytes) {
  AVPacket* packet = av_packet_alloc();
  if (packet == nullptr || av_new_packet(packet, static_cast<int>(bytes)) < 0) {
    av_packet_free(&packet);
    return E_OUTOFMEMORY;
  }
  if (p != nullptr) {
    std::memcpy(packet->data, p, static_cast<size_t>(bytes));
  } else {
    std::memset(packet->data, 0, static_cast<size_t>(bytes));
  }
  packet->stream_index = 1;
  packet->pts = packet->dts = audioSamples_;
  packet->duration = bytes / 4;
  audioSamples_ += bytes / 4;
  const int rc = av_write_frame(mux_, packet);
  // av_write_frame does not take over the packet, so it is freed here whether or not the write
  // succeeded.
  av_packet_free(&packet);
  return rc < 0 ? E_FAIL : S_OK;
}

void DvMuxer::DropHeldVideo() {
  // The loop variable is a reference to the stored pointer, so av_packet_free sets the queue's own
  // entry to null.
  for (AVPacket*& packet : heldVideo_) av_packet_free(&packet);
  heldVideo_.clear();
}

HRESULT DvMuxer::TakeAudio(IMediaSample* sample) {
  BYTE* p = nullptr;
  if (FAILED(sample->GetPointer(&p)) || p == nullptr) return S_OK;
  // Cuts the data to whole stereo samples: 4099 bytes become 4096. Less than one sample becomes
  // zero and is ignored.
  const long size = sample->GetActualDataLength() / 4 * 4;
  if (size <= 0) return S_OK;
  std::lock_guard<std::mutex> hold(muxLock_);
  if (mux_ == nullptr) return VFW_E_WRONG_STATE;
  // The sound goes in first, because it may be just what the waiting frames lack; those are then
  // tried at once, so either input can release finished frames.
  if (FAILED(WriteAudio(p, size)) || FAILED(WriteHeldVideo())) return E_FAIL;
  avio_flush(mux_->pb);
  return DeliverReady();
}

// Sends the queued frames in order, with muxLock_ held by the caller. The queue is empty
// afterwards in every case: frames left when the output is unconnected or a delivery does not
// return S_OK are dropped, not tried again later.
HRESULT DvMuxer::DeliverReady() {
  const int64_t frameTime = Pal() ? kDvFrameTime625 : kDvFrameTime525;
  HRESULT result = S_OK;
  for (auto& frame : ready_) {
    if (!output_->IsConnected()) break;
    IMediaSample* out = nullptr;
    HRESULT hr = output_->GetDeliveryBuffer(&out, nullptr, nullptr, 0);
    if (FAILED(hr)) {
      result = hr;
      break;
    }
    BYTE* d = nullptr;
    if (SUCCEEDED(out->GetPointer(&d)) && out->GetSize() >= static_cast<long>(frame.size())) {
      std::memcpy(d, frame.data(), frame.size());
      out->SetActualDataLength(static_cast<long>(frame.size()));
      out->SetSyncPoint(TRUE);
      // The times are made from the count of frames delivered since the start, so frame n starts
      // at n times the frame duration and each stop equals the next start. The input samples'
      // times play no part.
      REFERENCE_TIME start = delivered_ * frameTime, stop = start + frameTime;
      out->SetTime(&start, &stop);
      ++delivered_;
      hr = output_->Deliver(out);
    }
    out->Release();
    if (hr != S_OK) {
      result = hr;
      break;
    }
  }
  ready_.clear();
  return result;
}

// Each input reports its end here, and downstream hears of it once: after both have ended, or
// after the video alone when no sound input is connected. If the video ends first, the waiting
// frames stay held until more sound or the end of the sound releases them.
HRESULT DvMuxer::TakeEndOfStream(bool video) {
  std::lock_guard<std::mutex> hold(muxLock_);
  (video ? videoEnded_ : audioEnded_) = true;
  const bool all = videoEnded_ && (audioEnded_ || !audioIn_->IsConnected());
  // The frames still waiting for sound go now, with silence where it ran out.
  if (mux_ != nullptr && audioEnded_ && SUCCEEDED(WriteHeldVideo())) DeliverReady();
  // This comes after the last frames have been delivered, so the end of the stream cannot overtake
  // them.
  if (all && output_->IsConnected()) output_->DeliverEndOfStream();
  return S_OK;
}

}  // namespace zel_platform
