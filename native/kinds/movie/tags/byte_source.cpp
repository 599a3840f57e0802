// byte_source.cpp — the memory source and the bounded read shared by every parser. The file
// source is in file_source.cpp, so the parsers alone (the fuzz targets) need no file API.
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
