/*
 * Implements the DirectShow groundwork that filters build on: state changes, pin connection,
 * sample delivery and pooled sample memory. An output pin's Connect agrees on a media type with
 * the peer's ReceiveConnection, and CompleteConnect then settles the allocator both sides will
 * use. Pause activates the connected pins, which commits their allocators; from then on
 * GetDeliveryBuffer takes a sample, Deliver hands it to the peer's Receive, and the last Release
 * puts it back on the allocator's free list. State and connections change under the lock given to
 * the constructors, while an output pin guards its peer and allocator with m_csPeer, so that
 * streaming calls need not take the first lock. A reference on a pin counts on its filter, and a
 * sample in use holds a reference on its allocator.
 */
#include "base/amfilter.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <new>

namespace {

// Null comes back both for a null name and for failed memory, so a caller that cares must check
// the name too, as the CBasePin constructor does. The caller owns the copy and frees it with
// delete[].
WCHAR* CopyName(LPCWSTR name) {
  if (name == nullptr) return nullptr;
  size_t n = std::wcslen(name) + 1;
  auto* copy = new (std::nothrow) WCHAR[n];
  if (copy != nullptr) std::wmemcpy(copy, name, n);
  return copy;
}

// Copies a name into a fixed array, truncating and always terminating.
void CopyNameInto(WCHAR* dest, size_t capacity, LPCWSTR name) {
  if (name == nullptr) name = L"";
  // One element is kept for the terminating NUL, so capacity must be at least 1. With a capacity
  // of 128, a name of 200 characters is cut to 127 and the NUL goes to dest[127].
  size_t n = std::min(std::wcslen(name), capacity - 1);
  std::wmemcpy(dest, name, n);
  dest[n] = L'\0';
}

// A pin's CheckMediaType answers S_FALSE or a generic failure for "not this type"; the
// connection reports the refusal in DirectShow's own terms.
HRESULT RefusalCode(HRESULT hr) {
  // Callers come here with anything but S_OK, so SUCCEEDED stands for answers such as S_FALSE.
  // Passed on unchanged, S_FALSE would look like a success to the connecting side and a refused
  // type would count as connected.
  return (SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG) ? VFW_E_TYPE_NOT_ACCEPTED : hr;
}

}  // namespace

// ---- CBaseFilter ------------------------------------------------------------------------------

CBaseFilter::CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid)
    : CUnknown(pName, pUnk), m_clsid(clsid), m_pLock(pLock) {}

// phr is left untouched, so a failure already stored there by a derived class or an earlier step
// stays.
CBaseFilter::CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid, HRESULT* /*phr*/)
    : CBaseFilter(pName, pUnk, pLock, clsid) {}

// The graph and the event sink are not released here, because JoinFilterGraph keeps both without a
// reference. The clock is a counted reference and has to be given back.
CBaseFilter::~CBaseFilter() {
  delete[] m_pName;
  if (m_pClock != nullptr) m_pClock->Release();
}

// An interface a derived filter adds must be answered in its own override before it falls back to
// this one. What is not listed here goes on to CUnknown.
STDMETHODIMP CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IBaseFilter) return GetInterface(static_cast<IBaseFilter*>(this), ppv);
  if (riid == IID_IMediaFilter) return GetInterface(static_cast<IMediaFilter*>(this), ppv);
  if (riid == IID_IPersist) return GetInterface(static_cast<IPersist*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseFilter::GetClassID(CLSID* pClsID) {
  if (pClsID == nullptr) return E_POINTER;
  *pClsID = m_clsid;
  return S_OK;
}

// The timeout is ignored because Stop, Pause and Run finish their change before they return, so
// there is no intermediate state to wait for. The state is read without the lock, so a pin of
// another filter can ask (PeerFilterStopped) without waiting for this filter.
STDMETHODIMP CBaseFilter::GetState(DWORD /*dwMSecs*/, FILTER_STATE* State) {
  if (State == nullptr) return E_POINTER;
  *State = m_State;
  return S_OK;
}

STDMETHODIMP CBaseFilter::SetSyncSource(IReferenceClock* pClock) {
  CAutoLock cObjectLock(m_pLock);
  // The new clock is referenced before the old one is released: if both are the same object, the
  // reverse order could drop its last reference.
  if (pClock != nullptr) pClock->AddRef();
  if (m_pClock != nullptr) m_pClock->Release();
  m_pClock = pClock;
  return S_OK;
}

// A filter without a clock answers S_OK with a null pointer, so callers must check the pointer as
// well. A clock handed out is the caller's to release.
STDMETHODIMP CBaseFilter::GetSyncSource(IReferenceClock** pClock) {
  if (pClock == nullptr) return E_POINTER;
  CAutoLock cObjectLock(m_pLock);
  *pClock = m_pClock;
  if (m_pClock != nullptr) m_pClock->AddRef();
  return S_OK;
}

STDMETHODIMP CBaseFilter::Stop() {
  CAutoLock cObjectLock(m_pLock);
  HRESULT hr = S_OK;
  // Stopping a stopped filter does not touch the pins and answers S_OK.
  if (m_State != State_Stopped) {
    for (int i = 0; i < GetPinCount(); ++i) {
      CBasePin* pin = GetPin(i);
      // A pin without a connection was not activated and has no agreed allocator; its Inactive
      // would answer VFW_E_NO_ALLOCATOR and make the whole stop look failed.
      if (pin == nullptr || !pin->IsConnected()) continue;
      // Every pin is deactivated even when one fails: a pin left active would keep its
      // allocator committed and its thread running.
      HRESULT hrPin = pin->Inactive();
      // The first failure is the one reported; later ones do not replace it.
      if (FAILED(hrPin) && SUCCEEDED(hr)) hr = hrPin;
    }
  }
  // The filter counts as stopped even when a pin failed, since every connected pin has been told
  // to end. The returned error reports the trouble but does not mean the filter is still active.
  m_State = State_Stopped;
  return hr;
}

STDMETHODIMP CBaseFilter::Pause() {
  CAutoLock cObjectLock(m_pLock);
  // Coming from the running state the pins are active already, so just the state changes;
  // activating them again is needed only after a stop.
  if (m_State == State_Stopped) {
    for (int i = 0; i < GetPinCount(); ++i) {
      CBasePin* pin = GetPin(i);
      if (pin == nullptr || !pin->IsConnected()) continue;
      HRESULT hr = pin->Active();
      if (FAILED(hr)) {
        // The filter stays stopped, so no pin may stay active.
        for (int j = 0; j < i; ++j) {
          // The loop ends before the pin that failed: if pin 2 fails, pins 0 and 1 are
          // deactivated. An Active that fails must therefore undo its own work before it returns.
          CBasePin* done = GetPin(j);
          if (done != nullptr && done->IsConnected()) done->Inactive();
        }
        return hr;
      }
    }
  }
  m_State = State_Paused;
  return S_OK;
}

STDMETHODIMP CBaseFilter::Run(REFERENCE_TIME tStart) {
  CAutoLock cObjectLock(m_pLock);
  // Stored before any pin is started, because a pin may begin to stream inside its Run and ask for
  // StreamTime, which subtracts this value.
  m_tStart = tStart;
  if (m_State == State_Stopped) {
    // Running from stopped goes through Pause, so pins see Active before Run and their allocators
    // are committed. Pause enters the same lock again, which a Windows critical section allows to
    // the thread that owns it.
    HRESULT hr = Pause();
    if (FAILED(hr)) return hr;
  }
  if (m_State != State_Running) {
    for (int i = 0; i < GetPinCount(); ++i) {
      CBasePin* pin = GetPin(i);
      if (pin == nullptr || !pin->IsConnected()) continue;
      HRESULT hr = pin->Run(tStart);
      // The state stays State_Paused when a pin refuses to run.
      if (FAILED(hr)) return hr;
    }
  }
  m_State = State_Running;
  return S_OK;
}

// Turns clock time into time since the start of the run, in units of 100 ns. With the clock at
// 5,000,000 and m_tStart at 3,000,000 the result is 2,000,000, or 0.2 seconds. Before the start
// time is reached the result is negative.
HRESULT CBaseFilter::StreamTime(REFERENCE_TIME& rtStream) {
  CAutoLock cObjectLock(m_pLock);
  if (m_pClock == nullptr) return VFW_E_NO_CLOCK;
  HRESULT hr = m_pClock->GetTime(&rtStream);
  if (FAILED(hr)) return hr;
  rtStream -= m_tStart;
  return S_OK;
}

STDMETHODIMP CBaseFilter::EnumPins(IEnumPins** ppEnum) {
  if (ppEnum == nullptr) return E_POINTER;
  *ppEnum = new (std::nothrow) CEnumPins(this, nullptr);
  return *ppEnum != nullptr ? S_OK : E_OUTOFMEMORY;
}

// The id is the pin's name, compared exactly and with case. QueryId hands out the same name, so an
// id taken from a pin leads back to it; a change to one of the two must be made in the other.
STDMETHODIMP CBaseFilter::FindPin(LPCWSTR Id, IPin** ppPin) {
  if (ppPin == nullptr) return E_POINTER;
  *ppPin = nullptr;
  if (Id == nullptr) return E_POINTER;
  CAutoLock cObjectLock(m_pLock);
  for (int i = 0; i < GetPinCount(); ++i) {
    CBasePin* pin = GetPin(i);
    if (pin != nullptr && pin->Name() != nullptr && std::wcscmp(pin->Name(), Id) == 0) {
      return GetInterface(static_cast<IPin*>(pin), reinterpret_cast<void**>(ppPin));
    }
  }
  return VFW_E_NOT_FOUND;
}

STDMETHODIMP CBaseFilter::QueryFilterInfo(FILTER_INFO* pInfo) {
  if (pInfo == nullptr) return E_POINTER;
  CopyNameInto(pInfo->achName, MAX_FILTER_NAME, m_pName);
  pInfo->pGraph = m_pGraph;
  // The caller receives a reference on the graph and has to release it; outside a graph the
  // pointer is null.
  if (m_pGraph != nullptr) m_pGraph->AddRef();
  return S_OK;
}

// A null pGraph means the filter is leaving its graph. The graph pointer is kept without a
// reference, because the graph holds the filter and a counted pointer back would keep both alive
// for good.
STDMETHODIMP CBaseFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) {
  CAutoLock cObjectLock(m_pLock);
  m_pGraph = pGraph;
  m_pSink = nullptr;
  if (pGraph != nullptr) {
    // The sink is the graph itself; holding a reference on it would keep the graph alive.
    if (SUCCEEDED(pGraph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&m_pSink)))) {
      // The pointer stays usable for as long as the graph lives. That is why this method clears
      // m_pSink first on each call, including the one that takes the filter out of the graph.
      m_pSink->Release();
    } else {
      m_pSink = nullptr;
    }
  }
  delete[] m_pName;
  // A null name, as when leaving, leaves m_pName null. QueryFilterInfo then reports an empty name,
  // because CopyNameInto treats null as empty text.
  m_pName = CopyName(pName);
  return S_OK;
}

