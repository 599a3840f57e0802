// control/registry.h — setting up and looking at the platform's registry from a test or the
// demo.
//
// The registry lives in files under one directory (ZEL_REGISTRY_DIR, else ~/.zel/registry);
// a test points it at a directory of its own, seeds the keys and values it needs, runs the code
// under test and reads back what was written. A root can be made read-only: opening a key below
// it for writing then answers ERROR_ACCESS_DENIED, as a protected hive does for a user without
// rights. Seeding writes below read-only roots too. Key paths are "A\\B\\C" (UTF-8), looked up
// without regard to case; an empty path is the root, an empty value name the default value.
//
// Any thread may call these; they share the store's lock with the registry functions.
// Implemented in platform/control/registry.cpp.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#ifndef ZEL_CONTROL_API
#define ZEL_CONTROL_API __attribute__((visibility("default")))
#endif

namespace zel_control {

// Points the store at dir (created on the first write) and makes every root writable again;
// "" goes back to $ZEL_REGISTRY_DIR, else ~/.zel/registry. Handles opened before keep
// addressing the old directory.
ZEL_CONTROL_API void SetRegistryDirectory(const std::string& dir);
ZEL_CONTROL_API std::string RegistryDirectory();

// root is one of the predefined keys (HKEY_LOCAL_MACHINE ...); other handles are ignored.
ZEL_CONTROL_API void SetRegistryRootReadOnly(HKEY root, bool readOnly);

struct RegistryValue {
  std::string name;  // as stored (case kept)
  DWORD type = REG_NONE;
  std::vector<uint8_t> data;

  // The data up to its first NUL (string values are stored as UTF-8).
  std::string Text() const;
  // The first four bytes little-endian (missing bytes count as 0).
  DWORD Dword() const;
};

// Seeding: keys are created as needed. False when the store refused (a path that is not valid).
ZEL_CONTROL_API bool SeedRegistryKey(HKEY root, const std::string& path);
ZEL_CONTROL_API bool SeedRegistryValue(HKEY root, const std::string& path, const std::string& name, DWORD type,
                                       const std::vector<uint8_t>& data);
// A REG_SZ with its terminating NUL.
ZEL_CONTROL_API bool SeedRegistryString(HKEY root, const std::string& path, const std::string& name,
                                        const std::string& text);
ZEL_CONTROL_API bool SeedRegistryDword(HKEY root, const std::string& path, const std::string& name, DWORD value);

// Reading back.
ZEL_CONTROL_API bool RegistryKeyExists(HKEY root, const std::string& path);
ZEL_CONTROL_API std::optional<RegistryValue> ReadRegistryValue(HKEY root, const std::string& path,
                                                               const std::string& name);
// Subkey names and values of a key, in the order of their names (without case); empty for a
// missing key.
ZEL_CONTROL_API std::vector<std::string> RegistrySubkeys(HKEY root, const std::string& path);
ZEL_CONTROL_API std::vector<RegistryValue> RegistryValues(HKEY root, const std::string& path);

}  // namespace zel_control
