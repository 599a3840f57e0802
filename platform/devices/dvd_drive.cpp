// dvd_drive.cpp — the DVD drive of dvd_drive.h.
#include "devices/dvd_drive.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>

namespace zel_platform {

namespace {

// Answers for the disc by checking a path chosen from two sources: loaded, which wins whenever it
// has a value, and otherwise the environment. DvdDiscPath checks the path anew on every call, so a
// disc folder that has vanished reads as an empty drive.
std::mutex driveLock;
// Set by the control surface; nullopt: the environment decides.
std::optional<std::string> loaded;

bool HasVideoManager(const std::filesystem::path& folder) {
  std::error_code ec;
  // The error_code overload gives false on a failed lookup instead of throwing.
  return std::filesystem::is_regular_file(folder / "VIDEO_TS.IFO", ec) ||
         std::filesystem::is_regular_file(folder / "video_ts.ifo", ec);
}

}  // namespace

bool IsDvdDisc(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  const std::filesystem::path p(path);
  if (std::filesystem::is_regular_file(p, ec)) return true;  // an image; libdvdread reads its file system
  if (!std::filesystem::is_directory(p, ec)) return false;
  return HasVideoManager(p / "VIDEO_TS") || HasVideoManager(p / "video_ts") || HasVideoManager(p);
}

std::string DvdDiscPath() {
  std::string path;
  {
    std::lock_guard<std::mutex> hold(driveLock);
    if (loaded.has_value()) {
      path = *loaded;
    } else if (const char* env = std::getenv("ZEL_DVD_DISC")) {
      path = env;
    }
  }
  return IsDvdDisc(path) ? path : std::string();
}

void LoadDvdDisc(const std::string& path) {
  std::lock_guard<std::mutex> hold(driveLock);
  loaded = path;
}

void EjectDvdDisc() {
  std::lock_guard<std::mutex> hold(driveLock);
  // An empty string, not nullopt: loaded still has a value, so the environment is not consulted,
  // and IsDvdDisc rejects the empty path.
  loaded = std::string();
}

void ResetDvdDrive() {
  std::lock_guard<std::mutex> hold(driveLock);
  loaded.reset();
}

}  // namespace zel_platform
