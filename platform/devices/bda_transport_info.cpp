// bda_transport_info.cpp — see bda_transport_info.h.
#include "devices/bda_transport_info.h"

#include <bdamedia.h>
#include <olectl.h>

#include "com/com_object.h"
#include "devices/bda_broadcast.h"
#include "devices/bda_devices.h"

namespace zel_platform {

namespace {

// Answers guide questions about the tuned multiplex and tells advised sinks of one delayed guide
// event per tune. Tuned stores a snapshot of the multiplex and, if it has an event, starts a
// thread that waits and then calls FireEvent; GetServiceProperties and GetNextProgram answer from
// the same snapshot. One mutex guards the snapshot, the count of empty answers and the sink list,
// and it is let go before sinks are called. CancelEvent must end the event thread before another
// starts, when the filter leaves its graph and before the filter is destroyed. Service properties
// go out through an enumerator that makes a property object for each entry it returns.
class GuideDataProperty : public ComObject<IGuideDataProperty> {
 public:
  GuideDataProperty(std::wstring name, std::wstring value) : name_(std::move(name)), value_(std::move(value)) {}
  STDMETHODIMP get_Name(BSTR* out) override {
    if (out == nullptr) return E_POINTER;
    *out = SysAllocString(name_.c_str());
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  STDMETHODIMP get_Language(long* out) override {
    if (out == nullptr) return E_POINTER;
    *out = 0;
    return S_OK;
  }
  STDMETHODIMP get_Value(VARIANT* out) override {
    if (out == nullptr) return E_POINTER;
    // The caller's variant counts as uninitialised: whatever it held is overwritten, not freed.
    // The string in it becomes the caller's to clear.
    VariantInit(out);
    out->vt = VT_BSTR;
    out->bstrVal = SysAllocString(value_.c_str());
    return out->bstrVal != nullptr ? S_OK : E_OUTOFMEMORY;
  }

 private:
  const std::wstring name_, value_;
};

using Properties = std::vector<std::pair<std::wstring, std::wstring>>;

class PropertyEnumerator : public ComObject<IEnumGuideDataProperties> {
 public:
  // Works on its own copy of the properties, so a later tune or a newly loaded broadcast doesn't
  // disturb a walk in progress.
  explicit PropertyEnumerator(Properties properties, size_t pos = 0) : props_(std::move(properties)), pos_(pos) {}
  STDMETHODIMP Next(unsigned long celt, IGuideDataProperty** out, unsigned long* fetched) override {
    // The count may be left out when a single item is asked for, as S_OK or S_FALSE then says it
    // all.
    if (out == nullptr || (celt > 1 && fetched == nullptr)) return E_POINTER;
    unsigned long n = 0;
    // With three properties, Next(2) returns two and S_OK; a second Next(2) returns the last one,
    // sets fetched to 1 and gives S_FALSE.
    for (; n < celt && pos_ < props_.size(); ++n, ++pos_) {
      out[n] = new GuideDataProperty(props_[pos_].first, props_[pos_].second);
    }
    if (fetched != nullptr) *fetched = n;
    return n == celt ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(unsigned long celt) override {
    const size_t left = props_.size() - pos_;
    // Clamped so that pos_ stays within the list, or the subtraction above would wrap on the next
    // call. At position 2 of 3, Skip(5) moves to 3 and returns S_FALSE.
    pos_ += std::min<size_t>(celt, left);
    return celt <= left ? S_OK : S_FALSE;
  }
  STDMETHODIMP Reset() override {
    pos_ = 0;
    return S_OK;
  }
  // The copy starts at the current position and moves independently from then on.
  STDMETHODIMP Clone(IEnumGuideDataProperties** out) override {
    if (out == nullptr) return E_POINTER;
    *out = new PropertyEnumerator(props_, pos_);
    return S_OK;
  }

 private:
  const Properties props_;
  size_t pos_;  // an enumerator belongs to the thread that asked for it
};

// A request that isn't a DVB one, or whose id can't be read, counts as -1, the value for no
// particular service.
LONG RequestSid(ITuneRequest* request) {
  ATL::CComQIPtr<IDVBTuneRequest> dvb(request);
  LONG sid = -1;
  if (dvb != nullptr) dvb->get_SID(&sid);
  return sid;
}

}  // namespace

TransportInfoInputPin::TransportInfoInputPin(TransportInfoFilter* filter, CCritSec* lock, HRESULT* phr)
    : CBaseInputPin(NAME("TIF Input"), filter, lock, phr, L"Input") {}

HRESULT TransportInfoInputPin::CheckMediaType(const CMediaType* pmt) {
  return IsBdaPinType(*pmt, zel_control::BdaPinType::Sections) ? S_OK : S_FALSE;
}

// The class id is the category's: the filter is only ever bound through its moniker.
TransportInfoFilter::TransportInfoFilter(LPUNKNOWN outer, HRESULT* phr)
    : CBaseFilter(NAME("BDA Transport Information"), outer, &m_filterLock, KSCATEGORY_BDA_TRANSPORT_INFORMATION),
      m_input(this, &m_filterLock, phr) {}

TransportInfoFilter::~TransportInfoFilter() {
  // The event thread uses this object, and destroying a std::thread that is still joinable ends
  // the process.
  CancelEvent();
}

STDMETHODIMP TransportInfoFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  // Read at each query, so a switch takes effect from the next query on; pointers handed out
  // earlier keep working.
  const zel_control::TransportInfoSwitches on = TransportInfoSwitchesNow();
  if (IsEqualGUID(riid, IID_IGuideData)) {
    // A switched-off interface is refused as if the filter didn't have it, with the out pointer
    // cleared.
    if (!on.guideData) return (ppv != nullptr ? (*ppv = nullptr, E_NOINTERFACE) : E_POINTER);
    return GetInterface(static_cast<IGuideData*>(this), ppv);
  }
  if (IsEqualGUID(riid, IID_ITuneRequestInfo)) {
    if (!on.tuneRequestInfo) return (ppv != nullptr ? (*ppv = nullptr, E_NOINTERFACE) : E_POINTER);
    return GetInterface(static_cast<ITuneRequestInfo*>(this), ppv);
  }
  if (IsEqualGUID(riid, IID_IConnectionPointContainer)) {
    if (!on.connectionPoints) return (ppv != nullptr ? (*ppv = nullptr, E_NOINTERFACE) : E_POINTER);
    return GetInterface(static_cast<IConnectionPointContainer*>(this), ppv);
  }
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP TransportInfoFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) {
  if (pGraph == nullptr) {
    // Out of its graph the filter fires nothing more: its sinks go, which also frees a sink
    // that holds this filter in turn (the chain that advised it).
    CancelEvent();
    // Takes the sinks out under the lock and releases them after it is let go. A sink's last
    // release may run code that calls Unadvise, which needs the same mutex.
    std::vector<Sink> sinks;
    {
      std::lock_guard<std::mutex> hold(m_lock);
      sinks.swap(m_sinks);
    }
  }
  return CBaseFilter::JoinFilterGraph(pGraph, pName);
}

// Wakes the event thread, waits for it to end and then closes the handle it was waiting on, in
// that order. If the event is already firing, this waits for the sinks to return. Callers must not
// hold m_lock, which FireEvent takes, nor be on the event thread itself. A second call finds
// nothing left to do.
void TransportInfoFilter::CancelEvent() {
  if (m_cancel != nullptr) SetEvent(m_cancel);
  if (m_eventThread.joinable()) m_eventThread.join();
  if (m_cancel != nullptr) CloseHandle(m_cancel);
  m_cancel = nullptr;
}

void TransportInfoFilter::Tuned(long frequencyKHz) {
  std::shared_ptr<const zel_control::Multiplex> mux = MultiplexAt(frequencyKHz);
  // A multiplex without a network counts as nothing tuned.
  if (mux != nullptr && !mux->network) mux = nullptr;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    m_tuned = mux;
    // Each tune starts the count afresh: with emptyNextPrograms at 2, the first two GetNextProgram
    // calls return S_FALSE.
    m_emptyAnswersLeft = mux != nullptr ? mux->emptyNextPrograms : 0;
  }
  // Comes after the lock is released, because the old event thread may need it to finish.
  CancelEvent();
  if (mux == nullptr || mux->event == zel_control::GuideEvent::None) return;
  m_cancel = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (m_cancel == nullptr) return;
  const HANDLE cancel = m_cancel;
  // The event names the first service, or -1 when the multiplex has none.
  const int sid = mux->services.empty() ? -1 : mux->services.front().sid;
  // Due from the tune, on the platform clock, however late the thread gets to its wait.
  const ULONGLONG due = GetTickCount64() + static_cast<ULONGLONG>(std::max(0, mux->eventDelayMs));
  // Raised before the thread exists and lowered after FireEvent returns, so once the pending count
  // is back at zero the event is already in the fired count.
  NoteGuideEventPending(1);
  // The handle and the multiplex are captured by value, so the thread doesn't depend on members
  // that a later tune changes.
  m_eventThread = std::thread([this, cancel, mux, sid, due] {
    const ULONGLONG now = GetTickCount64();
    // With a delay of 200 ms and a thread that gets here 30 ms late, the wait is 170 ms; a due
    // time already past gives 0.
    const DWORD wait = due > now ? static_cast<DWORD>(due - now) : 0;
    // A timeout means nobody cancelled; a signalled handle skips the event.
    if (WaitForSingleObject(cancel, wait) == WAIT_TIMEOUT) FireEvent(mux->event, sid);
    NoteGuideEventPending(-1);
  });
}

void TransportInfoFilter::FireEvent(zel_control::GuideEvent event, int serviceSid) {
  std::vector<ATL::CComPtr<IGuideDataEvent>> sinks;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    // Copies the references so the sinks are called without the lock. A sink may then call Advise,
    // Unadvise or GetNextProgram from its handler, and one removed meanwhile stays alive until
    // this round ends.
    for (const Sink& s : m_sinks) sinks.push_back(s.events);
  }
  VARIANT id;
  VariantInit(&id);
  // The id is a plain integer, so the variant needs no clearing afterwards.
  id.vt = VT_I4;
  id.lVal = serviceSid;
  for (auto& sink : sinks) {
    switch (event) {
      case zel_control::GuideEvent::ServiceChanged:
        // Sinks hear that guide data has arrived before they hear what changed.
        sink->GuideDataAcquired();
        sink->ServiceChanged(id);
        break;
      case zel_control::GuideEvent::ScheduleEntryChanged:
        sink->GuideDataAcquired();
        sink->ScheduleEntryChanged(id);
        break;
      case zel_control::GuideEvent::GuideDataAcquiredOnly:
        sink->GuideDataAcquired();
        break;
      case zel_control::GuideEvent::None:
        break;
    }
  }
  // Counted once per event, even when no sink is advised.
  NoteGuideEventFired();
}

