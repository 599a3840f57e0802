// control/com.cpp — the COM part of the control surface, on top of the runtime's own state
// (com/runtime.h, com/class_registry.h, com/com_object.h).
#include "control/com.h"

#include "com/class_registry.h"
#include "com/com_object.h"
#include "com/runtime.h"

namespace zel_control {

// Takes its own snapshot, separate from ComApartmentOf's, so the two answers can differ if the
// thread initialises or uninitialises COM between the calls.
int CoInitCount(DWORD threadId) { return zel_platform::ApartmentOfThread(threadId).count; }

size_t ComThreadRecords() { return zel_platform::ApartmentRecordCount(); }

ComApartment ComApartmentOf(DWORD threadId) {
  // Maps by name, not by value, so the runtime's enum and the public one need not share an order.
  // A kind without a case here would be reported as kNone.
  switch (zel_platform::ApartmentOfThread(threadId).kind) {
    case zel_platform::ApartmentKind::kSingleThreaded: return ComApartment::kSingleThreaded;
    case zel_platform::ApartmentKind::kMultiThreaded: return ComApartment::kMultiThreaded;
    case zel_platform::ApartmentKind::kNone: break;
  }
  return ComApartment::kNone;
}

void ForceCoInitializeResult(HRESULT hr, int times) { zel_platform::SetForcedCoInitializeResult(hr, times); }

void FailNextCoInitialize(HRESULT hr) { ForceCoInitializeResult(hr, 1); }

void FailClassCreation(REFCLSID clsid, HRESULT hr) { zel_platform::SetClassCreationFailure(clsid, hr); }

std::vector<std::wstring> RotEntries() { return zel_platform::RotDisplayNames(); }

// Builds the whole list of names just to count it; a moniker registered after an earlier
// RotEntries call is counted here too.
size_t RotEntryCount() { return zel_platform::RotDisplayNames().size(); }

long LiveComObjectCount() { return zel_platform::LiveComObjects(); }

std::vector<ComClassInfo> RegisteredClasses() {
  std::vector<ComClassInfo> out;
  // Copies only these two fields, keeping the registry's order.
  for (const auto& entry : zel_platform::RegisteredComClasses()) out.push_back({entry.clsid, entry.friendlyName});
  return out;
}

}  // namespace zel_control
