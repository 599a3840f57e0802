// ogg.cpp — the Vorbis comment header of an Ogg file.
//
// An Ogg stream is a run of pages ("OggS", version 0, header type, granule position, serial
// number, sequence number, checksum, segment count, segment table, data); the lacing values of
// the segment table cut the data into packets, a value below 255 ending one. A Vorbis stream's
// first packet is its identification header, the second its comment header: 0x03 "vorbis", the
// vendor string, a count of comments, each a length-prefixed "NAME=value" text (lengths 32-bit
// little-endian).
#include <string>
#include <string_view>

#include "kinds/movie/tags/bounded_reader.h"
#include "kinds/movie/tags/parser_support.h"

namespace tags {
namespace {

// Only the start of the file is read: the headers come first, right after the first page.
constexpr uint64_t kOggWindow = 4096;
constexpr size_t kPageHeaderSize = 27;
constexpr uint8_t kBeginningOfStream = 0x02;

struct OggContext {
  OggContext(ByteSource& f, const TagTrace& t) : file(f), trace(t) {}
  ByteSource& file;
  const TagTrace& trace;
  TagReadResult result;
  bool haveStream = false;
  uint32_t serial = 0;
  int packetIndex = 0;
  std::string packet;         // the packet being gathered
  bool commentWhole = false;  // the comment packet ended inside the window
};

struct PageHeader {
  uint8_t version = 0;
  uint8_t type = 0;
  uint32_t serial = 0;
  std::string_view lacing;
};

// Every page starts with the capture pattern "OggS" and, in version 0, 27 fixed bytes.
bool ReadPageHeader(BoundedReader& r, PageHeader* page) {
  std::string_view capture;
  uint8_t segments;
  if (!r.read(4, &capture) || capture != "OggS" || !r.u8(&page->version) || !r.u8(&page->type) ||
      !r.skip(8) || !r.u32le(&page->serial) || !r.skip(8) || !r.u8(&segments)) {
    return false;
  }
  return page->version == 0 && r.read(segments, &page->lacing);
}

// A Vorbis stream begins with a page that opens the stream with the identification header.
bool StartsVorbisStream(const PageHeader& page, std::string_view data) {
  return (page.type & kBeginningOfStream) && data.substr(0, 7) == std::string_view("\x01vorbis", 7);
}

// Adds a page's segments to the packets of the chosen stream; true once the comment packet
// is whole. Segments cut off by the end of the window add what was read.
bool GatherPackets(OggContext& c, const PageHeader& page, std::string_view data) {
  size_t at = 0;
  for (char lace : page.lacing) {
    size_t length = static_cast<uint8_t>(lace);
    std::string_view segment = data.substr(std::min(at, data.size()), length);
    at += length;
    if (c.packetIndex == 1) c.packet.append(segment);
    if (length < 255) {
      if (c.packetIndex == 1) return c.commentWhole = true;
      ++c.packetIndex;
    }
  }
  return false;
}

// The comment header: type 3, "vorbis", the vendor string (skipped), then the comments.
void ReadComments(OggContext& c) {
  BoundedReader r(c.packet);
  std::string_view magic, vendor;
  uint32_t vendorLength, count;
  if (!r.read(7, &magic) || magic != std::string_view("\x03vorbis", 7)) {
    EndWalk(c.result, TagStatus::kNotFound, "no Vorbis comment header");
    return;
  }
  if (!r.u32le(&vendorLength) || !r.read(vendorLength, &vendor) || !r.u32le(&count)) {
    EndWalk(c.result, TagStatus::kTruncated, "comment header cut off before its comments");
    return;
  }
  TraceLine(c.trace, "vendor of %u bytes, %u comments", vendorLength, count);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t length;
    std::string_view text;
    if (!r.u32le(&length) || !r.read(length, &text)) {
      EndWalk(c.result, TagStatus::kTruncated, "comment cut off");
      return;
    }
    // A comment is NAME=value; one without "=" ends the comments.
    size_t equals = text.find('=');
    if (equals == std::string_view::npos) {
      EndWalk(c.result, TagStatus::kTruncated, "comment without '='");
      return;
    }
    c.result.items.push_back(std::string(text.substr(0, equals)));
    c.result.items.push_back(std::string(text.substr(equals + 1)) + "|");
  }
}

}  // namespace

TagReadResult ReadOggTags(ByteSource& file, const TagTrace& trace) {
  OggContext c(file, trace);
  std::string window = ReadUpTo(file, 0, kOggWindow);
  BoundedReader r(window);
  if (window.compare(0, 4, "OggS") != 0) {
    return EndWalk(c.result, TagStatus::kNotFound, "not an Ogg stream");
  }
  while (r.remaining() >= kPageHeaderSize && !c.commentWhole) {
    PageHeader page;
    if (!ReadPageHeader(r, &page)) break;
    size_t dataSize = 0;
    for (char lace : page.lacing) dataSize += static_cast<uint8_t>(lace);
    std::string_view data = r.rest().substr(0, dataSize);
    bool cut = data.size() < dataSize;
    r.skip(data.size());
    if (!c.haveStream && StartsVorbisStream(page, data)) {
      c.haveStream = true;
      c.serial = page.serial;
    }
    if (c.haveStream && page.serial == c.serial) GatherPackets(c, page, data);
    if (cut) break;
  }
  if (!c.haveStream) return EndWalk(c.result, TagStatus::kNotFound, "no Vorbis stream");
  if (c.packetIndex < 1 || c.packet.empty()) {
    return EndWalk(c.result, TagStatus::kNotFound, "no comment header in the first pages");
  }
  ReadComments(c);
  return c.result;
}

}  // namespace tags
