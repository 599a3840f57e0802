// registry.h — opening a registry key below a root chosen by a small code.
//
// The one way into the registry for the library's own code: the Java registry natives and
// the DV camcorder kind (which clears the outside DV decoder's "dvsd" value through code 1).
// Stateless; any thread.
#pragma once

#include <windows.h>

// Root codes of OpenRegistryKey:
//   0 HKEY_CLASSES_ROOT, 1 the current user's hive (RegOpenCurrentUser), 2 HKEY_LOCAL_MACHINE,
//   4 HKEY_USERS, 8 HKEY_CURRENT_CONFIG. Code 3 names no root and answers ERROR_PATH_NOT_FOUND;
//   any other code (negative ones included) answers ERROR_INVALID_PARAMETER.
// Opens path (wide text: the registry's own, whatever the code page) below the root with full
// access (KEY_ALL_ACCESS) into *key. Returns the Win32 error (ERROR_SUCCESS when *key is open;
// the caller closes it with RegCloseKey). A null path is ERROR_INVALID_PARAMETER.
LONG OpenRegistryKey(int rootCode, const WCHAR* path, HKEY* key);