STDMETHODIMP TransportInfoFilter::GetServiceProperties(ITuneRequest* pTuneRequest,
                                                       IEnumGuideDataProperties** ppEnumProperties) {
  if (ppEnumProperties == nullptr) return E_POINTER;
  *ppEnumProperties = nullptr;
  if (pTuneRequest == nullptr) return E_POINTER;
  std::shared_ptr<const zel_control::Multiplex> mux;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    mux = m_tuned;
  }
  // Nothing tuned is E_FAIL, whereas a request for a service outside the multiplex is
  // E_INVALIDARG.
  if (mux == nullptr) return E_FAIL;
  const int index = ServiceIndex(*mux, RequestSid(pTuneRequest));
  if (index < 0) return E_INVALIDARG;
  *ppEnumProperties = new PropertyEnumerator(mux->services[static_cast<size_t>(index)].properties);
  return S_OK;
}

// Walks the services in multiplex order, one step per call, and keeps no position of its own: the
// caller's request says where the walk stands. With services 101, 102 and 103, a request without a
// service gives 101, 101 gives 102, and 103 gives S_FALSE.
STDMETHODIMP TransportInfoFilter::GetNextProgram(ITuneRequest* CurrentRequest, ITuneRequest** TuneRequest) {
  if (TuneRequest == nullptr) return E_POINTER;
  *TuneRequest = nullptr;
  if (CurrentRequest == nullptr) return E_POINTER;
  std::shared_ptr<const zel_control::Multiplex> mux;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    // The empty answers are spent before the multiplex is looked at.
    if (m_emptyAnswersLeft > 0) {
      --m_emptyAnswersLeft;
      return S_FALSE;
    }
    mux = m_tuned;
  }
  if (mux == nullptr || mux->services.empty()) return S_FALSE;
  // A request for no particular service (the one the scan submitted) starts the walk.
  const int current = ServiceIndex(*mux, RequestSid(CurrentRequest));
  size_t next = current < 0 ? 0 : static_cast<size_t>(current) + 1;
  if (next >= mux->services.size()) {
    // In a ring the walk goes from the last service back to the first, so it has no end and the
    // caller must notice the repeat.
    if (!mux->ring) return S_FALSE;
    next = 0;
  }
  ATL::CComPtr<ITuneRequest> request;
  // The answer is a copy with another service id; the caller's request keeps its own.
  HRESULT hr = CurrentRequest->Clone(&request);
  if (FAILED(hr) || request == nullptr) return FAILED(hr) ? hr : E_FAIL;
  ATL::CComQIPtr<IDVBTuneRequest> dvb(request);
  if (dvb != nullptr) dvb->put_SID(mux->services[next].sid);
  *TuneRequest = request.Detach();
  return S_OK;
}

