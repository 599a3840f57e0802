// source.h — CSource, a filter of output pins that produce their own data, and CSourceStream,
// such a pin with a worker thread of its own.
//
// CSource keeps its pins (each CSourceStream adds itself on construction and removes itself
// when deleted) and the state lock, which is also the filter lock.
//
// CSourceStream's worker runs while the filter is paused or running. It is started by Active
// (leaving Stopped) and stopped and joined by Inactive (Stop); a pin whose connection ended
// while the filter streamed (the filter downstream left the graph) is no longer deactivated,
// so CSource's Stop ends its worker itself. For each sample it takes an
// empty sample from the negotiated allocator (GetDeliveryBuffer), calls FillBuffer and
// delivers the sample. FillBuffer answering S_FALSE ends the stream: end of stream is sent
// downstream and the worker idles until Stop. A failure from FillBuffer ends the stream too,
// and posts EC_ERRORABORT. A delivery that downstream refuses makes the worker idle as well.
// Stop decommits the allocator before it asks the worker to stop, so a worker blocked in
// GetDeliveryBuffer on a full allocator returns at once.
// The connection type (m_mt, CurrentMediaType) stays as it is while the worker exists, even
// once the connection has ended under a streaming filter: FillBuffer may read it without a
// lock. It goes when the worker has ended (EndWorker, at the source's Stop).
//
// The derived pin gives FillBuffer (worker thread), the single-type GetMediaType (or the
// positional one for several types) and DecideBufferSize (the thread that connects, under
// the state lock). FillBuffer must not take the state lock: Stop holds it while it waits for
// the worker.
#pragma once

#include "base/amfilter.h"

class CSourceStream;

class CSource : public CBaseFilter {
 public:
  CSource(LPCTSTR pName, LPUNKNOWN lpunk, CLSID clsid, HRESULT* phr);
  CSource(LPCTSTR pName, LPUNKNOWN lpunk, CLSID clsid);
  ~CSource() override;

  int GetPinCount() override;
  CBasePin* GetPin(int n) override;
  // Also ends the workers of pins that lost their connection while the filter streamed. A
  // derived filter that overrides Stop calls this one.
  STDMETHODIMP Stop() override;

  CCritSec* pStateLock() { return &m_cStateLock; }

  HRESULT AddPin(CSourceStream* pStream);
  HRESULT RemovePin(CSourceStream* pStream);
  STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;
  // The position of iPin among our pins, or -1.
  int FindPinNumber(IPin* iPin);

 protected:
  int m_iPins = 0;
  CSourceStream** m_paStreams = nullptr;  // the pins, not owned: each deletes itself
  CCritSec m_cStateLock;
};

class CSourceStream : public CAMThread, public CBaseOutputPin {
 public:
  CSourceStream(LPCTSTR pObjectName, HRESULT* phr, CSource* pms, LPCWSTR pName);
  ~CSourceStream() override;

 protected:
  // Fills one sample: S_OK to deliver it, S_FALSE at the end of the stream. Worker thread.
  virtual HRESULT FillBuffer(IMediaSample* pSamp) = 0;

  // Worker-thread hooks around the streaming.
  // True when FillBuffer's failure only means that the filter is stopping under it (a live
  // source waiting for its next frame): nothing is delivered, no end of stream is sent and no
  // error posted; the worker waits for the stop request.
  virtual bool CutShortByStop(HRESULT /*hrFill*/) { return false; }
  virtual HRESULT OnThreadCreate() { return S_OK; }
  virtual HRESULT OnThreadDestroy() { return S_OK; }
  virtual HRESULT OnThreadStartPlay() { return S_OK; }

 public:
  HRESULT Active() override;
  HRESULT Inactive() override;
  // Asks the worker, when there is one, to stop and leave, and joins it. A connection type kept
  // for it goes then.
  void EndWorker();
  // Kept while the worker exists; under the filter lock.
  void ReleaseConnectionType() override;

  enum Command { CMD_INIT, CMD_PAUSE, CMD_RUN, CMD_STOP, CMD_EXIT };
  HRESULT Init() { return static_cast<HRESULT>(CallWorker(CMD_INIT)); }
  HRESULT Exit() { return static_cast<HRESULT>(CallWorker(CMD_EXIT)); }
  HRESULT Run() { return static_cast<HRESULT>(CallWorker(CMD_RUN)); }
  HRESULT Pause() { return static_cast<HRESULT>(CallWorker(CMD_PAUSE)); }
  HRESULT Stop() { return static_cast<HRESULT>(CallWorker(CMD_STOP)); }
  using CBasePin::Run;

  // The pin offers exactly the one type of GetMediaType(CMediaType*).
  HRESULT CheckMediaType(const CMediaType* pMediaType) override;
  // Position 0 is the single type; past it VFW_S_NO_MORE_ITEMS, before it E_INVALIDARG.
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  virtual HRESULT GetMediaType(CMediaType* pMediaType);

  STDMETHODIMP QueryId(LPWSTR* Id) override;

 protected:
  Command GetRequest() { return static_cast<Command>(CAMThread::GetRequest()); }
  BOOL CheckRequest(Command* pCom);

  DWORD ThreadProc() override;
  virtual HRESULT DoBufferProcessingLoop();

  CSource* m_pFilter;  // the owner, as a source filter
};
