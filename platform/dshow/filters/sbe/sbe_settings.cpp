// sbe_settings.cpp — reading and writing the stream buffer settings (see sbe_settings.h).
#include "dshow/filters/sbe/sbe_settings.h"

#include <atomic>
#include <vector>

namespace zel_platform {
namespace {

// Carries the engine's settings between a registry key and SbeSettings. Reading starts from the
// struct's defaults and replaces a value only after that value has passed its own checks, so a bad
// directory does not cost the counts or the duration. The writers store what they are given
// unchecked; a pair out of order or a zero duration is turned away when it is read back.
const wchar_t kDirectory[] = L"Directory";
const wchar_t kMinFiles[] = L"BackingFileCountMin";
const wchar_t kMaxFiles[] = L"BackingFileCountMax";
const wchar_t kFileSeconds[] = L"BackingFileDuration";

std::atomic<DWORD> g_minimumSeconds{15};

bool ReadDword(HKEY key, const wchar_t* name, DWORD* value) {
  DWORD type = 0, data = 0, size = sizeof(data);
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) != ERROR_SUCCESS) {
    return false;
  }
  // The size comes back as the bytes stored, so a REG_DWORD of another length is refused too;
  // `*value` stays untouched on failure.
  if (type != REG_DWORD || size != sizeof(data)) return false;
  *value = data;
  return true;
}

bool WriteDword(HKEY key, const wchar_t* name, DWORD value) {
  return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)) ==
         ERROR_SUCCESS;
}

}  // namespace

DWORD SbeMinimumFileSeconds() { return g_minimumSeconds.load(); }
void SetSbeMinimumFileSeconds(DWORD seconds) { g_minimumSeconds.store(seconds); }

SbeSettings ReadSbeSettings(HKEY key) {
  SbeSettings s;
  if (key == nullptr) return s;
  DWORD type = 0, size = 0;
  if (RegQueryValueExW(key, kDirectory, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ &&
      size >= sizeof(wchar_t) && size <= 32768 * sizeof(wchar_t)) {
    // A stored string may lack its terminator, so one zeroed element is kept out of the second
    // query's reach: 5 stored characters get 6 elements, of which the query may fill 5.
    std::vector<wchar_t> text(size / sizeof(wchar_t) + 1, L'\0');
    DWORD got = static_cast<DWORD>((text.size() - 1) * sizeof(wchar_t));
    if (RegQueryValueExW(key, kDirectory, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &got) ==
            ERROR_SUCCESS &&
        type == REG_SZ) {
      s.directory = text.data();  // stops at the stored terminator
    }
  }
  DWORD minFiles = 0, maxFiles = 0, seconds = 0;
  // The pair counts only whole and in order: a half-written pair keeps the defaults.
  if (ReadDword(key, kMinFiles, &minFiles) && ReadDword(key, kMaxFiles, &maxFiles) && minFiles <= maxFiles &&
      maxFiles > 0) {
    s.minFiles = minFiles;
    s.maxFiles = maxFiles;
  }
  if (ReadDword(key, kFileSeconds, &seconds) && seconds > 0) s.fileSeconds = seconds;
  return s;
}

bool WriteSbeDirectory(HKEY key, const std::wstring& directory) {
  return RegSetValueExW(key, kDirectory, 0, REG_SZ, reinterpret_cast<const BYTE*>(directory.c_str()),
                        static_cast<DWORD>((directory.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool WriteSbeFileCount(HKEY key, DWORD minFiles, DWORD maxFiles) {
  // The minimum goes first and a failure stops there, so false can mean that the minimum has
  // already changed.
  return WriteDword(key, kMinFiles, minFiles) && WriteDword(key, kMaxFiles, maxFiles);
}

bool WriteSbeFileSeconds(HKEY key, DWORD seconds) { return WriteDword(key, kFileSeconds, seconds); }

std::wstring SbeDirectoryOf(const SbeSettings& settings) {
  if (!settings.directory.empty()) return settings.directory;
  wchar_t temp[MAX_PATH + 1] = {};
  const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  // A result above MAX_PATH is the size needed, not a length written; that and 0 fall back to the
  // current directory.
  return n > 0 && n <= MAX_PATH ? std::wstring(temp, n) : std::wstring(L".");
}

}  // namespace zel_platform
