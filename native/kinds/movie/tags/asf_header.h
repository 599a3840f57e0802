// asf_header.h — the file-level attributes of an ASF (Windows Media) file, read from its
// header object.
//
// The platform's header interface (IWMHeaderInfo of the ASF reader) answers
// GetAttributeCount and GetAttributeByIndex for stream 0 from this list. The header object
// opens the file: a GUID, a 64-bit size, a count of objects and two reserved bytes, then the
// header's objects. Two of them carry attributes: the content description object (Title,
// Author, Copyright, Description, Rating) and the extended content description object (named
// descriptors of any type). Stateless; any thread. Depends only on the standard library and
// bounded_reader.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tags {

// Attribute types, numbered as WMT_ATTR_DATATYPE.
enum AsfAttributeType : uint16_t {
  kAsfTypeDword = 0,
  kAsfTypeString = 1,
  kAsfTypeBinary = 2,
  kAsfTypeBool = 3,
  kAsfTypeQword = 4,
  kAsfTypeWord = 5,
  kAsfTypeGuid = 6,
};

struct AsfAttribute {
  std::u16string name;  // without a terminator
  uint16_t type = kAsfTypeString;
  // The value as GetAttributeByIndex returns it: numbers little-endian (BOOL in 4 bytes),
  // strings UTF-16LE ending in a zero character.
  std::string value;
};

struct AsfHeaderResult {
  bool ok = false;    // a header object was found
  bool cut = false;   // an object or field reached past the bytes given; the walk stopped there
  std::string error;  // why, when !ok or cut
  std::vector<AsfAttribute> attributes;  // in header order
};

// The size of the header object that starts the file, from its first 24 bytes (GUID and size);
// 0 when they are not an ASF header object. Callers read that many bytes (capped by the file)
// and hand them to ParseAsfHeader.
uint64_t AsfHeaderObjectSize(std::string_view fileStart);

// The attributes of the header object at the start of bytes. Only the bytes given are parsed;
// a header cut short yields what lies inside them.
AsfHeaderResult ParseAsfHeader(std::string_view bytes);

}  // namespace tags