STDMETHODIMP CBaseFilter::QueryVendorInfo(LPWSTR* pVendorInfo) {
  // The pointer is cleared although the call fails, so a caller that frees it without looking at
  // the result finds null.
  if (pVendorInfo != nullptr) *pVendorInfo = nullptr;
  return E_NOTIMPL;
}

HRESULT CBaseFilter::NotifyEvent(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2) {
  // The check and the call below use this one copy, so both see the same pointer even when
  // JoinFilterGraph changes the member in between.
  IMediaEventSink* sink = m_pSink;
  if (sink == nullptr) return E_NOTIMPL;
  // The graph expects EC_COMPLETE to carry the filter that finished, as its IBaseFilter pointer. A
  // caller that passes 0 gets this filter filled in; a value other than 0 is passed through.
  if (EventCode == EC_COMPLETE && EventParam2 == 0) {
    EventParam2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
  }
  return sink->Notify(EventCode, EventParam1, EventParam2);
}

// ---- CBasePin ---------------------------------------------------------------------------------

CBasePin::CBasePin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName,
                   PIN_DIRECTION dir)
    : CUnknown(pObjectName, nullptr), m_pName(CopyName(pName)), m_dir(dir), m_pLock(pLock), m_pFilter(pFilter) {
  // A null m_pName with a name given means the copy failed, while a pin created without a name is
  // no error. A failure already in *phr is kept, so the first cause reaches the creator.
  if (pName != nullptr && m_pName == nullptr && phr != nullptr && SUCCEEDED(*phr)) *phr = E_OUTOFMEMORY;
}

CBasePin::~CBasePin() {
  if (m_Connected != nullptr) {
    // m_Connected is an atomic pointer, so calls through it go by load(). This releases the peer
    // if the pin is destroyed while still connected.
    m_Connected.load()->Release();
    m_Connected = nullptr;
  }
  delete[] m_pName;
}

STDMETHODIMP CBasePin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IPin) return GetInterface(static_cast<IPin*>(this), ppv);
  if (riid == IID_IQualityControl) return GetInterface(static_cast<IQualityControl*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// A pin has no lifetime of its own: each reference on it counts on the filter. Whoever holds a
// pin, a connected peer included, keeps the whole filter alive, and the filter must destroy its
// pins itself rather than wait for their count to reach zero.
STDMETHODIMP_(ULONG) CBasePin::NonDelegatingAddRef() { return m_pFilter->AddRef(); }

STDMETHODIMP_(ULONG) CBasePin::NonDelegatingRelease() { return m_pFilter->Release(); }

STDMETHODIMP CBasePin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) {
  if (pReceivePin == nullptr) return E_POINTER;
  // A connection is always made by the output pin; an input pin only receives one.
  if (m_dir != PINDIR_OUTPUT) return VFW_E_INVALID_DIRECTION;
  CAutoLock cObjectLock(m_pLock);
  if (m_Connected != nullptr) return VFW_E_ALREADY_CONNECTED;
  if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;
  // Null leaves the choice of type to the two pins.
  if (pmt == nullptr) return AgreeMediaType(pReceivePin, nullptr);
  HRESULT hrCopy = S_OK;
  // The copy owns its format block, and making it can fail for lack of memory, which hrCopy
  // reports.
  CMediaType wanted(*pmt, &hrCopy);
  if (FAILED(hrCopy)) return hrCopy;
  return AgreeMediaType(pReceivePin, &wanted);
}

// Runs under the lock Connect took. A complete type gets exactly one try; a null or partial one is
// used as a filter over the types the two pins list.
HRESULT CBasePin::AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt) {
  if (pmt != nullptr && !pmt->IsPartiallySpecified()) return AttemptConnection(pReceivePin, pmt);

  HRESULT hrFailure = VFW_E_NO_ACCEPTABLE_TYPES;
  // With m_bTryMyTypesFirst false, pass 0 gives true != false and asks the peer, and pass 1 gives
  // false != false and asks this pin. With the flag true the order is reversed. Either way both
  // lists get a turn.
  for (int pass = 0; pass < 2; ++pass) {
    // Pass 0 asks the receiving pin's types unless we are to try ours first.
    bool theirs = (pass == 0) != m_bTryMyTypesFirst;
    IEnumMediaTypes* pEnum = nullptr;
    HRESULT hr = theirs ? pReceivePin->EnumMediaTypes(&pEnum) : EnumMediaTypes(&pEnum);
    // A pin that lists no types does not end the search; the other pin's list may still hold a
    // match.
    if (FAILED(hr) || pEnum == nullptr) continue;
    hr = TryMediaTypes(pReceivePin, pmt, pEnum);
    pEnum->Release();
    if (SUCCEEDED(hr)) return S_OK;
    // The most specific reason wins over "no acceptable types".
    if (hr != E_FAIL && hr != E_INVALIDARG && hr != VFW_E_TYPE_NOT_ACCEPTED) hrFailure = hr;
  }
  return hrFailure;
}

HRESULT CBasePin::TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum) {
  // Besides going back to the first type, a reset takes over the current version, so an enumerator
  // that is out of date works again.
  HRESULT hr = pEnum->Reset();
  if (FAILED(hr)) return hr;
  HRESULT hrFailure = VFW_E_NO_ACCEPTABLE_TYPES;
  for (;;) {
    AM_MEDIA_TYPE* offered = nullptr;
    ULONG fetched = 0;
    hr = pEnum->Next(1, &offered, &fetched);
    if (hr != S_OK || fetched != 1 || offered == nullptr) {
      // A type that came along with an incomplete answer still belongs to this side and has to be
      // freed.
      if (offered != nullptr) DeleteMediaType(offered);
      return hrFailure;
    }
    HRESULT hrCopy = S_OK;
    CMediaType candidate(*offered, &hrCopy);
    // Each type handed out by Next is the receiver's to free. It is freed right after copying, so
    // none of the exits below has to think of it.
    DeleteMediaType(offered);
    if (FAILED(hrCopy)) return hrCopy;
    // For instance, a wanted type with the major type video and no subtype lets through any video
    // type in the list and skips audio.
    if (pmt != nullptr && !candidate.MatchesPartial(pmt)) continue;
    hr = AttemptConnection(pReceivePin, &candidate);
    if (SUCCEEDED(hr)) return S_OK;
    // Plain refusals are expected while types are tried and say nothing useful, so just the other
    // errors are remembered; the latest of them is returned if no candidate connects.
    if (hr != E_FAIL && hr != E_INVALIDARG && hr != VFW_E_TYPE_NOT_ACCEPTED) hrFailure = hr;
  }
}

// Makes one try with one type. It needs the lock held and the pin unconnected, and a failure
// leaves the pin unconnected with an empty type, so TryMediaTypes can go straight on to the next
// candidate.
HRESULT CBasePin::AttemptConnection(IPin* pReceivePin, const CMediaType* pmt) {
  HRESULT hr = CheckConnect(pReceivePin);
  if (FAILED(hr)) {
    // CheckConnect may already have stored something about the peer: the output pin keeps its
    // IMemInputPin there. BreakConnect has to run on each failure from here on to give that back.
    BreakConnect();
    return hr;
  }
  hr = CheckMediaType(pmt);
  // Only S_OK accepts a type. S_FALSE is a success code too, so SUCCEEDED would be the wrong test
  // here.
  if (hr != S_OK) {
    BreakConnect();
    return RefusalCode(hr);
  }
  // The connection is in place before the peer is called, so SetMediaType, CompleteConnect and a
  // peer that asks ConnectedTo during ReceiveConnection already find it. The member holds a
  // reference of its own.
  m_Connected = pReceivePin;
  m_Connected.load()->AddRef();
  hr = SetMediaType(pmt);
  if (SUCCEEDED(hr)) {
    // The peer checks the type itself and completes its half inside this call. CompleteConnect on
    // this side comes after it, because the allocator can be settled only with a peer that has
    // accepted.
    hr = pReceivePin->ReceiveConnection(static_cast<IPin*>(this), pmt);
    if (SUCCEEDED(hr)) {
      hr = CompleteConnect(pReceivePin);
      if (SUCCEEDED(hr)) return S_OK;
      // The other side accepted; it has to let go again.
      pReceivePin->Disconnect();
    }
  }
  m_Connected.load()->Release();
  m_Connected = nullptr;
  // The format block is freed before the type is reset, and nothing of the failed candidate
  // remains for ConnectionMediaType or the next try.
  FreeMediaType(m_mt);
  m_mt.InitMediaType();
  BreakConnect();
  return hr == S_FALSE ? VFW_E_TYPE_NOT_ACCEPTED : hr;
}

