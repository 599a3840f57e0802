// objects.h — kernel objects, the handle table and the generic wait.
//
// Platform-internal ("kernel/objects.h"). A HANDLE is a key into one process-wide table of
// shared_ptr<KernelObject>; the object lives while any handle (or a running thread) holds it.
// Keys count up in steps of 4 from 0x1000 and are never reused.
//
// Locks: the table has its own mutex (held only to insert, look up, remove). The waitable state
// of every object (KernelObject::IsSignalled/Acquire and what they read) is guarded by
// WaitLock() from kernel/clock.h, so a wait over several objects sees and takes them atomically.
//
// A change of an object's waitable state is followed by NotifyObjectWaiters(object): a wait on
// handles alone is keyed on its objects and wakes only for them. Another platform folder can wait
// on its own state alongside handles (a message queue for MsgWaitForMultipleObjects, say): pass
// `extra` to WaitForObjects (such a wait hears every notification), change that state under
// WaitLock() and call NotifyWaiters().
#pragma once

#include <windef.h>

#include <functional>
#include <memory>
#include <string>

namespace zel_platform {

enum class ObjectType { kThread, kEvent, kMutex, kSemaphore, kFile };

class KernelObject {
 public:
  explicit KernelObject(ObjectType type) : type_(type) {}
  virtual ~KernelObject() = default;
  KernelObject(const KernelObject&) = delete;
  KernelObject& operator=(const KernelObject&) = delete;

  ObjectType type() const { return type_; }

  // Both under WaitLock(). IsSignalled: a wait by thread `tid` would be satisfied now.
  // Acquire: the wait by `tid` has been satisfied; take what it consumes (an auto-reset
  // event's signal, a semaphore count, mutex ownership).
  virtual bool IsSignalled(DWORD tid) const = 0;
  virtual void Acquire(DWORD tid) { (void)tid; }

 private:
  const ObjectType type_;
};

// After a change of `object`'s waitable state (made under WaitLock()).
void NotifyObjectWaiters(const KernelObject* object);

HANDLE InsertHandle(std::shared_ptr<KernelObject> object);
// The object behind `h`, or null (last error ERROR_INVALID_HANDLE) when `h` is not an open
// handle of that type.
std::shared_ptr<KernelObject> LookupHandle(HANDLE h);
std::shared_ptr<KernelObject> LookupHandle(HANDLE h, ObjectType type);
template <typename T>
std::shared_ptr<T> LookupAs(HANDLE h, ObjectType type) {
  return std::static_pointer_cast<T>(LookupHandle(h, type));
}
// Removes `h` from the table; false when it was not open.
bool RemoveHandle(HANDLE h);

// Named objects: the object registered under `name`, if it is still alive.
std::shared_ptr<KernelObject> FindNamedObject(const std::wstring& name);
void RegisterNamedObject(const std::wstring& name, const std::shared_ptr<KernelObject>& object);

// WaitForMultipleObjects with an optional extra condition (checked under WaitLock() after the
// handles). Returns WAIT_OBJECT_0 + i, WAIT_OBJECT_0 + count when `extra` fired, WAIT_TIMEOUT or
// WAIT_FAILED (last error set). count may be 0 when `extra` is given.
DWORD WaitForObjects(DWORD count, const HANDLE* handles, bool waitAll, DWORD milliseconds,
                     const std::function<bool()>& extra = nullptr);

// The thread id of the caller (as GetCurrentThreadId).
DWORD CurrentThreadId();

}  // namespace zel_platform
