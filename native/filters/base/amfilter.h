// amfilter.h — the filter and pin classes every filter is built on: CBaseFilter, CBasePin,
// CBaseInputPin, CBaseOutputPin, their enumerators, and the sample and allocator classes
// CMediaSample, CBaseAllocator and CMemAllocator.
//
// Ownership: a filter owns its pins (GetPin/GetPinCount, implemented by the derived filter);
// a pin's AddRef/Release go to its filter, so a pin lives exactly as long as the filter. A
// filter keeps the graph it joined without a reference. An allocator owns its samples; a
// sample that is handed out holds a reference on the allocator until it is released again.
//
// Threads and locks:
// - The filter lock (m_pLock, given by the derived filter) guards the state, the clock and
//   the connection of every pin; the graph manager's thread changes the state under it.
//   CBaseFilter::Pause/Stop call each connected pin's Active/Inactive under it.
// - Streaming (Receive, EndOfStream, Deliver...) runs on the upstream filter's thread and
//   takes no filter lock here; the transform classes add a receive lock of their own. An
//   output pin's streaming calls take its peer lock (m_csPeer) just long enough to reference
//   the connected pin, so a connection dropped while a call is on its way (a filter removed
//   from a running graph) frees nothing that call still uses.
// - An output pin may be disconnected while its filter streams once the filter downstream
//   has stopped: nothing can flow over the connection any more, and keeping it would keep that
//   filter alive and reachable from the streaming thread. An input pin may then let go too
//   once the upstream pin has let go of it (its filter left the graph), for the same reason.
// - The allocator has a lock of its own (m_CritSec) around its free list and commit state;
//   GetBuffer waits outside it, on a semaphore, until a sample is free or Decommit is called.
#pragma once

#include "base/combase.h"
#include "base/mtype.h"
#include "base/wxutil.h"

#include <evcode.h>
#include <vfwmsgs.h>

#include <atomic>
#include <cstdint>

class CBasePin;
class CBaseAllocator;

// ---- Filter -----------------------------------------------------------------------------------

class CBaseFilter : public CUnknown, public IBaseFilter {
  friend class CBasePin;

 public:
  CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid);
  CBaseFilter(LPCTSTR pName, LPUNKNOWN pUnk, CCritSec* pLock, REFCLSID clsid, HRESULT* phr);
  ~CBaseFilter() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IPersist
  STDMETHODIMP GetClassID(CLSID* pClsID) override;

  // IMediaFilter. Pause from Stopped activates every connected pin; Stop deactivates them;
  // Run pauses first when stopped, then runs every connected pin.
  STDMETHODIMP GetState(DWORD dwMSecs, FILTER_STATE* State) override;
  STDMETHODIMP SetSyncSource(IReferenceClock* pClock) override;
  STDMETHODIMP GetSyncSource(IReferenceClock** pClock) override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME tStart) override;

  // IBaseFilter
  STDMETHODIMP EnumPins(IEnumPins** ppEnum) override;
  STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;
  STDMETHODIMP QueryFilterInfo(FILTER_INFO* pInfo) override;
  STDMETHODIMP JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;
  STDMETHODIMP QueryVendorInfo(LPWSTR* pVendorInfo) override;

  // The pins, numbered from 0. The filter owns them.
  virtual int GetPinCount() = 0;
  virtual CBasePin* GetPin(int n) = 0;

  // Stream time: the clock's time minus the start time given to Run. VFW_E_NO_CLOCK without
  // a clock.
  virtual HRESULT StreamTime(REFERENCE_TIME& rtStream);

  // Posts an event to the graph (IMediaEventSink). EC_COMPLETE without a second parameter
  // carries this filter. E_NOTIMPL when the filter is in no graph.
  HRESULT NotifyEvent(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2);

  BOOL IsActive() {
    CAutoLock cObjectLock(m_pLock);
    return m_State != State_Stopped ? TRUE : FALSE;
  }
  BOOL IsStopped() { return m_State == State_Stopped ? TRUE : FALSE; }

  IFilterGraph* GetFilterGraph() { return m_pGraph; }
  LPCWSTR FilterName() const { return m_pName; }

  // Pin enumerators go out of sync when the set of pins changes.
  virtual LONG GetPinVersion() { return m_PinVersion; }
  void IncrementPinVersion() { InterlockedIncrement(&m_PinVersion); }

 protected:
  // Changed under m_pLock; read without it by streaming threads (CheckStreaming).
  std::atomic<FILTER_STATE> m_State{State_Stopped};
  IReferenceClock* m_pClock = nullptr;   // referenced; guarded by m_pLock
  REFERENCE_TIME m_tStart = 0;           // stream time 0 on the clock, from Run
  CLSID m_clsid;
  CCritSec* m_pLock;                     // the filter lock, owned by the derived filter
  WCHAR* m_pName = nullptr;              // the name the graph gave, owned
  IFilterGraph* m_pGraph = nullptr;      // not referenced: the graph holds us
  IMediaEventSink* m_pSink = nullptr;    // the graph's, not referenced
  volatile LONG m_PinVersion = 1;
};

