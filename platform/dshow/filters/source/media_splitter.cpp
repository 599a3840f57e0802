// media_splitter.cpp — the FFmpeg-backed pull splitters.
#include "dshow/filters/source/media_splitter.h"

#include "dshow/filters/dv/dv_types.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "dshow/filter_registry.h"
#include "dshow/filters/render/filter_factory.h"
#include "gdi/pixels.h"

namespace zel_platform {

namespace {

constexpr AVRational kMediaTime = {1, static_cast<int>(UNITS)};

// Rescales to 100 ns units, rounding to nearest without overflow in between: a timestamp of 90000
// in a 1/90000 base becomes 10,000,000, one second.
REFERENCE_TIME ToMediaTime(int64_t ts, AVRational base) { return av_rescale_q(ts, base, kMediaTime); }

std::atomic<bool> g_directFrameReads{true};
std::atomic<long long> g_framesReadDirect{0};  // frames read straight into a sample, ever

// A sample's time as it goes out: from the segment's start, at the segment's rate.
REFERENCE_TIME SegmentTime(REFERENCE_TIME t, REFERENCE_TIME segmentStart, double rate) {
  return static_cast<REFERENCE_TIME>(static_cast<double>(t - segmentStart) / rate);
}

// Buffer sizes come from the file's header, which may claim anything, so each is bounded by
// what the stream can hold. A picture is handed on (or decoded to) at most a 32-bit frame, and
// one larger than kMaxPictureBytes (8192 x 8192) is not offered at all. A coded video frame is
// never larger than the picture, and its buffer is held to kMaxCodedFrameBytes; larger packets
// are dropped. Audio gets half a second, within kMinAudioBytes to kMaxAudioBytes: PCM is split
// to fit, and no compressed audio packet comes near that.
constexpr int64_t kMaxPictureBytes = int64_t{256} << 20;
constexpr int64_t kMinCodedFrameBytes = int64_t{256} << 10;
constexpr int64_t kMaxCodedFrameBytes = int64_t{64} << 20;
constexpr int64_t kMinAudioBytes = int64_t{64} << 10;
constexpr int64_t kMaxAudioBytes = int64_t{4} << 20;
constexpr LONG kRawVideoBuffers = 4;
constexpr LONG kCodedBuffers = 16;

// PCM and float samples, which the splitter may cut on any block.
bool IsPcmType(const CMediaType& mt) {
  return mt.FormatAs<WAVEFORMATEX>() != nullptr &&
         (IsEqualGUID(*mt.Subtype(), MEDIASUBTYPE_PCM) || IsEqualGUID(*mt.Subtype(), MEDIASUBTYPE_IEEE_FLOAT));
}

struct BufferPlan {
  LONG size = 0;
  LONG count = 0;
};

// The buffers of one stream; false when the stream's pictures are too large to pass on.
bool PlanBuffers(const AVCodecParameters* par, const CMediaType& mt, const RawVideoLayout& raw, BufferPlan* plan) {
  if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
    const int64_t width = par->width, height = par->height;
    if ((width * 32 + 31) / 32 * 4 * height > kMaxPictureBytes) return false;
    if (raw.raw) {
      // Exactly one frame of the type's layout.
      const int64_t frame = mt.FormatAs<VIDEOINFOHEADER>()->bmiHeader.biSizeImage;
      if (frame <= 0 || frame > kMaxPictureBytes) return false;
      *plan = {static_cast<LONG>(frame), kRawVideoBuffers};
      return true;
    }
    *plan = {static_cast<LONG>(std::clamp(width * height * 3, kMinCodedFrameBytes, kMaxCodedFrameBytes)), kCodedBuffers};
    return true;
  }
  const WAVEFORMATEX* wfx = mt.FormatAs<WAVEFORMATEX>();
  if (wfx == nullptr) return false;
  // PCM's byte rate is its sample rate times the block, counted here without wrapping.
  const int64_t perSecond =
      IsPcmType(mt) ? int64_t{wfx->nSamplesPerSec} * wfx->nBlockAlign : int64_t{wfx->nAvgBytesPerSec};
  *plan = {static_cast<LONG>(std::clamp(perSecond / 2, kMinAudioBytes, kMaxAudioBytes)), kCodedBuffers};
  return true;
}

// Stream numbers count from zero over the whole container, so the first is "Stream 00". Naming by
// kind counts within video or audio: the first video is "Video" and the second, with ofKind 1, is
// "Video 2".
std::wstring PinName(const SplitterKind& kind, AVMediaType type, int index, int ofKind) {
  switch (kind.naming) {
    case SplitterKind::kSingleOutput:
      return L"output";
    case SplitterKind::kStreamNumbers: {
      wchar_t name[16];
      swprintf(name, 16, L"Stream %02d", index);
      return name;
    }
    case SplitterKind::kByKind:
    default: {
      std::wstring base = type == AVMEDIA_TYPE_VIDEO ? L"Video" : L"Audio";
      return ofKind == 0 ? base : base + L" " + std::to_wstring(ofKind + 1);
    }
  }
}

// Whether a frame of `size` bytes in the container holds a whole picture of the layout. A single
// plane may come with its rows padded to any width: the frame's size says which.
bool FrameHoldsPicture(const RawVideoLayout& l, LONG size) {
  if (l.rows[0] <= 0) return false;
  return l.planes == 1 ? size / l.rows[0] >= l.rowBytes[0] : size >= l.imageSize;
}

// Whether a frame of the container is already in the layout passed on (rows bottom-up and
// padded alike, or planes packed tight), so it can be read into the sample as it is.
bool FrameIsPassedOnLayout(const RawVideoLayout& l, LONG size) {
  return l.planes == 1 ? !l.topDown && size / l.rows[0] == l.stride[0] : size >= l.imageSize;
}

// The bytes after each row's picture are passed on as zeros, whatever the container held there.
void ClearRowPadding(const RawVideoLayout& l, BYTE* out) {
  if (l.planes != 1 || l.stride[0] <= l.rowBytes[0]) return;
  for (LONG row = 0; row < l.rows[0]; ++row) {
    std::memset(out + static_cast<size_t>(row) * l.stride[0] + l.rowBytes[0], 0,
                static_cast<size_t>(l.stride[0] - l.rowBytes[0]));
  }
}

// One uncompressed frame from the container into a sample, in the layout the pin's type
// declares; false when the frame is shorter than a picture or the sample cannot hold one.
bool CopyRawFrame(const RawVideoLayout& l, const BYTE* data, LONG size, BYTE* out, LONG room, LONG* length) {
  if (l.imageSize > room || !FrameHoldsPicture(l, size)) return false;
  if (l.planes == 1) {
    const LONG srcStride = size / l.rows[0];
    // Bottom-up rows without padding, as Windows writes them, go over in one copy.
    const BYTE* firstRow = l.topDown ? data + static_cast<size_t>(l.rows[0] - 1) * srcStride : data;
    CopyRows(out, l.stride[0], firstRow, l.topDown ? -static_cast<ptrdiff_t>(srcStride) : srcStride,
             static_cast<size_t>(l.rowBytes[0]), l.rows[0]);
    ClearRowPadding(l, out);
  } else {
    // Planes follow one another with their rows packed tight, on both sides.
    std::memcpy(out, data, static_cast<size_t>(l.imageSize));
  }
  *length = l.imageSize;
  return true;
}

// An AVI chunk opens with its stream's number in two digits, two letters ("db", "dc" for
// video), and the size of what follows.
bool IsFrameChunkHeader(const BYTE (&head)[8], int stream, LONG size) {
  if (stream < 0 || stream > 99) return false;
  const LONG said = static_cast<LONG>(head[4] | (head[5] << 8) | (head[6] << 16) | (static_cast<DWORD>(head[7]) << 24));
  return head[0] == '0' + stream / 10 && head[1] == '0' + stream % 10 && head[2] == 'd' &&
         (head[3] == 'b' || head[3] == 'c') && said == size;
}

// The entries of an uncompressed video stream's index when they can be read straight: one for
// every frame the stream counts, in time order, each a whole picture inside the file; else 0.
int UsableFrameIndex(const AVStream* st, const RawVideoLayout& l, LONGLONG fileLength) {
  const int n = avformat_index_get_entries_count(st);
  if (n <= 0 || st->nb_frames != n) return 0;
  int64_t last = INT64_MIN;
  for (int i = 0; i < n; ++i) {
    const AVIndexEntry* e = avformat_index_get_entry(const_cast<AVStream*>(st), i);
    if (e == nullptr || e->pos < 0 || e->size <= 0 || e->size > kMaxPictureBytes) return 0;
    if (e->pos > fileLength - 8 - e->size) return 0;  // the chunk's header and bytes lie in the file
    if (!FrameHoldsPicture(l, e->size) || e->timestamp <= last) return 0;
    last = e->timestamp;
  }
  return n;
}

}  // namespace

