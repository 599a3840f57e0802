// graph_log.cpp — see graph_log.h.
#include "dshow/graph_log.h"

#include <cinttypes>
#include <cstdio>

#include <zel_text.h>

#include "kernel/clock.h"

namespace zel_platform {

namespace {
bool IsUsableHandle(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
}  // namespace

void GraphLog::Attach(HANDLE file) {
  std::lock_guard<std::mutex> lock(mutex_);
  file_ = IsUsableHandle(file) ? file : nullptr;
  startTime_ = NowIn100ns();
}

bool GraphLog::IsOpen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return file_ != nullptr;
}

void GraphLog::Write(const std::string& line) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (file_ == nullptr) return;
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%08" PRId64 ": ", (NowIn100ns() - startTime_) / k100nsPerMs);
  std::string text = stamp + line + "\r\n";
  DWORD written = 0;
  // A failed write (the handle was closed behind our back, the disk is full) loses the line
  // and nothing else.
  WriteFile(file_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::string LogName(const wchar_t* name) {
  if (name == nullptr) return "(null)";
  return "\"" + WideToUtf8(std::wstring(name)) + "\"";
}

std::string LogHResult(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08" PRIX32, static_cast<uint32_t>(hr));
  return text;
}

}  // namespace zel_platform
