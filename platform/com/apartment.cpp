// apartment.cpp — CoInitialize counting per thread, and the CoInitialize fault switch.
//
// Each thread that touches COM gets a record in one process-wide table keyed by its Win32
// thread id; the thread keeps a thread_local pointer to its own record, so a new thread that
// reuses an id replaces the old record while a finished thread's record stays readable (a
// test can still see that a thread left COM initialised). A thread that ends with its count
// balanced takes its record with it: it would read the same as no record, and a process that
// starts and ends threads for every graph would otherwise keep one per thread for ever.
// TableMutex() guards the table, every record in it and the fault switch.
#include <windows.h>

#include <memory>
#include <mutex>
#include <unordered_map>

#include "com/runtime.h"

namespace zel_platform {
namespace {

struct ThreadRecord {
  int count = 0;
  ApartmentKind kind = ApartmentKind::kNone;
};

std::mutex& TableMutex() {
  static std::mutex* mutex = new std::mutex;  // never destroyed: threads may outlive statics
  return *mutex;
}

std::unordered_map<DWORD, std::shared_ptr<ThreadRecord>>& Table() {
  static auto* table = new std::unordered_map<DWORD, std::shared_ptr<ThreadRecord>>;
  return *table;
}

struct ForcedResult {
  HRESULT hr = S_OK;
  int times = 0;
};
ForcedResult g_forced;  // guarded by TableMutex()

// The calling thread's record and the id it is filed under; at the thread's end a balanced
// record leaves the table.
struct RecordHolder {
  std::shared_ptr<ThreadRecord> record;
  DWORD threadId = 0;
  ~RecordHolder() {
    if (!record) return;
    std::lock_guard<std::mutex> lock(TableMutex());
    auto it = Table().find(threadId);
    if (record->count == 0 && it != Table().end() && it->second == record) Table().erase(it);
  }
};
thread_local RecordHolder t_record;

// The calling thread's record, created (and entered into the table) on first use.
// Requires TableMutex().
ThreadRecord& CurrentRecord() {
  if (!t_record.record) {
    t_record.record = std::make_shared<ThreadRecord>();
    t_record.threadId = GetCurrentThreadId();
    Table()[t_record.threadId] = t_record.record;
  }
  return *t_record.record;
}

// Takes one use of the fault switch; false when it is off.
bool TakeForcedResult(HRESULT* hr) {
  if (g_forced.times <= 0) return false;
  --g_forced.times;
  *hr = g_forced.hr;
  return true;
}

}  // namespace

bool ComInitializedOnCurrentThread() {
  std::lock_guard<std::mutex> lock(TableMutex());
  return t_record.record && t_record.record->count > 0;
}

ApartmentSnapshot ApartmentOfThread(DWORD threadId) {
  std::lock_guard<std::mutex> lock(TableMutex());
  ApartmentSnapshot snapshot;
  auto it = Table().find(threadId);
  if (it != Table().end()) {
    snapshot.count = it->second->count;
    snapshot.kind = it->second->kind;
  }
  return snapshot;
}

size_t ApartmentRecordCount() {
  std::lock_guard<std::mutex> lock(TableMutex());
  return Table().size();
}

void SetForcedCoInitializeResult(HRESULT hr, int times) {
  std::lock_guard<std::mutex> lock(TableMutex());
  g_forced.hr = hr;
  g_forced.times = times > 0 ? times : 0;
}

}  // namespace zel_platform

using zel_platform::ApartmentKind;

STDAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit) {
  if (pvReserved != nullptr) return E_INVALIDARG;
  const ApartmentKind wanted =
      (dwCoInit & COINIT_APARTMENTTHREADED) ? ApartmentKind::kSingleThreaded : ApartmentKind::kMultiThreaded;
  std::lock_guard<std::mutex> lock(zel_platform::TableMutex());
  HRESULT forced = S_OK;
  const bool isForced = zel_platform::TakeForcedResult(&forced);
  if (isForced && FAILED(forced)) return forced;  // a forced failure initialises nothing

  zel_platform::ThreadRecord& record = zel_platform::CurrentRecord();
  HRESULT hr;
  if (record.count == 0) {
    record.count = 1;
    record.kind = wanted;
    hr = S_OK;
  } else if (record.kind == wanted) {
    ++record.count;
    hr = S_FALSE;
  } else {
    return RPC_E_CHANGED_MODE;  // not counted: the caller must not balance it
  }
  return isForced ? forced : hr;
}

STDAPI CoInitialize(LPVOID pvReserved) { return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED); }

STDAPI_(void) CoUninitialize(void) {
  std::lock_guard<std::mutex> lock(zel_platform::TableMutex());
  zel_platform::ThreadRecord& record = zel_platform::CurrentRecord();
  if (record.count == 0) return;  // unbalanced: harmless
  if (--record.count == 0) record.kind = ApartmentKind::kNone;
}

STDAPI OleInitialize(LPVOID pvReserved) { return CoInitializeEx(pvReserved, COINIT_APARTMENTTHREADED); }

STDAPI_(void) OleUninitialize(void) { CoUninitialize(); }