void SetDirectFrameReads(bool on) { g_directFrameReads = on; }
bool DirectFrameReads() { return g_directFrameReads; }
long long FramesReadDirect() { return g_framesReadDirect; }

// ---- Kinds ------------------------------------------------------------------------------------

const SplitterKind& AviSplitterKind() {
  // A function-local static is built on first call, so the registration objects at the end of the
  // file can use it during static initialisation.
  static const SplitterKind kind{
      &CLSID_AviSplitter, L"AVI Splitter", "avi", {MEDIASUBTYPE_Avi}, SplitterKind::kStreamNumbers};
  return kind;
}

const SplitterKind& WaveParserKind() {
  static const SplitterKind kind{
      &CLSID_WAVEParser, L"Wave Parser", "wav", {MEDIASUBTYPE_WAVE}, SplitterKind::kSingleOutput};
  return kind;
}

const SplitterKind& MediaSplitterKind() {
  // The null demuxer name makes OpenStream let libavformat probe the content, and the empty
  // subtype list makes the input pin accept any stream subtype.
  static const SplitterKind kind{&CLSID_MediaSplitter, L"Media Splitter", nullptr, {}, SplitterKind::kByKind};
  return kind;
}

// ---- Input pin --------------------------------------------------------------------------------

SplitterInputPin::SplitterInputPin(MediaSplitter* filter, CCritSec* lock, HRESULT* phr)
    : CBasePin(NAME("Splitter Input"), filter, lock, phr, L"input pin", PINDIR_INPUT), splitter_(filter) {}

SplitterInputPin::~SplitterInputPin() {
  if (reader_ != nullptr) reader_->Release();
}

HRESULT SplitterInputPin::CheckMediaType(const CMediaType* pmt) {
  if (!IsEqualGUID(*pmt->Type(), MEDIATYPE_Stream)) return S_FALSE;
  const auto& accepted = splitter_->kind_.inputSubtypes;
  if (accepted.empty()) return S_OK;
  for (const GUID& g : accepted) {
    if (IsEqualGUID(g, *pmt->Subtype())) return S_OK;
  }
  return S_FALSE;
}

// Only a peer that offers IAsyncReader will do, as the splitter pulls its data. The reference
// gained here is kept for CompleteConnect; one left from an earlier attempt is released first.
HRESULT SplitterInputPin::CheckConnect(IPin* pPin) {
  HRESULT hr = CBasePin::CheckConnect(pPin);
  if (FAILED(hr)) return hr;
  IAsyncReader* reader = nullptr;
  if (FAILED(pPin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&reader))) || reader == nullptr) {
    return E_NOINTERFACE;
  }
  if (reader_ != nullptr) reader_->Release();
  reader_ = reader;
  return S_OK;
}

// Opening the container is part of connecting, so a stream that libavformat can't parse makes the
// connection itself fail, and the output pins exist once it succeeds.
HRESULT SplitterInputPin::CompleteConnect(IPin* pReceivePin) {
  HRESULT hr = CBasePin::CompleteConnect(pReceivePin);
  if (FAILED(hr)) return hr;
  if (reader_ == nullptr) return E_UNEXPECTED;
  return splitter_->OpenStream(reader_);
}

HRESULT SplitterInputPin::BreakConnect() {
  // The splitter only borrows the reader, and its demuxer thread reads through it. Closing first
  // ends that thread and drops the pointer before the reference goes.
  splitter_->CloseStream();
  if (reader_ != nullptr) {
    reader_->Release();
    reader_ = nullptr;
  }
  return CBasePin::BreakConnect();
}

// ---- Output pin -------------------------------------------------------------------------------

SplitterOutputPin::SplitterOutputPin(MediaSplitter* filter, CCritSec* lock, HRESULT* phr, const std::wstring& name,
                                     int streamIndex, const CMediaType& type, const RawVideoLayout& raw,
                                     LONG bufferSize, LONG buffers)
    : CBaseOutputPin(NAME("Splitter Output"), filter, lock, phr, name.c_str()),
      splitter_(filter),
      streamIndex_(streamIndex),
      type_(type),
      raw_(raw),
      bufferSize_(bufferSize),
      buffers_(buffers) {
  if (IsPcmType(type_)) blockAlign_ = type_.FormatAs<WAVEFORMATEX>()->nBlockAlign;
  // A DV video packet is a whole DIF frame with its audio: the same stream is an interleaved
  // one, for whoever asks for that type (a DV device or tee taking the frames as they are).
  if (IsDvVideoType(type_)) MakeInterleavedDvType(DvTypeIs625(type_), &interleaved_);
}