// ---- Pins -------------------------------------------------------------------------------------

class CBasePin : public CUnknown, public IPin, public IQualityControl {
 public:
  CBasePin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName,
           PIN_DIRECTION dir);
  ~CBasePin() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  // A pin lives as long as its filter: references go to the filter.
  STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
  STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

  // IPin. Connect agrees a type: a fully specified pmt is tried as it is; otherwise the
  // receiving pin's types, then our own (the reverse when m_bTryMyTypesFirst), each one that
  // matches pmt (any, without pmt) until one is accepted by both sides.
  STDMETHODIMP Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
  // VFW_E_NOT_STOPPED while this filter is active, unless this is an output pin and the
  // filter downstream is stopped, or an input pin whose upstream pin has let go of it.
  STDMETHODIMP Disconnect() override;
  STDMETHODIMP ConnectedTo(IPin** pPin) override;
  STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP QueryPinInfo(PIN_INFO* pInfo) override;
  STDMETHODIMP QueryDirection(PIN_DIRECTION* pPinDir) override;
  STDMETHODIMP QueryId(LPWSTR* Id) override;
  STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* pmt) override;
  STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
  STDMETHODIMP QueryInternalConnections(IPin** apPin, ULONG* nPin) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
  // BeginFlush and EndFlush stay for the input and output pin classes.

  // IQualityControl
  STDMETHODIMP Notify(IBaseFilter* pSender, Quality q) override;
  STDMETHODIMP SetSink(IQualityControl* piqc) override;

  // What a derived pin decides.
  virtual HRESULT CheckMediaType(const CMediaType* pmt) = 0;
  virtual HRESULT SetMediaType(const CMediaType* pmt);
  virtual HRESULT CheckConnect(IPin* pPin);
  virtual HRESULT BreakConnect();
  virtual HRESULT CompleteConnect(IPin* pReceivePin);
  // The types this pin offers, by position: S_OK, VFW_S_NO_MORE_ITEMS past the last one.
  virtual HRESULT GetMediaType(int iPosition, CMediaType* pMediaType);
  virtual LONG GetMediaTypeVersion() { return m_TypeVersion; }
  void IncrementTypeVersion() { InterlockedIncrement(&m_TypeVersion); }

  // Called by the filter under its lock when it leaves or enters Stopped, and on Run.
  virtual HRESULT Active() { return S_OK; }
  virtual HRESULT Inactive() { return S_OK; }
  virtual HRESULT Run(REFERENCE_TIME /*tStart*/) { return S_OK; }

  BOOL IsConnected() const { return m_Connected != nullptr ? TRUE : FALSE; }
  IPin* GetConnected() const { return m_Connected; }
  BOOL IsStopped() const { return m_pFilter->m_State == State_Stopped ? TRUE : FALSE; }
  CMediaType& CurrentMediaType() { return m_mt; }
  LPWSTR Name() const { return m_pName; }
  PIN_DIRECTION Direction() const { return m_dir; }
  REFERENCE_TIME CurrentStartTime() const { return m_tStart; }
  REFERENCE_TIME CurrentStopTime() const { return m_tStop; }
  double CurrentRate() const { return m_dRate; }

  // Disconnects this side without the stopped check (the filter is being torn down, or the
  // connection may end while streaming). Called under the filter lock.
  virtual HRESULT DisconnectInternal();
  // Lets go of the connection type once the connection has ended, under the filter lock. A pin
  // whose own streaming thread may still read the type keeps it until that thread has ended.
  virtual void ReleaseConnectionType();

 protected:
  HRESULT AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt);
  // Whether the filter at the other end of the connection is stopped (false when unconnected).
  bool PeerFilterStopped();
  // Whether the pin at the other end has let go of this one already (false when unconnected).
  bool PeerLetGo();
  HRESULT TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum);
  HRESULT AttemptConnection(IPin* pReceivePin, const CMediaType* pmt);

  WCHAR* m_pName;                 // owned copy of the pin name
  // Referenced; changed under m_pLock. Atomic because streaming threads ask IsConnected
  // without the lock, and a connection may now end while they stream.
  std::atomic<IPin*> m_Connected{nullptr};
  PIN_DIRECTION m_dir;
  CCritSec* m_pLock;              // the filter's lock
  std::atomic<bool> m_bRunTimeError{false};  // set and read on the streaming thread too
  bool m_bCanReconnectWhenActive = false;
  bool m_bTryMyTypesFirst = false;
  CBaseFilter* m_pFilter;
  IQualityControl* m_pQSink = nullptr;  // not referenced
  volatile LONG m_TypeVersion = 1;
  CMediaType m_mt;                // the connection type
  REFERENCE_TIME m_tStart = 0;    // the current segment, from NewSegment
  REFERENCE_TIME m_tStop = 0x7FFFFFFFFFFFFFFFLL;
  double m_dRate = 1.0;
};

