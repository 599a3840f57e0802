// byte_source.cpp — memory and file sources for the tag and chapter parsers.
#include "kinds/movie/tags/byte_source.h"

#include <algorithm>
#include <cstring>

namespace tags {

// Short reads are normal: with 10 bytes held, asking for 4 at offset 8 copies 2. The offset test
// comes first so that the subtraction cannot wrap.
size_t MemorySource::readAt(uint64_t offset, void* dst, size_t n) {
  if (offset >= bytes_.size()) return 0;
  size_t count = static_cast<size_t>(std::min<uint64_t>(n, bytes_.size() - offset));
  std::memcpy(dst, bytes_.data() + offset, count);
  return count;
}

// Size is measured once, here. The new object takes over the open file and closes it in its
// destructor; the failure exits close it themselves.
std::unique_ptr<FileSource> FileSource::Open(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return nullptr;
  if (fseeko(file, 0, SEEK_END) != 0) {
    std::fclose(file);
    return nullptr;
  }
  off_t end = ftello(file);
  if (end < 0) {
    std::fclose(file);
    return nullptr;
  }
  return std::unique_ptr<FileSource>(new FileSource(file, static_cast<uint64_t>(end)));
}

FileSource::~FileSource() { std::fclose(file_); }

size_t FileSource::readAt(uint64_t offset, void* dst, size_t n) {
  if (offset >= size_) return 0;
  n = static_cast<size_t>(std::min<uint64_t>(n, size_ - offset));
  if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) return 0;
  size_t total = 0;
  // fread may deliver less than asked, so reading goes on until the count is met or nothing more
  // comes.
  while (total < n) {
    size_t got = std::fread(static_cast<char*>(dst) + total, 1, n - total, file_);
    if (got == 0) break;  // end of file or a read error: what was read is all there is
    total += got;
  }
  return total;
}

// The buffer is capped by what the source holds, then trimmed to what was read: size 100, offset
// 90 and max 64 give at most 10 bytes.
std::string ReadUpTo(ByteSource& source, uint64_t offset, uint64_t max) {
  uint64_t size = source.size();
  if (offset >= size) return {};
  std::string bytes(static_cast<size_t>(std::min(max, size - offset)), '\0');
  bytes.resize(source.readAt(offset, bytes.data(), bytes.size()));
  return bytes;
}

}  // namespace tags
