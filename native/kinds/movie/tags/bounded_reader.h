// bounded_reader.h — a cursor over bytes already read, for the tag and chapter parsers.
//
// Every read checks the bytes that remain: a read that does not fit fails, returns false and
// leaves the cursor where it was, so a length field from the file can never make a parser read
// outside its buffer. The reader does not own the bytes; it is used on one thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace tags {

class BoundedReader {
 public:
  BoundedReader() = default;
  explicit BoundedReader(std::string_view bytes) : bytes_(bytes) {}

  size_t pos() const { return pos_; }
  size_t size() const { return bytes_.size(); }
  size_t remaining() const { return bytes_.size() - pos_; }
  bool atEnd() const { return pos_ >= bytes_.size(); }
  std::string_view bytes() const { return bytes_; }
  std::string_view rest() const { return bytes_.substr(pos_); }

  bool seek(size_t pos) {
    if (pos > bytes_.size()) return false;
    pos_ = pos;
    return true;
  }
  bool skip(uint64_t n) {
    if (n > remaining()) return false;
    pos_ += static_cast<size_t>(n);
    return true;
  }
  bool read(uint64_t n, std::string_view* out) {
    if (n > remaining()) return false;
    *out = bytes_.substr(pos_, static_cast<size_t>(n));
    pos_ += static_cast<size_t>(n);
    return true;
  }
  // A reader over the next n bytes; this one moves past them.
  bool sub(uint64_t n, BoundedReader* out) {
    std::string_view part;
    if (!read(n, &part)) return false;
    *out = BoundedReader(part);
    return true;
  }

  bool u8(uint8_t* v) { return readInt(1, false, v); }
  bool u16be(uint16_t* v) { return readInt(2, false, v); }
  bool u16le(uint16_t* v) { return readInt(2, true, v); }
  bool u32be(uint32_t* v) { return readInt(4, false, v); }
  bool u32le(uint32_t* v) { return readInt(4, true, v); }
  bool u64be(uint64_t* v) { return readInt(8, false, v); }
  bool u64le(uint64_t* v) { return readInt(8, true, v); }
  // An unsigned big-endian number of n bytes (0 to 8).
  bool uintBe(size_t n, uint64_t* v) {
    if (n > 8) return false;
    return readInt(n, false, v);
  }

 private:
  template <typename T>
  bool readInt(size_t n, bool littleEndian, T* v) {
    if (n > remaining()) return false;
    uint64_t value = 0;
    for (size_t i = 0; i < n; ++i) {
      uint64_t b = static_cast<uint8_t>(bytes_[pos_ + (littleEndian ? n - 1 - i : i)]);
      value = (value << 8) | b;
    }
    pos_ += n;
    *v = static_cast<T>(value);
    return true;
  }

  std::string_view bytes_;
  size_t pos_ = 0;
};

}  // namespace tags
