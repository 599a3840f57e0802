// zel_text.h — the one place where text changes encoding.
//
// WCHAR is wchar_t: 32 bits here, one element per Unicode code point; 16 bits on Windows, one
// UTF-16 unit, where a code point above U+FFFF takes a surrogate pair. Where text meets UTF-16
// (JNI jchar, BSTR contents written to files, on-disk formats) or UTF-8 (the ANSI code page,
// file names), it goes through these functions, never through a cast. MultiByteToWideChar and
// WideCharToMultiByte are built on them.
//
// Rules, the same in every direction:
//  - A wide element that is not a Unicode scalar value (a lone surrogate, or above U+10FFFF)
//    becomes U+FFFD. A high/low surrogate pair in wide text (UTF-16 that was widened element by
//    element) is taken as the one code point it encodes.
//  - UTF-16 with an unpaired surrogate: each unpaired unit becomes U+FFFD.
//  - UTF-8 is decoded strictly (no overlong forms, no encoded surrogates, nothing above
//    U+10FFFF); the lenient decoder replaces each maximal invalid subsequence with one U+FFFD.
//  - Lengths are element counts; embedded NULs are ordinary characters.
//  - The exception is UTF-8 that keeps unpaired surrogates (known as WTF-8): text from
//    outside that is UTF-16 without being well formed (a Java String may be) goes through
//    the *Wtf8 functions when it must come back unit for unit. There a lone surrogate is
//    written as the three bytes UTF-8 would give its code point and read back as that unit;
//    everything else is UTF-8, so well-formed text reads the same either way. The
//    *KeepingSurrogates functions carry such UTF-16 into wide text and back the same way.
// Header only, no state: safe on any thread.
#pragma once

#include <cstddef>
#include <string>
#include <type_traits>

namespace zel_platform {

namespace text_detail {

constexpr char32_t kReplacement = 0xFFFD;

inline bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
inline bool IsScalarValue(char32_t c) { return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF); }

// Reads the code point at s[*i] (joining a surrogate pair) and advances *i; *valid is false
// when the element(s) did not form a scalar value, and the result is then U+FFFD.
inline char32_t NextWide(const wchar_t* s, size_t n, size_t* i, bool* valid) {
  char32_t c = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(s[*i]));
  ++*i;
  if (IsHighSurrogate(c) && *i < n) {
    char32_t lo = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(s[*i]));
    if (IsLowSurrogate(lo)) {
      ++*i;
      *valid = true;
      return 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
    }
  }
  *valid = IsScalarValue(c);
  return *valid ? c : kReplacement;
}

struct Utf8Step {
  char32_t cp;  // the code point, or U+FFFD when !ok
  size_t len;   // bytes consumed: the whole sequence, or the maximal invalid subpart
  bool ok;
};

// One UTF-8 sequence at s[0..n), n > 0. The second byte's range is narrowed for the lead
// bytes E0, ED, F0 and F4: that is what rules out overlong forms, surrogates and > U+10FFFF.
// With `surrogates` the three-byte forms of U+D800..U+DFFF are read too (WTF-8).
inline Utf8Step DecodeUtf8(const unsigned char* s, size_t n, bool surrogates = false) {
  const unsigned char b = s[0];
  if (b < 0x80) return {b, 1, true};
  size_t trail;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    trail = 1;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    trail = 2;
    cp = b & 0x0F;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED && !surrogates) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    trail = 3;
    cp = b & 0x07;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return {kReplacement, 1, false};
  }
  for (size_t i = 1; i <= trail; ++i) {
    if (i >= n) return {kReplacement, i, false};
    const unsigned char c = s[i];
    const unsigned char min = i == 1 ? lo : 0x80;
    const unsigned char max = i == 1 ? hi : 0xBF;
    if (c < min || c > max) return {kReplacement, i, false};
    cp = (cp << 6) | (c & 0x3F);
  }
  return {cp, trail + 1, true};
}

inline void AppendUtf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Appends one scalar value to wide text: one element, or a surrogate pair where wchar_t is a
// UTF-16 unit.
inline void AppendWide(char32_t c, std::wstring* out) {
  if (sizeof(wchar_t) == 2 && c >= 0x10000) {
    c -= 0x10000;
    out->push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
    out->push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
  } else {
    out->push_back(static_cast<wchar_t>(c));
  }
}

