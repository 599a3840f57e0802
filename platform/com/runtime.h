// runtime.h — the COM runtime's internal state as the control surface sees it.
//
// Platform-internal (platform/com and platform/control only). Each function takes the lock
// of the state it touches: the apartment table's mutex (apartment.cpp) or the Running Object
// Table's mutex (rot.cpp).
#pragma once

#include <objbase.h>

#include <string>
#include <vector>

namespace zel_platform {

enum class ApartmentKind { kNone, kSingleThreaded, kMultiThreaded };

struct ApartmentSnapshot {
  int count = 0;
  ApartmentKind kind = ApartmentKind::kNone;
};

// Whether the calling thread has an unbalanced successful CoInitialize(Ex).
bool ComInitializedOnCurrentThread();
// The COM state of a thread by Win32 thread id (count 0 for a thread never seen).
ApartmentSnapshot ApartmentOfThread(DWORD threadId);
// Threads with a record: those alive that touched COM, and those that ended unbalanced.
size_t ApartmentRecordCount();
// The fault switch of CoInitialize (see control/com.h).
void SetForcedCoInitializeResult(HRESULT hr, int times);

// The display names of the Running Object Table's monikers, in registration order.
std::vector<std::wstring> RotDisplayNames();

// A CoTaskMemAlloc'ed copy of s (NULL when out of memory).
LPOLESTR CoTaskStrDup(const std::wstring& s);

}  // namespace zel_platform
