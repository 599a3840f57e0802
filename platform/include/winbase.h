// winbase.h — the Win32 kernel as zel sees it: threads, kernel objects and waits, critical
// sections, interlocked operations, time, files, modules, the last error and the environment.
//
// Implemented in platform/kernel/ (libplatform.so). Every HANDLE returned here names an entry
// in one process-wide handle table; each entry carries a type tag (thread, event, mutex,
// semaphore, file), so a handle of the wrong kind fails with ERROR_INVALID_HANDLE rather than
// being misread. Handle values are never reused, so a stale handle fails the same way.
//
// Threads: every function may be called from any thread. All waits (WaitFor*, Sleep) and all
// time readings (GetTickCount, QueryPerformanceCounter, GetSystemTime...) go through the one
// platform clock, which tests can speed up or step by hand (control/clock.h). The last error
// is per thread.
#pragma once

#include <windef.h>
#include <winerror.h>

// ---- Security attributes, overlapped I/O (accepted, not used) --------------------------------

typedef struct _SECURITY_ATTRIBUTES {
  DWORD nLength;
  LPVOID lpSecurityDescriptor;
  BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

typedef struct _OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  union {
    struct {
      DWORD Offset;
      DWORD OffsetHigh;
    } s;
    PVOID Pointer;
  } u;
  HANDLE hEvent;
} OVERLAPPED, *LPOVERLAPPED;

// ---- Errors -----------------------------------------------------------------------------------

EXTERN_C WINBASEAPI DWORD WINAPI GetLastError(void);
EXTERN_C WINBASEAPI void WINAPI SetLastError(DWORD dwErrCode);

// ---- Handles and waits --------------------------------------------------------------------------

// The reasons the loader calls a DLL's DllMain with.
#define DLL_PROCESS_DETACH 0
#define DLL_PROCESS_ATTACH 1
#define DLL_THREAD_ATTACH 2
#define DLL_THREAD_DETACH 3

#define WAIT_OBJECT_0 0x00000000L
#define WAIT_ABANDONED 0x00000080L
#define WAIT_ABANDONED_0 0x00000080L
#define WAIT_IO_COMPLETION 0x000000C0L
#define WAIT_FAILED 0xFFFFFFFFu
#define MAXIMUM_WAIT_OBJECTS 64
#define STATUS_WAIT_0 0x00000000L
#define STATUS_PENDING 0x00000103L
#define STILL_ACTIVE STATUS_PENDING

#define DUPLICATE_CLOSE_SOURCE 0x00000001
#define DUPLICATE_SAME_ACCESS 0x00000002

EXTERN_C WINBASEAPI BOOL WINAPI CloseHandle(HANDLE hObject);
EXTERN_C WINBASEAPI DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
EXTERN_C WINBASEAPI DWORD WINAPI WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                                                        DWORD dwMilliseconds);
// bAlertable is accepted; there are no APCs here, so WAIT_IO_COMPLETION never comes back.
EXTERN_C WINBASEAPI DWORD WINAPI WaitForSingleObjectEx(HANDLE hHandle, DWORD dwMilliseconds, BOOL bAlertable);
EXTERN_C WINBASEAPI DWORD WINAPI WaitForMultipleObjectsEx(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll,
                                                          DWORD dwMilliseconds, BOOL bAlertable);
EXTERN_C WINBASEAPI BOOL WINAPI DuplicateHandle(HANDLE hSourceProcessHandle, HANDLE hSourceHandle,
                                                HANDLE hTargetProcessHandle, LPHANDLE lpTargetHandle,
                                                DWORD dwDesiredAccess, BOOL bInheritHandle, DWORD dwOptions);

// ---- Events, mutexes, semaphores ------------------------------------------------------------------

// A name makes the object process-wide: a second Create with the same name opens the same
// object and leaves ERROR_ALREADY_EXISTS as the last error.
EXTERN_C WINBASEAPI HANDLE WINAPI CreateEventA(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset,
                                               BOOL bInitialState, LPCSTR lpName);
EXTERN_C WINBASEAPI HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset,
                                               BOOL bInitialState, LPCWSTR lpName);
EXTERN_C WINBASEAPI BOOL WINAPI SetEvent(HANDLE hEvent);
EXTERN_C WINBASEAPI BOOL WINAPI ResetEvent(HANDLE hEvent);

EXTERN_C WINBASEAPI HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner,
                                               LPCSTR lpName);
EXTERN_C WINBASEAPI HANDLE WINAPI CreateMutexW(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner,
                                               LPCWSTR lpName);
