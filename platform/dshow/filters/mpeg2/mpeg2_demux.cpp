// mpeg2_demux.cpp — see mpeg2_demux.h.
#include "dshow/filters/mpeg2/mpeg2_demux.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <bdamedia.h>
#include <dvdmedia.h>
#include <mmreg.h>

#include <algorithm>
#include <cstring>

#include "com/com_object.h"
#include "dshow/filter_registry.h"
#include "dshow/filters/render/filter_factory.h"

namespace zel_platform {

namespace {

// DirectShow's time base of 100 ns units, as the target for av_rescale_q: 90000 ticks of a 90 kHz
// clock become 10,000,000.
constexpr AVRational kMediaTime = {1, static_cast<int>(UNITS)};

// An enumerator over a copy of a pin's maps (stream ids or PIDs).
template <class Enum, class Map>
class MapEnumerator : public ComObject<Enum> {
 public:
  // The maps are taken by value, so later mapping calls on the pin do not disturb an enumeration
  // under way.
  explicit MapEnumerator(std::vector<Map> maps, size_t pos = 0) : maps_(std::move(maps)), pos_(pos) {}

  STDMETHODIMP Next(ULONG cRequest, Map* out, ULONG* pcReceived) override {
    // A short batch still hands out what is left but answers S_FALSE. With 3 maps and requests of
    // 2, the first call gives 2 and S_OK, the second gives 1 and S_FALSE.
    if (out == nullptr) return E_POINTER;
    ULONG n = 0;
    while (n < cRequest && pos_ < maps_.size()) out[n++] = maps_[pos_++];
    if (pcReceived != nullptr) *pcReceived = n;
    return n == cRequest ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG cRecords) override {
    // The step is limited to what remains, so pos_ never passes the end and this subtraction
    // cannot wrap. From position 1 of 3, Skip(5) moves to 3 and answers S_FALSE.
    const size_t left = maps_.size() - pos_;
    pos_ += std::min<size_t>(cRecords, left);
    return cRecords <= left ? S_OK : S_FALSE;
  }
  STDMETHODIMP Reset() override {
    pos_ = 0;
    return S_OK;
  }
  STDMETHODIMP Clone(Enum** out) override {
    if (out == nullptr) return E_POINTER;
    *out = new MapEnumerator(maps_, pos_);
    return S_OK;
  }

 private:
  const std::vector<Map> maps_;
  size_t pos_;  // an enumerator belongs to the thread that asked for it
};

using StreamIdMapEnumerator = MapEnumerator<IEnumStreamIdMap, STREAM_ID_MAP>;
using PidMapEnumerator = MapEnumerator<IEnumPIDMap, PID_MAP>;



bool IsTransportSubtype(const GUID& subtype) {
  return IsEqualGUID(subtype, MEDIASUBTYPE_MPEG2_TRANSPORT) ||
         IsEqualGUID(subtype, KSDATAFORMAT_SUBTYPE_BDA_MPEG2_TRANSPORT);
}

// PIDs are 13 bits; 0x1FFF is padding.
bool IsElementaryPid(ULONG pid) { return pid > 0x000F && pid < 0x1FFF; }

// A program stream's elementary streams: video 0xE0-0xEF, audio 0xC0-0xDF, private stream 1.
bool IsProgramStreamId(ULONG id) { return (id >= 0xC0 && id <= 0xEF) || id == 0xBD; }

}  // namespace

// ---- Pushed bytes -------------------------------------------------------------------------------

void PushedBytes::Start() {
  // Stop leaves m_stopped set, and Push and Read both refuse work while it is. Each pushed run
  // therefore has to begin here, before the thread that reads is started.
  std::lock_guard<std::mutex> hold(m_lock);
  m_bytes.clear();
  m_ended = false;
  m_stopped = false;
}

// Copies the block in pieces as room appears and blocks the caller in between, which slows the
// upstream filter to the demuxer's pace. With 10 bytes of room and 25 to push, 10 go in now and 15
// wait for Read. A stop discards the remainder.
void PushedBytes::Push(const BYTE* data, size_t n) {
  std::unique_lock<std::mutex> hold(m_lock);
  while (n > 0) {
    m_changed.wait(hold, [&] { return m_stopped || m_bytes.size() < kCapacity; });
    if (m_stopped) return;
    const size_t take = std::min(n, kCapacity - m_bytes.size());
    m_bytes.insert(m_bytes.end(), data, data + take);
    data += take;
    n -= take;
    // Writers waiting for room and the reader waiting for bytes share one condition variable, so
    // all waiters are woken and each tests its own condition.
    m_changed.notify_all();
  }
}

// Bytes already queued are still read: Read reports the end only once the queue is empty.
void PushedBytes::End() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_ended = true;
  m_changed.notify_all();
}

