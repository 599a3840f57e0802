// sync.cpp — events, mutexes, semaphores and critical sections.
//
// The waitable state of events, mutexes and semaphores is guarded by WaitLock() (kernel/clock.h)
// and every change is followed by NotifyObjectWaiters, which wakes the waits on that object only.
// Critical sections do not time out, so they are plain locks outside the wait machinery.
#include <winbase.h>

#include <atomic>
#include <cstring>

#include "kernel/clock.h"
#include "kernel/objects.h"
#include "zel_text.h"

namespace zel_platform {
namespace {

class EventObject : public KernelObject {
 public:
  EventObject(bool manualReset, bool signalled)
      : KernelObject(ObjectType::kEvent), manualReset(manualReset), signalled(signalled) {}
  bool IsSignalled(DWORD) const override { return signalled; }
  void Acquire(DWORD) override {
    if (!manualReset) signalled = false;
  }

  const bool manualReset;
  bool signalled;  // guarded by WaitLock()
};

// Recursive; owned by the thread that last acquired it until it releases it as often.
class MutexObject : public KernelObject {
 public:
  MutexObject() : KernelObject(ObjectType::kMutex) {}
  bool IsSignalled(DWORD tid) const override { return owner == 0 || owner == tid; }
  void Acquire(DWORD tid) override {
    owner = tid;
    ++recursion;
  }

  // Guarded by WaitLock().
  DWORD owner = 0;
  DWORD recursion = 0;
};

class SemaphoreObject : public KernelObject {
 public:
  SemaphoreObject(LONG initial, LONG maximum)
      : KernelObject(ObjectType::kSemaphore), count(initial), maximum(maximum) {}
  bool IsSignalled(DWORD) const override { return count > 0; }
  void Acquire(DWORD) override { --count; }

  LONG count;  // guarded by WaitLock()
  const LONG maximum;
};

std::wstring NameOf(LPCSTR name) { return name ? Utf8ToWideLenient(name, std::strlen(name)) : std::wstring(); }
std::wstring NameOf(LPCWSTR name) { return name ? std::wstring(name) : std::wstring(); }

// Creates an object, or opens the living object of the same name (ERROR_ALREADY_EXISTS, as on
// Windows; a name taken by an object of another type fails with ERROR_INVALID_HANDLE).
template <typename Make>
HANDLE CreateNamed(const std::wstring& name, ObjectType type, Make make) {
  static std::mutex create_mutex;  // makes find-then-register one step
  std::lock_guard<std::mutex> lock(create_mutex);
  if (!name.empty()) {
    if (std::shared_ptr<KernelObject> existing = FindNamedObject(name)) {
      if (existing->type() != type) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
      }
      HANDLE h = InsertHandle(existing);
      SetLastError(ERROR_ALREADY_EXISTS);
      return h;
    }
  }
  std::shared_ptr<KernelObject> object = make();
  if (!name.empty()) RegisterNamedObject(name, object);
  HANDLE h = InsertHandle(object);
  SetLastError(ERROR_SUCCESS);
  return h;
}

HANDLE CreateEventImpl(BOOL manualReset, BOOL initialState, const std::wstring& name) {
  return CreateNamed(name, ObjectType::kEvent,
                     [&] { return std::make_shared<EventObject>(manualReset != FALSE, initialState != FALSE); });
}

HANDLE CreateMutexImpl(BOOL initialOwner, const std::wstring& name) {
  return CreateNamed(name, ObjectType::kMutex, [&] {
    auto mutex = std::make_shared<MutexObject>();
    if (initialOwner) mutex->Acquire(CurrentThreadId());  // not yet visible to anyone else
    return mutex;
  });
}

HANDLE CreateSemaphoreImpl(LONG initial, LONG maximum, const std::wstring& name) {
  if (maximum <= 0 || initial < 0 || initial > maximum) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreateNamed(name, ObjectType::kSemaphore,
                     [&] { return std::make_shared<SemaphoreObject>(initial, maximum); });
}

BOOL SetEventState(HANDLE hEvent, bool signalled) {
  auto event = LookupAs<EventObject>(hEvent, ObjectType::kEvent);
  if (!event) return FALSE;
  {
    std::lock_guard<std::mutex> lock(WaitLock());
    event->signalled = signalled;
  }
  if (signalled) NotifyObjectWaiters(event.get());
  return TRUE;
}

// The platform's lock behind a CRITICAL_SECTION. `owner` is read by other threads only to learn
// that they are not the owner, which a relaxed load answers correctly.
struct CriticalSectionLock {
  std::mutex mutex;
  std::atomic<DWORD> owner{0};
  LONG recursion = 0;  // written only by the owner
};

CriticalSectionLock* LockOf(LPCRITICAL_SECTION cs) { return static_cast<CriticalSectionLock*>(cs->DebugInfo); }

void NoteOwner(LPCRITICAL_SECTION cs, CriticalSectionLock* lock) {
  cs->RecursionCount = lock->recursion;
  cs->OwningThread = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(lock->owner.load(std::memory_order_relaxed)));
}

}  // namespace
}  // namespace zel_platform

