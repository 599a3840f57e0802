// sbe_settings.h — the stream buffer engine's settings: where the backing files go, how many
// there may be and how much stream time each holds.
//
// Owned by whoever reads them (the configuration object, the sink); plain values, no threads.
// They live in the registry key an application hands to IStreamBufferInitialize::SetHKEY, so a
// sink created later with the same key uses what the configuration object set; without a key
// the defaults below apply.
#pragma once

#include <windows.h>

#include <string>

namespace zel_platform {

struct SbeSettings {
  std::wstring directory;  // empty: the temporary directory
  DWORD minFiles = 6;
  DWORD maxFiles = 8;
  DWORD fileSeconds = 300;
};

// The shortest backing-file duration the engine accepts (control surface: sbe.h).
DWORD SbeMinimumFileSeconds();
void SetSbeMinimumFileSeconds(DWORD seconds);

// The values in `key` over the defaults (a value that is missing or of the wrong type keeps its
// default); the defaults alone for a null key.
SbeSettings ReadSbeSettings(HKEY key);
// Writes one setting; false when the key refuses it.
bool WriteSbeDirectory(HKEY key, const std::wstring& directory);
bool WriteSbeFileCount(HKEY key, DWORD minFiles, DWORD maxFiles);
bool WriteSbeFileSeconds(HKEY key, DWORD seconds);

// The directory the backing files go to: the setting, or the temporary directory.
std::wstring SbeDirectoryOf(const SbeSettings& settings);

}  // namespace zel_platform
