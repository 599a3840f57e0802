// wxutil.h — the locks, events and worker thread the filter classes are built with.
//
// CCritSec is a recursive critical section of the kernel; CAutoLock holds one for a scope.
// CAMEvent is a kernel event; its waits run on the platform's one clock.
// CAMThread is a worker with a one-slot command queue: a caller posts a command with
// CallWorker and blocks until the worker answers with Reply. The worker reads the command with
// GetRequest (blocking) or CheckRequest (polling between units of work); a command stays
// pending, and CheckRequest keeps seeing it, until it is replied to. Callers are serialised,
// so at most one command is in flight.
#pragma once

#include <windows.h>

#include <atomic>

class CCritSec {
 public:
  CCritSec();
  ~CCritSec();
  CCritSec(const CCritSec&) = delete;
  CCritSec& operator=(const CCritSec&) = delete;

  void Lock();
  void Unlock();
  // True when the calling thread holds the lock (for checks at the top of methods that must
  // be called under it).
  bool IsOwnedByCurrentThread() const;

 private:
  CRITICAL_SECTION m_cs;
  std::atomic<DWORD> m_owner{0};  // thread id of the holder, 0 when free
  LONG m_depth = 0;               // recursion depth; written only by the holder
};

inline BOOL CritCheckIn(const CCritSec* pcCrit) { return pcCrit->IsOwnedByCurrentThread() ? TRUE : FALSE; }
inline BOOL CritCheckOut(const CCritSec* pcCrit) { return pcCrit->IsOwnedByCurrentThread() ? FALSE : TRUE; }

class CAutoLock {
 public:
  explicit CAutoLock(CCritSec* plock) : m_pLock(plock) { m_pLock->Lock(); }
  ~CAutoLock() { m_pLock->Unlock(); }
  CAutoLock(const CAutoLock&) = delete;
  CAutoLock& operator=(const CAutoLock&) = delete;

 private:
  CCritSec* m_pLock;
};

class CAMEvent {
 public:
  // Auto-reset unless fManualReset; starts unsignalled. *phr gets E_OUTOFMEMORY when the
  // kernel cannot make the event.
  explicit CAMEvent(BOOL fManualReset = FALSE, HRESULT* phr = nullptr);
  ~CAMEvent();
  CAMEvent(const CAMEvent&) = delete;
  CAMEvent& operator=(const CAMEvent&) = delete;

  operator HANDLE() const { return m_hEvent; }
  void Set() { SetEvent(m_hEvent); }
  void Reset() { ResetEvent(m_hEvent); }
  BOOL Wait(DWORD dwTimeout = INFINITE) { return WaitForSingleObject(m_hEvent, dwTimeout) == WAIT_OBJECT_0; }
  // Signalled now? (Consumes the signal of an auto-reset event.)
  BOOL Check() { return Wait(0); }

 private:
  HANDLE m_hEvent;
};

class CAMThread {
 public:
  explicit CAMThread(HRESULT* phr = nullptr);
  virtual ~CAMThread();
  CAMThread(const CAMThread&) = delete;
  CAMThread& operator=(const CAMThread&) = delete;

  // Starts the worker (ThreadProc). FALSE when one is already running or cannot start.
  BOOL Create();
  // Waits for the worker to return from ThreadProc and forgets it.
  void Close();
  BOOL ThreadExists() const { return m_hThread != nullptr; }

  // Caller side: posts dwParam and waits for the worker's Reply. E_FAIL without a worker.
  DWORD CallWorker(DWORD dwParam);

  // Worker side.
  DWORD GetRequest();
  BOOL CheckRequest(DWORD* pParam);
  void Reply(DWORD dw);
  // Signalled while a command is pending: a worker waiting on something else can wait on
  // this too, so a command never waits for an unrelated time-out.
  HANDLE GetRequestHandle() const { return m_EventSend; }
  DWORD GetRequestParam() const { return m_dwParam; }

  CCritSec m_AccessLock;  // serialises CallWorker callers
  CCritSec m_WorkerLock;  // free for the worker and its callers to share

 protected:
  virtual DWORD ThreadProc() = 0;

 private:
  static DWORD WINAPI InitialThreadProc(LPVOID pv);

  CAMEvent m_EventSend;      // manual reset: set by CallWorker, reset by Reply
  CAMEvent m_EventComplete;  // auto reset: the reply is ready
  DWORD m_dwParam = 0;       // written by the caller before m_EventSend is set
  DWORD m_dwReturnVal = 0;   // written by the worker before m_EventComplete is set
  HANDLE m_hThread = nullptr;  // guarded by m_AccessLock
};