// Enumeration isn't offered, so a client has to ask FindConnectionPoint for the event interface by
// its id.
STDMETHODIMP TransportInfoFilter::EnumConnectionPoints(IEnumConnectionPoints** ppEnum) {
  if (ppEnum != nullptr) *ppEnum = nullptr;
  return E_NOTIMPL;
}

// The filter is its own single connection point, so the pointer returned shares the filter's
// reference count.
STDMETHODIMP TransportInfoFilter::FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) {
  if (ppCP == nullptr) return E_POINTER;
  *ppCP = nullptr;
  if (!IsEqualGUID(riid, IID_IGuideDataEvent)) return CONNECT_E_NOCONNECTION;
  *ppCP = static_cast<IConnectionPoint*>(this);
  AddRef();
  return S_OK;
}

STDMETHODIMP TransportInfoFilter::GetConnectionInterface(IID* pIID) {
  if (pIID == nullptr) return E_POINTER;
  *pIID = IID_IGuideDataEvent;
  return S_OK;
}

STDMETHODIMP TransportInfoFilter::GetConnectionPointContainer(IConnectionPointContainer** ppCPC) {
  if (ppCPC == nullptr) return E_POINTER;
  *ppCPC = static_cast<IConnectionPointContainer*>(this);
  AddRef();
  return S_OK;
}