// Unlike End, this takes effect at once. Read answers end of file even with bytes queued, and a
// blocked Push returns.
void PushedBytes::Stop() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_stopped = true;
  m_changed.notify_all();
}

// Emptying the queue also makes room, so a blocked Push has to be woken.
void PushedBytes::Drop() {
  std::lock_guard<std::mutex> hold(m_lock);
  m_bytes.clear();
  m_changed.notify_all();
}

// The read callback handed to the demuxer, with the queue as its opaque pointer. It blocks until
// there is something to give, and may return fewer bytes than asked: with 100 queued and 4096
// wanted it returns 100.
int PushedBytes::Read(void* opaque, uint8_t* buf, int size) {
  auto* self = static_cast<PushedBytes*>(opaque);
  std::unique_lock<std::mutex> hold(self->m_lock);
  self->m_changed.wait(hold, [&] { return self->m_stopped || self->m_ended || !self->m_bytes.empty(); });
  // The end is reported as AVERROR_EOF because libavformat does not take a count of 0 as the end
  // of the data.
  if (self->m_stopped || self->m_bytes.empty()) return AVERROR_EOF;
  const size_t n = std::min(static_cast<size_t>(std::max(0, size)), self->m_bytes.size());
  std::copy(self->m_bytes.begin(), self->m_bytes.begin() + static_cast<ptrdiff_t>(n), buf);
  self->m_bytes.erase(self->m_bytes.begin(), self->m_bytes.begin() + static_cast<ptrdiff_t>(n));
  self->m_changed.notify_all();
  return static_cast<int>(n);
}

// ---- Input pin ----------------------------------------------------------------------------------

Mpeg2DemuxInputPin::Mpeg2DemuxInputPin(Mpeg2Demux* filter, CCritSec* lock, HRESULT* phr)
    : CBaseInputPin(NAME("MPEG-2 Demux Input"), filter, lock, phr, L"MPEG-2 Stream"), m_demux(filter) {}

Mpeg2DemuxInputPin::~Mpeg2DemuxInputPin() {
  if (m_reader != nullptr) m_reader->Release();
}

HRESULT Mpeg2DemuxInputPin::CheckMediaType(const CMediaType* pmt) {
  if (!IsEqualGUID(*pmt->Type(), MEDIATYPE_Stream)) return S_FALSE;
  return IsEqualGUID(*pmt->Subtype(), MEDIASUBTYPE_MPEG2_PROGRAM) ||
                 IsEqualGUID(*pmt->Subtype(), MEDIASUBTYPE_MPEG1System) || IsTransportSubtype(*pmt->Subtype())
             ? S_OK
             : S_FALSE;
}

HRESULT Mpeg2DemuxInputPin::CheckConnect(IPin* pPin) {
  HRESULT hr = CBaseInputPin::CheckConnect(pPin);
  if (FAILED(hr)) return hr;
  // An earlier connection attempt may have left a reader here; its reference is dropped before the
  // pointer is reused.
  if (m_reader != nullptr) m_reader->Release();
  m_reader = nullptr;
  // A file source is pulled from; anything else pushes.
  pPin->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&m_reader));
  return S_OK;
}

// Settles how the stream will be read. The transport flag comes first because it selects both the
// fixed pins and the container format. A pulled file is opened at once, so its streams are known
// before the graph runs; a pushed stream has no bytes yet and is opened in DemuxLoop.
HRESULT Mpeg2DemuxInputPin::CompleteConnect(IPin* pReceivePin) {
  HRESULT hr = CBaseInputPin::CompleteConnect(pReceivePin);
  if (FAILED(hr)) return hr;
  m_demux->m_transport = IsTransportSubtype(m_mt.subtype);
  if (m_demux->m_transport) m_demux->AddTransportPins();
  if (m_reader == nullptr) return hr;
  // The container is named from the connection's subtype instead of being probed.
  hr = m_demux->m_demuxer.Open(m_reader, m_demux->m_transport ? "mpegts" : "mpeg");
  if (FAILED(hr)) return hr;
  const AVFormatContext* format = m_demux->m_demuxer.Format();
  // start_time is in AV_TIME_BASE units (microseconds). It is kept so that DemuxLoop can make
  // sample times begin near zero.
  m_demux->m_startTime = format->start_time != AV_NOPTS_VALUE ? format->start_time : 0;
  return S_OK;
}

