// winnls.h — code pages and the conversions between multibyte and wide text.
//
// On this machine the ANSI code page (CP_ACP) is UTF-8, as Java's default charset is; the OEM
// and thread code pages are the same. WCHAR is wchar_t (32-bit), one element per code point.
// Both conversions are built on zel_text.h; they keep no state and may be called from any
// thread. Implemented in platform/kernel/strings.cpp.
#pragma once

#include <windef.h>
#include <winerror.h>

#define CP_ACP 0
#define CP_OEMCP 1
#define CP_MACCP 2
#define CP_THREAD_ACP 3
#define CP_UTF7 65000
#define CP_UTF8 65001

#define MB_PRECOMPOSED 0x00000001
#define MB_COMPOSITE 0x00000002
#define MB_USEGLYPHCHARS 0x00000004
#define MB_ERR_INVALID_CHARS 0x00000008

#define WC_COMPOSITECHECK 0x00000200
#define WC_DISCARDNS 0x00000010
#define WC_SEPCHARS 0x00000020
#define WC_DEFAULTCHAR 0x00000040
#define WC_ERR_INVALID_CHARS 0x00000080
#define WC_NO_BEST_FIT_CHARS 0x00000400

// Both return the number of elements written (or, with a zero output size, needed). An input
// length of -1 means "up to and including the terminating NUL", which is then counted and
// written too. Failures return 0 with the last error set: ERROR_INSUFFICIENT_BUFFER (output too
// small; the buffer may hold a partial result), ERROR_NO_UNICODE_TRANSLATION (invalid input
// with MB_ERR_INVALID_CHARS / WC_ERR_INVALID_CHARS; without the flag invalid input becomes
// U+FFFD), ERROR_INVALID_PARAMETER, ERROR_INVALID_FLAGS.
EXTERN_C WINBASEAPI int WINAPI MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr,
                                                   int cbMultiByte, LPWSTR lpWideCharStr, int cchWideChar);
// lpDefaultChar / lpUsedDefaultChar must be null for CP_UTF8 (as on Windows); for CP_ACP they
// are accepted, and *lpUsedDefaultChar tells whether an invalid character was replaced.
EXTERN_C WINBASEAPI int WINAPI WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr,
                                                   int cchWideChar, LPSTR lpMultiByteStr, int cbMultiByte,
                                                   LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar);
EXTERN_C WINBASEAPI UINT WINAPI GetACP(void);
EXTERN_C WINBASEAPI UINT WINAPI GetOEMCP(void);
