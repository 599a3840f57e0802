// asf_header.cpp — the ASF header object walk: content description and extended content
// description attributes.
#include "wmf/asf_header.h"

#include <zel_text.h>

#include <cstring>

namespace zel_platform {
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

// A cursor over the header's bytes: a read that does not fit fails and moves nothing, so a
// length from the file never reaches outside them.
class Cursor {
 public:
  Cursor() = default;
  explicit Cursor(std::string_view bytes) : bytes_(bytes) {}
  size_t remaining() const { return bytes_.size() - pos_; }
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
  bool sub(uint64_t n, Cursor* out) {
    std::string_view part;
    if (!read(n, &part)) return false;
    *out = Cursor(part);
    return true;
  }
  bool le(size_t n, uint64_t* v) {
    if (n > remaining()) return false;
    uint64_t value = 0;
    for (size_t i = n; i > 0; --i) value = (value << 8) | static_cast<uint8_t>(bytes_[pos_ + i - 1]);
    pos_ += n;
    *v = value;
    return true;
  }
  bool u16(uint16_t* v) {
    uint64_t value;
    if (!le(2, &value)) return false;
    *v = static_cast<uint16_t>(value);
    return true;
  }

 private:
  std::string_view bytes_;
  size_t pos_ = 0;
};

struct AsfContext {
  AsfHeaderResult result;

  bool cut(const char* why) {
    result.cut = true;
    result.error = why;
    return false;
  }
};

// UTF-16LE text from the file, up to its first zero character.
std::wstring TextOf(std::string_view bytes) {
  std::u16string units;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    char16_t unit = static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8));
    if (unit == u'\0') break;
    units.push_back(unit);
  }
  return Utf16ToWide(units);
}

// A string value as the header interface hands it out: WCHAR text with its terminator, which
// the file may have left out.
std::string StringValue(std::string_view bytes) {
  std::wstring text = TextOf(bytes);
  std::string value((text.size() + 1) * sizeof(WCHAR), '\0');
  std::memcpy(value.data(), text.c_str(), value.size());
  return value;
}

// Content description: five 16-bit lengths (bytes), then the five strings in that order. An
// empty field is no attribute.
bool ReadContentDescription(AsfContext& c, Cursor r) {
  static const wchar_t* const kNames[5] = {L"Title", L"Author", L"Copyright", L"Description", L"Rating"};
  uint16_t lengths[5];
  for (uint16_t& length : lengths) {
    if (!r.u16(&length)) return c.cut("content description cut off");
  }
  for (int i = 0; i < 5; ++i) {
    std::string_view text;
    if (!r.read(lengths[i], &text)) return c.cut("content description string cut off");
    if (text.empty()) continue;
    c.result.attributes.push_back({kNames[i], WMT_TYPE_STRING, StringValue(text)});
  }
  return true;
}

// Extended content description value types (0 string, 1 bytes, 2 BOOL, 3 DWORD, 4 QWORD,
// 5 WORD) and the attribute types they are reported as.
bool MapDescriptorType(uint16_t fileType, WMT_ATTR_DATATYPE* type) {
  static const WMT_ATTR_DATATYPE kTypes[] = {WMT_TYPE_STRING, WMT_TYPE_BINARY, WMT_TYPE_BOOL,
                                             WMT_TYPE_DWORD,  WMT_TYPE_QWORD,  WMT_TYPE_WORD};
  if (fileType >= sizeof kTypes / sizeof kTypes[0]) return false;
  *type = kTypes[fileType];
  return true;
}

// Extended content description: a 16-bit count, then descriptors of name length, name, value
// type, value length, value. BOOL values are 32-bit here.
bool ReadExtendedContentDescription(AsfContext& c, Cursor r) {
  uint16_t count;
  if (!r.u16(&count)) return c.cut("extended content description cut off");
  for (uint16_t i = 0; i < count; ++i) {
    uint16_t nameLength, fileType, valueLength;
    std::string_view name, value;
    if (!r.u16(&nameLength) || !r.read(nameLength, &name) || !r.u16(&fileType) || !r.u16(&valueLength) ||
        !r.read(valueLength, &value)) {
      return c.cut("content descriptor cut off");
    }
    AsfAttribute attribute;
    if (!MapDescriptorType(fileType, &attribute.type)) continue;  // no such type: not reported
    attribute.name = TextOf(name);
    attribute.value = attribute.type == WMT_TYPE_STRING ? StringValue(value) : std::string(value);
    c.result.attributes.push_back(std::move(attribute));
  }
  return true;
}

}  // namespace

uint64_t AsfHeaderObjectSize(std::string_view fileStart) {
  Cursor r(fileStart);
  std::string_view guid;
  uint64_t size;
  if (!r.read(16, &guid) || guid != kHeaderObject || !r.le(8, &size)) return 0;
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
  Cursor header(bytes.substr(0, size < bytes.size() ? size_t(size) : bytes.size()));
  if (size > bytes.size()) c.cut("header object cut off");
  header.skip(kHeaderObjectFixedSize);
  // The object count is not trusted: the objects are walked as far as the header's bytes go.
  while (header.remaining() >= kObjectHeaderSize) {
    std::string_view guid;
    uint64_t objectSize = 0;
    header.read(16, &guid);
    header.le(8, &objectSize);
    Cursor data;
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

}  // namespace zel_platform
