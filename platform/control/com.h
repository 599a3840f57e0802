// control/com.h — the COM part of the control surface: what the COM runtime saw, and the
// faults a test can switch on in it.
//
// Owned by the COM runtime (implemented in platform/control/com.cpp on top of platform/com).
// Any thread may call these; each reads a snapshot under the lock of the state it reports.
// Threads are named by their Win32 thread id (GetCurrentThreadId).
#pragma once

#include <windef.h>
#include <guiddef.h>

#include <string>
#include <vector>

namespace zel_control {

enum class ComApartment { kNone, kSingleThreaded, kMultiThreaded };

// How many successful CoInitialize/CoInitializeEx/OleInitialize calls of the thread are not
// yet balanced by CoUninitialize. A thread that ended keeps the count it left, until a new
// thread with the same id first touches COM.
WINBASEAPI int CoInitCount(DWORD threadId);
// The apartment the thread is in (kNone when its count is zero).
WINBASEAPI ComApartment ComApartmentOf(DWORD threadId);
// Threads whose COM state is kept: those alive that touched COM and those that ended with their
// count unbalanced (a thread that ended balanced reads as one never seen), to catch leaks.
WINBASEAPI size_t ComThreadRecords();

// The next `times` calls of CoInitialize/CoInitializeEx/OleInitialize, on any thread, answer
// hr. A failure code is answered without initialising anything (nothing to balance); a
// success code is answered after the ordinary initialisation (so it is counted). times <= 0
// clears the switch. FailNextCoInitialize(hr) is ForceCoInitializeResult(hr, 1).
WINBASEAPI void ForceCoInitializeResult(HRESULT hr, int times);
WINBASEAPI void FailNextCoInitialize(HRESULT hr);

// Makes CoCreateInstance of clsid answer hr from now on (a device or filter that cannot be
// made); a success code such as S_OK makes it creatable again.
WINBASEAPI void FailClassCreation(REFCLSID clsid, HRESULT hr);

// The display names of the monikers in the Running Object Table, in registration order.
WINBASEAPI std::vector<std::wstring> RotEntries();
WINBASEAPI size_t RotEntryCount();

// Objects built on zel_platform::ComObject that are alive right now.
WINBASEAPI long LiveComObjectCount();

struct ComClassInfo {
  CLSID clsid;
  std::wstring friendlyName;
};
// The classes CoCreateInstance can make, in registration order.
WINBASEAPI std::vector<ComClassInfo> RegisteredClasses();

}  // namespace zel_control
