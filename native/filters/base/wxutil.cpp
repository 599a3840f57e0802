/*
 * Wraps Win32 critical sections, events and threads, and builds a command handshake from them.
 * CallWorker stores a parameter, sets one event and sleeps on the other; the worker picks the
 * parameter up and Reply stores the result before waking the caller.
 */
#include "base/wxutil.h"

CCritSec::CCritSec() { InitializeCriticalSection(&m_cs); }

CCritSec::~CCritSec() { DeleteCriticalSection(&m_cs); }

void CCritSec::Lock() {
  EnterCriticalSection(&m_cs);
  // Only the outermost Lock records the owner: two nested calls take m_depth from 0 to 2 and store
  // the id once.
  if (m_depth++ == 0) m_owner.store(GetCurrentThreadId());
}

void CCritSec::Unlock() {
  // The owner is cleared before leaving; done afterwards, it could wipe out the id of the next
  // holder.
  if (--m_depth == 0) m_owner.store(0);
  LeaveCriticalSection(&m_cs);
}

bool CCritSec::IsOwnedByCurrentThread() const { return m_owner.load() == GetCurrentThreadId(); }

CAMEvent::CAMEvent(BOOL fManualReset, HRESULT* phr) : m_hEvent(CreateEventW(nullptr, fManualReset, FALSE, nullptr)) {
  if (m_hEvent == nullptr && phr != nullptr && SUCCEEDED(*phr)) *phr = E_OUTOFMEMORY;
}

CAMEvent::~CAMEvent() {
  if (m_hEvent != nullptr) CloseHandle(m_hEvent);
}

CAMThread::CAMThread(HRESULT* phr) : m_EventSend(TRUE, phr), m_EventComplete(FALSE, phr) {}

CAMThread::~CAMThread() { Close(); }

DWORD WINAPI CAMThread::InitialThreadProc(LPVOID pv) { return static_cast<CAMThread*>(pv)->ThreadProc(); }

BOOL CAMThread::Create() {
  CAutoLock lock(&m_AccessLock);
  if (ThreadExists()) return FALSE;
  DWORD id = 0;
  m_hThread = CreateThread(nullptr, 0, &CAMThread::InitialThreadProc, this, 0, &id);
  return m_hThread != nullptr ? TRUE : FALSE;
}

void CAMThread::Close() {
  // The exchange gives the handle to just one caller, so concurrent Close calls cannot close it
  // twice.
  HANDLE thread = InterlockedExchangePointer(&m_hThread, nullptr);
  if (thread != nullptr) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
}

DWORD CAMThread::CallWorker(DWORD dwParam) {
  CAutoLock lock(&m_AccessLock);
  if (!ThreadExists()) return static_cast<DWORD>(E_FAIL);
  m_dwParam = dwParam;
  m_EventSend.Set();
  m_EventComplete.Wait();
  return m_dwReturnVal;
}

DWORD CAMThread::GetRequest() {
  m_EventSend.Wait();
  return m_dwParam;
}

BOOL CAMThread::CheckRequest(DWORD* pParam) {
  if (WaitForSingleObject(m_EventSend, 0) != WAIT_OBJECT_0) return FALSE;
  if (pParam != nullptr) *pParam = m_dwParam;
  return TRUE;
}

void CAMThread::Reply(DWORD dw) {
  m_dwReturnVal = dw;
  // Reset before signalling: once the caller wakes it may post the next command at once.
  m_EventSend.Reset();
  m_EventComplete.Set();
}