// The order matters. Stopping the queue wakes a loop blocked in Read, the join ends its use of the
// demuxer, closing the demuxer ends its use of the reader, and only then is the reader released.
HRESULT Mpeg2DemuxInputPin::BreakConnect() {
  m_demux->m_pushed.Stop();
  m_demux->StopThread();
  m_demux->m_demuxer.Close();
  if (m_reader != nullptr) {
    m_reader->Release();
    m_reader = nullptr;
  }
  return CBaseInputPin::BreakConnect();
}

STDMETHODIMP Mpeg2DemuxInputPin::Receive(IMediaSample* pSample) {
  HRESULT hr = CBaseInputPin::Receive(pSample);
  // The base class answers S_FALSE while flushing; passing that back keeps those bytes out of the
  // queue.
  if (hr != S_OK) return hr;
  BYTE* data = nullptr;
  pSample->GetPointer(&data);
  const LONG size = pSample->GetActualDataLength();
  // This may block until the demuxer has made room.
  if (data != nullptr && size > 0) m_demux->m_pushed.Push(data, static_cast<size_t>(size));
  return S_OK;
}

// Only marks the end of the input. The output pins get their end of stream from DemuxLoop, after
// the queued bytes have been demultiplexed.
STDMETHODIMP Mpeg2DemuxInputPin::EndOfStream() {
  if (IsFlushing()) return S_OK;
  m_demux->m_pushed.End();
  return S_OK;
}

STDMETHODIMP Mpeg2DemuxInputPin::BeginFlush() {
  // The base class marks the pin as flushing first, so new samples are refused before the queue is
  // emptied.
  HRESULT hr = CBaseInputPin::BeginFlush();
  // A program stream is found again at the next pack header: the demuxer reads on.
  m_demux->m_pushed.Drop();
  return hr;
}

// ---- Output pins --------------------------------------------------------------------------------

Mpeg2DemuxOutputPin::Mpeg2DemuxOutputPin(Mpeg2Demux* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name,
                                         const CMediaType& type)
    : CBaseOutputPin(NAME("MPEG-2 Demux Output"), filter, lock, phr, name), m_demux(filter), m_type(type) {}

STDMETHODIMP Mpeg2DemuxOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (IsEqualGUID(riid, IID_IMPEG2StreamIdMap)) return GetInterface(static_cast<IMPEG2StreamIdMap*>(this), ppv);
  if (IsEqualGUID(riid, IID_IMPEG2PIDMap)) return GetInterface(static_cast<IMPEG2PIDMap*>(this), ppv);
  return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

// Compares the three GUIDs and not the format block, so a downstream pin may propose the same kind
// of type with different format details.
HRESULT Mpeg2DemuxOutputPin::CheckMediaType(const CMediaType* pmt) {
  return IsEqualGUID(*pmt->Type(), m_type.majortype) && IsEqualGUID(*pmt->Subtype(), m_type.subtype) &&
                 IsEqualGUID(*pmt->FormatType(), m_type.formattype)
             ? S_OK
             : S_FALSE;
}

HRESULT Mpeg2DemuxOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (iPosition < 0) return E_INVALIDARG;
  if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
  *pMediaType = m_type;
  return S_OK;
}

HRESULT Mpeg2DemuxOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) {
  ALLOCATOR_PROPERTIES want = *pProps;
  const bool video = IsEqualGUID(m_type.majortype, MEDIATYPE_Video);
  // The downstream filter's wishes are raised to these minimums, never lowered. One packet travels
  // in one sample, so the buffer size bounds the packet that fits: 512 KB for video, 64 KB
  // otherwise.
  want.cBuffers = std::max<LONG>(want.cBuffers, 16);
  want.cbBuffer = std::max<LONG>(want.cbBuffer, video ? 512 * 1024 : 64 * 1024);
  if (want.cbAlign <= 0) want.cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = pAlloc->SetProperties(&want, &actual);
  if (FAILED(hr)) return hr;
  // An allocator may succeed and still grant less than was asked, so the granted size is checked.
  return actual.cbBuffer >= want.cbBuffer ? S_OK : E_FAIL;
}

