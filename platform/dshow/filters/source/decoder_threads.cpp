// decoder_threads.cpp — the decoders' thread bound.
#include "dshow/filters/source/decoder_threads.h"

#include <winbase.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

namespace zel_platform {

namespace {

// Works out the bound afresh on each call and keeps nothing but the override, so a changed
// variable or override counts from the next call on.
std::atomic<int> g_override{0};  // 0: none

// ZEL_DECODER_THREADS as a positive number, else 0.
int EnvironmentLimit() {
  char text[16] = {};
  const DWORD n = GetEnvironmentVariableA("ZEL_DECODER_THREADS", text, sizeof text);
  // A value that does not fit comes back as the size it needs, so it counts as unset.
  if (n == 0 || n >= sizeof text) return 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  // The text must be a number to its end: "8" gives 8, "8x" gives 0 and "40" is cut to 16.
  return end != text && *end == '\0' && v > 0 ? static_cast<int>(std::min<long>(v, kMaxDecoderThreads)) : 0;
}

}  // namespace

int DecoderThreadLimit() {
  if (const int fixed = g_override.load(); fixed > 0) return fixed;
  if (const int env = EnvironmentLimit(); env > 0) return env;
  const int cores = static_cast<int>(std::thread::hardware_concurrency());
  // hardware_concurrency may return 0 when the count is unknown; that becomes 1.
  return std::clamp(cores, 1, kMaxDecoderThreads);
}

void SetDecoderThreadLimitOverride(int n) { g_override = std::max(n, 0); }

}  // namespace zel_platform
