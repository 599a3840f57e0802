// atlbase.h — the part of ATL that zel uses, for the Windows build only.
//
// mingw-w64 ships no ATL. A build with the Windows SDK and its ATL takes the SDK's atlbase.h;
// here zel gets ATL's smart pointers (CComPtr, CComQIPtr) from the project's own atlcomcli.h,
// the same header the Linux build uses, which needs nothing but the COM basics. Header only;
// the threading rules are atlcomcli.h's.
#ifndef ZEL_WINDOWS_ATLBASE_H
#define ZEL_WINDOWS_ATLBASE_H

#include <windows.h>
#include <objbase.h>

#include <atlcomcli.h>

#ifndef _ATL_NO_AUTOMATIC_NAMESPACE
using namespace ATL;
#endif

#endif