// The input pin's half of the handshake, called from the output pin's AttemptConnection. It runs
// the same steps but calls nothing back to connect; on failure it undoes its own half, and the
// error tells the connector to undo the other.
STDMETHODIMP CBasePin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) {
  if (pConnector == nullptr || pmt == nullptr) return E_POINTER;
  if (m_dir != PINDIR_INPUT) return VFW_E_INVALID_DIRECTION;
  CAutoLock cObjectLock(m_pLock);
  if (m_Connected != nullptr) return VFW_E_ALREADY_CONNECTED;
  if (!IsStopped() && !m_bCanReconnectWhenActive) return VFW_E_NOT_STOPPED;

  HRESULT hr = CheckConnect(pConnector);
  if (FAILED(hr)) {
    BreakConnect();
    return hr;
  }
  HRESULT hrCopy = S_OK;
  // The caller's type is valid just for this call, so the pin checks and stores a copy.
  CMediaType offered(*pmt, &hrCopy);
  if (FAILED(hrCopy)) {
    BreakConnect();
    return hrCopy;
  }
  hr = CheckMediaType(&offered);
  // As on the output side, any answer but S_OK is a refusal and goes back as a failure code.
  if (hr != S_OK) {
    BreakConnect();
    return RefusalCode(hr);
  }
  m_Connected = pConnector;
  m_Connected.load()->AddRef();
  hr = SetMediaType(&offered);
  if (SUCCEEDED(hr)) {
    hr = CompleteConnect(pConnector);
    if (SUCCEEDED(hr)) return S_OK;
  }
  m_Connected.load()->Release();
  m_Connected = nullptr;
  FreeMediaType(m_mt);
  m_mt.InitMediaType();
  BreakConnect();
  return hr;
}

STDMETHODIMP CBasePin::Disconnect() {
  // An output pin may let go while it streams once the filter downstream has stopped (it is
  // leaving the graph): kept, the connection would hold that filter and go on delivering into
  // it. An input pin may once the upstream pin has let go of it: nothing can arrive over it,
  // and kept, it would hold the filter that left. Asked before the lock is taken, since the
  // peer answers under its filter's lock.
  const bool peerGone = m_dir == PINDIR_OUTPUT ? PeerFilterStopped() : PeerLetGo();
  CAutoLock cObjectLock(m_pLock);
  if (!IsStopped() && !peerGone) return VFW_E_NOT_STOPPED;
  return DisconnectInternal();
}

// True when the peer has no connection any more or is connected to some other pin. An unconnected
// pin answers false, so Disconnect then relies on the stopped state alone.
bool CBasePin::PeerLetGo() {
  IPin* peer = nullptr;
  // ConnectedTo takes the lock just long enough to add a reference. The peer therefore stays valid
  // while it is asked, with no lock of this pin held; two pins that asked each other under their
  // own locks could wait for each other forever.
  if (ConnectedTo(&peer) != S_OK || peer == nullptr) return false;
  IPin* theirs = nullptr;
  const HRESULT hr = peer->ConnectedTo(&theirs);
  // A peer that cannot tell has not let go.
  const bool letGo = hr == VFW_E_NOT_CONNECTED || (hr == S_OK && theirs != static_cast<IPin*>(this));
  if (theirs != nullptr) theirs->Release();
  peer->Release();
  return letGo;
}

// Answers false whenever the state cannot be found out, so doubt keeps the connection of a
// streaming pin.
bool CBasePin::PeerFilterStopped() {
  IPin* peer = nullptr;
  if (ConnectedTo(&peer) != S_OK || peer == nullptr) return false;
  PIN_INFO info{};
  HRESULT hr = peer->QueryPinInfo(&info);
  // The pin can go now, since info.pFilter carries its own reference on the filter, released once
  // the state has been read.
  peer->Release();
  if (FAILED(hr) || info.pFilter == nullptr) return false;
  // Starts as running, so a filter that leaves the value unset is not taken for a stopped one. The
  // timeout of 0 asks for the state without waiting for a change under way.
  FILTER_STATE state = State_Running;
  hr = info.pFilter->GetState(0, &state);
  info.pFilter->Release();
  return SUCCEEDED(hr) && state == State_Stopped;
}

// Expects the lock to be held. Without a connection it answers S_FALSE, so disconnecting twice
// does no harm.
HRESULT CBasePin::DisconnectInternal() {
  if (m_Connected == nullptr) return S_FALSE;
  // BreakConnect comes before the release of m_Connected: an output pin withdraws m_pInputPin
  // there under m_csPeer, and ReferencePeer relies on a non-null m_pInputPin meaning that
  // m_Connected is still held. If it fails, the connection stays whole.
  HRESULT hr = BreakConnect();
  if (FAILED(hr)) return hr;
  m_Connected.load()->Release();
  m_Connected = nullptr;
  ReleaseConnectionType();
  return S_OK;
}

void CBasePin::ReleaseConnectionType() {
  // Freeing must come first, since the reset clears the pointer to the format block and the block
  // would be lost.
  FreeMediaType(m_mt);
  m_mt.InitMediaType();
}

STDMETHODIMP CBasePin::ConnectedTo(IPin** pPin) {
  if (pPin == nullptr) return E_POINTER;
  CAutoLock cObjectLock(m_pLock);
  *pPin = m_Connected;
  // The caller gets null together with VFW_E_NOT_CONNECTED, the code by which PeerLetGo recognises
  // a pin that has let go.
  if (m_Connected == nullptr) return VFW_E_NOT_CONNECTED;
  m_Connected.load()->AddRef();
  return S_OK;
}

STDMETHODIMP CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt) {
  if (pmt == nullptr) return E_POINTER;
  CAutoLock cObjectLock(m_pLock);
  if (m_Connected == nullptr) {
    // Cleared so that a caller which frees the type regardless of the result finds no stray
    // pointers in it.
    std::memset(pmt, 0, sizeof(*pmt));
    return VFW_E_NOT_CONNECTED;
  }
  // A full copy with its own format block, which the caller frees. It does not change when the pin
  // disconnects later.
  return CopyMediaType(pmt, &m_mt);
}

STDMETHODIMP CBasePin::QueryPinInfo(PIN_INFO* pInfo) {
  if (pInfo == nullptr) return E_POINTER;
  pInfo->pFilter = m_pFilter;
  // The caller must release this reference, as PeerFilterStopped does; forgetting it keeps the
  // filter alive.
  if (m_pFilter != nullptr) m_pFilter->AddRef();
  pInfo->dir = m_dir;
  CopyNameInto(pInfo->achName, MAX_PIN_NAME, m_pName);
  return S_OK;
}

STDMETHODIMP CBasePin::QueryDirection(PIN_DIRECTION* pPinDir) {
  if (pPinDir == nullptr) return E_POINTER;
  *pPinDir = m_dir;
  return S_OK;
}

STDMETHODIMP CBasePin::QueryId(LPWSTR* Id) { return AMGetWideString(m_pName, Id); }

STDMETHODIMP CBasePin::QueryAccept(const AM_MEDIA_TYPE* pmt) {
  if (pmt == nullptr) return E_POINTER;
  HRESULT hrCopy = S_OK;
  CMediaType offered(*pmt, &hrCopy);
  if (FAILED(hrCopy)) return hrCopy;
  // Errors from CheckMediaType also come out as S_FALSE: the caller asked a yes or no question,
  // and no connection is at stake.
  return CheckMediaType(&offered) == S_OK ? S_OK : S_FALSE;
}

STDMETHODIMP CBasePin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
  if (ppEnum == nullptr) return E_POINTER;
  *ppEnum = new (std::nothrow) CEnumMediaTypes(this, nullptr);
  return *ppEnum != nullptr ? S_OK : E_OUTOFMEMORY;
}

// In DirectShow this answer means that each input pin of the filter is connected inside it to each
// output pin. A filter for which that is untrue has to override this.
STDMETHODIMP CBasePin::QueryInternalConnections(IPin** /*apPin*/, ULONG* /*nPin*/) { return E_NOTIMPL; }

// Accepts the end of the stream and does nothing with it. CBaseInputPin::Receive calls this when
// it refuses a type, so a derived pin passes the end on downstream by overriding it.
STDMETHODIMP CBasePin::EndOfStream() { return S_OK; }

// Only remembers the values. Nothing is passed downstream from here; a filter that forwards its
// data also has to call DeliverNewSegment on its output pins.
STDMETHODIMP CBasePin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  m_tStart = tStart;
  m_tStop = tStop;
  m_dRate = dRate;
  return S_OK;
}

STDMETHODIMP CBasePin::Notify(IBaseFilter* /*pSender*/, Quality /*q*/) { return E_NOTIMPL; }

STDMETHODIMP CBasePin::SetSink(IQualityControl* piqc) {
  CAutoLock cObjectLock(m_pLock);
  // Kept without a reference, so whoever sets a sink must keep it alive or set null before it
  // goes.
  m_pQSink = piqc;
  return S_OK;
}

HRESULT CBasePin::SetMediaType(const CMediaType* pmt) {
  HRESULT hr = m_mt.Set(*pmt);
  return FAILED(hr) ? hr : S_OK;
}

// Two inputs or two outputs cannot be joined. Overrides call this first and then add their own
// demands on the peer.
HRESULT CBasePin::CheckConnect(IPin* pPin) {
  PIN_DIRECTION theirs;
  HRESULT hr = pPin->QueryDirection(&theirs);
  if (FAILED(hr)) return hr;
  return theirs == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

// An override must cope with having nothing to undo: it is called after a failed CheckConnect as
// well as for a complete connection.
HRESULT CBasePin::BreakConnect() { return S_OK; }

HRESULT CBasePin::CompleteConnect(IPin* /*pReceivePin*/) { return S_OK; }

// The enumerator takes anything but S_OK as the end of the list, so a pin that does not override
// this offers no types and depends on those of its peer.
HRESULT CBasePin::GetMediaType(int /*iPosition*/, CMediaType* /*pMediaType*/) { return E_UNEXPECTED; }

// ---- CEnumPins --------------------------------------------------------------------------------

CEnumPins::CEnumPins(CBaseFilter* pFilter, CEnumPins* pEnumPins)
    : m_Position(pEnumPins != nullptr ? pEnumPins->m_Position : 0),
      m_Version(pEnumPins != nullptr ? pEnumPins->m_Version : pFilter->GetPinVersion()),
      m_pFilter(pFilter) {
  // The filter is asked for its pins on each call to Next, so it has to outlive the enumerator.
  // The version noted above tells later calls whether the set of pins has changed since.
  m_pFilter->AddRef();
}

CEnumPins::~CEnumPins() { m_pFilter->Release(); }

STDMETHODIMP CEnumPins::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IEnumPins || riid == IID_IUnknown) return GetInterface(static_cast<IEnumPins*>(this), ppv);
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CEnumPins::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }

STDMETHODIMP_(ULONG) CEnumPins::Release() {
  // The count is kept in a local because the object may be gone by the time it is returned.
  LONG ref = InterlockedDecrement(&m_cRef);
  if (ref == 0) delete this;
  return static_cast<ULONG>(ref);
}

// Hands out up to cPins pins, each with a reference for the caller. With three pins, Next(2) gives
// two and S_OK, and a second Next(2) gives one and S_FALSE.
STDMETHODIMP CEnumPins::Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) {
  if (ppPins == nullptr) return E_POINTER;
  // pcFetched may be left out when one pin is asked for, since the result alone then tells whether
  // it came. For more, the caller could not know how many entries were filled.
  if (pcFetched == nullptr && cPins > 1) return E_INVALIDARG;
  if (pcFetched != nullptr) *pcFetched = 0;
  // A changed version means positions no longer stand for the same pins. The caller has to call
  // Reset and start again.
  if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  ULONG fetched = 0;
  while (fetched < cPins && m_Position < m_pFilter->GetPinCount()) {
    CBasePin* pin = m_pFilter->GetPin(m_Position++);
    if (pin == nullptr) break;
    ppPins[fetched] = pin;
    pin->AddRef();
    ++fetched;
  }
  if (pcFetched != nullptr) *pcFetched = fetched;
  return fetched == cPins ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumPins::Skip(ULONG cPins) {
  if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  // Skipping is all or nothing: with one pin left, Skip(2) answers S_FALSE and the position stays
  // where it was.
  LONG left = m_pFilter->GetPinCount() - m_Position;
  if (static_cast<LONG>(cPins) > left) return S_FALSE;
  m_Position += static_cast<int>(cPins);
  return S_OK;
}

STDMETHODIMP CEnumPins::Reset() {
  // Taking over the current version is what brings an enumerator that answered
  // VFW_E_ENUM_OUT_OF_SYNC back into use.
  m_Version = m_pFilter->GetPinVersion();
  m_Position = 0;
  return S_OK;
}

STDMETHODIMP CEnumPins::Clone(IEnumPins** ppEnum) {
  if (ppEnum == nullptr) return E_POINTER;
  *ppEnum = nullptr;
  if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  *ppEnum = new (std::nothrow) CEnumPins(m_pFilter, this);
  return *ppEnum != nullptr ? S_OK : E_OUTOFMEMORY;
}

// ---- CEnumMediaTypes --------------------------------------------------------------------------

CEnumMediaTypes::CEnumMediaTypes(CBasePin* pPin, CEnumMediaTypes* pEnumMediaTypes)
    : m_Position(pEnumMediaTypes != nullptr ? pEnumMediaTypes->m_Position : 0),
      m_Version(pEnumMediaTypes != nullptr ? pEnumMediaTypes->m_Version : pPin->GetMediaTypeVersion()),
      m_pPin(pPin) {
  // Next calls GetMediaType on the pin each time, so the pin, and through it the filter, must stay
  // alive.
  m_pPin->AddRef();
}

CEnumMediaTypes::~CEnumMediaTypes() { m_pPin->Release(); }

STDMETHODIMP CEnumMediaTypes::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IEnumMediaTypes || riid == IID_IUnknown) {
    return GetInterface(static_cast<IEnumMediaTypes*>(this), ppv);
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CEnumMediaTypes::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }

STDMETHODIMP_(ULONG) CEnumMediaTypes::Release() {
  LONG ref = InterlockedDecrement(&m_cRef);
  if (ref == 0) delete this;
  return static_cast<ULONG>(ref);
}

STDMETHODIMP CEnumMediaTypes::Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) {
  if (ppMediaTypes == nullptr) return E_POINTER;
  if (pcFetched == nullptr && cMediaTypes > 1) return E_INVALIDARG;
  if (pcFetched != nullptr) *pcFetched = 0;
  if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  ULONG fetched = 0;
  while (fetched < cMediaTypes) {
    // A fresh object for each round, so no field of one type shows through in the next and its
    // format block is freed when the round ends.
    CMediaType mt;
    if (m_pPin->GetMediaType(m_Position, &mt) != S_OK) break;
    AM_MEDIA_TYPE* copy = CreateMediaType(&mt);
    if (copy == nullptr) break;
    // Moved on only after the copy succeeded, so a type that could not be copied for lack of
    // memory is offered again by the next call. The copies belong to the caller, who frees them
    // with DeleteMediaType.
    ++m_Position;
    ppMediaTypes[fetched++] = copy;
  }
  if (pcFetched != nullptr) *pcFetched = fetched;
  return fetched == cMediaTypes ? S_OK : S_FALSE;
}

STDMETHODIMP CEnumMediaTypes::Skip(ULONG cMediaTypes) {
  // Zero is answered here because the test below would otherwise look at the type before the
  // current position.
  if (cMediaTypes == 0) return S_OK;
  if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  CMediaType mt;
  // The last type skipped has to exist.
  if (m_pPin->GetMediaType(m_Position + static_cast<int>(cMediaTypes) - 1, &mt) != S_OK) return S_FALSE;
  // From position 1, Skip(2) passes over types 1 and 2: the test above asks for index 1 + 2 - 1 =
  // 2, and the position becomes 3. If type 2 does not exist, the position stays at 1.
  m_Position += static_cast<int>(cMediaTypes);
  return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Reset() {
  m_Position = 0;
  m_Version = m_pPin->GetMediaTypeVersion();
  return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Clone(IEnumMediaTypes** ppEnum) {
  if (ppEnum == nullptr) return E_POINTER;
  *ppEnum = nullptr;
  if (OutOfSync()) return VFW_E_ENUM_OUT_OF_SYNC;
  *ppEnum = new (std::nothrow) CEnumMediaTypes(m_pPin, this);
  return *ppEnum != nullptr ? S_OK : E_OUTOFMEMORY;
}

// ---- CBaseInputPin ----------------------------------------------------------------------------

CBaseInputPin::CBaseInputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                             LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_INPUT) {}

CBaseInputPin::~CBaseInputPin() {
  if (m_pAllocator != nullptr) {
    // Just the reference is dropped; a connection that ends in the ordinary way has decommitted
    // the allocator in BreakConnect.
    m_pAllocator->Release();
    m_pAllocator = nullptr;
  }
}

STDMETHODIMP CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IMemInputPin) return GetInterface(static_cast<IMemInputPin*>(this), ppv);
  return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseInputPin::GetAllocator(IMemAllocator** ppAllocator) {
  if (ppAllocator == nullptr) return E_POINTER;
  CAutoLock cObjectLock(m_pLock);
  *ppAllocator = nullptr;
  // Created on first demand and then kept, so repeated calls give the same allocator. It is an
  // offer: the output pin may choose another and says so through NotifyAllocator.
  if (m_pAllocator == nullptr) {
    HRESULT hr = CreateMemoryAllocator(&m_pAllocator);
    if (FAILED(hr)) return hr;
  }
  *ppAllocator = m_pAllocator;
  m_pAllocator->AddRef();
  return S_OK;
}

STDMETHODIMP CBaseInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) {
  if (pAllocator == nullptr) return E_POINTER;
  CAutoLock cObjectLock(m_pLock);
  // The allocator announced is often the very one GetAllocator handed out, so it is referenced
  // before the old pointer is released.
  pAllocator->AddRef();
  if (m_pAllocator != nullptr) m_pAllocator->Release();
  m_pAllocator = pAllocator;
  m_bReadOnly = bReadOnly != FALSE;
  return S_OK;
}

// The output pin treats this as no special wishes: DecideAllocator starts from zeroed properties
// and ignores the result.
STDMETHODIMP CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* /*pProps*/) { return E_NOTIMPL; }

// Does the checks common to all input pins and fills m_SampleProps, but does not consume the data.
// A derived pin calls it first and handles the sample only after S_OK.
STDMETHODIMP CBaseInputPin::Receive(IMediaSample* pSample) {
  if (pSample == nullptr) return E_POINTER;
  HRESULT hr = CheckStreaming();
  // During a flush this is S_FALSE, which tells the sender to stop without reporting an error.
  if (hr != S_OK) return hr;

  // Read the sample's properties once; samples of other allocators may lack IMediaSample2.
  m_SampleProps = AM_SAMPLE2_PROPERTIES{};
  IMediaSample2* sample2 = nullptr;
  if (SUCCEEDED(pSample->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&sample2)))) {
    hr = sample2->GetProperties(sizeof(m_SampleProps), reinterpret_cast<BYTE*>(&m_SampleProps));
    sample2->Release();
    if (FAILED(hr)) return hr;
  } else {
    // Builds the same structure from the single getters, so derived code can read m_SampleProps
    // whichever kind of sample arrived.
    m_SampleProps.cbData = sizeof(m_SampleProps);
    if (pSample->GetTime(&m_SampleProps.tStart, &m_SampleProps.tStop) == S_OK) {
      m_SampleProps.dwSampleFlags |= AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID;
    }
    if (pSample->IsSyncPoint() == S_OK) m_SampleProps.dwSampleFlags |= AM_SAMPLE_SPLICEPOINT;
    if (pSample->IsPreroll() == S_OK) m_SampleProps.dwSampleFlags |= AM_SAMPLE_PREROLL;
    if (pSample->IsDiscontinuity() == S_OK) m_SampleProps.dwSampleFlags |= AM_SAMPLE_DATADISCONTINUITY;
    AM_MEDIA_TYPE* type = nullptr;
    if (pSample->GetMediaType(&type) == S_OK && type != nullptr) {
      m_SampleProps.dwSampleFlags |= AM_SAMPLE_TYPECHANGED;
      // This copy only answers whether there is a new type, so pMediaType stays null on this path.
      // The check further down fetches the type again.
      DeleteMediaType(type);
    }
    m_SampleProps.lActual = pSample->GetActualDataLength();
    m_SampleProps.cbBuffer = pSample->GetSize();
    pSample->GetPointer(&m_SampleProps.pbBuffer);
    m_SampleProps.dwStreamId = AM_STREAM_MEDIA;
  }

  // A new type is checked here but not stored in m_mt; acting on an accepted change is left to the
  // derived pin.
  if (m_SampleProps.dwSampleFlags & AM_SAMPLE_TYPECHANGED) {
    AM_MEDIA_TYPE* type = nullptr;
    if (pSample->GetMediaType(&type) == S_OK && type != nullptr) {
      HRESULT hrCopy = S_OK;
      CMediaType changed(*type, &hrCopy);
      DeleteMediaType(type);
      if (FAILED(hrCopy) || CheckMediaType(&changed) != S_OK) {
        // A type we cannot take ends the stream: nothing after it could be understood.
        EndOfStream();
        m_pFilter->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
        // From now on CheckStreaming refuses each sample with VFW_E_RUNTIME_ERROR, until Inactive
        // or EndFlush clears the flag.
        m_bRunTimeError = true;
        return VFW_E_INVALIDMEDIATYPE;
      }
    }
  }
  return S_OK;
}

