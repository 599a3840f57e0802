// threads.cpp — CreateThread and thread objects, thread ids, the pseudo handles, DuplicateHandle.
//
// Thread ids are the platform's own (multiples of 4, never 0), handed out by CreateThread
// before the thread starts, so lpThreadId and the new thread's GetCurrentThreadId agree without
// a hand-shake. A thread the platform did not start (the JVM's, the test's main thread) gets an
// id and, when something asks for it, a thread object on first use; that object is signalled
// when the thread ends (thread_local destructor), with exit code 0.
//
// ThreadObject's exited/exitCode/suspendCount are guarded by WaitLock().
#include <pthread.h>
#include <unistd.h>
#include <winbase.h>

#include <algorithm>
#include <atomic>
#include <climits>

#include "kernel/clock.h"
#include "kernel/objects.h"

namespace zel_platform {
namespace {

class ThreadObject : public KernelObject {
 public:
  explicit ThreadObject(DWORD id) : KernelObject(ObjectType::kThread), id(id) {}
  bool IsSignalled(DWORD) const override { return exited; }

  const DWORD id;
  LPTHREAD_START_ROUTINE start = nullptr;
  LPVOID parameter = nullptr;
  std::atomic<int> priority{THREAD_PRIORITY_NORMAL};
  // Guarded by WaitLock().
  bool exited = false;
  DWORD exitCode = STILL_ACTIVE;
  DWORD suspendCount = 0;
};

std::atomic<DWORD> g_next_thread_id{4};
thread_local DWORD tls_thread_id = 0;

DWORD NewThreadId() {
  DWORD id;
  do {
    id = g_next_thread_id.fetch_add(4);
  } while (id == 0);
  return id;
}

// The calling thread's object; ends it (signalled, exit code 0 unless already set) when the
// thread goes away without having returned through ThreadMain.
struct SelfHolder {
  std::shared_ptr<ThreadObject> object;
  ~SelfHolder() {
    if (!object) return;
    {
      std::lock_guard<std::mutex> lock(WaitLock());
      if (!object->exited) {
        object->exited = true;
        object->exitCode = 0;
      }
    }
    NotifyObjectWaiters(object.get());
  }
};
thread_local SelfHolder tls_self;

std::shared_ptr<ThreadObject> Self() {
  if (!tls_self.object) tls_self.object = std::make_shared<ThreadObject>(CurrentThreadId());
  return tls_self.object;
}

const HANDLE kCurrentThreadPseudo = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));
const HANDLE kCurrentProcessPseudo = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));

std::shared_ptr<ThreadObject> ResolveThread(HANDLE h) {
  if (h == kCurrentThreadPseudo) return Self();
  return LookupAs<ThreadObject>(h, ObjectType::kThread);
}

void* ThreadMain(void* arg) {
  std::shared_ptr<ThreadObject> self = std::move(*static_cast<std::shared_ptr<ThreadObject>*>(arg));
  delete static_cast<std::shared_ptr<ThreadObject>*>(arg);
  tls_thread_id = self->id;
  tls_self.object = self;
  {
    std::unique_lock<std::mutex> lock(WaitLock());
    WaitUntil(lock, kNoDeadline, [&] { return self->suspendCount == 0; });
  }
  const DWORD code = self->start(self->parameter);
  {
    std::lock_guard<std::mutex> lock(WaitLock());
    self->exited = true;
    self->exitCode = code;
  }
  NotifyObjectWaiters(self.get());
  return nullptr;
}

// The stack size for pthreads: at least the system minimum, whole pages.
size_t StackSizeFor(SIZE_T requested) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  size_t size = std::max<size_t>(requested, static_cast<size_t>(PTHREAD_STACK_MIN));
  return (size + page - 1) / page * page;
}

}  // namespace

DWORD CurrentThreadId() {
  if (tls_thread_id == 0) tls_thread_id = NewThreadId();
  return tls_thread_id;
}

}  // namespace zel_platform

using namespace zel_platform;

HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T dwStackSize, LPTHREAD_START_ROUTINE lpStartAddress,
                           LPVOID lpParameter, DWORD dwCreationFlags, LPDWORD lpThreadId) {
  if (!lpStartAddress) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto object = std::make_shared<ThreadObject>(NewThreadId());
  object->start = lpStartAddress;
  object->parameter = lpParameter;
  object->suspendCount = (dwCreationFlags & CREATE_SUSPENDED) ? 1 : 0;

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  if (dwStackSize != 0) pthread_attr_setstacksize(&attr, StackSizeFor(dwStackSize));
  HANDLE handle = InsertHandle(object);
  auto* boot = new std::shared_ptr<ThreadObject>(object);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, ThreadMain, boot);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete boot;
    RemoveHandle(handle);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (lpThreadId) *lpThreadId = object->id;
  return handle;
}

DWORD WINAPI ResumeThread(HANDLE hThread) {
  std::shared_ptr<ThreadObject> thread = ResolveThread(hThread);
  if (!thread) return static_cast<DWORD>(-1);
  DWORD previous;
  {
    std::lock_guard<std::mutex> lock(WaitLock());
    previous = thread->suspendCount;
    if (thread->suspendCount > 0) --thread->suspendCount;
  }
  NotifyWaiters();
  return previous;
}

BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode) {
  std::shared_ptr<ThreadObject> thread = ResolveThread(hThread);
  if (!thread) return FALSE;
  if (!lpExitCode) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(WaitLock());
  *lpExitCode = thread->exited ? thread->exitCode : STILL_ACTIVE;
  return TRUE;
}

DWORD WINAPI GetThreadId(HANDLE Thread) {
  std::shared_ptr<ThreadObject> thread = ResolveThread(Thread);
  return thread ? thread->id : 0;
}

BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority) {
  std::shared_ptr<ThreadObject> thread = ResolveThread(hThread);
  if (!thread) return FALSE;
  thread->priority = nPriority;
  return TRUE;
}

int WINAPI GetThreadPriority(HANDLE hThread) {
  std::shared_ptr<ThreadObject> thread = ResolveThread(hThread);
  return thread ? thread->priority.load() : THREAD_PRIORITY_ERROR_RETURN;
}

HANDLE WINAPI GetCurrentThread(void) { return kCurrentThreadPseudo; }

DWORD WINAPI GetCurrentThreadId(void) { return CurrentThreadId(); }

HANDLE WINAPI GetCurrentProcess(void) { return kCurrentProcessPseudo; }

DWORD WINAPI GetCurrentProcessId(void) { return static_cast<DWORD>(getpid()); }

BOOL WINAPI DuplicateHandle(HANDLE hSourceProcessHandle, HANDLE hSourceHandle, HANDLE hTargetProcessHandle,
                            LPHANDLE lpTargetHandle, DWORD, BOOL, DWORD dwOptions) {
  // There is one process; other process handles do not exist here.
  if (hSourceProcessHandle != kCurrentProcessPseudo || hTargetProcessHandle != kCurrentProcessPseudo) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::shared_ptr<KernelObject> object;
  if (hSourceHandle == kCurrentThreadPseudo) {
    object = Self();
  } else {
    object = LookupHandle(hSourceHandle);
  }
  if (!object) return FALSE;
  if (lpTargetHandle) *lpTargetHandle = InsertHandle(object);
  if ((dwOptions & DUPLICATE_CLOSE_SOURCE) && hSourceHandle != kCurrentThreadPseudo) RemoveHandle(hSourceHandle);
  return TRUE;
}