// Joins the delivery thread if it still runs; destroying a joinable std::thread would terminate
// the process.
SplitterOutputPin::~SplitterOutputPin() { StopDelivery(); }

STDMETHODIMP SplitterOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (IsEqualGUID(riid, IID_IMediaSeeking)) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
  return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT SplitterOutputPin::CheckMediaType(const CMediaType* pmt) {
  if (IsInterleavedDvType(interleaved_) && IsInterleavedDvType(*pmt)) {
    return DvTypeIs625(*pmt) == DvTypeIs625(interleaved_) ? S_OK : S_FALSE;
  }
  if (!IsEqualGUID(*pmt->Type(), *type_.Type()) || !IsEqualGUID(*pmt->Subtype(), *type_.Subtype())) return S_FALSE;
  if (!IsEqualGUID(*pmt->FormatType(), *type_.FormatType())) return S_FALSE;
  if (pmt->FormatLength() != type_.FormatLength() ||
      std::memcmp(pmt->Format(), type_.Format(), type_.FormatLength()) != 0) {
    return S_FALSE;
  }
  return S_OK;
}

HRESULT SplitterOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (iPosition < 0) return E_INVALIDARG;
  if (iPosition == 1 && IsInterleavedDvType(interleaved_)) {
    *pMediaType = interleaved_;
    return S_OK;
  }
  if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
  *pMediaType = type_;
  return S_OK;
}

HRESULT SplitterOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* request) {
  ALLOCATOR_PROPERTIES want = *request;
  want.cBuffers = std::max(want.cBuffers, buffers_);
  want.cbBuffer = std::max(want.cbBuffer, bufferSize_);
  if (want.cbAlign <= 0) want.cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = pAlloc->SetProperties(&want, &actual);
  if (FAILED(hr)) return hr;
  if (actual.cbBuffer < bufferSize_ || actual.cBuffers < 1) return E_FAIL;
  // The allocator may grant more than was asked. QueuePacket cuts PCM by this value, so the agreed
  // size has to be kept.
  bufferSize_ = actual.cbBuffer;
  return S_OK;
}

void SplitterOutputPin::Queue(const Item& item) {
  std::lock_guard<std::mutex> lock(queueLock_);
  queue_.push_back(item);
  queueChanged_.notify_one();
}

template <typename Fill>
HRESULT SplitterOutputPin::QueueFilled(Fill&& fill, REFERENCE_TIME end, REFERENCE_TIME start, REFERENCE_TIME stop,
                                       bool sync, bool timed) {
  if (failed_) return E_FAIL;
  IMediaSample* sample = nullptr;
  HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
  if (FAILED(hr)) return hr;
  BYTE* out = nullptr;
  sample->GetPointer(&out);
  LONG length = 0;
  const Filled filled = fill(out, sample->GetSize(), &length);
  if (filled != Filled::kYes) {
    sample->Release();
    return filled == Filled::kUnreadable ? S_FALSE : S_OK;
  }
  sample->SetActualDataLength(length);
  if (timed) {
    sample->SetTime(&start, &stop);
  } else {
    sample->SetTime(nullptr, nullptr);
  }
  sample->SetSyncPoint(sync ? TRUE : FALSE);
  sample->SetDiscontinuity(discontinuity_ ? TRUE : FALSE);
  discontinuity_ = false;
  // Whatever ends before the segment starts only primes the decoder.
  sample->SetPreroll(timed && stop <= 0 && start < 0 ? TRUE : FALSE);
  Queue(Item{Item::kSample, sample, start, stop, 1.0, end});
  return S_OK;
}

HRESULT SplitterOutputPin::QueueSample(const BYTE* data, LONG size, REFERENCE_TIME end, REFERENCE_TIME start,
                                       REFERENCE_TIME stop, bool sync, bool rawFrame, bool timed) {
  auto copy = [&](BYTE* out, LONG room, LONG* length) {
    if (rawFrame) {
      // A damaged frame is skipped.
      return CopyRawFrame(raw_, data, size, out, room, length) ? Filled::kYes : Filled::kSkipped;
    }
    if (size > room) return Filled::kSkipped;  // larger than any buffer this stream can have: dropped
    std::memcpy(out, data, size);
    *length = size;
    return Filled::kYes;
  };
  return QueueFilled(copy, end, start, stop, sync, timed);
}

HRESULT SplitterOutputPin::QueueFrameAt(const ReaderDemuxer& source, LONGLONG position, LONG size,
                                        REFERENCE_TIME time, REFERENCE_TIME duration, REFERENCE_TIME segmentStart,
                                        double rate, std::vector<BYTE>* scratch) {
  nextTime_ = time + duration;
  auto read = [&](BYTE* out, LONG room, LONG* length) {
    if (raw_.imageSize > room) return Filled::kSkipped;
    // The chunk must be the one the index names: an index that points elsewhere hands out
    // nothing of what it finds there.
    BYTE head[8];
    if (FAILED(source.ReadAt(position, sizeof head, head)) || !IsFrameChunkHeader(head, streamIndex_, size)) {
      return Filled::kUnreadable;
    }
    if (FrameIsPassedOnLayout(raw_, size)) {
      if (FAILED(source.ReadAt(position + sizeof head, raw_.imageSize, out))) return Filled::kUnreadable;
      ClearRowPadding(raw_, out);
      *length = raw_.imageSize;
    } else {
      scratch->resize(static_cast<size_t>(size));
      if (FAILED(source.ReadAt(position + sizeof head, size, scratch->data()))) return Filled::kUnreadable;
      if (!CopyRawFrame(raw_, scratch->data(), size, out, room, length)) return Filled::kSkipped;
    }
    ++g_framesReadDirect;
    return Filled::kYes;
  };
  return QueueFilled(read, time + duration, SegmentTime(time, segmentStart, rate),
                     SegmentTime(time + duration, segmentStart, rate), true, true);
}

