/*
 * Each diagnostic call tests one shared level before it reads its text; the two always-printing
 * functions skip that test. Plain and wide text ends in one helper that writes and flushes, while
 * formatted output goes to the same stream through stdio.
 */
#include "graph/debug.h"

#include <zel_text.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

namespace {

// Relaxed access is enough, since the level publishes no other data.
std::atomic<int> debugLevel{-1};

bool Enabled() { return debugLevel.load(std::memory_order_relaxed) == 1; }

void WriteBytes(const char* text, size_t n) {
  fwrite(text, 1, n, stdout);
  // Flushed per piece, so text shows at once even when stdout is a fully buffered file or pipe.
  fflush(stdout);
}

void WriteText(const char* text) { WriteBytes(text, strlen(text)); }

void WriteWide(const WCHAR* text) {
  // Null writes nothing, so DebugLineW(nullptr) still ends its line; the narrow path needs
  // non-null text for strlen.
  if (text == nullptr) return;
  std::string utf8 = zel_platform::WideToUtf8(text, wcslen(text));
  WriteBytes(utf8.data(), utf8.size());
}

}  // namespace

void SetDebugLevel(int level) { debugLevel.store(level, std::memory_order_relaxed); }

int GetDebugLevel() { return debugLevel.load(std::memory_order_relaxed); }

void DebugPrint(const char* format, ...) {
  if (!Enabled()) return;
  va_list ap;
  va_start(ap, format);
  vfprintf(stdout, format, ap);
  va_end(ap);
  fflush(stdout);
}

void DebugLine(const char* text) {
  if (!Enabled()) return;
  WriteText(text);
  WriteText("\n");
}

void DebugPrintW(const WCHAR* text) {
  if (!Enabled()) return;
  WriteWide(text);
}

void DebugLineW(const WCHAR* text) {
  if (!Enabled()) return;
  WriteWide(text);
  WriteText("\n");
}

void DebugNamedLine(const char* name, const char* text) {
  if (!Enabled()) return;
  WriteText(name);
  WriteText(": ");
  WriteText(text);
  WriteText("\n");
}

void DebugNamedLineW(const char* name, const WCHAR* text) {
  if (!Enabled()) return;
  WriteText(name);
  WriteText(": ");
  WriteWide(text);
  WriteText("\n");
}

// The format must consume exactly one int, as "%d" does.
void DebugPrintInt(const char* format, int value) {
  if (!Enabled()) return;
  fprintf(stdout, format, value);
  fflush(stdout);
}

void DebugLineInt(const char* format, int value) {
  if (!Enabled()) return;
  fprintf(stdout, format, value);
  // The newline's flush also pushes out the number before it.
  WriteText("\n");
}

void AlwaysPrint(const char* text) { WriteText(text); }
void AlwaysPrintW(const WCHAR* text) { WriteWide(text); }