STDMETHODIMP TransportInfoFilter::Advise(IUnknown* pUnkSink, DWORD* pdwCookie) {
  if (pdwCookie != nullptr) *pdwCookie = 0;
  if (pUnkSink == nullptr || pdwCookie == nullptr) return E_POINTER;
  ATL::CComPtr<IGuideDataEvent> events;
  // Asks the sink before taking the lock, as this calls into the client's code.
  if (FAILED(pUnkSink->QueryInterface(IID_IGuideDataEvent, reinterpret_cast<void**>(&events))) || events == nullptr) {
    return CONNECT_E_CANNOTCONNECT;
  }
  std::lock_guard<std::mutex> hold(m_lock);
  *pdwCookie = m_nextCookie++;
  // The list holds a reference to the sink until Unadvise removes it or the filter leaves its
  // graph.
  m_sinks.push_back({*pdwCookie, events});
  return S_OK;
}

STDMETHODIMP TransportInfoFilter::Unadvise(DWORD dwCookie) {
  std::lock_guard<std::mutex> hold(m_lock);
  for (auto it = m_sinks.begin(); it != m_sinks.end(); ++it) {
    if (it->cookie == dwCookie) {
      m_sinks.erase(it);
      return S_OK;
    }
  }
  // Also the answer for a cookie whose sink already went when the filter left its graph.
  return CONNECT_E_NOCONNECTION;
}

STDMETHODIMP TransportInfoFilter::EnumConnections(IEnumConnections** ppEnum) {
  if (ppEnum != nullptr) *ppEnum = nullptr;
  return E_NOTIMPL;
}

}  // namespace zel_platform
