// asf_header.cpp — the ASF header object walk: content description and extended content
// description attributes.
#include "kinds/movie/tags/asf_header.h"

#include "kinds/movie/tags/bounded_reader.h"

namespace tags {
namespace {

// GUIDs as stored: the first three fields little-endian, the last eight bytes as they are.
constexpr std::string_view kHeaderObject(
    "\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);
constexpr std::string_view kContentDescriptionObject(
    "\x33\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);
constexpr std::string_view kExtendedContentDescriptionObject(
    "\x40\xA4\xD0\xD2\x07\xE3\xD2\x11\x97\xF0\x00\xA0\xC9\x5E\xA8\x50", 16);

// Every object: GUID, 64-bit size (the 24 header bytes included), data.
constexpr uint64_t kObjectHeaderSize = 24;
// The header object adds a 32-bit object count and two reserved bytes.
constexpr uint64_t kHeaderObjectFixedSize = 30;

struct AsfContext {
  AsfHeaderResult result;

  bool cut(const char* why) {
    result.cut = true;
    result.error = why;
    return false;
  }
};

// Strings are UTF-16LE; the header interface returns them with a zero character at the end,
// which a file may have left out.
std::string StringValue(std::string_view bytes) {
  std::string value(bytes.substr(0, bytes.size() & ~size_t{1}));
  if (value.size() < 2 || value[value.size() - 2] != '\0' || value.back() != '\0') {
    value.append(2, '\0');
  }
  return value;
}

// A name without its terminating zero characters.
std::u16string NameOf(std::string_view bytes) {
  std::u16string name;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    name.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) |
                                         (static_cast<uint8_t>(bytes[i + 1]) << 8)));
  }
  while (!name.empty() && name.back() == u'\0') name.pop_back();
  return name;
}

// Content description: five 16-bit lengths (bytes), then the five strings in that order. An
// empty field is no attribute.
bool ReadContentDescription(AsfContext& c, BoundedReader r) {
  static const char16_t* const kNames[5] = {u"Title", u"Author", u"Copyright", u"Description",
                                            u"Rating"};
  uint16_t lengths[5];
  for (uint16_t& length : lengths) {
    if (!r.u16le(&length)) return c.cut("content description cut off");
  }
  for (int i = 0; i < 5; ++i) {
    std::string_view text;
    if (!r.read(lengths[i], &text)) return c.cut("content description string cut off");
    if (text.empty()) continue;
    c.result.attributes.push_back({kNames[i], kAsfTypeString, StringValue(text)});
  }
  return true;
}

// Extended content description value types, and what the header interface reports for them.
bool MapDescriptorType(uint16_t fileType, uint16_t* type) {
  static const uint16_t kTypes[] = {kAsfTypeString, kAsfTypeBinary, kAsfTypeBool,
                                    kAsfTypeDword,  kAsfTypeQword,  kAsfTypeWord};
  if (fileType >= sizeof kTypes / sizeof kTypes[0]) return false;
  *type = kTypes[fileType];
  return true;
}

// Extended content description: a 16-bit count, then descriptors of name length, name, value
// type, value length, value. BOOL values are 32-bit here.
bool ReadExtendedContentDescription(AsfContext& c, BoundedReader r) {
  uint16_t count;
  if (!r.u16le(&count)) return c.cut("extended content description cut off");
  for (uint16_t i = 0; i < count; ++i) {
    uint16_t nameLength, fileType, valueLength;
    std::string_view name, value;
    if (!r.u16le(&nameLength) || !r.read(nameLength, &name) || !r.u16le(&fileType) ||
        !r.u16le(&valueLength) || !r.read(valueLength, &value)) {
      return c.cut("content descriptor cut off");
    }
    AsfAttribute attribute;
    if (!MapDescriptorType(fileType, &attribute.type)) continue;  // no such type: not reported
    attribute.name = NameOf(name);
    attribute.value = attribute.type == kAsfTypeString ? StringValue(value) : std::string(value);
    c.result.attributes.push_back(std::move(attribute));
  }
  return true;
}

}  // namespace

uint64_t AsfHeaderObjectSize(std::string_view fileStart) {
  BoundedReader r(fileStart);
  std::string_view guid;
  uint64_t size;
  if (!r.read(16, &guid) || guid != kHeaderObject || !r.u64le(&size)) return 0;
  return size;
}

AsfHeaderResult ParseAsfHeader(std::string_view bytes) {
  AsfContext c;
  uint64_t size = AsfHeaderObjectSize(bytes);
  if (size < kHeaderObjectFixedSize || bytes.size() < kHeaderObjectFixedSize) {
    c.result.error = "no ASF header object";
    return c.result;
  }
  c.result.ok = true;
  // Only the header object's own bytes, as far as they were given.
  BoundedReader header(bytes.substr(0, size < bytes.size() ? size_t(size) : bytes.size()));
  if (size > bytes.size()) c.cut("header object cut off");
  header.skip(kHeaderObjectFixedSize);
  // The object count is not trusted: the objects are walked as far as the header's bytes go.
  while (header.remaining() >= kObjectHeaderSize) {
    std::string_view guid;
    uint64_t objectSize = 0;
    header.read(16, &guid);
    header.u64le(&objectSize);
    BoundedReader data;
    if (objectSize < kObjectHeaderSize) {
      c.cut("object smaller than its header");
      break;
    }
    if (!header.sub(objectSize - kObjectHeaderSize, &data)) {
      c.cut("object reaches past the header");
      break;
    }
    bool whole = true;
    if (guid == kContentDescriptionObject) {
      whole = ReadContentDescription(c, data);
    } else if (guid == kExtendedContentDescriptionObject) {
      whole = ReadExtendedContentDescription(c, data);
    }
    if (!whole) break;
  }
  return c.result;
}

}  // namespace tags