// The counter also serves as the index of the next sample. If the second of three is refused, it
// ends at 1 and the refusal is returned. A count of zero or less answers S_OK with nothing
// processed.
STDMETHODIMP CBaseInputPin::ReceiveMultiple(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) {
  if (pSamples == nullptr || nSamplesProcessed == nullptr) return E_POINTER;
  HRESULT hr = S_OK;
  *nSamplesProcessed = 0;
  while (nSamples-- > 0) {
    hr = Receive(pSamples[*nSamplesProcessed]);
    if (hr != S_OK) break;
    ++*nSamplesProcessed;
  }
  return hr;
}

STDMETHODIMP CBaseInputPin::ReceiveCanBlock() {
  // Blocks when any downstream path blocks; a filter without outputs (a renderer) may block.
  int outputs = 0;
  for (int i = 0; i < m_pFilter->GetPinCount(); ++i) {
    CBasePin* pin = m_pFilter->GetPin(i);
    if (pin == nullptr || pin->Direction() != PINDIR_OUTPUT) continue;
    ++outputs;
    IPin* connected = pin->GetConnected();
    // An unconnected output still counts as an output but cannot block, so a filter whose outputs
    // are all unconnected answers S_FALSE.
    if (connected == nullptr) continue;
    IMemInputPin* input = nullptr;
    if (SUCCEEDED(connected->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input)))) {
      HRESULT hr = input->ReceiveCanBlock();
      input->Release();
      // Only a clear S_FALSE rules out blocking. An error is read as "may block", the cautious
      // answer, because the sender may rely on S_FALSE to deliver on a thread that must not wait.
      if (hr != S_FALSE) return S_OK;
    } else {
      // A peer without IMemInputPin cannot be asked, so blocking is assumed.
      return S_OK;
    }
  }
  return outputs == 0 ? S_OK : S_FALSE;
}

STDMETHODIMP CBaseInputPin::BeginFlush() {
  CAutoLock cObjectLock(m_pLock);
  // From here on Receive answers S_FALSE. Nothing is forwarded, so a filter with outputs has to
  // override this and flush them too.
  m_bFlushing = true;
  return S_OK;
}

STDMETHODIMP CBaseInputPin::EndFlush() {
  CAutoLock cObjectLock(m_pLock);
  m_bFlushing = false;
  // A flush starts the stream afresh, so a type refused earlier no longer blocks new samples.
  m_bRunTimeError = false;
  return S_OK;
}

HRESULT CBaseInputPin::BreakConnect() {
  if (m_pAllocator != nullptr) {
    // Samples still out keep the allocator alive; it must not hand out more.
    m_pAllocator->Decommit();
    m_pAllocator->Release();
    m_pAllocator = nullptr;
  }
  return S_OK;
}

HRESULT CBaseInputPin::Inactive() {
  // Both flags belong to one streaming session; left set, they would make the next run refuse its
  // first sample.
  m_bRunTimeError = false;
  m_bFlushing = false;
  if (m_pAllocator == nullptr) return VFW_E_NO_ALLOCATOR;
  return m_pAllocator->Decommit();
}

// The order decides which answer wins: a missing connection or a stopped filter is an error even
// during a flush, while a flush hides an earlier run-time error behind the quiet S_FALSE.
HRESULT CBaseInputPin::CheckStreaming() {
  if (!IsConnected()) return VFW_E_NOT_CONNECTED;
  if (IsStopped()) return VFW_E_WRONG_STATE;
  if (m_bFlushing) return S_FALSE;
  if (m_bRunTimeError) return VFW_E_RUNTIME_ERROR;
  return S_OK;
}

// ---- CBaseOutputPin ---------------------------------------------------------------------------

CBaseOutputPin::CBaseOutputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                               LPCWSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_OUTPUT) {}

CBaseOutputPin::~CBaseOutputPin() {
  if (m_pAllocator != nullptr) m_pAllocator->Release();
  if (m_pInputPin != nullptr) m_pInputPin->Release();
}

// Also fetches and keeps the peer's IMemInputPin, the interface samples are pushed through, so a
// pin without it is refused before any type is tried. If the try fails later, BreakConnect gives
// the interface back.
HRESULT CBaseOutputPin::CheckConnect(IPin* pPin) {
  HRESULT hr = CBasePin::CheckConnect(pPin);
  if (FAILED(hr)) return hr;
  IMemInputPin* input = nullptr;
  hr = pPin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input));
  if (FAILED(hr)) input = nullptr;
  IMemInputPin* old = nullptr;
  {
    CAutoLock peer(&m_csPeer);
    old = m_pInputPin;
    m_pInputPin = input;
  }
  // Released outside m_csPeer, because a release can destroy the peer's filter and run code that
  // takes other locks.
  if (old != nullptr) old->Release();
  return input != nullptr ? S_OK : E_NOINTERFACE;
}

HRESULT CBaseOutputPin::BreakConnect() {
  // Taken away first, so no streaming call starts on them; one already on its way holds
  // references of its own and lets go when it returns.
  IMemAllocator* allocator = nullptr;
  IMemInputPin* input = nullptr;
  {
    CAutoLock peer(&m_csPeer);
    allocator = m_pAllocator;
    input = m_pInputPin;
    m_pAllocator = nullptr;
    m_pInputPin = nullptr;
  }
  // Decommit and Release call into other objects, so they run after m_csPeer has been left; under
  // it they could hold up a streaming call that needs the lock just to find its peer.
  if (allocator != nullptr) {
    // A thread waiting in GetDeliveryBuffer wakes up and finds no sample to be had.
    allocator->Decommit();
    allocator->Release();
  }
  if (input != nullptr) input->Release();
  return S_OK;
}

// The caller owns the reference it gets and must release it. Null means no allocator has been
// agreed on or the connection is gone.
IMemAllocator* CBaseOutputPin::ReferenceAllocator() {
  CAutoLock peer(&m_csPeer);
  if (m_pAllocator != nullptr) m_pAllocator->AddRef();
  return m_pAllocator;
}

IPin* CBaseOutputPin::ReferenceConnected() {
  IPin* peer = nullptr;
  IMemInputPin* input = nullptr;
  if (!ReferencePeer(&peer, &input)) return nullptr;
  // ReferencePeer takes both references or neither; the one not asked for is given back here.
  input->Release();
  return peer;
}

void CBaseOutputPin::SetAllocator(IMemAllocator* pAllocator) {
  // The pin takes its own reference and the caller keeps the one it has, which is why
  // CompleteConnect releases its pointer afterwards.
  if (pAllocator != nullptr) pAllocator->AddRef();
  IMemAllocator* old = nullptr;
  {
    CAutoLock peer(&m_csPeer);
    old = m_pAllocator;
    m_pAllocator = pAllocator;
  }
  if (old != nullptr) old->Release();
}

// Gives out the peer and its input interface together, each with a reference, or neither and
// false. CallPeer and ReferenceConnected depend on there being no half answer.
bool CBaseOutputPin::ReferencePeer(IPin** ppPeer, IMemInputPin** ppInput) {
  CAutoLock peer(&m_csPeer);
  *ppPeer = nullptr;
  *ppInput = nullptr;
  // m_Connected is released only after BreakConnect has cleared m_pInputPin under this lock.
  if (m_pInputPin == nullptr || m_Connected == nullptr) return false;
  *ppPeer = m_Connected;
  *ppInput = m_pInputPin;
  // Both references are taken while the lock is still held. Once it is left, BreakConnect on
  // another thread may drop the pin's own, and these then keep the peer alive until the call
  // returns.
  m_Connected.load()->AddRef();
  m_pInputPin->AddRef();
  return true;
}

HRESULT CBaseOutputPin::CompleteConnect(IPin* /*pReceivePin*/) {
  IMemAllocator* decided = nullptr;
  // m_pInputPin was stored by CheckConnect earlier in the same connection attempt.
  HRESULT hr = DecideAllocator(m_pInputPin, &decided);
  if (SUCCEEDED(hr)) SetAllocator(decided);
  if (decided != nullptr) decided->Release();
  return hr;
}

// On success *ppAlloc holds a reference for the caller and the input pin has been told of the
// choice. On failure it is null and the result of the last attempt is returned. *ppAlloc must be
// null or a valid pointer on entry, since an old one is released.
HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) {
  if (pPin == nullptr || ppAlloc == nullptr) return E_POINTER;
  if (*ppAlloc != nullptr) {
    (*ppAlloc)->Release();
    *ppAlloc = nullptr;
  }
  ALLOCATOR_PROPERTIES prop{};
  pPin->GetAllocatorRequirements(&prop);
  // The properties are still zero when the input pin has no wishes, and
  // CMemAllocator::SetProperties would refuse an alignment of 0 with VFW_E_BADALIGN. 1 means any
  // address will do.
  if (prop.cbAlign == 0) prop.cbAlign = 1;

  // The input pin's allocator first, then one of our own.
  HRESULT hr = pPin->GetAllocator(ppAlloc);
  if (SUCCEEDED(hr) && *ppAlloc != nullptr) {
    // Each attempt works on its own copy, so sizes that DecideBufferSize fills in for the first
    // allocator do not leak into the request for the second.
    ALLOCATOR_PROPERTIES request = prop;
    hr = DecideBufferSize(*ppAlloc, &request);
    if (SUCCEEDED(hr)) {
      // The input pin may still refuse an allocator, even its own; the search then goes on. FALSE
      // says the samples are not read-only.
      hr = pPin->NotifyAllocator(*ppAlloc, FALSE);
      if (SUCCEEDED(hr)) return S_OK;
    }
  }
  if (*ppAlloc != nullptr) {
    (*ppAlloc)->Release();
    *ppAlloc = nullptr;
  }

  hr = InitAllocator(ppAlloc);
  if (SUCCEEDED(hr)) {
    ALLOCATOR_PROPERTIES request = prop;
    hr = DecideBufferSize(*ppAlloc, &request);
    if (SUCCEEDED(hr)) {
      hr = pPin->NotifyAllocator(*ppAlloc, FALSE);
      if (SUCCEEDED(hr)) return S_OK;
    }
  }
  if (*ppAlloc != nullptr) {
    (*ppAlloc)->Release();
    *ppAlloc = nullptr;
  }
  return hr;
}

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** ppAlloc) { return CreateMemoryAllocator(ppAlloc); }

