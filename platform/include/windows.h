// windows.h — the Win32 API as zel sees it on Linux: the umbrella of the platform's headers.
#pragma once

#include <windef.h>
#include <winerror.h>
#if __has_include(<winbase.h>)
#include <winbase.h>
#endif
#if __has_include(<winnls.h>)
#include <winnls.h>
#endif
#if __has_include(<winuser.h>)
#include <winuser.h>
#endif
#if __has_include(<wingdi.h>)
#include <wingdi.h>
#endif
#if __has_include(<winreg.h>)
#include <winreg.h>
#endif
#if __has_include(<objbase.h>)
#include <objbase.h>
#endif
