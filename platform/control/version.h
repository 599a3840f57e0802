// control/version.h — the Windows version that GetVersionEx reports (6.1 by default), for code
// that chooses by it. Any thread; takes effect at the next call.
#pragma once

#ifndef ZEL_CONTROL_API
#define ZEL_CONTROL_API __attribute__((visibility("default")))
#endif

namespace zel_control {

ZEL_CONTROL_API void SetWindowsVersion(int major, int minor = 0);
ZEL_CONTROL_API void ResetWindowsVersion();

}  // namespace zel_control