EXTERN_C WINBASEAPI BOOL WINAPI ReleaseMutex(HANDLE hMutex);

EXTERN_C WINBASEAPI HANDLE WINAPI CreateSemaphoreA(LPSECURITY_ATTRIBUTES lpSemaphoreAttributes, LONG lInitialCount,
                                                   LONG lMaximumCount, LPCSTR lpName);
EXTERN_C WINBASEAPI HANDLE WINAPI CreateSemaphoreW(LPSECURITY_ATTRIBUTES lpSemaphoreAttributes, LONG lInitialCount,
                                                   LONG lMaximumCount, LPCWSTR lpName);
EXTERN_C WINBASEAPI BOOL WINAPI ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount);

// ---- Threads and the process -------------------------------------------------------------------------

typedef DWORD(WINAPI* PTHREAD_START_ROUTINE)(LPVOID lpThreadParameter);
typedef PTHREAD_START_ROUTINE LPTHREAD_START_ROUTINE;

#define CREATE_SUSPENDED 0x00000004
#define STACK_SIZE_PARAM_IS_A_RESERVATION 0x00010000

#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_IDLE (-15)
#define THREAD_PRIORITY_ERROR_RETURN 0x7fffffff

// The thread runs lpStartAddress(lpParameter); its return value is the exit code and its
// handle is signalled when it returns. CREATE_SUSPENDED holds it until ResumeThread.
EXTERN_C WINBASEAPI HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES lpThreadAttributes, SIZE_T dwStackSize,
                                               LPTHREAD_START_ROUTINE lpStartAddress, LPVOID lpParameter,
                                               DWORD dwCreationFlags, LPDWORD lpThreadId);
EXTERN_C WINBASEAPI DWORD WINAPI ResumeThread(HANDLE hThread);
EXTERN_C WINBASEAPI BOOL WINAPI GetExitCodeThread(HANDLE hThread, LPDWORD lpExitCode);
EXTERN_C WINBASEAPI DWORD WINAPI GetThreadId(HANDLE Thread);
// Accepted and remembered (GetThreadPriority answers it); scheduling is not changed.
EXTERN_C WINBASEAPI BOOL WINAPI SetThreadPriority(HANDLE hThread, int nPriority);
EXTERN_C WINBASEAPI int WINAPI GetThreadPriority(HANDLE hThread);
// Pseudo handles: valid only in the calling thread / process, need no CloseHandle.
EXTERN_C WINBASEAPI HANDLE WINAPI GetCurrentThread(void);
EXTERN_C WINBASEAPI DWORD WINAPI GetCurrentThreadId(void);
EXTERN_C WINBASEAPI HANDLE WINAPI GetCurrentProcess(void);
EXTERN_C WINBASEAPI DWORD WINAPI GetCurrentProcessId(void);

// ---- Critical sections -----------------------------------------------------------------------------

// Recursive, owned by one thread at a time. DebugInfo points at the platform's lock object
// (made by Initialize, freed by Delete); the other fields are kept up to date by the owner
// for anyone looking in a debugger.
typedef struct _RTL_CRITICAL_SECTION {
  PVOID DebugInfo;
  LONG LockCount;
  LONG RecursionCount;
  HANDLE OwningThread;
  HANDLE LockSemaphore;
  ULONG_PTR SpinCount;
} RTL_CRITICAL_SECTION, *PRTL_CRITICAL_SECTION, CRITICAL_SECTION, *PCRITICAL_SECTION, *LPCRITICAL_SECTION;

EXTERN_C WINBASEAPI void WINAPI InitializeCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
EXTERN_C WINBASEAPI BOOL WINAPI InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION lpCriticalSection,
                                                                      DWORD dwSpinCount);
EXTERN_C WINBASEAPI void WINAPI EnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
EXTERN_C WINBASEAPI BOOL WINAPI TryEnterCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
EXTERN_C WINBASEAPI void WINAPI LeaveCriticalSection(LPCRITICAL_SECTION lpCriticalSection);
EXTERN_C WINBASEAPI void WINAPI DeleteCriticalSection(LPCRITICAL_SECTION lpCriticalSection);

// ---- Interlocked operations (full barriers) ------------------------------------------------------------

