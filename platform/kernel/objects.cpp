// objects.cpp — the handle table, named objects, the generic wait, CloseHandle, DuplicateHandle,
// and the per-thread last error.
#include "kernel/objects.h"

#include <winbase.h>

#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "kernel/clock.h"

namespace zel_platform {
namespace {

// Turns opaque handles into shared objects and runs waits over them. InsertHandle puts an object
// in one process-wide table, LookupHandle hands out a counted reference and RemoveHandle drops the
// table's own. WaitForObjects resolves its handles first, then tests and takes the objects under
// WaitLock(), so the table mutex is not held while a thread sleeps. The exported wait functions
// all end in WaitForObjects, and failures are reported through a per-thread last error.
struct HandleTable {
  std::mutex mutex;
  // Guarded by mutex.
  std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
  uintptr_t next = 0x1000;
  // Guarded by mutex. Named objects do not keep themselves alive.
  std::map<std::wstring, std::weak_ptr<KernelObject>> named;
};

HandleTable& Table() {
  static HandleTable* table = new HandleTable();  // outlives detached threads at exit
  return *table;
}

thread_local DWORD tls_last_error = 0;

}  // namespace

// Keys come from a counter, so the first handle is 0x1000 and the next 0x1004. Inserting the same
// object again gives it a second, independent handle.
HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
  HandleTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  const uintptr_t key = t.next;
  t.next += 4;
  t.objects.emplace(key, std::move(object));
  return reinterpret_cast<HANDLE>(key);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE h) {
  HandleTable& t = Table();
  {
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(h));
    // The reference is copied while the mutex is held, so the object outlives a CloseHandle on
    // another thread.
    if (it != t.objects.end()) return it->second;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

// LookupAs relies on this type check, since its static cast has none of its own.
std::shared_ptr<KernelObject> LookupHandle(HANDLE h, ObjectType type) {
  std::shared_ptr<KernelObject> object = LookupHandle(h);
  if (object && object->type() != type) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return object;
}

bool RemoveHandle(HANDLE h) {
  std::shared_ptr<KernelObject> released;  // destroyed outside the table lock
  HandleTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.objects.find(reinterpret_cast<uintptr_t>(h));
  if (it == t.objects.end()) return false;
  released = std::move(it->second);
  t.objects.erase(it);
  return true;
}

// An entry whose object has died is dropped here, on the next lookup of its name, and counts as
// not found.
std::shared_ptr<KernelObject> FindNamedObject(const std::wstring& name) {
  HandleTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.named.find(name);
  if (it == t.named.end()) return nullptr;
  std::shared_ptr<KernelObject> object = it->second.lock();
  if (!object) t.named.erase(it);
  return object;
}

void RegisterNamedObject(const std::wstring& name, const std::shared_ptr<KernelObject>& object) {
  HandleTable& t = Table();
  std::lock_guard<std::mutex> lock(t.mutex);
  t.named[name] = object;
}

// The address must be the KernelObject pointer, because WaitForObjects builds its keys from the
// same base pointer.
void NotifyObjectWaiters(const KernelObject* object) { NotifyWaiters(static_cast<const void*>(object)); }

DWORD WaitForObjects(DWORD count, const HANDLE* handles, bool waitAll, DWORD milliseconds,
                     const std::function<bool()>& extra) {
  if (count > MAXIMUM_WAIT_OBJECTS || (count == 0 && !extra) || (count > 0 && !handles)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  std::vector<std::shared_ptr<KernelObject>> objects;
  objects.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    // Holding references for the whole wait keeps the objects, and the raw addresses used as keys,
    // valid even if a handle is closed meanwhile.
    std::shared_ptr<KernelObject> object = LookupHandle(handles[i]);
    if (!object) return WAIT_FAILED;
    // Waiting for all of one object twice cannot be satisfied atomically.
    if (waitAll) {
      // Objects are compared, not handles, so two handles to one object also count as a duplicate.
      // A semaphore with count 1 listed twice would pass both tests and then be taken down to -1.
      for (const auto& seen : objects) {
        if (seen == object) {
          SetLastError(ERROR_INVALID_PARAMETER);
          return WAIT_FAILED;
        }
      }
    }
    objects.push_back(std::move(object));
  }

  // Mutexes judge by thread id: one owned by this thread counts as signalled for it, and Acquire
  // records it as owner.
  const DWORD tid = CurrentThreadId();
  const int64_t deadline = DeadlineAfterMs(milliseconds);
  DWORD result = WAIT_TIMEOUT;
  auto ready = [&]() -> bool {
    // With no handles the all-signalled test would be true at once, so a count of 0 goes to the
    // other branch, where only `extra` can end the wait.
    if (waitAll && count > 0) {
      bool all = true;
      for (const auto& o : objects) all = all && o->IsSignalled(tid);
      if (all) {
        // Nothing is taken until every object has tested signalled, so a wait that times out
        // leaves none of them consumed.
        for (const auto& o : objects) o->Acquire(tid);
        result = WAIT_OBJECT_0;
        return true;
      }
    } else {
      // The lowest signalled index wins and only that object is taken: if 1 and 2 are signalled,
      // the result is WAIT_OBJECT_0 + 1 and object 2 keeps its signal.
      for (DWORD i = 0; i < count; ++i) {
        if (objects[i]->IsSignalled(tid)) {
          objects[i]->Acquire(tid);
          result = WAIT_OBJECT_0 + i;
          return true;
        }
      }
    }
    if (extra && extra()) {
      result = WAIT_OBJECT_0 + count;
      return true;
    }
    return false;
  };
  // With `extra` the predicate reads state outside the objects, so it must hear every
  // notification; otherwise only its objects' own.
  std::vector<const void*> keys;
  if (!extra) {
    keys.reserve(objects.size());
    for (const auto& o : objects) keys.push_back(o.get());
  }
  std::unique_lock<std::mutex> lock(WaitLock());
  WaitUntil(lock, deadline, extra ? nullptr : keys.data(), keys.size(), ready);
  return result;
}

}  // namespace zel_platform

using namespace zel_platform;

DWORD WINAPI GetLastError(void) { return tls_last_error; }

void WINAPI SetLastError(DWORD dwErrCode) { tls_last_error = dwErrCode; }

BOOL WINAPI CloseHandle(HANDLE hObject) {
  if (!RemoveHandle(hObject)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds) {
  return WaitForObjects(1, &hHandle, false, dwMilliseconds);
}

DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds) {
  if (nCount == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  return WaitForObjects(nCount, lpHandles, bWaitAll != FALSE, dwMilliseconds);
}

// The alertable flag is ignored, here and in WaitForMultipleObjectsEx.
DWORD WINAPI WaitForSingleObjectEx(HANDLE hHandle, DWORD dwMilliseconds, BOOL) {
  return WaitForSingleObject(hHandle, dwMilliseconds);
}

DWORD WINAPI WaitForMultipleObjectsEx(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds,
                                      BOOL) {
  return WaitForMultipleObjects(nCount, lpHandles, bWaitAll, dwMilliseconds);
}
