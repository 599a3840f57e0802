// environment.cpp — the process environment, read and written under one lock so that the
// platform's own readers and writers never race each other (code outside the platform that
// calls getenv directly is not covered; glibc's environment is not thread-safe).
#include <winbase.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "zel_text.h"

namespace {

std::mutex g_env_mutex;  // guards every getenv/setenv/unsetenv made here

bool ValidName(const std::string& name) { return !name.empty() && name.find('=') == std::string::npos; }

// Value of `name`; false when it is not set.
bool Lookup(const std::string& name, std::string* value) {
  std::lock_guard<std::mutex> lock(g_env_mutex);
  const char* v = getenv(name.c_str());
  if (!v) return false;
  *value = v;
  return true;
}

BOOL Store(const std::string& name, const std::string* value) {
  if (!ValidName(name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard<std::mutex> lock(g_env_mutex);
  const int rc = value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
  if (rc != 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  return TRUE;
}

// Length without the terminator when it fits, else the size needed with it.
template <typename Char>
DWORD CopyValue(const std::basic_string<Char>& value, Char* buffer, DWORD size) {
  const DWORD needed = static_cast<DWORD>(value.size() + 1);
  if (!buffer || size < needed) return needed;
  std::memcpy(buffer, value.c_str(), needed * sizeof(Char));
  return needed - 1;
}

std::string Utf8(LPCWSTR s) { return zel_platform::WideToUtf8(s, std::wcslen(s)); }

}  // namespace

DWORD WINAPI GetEnvironmentVariableA(LPCSTR lpName, LPSTR lpBuffer, DWORD nSize) {
  std::string value;
  if (!lpName || !Lookup(lpName, &value)) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  return CopyValue(value, lpBuffer, nSize);
}

DWORD WINAPI GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize) {
  std::string value;
  if (!lpName || !Lookup(Utf8(lpName), &value)) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  return CopyValue(zel_platform::Utf8ToWideLenient(value.data(), value.size()), lpBuffer, nSize);
}

BOOL WINAPI SetEnvironmentVariableA(LPCSTR lpName, LPCSTR lpValue) {
  if (!lpName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string value = lpValue ? lpValue : "";
  return Store(lpName, lpValue ? &value : nullptr);
}

BOOL WINAPI SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue) {
  if (!lpName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string value = lpValue ? Utf8(lpValue) : "";
  return Store(Utf8(lpName), lpValue ? &value : nullptr);
}
