// fake_filter.h — a scriptable filter for the graph manager's tests: pins that really connect,
// a state log shared by all fakes of a test, and switches for the answers that matter
// (a failing Pause, an intermediate GetState, renderer flags, an IMediaSeeking face).
#pragma once

#include <atlbase.h>
#include <dshow.h>

#include <memory>
#include <string>
#include <vector>

#include "com/com_object.h"
#include "support/idle_filter.h"

namespace zel_test {

// Provides filters and pins that keep real connection and state data but move no media, so graph
// manager tests can see exactly what the manager asked of them. A filter creates its pins from its
// options, and each pin points back to the filter to answer QueryPinInfo. Stop, Pause, Run,
// joining or leaving a graph and SetPositions write to a log that several filters can share, which
// makes the order of calls across filters testable. The options also decide whether seeking is
// offered at all.
class FakeFilter;

// Every fake of a test appends "<filter name>:<call>" here.
using CallLog = std::shared_ptr<std::vector<std::string>>;

// A pin that accepts any media type and any peer. It does not check directions or remember a type;
// the only state that changes is the peer.
class FakePin : public zel_platform::ComObject<IPin> {
 public:
  FakePin(FakeFilter* owner, PIN_DIRECTION dir, std::wstring name) : owner_(owner), dir_(dir), name_(std::move(name)) {}

  STDMETHODIMP Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override {
    if (pReceivePin == nullptr) return E_POINTER;
    if (peer_ != nullptr) return VFW_E_ALREADY_CONNECTED;
    // The other pin is asked first and the peer stored only if it agrees, so a refusal leaves this
    // pin unconnected. The receiving side stores its own peer in ReceiveConnection.
    HRESULT hr = pReceivePin->ReceiveConnection(this, pmt);
    if (SUCCEEDED(hr)) peer_ = pReceivePin;
    return hr;
  }
  STDMETHODIMP ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE*) override {
    if (peer_ != nullptr) return VFW_E_ALREADY_CONNECTED;
    peer_ = pConnector;
    return S_OK;
  }
  // Clears this end only. The other pin keeps its peer until its own Disconnect is called, so both
  // ends need the call. A pin that is already free answers S_FALSE, which is not a failure.
  STDMETHODIMP Disconnect() override {
    if (peer_ == nullptr) return S_FALSE;
    peer_ = nullptr;
    return S_OK;
  }
  // The out pointer is written before the connection check, so an unconnected pin returns null
  // along with its error. On success the caller owns a reference.
  STDMETHODIMP ConnectedTo(IPin** pPin) override {
    if (pPin == nullptr) return E_POINTER;
    *pPin = peer_;
    if (peer_ == nullptr) return VFW_E_NOT_CONNECTED;
    peer_->AddRef();
    return S_OK;
  }
  STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  STDMETHODIMP QueryPinInfo(PIN_INFO* pInfo) override;
  STDMETHODIMP QueryDirection(PIN_DIRECTION* pPinDir) override {
    *pPinDir = dir_;
    return S_OK;
  }
  STDMETHODIMP QueryId(LPWSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }
  STDMETHODIMP EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
  STDMETHODIMP QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
  STDMETHODIMP EndOfStream() override { return S_OK; }
  STDMETHODIMP BeginFlush() override { return S_OK; }
  STDMETHODIMP EndFlush() override { return S_OK; }
  STDMETHODIMP NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

  bool connected() const { return peer_ != nullptr; }

 private:
  FakeFilter* owner_;  // the filter owns its pins
  PIN_DIRECTION dir_;
  std::wstring name_;
  // A counted reference, so two connected pins keep each other alive until they are disconnected.
  ATL::CComPtr<IPin> peer_;
};


// The order of the fields matters: the graph fixture fills the first two by position, so {1, 0}
// means one input and no output.
struct FakeFilterOptions {
  int inputs = 0;
  int outputs = 0;
  // A failure code leaves the state as it was; a success code such as S_FALSE is returned too, but
  // the filter does become paused.
  HRESULT pauseResult = S_OK;
  // Returned after the state has been written, so an intermediate answer still carries a state.
  HRESULT getStateResult = S_OK;
  LONGLONG duration = -1;  // >= 0: the filter exposes IMediaSeeking with this duration
};