HRESULT SplitterOutputPin::QueuePacket(const AVPacket* pkt, REFERENCE_TIME time, REFERENCE_TIME duration,
                                       int64_t firstSample, REFERENCE_TIME fileStart, REFERENCE_TIME segmentStart,
                                       double rate) {
  const bool key = (pkt->flags & AV_PKT_FLAG_KEY) != 0 || raw_.raw || blockAlign_ > 0;
  auto scaled = [&](REFERENCE_TIME t) { return SegmentTime(t, segmentStart, rate); };
  if (blockAlign_ > 0) {
    // PCM may be split anywhere on a block: a chunk larger than a buffer becomes several samples.
    // Times come from the sample count, so consecutive buffers meet exactly.
    const WAVEFORMATEX* wfx = type_.FormatAs<WAVEFORMATEX>();
    auto at = [&](int64_t sample) { return av_rescale(sample, UNITS, wfx->nSamplesPerSec) - fileStart; };
    const LONG chunk = std::max<LONG>(blockAlign_, bufferSize_ / blockAlign_ * blockAlign_);
    for (LONG offset = 0; offset < pkt->size; offset += chunk) {
      const LONG n = std::min<LONG>(chunk, pkt->size - offset);
      const int64_t s0 = firstSample + offset / blockAlign_;
      const int64_t s1 = firstSample + (offset + n) / blockAlign_;
      HRESULT hr = QueueSample(pkt->data + offset, n, at(s1), scaled(at(s0)), scaled(at(s1)), true, false);
      if (FAILED(hr)) return hr;
      nextSample_ = s1;
    }
    return S_OK;
  }
  nextTime_ = time + duration;
  return QueueSample(pkt->data, pkt->size, time + duration, scaled(time), scaled(time + duration), key, raw_.raw,
                     timed_);
}

bool SplitterOutputPin::DownstreamLeft(HRESULT queued) const {
  if (!IsConnected() || queued == VFW_E_NOT_COMMITTED) return true;
  return failed_ && (failedHr_ == VFW_E_WRONG_STATE || failedHr_ == VFW_E_NOT_CONNECTED);
}

// Resets the pin's state for a new run and starts the thread last, so that it can't see values of
// the previous run. A delivered_ of -1 means that nothing has been accepted downstream yet, and
// the first sample of the run is marked as a discontinuity.
void SplitterOutputPin::StartDelivery() {
  {
    std::lock_guard<std::mutex> lock(queueLock_);
    quit_ = false;
  }
  failed_ = false;
  delivered_ = -1;
  ended_ = false;
  discontinuity_ = true;
  delivery_ = std::thread(&SplitterOutputPin::DeliveryLoop, this);
}

// Discards what is queued and waits for the thread. Samples are released outside the lock, and a
// pin that was never started passes through without effect. It must not run on the delivery
// thread, which would then wait for itself.
void SplitterOutputPin::StopDelivery() {
  std::deque<Item> dropped;
  {
    std::lock_guard<std::mutex> lock(queueLock_);
    quit_ = true;
    dropped.swap(queue_);
    queueChanged_.notify_all();
  }
  for (Item& item : dropped) {
    if (item.sample != nullptr) item.sample->Release();
  }
  if (delivery_.joinable()) delivery_.join();
}

void SplitterOutputPin::DeliveryLoop() {
  for (;;) {
    Item item;
    {
      std::unique_lock<std::mutex> lock(queueLock_);
      queueChanged_.wait(lock, [this] { return quit_ || !queue_.empty(); });
      // Quitting is tested before the queue is read, so a stop drops waiting items instead of
      // delivering them. The lock ends with this block, because the calls below can block
      // downstream for long and Queue must still get in.
      if (quit_) return;
      item = queue_.front();
      queue_.pop_front();
    }
    HRESULT hr = S_OK;
    switch (item.kind) {
      case Item::kSample:
        hr = Deliver(item.sample);
        item.sample->Release();
        // Only S_OK counts as progress. A sample refused with S_FALSE, as during a flush, leaves
        // the position alone, so SetRate doesn't resume beyond data that was never accepted.
        if (hr == S_OK) delivered_ = item.end;
        break;
      case Item::kEndOfStream:
        hr = DeliverEndOfStream();
        break;
      case Item::kNewSegment:
        hr = DeliverNewSegment(item.start, item.stop, item.rate);
        break;
    }
    // Keeps the first failure and goes on emptying the queue, so that buffers return to the
    // allocator and the demuxer isn't left waiting for one. The code is stored before the flag
    // because DemuxLoop tests the flag first and then reads the code.
    if (FAILED(hr) && item.kind == Item::kSample && !failed_) {
      failedHr_ = hr;
      failed_ = true;
    }
  }
}

STDMETHODIMP SplitterOutputPin::GetCapabilities(DWORD* pCapabilities) {
  if (pCapabilities == nullptr) return E_POINTER;
  *pCapabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
                   AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
  return S_OK;
}

STDMETHODIMP SplitterOutputPin::CheckCapabilities(DWORD* pCapabilities) {
  if (pCapabilities == nullptr) return E_POINTER;
  DWORD ours = 0;
  GetCapabilities(&ours);
  const DWORD asked = *pCapabilities;
  *pCapabilities &= ours;
  // S_OK means that everything asked for is supported, S_FALSE only a part and E_FAIL nothing.
  // Asking for no capability at all gives S_OK.
  if (*pCapabilities == asked) return S_OK;
  return *pCapabilities != 0 ? S_FALSE : E_FAIL;
}

STDMETHODIMP SplitterOutputPin::IsFormatSupported(const GUID* pFormat) {
  if (pFormat == nullptr) return E_POINTER;
  return IsEqualGUID(*pFormat, TIME_FORMAT_MEDIA_TIME) ? S_OK : S_FALSE;
}

STDMETHODIMP SplitterOutputPin::QueryPreferredFormat(GUID* pFormat) {
  if (pFormat == nullptr) return E_POINTER;
  *pFormat = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

STDMETHODIMP SplitterOutputPin::GetTimeFormat(GUID* pFormat) { return QueryPreferredFormat(pFormat); }

STDMETHODIMP SplitterOutputPin::IsUsingTimeFormat(const GUID* pFormat) { return IsFormatSupported(pFormat); }

STDMETHODIMP SplitterOutputPin::SetTimeFormat(const GUID* pFormat) {
  if (pFormat == nullptr) return E_POINTER;
  return IsEqualGUID(*pFormat, TIME_FORMAT_MEDIA_TIME) ? S_OK : E_INVALIDARG;
}

STDMETHODIMP SplitterOutputPin::GetDuration(LONGLONG* pDuration) {
  if (pDuration == nullptr) return E_POINTER;
  *pDuration = splitter_->duration_;
  return S_OK;
}

STDMETHODIMP SplitterOutputPin::GetStopPosition(LONGLONG* pStop) {
  if (pStop == nullptr) return E_POINTER;
  *pStop = splitter_->stop_;
  return S_OK;
}

STDMETHODIMP SplitterOutputPin::GetCurrentPosition(LONGLONG* pCurrent) {
  if (pCurrent == nullptr) return E_POINTER;
  *pCurrent = splitter_->start_;
  return S_OK;
}

STDMETHODIMP SplitterOutputPin::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                                  const GUID* pSourceFormat) {
  if (pTarget == nullptr) return E_POINTER;
  // A null format stands for the current one, which can only be media time, so any accepted
  // conversion is a plain copy.
  const bool targetOk = pTargetFormat == nullptr || IsEqualGUID(*pTargetFormat, TIME_FORMAT_MEDIA_TIME);
  const bool sourceOk = pSourceFormat == nullptr || IsEqualGUID(*pSourceFormat, TIME_FORMAT_MEDIA_TIME);
  if (!targetOk || !sourceOk) return E_INVALIDARG;
  *pTarget = Source;
  return S_OK;
}

