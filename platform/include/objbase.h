// objbase.h — the COM runtime: apartments, object creation, task memory, GUID text, item
// monikers, bind contexts and the Running Object Table.
//
// Owned by the COM runtime (platform/com). Any thread may call these functions.
// - Apartments are counted per thread: the first CoInitializeEx on a thread answers S_OK,
//   every further one in the same mode S_FALSE (and is counted, so each successful call needs
//   its CoUninitialize); one in the other mode answers RPC_E_CHANGED_MODE and is not counted.
//   A CoUninitialize beyond the count is harmless.
// - CoCreateInstance finds classes in the platform's class registry (classes register
//   themselves when libplatform.so loads); the calling thread must have initialised COM.
// - GetRunningObjectTable answers one process-wide table; it holds a reference to every
//   registered object until the registration is revoked.
#pragma once

#include <unknwn.h>
#include <wtypes.h>
#include <objidl.h>
#include <oleauto.h>

// ---- Apartments ---------------------------------------------------------------------------
enum tagCOINIT {
  COINIT_MULTITHREADED = 0x0,
  COINIT_APARTMENTTHREADED = 0x2,
  COINIT_DISABLE_OLE1DDE = 0x4,
  COINIT_SPEED_OVER_MEMORY = 0x8
};
typedef enum tagCOINIT COINIT;

STDAPI CoInitialize(LPVOID pvReserved);
STDAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
STDAPI_(void) CoUninitialize(void);
STDAPI OleInitialize(LPVOID pvReserved);
STDAPI_(void) OleUninitialize(void);

// ---- Objects ------------------------------------------------------------------------------
// Result order of CoCreateInstance: E_POINTER (no ppv), CO_E_NOTINITIALIZED (this thread has
// not initialised COM), E_INVALIDARG (no context bits), REGDB_E_CLASSNOTREG, then whatever the
// class answers (CLASS_E_NOAGGREGATION, E_NOINTERFACE ...). *ppv is NULL on every failure.
STDAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv);
STDAPI CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid, LPVOID* ppv);
// Every class lives in libplatform.so itself: there is never a library to unload.
STDAPI_(void) CoFreeUnusedLibraries(void);

// ---- Task memory --------------------------------------------------------------------------
STDAPI_(LPVOID) CoTaskMemAlloc(SIZE_T cb);
STDAPI_(LPVOID) CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
STDAPI_(void) CoTaskMemFree(LPVOID pv);
// dwMemContext must be 1 (MEMCTX_TASK). The allocator is the task allocator above.
STDAPI CoGetMalloc(DWORD dwMemContext, LPMALLOC* ppMalloc);
#define MEMCTX_TASK 1

// ---- GUIDs as text ------------------------------------------------------------------------
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hexadecimal, 38 characters.
// StringFromGUID2 answers the characters written including the NUL (39), or 0 when cchMax is
// too small. StringFromCLSID/StringFromIID hand out a CoTaskMemAlloc'ed string.
// CLSIDFromString answers CO_E_CLASSSTRING for malformed text, IIDFromString E_INVALIDARG;
// both leave the GUID zeroed on failure, accept either case of hex digits, answer
// E_INVALIDARG for a NULL GUID pointer and give GUID_NULL (S_OK) for NULL text.
STDAPI_(int) StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
STDAPI StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz);
STDAPI StringFromIID(REFIID rclsid, LPOLESTR* lplpsz);
STDAPI CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);
STDAPI IIDFromString(LPCOLESTR lpsz, LPIID lpiid);
// A random (version 4) GUID.
STDAPI CoCreateGuid(GUID* pguid);

// ---- Monikers, bind contexts, the Running Object Table ------------------------------------
// An item moniker's display name is the delimiter followed by the item; two item monikers
// are equal when their display names are equal ignoring case.
STDAPI CreateItemMoniker(LPCOLESTR lpszDelim, LPCOLESTR lpszItem, LPMONIKER* ppmk);
STDAPI CreateBindCtx(DWORD reserved, LPBC* ppbc);
STDAPI GetRunningObjectTable(DWORD reserved, LPRUNNINGOBJECTTABLE* pprot);

// ---- Storage modes ------------------------------------------------------------------------
#define STGM_DIRECT 0x00000000L
#define STGM_TRANSACTED 0x00010000L
#define STGM_SIMPLE 0x08000000L
#define STGM_READ 0x00000000L
#define STGM_WRITE 0x00000001L
#define STGM_READWRITE 0x00000002L
#define STGM_SHARE_DENY_NONE 0x00000040L
#define STGM_SHARE_DENY_READ 0x00000030L
#define STGM_SHARE_DENY_WRITE 0x00000020L
#define STGM_SHARE_EXCLUSIVE 0x00000010L
#define STGM_PRIORITY 0x00040000L
#define STGM_DELETEONRELEASE 0x04000000L
#define STGM_NOSCRATCH 0x00100000L
#define STGM_CREATE 0x00001000L
#define STGM_CONVERT 0x00020000L
#define STGM_FAILIFTHERE 0x00000000L
#define STGM_NOSNAPSHOT 0x00200000L
#define STGM_DIRECT_SWMR 0x00400000L

// ---- Structured storage (compound files) -------------------------------------------------
// StgIsStorageFile: S_OK for a compound file, S_FALSE for a file that is none,
// STG_E_FILENOTFOUND when there is no such file. StgOpenStorage reads a whole file (read-only
// modes only: STG_E_INVALIDFLAG for a write mode) and answers STG_E_FILEALREADYEXISTS for a
// file that is no compound file, STG_E_DOCFILECORRUPT for a damaged one. StgCreateDocfile
// makes a new file (STGM_CREATE replaces one that exists); it is written at Commit, and in
// direct mode also when the last storage or stream of it is released.
STDAPI StgIsStorageFile(const WCHAR* pwcsName);
STDAPI StgOpenStorage(const WCHAR* pwcsName, IStorage* pstgPriority, DWORD grfMode, SNB snbExclude, DWORD reserved,
                      IStorage** ppstgOpen);
STDAPI StgCreateDocfile(const WCHAR* pwcsName, DWORD grfMode, DWORD reserved, IStorage** ppstgOpen);