// Walks a filter's pins. Holds a reference on the filter. Out of sync (VFW_E_ENUM_OUT_OF_SYNC)
// once the filter's pin version changes; Reset resynchronises.
class CEnumPins : public IEnumPins {
 public:
  CEnumPins(CBaseFilter* pFilter, CEnumPins* pEnumPins);
  virtual ~CEnumPins();

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) override;
  STDMETHODIMP Skip(ULONG cPins) override;
  STDMETHODIMP Reset() override;
  STDMETHODIMP Clone(IEnumPins** ppEnum) override;

 private:
  bool OutOfSync() const { return m_Version != m_pFilter->GetPinVersion(); }

  volatile LONG m_cRef = 1;
  int m_Position;
  LONG m_Version;
  CBaseFilter* m_pFilter;
};

// Walks the types a pin offers through CBasePin::GetMediaType; Next hands out copies in task
// memory (free them with DeleteMediaType). Holds a reference on the pin.
class CEnumMediaTypes : public IEnumMediaTypes {
 public:
  CEnumMediaTypes(CBasePin* pPin, CEnumMediaTypes* pEnumMediaTypes);
  virtual ~CEnumMediaTypes();

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) override;
  STDMETHODIMP Skip(ULONG cMediaTypes) override;
  STDMETHODIMP Reset() override;
  STDMETHODIMP Clone(IEnumMediaTypes** ppEnum) override;

 private:
  bool OutOfSync() const { return m_Version != m_pPin->GetMediaTypeVersion(); }

  volatile LONG m_cRef = 1;
  int m_Position;
  LONG m_Version;
  CBasePin* m_pPin;
};

// An input pin that receives samples through IMemInputPin. Receive here only checks that the
// pin may stream (derived pins process the sample after it); a sample whose type changed is
// checked against CheckMediaType.
class CBaseInputPin : public CBasePin, public IMemInputPin {
 public:
  CBaseInputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName);
  ~CBaseInputPin() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IMemInputPin
  STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override;
  STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
  STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;
  STDMETHODIMP Receive(IMediaSample* pSample) override;
  STDMETHODIMP ReceiveMultiple(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed) override;
  STDMETHODIMP ReceiveCanBlock() override;

  // IPin
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;

  HRESULT BreakConnect() override;
  HRESULT Inactive() override;

  // S_OK when a sample may be processed now; S_FALSE while flushing; VFW_E_WRONG_STATE when
  // stopped; VFW_E_RUNTIME_ERROR after a run-time error.
  virtual HRESULT CheckStreaming();

  BOOL IsReadOnly() const { return m_bReadOnly ? TRUE : FALSE; }
  BOOL IsFlushing() const { return m_bFlushing ? TRUE : FALSE; }
  // The allocator in use, without a reference.
  IMemAllocator* PeekAllocator() const { return m_pAllocator; }
  // The properties of the sample being received (valid inside Receive).
  AM_SAMPLE2_PROPERTIES* SampleProps() { return &m_SampleProps; }

 protected:
  IMemAllocator* m_pAllocator = nullptr;  // referenced; guarded by m_pLock
  bool m_bReadOnly = false;
  std::atomic<bool> m_bFlushing{false};  // set under m_pLock, read by Receive
  AM_SAMPLE2_PROPERTIES m_SampleProps{};  // written on the streaming thread
};

