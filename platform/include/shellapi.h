// shellapi.h — ShellExecute as the launcher sees it on Linux.
//
// Implemented in platform/shell/ (libplatform.so). There is no shell behind it: nothing here
// ever runs /bin/sh or any other command interpreter, so no character in a parameter can run
// anything. ShellExecute may be called from any thread; it keeps no state.
//
// What ShellExecuteA/W do with their arguments:
//  - lpOperation: null, "" or "open" (any case) opens; any other verb has no association
//    here and returns SE_ERR_NOASSOC.
//  - lpDirectory: the working directory of the started program; null or "" means the current
//    directory. A directory that does not exist returns SE_ERR_PNF.
//  - lpFile: a name with a '/' is a path, taken relative to the working directory when it is
//    not absolute. A bare name is looked for in the working directory first, then in each
//    directory of PATH (there only an executable regular file counts).
//      * An executable regular file is a program: it is started in the working directory,
//        with the split parameters as its arguments (argv[0] is lpFile as given), the
//        caller's environment, default signal handling and no blocked signals.
//      * Anything else that exists is a document: it is handed, as an absolute path and as
//        the only argument, to the desktop's opener (xdg-open, found on PATH), started in the
//        working directory the same way; lpParameters is not used for documents. Without an
//        opener the result is SE_ERR_NOASSOC.
//      * Nothing found: SE_ERR_FNF, or SE_ERR_PNF when the directory part does not exist.
//  - lpParameters: split into arguments by the rules below.
//  - hwnd and nShowCmd: there is no window to own or show; accepted, not used.
//
// The started program is not a child of the caller (it is started through a short-lived
// intermediate process that the call waits for), so the caller never has to reap it, as on
// Windows, where ShellExecute hands back no process.
//
// Result: as on Windows, an HINSTANCE whose value is greater than 32 when the program was
// started (the program's own exit status is never part of it), and otherwise one of the values
// below 32: 0 (out of memory or resources), SE_ERR_FNF, SE_ERR_PNF, SE_ERR_ACCESSDENIED
// (no permission to run it, and any other refusal of the system), SE_ERR_OOM, ERROR_BAD_FORMAT
// (not a program the system can run), SE_ERR_SHARE (the file is being written) or
// SE_ERR_NOASSOC. ShellExecuteW converts its text to UTF-8 (the ANSI code page) first.
//
// Splitting the parameter text into arguments:
//  - Blanks (space and tab) outside double quotes separate arguments; runs of blanks count
//    as one, and blanks at either end make no argument.
//  - A double quote starts or ends a quoted part; inside it blanks are ordinary characters.
//    The quotes themselves are not part of the argument, and a quoted part may sit inside a
//    word: a"b c"d is the one argument  ab cd.  "" outside quotes is an empty argument.
//  - Inside a quoted part, two double quotes "" stand for one literal double quote, and the
//    quoted part goes on. So a quote is written by quoting the whole argument and doubling
//    each quote in it:  say "hi"  is written  "say ""hi""".
//  - Every other character, the backslash included, stands for itself. A quoted part still
//    open at the end of the text ends there.
// Writing each argument that is empty or holds a blank, a tab or a quote as a quoted part in
// this way (and the others as they are), joined by single blanks, gives back exactly the same
// arguments: that is how a program's own command line is written for WinMain here.
#pragma once

#include <windef.h>
#include <winerror.h>
#include <winuser.h>

// Failure values of ShellExecute (all below 33).
#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_SHARE 26
#define SE_ERR_ASSOCINCOMPLETE 27
#define SE_ERR_DDETIMEOUT 28
#define SE_ERR_DDEFAIL 29
#define SE_ERR_DDEBUSY 30
#define SE_ERR_NOASSOC 31
#define SE_ERR_DLLNOTFOUND 32

EXTERN_C WINBASEAPI HINSTANCE WINAPI ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile,
                                                   LPCSTR lpParameters, LPCSTR lpDirectory, INT nShowCmd);
EXTERN_C WINBASEAPI HINSTANCE WINAPI ShellExecuteW(HWND hwnd, LPCWSTR lpOperation, LPCWSTR lpFile,
                                                   LPCWSTR lpParameters, LPCWSTR lpDirectory, INT nShowCmd);

#ifdef UNICODE
#define ShellExecute ShellExecuteW
#else
#define ShellExecute ShellExecuteA
#endif