STDMETHODIMP SplitterOutputPin::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                             DWORD dwStopFlags) {
  // The pin passes itself along so that the splitter can tell a repeat of one seek by another pin
  // from a new seek by the same pin.
  return splitter_->SetPositions(this, pCurrent, dwCurrentFlags, pStop, dwStopFlags);
}

STDMETHODIMP SplitterOutputPin::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) {
  if (pCurrent != nullptr) GetCurrentPosition(pCurrent);
  if (pStop != nullptr) GetStopPosition(pStop);
  return S_OK;
}

STDMETHODIMP SplitterOutputPin::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) {
  if (pEarliest != nullptr) *pEarliest = 0;
  if (pLatest != nullptr) return GetDuration(pLatest);
  return S_OK;
}

STDMETHODIMP SplitterOutputPin::SetRate(double dRate) { return splitter_->SetRate(dRate); }

STDMETHODIMP SplitterOutputPin::GetRate(double* pdRate) {
  if (pdRate == nullptr) return E_POINTER;
  *pdRate = splitter_->rate_;
  return S_OK;
}

STDMETHODIMP SplitterOutputPin::GetPreroll(LONGLONG* pllPreroll) {
  if (pllPreroll == nullptr) return E_POINTER;
  *pllPreroll = 0;
  return S_OK;
}

// ---- The filter -------------------------------------------------------------------------------

MediaSplitter::MediaSplitter(LPUNKNOWN outer, HRESULT* phr, const SplitterKind& kind)
    : CBaseFilter(NAME("Media Splitter"), outer, &lock_, *kind.clsid, phr), kind_(kind), input_(this, &lock_, phr) {}

MediaSplitter::~MediaSplitter() {
  {
    CAutoLock control(&lock_);
    StopThreads();
  }
  CloseStream();
}

int MediaSplitter::GetPinCount() {
  CAutoLock lock(&lock_);
  return (kind_.inputPin ? 1 : 0) + static_cast<int>(outputs_.size());
}

CBasePin* MediaSplitter::GetPin(int n) {
  CAutoLock lock(&lock_);
  if (kind_.inputPin) {
    if (n == 0) return &input_;
    --n;
  }
  if (n < 0 || n >= static_cast<int>(outputs_.size())) return nullptr;
  return outputs_[static_cast<size_t>(n)].get();
}

// Returns null for a stream that got no pin. The demuxer thread calls this without the lock, which
// works because CloseStream stops the threads before it changes the list.
SplitterOutputPin* MediaSplitter::PinForStream(int index) {
  for (auto& pin : outputs_) {
    if (pin->StreamIndex() == index) return pin.get();
  }
  return nullptr;
}

HRESULT MediaSplitter::OpenStream(IAsyncReader* reader) {
  CAutoLock control(&lock_);
  CloseStream();
  HRESULT hr = demuxer_.Open(reader, kind_.demuxer);
  if (FAILED(hr)) return hr;
  format_ = demuxer_.Format();
  // MPEG streams carry a presentation time on key frames only; FFmpeg fills in the others as
  // it reads. (Only there: elsewhere every packet is timed, and the filling costs a look ahead.)
  if (std::strstr(format_->iformat->name, "mpeg") != nullptr) format_->flags |= AVFMT_FLAG_GENPTS;
  // Times count from the container's origin; a stream that starts late (MPEG's mux delay, a cut
  // recording) is moved to 0, while encoder priming before 0 stays before the segment.
  fileStart_ = format_->start_time != AV_NOPTS_VALUE
                   ? std::max<REFERENCE_TIME>(0, ToMediaTime(format_->start_time, AV_TIME_BASE_Q))
                   : 0;
  duration_ = format_->duration != AV_NOPTS_VALUE ? ToMediaTime(format_->duration, AV_TIME_BASE_Q) : 0;

  std::vector<std::unique_ptr<SplitterOutputPin>> pins;
  int videos = 0, audios = 0;
  for (unsigned i = 0; i < format_->nb_streams; ++i) {
    AVStream* st = format_->streams[i];
    const AVCodecParameters* par = st->codecpar;
    AVRational rate = st->avg_frame_rate.num > 0 ? st->avg_frame_rate : st->r_frame_rate;
    CMediaType mt;
    RawVideoLayout raw;
    if (!MediaTypeFromStream(par, rate, &mt, &raw)) continue;
    if (st->duration != AV_NOPTS_VALUE && duration_ == 0) duration_ = ToMediaTime(st->duration, st->time_base);
    BufferPlan plan;
    if (!PlanBuffers(par, mt, raw, &plan)) continue;
    HRESULT phr = S_OK;
    const int ofKind = par->codec_type == AVMEDIA_TYPE_VIDEO ? videos++ : audios++;
    pins.push_back(std::make_unique<SplitterOutputPin>(this, &lock_, &phr,
                                                       PinName(kind_, par->codec_type, static_cast<int>(i), ofKind),
                                                       static_cast<int>(i), mt, raw, plan.size, plan.count));
    if (FAILED(phr)) pins.pop_back();
    if (kind_.naming == SplitterKind::kSingleOutput) break;
  }
  if (pins.empty()) {
    CloseStream();
    return VFW_E_UNSUPPORTED_STREAM;
  }
  // Streams we pass on are read; the others are dropped by the demuxer itself.
  for (unsigned i = 0; i < format_->nb_streams; ++i) format_->streams[i]->discard = AVDISCARD_ALL;
  for (auto& pin : pins) format_->streams[pin->StreamIndex()]->discard = AVDISCARD_DEFAULT;
  start_ = 0;
  stop_ = duration_ > 0 ? duration_.load() : INT64_MAX;
  rate_ = 1.0;
  lastSeek_ = -1;
  {
    CAutoLock lock(&lock_);
    outputs_ = std::move(pins);
    IncrementPinVersion();
  }
  ChooseDirectStream();
  return S_OK;
}

