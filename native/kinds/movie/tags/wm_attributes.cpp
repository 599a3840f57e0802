// wm_attributes.cpp — Windows Media attributes as the metadata list shows them: the name, then
// the value formatted by its type.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <string>

#include "kinds/movie/tags/tag_reader.h"
#include "kinds/movie/tags/text_utf.h"

namespace tags {
namespace {

// The value buffer holds 256 wide characters; a string value keeps at most 246 of them.
constexpr size_t kMaxStringChars = 246;

// A little-endian number from the value bytes; missing bytes count as zero.
uint64_t LittleEndian(std::string_view value, size_t width) {
  uint64_t v = 0;
  for (size_t i = std::min(width, value.size()); i > 0; --i) {
    v = (v << 8) | static_cast<uint8_t>(value[i - 1]);
  }
  return v;
}

// A string value: (length / 2 - 1) characters (the last is the terminator), up to a zero.
std::string StringText(std::string_view value) {
  if (value.size() < 2) return {};
  size_t chars = std::min(value.size() / 2 - 1, kMaxStringChars);
  std::u16string text = Utf16LeToString(value.substr(0, chars * 2));
  return Utf16ToUtf8(text.substr(0, text.find(u'\0')));
}

// A GUID in its braced text form, or "ERROR" when the value is not one.
std::string GuidText(std::string_view value) {
  if (value.size() < 16) return "ERROR";
  auto byte = [&](size_t i) { return static_cast<unsigned>(static_cast<uint8_t>(value[i])); };
  char text[40];
  std::snprintf(text, sizeof text, "{%08" PRIX32 "-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<uint32_t>(LittleEndian(value, 4)),
                static_cast<unsigned>(LittleEndian(value.substr(4), 2)),
                static_cast<unsigned>(LittleEndian(value.substr(6), 2)), byte(8), byte(9), byte(10),
                byte(11), byte(12), byte(13), byte(14), byte(15));
  return text;
}

}  // namespace

std::string FormatWmAttributeValue(uint16_t type, std::string_view value) {
  char text[64];
  switch (type) {
    case kAsfTypeDword: {
      uint32_t v = static_cast<uint32_t>(LittleEndian(value, 4));
      std::snprintf(text, sizeof text, "%" PRId32 ", 0x%08" PRIx32, static_cast<int32_t>(v), v);
      return text;
    }
    case kAsfTypeString:
      return StringText(value);
    case kAsfTypeBinary:
      return "[" + std::to_string(value.size()) + " bytes]";
    case kAsfTypeBool:
      return LittleEndian(value, 4) != 0 ? "True" : "False";
    case kAsfTypeQword: {
      uint64_t v = LittleEndian(value, 8);
      std::snprintf(text, sizeof text, "%" PRId64 ", 0x%08" PRIx32 "%08" PRIx32,
                    static_cast<int64_t>(v), static_cast<uint32_t>(v >> 32),
                    static_cast<uint32_t>(v));
      return text;
    }
    case kAsfTypeWord: {
      unsigned v = static_cast<unsigned>(LittleEndian(value, 2));
      std::snprintf(text, sizeof text, "%u, 0x%04x", v, v);
      return text;
    }
    case kAsfTypeGuid:
      return GuidText(value);
    default:
      return {};
  }
}

void AppendWmAttribute(TagList* list, std::u16string_view name, uint16_t type,
                       std::string_view value) {
  list->push_back(Utf16ToUtf8(name));
  list->push_back(FormatWmAttributeValue(type, value));
}

}  // namespace tags
