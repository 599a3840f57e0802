// debug.h — the library's diagnostic lines on the process's standard output.
//
// One process-wide level: -1 until a caller sets it, then 0 or 1; output only at 1. The most
// recent caller decides for the whole process. Any thread may print; no lock is taken, so
// lines of different threads may interleave. Wide text is converted to UTF-8 and written with
// the byte functions: glibc fixes a stream's orientation at its first use, so nothing here
// ever calls a wide output function on stdout. Texts are printed as given ("%" included),
// except by the functions that take a format.
#pragma once

#include <windows.h>

void SetDebugLevel(int level);
int GetDebugLevel();

void DebugPrint(const char* format, ...)
#if defined(__GNUC__)  // GCC and Clang check the arguments against the format; MSVC cannot
    __attribute__((format(printf, 1, 2)))
#endif
    ;
void DebugLine(const char* text);
void DebugPrintW(const WCHAR* text);
void DebugLineW(const WCHAR* text);
void DebugNamedLine(const char* name, const char* text);
void DebugNamedLineW(const char* name, const WCHAR* text);
void DebugPrintInt(const char* format, int value);
void DebugLineInt(const char* format, int value);

// Lines printed whatever the level (failures the library always reports).
void AlwaysPrint(const char* text);
void AlwaysPrintW(const WCHAR* text);
