// winuser.h — the Win32 user interface as zel and the launcher see it on Linux.
//
// Implemented in platform/user/ (libplatform.so). The header is kept in sections, one per
// area of the user interface; each section says what stands behind it on this machine:
//   - show commands (SW_*): the values a program passes to ShellExecute or ShowWindow;
//   - message boxes: MessageBoxA/W, written to standard error (the form is described there).
// Windows and window classes, messages, hooks and the other areas of the user interface get
// their own sections below these as they are added.
//
// Threads: every function may be called from any thread.
#pragma once

#include <windef.h>
#include <winerror.h>

// ---- Show commands ------------------------------------------------------------------------------

// There is no desktop to show a window on; the values are carried where an API takes one.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10
#define SW_FORCEMINIMIZE 11
#define SW_MAX 11

// ---- Message boxes ------------------------------------------------------------------------------

// Nobody can answer a dialog here. A message box is written as exactly one line on standard
// error, in one write, so that lines from several threads never interleave:
//
//     MessageBox "<caption>" "<text>"
//
// Caption and text are copied byte for byte (UTF-8 for the W form) except for these escapes:
// a backslash is written \\, a double quote \", a line feed \n, a carriage return \r, a tab
// \t, and any other byte below 0x20 (and 0x7F) as \xHH with two lower-case hex digits. A null
// caption is written as "Error", a null text as "". The owner window is not used.
//
// The return value is the button a user would get by pressing Enter: the default button of
// the box (MB_DEFBUTTON1..4 counting the buttons of the MB_TYPEMASK set, MB_HELP as the last
// one; a default beyond the last button means the first). An unknown button set returns 0
// with ERROR_INVALID_PARAMETER and writes nothing.

// Button sets (MB_TYPEMASK).
#define MB_OK 0x00000000L
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#define MB_CANCELTRYCONTINUE 0x00000006L

// Icons (MB_ICONMASK); accepted, not shown.
#define MB_ICONHAND 0x00000010L
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONASTERISK 0x00000040L
#define MB_USERICON 0x00000080L
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_ICONSTOP MB_ICONHAND

// Default button (MB_DEFMASK).
#define MB_DEFBUTTON1 0x00000000L
#define MB_DEFBUTTON2 0x00000100L
#define MB_DEFBUTTON3 0x00000200L
#define MB_DEFBUTTON4 0x00000300L

// Modality and the rest; accepted, no effect here.
#define MB_APPLMODAL 0x00000000L
#define MB_SYSTEMMODAL 0x00001000L
#define MB_TASKMODAL 0x00002000L
#define MB_HELP 0x00004000L
#define MB_NOFOCUS 0x00008000L
#define MB_SETFOREGROUND 0x00010000L
#define MB_DEFAULT_DESKTOP_ONLY 0x00020000L
#define MB_TOPMOST 0x00040000L
#define MB_RIGHT 0x00080000L
#define MB_RTLREADING 0x00100000L
#define MB_SERVICE_NOTIFICATION 0x00200000L

#define MB_TYPEMASK 0x0000000FL
#define MB_ICONMASK 0x000000F0L
#define MB_DEFMASK 0x00000F00L
#define MB_MODEMASK 0x00003000L
#define MB_MISCMASK 0x0000C000L

// Dialog answers.
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDCLOSE 8
#define IDHELP 9
#define IDTRYAGAIN 10
#define IDCONTINUE 11
#define IDTIMEOUT 32000

EXTERN_C WINUSERAPI int WINAPI MessageBoxA(HWND hWnd, LPCSTR lpText, LPCSTR lpCaption, UINT uType);
EXTERN_C WINUSERAPI int WINAPI MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);

// ---- Neutral names ------------------------------------------------------------------------------

#ifdef UNICODE
#define MessageBox MessageBoxW
#else
#define MessageBox MessageBoxA
#endif