void MediaSplitter::ChooseDirectStream() {
  direct_ = DirectFrames{};
  if (!DirectFrameReads() || std::strcmp(format_->iformat->name, "avi") != 0) return;
  for (auto& pin : outputs_) {
    if (!pin->raw_.raw || !IsEqualGUID(*pin->type_.Type(), MEDIATYPE_Video)) continue;
    AVStream* st = format_->streams[pin->StreamIndex()];
    const int count = UsableFrameIndex(st, pin->raw_, demuxer_.Length());
    if (count == 0) return;  // read through the demuxer, as a whole
    direct_.pin = pin.get();
    direct_.stream = st;
    direct_.count = count;
    st->discard = AVDISCARD_ALL;  // the demuxer hands out the other streams only
    return;
  }
}

void MediaSplitter::CloseStream() {
  CAutoLock control(&lock_);
  StopThreads();
  {
    CAutoLock lock(&lock_);
    for (auto& pin : outputs_) {
      if (IPin* peer = pin->GetConnected()) {
        peer->AddRef();
        peer->Disconnect();
        pin->DisconnectInternal();
        peer->Release();
      }
      retired_.push_back(std::move(pin));
    }
    if (!outputs_.empty()) IncrementPinVersion();
    outputs_.clear();
  }
  direct_ = DirectFrames{};
  format_ = nullptr;
  demuxer_.Close();
}

void MediaSplitter::SeekDemuxer(REFERENCE_TIME position) {
  if (format_ == nullptr) return;
  // A key frame at or before the position: what lies between primes the decoders.
  int64_t target = av_rescale_q(position + fileStart_, kMediaTime, AV_TIME_BASE_Q);
  if (direct_.pin != nullptr) {
    // The frame the demuxer would have gone to (the position rounded to the stream's time base
    // as it rounds it), and the other streams to that frame's time, where it took them with it.
    const AVStream* st = direct_.stream;
    const int64_t ts = av_rescale(target, st->time_base.den, int64_t{AV_TIME_BASE} * st->time_base.num);
    direct_.next = std::max(0, av_index_search_timestamp(const_cast<AVStream*>(st), ts, AVSEEK_FLAG_BACKWARD));
    if (direct_.next < direct_.count) {
      const AVIndexEntry* e = avformat_index_get_entry(const_cast<AVStream*>(st), direct_.next);
      target = av_rescale_q(e->timestamp, st->time_base, AV_TIME_BASE_Q);
    }
  }
  if (avformat_seek_file(format_, -1, INT64_MIN, target, target, 0) < 0) {
    av_seek_frame(format_, -1, target, AVSEEK_FLAG_BACKWARD);
  }
}

// Does nothing if the demuxer already runs. Each connected pin gets its new segment as the first
// queued item, so it reaches downstream before any sample, and the demuxer thread starts only
// after the pins are ready.
void MediaSplitter::StartThreads() {
  if (demux_.joinable() || format_ == nullptr) return;
  bool any = false;
  for (auto& pin : outputs_) {
    if (!pin->IsConnected()) continue;
    pin->StartDelivery();
    pin->Queue(SplitterOutputPin::Item{SplitterOutputPin::Item::kNewSegment, nullptr, start_, stop_, rate_, 0});
    pin->nextTime_ = start_;
    pin->nextSample_ = 0;
    pin->timed_ = false;
    any = true;
  }
  if (!any) return;
  stopDemux_ = false;
  // Start and rate are passed as copies because SetRate changes rate_ while the thread still runs;
  // its timestamps must stay consistent with the segment it announced.
  demux_ = std::thread(&MediaSplitter::DemuxLoop, this, start_.load(), rate_.load());
}

// The demuxer ends first because it fills the queues. The delivery threads keep running until then
// and free the buffers it may be waiting for.
void MediaSplitter::StopThreads() {
  stopDemux_ = true;
  if (demux_.joinable()) demux_.join();
  for (auto& pin : outputs_) pin->StopDelivery();
}

bool MediaSplitter::QueueDirectFrame(REFERENCE_TIME segmentStart, double rate, HRESULT* hr) {
  SplitterOutputPin* pin = direct_.pin;
  auto end = [&]() {
    pin->ended_ = true;
    pin->Queue(SplitterOutputPin::Item{SplitterOutputPin::Item::kEndOfStream, nullptr, 0, 0, 1.0, 0});
    return false;
  };
  if (!pin->IsConnected()) {
    pin->ended_ = true;  // its renderer left the graph: the stream ends here, the others go on
    return false;
  }
  if (direct_.next >= direct_.count) return end();
  AVStream* st = direct_.stream;
  const AVIndexEntry* e = avformat_index_get_entry(st, direct_.next);
  const REFERENCE_TIME time = ToMediaTime(e->timestamp, st->time_base) - fileStart_;
  // Each chunk holds one frame, one tick of the stream's time base.
  REFERENCE_TIME duration = ToMediaTime(1, st->time_base);
  if (duration <= 0) duration = pin->type_.FormatAs<VIDEOINFOHEADER>()->AvgTimePerFrame;
  const REFERENCE_TIME stop = stop_;
  if (stop != INT64_MAX && stop < duration_ && time >= stop) return end();
  ++direct_.next;
  pin->timed_ = true;
  *hr = pin->QueueFrameAt(demuxer_, e->pos, e->size, time, duration, segmentStart, rate, &direct_.scratch);
  // A frame that cannot be read whole (the file was cut or changed under us) ends the stream
  // rather than go out short.
  if (*hr == S_FALSE) return end();
  return true;
}