// An output pin that delivers samples to a connected IMemInputPin. CompleteConnect decides
// the allocator (the input pin's, else one of our own) and sizes it through DecideBufferSize;
// Active commits it and Inactive decommits it, which releases a GetDeliveryBuffer waiting for
// a free sample.
class CBaseOutputPin : public CBasePin {
 public:
  CBaseOutputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCWSTR pName);
  ~CBaseOutputPin() override;

  HRESULT CheckConnect(IPin* pPin) override;
  HRESULT BreakConnect() override;
  HRESULT CompleteConnect(IPin* pReceivePin) override;
  HRESULT Active() override;
  HRESULT Inactive() override;

  virtual HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** pAlloc);
  virtual HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* ppropInputRequest) = 0;
  virtual HRESULT InitAllocator(IMemAllocator** ppAlloc);
  virtual HRESULT GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                                    DWORD dwFlags);
  virtual HRESULT Deliver(IMediaSample* pSample);
  virtual HRESULT DeliverEndOfStream();
  virtual HRESULT DeliverBeginFlush();
  virtual HRESULT DeliverEndFlush();
  virtual HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

  // An output pin receives no stream control from downstream.
  STDMETHODIMP EndOfStream() override { return E_UNEXPECTED; }
  STDMETHODIMP BeginFlush() override { return E_UNEXPECTED; }
  STDMETHODIMP EndFlush() override { return E_UNEXPECTED; }

  // Without a reference: for the connecting thread, under the filter lock. A streaming thread
  // takes ReferenceAllocator or ReferenceConnected instead, since the connection may end under it.
  IMemAllocator* PeekAllocator() const { return m_pAllocator; }
  IMemInputPin* ConnectedIMemInputPin() const { return m_pInputPin; }

  // The allocator in use and the connected pin, each referenced for one call (the caller
  // releases it); null once the connection is gone. They take only the peer lock, so any
  // thread may call them, whatever locks it holds.
  IMemAllocator* ReferenceAllocator();
  IPin* ReferenceConnected();

 protected:
  // The connected pin and its IMemInputPin, each referenced, for one call downstream; false
  // (and nulls) once the connection is gone.
  bool ReferencePeer(IPin** ppPeer, IMemInputPin** ppInput);
  // call(peer, input) with both referenced; VFW_E_NOT_CONNECTED without a connection.
  template <class Call>
  HRESULT CallPeer(Call call);
  // Makes pAllocator (referenced here; may be null) the one in use, under the peer lock.
  void SetAllocator(IMemAllocator* pAllocator);

  // m_pAllocator and m_pInputPin are changed under m_csPeer (set while connecting, taken away
  // by BreakConnect, which may run while the filter streams); the streaming calls read them
  // under m_csPeer.
  CCritSec m_csPeer;
  IMemAllocator* m_pAllocator = nullptr;  // referenced; decided on connection
  IMemInputPin* m_pInputPin = nullptr;    // referenced; the connected pin's IMemInputPin
};

// ---- Samples and allocators -------------------------------------------------------------------

// A buffer handed out by an allocator. Its reference count is its use: when it drops to 0 the
// sample's per-use properties are cleared and it goes back to its allocator.
class CMediaSample : public IMediaSample2 {
  friend class CBaseAllocator;

 public:
  CMediaSample(LPCTSTR pName, CBaseAllocator* pAllocator, HRESULT* phr, LPBYTE pBuffer = nullptr, LONG length = 0);
  virtual ~CMediaSample();

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  HRESULT SetPointer(BYTE* ptr, LONG cBytes);

  STDMETHODIMP GetPointer(BYTE** ppBuffer) override;
  STDMETHODIMP_(LONG) GetSize() override;
  STDMETHODIMP GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
  STDMETHODIMP SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
  STDMETHODIMP IsSyncPoint() override;
  STDMETHODIMP SetSyncPoint(BOOL bIsSyncPoint) override;
  STDMETHODIMP IsPreroll() override;
  STDMETHODIMP SetPreroll(BOOL bIsPreroll) override;
  STDMETHODIMP_(LONG) GetActualDataLength() override;
  STDMETHODIMP SetActualDataLength(LONG length) override;
  STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** ppMediaType) override;
  STDMETHODIMP SetMediaType(AM_MEDIA_TYPE* pMediaType) override;
  STDMETHODIMP IsDiscontinuity() override;
  STDMETHODIMP SetDiscontinuity(BOOL bDiscontinuity) override;
  STDMETHODIMP GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;
  STDMETHODIMP SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;
  // IMediaSample2: the leading cbProperties bytes of an AM_SAMPLE2_PROPERTIES.
  STDMETHODIMP GetProperties(DWORD cbProperties, BYTE* pbProperties) override;
  STDMETHODIMP SetProperties(DWORD cbProperties, const BYTE* pbProperties) override;

 protected:
  // m_dwFlags: the AM_SAMPLE_* flags, plus one of ours.
  enum : DWORD { Sample_MediaTimeValid = 0x10000000 };

  LPCTSTR m_pName;
  DWORD m_dwFlags = 0;
  DWORD m_dwTypeSpecificFlags = 0;
  LPBYTE m_pBuffer;
  LONG m_lActual;
  LONG m_cbBuffer;
  CBaseAllocator* m_pAllocator;
  CMediaSample* m_pNext = nullptr;      // the allocator's free list
  REFERENCE_TIME m_Start = 0;
  REFERENCE_TIME m_End = 0;
  LONGLONG m_MediaStart = 0;
  LONGLONG m_MediaEnd = 0;
  AM_MEDIA_TYPE* m_pMediaType = nullptr;  // task memory, when AM_SAMPLE_TYPECHANGED
  DWORD m_dwStreamId = AM_STREAM_MEDIA;
  volatile LONG m_cRef = 0;
};