// A code point (or a lone surrogate) as UTF-16: a pair above U+FFFF.
inline void AppendUtf16(char32_t c, std::u16string* out) {
  if (c >= 0x10000) {
    c -= 0x10000;
    out->push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out->push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  } else {
    out->push_back(static_cast<char16_t>(c));
  }
}

// One wide element or joined pair at s[*i] for WTF-8: a surrogate element that has no
// partner stays what it is; only what lies above U+10FFFF becomes U+FFFD.
inline char32_t NextWideKeepingSurrogates(const wchar_t* s, size_t n, size_t* i) {
  bool valid;
  const size_t at = *i;
  const char32_t c = NextWide(s, n, i, &valid);
  if (valid) return c;
  const char32_t raw = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(s[at]));
  return (IsHighSurrogate(raw) || IsLowSurrogate(raw)) ? raw : kReplacement;
}

}  // namespace text_detail

// Wide text to UTF-16 (surrogate pairs above U+FFFF).
inline std::u16string WideToUtf16(const wchar_t* s, size_t n) {
  std::u16string out;
  out.reserve(n);
  for (size_t i = 0; i < n;) {
    bool valid;
    text_detail::AppendUtf16(text_detail::NextWide(s, n, &i, &valid), &out);
  }
  return out;
}
inline std::u16string WideToUtf16(const std::wstring& s) { return WideToUtf16(s.data(), s.size()); }

namespace text_detail {
// UTF-16 to wide text; an unpaired surrogate stays that unit or becomes U+FFFD.
inline std::wstring Utf16ToWide(const char16_t* s, size_t n, bool keepSurrogates) {
  std::wstring out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const char32_t c = s[i];
    if (IsHighSurrogate(c) && i + 1 < n && IsLowSurrogate(s[i + 1])) {
      AppendWide(0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00), &out);
      ++i;
    } else if (!keepSurrogates && (IsHighSurrogate(c) || IsLowSurrogate(c))) {
      out.push_back(static_cast<wchar_t>(kReplacement));
    } else {
      out.push_back(static_cast<wchar_t>(c));
    }
  }
  return out;
}
}  // namespace text_detail

// UTF-16 to wide text; an unpaired surrogate becomes U+FFFD.
inline std::wstring Utf16ToWide(const char16_t* s, size_t n) { return text_detail::Utf16ToWide(s, n, false); }
inline std::wstring Utf16ToWide(const std::u16string& s) { return Utf16ToWide(s.data(), s.size()); }

// Strict UTF-8 to wide text: false (and *out cleared) on the first invalid sequence.
inline bool Utf8ToWide(const char* s, size_t n, std::wstring* out) {
  out->clear();
  out->reserve(n);
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  for (size_t i = 0; i < n;) {
    const text_detail::Utf8Step step = text_detail::DecodeUtf8(p + i, n - i);
    if (!step.ok) {
      out->clear();
      return false;
    }
    text_detail::AppendWide(step.cp, out);
    i += step.len;
  }
  return true;
}

// Lenient UTF-8 to wide text: each maximal invalid subsequence becomes one U+FFFD.
inline std::wstring Utf8ToWideLenient(const char* s, size_t n) {
  std::wstring out;
  out.reserve(n);
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  for (size_t i = 0; i < n;) {
    const text_detail::Utf8Step step = text_detail::DecodeUtf8(p + i, n - i);
    text_detail::AppendWide(step.cp, &out);
    i += step.len;
  }
  return out;
}
inline std::wstring Utf8ToWideLenient(const std::string& s) { return Utf8ToWideLenient(s.data(), s.size()); }

// Wide text to UTF-8; elements that are not scalar values become U+FFFD. *replaced (when
// given) tells whether that happened.
inline std::string WideToUtf8(const wchar_t* s, size_t n, bool* replaced = nullptr) {
  std::string out;
  out.reserve(n);
  bool any = false;
  for (size_t i = 0; i < n;) {
    bool valid;
    text_detail::AppendUtf8(text_detail::NextWide(s, n, &i, &valid), &out);
    any = any || !valid;
  }
  if (replaced) *replaced = any;
  return out;
}
inline std::string WideToUtf8(const std::wstring& s) { return WideToUtf8(s.data(), s.size()); }

