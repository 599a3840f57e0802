// text_utf.h — the byte and UTF-16 conversions the tag readers need.
//
// Stateless; any thread.
#pragma once

#include <string>
#include <string_view>

namespace tags {

// True when bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsValidUtf8(std::string_view bytes);

// UTF-16 for a Java string: valid UTF-8 is decoded, any other byte string is read as Latin-1.
std::u16string BytesToUtf16(std::string_view bytes);

// UTF-8 from UTF-16; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

// UTF-16 code units from little-endian bytes (an odd last byte is dropped).
std::u16string Utf16LeToString(std::string_view bytes);

}  // namespace tags