void MediaSplitter::DemuxLoop(REFERENCE_TIME start, double rate) {
  AVPacket* pkt = av_packet_alloc();
  // The packet before this one stays until the next is read. Freed at once, a frame-sized packet
  // can take the allocator's memory back to the system with it (the heap it sat in goes), and
  // the next one then lands on fresh pages, which cost more to touch than the frame to copy.
  AVPacket* previous = av_packet_alloc();
  auto done = [&]() {
    av_packet_unref(previous);
    av_packet_move_ref(previous, pkt);
  };
  size_t open = 0;
  for (auto& pin : outputs_) {
    if (pin->IsConnected()) {
      ++open;
    } else {
      pin->ended_ = true;  // nothing to demux for it this run
    }
  }
  // What a failure to queue means: false when the run must end.
  auto settle = [&](SplitterOutputPin* pin, HRESULT hr) {
    if (SUCCEEDED(hr)) return true;
    if (!stopDemux_ && pin->DownstreamLeft(hr)) {
      pin->ended_ = true;  // its renderer left the graph: this stream ends, the others go on
      --open;
      return true;
    }
    // Stopping (the allocator was decommitted) or downstream failed: a failure is an error of
    // the graph, a stop is not.
    if (!stopDemux_ && pin->failed_ && pin->failedHr_ != VFW_E_WRONG_STATE)
      NotifyEvent(EC_ERRORABORT, pin->failedHr_, 0);
    return false;
  };
  SplitterOutputPin* const direct = direct_.pin;  // null: every stream comes from the demuxer
  bool pending = false;     // pkt holds a packet that waits for earlier direct frames
  bool demuxing = true;     // the demuxer may have more
  bool aborted = false;
  while (!stopDemux_ && open > 0 && pkt != nullptr && previous != nullptr) {
    const bool directOpen = direct != nullptr && !direct->ended_;
    if (!pending && demuxing && open > (directOpen ? 1u : 0u)) {
      // The end (or a stream that cannot be read on).
      if (av_read_frame(format_, pkt) < 0) {
        demuxing = false;
      } else {
        pending = true;
      }
    }
    if (!pending && !directOpen) break;
    if (directOpen) {
      // Frames and packets go out in time order; an untimed packet goes out as it comes.
      bool frameFirst = !pending;
      if (pending) {
        const AVStream* st = format_->streams[pkt->stream_index];
        const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
        frameFirst = ts != AV_NOPTS_VALUE && direct_.next < direct_.count &&
                     av_compare_ts(avformat_index_get_entry(direct_.stream, direct_.next)->timestamp,
                                   direct_.stream->time_base, ts, st->time_base) <= 0;
      }
      if (frameFirst || direct_.next >= direct_.count) {
        HRESULT hr = S_OK;
        if (!QueueDirectFrame(start, rate, &hr)) {
          --open;
        } else if (!settle(direct, hr)) {
          aborted = true;
          break;
        }
        continue;
      }
    }
    pending = false;
    SplitterOutputPin* pin = PinForStream(pkt->stream_index);
    if (pin != nullptr && !pin->ended_ && !pin->IsConnected()) {
      // The pin let go while streaming (its renderer left the graph): that stream ends here,
      // the others go on.
      pin->ended_ = true;
      --open;
    }
    if (pin == nullptr || pin->ended_) {
      done();
      continue;
    }
    const AVStream* st = format_->streams[pkt->stream_index];
    const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    // After a seek a stream may start with packets that carry no time (an Ogg page is timed at
    // its end): until the first timed packet they go out untimed, for the decoder to place.
    if (ts != AV_NOPTS_VALUE) pin->timed_ = true;
    const REFERENCE_TIME time = ts != AV_NOPTS_VALUE ? ToMediaTime(ts, st->time_base) - fileStart_ : pin->nextTime_;
    REFERENCE_TIME duration = pkt->duration > 0 ? ToMediaTime(pkt->duration, st->time_base) : 0;
    if (duration == 0 && pin->type_.FormatAs<VIDEOINFOHEADER>() != nullptr &&
        IsEqualGUID(*pin->type_.Type(), MEDIATYPE_Video)) {
      duration = pin->type_.FormatAs<VIDEOINFOHEADER>()->AvgTimePerFrame;
    }
    const REFERENCE_TIME stop = stop_;
    if (stop != INT64_MAX && stop < duration_ && time >= stop) {
      // This stream has reached the stop position.
      pin->ended_ = true;
      pin->Queue(SplitterOutputPin::Item{SplitterOutputPin::Item::kEndOfStream, nullptr, 0, 0, 1.0, 0});
      --open;
      done();
      continue;
    }
    int64_t firstSample = 0;
    if (pin->blockAlign_ > 0) {
      const AVRational perSample = {1, static_cast<int>(pin->type_.FormatAs<WAVEFORMATEX>()->nSamplesPerSec)};
      firstSample = ts != AV_NOPTS_VALUE ? av_rescale_q(ts, st->time_base, perSample) : pin->nextSample_;
    }
    HRESULT hr = pin->QueuePacket(pkt, time, duration, firstSample, fileStart_, start, rate);
    done();
    if (!settle(pin, hr)) {
      aborted = true;
      break;
    }
  }
  av_packet_free(&pkt);
  av_packet_free(&previous);
  if (aborted || stopDemux_) return;
  for (auto& pin : outputs_) {
    if (pin->IsConnected() && !pin->ended_) {
      pin->ended_ = true;
      pin->Queue(SplitterOutputPin::Item{SplitterOutputPin::Item::kEndOfStream, nullptr, 0, 0, 1.0, 0});
    }
  }
}

// The caller holds the lock. If nothing streams, only the start and the demuxer move, and Pause
// starts the threads later.
HRESULT MediaSplitter::Reposition(REFERENCE_TIME position) {
  const bool streaming = demux_.joinable();
  if (streaming) {
    // Tell the demuxer to stop reading, then flush, so that whatever blocks downstream lets go
    // and the threads can end.
    stopDemux_ = true;
    for (auto& pin : outputs_) {
      if (pin->IsConnected()) pin->DeliverBeginFlush();
    }
    StopThreads();
    // The flush ends only after the threads have, otherwise a sample from the old position could
    // still slip in behind it.
    for (auto& pin : outputs_) {
      if (pin->IsConnected()) pin->DeliverEndFlush();
    }
  }
  start_ = position;
  // The demuxer has no lock of its own, so it is moved only between the end of the old thread and
  // the start of the new one.
  SeekDemuxer(position);
  if (streaming) StartThreads();
  return S_OK;
}