// The allocator protocol: SetProperties while decommitted and with every sample back, Commit
// to allocate, GetBuffer to take a sample (waits for one to come back unless AM_GBF_NOWAIT),
// Decommit to refuse further GetBuffer calls (waiters return VFW_E_NOT_COMMITTED) and to free
// the memory once the last outstanding sample is back.
class CBaseAllocator : public CUnknown, public IMemAllocator {
  friend class CMediaSample;

 public:
  CBaseAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr, BOOL bEvent = TRUE, BOOL fEnableReleaseCallback = FALSE);
  ~CBaseAllocator() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;
  STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES* pProps) override;
  STDMETHODIMP Commit() override;
  STDMETHODIMP Decommit() override;
  STDMETHODIMP GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                         DWORD dwFlags) override;
  STDMETHODIMP ReleaseBuffer(IMediaSample* pBuffer) override;

  // Samples not handed out.
  LONG FreeCount();
  BOOL IsCommitted();

 protected:
  // The free list (a stack threaded through CMediaSample::m_pNext).
  class CSampleList {
   public:
    CMediaSample* Head() const { return m_List; }
    static CMediaSample* Next(CMediaSample* pSample) { return pSample->m_pNext; }
    int GetCount() const { return m_nOnList; }
    void Add(CMediaSample* pSample);
    CMediaSample* RemoveHead();

   private:
    CMediaSample* m_List = nullptr;
    int m_nOnList = 0;
  };

  // Makes m_lCount samples of m_lSize bytes (Commit); frees them once all are back.
  virtual HRESULT Alloc();
  virtual void Free() = 0;

  void NotifySample();  // wakes every GetBuffer waiter; under m_CritSec

  CCritSec m_CritSec;      // guards everything below
  CSampleList m_lFree;
  HANDLE m_hSem;           // GetBuffer waiters sleep here
  LONG m_lWaiting = 0;     // waiters to wake
  LONG m_lCount = 0;       // properties as set
  LONG m_lSize = 0;
  LONG m_lAlignment = 0;
  LONG m_lPrefix = 0;
  LONG m_lAllocated = 0;   // samples that exist
  BOOL m_bChanged = FALSE;
  BOOL m_bCommitted = FALSE;
  BOOL m_bDecommitInProgress = FALSE;
};

// Samples in one block of ordinary memory, allocated on Commit.
class CMemAllocator : public CBaseAllocator {
 public:
  // The most one allocator holds (count times the aligned buffer with its prefix): sizes often
  // come from a file's header, and a request beyond this is refused when the properties are
  // set, which is while the pins connect, rather than failing (or aborting) when the graph
  // starts.
  static constexpr int64_t kMaxBlockBytes = int64_t{1} << 30;

  CMemAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
  ~CMemAllocator() override;

  // cbAlign must be a power of two; cbBuffer is rounded up so that prefix and buffer fill a
  // whole number of alignment units. E_OUTOFMEMORY for more than kMaxBlockBytes in all.
  STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;

 protected:
  HRESULT Alloc() override;
  void Free() override;
  void ReallyFree();

  LPBYTE m_pBuffer = nullptr;  // the block, owned
};

// A new CMemAllocator with one reference, for pins that need an allocator of their own.
HRESULT CreateMemoryAllocator(IMemAllocator** ppAllocator);

// The new media type a sample carries (IMediaSample::GetMediaType), copied; false when it
// carries none or the copy fails.
bool SampleMediaType(IMediaSample* pSample, CMediaType* pOut);
