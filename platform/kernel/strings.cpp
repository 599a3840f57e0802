// strings.cpp — MultiByteToWideChar / WideCharToMultiByte over zel_text.h, and the lstr*
// helpers. The ANSI, OEM and thread code pages are UTF-8 here. Stateless; any thread.
#include <winbase.h>
#include <winnls.h>

#include <cstring>
#include <cwctype>

#include "zel_text.h"

namespace {

// Converts text between UTF-8 and wide strings and supplies small null-tolerant string helpers.
// Both conversions follow the same path: check the arguments, check the flags for the code page,
// convert into a temporary string, then let one shared template answer a size query or copy the
// result out. Every accepted code page is treated as UTF-8, so the page chosen affects only which
// flags and default-character arguments are allowed.
bool IsUtf8CodePage(UINT codePage) {
  return codePage == CP_ACP || codePage == CP_OEMCP || codePage == CP_THREAD_ACP || codePage == CP_UTF8;
}

// The flags each code page accepts. CP_UTF8 takes only the "fail on invalid input" flag, as on
// Windows; the ANSI pages also take the composition and best-fit hints, which mean nothing for
// UTF-8 and are ignored.
bool FlagsAllowed(UINT codePage, DWORD flags, DWORD strictFlag, DWORD ansiFlags) {
  const DWORD allowed = codePage == CP_UTF8 ? strictFlag : strictFlag | ansiFlags;
  return (flags & ~allowed) == 0;
}

// Copies the converted text out, or answers the size query (capacity 0).
template <typename Char>
int Deliver(const std::basic_string<Char>& converted, Char* out, int capacity) {
  const int needed = static_cast<int>(converted.size());
  // The output pointer is not touched on this path, so a size query may pass null.
  if (capacity == 0) return needed;
  if (needed > capacity) {
    // Fills the buffer but adds no terminator: "abc" converted with its terminator needs 4, so a
    // capacity of 3 receives a, b and c, and the call returns 0.
    std::memcpy(out, converted.data(), static_cast<size_t>(capacity) * sizeof(Char));
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(out, converted.data(), static_cast<size_t>(needed) * sizeof(Char));
  return needed;
}

}  // namespace

// A caller that passes this value on, rather than CP_ACP, gets the narrower CP_UTF8 flag check.
UINT WINAPI GetACP(void) { return CP_UTF8; }

UINT WINAPI GetOEMCP(void) { return CP_UTF8; }

int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                               LPWSTR lpWideCharStr, int cchWideChar) {
  // A null output is accepted only with capacity 0, and -1 is the one negative length allowed.
  if (!lpMultiByteStr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
      (cchWideChar > 0 && !lpWideCharStr) || !IsUtf8CodePage(CodePage)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!FlagsAllowed(CodePage, dwFlags, MB_ERR_INVALID_CHARS, MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS)) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  // -1: the string and its terminator, which is converted (and counted) like any character.
  const size_t length = cbMultiByte == -1 ? std::strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
  std::wstring wide;
  if (dwFlags & MB_ERR_INVALID_CHARS) {
    if (!zel_platform::Utf8ToWide(lpMultiByteStr, length, &wide)) {
      SetLastError(ERROR_NO_UNICODE_TRANSLATION);
      return 0;
    }
  } else {
    wide = zel_platform::Utf8ToWideLenient(lpMultiByteStr, length);
  }
  return Deliver(wide, lpWideCharStr, cchWideChar);
}

int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                               LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                               LPBOOL lpUsedDefaultChar) {
  if (!lpWideCharStr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
      (cbMultiByte > 0 && !lpMultiByteStr) || !IsUtf8CodePage(CodePage) ||
      (CodePage == CP_UTF8 && (lpDefaultChar || lpUsedDefaultChar))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (!FlagsAllowed(CodePage, dwFlags, WC_ERR_INVALID_CHARS,
                    WC_COMPOSITECHECK | WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR | WC_NO_BEST_FIT_CHARS)) {
    SetLastError(ERROR_INVALID_FLAGS);
    return 0;
  }
  const size_t length = cchWideChar == -1 ? std::wcslen(lpWideCharStr) + 1 : static_cast<size_t>(cchWideChar);
  bool replaced = false;
  const std::string utf8 = zel_platform::WideToUtf8(lpWideCharStr, length, &replaced);
  // Strictness is decided after the conversion, from the replaced flag, while the other direction
  // calls a separate strict converter.
  if (replaced && (dwFlags & WC_ERR_INVALID_CHARS)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return 0;
  }
  // Set before delivery, so it is also filled in for a size query or a buffer that is too small.
  if (lpUsedDefaultChar) *lpUsedDefaultChar = replaced ? TRUE : FALSE;
  return Deliver(utf8, lpMultiByteStr, cbMultiByte);
}

int WINAPI lstrlenA(LPCSTR lpString) { return lpString ? static_cast<int>(std::strlen(lpString)) : 0; }

int WINAPI lstrlenW(LPCWSTR lpString) { return lpString ? static_cast<int>(std::wcslen(lpString)) : 0; }

LPWSTR WINAPI lstrcpyW(LPWSTR lpString1, LPCWSTR lpString2) {
  if (!lpString1 || !lpString2) return nullptr;
  return std::wcscpy(lpString1, lpString2);
}

// The limit counts the terminator: with 4, "hello" becomes "hel"; with 1, only the terminator is
// stored.
LPWSTR WINAPI lstrcpynW(LPWSTR lpString1, LPCWSTR lpString2, int iMaxLength) {
  if (!lpString1 || !lpString2 || iMaxLength <= 0) return nullptr;
  int i = 0;
  for (; i < iMaxLength - 1 && lpString2[i]; ++i) lpString1[i] = lpString2[i];
  lpString1[i] = L'\0';
  return lpString1;
}

// Null compares as an empty string, and the result is reduced to -1, 0 or 1.
int WINAPI lstrcmpW(LPCWSTR lpString1, LPCWSTR lpString2) {
  const int c = std::wcscmp(lpString1 ? lpString1 : L"", lpString2 ? lpString2 : L"");
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

int WINAPI lstrcmpiW(LPCWSTR lpString1, LPCWSTR lpString2) {
  const wchar_t* a = lpString1 ? lpString1 : L"";
  const wchar_t* b = lpString2 ? lpString2 : L"";
  for (;; ++a, ++b) {
    const wint_t ca = std::towlower(static_cast<wint_t>(*a));
    const wint_t cb = std::towlower(static_cast<wint_t>(*b));
    // Terminators are compared like characters, so a prefix sorts first: "ab" against "abc" ends
    // with 0 against c and gives -1.
    if (ca != cb) return ca < cb ? -1 : 1;
    // Both strings end here, since ca equals cb; without this test equal strings would be read
    // past their terminators.
    if (ca == 0) return 0;
  }
}