// ---- UTF-8 that keeps unpaired surrogates (WTF-8) ----------------------------------------

// UTF-16 to WTF-8: a pair becomes its four-byte code point, a lone unit its three bytes.
inline std::string Utf16ToWtf8(const char16_t* s, size_t n) {
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    char32_t c = s[i];
    if (text_detail::IsHighSurrogate(c) && i + 1 < n && text_detail::IsLowSurrogate(s[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    text_detail::AppendUtf8(c, &out);
  }
  return out;
}
inline std::string Utf16ToWtf8(const std::u16string& s) { return Utf16ToWtf8(s.data(), s.size()); }

// Wide text to WTF-8: as WideToUtf8, but a surrogate element without its partner is kept.
inline std::string WideToWtf8(const wchar_t* s, size_t n) {
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n;) text_detail::AppendUtf8(text_detail::NextWideKeepingSurrogates(s, n, &i), &out);
  return out;
}
inline std::string WideToWtf8(const std::wstring& s) { return WideToWtf8(s.data(), s.size()); }

// Calls emit with each code point of WTF-8 text, read leniently: each maximal invalid
// subsequence gives one U+FFFD, an encoded surrogate gives that surrogate, and a high one
// followed by a low one (the form a pair takes when each half was encoded alone) gives the
// code point they make together.
template <typename Emit>
void ForEachWtf8(const char* s, size_t n, Emit emit) {
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  for (size_t i = 0; i < n;) {
    const text_detail::Utf8Step step = text_detail::DecodeUtf8(p + i, n - i, /*surrogates=*/true);
    i += step.len;
    char32_t c = step.cp;
    if (text_detail::IsHighSurrogate(c) && i < n) {
      const text_detail::Utf8Step low = text_detail::DecodeUtf8(p + i, n - i, /*surrogates=*/true);
      if (text_detail::IsLowSurrogate(low.cp)) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low.cp - 0xDC00);
        i += low.len;
      }
    }
    emit(c);
  }
}

// WTF-8 to wide text: one element per code point or unpaired surrogate (a pair above U+FFFF
// where wchar_t is a UTF-16 unit).
inline std::wstring Wtf8ToWide(const char* s, size_t n) {
  std::wstring out;
  out.reserve(n);
  ForEachWtf8(s, n, [&out](char32_t c) { text_detail::AppendWide(c, &out); });
  return out;
}
inline std::wstring Wtf8ToWide(const std::string& s) { return Wtf8ToWide(s.data(), s.size()); }

// WTF-8 to UTF-16: the exact inverse of Utf16ToWtf8.
inline std::u16string Wtf8ToUtf16(const char* s, size_t n) {
  std::u16string out;
  out.reserve(n);
  ForEachWtf8(s, n, [&out](char32_t c) { text_detail::AppendUtf16(c, &out); });
  return out;
}
inline std::u16string Wtf8ToUtf16(const std::string& s) { return Wtf8ToUtf16(s.data(), s.size()); }

// ---- UTF-16 units kept as they are ---------------------------------------------------------
// For text that must come back unit for unit (a Java String, unpaired surrogates included)
// without a detour through bytes. Where wchar_t is a UTF-16 unit both are a plain copy; where
// it is a code point, a pair is its one code point and an unpaired surrogate is one element
// holding that unit.

inline std::wstring Utf16ToWideKeepingSurrogates(const char16_t* s, size_t n) {
  return text_detail::Utf16ToWide(s, n, true);
}
inline std::wstring Utf16ToWideKeepingSurrogates(const std::u16string& s) {
  return Utf16ToWideKeepingSurrogates(s.data(), s.size());
}

// The reverse; only an element above U+10FFFF, which no UTF-16 can hold, becomes U+FFFD.
inline std::u16string WideToUtf16KeepingSurrogates(const wchar_t* s, size_t n) {
  std::u16string out;
  out.reserve(n);
  for (size_t i = 0; i < n;) text_detail::AppendUtf16(text_detail::NextWideKeepingSurrogates(s, n, &i), &out);
  return out;
}
inline std::u16string WideToUtf16KeepingSurrogates(const std::wstring& s) {
  return WideToUtf16KeepingSurrogates(s.data(), s.size());
}

}  // namespace zel_platform