// Waits for a free sample unless dwFlags contains AM_GBF_NOWAIT. The wait holds a reference on the
// allocator but no lock of the pin, so BreakConnect on another thread can decommit the allocator
// and wake it.
HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                          REFERENCE_TIME* pEndTime, DWORD dwFlags) {
  if (ppSample == nullptr) return E_POINTER;
  *ppSample = nullptr;
  IMemAllocator* allocator = ReferenceAllocator();
  if (allocator == nullptr) return E_NOINTERFACE;
  HRESULT hr = allocator->GetBuffer(ppSample, pStartTime, pEndTime, dwFlags);
  allocator->Release();  // a sample handed out holds the allocator itself
  return hr;
}

// The common path of the Deliver methods: take references, call the peer with no lock held,
// release. A peer may block for long or come back into this pin, and with m_csPeer held neither a
// disconnect nor another delivery could go on.
template <class Call>
HRESULT CBaseOutputPin::CallPeer(Call call) {
  IPin* peer = nullptr;
  IMemInputPin* input = nullptr;
  if (!ReferencePeer(&peer, &input)) return VFW_E_NOT_CONNECTED;
  HRESULT hr = call(peer, input);
  input->Release();
  peer->Release();  // may be the last reference, once the connection was dropped meanwhile
  return hr;
}

// The caller keeps its own reference on the sample and releases it after the call, whatever the
// result.
HRESULT CBaseOutputPin::Deliver(IMediaSample* pSample) {
  return CallPeer([pSample](IPin*, IMemInputPin* input) { return input->Receive(pSample); });
}

HRESULT CBaseOutputPin::DeliverEndOfStream() {
  return CallPeer([](IPin* peer, IMemInputPin*) { return peer->EndOfStream(); });
}

HRESULT CBaseOutputPin::DeliverBeginFlush() {
  return CallPeer([](IPin* peer, IMemInputPin*) { return peer->BeginFlush(); });
}

HRESULT CBaseOutputPin::DeliverEndFlush() {
  return CallPeer([](IPin* peer, IMemInputPin*) { return peer->EndFlush(); });
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) {
  return CallPeer([=](IPin* peer, IMemInputPin*) { return peer->NewSegment(tStart, tStop, dRate); });
}

HRESULT CBaseOutputPin::Active() {
  if (m_pAllocator == nullptr) return VFW_E_NO_ALLOCATOR;
  // Opens the allocator, so GetDeliveryBuffer begins to hand out samples. Until then it answers
  // VFW_E_NOT_COMMITTED with the allocator of this file.
  return m_pAllocator->Commit();
}

HRESULT CBaseOutputPin::Inactive() {
  m_bRunTimeError = false;
  if (m_pAllocator == nullptr) return VFW_E_NO_ALLOCATOR;
  // Besides closing the allocator, this wakes a streaming thread that waits for a buffer, so a
  // derived pin that joins its thread while stopping should decommit first.
  return m_pAllocator->Decommit();
}

// ---- CMediaSample -----------------------------------------------------------------------------

CMediaSample::CMediaSample(LPCTSTR pName, CBaseAllocator* pAllocator, HRESULT* phr, LPBYTE pBuffer, LONG length)
    : m_pName(pName), m_pBuffer(pBuffer), m_lActual(length), m_cbBuffer(length), m_pAllocator(pAllocator) {
  if (length < 0 && phr != nullptr) *phr = VFW_E_BUFFER_OVERFLOW;
}

CMediaSample::~CMediaSample() {
  // Release already drops the type when a use ends, so this matters for a sample destroyed while
  // it still has one.
  if (m_pMediaType != nullptr) DeleteMediaType(m_pMediaType);
}

STDMETHODIMP CMediaSample::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  // IMediaSample2 extends IMediaSample, so one pointer serves all three identifiers.
  if (riid == IID_IMediaSample || riid == IID_IMediaSample2 || riid == IID_IUnknown) {
    return GetInterface(static_cast<IMediaSample2*>(this), ppv);
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CMediaSample::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }

// A count of zero does not delete the sample but sends it back to its allocator's free list.
// Clearing the flags also voids the times and the media times. m_lActual keeps its value, so
// whoever fills the sample next has to set the length.
STDMETHODIMP_(ULONG) CMediaSample::Release() {
  LONG ref = InterlockedDecrement(&m_cRef);
  if (ref == 0) {
    // What was said about this use of the buffer does not carry over to the next one.
    m_dwFlags = 0;
    m_dwTypeSpecificFlags = 0;
    m_dwStreamId = AM_STREAM_MEDIA;
    if (m_pMediaType != nullptr) {
      DeleteMediaType(m_pMediaType);
      m_pMediaType = nullptr;
    }
    // May delete the allocator and with it this sample: nothing of ours is touched after.
    m_pAllocator->ReleaseBuffer(this);
    return 0;
  }
  return static_cast<ULONG>(ref);
}

// Points the sample at memory it does not own and will not free. The whole buffer counts as data
// until SetActualDataLength says otherwise.
HRESULT CMediaSample::SetPointer(BYTE* ptr, LONG cBytes) {
  if (cBytes < 0) return VFW_E_BUFFER_OVERFLOW;
  m_pBuffer = ptr;
  m_cbBuffer = cBytes;
  m_lActual = cBytes;
  return S_OK;
}

STDMETHODIMP CMediaSample::GetPointer(BYTE** ppBuffer) {
  if (ppBuffer == nullptr) return E_POINTER;
  *ppBuffer = m_pBuffer;
  return S_OK;
}

STDMETHODIMP_(LONG) CMediaSample::GetSize() { return m_cbBuffer; }

STDMETHODIMP CMediaSample::GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
  if (pTimeStart == nullptr || pTimeEnd == nullptr) return E_POINTER;
  if (!(m_dwFlags & AM_SAMPLE_TIMEVALID)) return VFW_E_SAMPLE_TIME_NOT_SET;
  *pTimeStart = m_Start;
  // A sample with a start of 1000 and no stop answers 1000 and 1001, so the span is never empty.
  // VFW_S_NO_STOP_TIME is a success code; callers that need a real stop time must compare with
  // S_OK.
  if (!(m_dwFlags & AM_SAMPLE_STOPVALID)) {
    *pTimeEnd = m_Start + 1;
    return VFW_S_NO_STOP_TIME;
  }
  *pTimeEnd = m_End;
  return S_OK;
}

STDMETHODIMP CMediaSample::SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) {
  // No start means no times at all, so the stop flag goes too, even when pTimeEnd is given.
  if (pTimeStart == nullptr) {
    m_dwFlags &= ~static_cast<DWORD>(AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID);
    return S_OK;
  }
  m_Start = *pTimeStart;
  m_dwFlags |= AM_SAMPLE_TIMEVALID;
  if (pTimeEnd != nullptr) {
    m_End = *pTimeEnd;
    m_dwFlags |= AM_SAMPLE_STOPVALID;
  } else {
    // Without this, a stop time from an earlier call would pass for the end of the new start.
    m_dwFlags &= ~static_cast<DWORD>(AM_SAMPLE_STOPVALID);
  }
  return S_OK;
}

STDMETHODIMP CMediaSample::IsSyncPoint() { return (m_dwFlags & AM_SAMPLE_SPLICEPOINT) ? S_OK : S_FALSE; }

STDMETHODIMP CMediaSample::SetSyncPoint(BOOL bIsSyncPoint) {
  if (bIsSyncPoint) {
    m_dwFlags |= AM_SAMPLE_SPLICEPOINT;
  } else {
    m_dwFlags &= ~static_cast<DWORD>(AM_SAMPLE_SPLICEPOINT);
  }
  return S_OK;
}

STDMETHODIMP CMediaSample::IsPreroll() { return (m_dwFlags & AM_SAMPLE_PREROLL) ? S_OK : S_FALSE; }

STDMETHODIMP CMediaSample::SetPreroll(BOOL bIsPreroll) {
  if (bIsPreroll) {
    m_dwFlags |= AM_SAMPLE_PREROLL;
  } else {
    m_dwFlags &= ~static_cast<DWORD>(AM_SAMPLE_PREROLL);
  }
  return S_OK;
}

STDMETHODIMP_(LONG) CMediaSample::GetActualDataLength() { return m_lActual; }

STDMETHODIMP CMediaSample::SetActualDataLength(LONG length) {
  // The data can fill at most the buffer; zero is allowed and stands for an empty sample.
  if (length < 0 || length > m_cbBuffer) return VFW_E_BUFFER_OVERFLOW;
  m_lActual = length;
  return S_OK;
}

