// fixture_builders.h — byte-by-byte builders for the tag and chapter fixtures: big- and
// little-endian numbers, ID3v2 frames, MP4 atoms, Ogg pages, EBML elements, ASF objects.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "kinds/movie/tags/tag_reader.h"

namespace tags_test {

using Bytes = std::string;

inline Bytes Be(uint64_t v, int width) {
  Bytes b;
  for (int i = width - 1; i >= 0; --i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return b;
}
inline Bytes Le(uint64_t v, int width) {
  Bytes b;
  for (int i = 0; i < width; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return b;
}
inline Bytes Be32(uint64_t v) { return Be(v, 4); }
inline Bytes Be16(uint64_t v) { return Be(v, 2); }
inline Bytes Le32(uint64_t v) { return Le(v, 4); }
inline Bytes Le16(uint64_t v) { return Le(v, 2); }
inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b += p;
  return b;
}

// ---- ID3v2 -------------------------------------------------------------------------------
inline Bytes Syncsafe(uint32_t v) {
  return Bytes{static_cast<char>((v >> 21) & 0x7F), static_cast<char>((v >> 14) & 0x7F),
               static_cast<char>((v >> 7) & 0x7F), static_cast<char>(v & 0x7F)};
}
// A frame: v3 writes its size as a plain number, v4 syncsafe.
inline Bytes Id3Frame(int major, const Bytes& id, const Bytes& body) {
  return id + (major == 4 ? Syncsafe(body.size()) : Be32(body.size())) + Bytes(2, '\0') + body;
}
inline Bytes Id3Tag(int major, const Bytes& body, uint8_t flags = 0) {
  return Bytes("ID3") + static_cast<char>(major) + '\0' + static_cast<char>(flags) +
         Syncsafe(body.size()) + body;
}

// ---- MP4 ---------------------------------------------------------------------------------
inline Bytes Atom(const Bytes& type, const Bytes& body) {
  return Be32(8 + body.size()) + type + body;
}
inline Bytes Atom64(const Bytes& type, const Bytes& body) {
  return Be32(1) + type + Be(16 + body.size(), 8) + body;
}
inline Bytes FullAtom(const Bytes& type, int version, const Bytes& body) {
  return Atom(type, Bytes(1, static_cast<char>(version)) + Bytes(3, '\0') + body);
}
// An item-list item holding one data atom (type indicator 1: UTF-8, locale 0).
inline Bytes IlstItem(const Bytes& type, const Bytes& text) {
  return Atom(type, Atom("data", Be32(1) + Be32(0) + text));
}
// A QuickTime user-data text atom: text length, language, text.
inline Bytes UserText(const Bytes& type, const Bytes& text) {
  return Atom(type, Be16(text.size()) + Be16(0) + text);
}
// A chapter text sample: 16-bit length, then the text.
inline Bytes TextSample(const Bytes& text) { return Be16(text.size()) + text; }

// ---- Ogg ---------------------------------------------------------------------------------
// One page holding the given segments' data; lacing values as given (the checksum is not read
// by the parser and left zero).
inline Bytes OggPage(uint32_t serial, uint8_t type, uint32_t sequence,
                     const std::vector<uint8_t>& lacing, const Bytes& data) {
  Bytes page = Bytes("OggS") + '\0' + static_cast<char>(type) + Le(0, 8) + Le32(serial) +
               Le32(sequence) + Le32(0) + static_cast<char>(lacing.size());
  for (uint8_t l : lacing) page.push_back(static_cast<char>(l));
  return page + data;
}
// Lacing values for one packet that ends on this page.
inline std::vector<uint8_t> Lacing(size_t size) {
  std::vector<uint8_t> lacing(size / 255, 255);
  lacing.push_back(static_cast<uint8_t>(size % 255));
  return lacing;
}
inline Bytes VorbisIdHeader() {
  return Bytes("\x01vorbis", 7) + Le32(0) + Bytes(1, 2) + Le32(44100) + Le32(0) + Le32(128000) +
         Le32(0) + Bytes(1, '\xB8') + Bytes(1, 1);
}
inline Bytes VorbisCommentHeader(const Bytes& vendor, const std::vector<Bytes>& comments,
                                 int64_t count = -1) {
  Bytes h = Bytes("\x03vorbis", 7) + Le32(vendor.size()) + vendor +
            Le32(count < 0 ? comments.size() : static_cast<uint64_t>(count));
  for (const Bytes& c : comments) h += Le32(c.size()) + c;
  return h + Bytes(1, 1);  // framing bit
}
// A Vorbis file's first two pages: the identification header, then the comment header.
inline Bytes OggVorbisFile(const Bytes& commentHeader, uint32_t serial = 0x1234) {
  Bytes id = VorbisIdHeader();
  return OggPage(serial, 0x02, 0, Lacing(id.size()), id) +
         OggPage(serial, 0x00, 1, Lacing(commentHeader.size()), commentHeader);
}

// ---- EBML --------------------------------------------------------------------------------
// An ID is written as its bytes (the length marker is part of the value).
inline Bytes EbmlId(uint64_t id) {
  int width = 1;
  while (width < 8 && (id >> (8 * width)) != 0) ++width;
  return Be(id, width);
}
// A size as an EBML number of the given width (0: the shortest that holds it).
inline Bytes EbmlSize(uint64_t size, int width = 0) {
  if (width == 0) {
    width = 1;
    while (width < 8 && size >= (uint64_t{1} << (7 * width)) - 1) ++width;
  }
  uint64_t marked = size | (uint64_t{1} << (7 * width));
  return Be(marked, width);
}
inline Bytes Ebml(uint64_t id, const Bytes& data, int sizeWidth = 0) {
  return EbmlId(id) + EbmlSize(data.size(), sizeWidth) + data;
}
inline Bytes EbmlUint(uint64_t id, uint64_t v, int width) { return Ebml(id, Be(v, width)); }

constexpr uint64_t kEbml = 0x1A45DFA3, kSegment = 0x18538067, kSeekHead = 0x114D9B74,
                   kSeek = 0x4DBB, kSeekIdId = 0x53AB, kSeekPosition = 0x53AC, kVoid = 0xEC,
                   kTags = 0x1254C367, kTag = 0x7373, kTargets = 0x63C0, kTagTrackUid = 0x63C5,
                   kTargetTypeValue = 0x68CA, kSimpleTag = 0x67C8, kTagName = 0x45A3,
                   kTagLanguage = 0x447A, kTagString = 0x4487, kChapters = 0x1043A770,
                   kEditionEntry = 0x45B9, kChapterAtom = 0xB6, kChapterUid = 0x73C4,
                   kChapterTimeStart = 0x91, kChapterDisplay = 0x80, kChapString = 0x85,
                   kChapLanguage = 0x437C;

inline Bytes EbmlHeader() { return Ebml(kEbml, Ebml(0x4282, "matroska")); }
inline Bytes SeekEntry(uint64_t id, uint64_t position) {
  return Ebml(kSeek, Ebml(kSeekIdId, EbmlId(id)) + EbmlUint(kSeekPosition, position, 4));
}
// A Matroska file: EBML header, Segment { SeekHead naming `target` at its position, the
// elements between, the target element }. Positions count from the Segment's data.
inline Bytes MatroskaFile(uint64_t targetId, const Bytes& between, const Bytes& target) {
  Bytes seekHeadOfZero = Ebml(kSeekHead, SeekEntry(targetId, 0));
  uint64_t position = seekHeadOfZero.size() + between.size();
  Bytes segment = Ebml(kSeekHead, SeekEntry(targetId, position)) + between + target;
  return EbmlHeader() + Ebml(kSegment, segment, 8);
}
inline Bytes SimpleTag(const Bytes& name, const Bytes& value) {
  return Ebml(kSimpleTag, Ebml(kTagName, name) + Ebml(kTagString, value));
}
inline Bytes Chapter(uint64_t startNs, const Bytes& title) {
  return Ebml(kChapterAtom,
              EbmlUint(kChapterUid, 7, 2) + EbmlUint(kChapterTimeStart, startNs, 8) +
                  Ebml(kChapterDisplay, Ebml(kChapString, title) + Ebml(kChapLanguage, "eng")));
}

// ---- ASF ---------------------------------------------------------------------------------
inline const Bytes kAsfHeaderGuid(
    "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);
inline const Bytes kAsfContentDescriptionGuid(
    "\x33\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);
inline const Bytes kAsfExtendedContentGuid(
    "\x40\xA4\xD0\xD2\x07\xE3\xD2\x11\x97\xF0\x00\xA0\xC9\x5E\xA8\x50", 16);
inline const Bytes kAsfFilePropertiesGuid(
    "\xA1\xDC\xAB\x8C\x47\xA9\xCF\x11\x8E\xE4\x00\xC0\x0C\x20\x53\x65", 16);

inline Bytes Utf16Le(const std::u16string& s, bool terminate = true) {
  Bytes b;
  for (char16_t c : s) b += Le16(c);
  if (terminate) b += Le16(0);
  return b;
}
inline Bytes AsfObject(const Bytes& guid, const Bytes& data) {
  return guid + Le(24 + data.size(), 8) + data;
}
inline Bytes AsfHeader(const std::vector<Bytes>& objects) {
  Bytes body;
  for (const Bytes& o : objects) body += o;
  return kAsfHeaderGuid + Le(30 + body.size(), 8) + Le32(objects.size()) + "\x01\x02" + body;
}
inline Bytes AsfContentDescription(const std::u16string& title, const std::u16string& author) {
  Bytes t = title.empty() ? Bytes() : Utf16Le(title);
  Bytes a = author.empty() ? Bytes() : Utf16Le(author);
  return AsfObject(kAsfContentDescriptionGuid,
                   Le16(t.size()) + Le16(a.size()) + Le16(0) + Le16(0) + Le16(0) + t + a);
}
struct AsfDescriptor {
  std::u16string name;
  uint16_t fileType;  // the file's numbering: 0 string, 1 bytes, 2 BOOL, 3 DWORD, 4 QWORD, 5 WORD
  Bytes value;
};
inline Bytes AsfExtendedContent(const std::vector<AsfDescriptor>& descriptors) {
  Bytes data = Le16(descriptors.size());
  for (const AsfDescriptor& d : descriptors) {
    Bytes name = Utf16Le(d.name);
    data += Le16(name.size()) + name + Le16(d.fileType) + Le16(d.value.size()) + d.value;
  }
  return AsfObject(kAsfExtendedContentGuid, data);
}

// ---- running a reader ----------------------------------------------------------------------
using Reader = tags::TagReadResult (*)(tags::ByteSource&, const tags::TagTrace&);
inline tags::TagReadResult Parse(Reader reader, const Bytes& file) {
  tags::MemorySource source(file);
  return reader(source, {});
}
// A file cut anywhere still parses, and yields the strings of the whole file up to some point
// (never a string the whole file does not have there).
inline void ExpectEveryPrefixYieldsAPrefix(Reader reader, const Bytes& file) {
  tags::TagList whole = Parse(reader, file).items;
  for (size_t n = 0; n < file.size(); ++n) {
    tags::TagList items = Parse(reader, file.substr(0, n)).items;
    ASSERT_LE(items.size(), whole.size()) << "cut at " << n;
    for (size_t i = 0; i < items.size(); ++i) ASSERT_EQ(items[i], whole[i]) << "cut at " << n;
  }
}

}  // namespace tags_test