class FakeFilter : public zel_platform::ComObject<IBaseFilter, IMediaSeeking> {
 public:
  FakeFilter(std::string tag, CallLog log, FakeFilterOptions options = {})
      : tag_(std::move(tag)), log_(std::move(log)), options_(options) {
    // Inputs are created before outputs, and pin() counts across both. With one of each, pin(0) is
    // "In0" and pin(1) is "Out0".
    for (int i = 0; i < options_.inputs; ++i) pins_.emplace_back(new FakePin(this, PINDIR_INPUT, L"In" + std::to_wstring(i)));
    for (int i = 0; i < options_.outputs; ++i) pins_.emplace_back(new FakePin(this, PINDIR_OUTPUT, L"Out" + std::to_wstring(i)));
    for (auto& p : pins_) p->Release();  // CComPtr took its own reference
  }

  // Returns a borrowed pointer without adding a reference; an index out of range throws.
  IPin* pin(size_t i) { return pins_.at(i); }
  IFilterGraph* joinedGraph() const { return graph_; }
  const std::wstring& joinedName() const { return name_; }
  FILTER_STATE state() const { return state_; }
  DWORD lastGetStateTimeout() const { return lastTimeout_; }
  IReferenceClock* clock() const { return clock_; }

  // IPersist / IMediaFilter
  STDMETHODIMP GetClassID(CLSID* c) override {
    *c = GUID_NULL;
    return S_OK;
  }
  STDMETHODIMP Stop() override {
    Note("Stop");
    state_ = State_Stopped;
    return S_OK;
  }
  STDMETHODIMP Pause() override {
    // Logged before the result is decided, so a Pause set to fail still appears in the log.
    Note("Pause");
    if (FAILED(options_.pauseResult)) return options_.pauseResult;
    state_ = State_Paused;
    return options_.pauseResult;
  }
  STDMETHODIMP Run(REFERENCE_TIME tStart) override {
    Note("Run");
    runStart_ = tStart;
    state_ = State_Running;
    return S_OK;
  }
  STDMETHODIMP GetState(DWORD timeout, FILTER_STATE* s) override {
    lastTimeout_ = timeout;
    *s = state_;
    return options_.getStateResult;
  }
  STDMETHODIMP SetSyncSource(IReferenceClock* c) override {
    clock_ = c;
    return S_OK;
  }
  STDMETHODIMP GetSyncSource(IReferenceClock** c) override {
    *c = clock_;
    if (*c != nullptr) (*c)->AddRef();
    return S_OK;
  }
  // IBaseFilter
  STDMETHODIMP EnumPins(IEnumPins** pp) override {
    // The enumerator takes IPin pointers, so the list is rebuilt with that type, adding a
    // reference for each pin.
    std::vector<ATL::CComPtr<IPin>> pins(pins_.begin(), pins_.end());
    *pp = new zel_test::PinEnumerator(pins);
    return S_OK;
  }
  STDMETHODIMP FindPin(LPCWSTR, IPin**) override { return E_NOTIMPL; }
  STDMETHODIMP QueryFilterInfo(FILTER_INFO* info) override {
    // wcsncpy writes no terminator when the name fills the space, so the last element is set by
    // hand and longer names are cut.
    wcsncpy(info->achName, name_.c_str(), MAX_FILTER_NAME - 1);
    info->achName[MAX_FILTER_NAME - 1] = 0;
    info->pGraph = graph_;
    // The caller receives a counted graph pointer and has to release it.
    if (graph_ != nullptr) graph_->AddRef();
    return S_OK;
  }
  STDMETHODIMP JoinFilterGraph(IFilterGraph* g, LPCWSTR name) override {
    // Leaving is the same call with a null graph, and a null name is stored as an empty one.
    graph_ = g;  // no reference: the graph holds the filter
    name_ = name != nullptr ? name : L"";
    Note(g != nullptr ? "Join" : "Leave");
    return S_OK;
  }
  STDMETHODIMP QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }

  // IMediaSeeking (answered only when options_.duration >= 0)
  STDMETHODIMP GetCapabilities(DWORD* c) override {
    *c = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetDuration | AM_SEEKING_CanSeekForwards;
    return S_OK;
  }
  STDMETHODIMP CheckCapabilities(DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP IsFormatSupported(const GUID* f) override {
    return IsEqualGUID(*f, TIME_FORMAT_MEDIA_TIME) ? S_OK : S_FALSE;
  }
  STDMETHODIMP QueryPreferredFormat(GUID* f) override {
    *f = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
  }
  STDMETHODIMP GetTimeFormat(GUID* f) override { return QueryPreferredFormat(f); }
  STDMETHODIMP IsUsingTimeFormat(const GUID* f) override { return IsFormatSupported(f); }
  // IsFormatSupported says no with S_FALSE, which is a success code, so the result is compared
  // with S_OK and not tested with SUCCEEDED.
  STDMETHODIMP SetTimeFormat(const GUID* f) override { return IsFormatSupported(f) == S_OK ? S_OK : E_INVALIDARG; }
  STDMETHODIMP GetDuration(LONGLONG* d) override {
    *d = options_.duration;
    return S_OK;
  }
  STDMETHODIMP GetStopPosition(LONGLONG* s) override {
    *s = stop_ >= 0 ? stop_ : options_.duration;
    return S_OK;
  }
  STDMETHODIMP GetCurrentPosition(LONGLONG* c) override {
    *c = current_;
    return S_OK;
  }
  STDMETHODIMP ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) override { return E_NOTIMPL; }
  STDMETHODIMP SetPositions(LONGLONG* c, DWORD cf, LONGLONG* s, DWORD sf) override {
    // Each pointer is read only if its positioning bits are set, so it may be null otherwise. The
    // value is stored as given, even with the relative flag, so seekCurrent() shows the very
    // number that was handed down.
    if ((cf & AM_SEEKING_PositioningBitsMask) != 0) current_ = *c;
    if ((sf & AM_SEEKING_PositioningBitsMask) != 0) stop_ = *s;
    Note("SetPositions");
    return S_OK;
  }
  STDMETHODIMP GetPositions(LONGLONG* c, LONGLONG* s) override {
    if (c != nullptr) GetCurrentPosition(c);
    if (s != nullptr) GetStopPosition(s);
    return S_OK;
  }
  STDMETHODIMP GetAvailable(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
  STDMETHODIMP SetRate(double r) override {
    rate_ = r;
    return S_OK;
  }
  STDMETHODIMP GetRate(double* r) override {
    *r = rate_;
    return S_OK;
  }
  STDMETHODIMP GetPreroll(LONGLONG* p) override {
    *p = 0;
    return S_OK;
  }

  LONGLONG seekCurrent() const { return current_; }
  double seekRate() const { return rate_; }

 private:
  // The log is used without a null check, so a filter needs one from NewCallLog. A filter tagged
  // "renderer" adds "renderer:Pause" when paused.
  void Note(const char* what) { log_->push_back(tag_ + ":" + what); }

  std::string tag_;
  CallLog log_;
  FakeFilterOptions options_;
  std::vector<ATL::CComPtr<FakePin>> pins_;
  IFilterGraph* graph_ = nullptr;
  std::wstring name_;
  FILTER_STATE state_ = State_Stopped;
  REFERENCE_TIME runStart_ = 0;
  DWORD lastTimeout_ = 0;
  ATL::CComPtr<IReferenceClock> clock_;
  LONGLONG current_ = 0;
  LONGLONG stop_ = -1;
  double rate_ = 1.0;

 public:
  // IMediaSeeking is listed for the vtable; a filter without a duration does not answer it.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    // Only a negative duration hides the interface; a duration of 0 still counts as seekable.
    if (IsEqualGUID(riid, IID_IMediaSeeking) && options_.duration < 0) {
      if (ppv != nullptr) *ppv = nullptr;
      return E_NOINTERFACE;
    }
    return ComObject::QueryInterface(riid, ppv);
  }
};

// Defined down here because AddRef needs the complete FakeFilter, and inline because the header
// may be included by several sources. The caller must release the returned filter.
inline STDMETHODIMP FakePin::QueryPinInfo(PIN_INFO* pInfo) {
  pInfo->pFilter = owner_;
  owner_->AddRef();
  pInfo->dir = dir_;
  wcsncpy(pInfo->achName, name_.c_str(), MAX_PIN_NAME - 1);
  pInfo->achName[MAX_PIN_NAME - 1] = 0;
  return S_OK;
}

inline CallLog NewCallLog() { return std::make_shared<std::vector<std::string>>(); }

}  // namespace zel_test
