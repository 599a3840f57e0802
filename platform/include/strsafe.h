// strsafe.h — the bounded string functions of the SDK that zel uses: StringCchCopyW and
// StringCchPrintfW. The destination size is in characters and always includes the final NUL;
// the result is always NUL-terminated, cut to fit when it must be.
//
// Answers S_OK; STRSAFE_E_INSUFFICIENT_BUFFER when the text was cut;
// STRSAFE_E_INVALID_PARAMETER for a zero or oversized destination (nothing written then).
// Header only, no state: safe on any thread. On Windows, dshow.h includes the SDK's strsafe.h,
// which makes the unbounded forms (wcscpy, swprintf ...) compile errors.
#pragma once

#include <windows.h>

#include <cstdarg>
#include <cwchar>
#include <string>

#define STRSAFE_MAX_CCH 2147483647
#define STRSAFE_E_INSUFFICIENT_BUFFER _HRESULT_TYPEDEF_(0x8007007AL)
#define STRSAFE_E_INVALID_PARAMETER _HRESULT_TYPEDEF_(0x80070057L)

namespace zel_platform {
// Copies n characters of source into a destination of cchDest, cutting and terminating.
inline HRESULT StrSafeCopyCut(WCHAR* pszDest, size_t cchDest, const WCHAR* source, size_t n) {
  const bool cut = n >= cchDest;
  if (cut) n = cchDest - 1;
  wmemcpy(pszDest, source, n);
  pszDest[n] = L'\0';
  return cut ? STRSAFE_E_INSUFFICIENT_BUFFER : S_OK;
}
}  // namespace zel_platform

inline HRESULT StringCchCopyW(WCHAR* pszDest, size_t cchDest, const WCHAR* pszSrc) {
  if (cchDest == 0 || cchDest > STRSAFE_MAX_CCH) return STRSAFE_E_INVALID_PARAMETER;
  return zel_platform::StrSafeCopyCut(pszDest, cchDest, pszSrc, wcslen(pszSrc));
}

inline HRESULT StringCchPrintfW(WCHAR* pszDest, size_t cchDest, const WCHAR* pszFormat, ...) {
  if (cchDest == 0 || cchDest > STRSAFE_MAX_CCH) return STRSAFE_E_INVALID_PARAMETER;
  // The whole text first (vswprintf tells no length when it does not fit), then cut to fit.
  std::wstring text(cchDest < 256 ? 256 : cchDest, L'\0');
  for (;;) {
    va_list args;
    va_start(args, pszFormat);
    const int n = vswprintf(&text[0], text.size(), pszFormat, args);
    va_end(args);
    if (n >= 0) return zel_platform::StrSafeCopyCut(pszDest, cchDest, text.data(), static_cast<size_t>(n));
    if (text.size() >= (size_t{1} << 24)) {  // not a length problem: a bad format or character
      pszDest[0] = L'\0';
      return STRSAFE_E_INVALID_PARAMETER;
    }
    text.resize(text.size() * 4);
  }
}
