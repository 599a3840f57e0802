// sbe_sink.cpp — the stream buffer sink filter (see sbe_sink.h).
#include "dshow/filters/sbe/sbe_sink.h"

#include <atomic>
#include <mutex>
#include <string>

#include "dshow/filter_registry.h"
#include "dshow/filters/render/filter_factory.h"
#include "dshow/filters/sbe/sbe_recording.h"
#include "dshow/filters/sbe/sbe_settings.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace zel_platform {
namespace {

// Feeds timed samples from the input pins into one shared SbeBuffer. Each completed connection
// makes sure a free input remains; LockProfile then numbers the connected pins as streams and
// creates the buffer from their types. That buffer pointer is itself the locked state: pins refuse
// types once it is set, Receive drops samples until it is, and recorders need it. Where both locks
// are held, the filter lock is taken before bufferLock_.
std::atomic<bool> g_lockFails{false};
std::atomic<bool> g_recorderFails{false};

class StreamBufferSink;

class SbeSinkInput : public CBaseInputPin {
 public:
  SbeSinkInput(StreamBufferSink* sink, CCritSec* lock, HRESULT* phr, const std::wstring& name);
  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT CompleteConnect(IPin* pReceivePin) override;
  STDMETHODIMP Receive(IMediaSample* pSample) override;

  // Written before the buffer is published under bufferLock_, so a streaming thread that sees the
  // buffer sees this number as well.
  size_t stream = 0;  // the buffer's stream, fixed at the lock

 private:
  StreamBufferSink* sink_;
  const std::wstring name_;
};

class StreamBufferSink : public CBaseFilter, public IStreamBufferSink, public IStreamBufferInitialize, public ISbeBufferOwner {
 public:
  StreamBufferSink(LPUNKNOWN pUnk, HRESULT* phr) : CBaseFilter(NAME("SBESink"), pUnk, &m_lock, CLSID_StreamBufferSink) {
    AddInput(phr);
  }
  ~StreamBufferSink() override {
    // Pins share the filter's reference count, so the filter alone owns and deletes them.
    for (SbeSinkInput* pin : inputs_) delete pin;
  }

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid == IID_IStreamBufferSink) return GetInterface(static_cast<IStreamBufferSink*>(this), ppv);
    if (riid == IID_IStreamBufferInitialize) return GetInterface(static_cast<IStreamBufferInitialize*>(this), ppv);
    if (riid == IID_ISbeBufferOwner) return GetInterface(static_cast<ISbeBufferOwner*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
  }

  int GetPinCount() override {
    CAutoLock hold(&m_lock);
    return static_cast<int>(inputs_.size());
  }
  CBasePin* GetPin(int n) override {
    CAutoLock hold(&m_lock);
    return n >= 0 && n < static_cast<int>(inputs_.size()) ? inputs_[static_cast<size_t>(n)] : nullptr;
  }

  STDMETHODIMP Stop() override {
    CAutoLock hold(&m_lock);
    // Tested before the base call changes m_State; a repeated Stop therefore does not end the
    // buffer again.
    if (auto buffer = Buffer(); buffer != nullptr && m_State != State_Stopped) buffer->End();
    return CBaseFilter::Stop();
  }
  STDMETHODIMP Pause() override {
    CAutoLock hold(&m_lock);
    // Only leaving the stopped state resumes the buffer; pausing a running graph leaves it alone.
    if (auto buffer = Buffer(); buffer != nullptr && m_State == State_Stopped) buffer->Resume();
    return CBaseFilter::Pause();
  }

  // IStreamBufferInitialize
  STDMETHODIMP SetHKEY(HKEY hkeyRoot) override {
    if (hkeyRoot == nullptr) return E_INVALIDARG;
    CAutoLock hold(&m_lock);
    // The handle is kept, not duplicated, and first read in LockProfile, so the caller must keep
    // it open until then. A key set after the lock does not alter the buffer.
    key_ = hkeyRoot;
    return S_OK;
  }
  STDMETHODIMP SetSIDs(DWORD cSIDs, PSID* ppSID) override { return cSIDs > 0 && ppSID == nullptr ? E_POINTER : S_OK; }

  // IStreamBufferSink
  STDMETHODIMP LockProfile(LPCWSTR) override {
    CAutoLock hold(&m_lock);
    // A second lock keeps the first buffer, and answers S_FALSE even while the failure switch is
    // set.
    if (Buffer() != nullptr) return S_FALSE;
    if (g_lockFails.load()) return E_FAIL;
    std::vector<CMediaType> types;
    for (SbeSinkInput* pin : inputs_) {
      if (!pin->IsConnected()) continue;
      // Only connected pins are counted, so the number matches the type's index: with inputs 1 and
      // 3 connected and 2 free, they become streams 0 and 1.
      pin->stream = types.size();
      types.push_back(pin->CurrentMediaType());
    }
    if (types.empty()) return E_UNEXPECTED;
    HRESULT hr = S_OK;
    std::shared_ptr<SbeBuffer> made = SbeBuffer::Create(ReadSbeSettings(key_), types, &hr);
    if (made == nullptr) return hr;
    // Taken only to publish the pointer, so streaming threads do not wait while the buffer is
    // being created.
    std::lock_guard<std::mutex> buffer(bufferLock_);
    buffer_ = std::move(made);
    return S_OK;
  }
  STDMETHODIMP CreateRecorder(LPCWSTR pszFilename, DWORD dwRecordType, IUnknown** ppRecording) override {
    if (ppRecording == nullptr) return E_POINTER;
    *ppRecording = nullptr;
    if (pszFilename == nullptr || pszFilename[0] == L'\0') return E_INVALIDARG;
    if (dwRecordType != RECORDING_TYPE_CONTENT && dwRecordType != RECORDING_TYPE_REFERENCE) return E_INVALIDARG;
    std::shared_ptr<SbeBuffer> buffer = Buffer();
    if (buffer == nullptr) return E_UNEXPECTED;
    if (g_recorderFails.load()) return E_FAIL;
    return CreateSbeRecording(buffer, pszFilename, dwRecordType, ppRecording);
  }
  STDMETHODIMP IsProfileLocked() override { return Buffer() != nullptr ? S_OK : S_FALSE; }