inline LONG InterlockedIncrement(LONG volatile* Addend) { return __atomic_add_fetch(Addend, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedDecrement(LONG volatile* Addend) { return __atomic_sub_fetch(Addend, 1, __ATOMIC_SEQ_CST); }
inline LONG InterlockedExchange(LONG volatile* Target, LONG Value) {
  return __atomic_exchange_n(Target, Value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedExchangeAdd(LONG volatile* Addend, LONG Value) {
  return __atomic_fetch_add(Addend, Value, __ATOMIC_SEQ_CST);
}
// Stores Exchange when *Destination equals Comparand; returns the value it found.
inline LONG InterlockedCompareExchange(LONG volatile* Destination, LONG Exchange, LONG Comparand) {
  __atomic_compare_exchange_n(Destination, &Comparand, Exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return Comparand;
}
inline LONGLONG InterlockedIncrement64(LONGLONG volatile* Addend) {
  return __atomic_add_fetch(Addend, 1, __ATOMIC_SEQ_CST);
}
inline LONGLONG InterlockedDecrement64(LONGLONG volatile* Addend) {
  return __atomic_sub_fetch(Addend, 1, __ATOMIC_SEQ_CST);
}
inline LONGLONG InterlockedExchange64(LONGLONG volatile* Target, LONGLONG Value) {
  return __atomic_exchange_n(Target, Value, __ATOMIC_SEQ_CST);
}
inline LONGLONG InterlockedCompareExchange64(LONGLONG volatile* Destination, LONGLONG Exchange, LONGLONG Comparand) {
  __atomic_compare_exchange_n(Destination, &Comparand, Exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return Comparand;
}
inline PVOID InterlockedExchangePointer(PVOID volatile* Target, PVOID Value) {
  return __atomic_exchange_n(Target, Value, __ATOMIC_SEQ_CST);
}
inline PVOID InterlockedCompareExchangePointer(PVOID volatile* Destination, PVOID Exchange, PVOID Comparand) {
  __atomic_compare_exchange_n(Destination, &Comparand, Exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return Comparand;
}

// ---- Time -----------------------------------------------------------------------------------------------

typedef struct _SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
} SYSTEMTIME, *PSYSTEMTIME, *LPSYSTEMTIME;

// All of these read the platform clock: milliseconds, ticks and the wall time move together,
// faster when the clock is sped up and only when stepped in manual mode.
EXTERN_C WINBASEAPI void WINAPI Sleep(DWORD dwMilliseconds);
EXTERN_C WINBASEAPI DWORD WINAPI SleepEx(DWORD dwMilliseconds, BOOL bAlertable);
EXTERN_C WINBASEAPI DWORD WINAPI GetTickCount(void);
EXTERN_C WINBASEAPI ULONGLONG WINAPI GetTickCount64(void);
// The counter runs at 10 MHz (100 ns units, the unit of REFERENCE_TIME).
EXTERN_C WINBASEAPI BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount);
EXTERN_C WINBASEAPI BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency);
EXTERN_C WINBASEAPI void WINAPI GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime);
EXTERN_C WINBASEAPI void WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime);
EXTERN_C WINBASEAPI void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime);
EXTERN_C WINBASEAPI BOOL WINAPI FileTimeToSystemTime(const FILETIME* lpFileTime, LPSYSTEMTIME lpSystemTime);
EXTERN_C WINBASEAPI BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* lpSystemTime, LPFILETIME lpFileTime);

// ---- Files and directories ---------------------------------------------------------------------------------

// Paths: '/' paths are used as they are; a '\' is a separator too.
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define GENERIC_EXECUTE 0x20000000u
#define GENERIC_ALL 0x10000000u
#define FILE_READ_DATA 0x0001
#define FILE_WRITE_DATA 0x0002
#define FILE_APPEND_DATA 0x0004

#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004

#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5

#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_SYSTEM 0x00000004
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
#define FILE_ATTRIBUTE_TEMPORARY 0x00000100
#define INVALID_FILE_ATTRIBUTES 0xFFFFFFFFu

// Accepted. FILE_FLAG_DELETE_ON_CLOSE removes the file when its last handle closes; the
// others (buffering, ordering, overlapped) have no effect: I/O is synchronous.
#define FILE_FLAG_WRITE_THROUGH 0x80000000u
#define FILE_FLAG_OVERLAPPED 0x40000000u
#define FILE_FLAG_NO_BUFFERING 0x20000000u
#define FILE_FLAG_RANDOM_ACCESS 0x10000000u
#define FILE_FLAG_SEQUENTIAL_SCAN 0x08000000u
#define FILE_FLAG_DELETE_ON_CLOSE 0x04000000u
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u

#define FILE_BEGIN 0
#define FILE_CURRENT 1
#define FILE_END 2
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu
#define INVALID_FILE_SIZE 0xFFFFFFFFu