STDMETHODIMP Mpeg2DemuxOutputPin::MapStreamId(ULONG ulStreamId, DWORD MediaSampleContent, ULONG ulSubstreamFilterValue,
                                              int iDataOffset) {
  // Accepts a stream id for this pin, for program streams; transport streams are mapped by PID
  // instead.
  if (!IsProgramStreamId(ulStreamId)) return E_INVALIDARG;
  // What the pin hands on is the elementary stream; the other contents would need PES or
  // pack framing, which the demuxer does not keep.
  if (MediaSampleContent != MPEG2_PROGRAM_ELEMENTARY_STREAM || iDataOffset < 0) return E_INVALIDARG;
  CAutoLock lock(&m_demux->m_lock);
  // Pause copies the maps for the run, so a change in mid-run would not reach the loop.
  if (!m_demux->IsStopped()) return VFW_E_NOT_STOPPED;
  for (const STREAM_ID_MAP& m : m_maps) {
    // Mapping the same pair twice succeeds without a second entry. The substream value is part of
    // the key: 0xBD with 0x80 and 0xBD with 0x81 are two maps.
    if (m.stream_id == ulStreamId && m.ulSubstreamFilterValue == ulSubstreamFilterValue) return S_OK;
  }
  m_maps.push_back({ulStreamId, MediaSampleContent, ulSubstreamFilterValue, iDataOffset});
  return S_OK;
}

STDMETHODIMP Mpeg2DemuxOutputPin::UnmapStreamId(ULONG culStreamId, ULONG* pulStreamId) {
  if (culStreamId > 0 && pulStreamId == nullptr) return E_POINTER;
  CAutoLock lock(&m_demux->m_lock);
  if (!m_demux->IsStopped()) return VFW_E_NOT_STOPPED;
  for (ULONG i = 0; i < culStreamId; ++i) {
    // Removes every map of that id, whatever its substream value. An id that is not mapped is
    // ignored.
    m_maps.erase(std::remove_if(m_maps.begin(), m_maps.end(),
                                [&](const STREAM_ID_MAP& m) { return m.stream_id == pulStreamId[i]; }),
                 m_maps.end());
  }
  return S_OK;
}

STDMETHODIMP Mpeg2DemuxOutputPin::EnumStreamIdMap(IEnumStreamIdMap** ppIEnumStreamIdMap) {
  if (ppIEnumStreamIdMap == nullptr) return E_POINTER;
  CAutoLock lock(&m_demux->m_lock);
  *ppIEnumStreamIdMap = new StreamIdMapEnumerator(m_maps);
  return S_OK;
}

STDMETHODIMP Mpeg2DemuxOutputPin::MapPID(ULONG culPID, ULONG* pulPID, MEDIA_SAMPLE_CONTENT MediaSampleContent) {
  if (culPID > 0 && pulPID == nullptr) return E_POINTER;
  // The pin hands on elementary streams; packets, PSI and raw payloads are not kept.
  if (MediaSampleContent != MEDIA_ELEMENTARY_STREAM) return E_INVALIDARG;
  // All PIDs are checked before the first is added, so a bad one leaves the maps unchanged:
  // {0x100, 0x1FFF} adds nothing.
  for (ULONG i = 0; i < culPID; ++i) {
    if (!IsElementaryPid(pulPID[i])) return E_INVALIDARG;
  }
  // PID maps may change while the filter runs, so there is no stopped check here. They have a lock
  // of their own, which PidRoutes takes on the demultiplexing thread.
  std::lock_guard<std::mutex> hold(m_demux->m_pidLock);
  for (ULONG i = 0; i < culPID; ++i) {
    const bool known = std::any_of(m_pids.begin(), m_pids.end(), [&](const PID_MAP& m) { return m.ulPID == pulPID[i]; });
    if (!known) m_pids.push_back({pulPID[i], MediaSampleContent});
  }
  // The new version tells DemuxLoop to rebuild its routes before it hands on the next packet.
  ++m_demux->m_pidVersion;
  return S_OK;
}