  // ISbeBufferOwner; also what the streaming threads write into (never under the filter lock).
  std::shared_ptr<SbeBuffer> Buffer() override {
    std::lock_guard<std::mutex> buffer(bufferLock_);
    // Returns a copy, so the caller's buffer stays alive after the lock is released.
    return buffer_;
  }
  bool Locked() { return Buffer() != nullptr; }

  // A connection took the last free input: offer the next one.
  void OnConnected() {
    CAutoLock hold(&m_lock);
    for (SbeSinkInput* pin : inputs_) {
      // One free input is enough: when an earlier pin disconnects and reconnects while the last is
      // still free, nothing is added. The pin now connecting must already read as connected here.
      if (!pin->IsConnected()) return;
    }
    HRESULT hr = S_OK;
    AddInput(&hr);
    // Tells pin enumerators already handed out that their view is out of date.
    IncrementPinVersion();
  }

 private:
  void AddInput(HRESULT* phr) {
    wchar_t name[16];
    // Inputs are not removed before the destructor, so the count gives an unused number: with two
    // present, the next is "Input 03".
    swprintf(name, 16, L"Input %02d", static_cast<int>(inputs_.size()) + 1);
    inputs_.push_back(new SbeSinkInput(this, &m_lock, phr, name));
  }

  CCritSec m_lock;
  std::vector<SbeSinkInput*> inputs_;
  HKEY key_ = nullptr;
  std::mutex bufferLock_;  // guards buffer_, set once by the lock
  std::shared_ptr<SbeBuffer> buffer_;
};

SbeSinkInput::SbeSinkInput(StreamBufferSink* sink, CCritSec* lock, HRESULT* phr, const std::wstring& name)
    : CBaseInputPin(NAME("SBESink input"), sink, lock, phr, name.c_str()), sink_(sink), name_(name) {}

HRESULT SbeSinkInput::CheckMediaType(const CMediaType* pmt) {
  if (pmt == nullptr) return E_POINTER;
  if (sink_->Locked()) return VFW_E_WRONG_STATE;  // the streams were fixed by the lock
  // A trial conversion: the parameters are filled only to learn whether the type can be stored,
  // then freed. A failed allocation also reads as a refused type, and the free accepts the null
  // pointer.
  AVCodecParameters* par = avcodec_parameters_alloc();
  const bool ok = par != nullptr && SbeCodecOf(*pmt, par);
  avcodec_parameters_free(&par);
  return ok ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT SbeSinkInput::CompleteConnect(IPin* pReceivePin) {
  HRESULT hr = CBaseInputPin::CompleteConnect(pReceivePin);
  if (SUCCEEDED(hr)) sink_->OnConnected();
  return hr;
}

STDMETHODIMP SbeSinkInput::Receive(IMediaSample* pSample) {
  HRESULT hr = CBaseInputPin::Receive(pSample);
  // S_FALSE from the base, as during a flush, must go back upstream too, with the sample left
  // unwritten.
  if (hr != S_OK) return hr;
  std::shared_ptr<SbeBuffer> buffer = sink_->Buffer();
  // Before the lock there is no buffer: the samples of a graph run too early are let go.
  if (buffer == nullptr || stream >= buffer->StreamCount()) return S_OK;
  REFERENCE_TIME start = 0, stop = 0;
  if (FAILED(pSample->GetTime(&start, &stop))) return S_OK;  // an untimed sample has no place
  BYTE* data = nullptr;
  pSample->GetPointer(&data);
  const long length = pSample->GetActualDataLength();
  // Checked before the cast, which would turn a negative length into a huge size; an empty sample
  // may come without a pointer.
  if (length < 0 || (length > 0 && data == nullptr)) return E_INVALIDARG;
  hr = buffer->Write(stream, start, stop, pSample->IsSyncPoint() == S_OK, data, static_cast<size_t>(length));
  // Other success codes become S_OK, because upstream takes anything else from Receive as a signal
  // to stop sending.
  return FAILED(hr) ? hr : S_OK;
}

// The null GUID pair registers the input for any type; the real choice is made in CheckMediaType.
const StockFilterRegistration kStreamBufferSink({CLSID_StreamBufferSink,
                                                 L"SBESink",
                                                 kMeritDoNotUse,
                                                 CLSID_LegacyAmFilterCategory,
                                                 {{false, true, true, {{GUID_NULL, GUID_NULL}}}},
                                                 &CreateBaseFilter<StreamBufferSink>,
                                                 {},
                                                 {}});

}  // namespace

void SetSbeFailures(bool lockFails, bool recorderFails) {
  g_lockFails.store(lockFails);
  g_recorderFails.store(recorderFails);
}
bool SbeLockFails() { return g_lockFails.load(); }
bool SbeRecorderFails() { return g_recorderFails.load(); }

}  // namespace zel_platform
