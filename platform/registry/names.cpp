#include "registry/names.h"

#include <zel_text.h>

#include <cstdint>

namespace zel_registry {
namespace {

// Longest encoded component kept as it is; beyond it the name is cut and hashed. File
// systems allow 255 bytes, and the value prefix "v." and slack for the hash must fit.
constexpr size_t kMaxEncoded = 200;
constexpr size_t kCutEncoded = 180;

char32_t UpperOf(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 0x20 : c;
  // Latin-1: à..þ (without ÷) sit 0x20 above their capitals; ÿ's capital is in Latin Ext-A.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 0x20;
  if (c == 0xFF) return 0x178;
  // Latin Extended-A: pairs of capital and small letter, capital first, except in the
  // runs 0x139..0x148 and 0x179..0x17E where the capital is the odd one.
  if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return (c & 1) ? c - 1 : c;
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : c - 1;
  // Greek: α..ω sit 0x20 above Α..Ω; final sigma folds to Σ; accented vowels by their rows.
  if (c == 0x3C2) return 0x3A3;
  if ((c >= 0x3B1 && c <= 0x3C1) || (c >= 0x3C3 && c <= 0x3CB)) return c - 0x20;
  if (c == 0x3AC) return 0x386;
  if (c >= 0x3AD && c <= 0x3AF) return c - 0x25;
  if (c == 0x3CC) return 0x38C;
  if (c == 0x3CD || c == 0x3CE) return c - 0x3F;
  // Cyrillic: а..я sit 0x20 above А..Я, ѐ..џ 0x50 above Ѐ..Џ; then capital/small pairs.
  if (c >= 0x430 && c <= 0x44F) return c - 0x20;
  if (c >= 0x450 && c <= 0x45F) return c - 0x50;
  if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF)) return (c & 1) ? c - 1 : c;
  // Full-width Latin small letters.
  if (c >= 0xFF41 && c <= 0xFF5A) return c - 0x20;
  return c;
}

bool KeptAsIs(unsigned char b) {
  return (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '_' || b == '-';
}

uint64_t Fnv1a64(const std::string& s) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char b : s) {
    h ^= b;
    h *= 0x100000001b3ull;
  }
  return h;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string NormaliseName(const std::string& text) {
  return zel_platform::WideToWtf8(zel_platform::Wtf8ToWide(text));
}

std::string FoldName(const std::string& text) {
  std::wstring wide = zel_platform::Wtf8ToWide(text);
  for (wchar_t& c : wide) c = static_cast<wchar_t>(UpperOf(static_cast<char32_t>(c)));
  return zel_platform::WideToWtf8(wide);
}

std::string EncodeName(const std::string& folded) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(folded.size());
  for (unsigned char b : folded) {
    if (KeptAsIs(b)) {
      out.push_back(static_cast<char>(b));
    } else {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
    }
  }
  if (out.size() <= kMaxEncoded) return out;
  // Cut on an escape boundary so the prefix still decodes, then add the hash of the whole.
  size_t cut = kCutEncoded;
  if (out[cut - 1] == '%') cut -= 1;
  else if (out[cut - 2] == '%') cut -= 2;
  out.resize(cut);
  char hash[17];
  uint64_t h = Fnv1a64(folded);
  for (int i = 15; i >= 0; --i, h >>= 4) hash[i] = kHex[h & 0xF];
  hash[16] = '\0';
  out += '~';
  out += hash;
  return out;
}

std::string DecodeName(const std::string& encoded) {
  std::string out;
  for (size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] == '~') break;  // the hash of a cut name
    if (encoded[i] == '%' && i + 2 < encoded.size() && HexDigit(encoded[i + 1]) >= 0 &&
        HexDigit(encoded[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexDigit(encoded[i + 1]) * 16 + HexDigit(encoded[i + 2])));
      i += 2;
    } else {
      out.push_back(encoded[i]);
    }
  }
  return out;
}

size_t Utf16Length(const std::string& text) { return zel_platform::Wtf8ToUtf16(text).size(); }

}  // namespace zel_registry
