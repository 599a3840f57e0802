// id3v2.cpp — ID3v2 tags at the start of an MP3 file.
//
// Layout: a 10-byte tag header ("ID3", major version, revision, flags, syncsafe size), an
// optional extended header, then frames of a 10-byte header (ID, size, flags) and a body, then
// padding (zero bytes) up to the tag size. Versions 3 and 4 are read; they differ in how a
// frame's size is written.
#include <string>
#include <string_view>

#include "kinds/movie/tags/bounded_reader.h"
#include "kinds/movie/tags/parser_support.h"

namespace tags {
namespace {

constexpr size_t kTagHeaderSize = 10;
constexpr size_t kFrameHeaderSize = 10;
constexpr uint8_t kFlagExtendedHeader = 0x40;

struct Id3Context {
  Id3Context(ByteSource& f, const TagTrace& t) : file(f), trace(t) {}
  ByteSource& file;
  const TagTrace& trace;
  TagReadResult result;
  uint8_t major = 0;
  uint8_t flags = 0;
  uint32_t tagSize = 0;
  std::string tag;  // the tag body as read (shorter than tagSize when the file ends early)
};

// Syncsafe integers carry 7 bits per byte; the high bit of each byte is always clear.
uint32_t Syncsafe(uint32_t raw) {
  return ((raw >> 3) & 0x0FE00000u) | ((raw >> 2) & 0x001FC000u) | ((raw >> 1) & 0x00003F80u) |
         (raw & 0x0000007Fu);
}

// The tag header: "ID3", a major version the frame layout is known for, a syncsafe tag size.
bool ReadTagHeader(Id3Context& c) {
  std::string header = ReadUpTo(c.file, 0, kTagHeaderSize);
  BoundedReader r(header);
  std::string_view magic;
  uint8_t revision;
  uint32_t size;
  if (!r.read(3, &magic) || magic != "ID3" || !r.u8(&c.major) || !r.u8(&revision) ||
      !r.u8(&c.flags) || !r.u32be(&size)) {
    EndWalk(c.result, TagStatus::kNotFound, "no ID3v2 tag header");
    return false;
  }
  // Version 2 has 3-character frames, and version 5 on is declared incompatible: leave both.
  if (c.major != 3 && c.major != 4) {
    EndWalk(c.result, TagStatus::kNotFound,
            "ID3v2." + std::to_string(c.major) + " tags are not read");
    return false;
  }
  c.tagSize = Syncsafe(size);
  return true;
}

// The extended header comes first in the body: v3 gives its size without its own 4 size
// bytes, v4 gives it syncsafe and including them.
bool SkipExtendedHeader(Id3Context& c, BoundedReader& r) {
  if (!(c.flags & kFlagExtendedHeader)) return true;
  uint32_t size;
  if (!r.u32be(&size)) return false;
  uint64_t rest = c.major == 3 ? uint64_t{size} : uint64_t{Syncsafe(size)};
  if (c.major == 4) {
    if (rest < 4) return false;
    rest -= 4;
  }
  return r.skip(rest);
}

// Frame sizes are plain 32-bit numbers in v3 and syncsafe in v4.
uint32_t FrameSize(const Id3Context& c, uint32_t raw) { return c.major == 4 ? Syncsafe(raw) : raw; }

// A frame ID starting with a zero byte is padding: no frame follows it.
bool IsPadding(std::string_view id) { return id[0] == '\0'; }

// The value of a frame: zero bytes before the first copied byte are dropped (the encoding byte
// of a Latin-1 frame), later zero bytes (separators, terminators) become blanks.
std::string FrameValue(std::string_view body) {
  std::string value;
  value.reserve(body.size());
  for (char b : body) {
    if (b != '\0') {
      value.push_back(b);
    } else if (!value.empty()) {
      value.push_back(' ');
    }
  }
  return value;
}

}  // namespace

TagReadResult ReadId3v2Tags(ByteSource& file, const TagTrace& trace) {
  Id3Context c(file, trace);
  if (!ReadTagHeader(c)) return c.result;
  if (c.tagSize == 0) return c.result;
  c.tag = ReadUpTo(file, kTagHeaderSize, c.tagSize);
  TraceLine(trace, "ID3v2.%u tag of %u bytes, %llu read", c.major, c.tagSize,
            static_cast<unsigned long long>(c.tag.size()));  // no %zu: the Windows runtime lacks it

  BoundedReader r(c.tag);
  if (!SkipExtendedHeader(c, r)) {
    return EndWalk(c.result, TagStatus::kTruncated, "extended header does not fit the tag");
  }
  while (r.remaining() >= kFrameHeaderSize) {
    std::string_view id, body;
    uint32_t rawSize = 0;
    uint16_t frameFlags = 0;
    r.read(4, &id);
    r.u32be(&rawSize);
    r.u16be(&frameFlags);
    if (IsPadding(id)) break;
    uint32_t size = FrameSize(c, rawSize);
    if (size == 0) return EndWalk(c.result, TagStatus::kTruncated, "frame of size 0");
    if (!r.read(size, &body)) {
      return EndWalk(c.result, TagStatus::kTruncated, "frame reaches past the tag");
    }
    c.result.items.push_back(std::string(id) + "|");
    c.result.items.push_back(FrameValue(body));
  }
  return c.result;
}

}  // namespace tags