// Also allowed while running; the loop drops the routes when it sees the new version. PIDs that
// are not mapped are ignored.
STDMETHODIMP Mpeg2DemuxOutputPin::UnmapPID(ULONG culPID, ULONG* pulPID) {
  if (culPID > 0 && pulPID == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(m_demux->m_pidLock);
  for (ULONG i = 0; i < culPID; ++i) {
    m_pids.erase(std::remove_if(m_pids.begin(), m_pids.end(), [&](const PID_MAP& m) { return m.ulPID == pulPID[i]; }),
                 m_pids.end());
  }
  ++m_demux->m_pidVersion;
  return S_OK;
}

STDMETHODIMP Mpeg2DemuxOutputPin::EnumPIDMap(IEnumPIDMap** pIEnumPIDMap) {
  if (pIEnumPIDMap == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(m_demux->m_pidLock);
  *pIEnumPIDMap = new PidMapEnumerator(m_pids);
  return S_OK;
}

// ---- The filter ---------------------------------------------------------------------------------

Mpeg2Demux::Mpeg2Demux(LPUNKNOWN outer, HRESULT* phr)
    : CBaseFilter(NAME("MPEG-2 Demultiplexer"), outer, &m_lock, CLSID_MPEG2Demultiplexer), m_input(this, &m_lock, phr) {}

// The queue is stopped before the join, since a loop blocked in Read would otherwise never end.
Mpeg2Demux::~Mpeg2Demux() {
  m_pushed.Stop();
  StopThread();
}

STDMETHODIMP Mpeg2Demux::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (IsEqualGUID(riid, IID_IMpeg2Demultiplexer)) return GetInterface(static_cast<IMpeg2Demultiplexer*>(this), ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

int Mpeg2Demux::GetPinCount() {
  CAutoLock lock(&m_lock);
  return 1 + static_cast<int>(m_outputs.size());
}

// Pin 0 is the input and output pins follow in order, so n = 1 is m_outputs[0]. Past the end the
// answer is null.
CBasePin* Mpeg2Demux::GetPin(int n) {
  CAutoLock lock(&m_lock);
  if (n == 0) return &m_input;
  if (n < 1 || static_cast<size_t>(n - 1) >= m_outputs.size()) return nullptr;
  return m_outputs[static_cast<size_t>(n - 1)].get();
}

// Walks m_outputs without locking, so callers hold m_lock. Names are compared exactly, including
// case.
Mpeg2DemuxOutputPin* Mpeg2Demux::PinNamed(LPCWSTR name) {
  for (auto& pin : m_outputs) {
    if (std::wcscmp(pin->Name(), name) == 0) return pin.get();
  }
  return nullptr;
}

STDMETHODIMP Mpeg2Demux::CreateOutputPin(AM_MEDIA_TYPE* pMediaType, LPWSTR pszPinName, IPin** ppIPin) {
  if (ppIPin != nullptr) *ppIPin = nullptr;
  if (pMediaType == nullptr || pszPinName == nullptr || ppIPin == nullptr) return E_POINTER;
  // MAX_PIN_NAME counts the terminating null, so a name of exactly that length is already too
  // long.
  if (pszPinName[0] == 0 || std::wcslen(pszPinName) >= MAX_PIN_NAME) return E_INVALIDARG;
  CAutoLock lock(&m_lock);
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  if (PinNamed(pszPinName) != nullptr) return E_INVALIDARG;
  CMediaType type;
  if (FAILED(type.Set(*pMediaType))) return E_OUTOFMEMORY;
  HRESULT hr = S_OK;
  auto pin = std::make_unique<Mpeg2DemuxOutputPin>(this, &m_lock, &hr, pszPinName, type);
  if (FAILED(hr)) return hr;
  // The caller receives a counted reference while m_outputs keeps ownership of the object. Moving
  // the unique_ptr afterwards does not move the pin itself.
  pin->NonDelegatingQueryInterface(IID_IPin, reinterpret_cast<void**>(ppIPin));
  m_outputs.push_back(std::move(pin));
  // Tells existing pin enumerators that the list has changed.
  IncrementPinVersion();
  return S_OK;
}

// Swaps the type that the pin offers and checks against. A connected pin is refused because its
// connection was agreed on the old type.
STDMETHODIMP Mpeg2Demux::SetOutputPinMediaType(LPWSTR pszPinName, AM_MEDIA_TYPE* pMediaType) {
  if (pszPinName == nullptr || pMediaType == nullptr) return E_POINTER;
  CAutoLock lock(&m_lock);
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  Mpeg2DemuxOutputPin* pin = PinNamed(pszPinName);
  if (pin == nullptr) return E_INVALIDARG;
  if (pin->IsConnected()) return VFW_E_ALREADY_CONNECTED;
  return pin->m_type.Set(*pMediaType);
}

STDMETHODIMP Mpeg2Demux::DeleteOutputPin(LPWSTR pszPinName) {
  if (pszPinName == nullptr) return E_POINTER;
  CAutoLock lock(&m_lock);
  if (!IsStopped()) return VFW_E_NOT_STOPPED;
  auto it = std::find_if(m_outputs.begin(), m_outputs.end(),
                         [&](const auto& pin) { return std::wcscmp(pin->Name(), pszPinName) == 0; });
  if (it == m_outputs.end()) return E_INVALIDARG;
  if ((*it)->IsConnected()) return VFW_E_ALREADY_CONNECTED;
  // A caller may still hold the IPin that CreateOutputPin returned, so the pin leaves the list but
  // is kept alive in m_retired.
  m_retired.push_back(std::move(*it));
  m_outputs.erase(it);
  IncrementPinVersion();
  return S_OK;
}

// Finds the stream index for one program stream map, or -1 when no container is open or nothing
// matches. Stream id 0xE0 looks for 0x1E0; 0xBD with substream value 0x80 looks for 0x80.
int Mpeg2Demux::StreamFor(const STREAM_ID_MAP& map) const {
  const AVFormatContext* format = m_demuxer.Format();
  if (format == nullptr) return -1;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const int id = format->streams[i]->id;
    // FFmpeg names a PES stream by its start code (0x1E0), a private-stream-1 substream by its
    // substream id (0x80 ...).
    if (map.stream_id == 0xBD ? id == static_cast<int>(map.ulSubstreamFilterValue)
                              : id == static_cast<int>(0x100 | map.stream_id)) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Creates the fixed set of pins for a transport stream input, in the order PSI, MPE, EPG, Video,
// Audio.
void Mpeg2Demux::AddTransportPins() {
  CAutoLock lock(&m_lock);
  OSVERSIONINFOW version{};
  version.dwOSVersionInfoSize = sizeof version;
  // The EPG pin is added only when Windows reports major version 6 (Vista) or higher.
  const bool six = GetVersionExW(&version) && version.dwMajorVersion >= 6;
  CMediaType sections;
  sections.SetType(&MEDIATYPE_MPEG2_SECTIONS);
  sections.SetSubtype(&GUID_NULL);
  sections.SetFormatType(&GUID_NULL);
  // The video pin's type says only "MPEG-2 video": the application sets the real one.
  CMediaType video;
  video.SetType(&MEDIATYPE_Video);
  video.SetSubtype(&MEDIASUBTYPE_MPEG2_VIDEO);
  video.SetFormatType(&FORMAT_MPEG2Video);
  // A zeroed block is enough here, because CheckMediaType does not look inside it.
  MPEG2VIDEOINFO blank{};
  video.SetFormat(reinterpret_cast<BYTE*>(&blank), sizeof blank);
  CMediaType audio;
  audio.SetType(&MEDIATYPE_Audio);
  audio.SetSubtype(&MEDIASUBTYPE_MPEG2_AUDIO);
  audio.SetFormatType(&FORMAT_WaveFormatEx);
  WAVEFORMATEX wfx{};
  wfx.wFormatTag = WAVE_FORMAT_MPEG;
  wfx.nChannels = 2;
  wfx.nSamplesPerSec = 48000;
  // 16000 bytes per second is 128 kbit/s. Like the rest of this format it is a placeholder and is
  // not read from the stream.
  wfx.nAvgBytesPerSec = 16000;
  wfx.nBlockAlign = 1;
  audio.SetFormat(reinterpret_cast<BYTE*>(&wfx), sizeof wfx);
  std::vector<std::pair<const WCHAR*, const CMediaType*>> pins = {{L"PSI", &sections}, {L"MPE", &sections}};
  if (six) pins.push_back({L"EPG", &sections});
  pins.push_back({L"Video", &video});
  pins.push_back({L"Audio", &audio});
  for (const auto& [name, type] : pins) {
    // Pins stay when the input is disconnected, so a new connection finds them by name and does
    // not add them twice.
    if (PinNamed(name) != nullptr) continue;
    HRESULT hr = S_OK;
    auto pin = std::make_unique<Mpeg2DemuxOutputPin>(this, &m_lock, &hr, name, *type);
    if (SUCCEEDED(hr)) m_outputs.push_back(std::move(pin));
  }
  IncrementPinVersion();
}

// Pairs stream indexes with pins by PID. A PID mapped on two pins gives two routes, and both pins
// get its packets. A PID whose stream has not been found yet gives none until DemuxLoop rebuilds
// the routes.
std::vector<Mpeg2Demux::Route> Mpeg2Demux::PidRoutes(const std::vector<Target>& targets) {
  std::vector<Route> routes;
  const AVFormatContext* format = m_demuxer.Format();
  if (format == nullptr) return routes;
  std::lock_guard<std::mutex> hold(m_pidLock);
  for (const Target& t : targets) {
    for (const PID_MAP& map : t.pin->m_pids) {
      for (unsigned i = 0; i < format->nb_streams; ++i) {
        // FFmpeg names a transport stream's elementary stream by its PID.
        if (format->streams[i]->id == static_cast<int>(map.ulPID)) routes.push_back({static_cast<int>(i), t.pin});
      }
    }
  }
  return routes;
}

// Makes the program stream routes from the maps copied in Pause, so it needs no lock. It also
// marks each target pin as discontinuous, which a transport run relies on too.
std::vector<Mpeg2Demux::Route> Mpeg2Demux::Routes(const std::vector<Target>& targets) {
  std::vector<Route> routes;
  for (const Target& t : targets) {
    for (const STREAM_ID_MAP& map : t.maps) {
      const int stream = StreamFor(map);
      if (stream >= 0) routes.push_back({stream, t.pin});
    }
    t.pin->m_discontinuity = true;
  }
  return routes;
}

STDMETHODIMP Mpeg2Demux::Pause() {
  CAutoLock lock(&m_lock);
  // Only the step from stopped to paused starts a thread; going from running to paused leaves the
  // existing one at work.
  const bool starting = m_State == State_Stopped;
  // This has to come before the thread starts, as GetDeliveryBuffer fails on an allocator that is
  // not committed.
  HRESULT hr = CBaseFilter::Pause();  // commits the allocators
  if (FAILED(hr) || !starting || !m_input.IsConnected()) return hr;
  std::vector<Target> targets;
  for (auto& pin : m_outputs) {
    // Each connected pin goes in with a copy of its stream id maps, so the loop never reads
    // m_outputs or m_maps itself.
    if (pin->IsConnected()) targets.push_back({pin.get(), pin->m_maps});
  }
  const bool pulled = m_input.Pulled();
  // Clears the previous run's stop mark; without it the new loop's first Read would report the end
  // of the stream.
  if (!pulled) m_pushed.Start();
  m_stopThread = false;
  m_thread = std::thread([this, targets, pulled] { DemuxLoop(targets, pulled); });
  return hr;
}

STDMETHODIMP Mpeg2Demux::Stop() {
  m_pushed.Stop();  // an upstream thread waiting for room returns
  {
    CAutoLock lock(&m_lock);
    // Decommitting first releases a delivery that waits for a buffer.
    for (auto& pin : m_outputs) {
      // Also makes later GetDeliveryBuffer calls fail, so the loop cannot block there again.
      if (pin->IsConnected()) pin->Inactive();
    }
    m_stopThread = true;
  }
  // Joined with m_lock released: if something on the demultiplexing thread were waiting for the
  // lock, holding it here would deadlock.
  StopThread();
  CAutoLock lock(&m_lock);
  return CBaseFilter::Stop();
}

// Does nothing more when no thread was started or it was already joined. The caller must first
// wake a loop blocked on the queue or on a buffer. A loop that ended by itself still needs this
// join, because assigning a new std::thread over an unjoined one terminates the process.
void Mpeg2Demux::StopThread() {
  m_stopThread = true;
  if (m_thread.joinable()) m_thread.join();
}

// The body of the demultiplexing thread: opens a pushed stream, builds the routes, copies each
// packet to the pins routed to it, then sends end of stream. It works on the targets Pause
// collected and leaves early once m_stopThread is set.
void Mpeg2Demux::DemuxLoop(std::vector<Target> targets, bool pulled) {
  if (!pulled) {
    // A pushed stream is opened from its first bytes, and read while they come.
    if (FAILED(m_demuxer.OpenReads(&PushedBytes::Read, &m_pushed, m_transport ? "mpegts" : "mpeg"))) {
      // When the stream cannot be opened, the pins are still ended so that the graph does not wait
      // for data. If the open failed because of a stop, nothing is sent.
      if (!m_stopThread) {
        for (const Target& t : targets) t.pin->DeliverEndOfStream();
      }
      return;
    }
    const AVFormatContext* opened = m_demuxer.Format();
    m_startTime = opened->start_time != AV_NOPTS_VALUE ? opened->start_time : 0;
  }
  AVFormatContext* format = m_demuxer.Format();
  // Called for transport streams as well: its routes are replaced below, but its discontinuity
  // marks are needed in both cases.
  std::vector<Route> routes = Routes(targets);
  // Read before PidRoutes is called. A map changed between the two then shows as a version
  // difference and causes a rebuild; read afterwards, the change could be missed.
  int pidVersion = m_pidVersion;
  unsigned streams = format->nb_streams;
  if (m_transport) routes = PidRoutes(targets);
  // Unrouted streams of a program stream are skipped inside the demuxer. Transport streams are
  // left alone, since a PID may be mapped later in the run. Both values are written because a
  // pulled file stays open between runs and would keep the previous run's choice.
  for (unsigned i = 0; !m_transport && i < format->nb_streams; ++i) {
    const bool used =
        std::any_of(routes.begin(), routes.end(), [&](const Route& r) { return r.stream == static_cast<int>(i); });
    format->streams[i]->discard = used ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
  }
  // A file is read from its first byte on every run. A seek by time searches the packs by
  // their time stamps and may land inside the first picture, which would then arrive cut,
  // without the sequence header it carries.
  if (pulled) avformat_seek_file(format, -1, 0, 0, 0, AVSEEK_FLAG_BYTE);
  AVPacket* pkt = av_packet_alloc();
  while (pkt != nullptr && !m_stopThread && av_read_frame(format, pkt) >= 0) {
    // A transport stream's routes follow its PID maps and the streams found so far.
    if (m_transport && (pidVersion != m_pidVersion || streams != format->nb_streams)) {
      pidVersion = m_pidVersion;
      streams = format->nb_streams;
      const std::vector<Route> before = routes;
      routes = PidRoutes(targets);
      // Only a new pairing of stream and pin starts with a discontinuity. Mapping an audio PID in
      // mid-run does not mark the video pin, whose route was there before.
      for (const Route& r : routes) {
        const bool kept = std::any_of(before.begin(), before.end(),
                                      [&](const Route& b) { return b.stream == r.stream && b.pin == r.pin; });
        if (!kept) r.pin->m_discontinuity = true;
      }
    }
    for (const Route& r : routes) {
      // One packet may match several routes; each gets its own sample. The stop test lets the
      // remaining routes pass quickly.
      if (r.stream != pkt->stream_index || m_stopThread) continue;
      const AVRational base = format->streams[pkt->stream_index]->time_base;
      IMediaSample* sample = nullptr;
      // Fails once Stop has decommitted the allocator; the pin then goes without this packet.
      if (FAILED(r.pin->GetDeliveryBuffer(&sample, nullptr, nullptr, 0))) continue;
      // The smaller of the two sizes keeps the copy inside the buffer.
      const LONG size = std::min<LONG>(pkt->size, sample->GetSize());
      BYTE* dst = nullptr;
      sample->GetPointer(&dst);
      std::memcpy(dst, pkt->data, size);
      sample->SetActualDataLength(size);
      // With a 90 kHz time base, pts 99000 is 11,000,000 units. If the stream starts at 1,000,000
      // microseconds, 10,000,000 units are taken off and the sample starts at 1,000,000, which is
      // 0.1 s.
      if (pkt->pts != AV_NOPTS_VALUE) {
        // Times from the stream's start, as a capture or playback graph counts them.
        REFERENCE_TIME start = av_rescale_q(pkt->pts, base, kMediaTime) - av_rescale_q(m_startTime, AV_TIME_BASE_Q, kMediaTime);
        // A packet without a duration gets a stop time one unit after its start, so the interval
        // is not empty.
        REFERENCE_TIME stop = start + (pkt->duration > 0 ? av_rescale_q(pkt->duration, base, kMediaTime) : 1);
        sample->SetTime(&start, &stop);
      } else {
        // Samples are reused, so the times of the previous packet have to be cleared explicitly.
        sample->SetTime(nullptr, nullptr);
      }
      sample->SetSyncPoint((pkt->flags & AV_PKT_FLAG_KEY) != 0 ? TRUE : FALSE);
      // Written as TRUE or FALSE each time, because a reused sample could still carry the old
      // flag. The pin's mark is then cleared, so one sample carries it.
      sample->SetDiscontinuity(r.pin->m_discontinuity ? TRUE : FALSE);
      r.pin->m_discontinuity = false;
      r.pin->Deliver(sample);
      // Gives up the loop's reference, so the buffer can return to the allocator when downstream
      // is done with it.
      sample->Release();
    }
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  // The next pushed run opens its own stream from new bytes. A pulled file stays open until the
  // input pin is disconnected.
  if (!pulled) m_demuxer.Close();
  // After a stop no end of stream is sent, as the run was cut short and did not reach the end of
  // its data.
  if (m_stopThread) return;
  // A transport stream's maps may have moved during the run: every connected pin ends.
  std::vector<Mpeg2DemuxOutputPin*> ending;
  for (const Route& r : routes) ending.push_back(r.pin);
  if (m_transport) {
    for (const Target& t : targets) ending.push_back(t.pin);
  }
  std::vector<Mpeg2DemuxOutputPin*> ended;
  for (Mpeg2DemuxOutputPin* pin : ending) {
    // A pin with several maps appears more than once in the list, but must get a single end of
    // stream.
    if (std::find(ended.begin(), ended.end(), pin) != ended.end()) continue;
    ended.push_back(pin);
    pin->DeliverEndOfStream();
  }
}

namespace {

// Made by its class ID for graphs that configure it; never chosen by intelligent connection,
// which plays program streams through the "Media Splitter".
const StockFilterRegistration kMpeg2Demux(RegisteredFilter{
    CLSID_MPEG2Demultiplexer,
    L"MPEG-2 Demultiplexer",
    kMeritDoNotUse,
    CLSID_LegacyAmFilterCategory,
    {{false, false, false, {{MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM}}}, {true, false, true, {}}},
    &CreateBaseFilter<Mpeg2Demux>,
    {},
    {}});

}  // namespace

}  // namespace zel_platform