HRESULT MediaSplitter::SetPositions(SplitterOutputPin* from, LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                    DWORD dwStopFlags) {
  const DWORD curPos = dwCurrentFlags & AM_SEEKING_PositioningBitsMask;
  const DWORD stopPos = dwStopFlags & AM_SEEKING_PositioningBitsMask;
  if ((curPos != AM_SEEKING_NoPositioning && pCurrent == nullptr) ||
      (stopPos != AM_SEEKING_NoPositioning && pStop == nullptr)) {
    return E_POINTER;
  }
  CAutoLock control(&lock_);
  if (format_ == nullptr) return VFW_E_NOT_CONNECTED;
  REFERENCE_TIME start = start_;
  REFERENCE_TIME stop = stop_;
  if (curPos == AM_SEEKING_AbsolutePositioning)
    start = *pCurrent;
  else if (curPos != AM_SEEKING_NoPositioning)
    start += *pCurrent;
  if (stopPos == AM_SEEKING_AbsolutePositioning)
    stop = *pStop;
  else if (stopPos == AM_SEEKING_RelativePositioning)
    stop += *pStop;
  else if (stopPos == AM_SEEKING_IncrementalPositioning)
    stop = start + *pStop;
  const REFERENCE_TIME limit = duration_ > 0 ? duration_.load() : INT64_MAX;
  // With a duration of 100,000,000, a start of 120,000,000 becomes 100,000,000. A stop of
  // 30,000,000 with a start of 50,000,000 is raised to 50,000,000, so the range is never negative.
  start = std::max<REFERENCE_TIME>(0, std::min(start, limit));
  stop = std::max(start, std::min(stop, limit));
  if ((dwCurrentFlags & AM_SEEKING_ReturnTime) != 0 && pCurrent != nullptr) *pCurrent = start;
  if ((dwStopFlags & AM_SEEKING_ReturnTime) != 0 && pStop != nullptr) *pStop = stop;
  // The running demuxer reads this value for each packet, so changing just the stop takes effect
  // without a restart.
  stop_ = stop;
  if (curPos == AM_SEEKING_NoPositioning) return S_OK;
  // The graph seeks through every renderer, so every stream passes the same seek on to us:
  // the first pin of a round seeks, the others' matching calls are the same seek.
  if (start == lastSeek_ && from->seenSeek_ != seekGeneration_) {
    from->seenSeek_ = seekGeneration_;
    return S_OK;
  }
  ++seekGeneration_;
  from->seenSeek_ = seekGeneration_;
  lastSeek_ = start;
  return Reposition(start);
}

HRESULT MediaSplitter::SetRate(double rate) {
  // Written as a negation so that NaN is refused as well.
  if (!(rate > 0.0)) return E_INVALIDARG;  // reverse play is not supported
  CAutoLock control(&lock_);
  // When the other renderers pass on the same rate, their calls end here and don't cause another
  // flush.
  if (rate == rate_) return S_OK;
  rate_ = rate;
  if (!demux_.joinable()) return S_OK;
  // Time stamps change from here on: a new segment where playback has got to, the earliest
  // position any stream has handed downstream, so that no stream skips anything.
  REFERENCE_TIME position = -1;
  // If video has delivered up to 52,000,000 and audio up to 50,400,000, playback resumes at
  // 50,400,000. These are file positions without rate scaling, so they can go straight to
  // Reposition. If nothing was delivered, the old start is used.
  for (auto& pin : outputs_) {
    const REFERENCE_TIME p = pin->delivered_;
    if (pin->IsConnected() && p >= 0 && (position < 0 || p < position)) position = p;
  }
  return Reposition(position >= 0 ? position : start_.load());
}

STDMETHODIMP MediaSplitter::Pause() {
  CAutoLock control(&lock_);
  const bool wasStopped = m_State == State_Stopped;
  HRESULT hr = CBaseFilter::Pause();  // commits the allocators
  if (FAILED(hr)) return hr;
  // Only leaving the stopped state starts the threads; pausing from running leaves them as they
  // are. The seek is needed because opening the file or an earlier run has moved the demuxer.
  if (wasStopped && format_ != nullptr) {
    SeekDemuxer(start_);
    StartThreads();
  }
  return hr;
}

STDMETHODIMP MediaSplitter::Stop() {
  CAutoLock control(&lock_);
  // Set before the decommit, so that DemuxLoop takes the failing buffer request for a stop and
  // doesn't report an error to the graph.
  stopDemux_ = true;
  HRESULT hr = CBaseFilter::Stop();  // decommits: a thread waiting for a buffer gives up
  StopThreads();
  return hr;
}

// ---- Registration -----------------------------------------------------------------------------

namespace {

// Fixes the kind at compile time, which leaves the two-argument constructor that CreateBaseFilter
// is given to work with.
template <const SplitterKind& (*Kind)()>
class RegisteredSplitter : public MediaSplitter {
 public:
  RegisteredSplitter(LPUNKNOWN outer, HRESULT* phr) : MediaSplitter(outer, phr, Kind()) {}
};

RegisteredFilter SplitterRegistration(const SplitterKind& kind, DWORD merit, std::vector<RegisteredPinType> outputs) {
  std::vector<RegisteredPinType> inputs;
  for (const GUID& g : kind.inputSubtypes) inputs.push_back({MEDIATYPE_Stream, g});
  // A kind without subtypes is registered with GUID_NULL as the wildcard, matching the input pin's
  // acceptance of any stream.
  if (inputs.empty()) inputs.push_back({MEDIATYPE_Stream, GUID_NULL});
  return RegisteredFilter{*kind.clsid,
                          kind.name,
                          merit,
                          CLSID_LegacyAmFilterCategory,
                          {{false, false, false, inputs}, {true, false, true, outputs}},
                          nullptr,
                          {},
                          {}};
}

RegisteredFilter WithCreate(RegisteredFilter f, CreateInstanceFn create) {
  f.create = create;
  return f;
}

// A namespace-scope object, so the filter is registered during static initialisation without a
// call from elsewhere. GUID_NULL leaves the output subtypes open, as they depend on the file.
const StockFilterRegistration kAviSplitter(WithCreate(
    SplitterRegistration(AviSplitterKind(), kMeritNormal, {{MEDIATYPE_Video, GUID_NULL}, {MEDIATYPE_Audio, GUID_NULL}}),
    &CreateBaseFilter<RegisteredSplitter<AviSplitterKind>>));

const StockFilterRegistration kWaveParser(WithCreate(SplitterRegistration(WaveParserKind(), kMeritNormal,
                                                                          {{MEDIATYPE_Audio, GUID_NULL}}),
                                                     &CreateBaseFilter<RegisteredSplitter<WaveParserKind>>));

// Below the specific parsers: it takes any stream, so it must only be tried after them.
const StockFilterRegistration kMediaSplitter(WithCreate(SplitterRegistration(MediaSplitterKind(), kMeritNormal - 1,
                                                                             {{MEDIATYPE_Video, GUID_NULL},
                                                                              {MEDIATYPE_Audio, GUID_NULL}}),
                                                        &CreateBaseFilter<RegisteredSplitter<MediaSplitterKind>>));

}  // namespace

}  // namespace zel_platform
