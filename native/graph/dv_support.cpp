#include "graph/dv_support.h"

#include "bridge/registry.h"
#include "graph/debug.h"

namespace {
constexpr int kCurrentUserRoot = 1;  // OpenRegistryKey's code for the current user's hive
}

bool DisableFfdshowForDV() {
  HKEY key = nullptr;
  if (OpenRegistryKey(kCurrentUserRoot, L"SOFTWARE\\GNU\\ffdshow", &key) != ERROR_SUCCESS) return false;
  bool ok = true;
  DWORD value = 0;
  DWORD type = 0;
  DWORD size = sizeof value;
  // Only a 4-byte value counts; anything else is not the decoder's switch.
  if (RegQueryValueExW(key, L"dvsd", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
      size == sizeof value && value != 0) {
    const DWORD off = 0;
    if (RegSetValueExW(key, L"dvsd", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&off), sizeof off) == ERROR_SUCCESS) {
      DebugLine("disabled ffdshow for DV");
    } else {
      DebugLine("failed to disable ffdshow for DV");
      ok = false;
    }
  }
  RegCloseKey(key);
  return ok;
}
