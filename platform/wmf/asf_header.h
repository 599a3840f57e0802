// asf_header.h — the file-level attributes of an ASF (Windows Media) file, read from the
// header object that opens it.
//
// The header object: a GUID, a 64-bit size, a count of objects and two reserved bytes, then the
// header's objects. Two of them carry attributes: the content description object (Title,
// Author, Copyright, Description, Rating) and the extended content description object (named
// descriptors of any type). The synchronous reader's IWMHeaderInfo (wm_sync_reader.h) answers
// stream 0 from this list. Stateless; any thread.
#pragma once

#include <wmsdk.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zel_platform {

struct AsfAttribute {
  std::wstring name;  // without a terminator
  WMT_ATTR_DATATYPE type = WMT_TYPE_STRING;
  // The value as IWMHeaderInfo hands it out: numbers little-endian in their width (a BOOL in
  // 4 bytes), a string as WCHAR text ending in a zero character, other types as stored.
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

}  // namespace zel_platform
