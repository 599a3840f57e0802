// asf_writer.cpp — the "WM ASF Writer" stock filter, around FFmpeg's encoders and ASF muxer.
#include "wmf/asf_writer.h"

#include <uuids.h>

#include <sys/stat.h>

#include <cstring>
#include <new>

extern "C" {
#include <libavformat/avformat.h>
}

#include "dshow/filter_registry.h"
#include "dshow/filters/render/filter_factory.h"
#include "kernel/paths.h"
#include "wmf/nss_buffer.h"

namespace zel_platform {

namespace {

const StockFilterRegistration kAsfWriter({CLSID_WMAsfWriter,
                                          L"WM ASF Writer",
                                          kMeritDoNotUse,
                                          CLSID_LegacyAmFilterCategory,
                                          {{false, true, true,
                                            {{MEDIATYPE_Video, GUID_NULL}, {MEDIATYPE_Audio, GUID_NULL}}}},
                                          &CreateBaseFilter<AsfWriter>,
                                          {},
                                          {}});

std::wstring InputName(bool video, int ofKind) {
  wchar_t name[32];
  swprintf(name, 32, L"%ls Input %02d", video ? L"Video" : L"Audio", ofKind);
  return name;
}

}  // namespace

// ---- Input pins ---------------------------------------------------------------------------------

AsfWriterInputPin::AsfWriterInputPin(AsfWriter* filter, HRESULT* phr, const std::wstring& name,
                                     const ProfileStream& stream, size_t index)
    : CBaseInputPin(NAME("ASF Writer input"), filter, &filter->m_lock, phr, name.c_str()),
      writer_(filter),
      stream_(stream),
      index_(index) {}

HRESULT AsfWriterInputPin::CheckMediaType(const CMediaType* pmt) {
  if (pmt == nullptr) return E_POINTER;
  return AsfStreamEncoder::AcceptsInput(stream_, *pmt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT AsfWriterInputPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (pMediaType == nullptr) return E_POINTER;
  if (iPosition < 0) return E_INVALIDARG;
  if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
  AsfStreamEncoder::PreferredInput(stream_, pMediaType);
  return S_OK;
}

STDMETHODIMP AsfWriterInputPin::Receive(IMediaSample* pSample) {
  HRESULT hr = CBaseInputPin::Receive(pSample);
  if (hr != S_OK) return hr;
  return writer_->OnSample(index_, pSample);
}

STDMETHODIMP AsfWriterInputPin::EndOfStream() {
  HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  return writer_->OnEndOfStream(index_);
}

// ---- The advanced writer interface ------------------------------------------------------------

STDMETHODIMP AsfWriterAdvanced::GetSinkCount(DWORD* pcSinks) {
  if (pcSinks == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> lock(lock_);
  *pcSinks = static_cast<DWORD>(sinks_.size());
  return S_OK;
}

STDMETHODIMP AsfWriterAdvanced::GetSink(DWORD dwSinkNum, IWMWriterSink** ppSink) {
  if (ppSink == nullptr) return E_POINTER;
  *ppSink = nullptr;
  std::lock_guard<std::mutex> lock(lock_);
  if (dwSinkNum >= sinks_.size()) return E_INVALIDARG;
  *ppSink = sinks_[dwSinkNum];
  (*ppSink)->AddRef();
  return S_OK;
}

STDMETHODIMP AsfWriterAdvanced::AddSink(IWMWriterSink* pSink) {
  if (pSink == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> lock(lock_);
  for (const auto& s : sinks_) {
    if (s.IsEqualObject(pSink)) return E_INVALIDARG;
  }
  sinks_.emplace_back(pSink);
  // A live stream under way: the new sink starts with its header.
  if (!liveHeader_.empty()) {
    ATL::CComPtr<INSSBuffer> buffer;
    buffer.Attach(new (std::nothrow) NSSBuffer(liveHeader_));
    if (buffer != nullptr) pSink->OnHeader(buffer);
  }
  return S_OK;
}

STDMETHODIMP AsfWriterAdvanced::RemoveSink(IWMWriterSink* pSink) {
  std::lock_guard<std::mutex> lock(lock_);
  if (pSink == nullptr) {
    sinks_.clear();
    fileOutput_ = false;
    return S_OK;
  }
  for (auto it = sinks_.begin(); it != sinks_.end(); ++it) {
    if (it->IsEqualObject(pSink)) {
      sinks_.erase(it);
      return S_OK;
    }
  }
  return E_INVALIDARG;
}

STDMETHODIMP AsfWriterAdvanced::SetLiveSource(BOOL fIsLiveSource) {
  std::lock_guard<std::mutex> lock(lock_);
  live_ = fIsLiveSource != FALSE;
  return S_OK;
}

STDMETHODIMP AsfWriterAdvanced::IsRealTime(BOOL* pfRealTime) {
  if (pfRealTime == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> lock(lock_);
  *pfRealTime = live_ ? TRUE : FALSE;
  return S_OK;
}

STDMETHODIMP AsfWriterAdvanced::SetSyncTolerance(DWORD msWindow) {
  std::lock_guard<std::mutex> lock(lock_);
  syncTolerance_ = msWindow;
  return S_OK;
}

STDMETHODIMP AsfWriterAdvanced::GetSyncTolerance(DWORD* pmsWindow) {
  if (pmsWindow == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> lock(lock_);
  *pmsWindow = syncTolerance_;
  return S_OK;
}

bool AsfWriterAdvanced::FileOutput() {
  std::lock_guard<std::mutex> lock(lock_);
  return fileOutput_;
}

bool AsfWriterAdvanced::LiveSource() {
  std::lock_guard<std::mutex> lock(lock_);
  return live_;
}

std::vector<ATL::CComPtr<IWMWriterSink>> AsfWriterAdvanced::Sinks() {
  std::lock_guard<std::mutex> lock(lock_);
  return sinks_;
}

void AsfWriterAdvanced::BeginLive(const std::string& header) {
  ATL::CComPtr<INSSBuffer> buffer;
  buffer.Attach(new (std::nothrow) NSSBuffer(header));
  std::lock_guard<std::mutex> lock(lock_);
  liveHeader_ = header;
  if (buffer == nullptr) return;
  for (const auto& sink : sinks_) sink->OnHeader(buffer);
}

void AsfWriterAdvanced::DeliverLive(const std::vector<std::string>& packets) {
  if (packets.empty()) return;
  // Outside the lock: a sink may be added or removed meanwhile, and gets the next packets.
  const std::vector<ATL::CComPtr<IWMWriterSink>> sinks = Sinks();
  for (const std::string& p : packets) {
    ATL::CComPtr<INSSBuffer> buffer;
    buffer.Attach(new (std::nothrow) NSSBuffer(p));
    if (buffer == nullptr) return;
    for (const auto& sink : sinks) sink->OnDataUnit(buffer);
  }
}

void AsfWriterAdvanced::EndLive() {
  std::vector<ATL::CComPtr<IWMWriterSink>> sinks;
  {
    std::lock_guard<std::mutex> lock(lock_);
    if (liveHeader_.empty()) return;
    liveHeader_.clear();
    sinks = sinks_;
  }
  for (const auto& sink : sinks) sink->OnEndWriting();
}

// ---- The filter -------------------------------------------------------------------------------

AsfWriter::AsfWriter(LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseFilter(NAME("WM ASF Writer"), pUnk, &m_lock, CLSID_WMAsfWriter, phr) {
  m_advanced.Attach(new (std::nothrow) AsfWriterAdvanced());
  HRESULT hr = m_advanced != nullptr ? BuildInputs(DefaultWriterProfile()) : E_OUTOFMEMORY;
  if (FAILED(hr) && phr != nullptr) *phr = hr;
}

AsfWriter::~AsfWriter() {
  std::lock_guard<std::mutex> lock(m_streamLock);
  FreeFileLocked();
}

STDMETHODIMP AsfWriter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualGUID(riid, IID_IConfigAsfWriter)) return GetInterface(static_cast<IConfigAsfWriter*>(this), ppv);
  if (IsEqualGUID(riid, IID_IFileSinkFilter)) return GetInterface(static_cast<IFileSinkFilter*>(this), ppv);
  if (IsEqualGUID(riid, IID_IServiceProvider)) return GetInterface(static_cast<IServiceProvider*>(this), ppv);
  if (IsEqualGUID(riid, IID_IAMFilterMiscFlags)) return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

int AsfWriter::GetPinCount() {
  CAutoLock lock(&m_lock);
  return static_cast<int>(m_inputs.size());
}

CBasePin* AsfWriter::GetPin(int n) {
  CAutoLock lock(&m_lock);
  if (n < 0 || n >= static_cast<int>(m_inputs.size())) return nullptr;
  return m_inputs[static_cast<size_t>(n)].get();
}

HRESULT AsfWriter::BuildInputs(const ProfileData& profile) {
  for (const ProfileStream& s : profile.streams) {
    HRESULT hr = AsfStreamEncoder::CheckProfileStream(s);
    if (FAILED(hr)) return hr;
  }
  std::vector<std::unique_ptr<AsfWriterInputPin>> pins;
  int videos = 0, audios = 0;
  for (const ProfileStream& s : profile.streams) {
    const bool video = IsEqualGUID(s.streamType, WMMEDIATYPE_Video);
    HRESULT hr = S_OK;
    auto pin = std::make_unique<AsfWriterInputPin>(this, &hr, InputName(video, video ? ++videos : ++audios), s,
                                                   pins.size());
    if (FAILED(hr)) return hr;
    pins.push_back(std::move(pin));
  }
  for (auto& old : m_inputs) m_retired.push_back(std::move(old));
  m_inputs = std::move(pins);
  m_profile = profile;
  IncrementPinVersion();
  return S_OK;
}

STDMETHODIMP AsfWriter::ConfigureFilterUsingProfile(IWMProfile* pProfile) {
  if (pProfile == nullptr) return E_POINTER;
  ProfileData profile;
  HRESULT hr = ProfileDataOf(pProfile, &profile);
  if (FAILED(hr)) return hr;
  if (profile.streams.empty()) return NS_E_INVALID_DATA;
  CAutoLock lock(&m_lock);
  if (m_State != State_Stopped) return VFW_E_NOT_STOPPED;
  for (const auto& pin : m_inputs) {
    if (pin->IsConnected()) return VFW_E_ALREADY_CONNECTED;
  }
  return BuildInputs(profile);
}

STDMETHODIMP AsfWriter::GetCurrentProfile(IWMProfile** ppProfile) {
  if (ppProfile == nullptr) return E_POINTER;
  CAutoLock lock(&m_lock);
  *ppProfile = new (std::nothrow) WMProfile(m_profile);
  return *ppProfile != nullptr ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP AsfWriter::SetIndexMode(BOOL bIndexFile) {
  CAutoLock lock(&m_lock);
  m_indexMode = bIndexFile != FALSE;
  return S_OK;
}

STDMETHODIMP AsfWriter::GetIndexMode(BOOL* pbIndexFile) {
  if (pbIndexFile == nullptr) return E_POINTER;
  CAutoLock lock(&m_lock);
  *pbIndexFile = m_indexMode;
  return S_OK;
}

STDMETHODIMP AsfWriter::SetFileName(LPCOLESTR pszFileName, const AM_MEDIA_TYPE*) {
  if (pszFileName == nullptr) return E_POINTER;
  const size_t length = wcsnlen(pszFileName, 32768);
  if (length == 0 || length >= 32768) return E_INVALIDARG;
  CAutoLock lock(&m_lock);
  if (m_State != State_Stopped) return VFW_E_NOT_STOPPED;
  m_fileName.assign(pszFileName, length);
  return S_OK;
}

STDMETHODIMP AsfWriter::GetCurFile(LPOLESTR* ppszFileName, AM_MEDIA_TYPE* pmt) {
  if (ppszFileName == nullptr) return E_POINTER;
  *ppszFileName = nullptr;
  CAutoLock lock(&m_lock);
  if (m_fileName.empty()) return E_FAIL;
  const size_t bytes = (m_fileName.size() + 1) * sizeof(WCHAR);
  *ppszFileName = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
  if (*ppszFileName == nullptr) return E_OUTOFMEMORY;
  std::memcpy(*ppszFileName, m_fileName.c_str(), bytes);
  if (pmt != nullptr) {
    std::memset(pmt, 0, sizeof(*pmt));
    pmt->majortype = MEDIATYPE_Stream;
    pmt->subtype = MEDIASUBTYPE_Asf;
  }
  return S_OK;
}

STDMETHODIMP AsfWriter::QueryService(REFGUID guidService, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (!IsEqualGUID(guidService, IID_IWMWriterAdvanced) && !IsEqualGUID(guidService, IID_IWMWriterAdvanced2)) {
    return E_NOINTERFACE;
  }
  return m_advanced->QueryInterface(riid, ppv);
}

// ---- Running ----------------------------------------------------------------------------------

STDMETHODIMP AsfWriter::Pause() {
  CAutoLock lock(&m_lock);
  if (m_State == State_Stopped) {
    std::lock_guard<std::mutex> stream(m_streamLock);
    FreeFileLocked();
    HRESULT hr = OpenFileLocked();
    if (FAILED(hr)) {
      FreeFileLocked();
      return hr;
    }
  }
  return CBaseFilter::Pause();
}

STDMETHODIMP AsfWriter::Run(REFERENCE_TIME tStart) {
  CAutoLock lock(&m_lock);
  HRESULT hr = CBaseFilter::Run(tStart);
  if (FAILED(hr)) return hr;
  bool send = false;
  {
    std::lock_guard<std::mutex> stream(m_streamLock);
    send = m_finished && !m_completeSent;
    if (send) m_completeSent = true;
  }
  if (send) NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
  return hr;
}

STDMETHODIMP AsfWriter::Stop() {
  CAutoLock lock(&m_lock);
  HRESULT hr = CBaseFilter::Stop();
  std::lock_guard<std::mutex> stream(m_streamLock);
  if (m_open && !m_finished && !m_failed) FinishFileLocked();
  FreeFileLocked();
  return hr;
}

HRESULT AsfWriter::OpenFileLocked() {
  m_failed = m_finished = m_completeSent = false;
  for (size_t i = 0; i < m_inputs.size(); ++i) {
    if (m_inputs[i]->IsConnected()) m_tracks.push_back(Track{i, -1, nullptr, false});
  }
  const bool file = m_advanced->FileOutput();
  const bool live = !m_advanced->Sinks().empty();
  // No output (the file's sink removed, no other sink) or nothing connected: nothing is
  // written this run.
  if ((!file && !live) || m_tracks.empty()) return S_OK;
  if (file && m_fileName.empty()) return NS_E_NOT_CONFIGURED;
  const std::string path = NativePath(m_fileName.c_str());
  // Only a regular file (or a new one): opening a pipe or a device for writing could block
  // Pause until someone reads it.
  struct stat st {};
  if (file && stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
  const AVOutputFormat* asf = av_guess_format("asf", nullptr, nullptr);
  if (asf == nullptr) return E_FAIL;
  const bool globalHeader = (asf->flags & AVFMT_GLOBALHEADER) != 0;
  std::vector<const AVCodecContext*> encoders;
  for (Track& t : m_tracks) {
    AsfWriterInputPin* pin = m_inputs[t.input].get();
    t.encoder = std::make_unique<AsfStreamEncoder>();
    HRESULT hr = t.encoder->Open(pin->Stream(), pin->CurrentMediaType(), globalHeader);
    if (FAILED(hr)) return hr;
    encoders.push_back(t.encoder->Context());
  }
  if (file) {
    if (avformat_alloc_output_context2(&m_format, asf, nullptr, nullptr) < 0) return E_OUTOFMEMORY;
    for (Track& t : m_tracks) {
      AVStream* s = avformat_new_stream(m_format, nullptr);
      if (s == nullptr || avcodec_parameters_from_context(s->codecpar, t.encoder->Context()) < 0) {
        return E_OUTOFMEMORY;
      }
      s->time_base = t.encoder->Context()->time_base;
      t.stream = s->index;
    }
    const int opened = avio_open(&m_format->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (opened < 0) return HRESULT_FROM_WIN32(ErrorFromErrno(AVUNERROR(opened), path));
    if (avformat_write_header(m_format, nullptr) < 0) return E_FAIL;
  }
  if (live) {
    m_live = std::make_unique<AsfLiveStream>();
    HRESULT hr = m_live->Open(encoders);
    if (FAILED(hr)) return hr;
    m_advanced->BeginLive(m_live->Header());
  }
  m_open = true;
  return S_OK;
}

HRESULT AsfWriter::WritePacketLocked(Track& track, AVPacket* packet, AVRational timeBase) {
  HRESULT result = S_OK;
  if (m_live != nullptr) {
    AVPacket* copy = m_format != nullptr ? av_packet_clone(packet) : packet;
    if (copy == nullptr) return E_OUTOFMEMORY;
    result = m_live->Write(static_cast<size_t>(&track - m_tracks.data()), copy, timeBase);
    if (copy != packet) av_packet_free(&copy);
    m_advanced->DeliverLive(m_live->TakePackets());
  }
  if (m_format != nullptr) {
    packet->stream_index = track.stream;
    av_packet_rescale_ts(packet, timeBase, m_format->streams[track.stream]->time_base);
    // The muxer takes the packet's data; the encoder's packet is unreferenced by the caller.
    if (av_interleaved_write_frame(m_format, packet) < 0) result = E_FAIL;
  }
  return result;
}

HRESULT AsfWriter::FinishFileLocked() {
  HRESULT result = S_OK;
  for (Track& t : m_tracks) {
    if (t.encoder == nullptr) continue;
    HRESULT hr = t.encoder->Drain(
        [this, &t](AVPacket* p, AVRational tb) { return WritePacketLocked(t, p, tb); });
    if (FAILED(hr)) result = hr;
  }
  if (m_format != nullptr) {
    if (av_write_trailer(m_format) < 0) result = E_FAIL;
    avio_closep(&m_format->pb);
  }
  if (m_live != nullptr) {
    if (FAILED(m_live->Finish())) result = E_FAIL;
    m_advanced->DeliverLive(m_live->TakePackets());
    m_advanced->EndLive();
  }
  m_open = false;
  return result;
}

void AsfWriter::FreeFileLocked() {
  if (m_format != nullptr) {
    if (m_format->pb != nullptr) avio_closep(&m_format->pb);
    avformat_free_context(m_format);
    m_format = nullptr;
  }
  // A live stream that did not finish still ends for its sinks.
  if (m_live != nullptr) m_advanced->EndLive();
  m_live.reset();
  m_tracks.clear();
  m_open = false;
}

AsfWriter::Track* AsfWriter::TrackOfLocked(size_t input) {
  for (Track& t : m_tracks) {
    if (t.input == input) return &t;
  }
  return nullptr;
}

HRESULT AsfWriter::OnSample(size_t input, IMediaSample* sample) {
  HRESULT hr = S_OK;
  {
    std::lock_guard<std::mutex> lock(m_streamLock);
    if (m_failed) return E_FAIL;
    Track* t = TrackOfLocked(input);
    if (t == nullptr || t->ended) return S_FALSE;
    if (!m_open) return S_OK;  // no file output this run: the sample goes nowhere
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || data == nullptr) return E_POINTER;
    REFERENCE_TIME start = 0, stop = 0;
    const bool timed = SUCCEEDED(sample->GetTime(&start, &stop));
    hr = t->encoder->Encode(data, sample->GetActualDataLength(), timed, start,
                            [this, t](AVPacket* p, AVRational tb) { return WritePacketLocked(*t, p, tb); });
    if (SUCCEEDED(hr)) return hr;
    m_failed = true;
  }
  // Outside the stream lock: the graph may stop us on the event.
  NotifyEvent(EC_ERRORABORT, hr, 0);
  return hr;
}

HRESULT AsfWriter::OnEndOfStream(size_t input) {
  LONG event = 0;
  HRESULT result = S_OK;
  {
    std::lock_guard<std::mutex> lock(m_streamLock);
    Track* t = TrackOfLocked(input);
    if (t == nullptr || t->ended) return S_OK;
    t->ended = true;
    for (const Track& other : m_tracks) {
      if (!other.ended) return S_OK;
    }
    if (m_open && !m_failed) result = FinishFileLocked();
    if (FAILED(result)) {
      m_failed = true;
      event = EC_ERRORABORT;
    } else {
      m_finished = true;
      if (m_State == State_Running && !m_completeSent) {
        m_completeSent = true;
        event = EC_COMPLETE;
      }
    }
  }
  if (event == EC_COMPLETE) NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this)));
  if (event == EC_ERRORABORT) NotifyEvent(EC_ERRORABORT, result, 0);
  return S_OK;
}

}  // namespace zel_platform
