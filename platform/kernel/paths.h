// paths.h — Windows-style paths to Linux paths, and errno to Win32 error codes.
//
// Platform-internal ("kernel/paths.h"), used by the kernel's file functions and by any folder
// that takes a path from zel. A '\' is a separator like '/'; nothing else is rewritten (no
// drive letters here). Stateless; any thread.
#pragma once

#include <windef.h>

#include <string>

namespace zel_platform {

// UTF-8 path with every '\' turned into '/'.
std::string NativePath(const char* path);
std::string NativePath(const wchar_t* path);

// The Win32 error for an errno value from a call on `path` (ENOENT is ERROR_FILE_NOT_FOUND when
// the parent directory exists, ERROR_PATH_NOT_FOUND when it does not). `path` may be empty.
DWORD ErrorFromErrno(int error, const std::string& path = std::string());

}  // namespace zel_platform