// S_FALSE means the type has not changed since the last sample and is the usual answer. A type
// that is returned is a copy, which the caller frees with DeleteMediaType.
STDMETHODIMP CMediaSample::GetMediaType(AM_MEDIA_TYPE** ppMediaType) {
  if (ppMediaType == nullptr) return E_POINTER;
  *ppMediaType = nullptr;
  if (!(m_dwFlags & AM_SAMPLE_TYPECHANGED) || m_pMediaType == nullptr) return S_FALSE;
  *ppMediaType = CreateMediaType(m_pMediaType);
  return *ppMediaType != nullptr ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CMediaSample::SetMediaType(AM_MEDIA_TYPE* pMediaType) {
  if (m_pMediaType != nullptr) {
    DeleteMediaType(m_pMediaType);
    m_pMediaType = nullptr;
  }
  if (pMediaType == nullptr) {
    m_dwFlags &= ~static_cast<DWORD>(AM_SAMPLE_TYPECHANGED);
    return S_OK;
  }
  m_pMediaType = CreateMediaType(pMediaType);
  if (m_pMediaType == nullptr) {
    // The old type is gone already, so the flag has to go with it: AM_SAMPLE_TYPECHANGED is set
    // here only together with a stored type.
    m_dwFlags &= ~static_cast<DWORD>(AM_SAMPLE_TYPECHANGED);
    return E_OUTOFMEMORY;
  }
  m_dwFlags |= AM_SAMPLE_TYPECHANGED;
  return S_OK;
}

STDMETHODIMP CMediaSample::IsDiscontinuity() { return (m_dwFlags & AM_SAMPLE_DATADISCONTINUITY) ? S_OK : S_FALSE; }

STDMETHODIMP CMediaSample::SetDiscontinuity(BOOL bDiscontinuity) {
  if (bDiscontinuity) {
    m_dwFlags |= AM_SAMPLE_DATADISCONTINUITY;
  } else {
    m_dwFlags &= ~static_cast<DWORD>(AM_SAMPLE_DATADISCONTINUITY);
  }
  return S_OK;
}

STDMETHODIMP CMediaSample::GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
  if (pTimeStart == nullptr || pTimeEnd == nullptr) return E_POINTER;
  // Sample_MediaTimeValid shares m_dwFlags with the public sample flags but is internal, which is
  // why GetProperties and SetProperties mask it.
  if (!(m_dwFlags & Sample_MediaTimeValid)) return VFW_E_MEDIA_TIME_NOT_SET;
  *pTimeStart = m_MediaStart;
  *pTimeEnd = m_MediaEnd;
  return S_OK;
}

STDMETHODIMP CMediaSample::SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) {
  if (pTimeStart == nullptr) {
    m_dwFlags &= ~static_cast<DWORD>(Sample_MediaTimeValid);
    return S_OK;
  }
  // A start without an end is refused before anything is stored, so the earlier media times stay
  // valid.
  if (pTimeEnd == nullptr) return E_POINTER;
  m_MediaStart = *pTimeStart;
  m_MediaEnd = *pTimeEnd;
  m_dwFlags |= Sample_MediaTimeValid;
  return S_OK;
}

STDMETHODIMP CMediaSample::GetProperties(DWORD cbProperties, BYTE* pbProperties) {
  if (cbProperties == 0) return S_OK;
  if (pbProperties == nullptr) return E_POINTER;
  // A shorter size is fine and gives just the leading part of the structure; a longer one would
  // ask for fields this structure does not have.
  if (cbProperties > sizeof(AM_SAMPLE2_PROPERTIES)) return E_INVALIDARG;
  AM_SAMPLE2_PROPERTIES props{};
  props.cbData = cbProperties;
  props.dwTypeSpecificFlags = m_dwTypeSpecificFlags;
  props.dwSampleFlags = m_dwFlags & ~static_cast<DWORD>(Sample_MediaTimeValid);
  props.lActual = m_lActual;
  // The times are copied whether or not they were set, so the reader must look at the valid flags
  // in dwSampleFlags first.
  props.tStart = m_Start;
  props.tStop = m_End;
  props.dwStreamId = m_dwStreamId;
  // Unlike GetMediaType, this hands out the sample's own pointer. The caller must not free it or
  // use it after the sample has been released or given another type.
  props.pMediaType = (m_dwFlags & AM_SAMPLE_TYPECHANGED) ? m_pMediaType : nullptr;
  props.pbBuffer = m_pBuffer;
  props.cbBuffer = m_cbBuffer;
  std::memcpy(pbProperties, &props, cbProperties);
  return S_OK;
}

STDMETHODIMP CMediaSample::SetProperties(DWORD cbProperties, const BYTE* pbProperties) {
  if (cbProperties == 0) return S_OK;
  if (pbProperties == nullptr) return E_POINTER;
  if (cbProperties > sizeof(AM_SAMPLE2_PROPERTIES)) return E_INVALIDARG;
  AM_SAMPLE2_PROPERTIES props{};
  std::memcpy(&props, pbProperties, cbProperties);
  // Only the fields that lie wholly inside the caller's bytes are applied.
  auto covers = [cbProperties](size_t offset, size_t size) { return offset + size <= cbProperties; };
  // With cbProperties of 12, dwSampleFlags ends at byte 12 and is applied, while lActual would end
  // at byte 16 and is ignored. Length and buffer are checked before any member is written, so
  // either refusal leaves the sample as it was.
  if (covers(offsetof(AM_SAMPLE2_PROPERTIES, lActual), sizeof(LONG))) {
    if (props.lActual < 0 || props.lActual > m_cbBuffer) return VFW_E_BUFFER_OVERFLOW;
  }
  if (covers(offsetof(AM_SAMPLE2_PROPERTIES, pbBuffer), sizeof(BYTE*)) && props.pbBuffer != nullptr &&
      props.pbBuffer != m_pBuffer) {
    return E_INVALIDARG;  // the buffer belongs to the allocator
  }
  if (covers(offsetof(AM_SAMPLE2_PROPERTIES, dwTypeSpecificFlags), sizeof(DWORD))) {
    m_dwTypeSpecificFlags = props.dwTypeSpecificFlags;
  }
  if (covers(offsetof(AM_SAMPLE2_PROPERTIES, dwSampleFlags), sizeof(DWORD))) {
    // Two flags cannot be set from outside: the media time flag is internal, and the type flag
    // must match the stored pointer, so it is left to SetMediaType below.
    DWORD keep = m_dwFlags & static_cast<DWORD>(Sample_MediaTimeValid | AM_SAMPLE_TYPECHANGED);
    m_dwFlags = (props.dwSampleFlags & ~static_cast<DWORD>(Sample_MediaTimeValid | AM_SAMPLE_TYPECHANGED)) | keep;
  }
  if (covers(offsetof(AM_SAMPLE2_PROPERTIES, lActual), sizeof(LONG))) m_lActual = props.lActual;
  if (covers(offsetof(AM_SAMPLE2_PROPERTIES, tStart), sizeof(REFERENCE_TIME))) m_Start = props.tStart;
  if (covers(offsetof(AM_SAMPLE2_PROPERTIES, tStop), sizeof(REFERENCE_TIME))) m_End = props.tStop;
  if (covers(offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId), sizeof(DWORD))) m_dwStreamId = props.dwStreamId;
  // Without AM_SAMPLE_TYPECHANGED in the caller's flags the stored type stays as it is. With the
  // flag and a null pointer, SetMediaType removes it.
  if (covers(offsetof(AM_SAMPLE2_PROPERTIES, pMediaType), sizeof(AM_MEDIA_TYPE*)) &&
      (props.dwSampleFlags & AM_SAMPLE_TYPECHANGED)) {
    HRESULT hr = SetMediaType(props.pMediaType);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

// ---- CBaseAllocator ---------------------------------------------------------------------------

void CBaseAllocator::CSampleList::Add(CMediaSample* pSample) {
  // The list is threaded through the samples themselves, so adding needs no memory and cannot
  // fail, and a sample can be on one list at a time. The sample returned last is handed out first.
  pSample->m_pNext = m_List;
  m_List = pSample;
  ++m_nOnList;
}

CMediaSample* CBaseAllocator::CSampleList::RemoveHead() {
  CMediaSample* head = m_List;
  if (head != nullptr) {
    m_List = head->m_pNext;
    head->m_pNext = nullptr;
    --m_nOnList;
  }
  return head;
}

CBaseAllocator::CBaseAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr, BOOL /*bEvent*/,
                               BOOL /*fEnableReleaseCallback*/)
    : CUnknown(pName, pUnk), m_hSem(CreateSemaphoreW(nullptr, 0, 0x7FFFFFFF, nullptr)) {
  // The semaphore starts at zero, so a thread that waits on it sleeps until NotifySample releases
  // it. Without it GetBuffer could not wait, so its failure is a failure of the whole allocator.
  if (m_hSem == nullptr && phr != nullptr && SUCCEEDED(*phr)) *phr = E_OUTOFMEMORY;
}

// The samples are left to the derived class, which must free them in its own destructor: by now a
// virtual call to Free would no longer reach it.
CBaseAllocator::~CBaseAllocator() {
  if (m_hSem != nullptr) CloseHandle(m_hSem);
}

STDMETHODIMP CBaseAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IMemAllocator) return GetInterface(static_cast<IMemAllocator*>(this), ppv);
  return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) {
  if (pRequest == nullptr || pActual == nullptr) return E_POINTER;
  CAutoLock cObjectLock(&m_CritSec);
  if (m_bCommitted) return VFW_E_ALREADY_COMMITTED;
  // The two counts differ exactly when samples are still in use; their buffers have the old size,
  // so the properties cannot change yet.
  if (m_lAllocated != m_lFree.GetCount()) return VFW_E_BUFFERS_OUTSTANDING;
  m_lCount = pRequest->cBuffers;
  m_lSize = pRequest->cbBuffer;
  m_lAlignment = pRequest->cbAlign;
  m_lPrefix = pRequest->cbPrefix;
  m_bChanged = TRUE;
  *pActual = *pRequest;
  return S_OK;
}

STDMETHODIMP CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* pProps) {
  if (pProps == nullptr) return E_POINTER;
  CAutoLock cObjectLock(&m_CritSec);
  pProps->cBuffers = m_lCount;
  pProps->cbBuffer = m_lSize;
  pProps->cbAlign = m_lAlignment;
  pProps->cbPrefix = m_lPrefix;
  return S_OK;
}

STDMETHODIMP CBaseAllocator::Commit() {
  CAutoLock cObjectLock(&m_CritSec);
  if (m_bCommitted) return S_OK;
  // Calls off a decommit that still waits for samples: as they come back they go onto the free
  // list for reuse instead of being freed.
  m_bDecommitInProgress = FALSE;
  // Alloc is the derived class's step, called with m_CritSec held. If it fails, the allocator
  // stays uncommitted.
  HRESULT hr = Alloc();
  if (FAILED(hr)) return hr;
  m_bCommitted = TRUE;
  return S_OK;
}

