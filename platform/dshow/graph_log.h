// graph_log.h — the graph manager's text log (IGraphBuilder::SetLogFile).
//
// Owned by one FilterGraph. The application hands over a file handle it opened (CreateFileA);
// the log writes one UTF-8 line per graph operation through WriteFile and never closes the
// handle, which stays the application's. A null or invalid handle switches the log off; a
// write that fails is dropped (a full disk must not change what the graph answers).
//
// Line format: "<ms since the log was attached, 8 digits>: <operation>\r\n", time read from the
// platform clock.
//
// Threads: any; mutex_ guards the handle and the time base, and is held across each write so
// that lines from different threads never interleave. Nothing else is called under it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <string>

namespace zel_platform {

class GraphLog {
 public:
  GraphLog() = default;
  GraphLog(const GraphLog&) = delete;
  GraphLog& operator=(const GraphLog&) = delete;

  // Replaces the handle (null / INVALID_HANDLE_VALUE: no log). The old handle is not closed.
  void Attach(HANDLE file);
  bool IsOpen() const;
  // Writes one line; `line` has no line end. Does nothing while no handle is attached.
  void Write(const std::string& line);

 private:
  mutable std::mutex mutex_;
  HANDLE file_ = nullptr;     // guarded by mutex_
  int64_t startTime_ = 0;     // clock time of Attach, 100 ns units; guarded by mutex_
};

// Text helpers for log lines.
std::string LogName(const wchar_t* name);  // quoted UTF-8, "(null)" for null
std::string LogHResult(HRESULT hr);        // "0x8004022D"

}  // namespace zel_platform
