// libFuzzer entry: the ASF header walk on any bytes, then every attribute it found through
// the formatting the tag list gives it, as the movie's metadata native does. A walk that
// found no header object has no attributes to give.
#include <wmsdk.h>
#include <zel_text.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "kinds/movie/tags/tag_reader.h"
#include "wmf/asf_header.h"

namespace {

// A string attribute's value is WCHAR text; the tag list takes it as UTF-16LE bytes.
std::string Utf16LeOf(const std::string& wcharBytes) {
  std::wstring wide(wcharBytes.size() / sizeof(wchar_t), L'\0');
  memcpy(wide.data(), wcharBytes.data(), wide.size() * sizeof(wchar_t));
  std::string out;
  for (char16_t u : zel_platform::WideToUtf16(wide)) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  zel_platform::AsfHeaderObjectSize(bytes.substr(0, 24));
  const zel_platform::AsfHeaderResult header = zel_platform::ParseAsfHeader(bytes);
  if (!header.ok && !header.attributes.empty()) abort();
  tags::TagList list;
  for (const zel_platform::AsfAttribute& a : header.attributes) {
    const std::string value = a.type == WMT_TYPE_STRING ? Utf16LeOf(a.value) : a.value;
    tags::AppendWmAttribute(&list, zel_platform::WideToUtf16(a.name), static_cast<uint16_t>(a.type), value);
  }
  return 0;
}
