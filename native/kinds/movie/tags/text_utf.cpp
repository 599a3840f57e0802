/*
 * Converts between byte strings, UTF-16 and UTF-8, with a std::wstring as the middle step wherever
 * zel_platform decodes or encodes.
 */
#include "kinds/movie/tags/text_utf.h"

#include <zel_text.h>

namespace tags {

bool IsValidUtf8(std::string_view bytes) {
  std::wstring ignored;
  return zel_platform::Utf8ToWide(bytes.data(), bytes.size(), &ignored);
}

std::u16string BytesToUtf16(std::string_view bytes) {
  std::wstring wide;
  if (zel_platform::Utf8ToWide(bytes.data(), bytes.size(), &wide)) return zel_platform::WideToUtf16(wide);
  // Not UTF-8: tags of older writers are Latin-1, whose bytes are their own code points.
  std::u16string out;
  out.reserve(bytes.size());
  // The unsigned type keeps high bytes positive: 0xE9 becomes U+00E9, where a signed char would
  // widen to 0xFFE9.
  for (unsigned char c : bytes) out.push_back(static_cast<char16_t>(c));
  return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::wstring wide = zel_platform::Utf16ToWide(text.data(), text.size());
  return zel_platform::WideToUtf8(wide.data(), wide.size());
}

std::u16string Utf16LeToString(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size() / 2);
  // Stops before a byte without a partner: 41 00 42 gives the single unit 0x0041. Surrogates pass
  // through unpaired or not.
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    out.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                        (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  return out;
}

}  // namespace tags