STDMETHODIMP CBaseAllocator::Decommit() {
  CAutoLock cObjectLock(&m_CritSec);
  if (!m_bCommitted) return S_OK;
  // Cleared first, so a waiter woken below finds the allocator closed when it looks again.
  m_bCommitted = FALSE;
  if (m_lFree.GetCount() == m_lAllocated) {
    Free();
  } else {
    m_bDecommitInProgress = TRUE;  // freed when the last sample comes back
  }
  // Waiters wake up, find the allocator decommitted and return.
  NotifySample();
  return S_OK;
}

// Takes a sample from the free list or waits for one. A filter that holds on to samples can keep
// others waiting here without limit, so the number of buffers must allow for all that are held at
// once.
STDMETHODIMP CBaseAllocator::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* /*pStartTime*/,
                                       REFERENCE_TIME* /*pEndTime*/, DWORD dwFlags) {
  if (ppBuffer == nullptr) return E_POINTER;
  *ppBuffer = nullptr;
  CMediaSample* sample = nullptr;
  for (;;) {
    {
      CAutoLock cObjectLock(&m_CritSec);
      // Checked again on each round, because a wake-up can mean a decommit, or another thread may
      // have taken the returned sample first.
      if (!m_bCommitted) return VFW_E_NOT_COMMITTED;
      sample = m_lFree.RemoveHead();
      if (sample != nullptr) {
        // Each sample handed out keeps the allocator alive until it comes back.
        NonDelegatingAddRef();
        break;
      }
      if (dwFlags & AM_GBF_NOWAIT) return VFW_E_TIMEOUT;
      ++m_lWaiting;  // counted under the lock, so a release after this wakes us
    }
    // The lock has been left by now; with it held, ReleaseBuffer could not put a sample back and
    // the wait would not end. A release between leaving the lock and waiting is not lost, as the
    // semaphore keeps its count.
    WaitForSingleObject(m_hSem, INFINITE);
  }
  // On the free list a sample has a count of zero, so the first reference is set directly. No
  // other thread can reach the sample at this point.
  sample->m_cRef = 1;
  *ppBuffer = sample;
  return S_OK;
}

// Called from the sample's last Release. The sample must come from this allocator, since it is
// cast and put on this free list.
STDMETHODIMP CBaseAllocator::ReleaseBuffer(IMediaSample* pSample) {
  if (pSample == nullptr) return E_POINTER;
  {
    CAutoLock cObjectLock(&m_CritSec);
    m_lFree.Add(static_cast<CMediaSample*>(pSample));
    NotifySample();
    // When the last sample comes home after a decommit, all of them are freed here, pSample
    // included.
    if (m_bDecommitInProgress && m_lFree.GetCount() == m_lAllocated) {
      Free();
      m_bDecommitInProgress = FALSE;
    }
  }
  // Outside the block above, because this may destroy the allocator together with the lock the
  // block holds.
  NonDelegatingRelease();  // the reference GetBuffer took; may delete us
  return S_OK;
}

LONG CBaseAllocator::FreeCount() {
  CAutoLock cObjectLock(&m_CritSec);
  return m_lFree.GetCount();
}

BOOL CBaseAllocator::IsCommitted() {
  CAutoLock cObjectLock(&m_CritSec);
  return m_bCommitted;
}

HRESULT CBaseAllocator::Alloc() {
  // Refuses to commit before usable properties have been set. The prefix is not checked, since
  // zero is an ordinary value for it.
  if (m_lCount <= 0 || m_lSize <= 0 || m_lAlignment <= 0) return VFW_E_SIZENOTSET;
  m_bChanged = FALSE;
  return S_OK;
}

// Call with m_CritSec held, which keeps the count and the semaphore in step. Everyone waiting is
// woken: if three threads wait and one sample returns, one gets it and the other two count
// themselves in again.
void CBaseAllocator::NotifySample() {
  if (m_lWaiting != 0) {
    ReleaseSemaphore(m_hSem, m_lWaiting, nullptr);
    m_lWaiting = 0;
  }
}

// ---- CMemAllocator ----------------------------------------------------------------------------

CMemAllocator::CMemAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseAllocator(pName, pUnk, phr, TRUE, FALSE) {}

// No sample can be out here, since each holds a reference on the allocator. ReallyFree is called
// as well because Decommit does nothing on an allocator that is not committed.
CMemAllocator::~CMemAllocator() {
  Decommit();
  ReallyFree();
}

STDMETHODIMP CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) {
  if (pRequest == nullptr || pActual == nullptr) return E_POINTER;
  // A power of two shares no bit with the number below it: 16 & 15 is 0 and passes, 24 & 23 is 16
  // and is refused.
  if (pRequest->cbAlign <= 0 || (pRequest->cbAlign & (pRequest->cbAlign - 1)) != 0) return VFW_E_BADALIGN;
  if (pRequest->cBuffers < 0 || pRequest->cbBuffer < 0 || pRequest->cbPrefix < 0) return E_INVALIDARG;
  ALLOCATOR_PROPERTIES adjusted = *pRequest;
  // Prefix and buffer together fill whole alignment units.
  int64_t unit = pRequest->cbAlign;
  // With a buffer of 1001, a prefix of 8 and an alignment of 16, (1001 + 8 + 15) / 16 * 16 gives
  // 1024, so the buffer grows to 1016. The caller reads the size it really got from pActual.
  int64_t whole = (static_cast<int64_t>(pRequest->cbBuffer) + pRequest->cbPrefix + unit - 1) / unit * unit;
  // The sums are done in 64 bits and the result must fit a LONG again. This also keeps whole below
  // 2^32, so the product on the next line cannot overflow.
  if (whole - pRequest->cbPrefix > 0x7FFFFFFF) return E_OUTOFMEMORY;
  if (whole * pRequest->cBuffers > kMaxBlockBytes) return E_OUTOFMEMORY;
  adjusted.cbBuffer = static_cast<LONG>(whole - pRequest->cbPrefix);
  return CBaseAllocator::SetProperties(&adjusted, pActual);
}

HRESULT CMemAllocator::Alloc() {
  CAutoLock cObjectLock(&m_CritSec);
  HRESULT hr = CBaseAllocator::Alloc();
  if (FAILED(hr)) return hr;
  // Samples still there (a decommit waiting for them) are used again as they are.
  if (m_pBuffer != nullptr) return S_OK;

  int64_t unit = m_lAlignment;
  // The distance from one sample to the next. The size was rounded by SetProperties already, so
  // this gives the same number again: 1016 + 8 makes 1024.
  int64_t stride = (static_cast<int64_t>(m_lSize) + m_lPrefix + unit - 1) / unit * unit;
  if (stride * m_lCount > kMaxBlockBytes) return E_OUTOFMEMORY;
  int64_t total = stride * m_lCount + unit;  // room to align the first sample
  m_pBuffer = new (std::nothrow) BYTE[static_cast<size_t>(total)];
  if (m_pBuffer == nullptr) return E_OUTOFMEMORY;
  uintptr_t base = reinterpret_cast<uintptr_t>(m_pBuffer);
  // Rounds the address up to a whole unit: 0x1009 with a unit of 16 becomes 0x1010, so the first 7
  // bytes are skipped. At most unit - 1 bytes go this way, which the extra unit in total covers.
  uintptr_t aligned = (base + static_cast<uintptr_t>(unit) - 1) / static_cast<uintptr_t>(unit) * static_cast<uintptr_t>(unit);
  LPBYTE next = m_pBuffer + (aligned - base);
  for (LONG i = 0; i < m_lCount; ++i, next += stride) {
    HRESULT hrSample = S_OK;
    // The sample points past its prefix: with a stride of 1024 and a prefix of 8 the buffers start
    // 8, 1032 and 2056 bytes after the aligned address. It is thus the prefix that lies on the
    // alignment, and the bytes before a buffer are free for a header.
    auto* sample = new (std::nothrow) CMediaSample(TEXT("sample"), this, &hrSample, next + m_lPrefix, m_lSize);
    if (sample == nullptr) {
      // The samples made so far are all on the free list, so this removes them and then the block,
      // leaving the allocator as if nothing had been tried.
      ReallyFree();
      return E_OUTOFMEMORY;
    }
    m_lFree.Add(sample);
    // Counts along with the free list: all samples are back exactly when the list is as long as
    // m_lAllocated, the test Decommit and ReleaseBuffer use.
    ++m_lAllocated;
  }
  return S_OK;
}

void CMemAllocator::Free() { ReallyFree(); }

void CMemAllocator::ReallyFree() {
  CAutoLock cObjectLock(&m_CritSec);
  // Only samples that are back can go; Free is called once all of them are.
  while (CMediaSample* sample = m_lFree.RemoveHead()) {
    delete sample;
    --m_lAllocated;
  }
  // All samples share the one block, so it may go only when no sample is left that points into it.
  if (m_lAllocated == 0) {
    delete[] m_pBuffer;
    m_pBuffer = nullptr;
  }
}

HRESULT CreateMemoryAllocator(IMemAllocator** ppAllocator) {
  if (ppAllocator == nullptr) return E_POINTER;
  HRESULT hr = S_OK;
  auto* allocator = new (std::nothrow) CMemAllocator(TEXT("memory allocator"), nullptr, &hr);
  if (allocator == nullptr) return E_OUTOFMEMORY;
  if (FAILED(hr)) {
    // Deleted directly, since no reference has been counted yet.
    delete allocator;
    *ppAllocator = nullptr;
    return hr;
  }
  *ppAllocator = allocator;
  // A CUnknown object starts with a count of zero, so this is the caller's reference, to be
  // released when done.
  allocator->AddRef();
  return S_OK;
}

// Copies the type a sample announces into *pOut. False covers both a sample without a type change,
// where *pOut is not touched, and a copy that failed.
bool SampleMediaType(IMediaSample* pSample, CMediaType* pOut) {
  AM_MEDIA_TYPE* type = nullptr;
  if (pSample == nullptr || pSample->GetMediaType(&type) != S_OK || type == nullptr) return false;
  const HRESULT hr = pOut->Set(*type);
  DeleteMediaType(type);
  return SUCCEEDED(hr);
}
