// version.cpp — GetVersionEx: the Windows version the platform claims to be, which the control
// surface sets (control/version.h). An atomic pair; any thread.
#include <winbase.h>

#include <atomic>

#include "control/version.h"

namespace {

std::atomic<DWORD> g_major{6};
std::atomic<DWORD> g_minor{1};

template <class Info>
BOOL Fill(Info* info) {
  if (info == nullptr || info->dwOSVersionInfoSize < sizeof(Info)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  info->dwMajorVersion = g_major.load();
  info->dwMinorVersion = g_minor.load();
  info->dwBuildNumber = info->dwMajorVersion >= 6 ? 7601 : 2600;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  info->szCSDVersion[0] = 0;
  return TRUE;
}

}  // namespace

EXTERN_C BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA info) { return Fill(info); }
EXTERN_C BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW info) { return Fill(info); }

namespace zel_control {

void SetWindowsVersion(int major, int minor) {
  g_major = static_cast<DWORD>(major);
  g_minor = static_cast<DWORD>(minor);
}

void ResetWindowsVersion() { SetWindowsVersion(6, 1); }

}  // namespace zel_control