EXTERN_C WINBASEAPI HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                              LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                                              DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
EXTERN_C WINBASEAPI HANDLE WINAPI CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                                              LPSECURITY_ATTRIBUTES lpSecurityAttributes, DWORD dwCreationDisposition,
                                              DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);
// Synchronous only: lpOverlapped must be null.
EXTERN_C WINBASEAPI BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
                                         LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped);
EXTERN_C WINBASEAPI BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite,
                                          LPDWORD lpNumberOfBytesWritten, LPOVERLAPPED lpOverlapped);
EXTERN_C WINBASEAPI DWORD WINAPI SetFilePointer(HANDLE hFile, LONG lDistanceToMove, PLONG lpDistanceToMoveHigh,
                                                DWORD dwMoveMethod);
EXTERN_C WINBASEAPI BOOL WINAPI SetFilePointerEx(HANDLE hFile, LARGE_INTEGER liDistanceToMove,
                                                 PLARGE_INTEGER lpNewFilePointer, DWORD dwMoveMethod);
EXTERN_C WINBASEAPI DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);
EXTERN_C WINBASEAPI BOOL WINAPI GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize);
EXTERN_C WINBASEAPI BOOL WINAPI FlushFileBuffers(HANDLE hFile);
EXTERN_C WINBASEAPI BOOL WINAPI SetEndOfFile(HANDLE hFile);
EXTERN_C WINBASEAPI BOOL WINAPI DeleteFileA(LPCSTR lpFileName);
EXTERN_C WINBASEAPI BOOL WINAPI DeleteFileW(LPCWSTR lpFileName);
EXTERN_C WINBASEAPI DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName);
EXTERN_C WINBASEAPI DWORD WINAPI GetFileAttributesW(LPCWSTR lpFileName);
EXTERN_C WINBASEAPI BOOL WINAPI CreateDirectoryA(LPCSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
EXTERN_C WINBASEAPI BOOL WINAPI CreateDirectoryW(LPCWSTR lpPathName, LPSECURITY_ATTRIBUTES lpSecurityAttributes);
EXTERN_C WINBASEAPI BOOL WINAPI RemoveDirectoryA(LPCSTR lpPathName);
EXTERN_C WINBASEAPI BOOL WINAPI RemoveDirectoryW(LPCWSTR lpPathName);
// The temporary directory with a trailing '/': $TMPDIR, else /tmp.
EXTERN_C WINBASEAPI DWORD WINAPI GetTempPathA(DWORD nBufferLength, LPSTR lpBuffer);
EXTERN_C WINBASEAPI DWORD WINAPI GetTempPathW(DWORD nBufferLength, LPWSTR lpBuffer);
// Makes "<path>/<prefix up to 3 chars><hex>.tmp"; with uUnique 0 the file is created empty.
EXTERN_C WINBASEAPI UINT WINAPI GetTempFileNameA(LPCSTR lpPathName, LPCSTR lpPrefixString, UINT uUnique,
                                                 LPSTR lpTempFileName);
EXTERN_C WINBASEAPI UINT WINAPI GetTempFileNameW(LPCWSTR lpPathName, LPCWSTR lpPrefixString, UINT uUnique,
                                                 LPWSTR lpTempFileName);
EXTERN_C WINBASEAPI DWORD WINAPI GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer);
EXTERN_C WINBASEAPI DWORD WINAPI GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer);
EXTERN_C WINBASEAPI BOOL WINAPI SetCurrentDirectoryA(LPCSTR lpPathName);
EXTERN_C WINBASEAPI BOOL WINAPI SetCurrentDirectoryW(LPCWSTR lpPathName);
EXTERN_C WINBASEAPI DWORD WINAPI GetFullPathNameA(LPCSTR lpFileName, DWORD nBufferLength, LPSTR lpBuffer,
                                                  LPSTR* lpFilePart);
EXTERN_C WINBASEAPI DWORD WINAPI GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength, LPWSTR lpBuffer,
                                                  LPWSTR* lpFilePart);

// ---- Modules -----------------------------------------------------------------------------------------------

// An HMODULE is the module's load base address, as on Windows; null means the main program.
EXTERN_C WINBASEAPI HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName);
EXTERN_C WINBASEAPI HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName);
// Returns the length without the terminator; a short buffer gets a truncated, terminated
// path, the return value nSize and ERROR_INSUFFICIENT_BUFFER.
EXTERN_C WINBASEAPI DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize);
EXTERN_C WINBASEAPI DWORD WINAPI GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize);
EXTERN_C WINBASEAPI HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName);
EXTERN_C WINBASEAPI HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName);
EXTERN_C WINBASEAPI FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName);
EXTERN_C WINBASEAPI BOOL WINAPI FreeLibrary(HMODULE hLibModule);

