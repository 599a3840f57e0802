// file_source.cpp — the tag and chapter parsers' file source, on the wide file API, so a name
// the ANSI code page lacks still opens.
#include "kinds/movie/tags/byte_source.h"

#include <algorithm>

namespace tags {

std::unique_ptr<FileSource> FileSource::Open(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  LARGE_INTEGER end{};
  if (!GetFileSizeEx(file, &end) || end.QuadPart < 0) {  // a pipe or device has no size
    CloseHandle(file);
    return nullptr;
  }
  return std::unique_ptr<FileSource>(new FileSource(file, static_cast<uint64_t>(end.QuadPart)));
}

FileSource::~FileSource() { CloseHandle(file_); }

size_t FileSource::readAt(uint64_t offset, void* dst, size_t n) {
  if (offset >= size_) return 0;
  n = static_cast<size_t>(std::min<uint64_t>(n, size_ - offset));
  LARGE_INTEGER at{};
  at.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(file_, at, nullptr, FILE_BEGIN)) return 0;
  size_t total = 0;
  while (total < n) {
    // ReadFile counts in DWORDs: a larger request goes in pieces.
    const DWORD want = static_cast<DWORD>(std::min<size_t>(n - total, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(file_, static_cast<char*>(dst) + total, want, &got, nullptr) || got == 0) break;
    total += got;  // end of file or a read error: what was read is all there is
  }
  return total;
}

}  // namespace tags
