// tag_reader.h — the tag and chapter parsers of media files, as plain functions.
//
// Each parser walks one container format (one file per format in this folder) and answers a
// list of byte strings in file order, exactly as DSMovie.nativeGetMetaData and
// DSMovie.nativeGetChapters hand them to Java (names, values, the "|" marker after the strings
// that carry it). The parsers use no JNI and no COM; tag_list_jni.h turns a list into Java
// strings. They hold no state between calls and may run on any thread.
//
// The file is outside input. Every length and count read from it is capped by the bytes that
// remain, only bytes actually read are parsed (a short read at the end of the file is normal),
// every walk moves forward by at least one header per step, and a zero or too-small size ends
// the walk. A walk that stops early keeps what it had added.
//
// Metadata output per format (name, then value):
//   ID3v2              frame ID + "|"          frame body (leading zeros dropped, later zeros as
//   blanks) MP4 item list      item type + "|"         payload of the item's data atom QuickTime
//   udta     atom type + "|"         text after the 4-byte text header + "|" Ogg (Vorbis) text
//   before "="         text after "=" + "|" Matroska           TagName + "|"           TagString +
//   "|"; and "Target track", UID (decimal)
// Chapter output: per chapter its start in milliseconds (decimal), then its title (MP4: the text
// sample; Matroska: ChapString + "|").
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kinds/movie/tags/byte_source.h"

namespace tags {

using TagList = std::vector<std::string>;

enum class TagStatus {
  kOk,         // the walk ran to its end
  kNotFound,   // the container structure the reader needs is not there (a bad header included)
  kTruncated,  // the walk stopped at a structure that does not fit; what came before is kept
};

struct TagReadResult {
  TagStatus status = TagStatus::kOk;
  std::string error;  // one line saying why, when status is not kOk
  TagList items;
};

// Receives the parsers' trace lines (positions and sizes found on the way), one per call,
// without a line end. The natives pass their debug output; empty means no trace.
using TagTrace = std::function<void(const std::string& line)>;

// Metadata.
TagReadResult ReadId3v2Tags(ByteSource& file, const TagTrace& trace = {});
TagReadResult ReadMp4Tags(ByteSource& file, const TagTrace& trace = {});
TagReadResult ReadOggTags(ByteSource& file, const TagTrace& trace = {});
TagReadResult ReadMatroskaTags(ByteSource& file, const TagTrace& trace = {});

// Chapters.
TagReadResult ReadMp4Chapters(ByteSource& file, const TagTrace& trace = {});
TagReadResult ReadMatroskaChapters(ByteSource& file, const TagTrace& trace = {});

// The 14 atom types the MP4 chapter walk descends into.
bool IsContainerAtom(std::string_view type);
// The QuickTime user-data atom ("udta").
bool IsUserDataAtom(std::string_view type);

// Windows Media attribute types, numbered as WMT_ATTR_DATATYPE.
enum AsfAttributeType : uint16_t {
  kAsfTypeDword = 0,
  kAsfTypeString = 1,
  kAsfTypeBinary = 2,
  kAsfTypeBool = 3,
  kAsfTypeQword = 4,
  kAsfTypeWord = 5,
  kAsfTypeGuid = 6,
};

// Windows Media: appends one attribute (name, then formatted value) as the header interface
// gives it: name in UTF-16, type a WMT_ATTR_DATATYPE value, value bytes as returned (numbers
// little-endian, strings UTF-16LE with their terminator). Text is appended as UTF-8.
void AppendWmAttribute(TagList* list, std::u16string_view name, uint16_t type,
                       std::string_view value);
// The value text alone (UTF-8).
std::string FormatWmAttributeValue(uint16_t type, std::string_view value);

}  // namespace tags