// ---- Environment -------------------------------------------------------------------------------------------

// Returns the length without the terminator, or (buffer too small) the size needed with it;
// 0 and ERROR_ENVVAR_NOT_FOUND when the variable is not set. A null value deletes it.
EXTERN_C WINBASEAPI DWORD WINAPI GetEnvironmentVariableA(LPCSTR lpName, LPSTR lpBuffer, DWORD nSize);
EXTERN_C WINBASEAPI DWORD WINAPI GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize);
EXTERN_C WINBASEAPI BOOL WINAPI SetEnvironmentVariableA(LPCSTR lpName, LPCSTR lpValue);
EXTERN_C WINBASEAPI BOOL WINAPI SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue);

// ---- Plain string helpers ------------------------------------------------------------------------------------

EXTERN_C WINBASEAPI int WINAPI lstrlenA(LPCSTR lpString);
EXTERN_C WINBASEAPI int WINAPI lstrlenW(LPCWSTR lpString);
EXTERN_C WINBASEAPI LPWSTR WINAPI lstrcpyW(LPWSTR lpString1, LPCWSTR lpString2);
// Copies at most iMaxLength - 1 characters and always terminates.
EXTERN_C WINBASEAPI LPWSTR WINAPI lstrcpynW(LPWSTR lpString1, LPCWSTR lpString2, int iMaxLength);
EXTERN_C WINBASEAPI int WINAPI lstrcmpW(LPCWSTR lpString1, LPCWSTR lpString2);
EXTERN_C WINBASEAPI int WINAPI lstrcmpiW(LPCWSTR lpString1, LPCWSTR lpString2);

// ---- Version -------------------------------------------------------------------------------------------------

// The version the platform reports (control surface: SetWindowsVersion); the platform id is
// VER_PLATFORM_WIN32_NT. dwOSVersionInfoSize must hold the structure's size.
#define VER_PLATFORM_WIN32_NT 2
typedef struct _OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
} OSVERSIONINFOA, *LPOSVERSIONINFOA;
typedef struct _OSVERSIONINFOW {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  WCHAR szCSDVersion[128];
} OSVERSIONINFOW, *LPOSVERSIONINFOW;
EXTERN_C WINBASEAPI BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA lpVersionInformation);
EXTERN_C WINBASEAPI BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW lpVersionInformation);

// ---- Neutral names -------------------------------------------------------------------------------------------

#ifdef UNICODE
#define CreateEvent CreateEventW
#define CreateMutex CreateMutexW
#define CreateSemaphore CreateSemaphoreW
#define CreateFile CreateFileW
#define DeleteFile DeleteFileW
#define GetFileAttributes GetFileAttributesW
#define CreateDirectory CreateDirectoryW
#define RemoveDirectory RemoveDirectoryW
#define GetTempPath GetTempPathW
#define GetTempFileName GetTempFileNameW
#define GetCurrentDirectory GetCurrentDirectoryW
#define SetCurrentDirectory SetCurrentDirectoryW
#define GetFullPathName GetFullPathNameW
#define GetModuleHandle GetModuleHandleW
#define GetModuleFileName GetModuleFileNameW
#define LoadLibrary LoadLibraryW
#define GetEnvironmentVariable GetEnvironmentVariableW
#define SetEnvironmentVariable SetEnvironmentVariableW
#define lstrlen lstrlenW
#define GetVersionEx GetVersionExW
#define OSVERSIONINFO OSVERSIONINFOW
#else
#define CreateEvent CreateEventA
#define CreateMutex CreateMutexA
#define CreateSemaphore CreateSemaphoreA
#define CreateFile CreateFileA
#define DeleteFile DeleteFileA
#define GetFileAttributes GetFileAttributesA
#define CreateDirectory CreateDirectoryA
#define RemoveDirectory RemoveDirectoryA
#define GetTempPath GetTempPathA
#define GetTempFileName GetTempFileNameA
#define GetCurrentDirectory GetCurrentDirectoryA
#define SetCurrentDirectory SetCurrentDirectoryA
#define GetFullPathName GetFullPathNameA
#define GetModuleHandle GetModuleHandleA
#define GetModuleFileName GetModuleFileNameA
#define LoadLibrary LoadLibraryA
#define GetEnvironmentVariable GetEnvironmentVariableA
#define SetEnvironmentVariable SetEnvironmentVariableA
#define lstrlen lstrlenA
#define GetVersionEx GetVersionExA
#define OSVERSIONINFO OSVERSIONINFOA
#endif