using namespace zel_platform;

HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCSTR lpName) {
  return CreateEventImpl(bManualReset, bInitialState, NameOf(lpName));
}

HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName) {
  return CreateEventImpl(bManualReset, bInitialState, NameOf(lpName));
}

BOOL WINAPI SetEvent(HANDLE hEvent) { return SetEventState(hEvent, true); }

BOOL WINAPI ResetEvent(HANDLE hEvent) { return SetEventState(hEvent, false); }

HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCSTR lpName) {
  return CreateMutexImpl(bInitialOwner, NameOf(lpName));
}

HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL bInitialOwner, LPCWSTR lpName) {
  return CreateMutexImpl(bInitialOwner, NameOf(lpName));
}

BOOL WINAPI ReleaseMutex(HANDLE hMutex) {
  auto mutex = LookupAs<MutexObject>(hMutex, ObjectType::kMutex);
  if (!mutex) return FALSE;
  const DWORD tid = CurrentThreadId();
  {
    std::lock_guard<std::mutex> lock(WaitLock());
    if (mutex->owner != tid || mutex->recursion == 0) {
      SetLastError(ERROR_NOT_OWNER);
      return FALSE;
    }
    if (--mutex->recursion == 0) mutex->owner = 0;
  }
  NotifyObjectWaiters(mutex.get());
  return TRUE;
}

HANDLE WINAPI CreateSemaphoreA(LPSECURITY_ATTRIBUTES, LONG lInitialCount, LONG lMaximumCount, LPCSTR lpName) {
  return CreateSemaphoreImpl(lInitialCount, lMaximumCount, NameOf(lpName));
}

HANDLE WINAPI CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG lInitialCount, LONG lMaximumCount, LPCWSTR lpName) {
  return CreateSemaphoreImpl(lInitialCount, lMaximumCount, NameOf(lpName));
}

BOOL WINAPI ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount) {
  auto semaphore = LookupAs<SemaphoreObject>(hSemaphore, ObjectType::kSemaphore);
  if (!semaphore) return FALSE;
  if (lReleaseCount <= 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  {
    std::lock_guard<std::mutex> lock(WaitLock());
    if (lReleaseCount > semaphore->maximum - semaphore->count) {
      SetLastError(ERROR_TOO_MANY_POSTS);
      return FALSE;
    }
    if (lpPreviousCount) *lpPreviousCount = semaphore->count;
    semaphore->count += lReleaseCount;
  }
  NotifyObjectWaiters(semaphore.get());
  return TRUE;
}

void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  lpCriticalSection->DebugInfo = new CriticalSectionLock();
  lpCriticalSection->LockCount = -1;
  lpCriticalSection->RecursionCount = 0;
  lpCriticalSection->OwningThread = nullptr;
  lpCriticalSection->LockSemaphore = nullptr;
  lpCriticalSection->SpinCount = 0;
}

BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection, DWORD dwSpinCount) {
  InitializeCriticalSection(lpCriticalSection);
  lpCriticalSection->SpinCount = dwSpinCount;
  return TRUE;
}

void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  CriticalSectionLock* lock = LockOf(lpCriticalSection);
  const DWORD me = CurrentThreadId();
  if (lock->owner.load(std::memory_order_relaxed) == me) {
    ++lock->recursion;
  } else {
    lock->mutex.lock();
    lock->owner.store(me, std::memory_order_relaxed);
    lock->recursion = 1;
  }
  NoteOwner(lpCriticalSection, lock);
}

BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  CriticalSectionLock* lock = LockOf(lpCriticalSection);
  const DWORD me = CurrentThreadId();
  if (lock->owner.load(std::memory_order_relaxed) == me) {
    ++lock->recursion;
  } else if (lock->mutex.try_lock()) {
    lock->owner.store(me, std::memory_order_relaxed);
    lock->recursion = 1;
  } else {
    return FALSE;
  }
  NoteOwner(lpCriticalSection, lock);
  return TRUE;
}

void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  CriticalSectionLock* lock = LockOf(lpCriticalSection);
  // Leaving a section one does not own is a caller fault; ignoring it keeps the owner's lock
  // intact instead of releasing it under the owner's feet.
  if (lock->owner.load(std::memory_order_relaxed) != CurrentThreadId()) return;
  if (--lock->recursion == 0) {
    lock->owner.store(0, std::memory_order_relaxed);
    NoteOwner(lpCriticalSection, lock);
    lock->mutex.unlock();
    return;
  }
  NoteOwner(lpCriticalSection, lock);
}

void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection) {
  delete LockOf(lpCriticalSection);
  lpCriticalSection->DebugInfo = nullptr;
}
