// Text conversion: MultiByteToWideChar / WideCharToMultiByte on the UTF-8 code pages, and the
// UTF-16 and WTF-8 helpers of zel_text.h.
#include <gtest/gtest.h>
#include <windows.h>
#include <zel_text.h>

#include <string>

namespace {

// One row of the conversion table. The bytes are a std::string so that a NUL inside the input
// counts as data, and wide is not looked at when error is set.
struct MbCase {
  const char* name;
  UINT codePage;
  DWORD flags;
  std::string bytes;  // converted with an explicit length
  std::wstring wide;  // expected result (when error == 0)
  DWORD error;        // expected last error of a failed conversion
};

TEST(KernelStrings, MultiByteToWideCharCases) {
  // The four-byte row shows that a WCHAR holds a whole code point here: F0 9F 8E AC gives 0x1F000
  // + 0x380 + 0x2C = U+1F3AC in one element. In the lenient row the literal is split before "c",
  // because the \xff escape would otherwise take the c as a further hex digit.
  const MbCase cases[] = {
      {"ascii", CP_ACP, 0, "path.avi", L"path.avi", 0},
      {"two-byte", CP_ACP, MB_ERR_INVALID_CHARS, "M\xc3\xbcnchen", L"M\u00fcnchen", 0},
      {"three-byte", CP_UTF8, MB_ERR_INVALID_CHARS, "\xe2\x82\xac 5", L"\u20ac 5", 0},
      {"four-byte is one WCHAR", CP_ACP, MB_ERR_INVALID_CHARS, "\xf0\x9f\x8e\xac", L"\U0001F3AC", 0},
      {"OEM is UTF-8 too", CP_OEMCP, MB_PRECOMPOSED, "\xc3\xa9", L"\u00e9", 0},
      {"embedded NUL kept", CP_ACP, 0, std::string("a\0b", 3), std::wstring(L"a\0b", 3), 0},
      {"invalid byte, strict", CP_ACP, MB_ERR_INVALID_CHARS, "ab\xff", L"", ERROR_NO_UNICODE_TRANSLATION},
      {"invalid byte, lenient", CP_ACP, 0, "ab\xff" "c", L"ab\ufffdc", 0},
      {"truncated sequence, lenient", CP_UTF8, 0, "\xe2\x82", L"\ufffd", 0},
      {"overlong form, strict", CP_UTF8, MB_ERR_INVALID_CHARS, "\xc0\xaf", L"", ERROR_NO_UNICODE_TRANSLATION},
      {"encoded surrogate, strict", CP_UTF8, MB_ERR_INVALID_CHARS, "\xed\xa0\x80", L"",
       ERROR_NO_UNICODE_TRANSLATION},
      {"flag CP_UTF8 refuses", CP_UTF8, MB_PRECOMPOSED, "a", L"", ERROR_INVALID_FLAGS},
      {"unsupported code page", 1252, 0, "a", L"", ERROR_INVALID_PARAMETER},
  };
  for (const MbCase& c : cases) {
    wchar_t out[32] = {};
    // Cleared for each row, so an error left by an earlier row cannot pass for this one's.
    SetLastError(0);
    const int n = MultiByteToWideChar(c.codePage, c.flags, c.bytes.data(), static_cast<int>(c.bytes.size()), out, 32);
    if (c.error == 0) {
      // Comparing by count also catches a failed call: n is then 0 and the string empty, while the
      // rows that should succeed expect at least one character.
      EXPECT_EQ(std::wstring(out, static_cast<size_t>(n)), c.wide) << c.name;
    } else {
      EXPECT_EQ(n, 0) << c.name;
      EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
  }
}

TEST(KernelStrings, SizeQueryTerminatorAndShortBuffer) {
  const char* text = "Gr\xc3\xbc\xc3\x9f";  // 6 bytes, 4 characters
  // G, r, ü and ß make four characters, and the terminator is the fifth. With the explicit length
  // of 6 bytes the terminator lies outside the input, so the next call counts four.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0), 5) << "-1 counts the terminator";
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, 6, nullptr, 0), 4);

  wchar_t out[6];
  ASSERT_EQ(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, -1, out, 5), 5);
  EXPECT_STREQ(out, L"Gr\u00fc\u00df") << "the terminator is written";

  SetLastError(0);
  // Five elements are needed and four offered: the call fails as a whole and returns 0, not a
  // partial count.
  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, -1, out, 4), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));

  EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, 0, out, 6), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(KernelStrings, WideCharToMultiByteForms) {
  const wchar_t* wide = L"\u00c5se \U0001F3AC";
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr), 10);  // 2 + 3 + 4 bytes and the NUL
  char out[16];
  // Starts as TRUE so that the FALSE checked below must have been written by the call.
  BOOL usedDefault = TRUE;
  ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, -1, out, 16, nullptr, &usedDefault), 10);
  EXPECT_STREQ(out, "\xc3\x85se \xf0\x9f\x8e\xac");
  EXPECT_FALSE(usedDefault);

  // Nine bytes would hold the text but not its NUL, which counts as part of the input when the
  // length is -1.
  EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, -1, out, 9, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, -1, out, 16, nullptr, &usedDefault), 0)
      << "CP_UTF8 takes no default-char arguments";
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  // A high surrogate with no low one after it is no valid character. The array has no terminator,
  // so the calls pass its length of 3.
  const wchar_t lone[] = {L'a', static_cast<wchar_t>(0xD800), L'b'};
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, 3, out, 16, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  // Without the strict flag the surrogate becomes U+FFFD, which is EF BF BD in UTF-8: 1 + 3 + 1 =
  // 5 bytes.
  ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, lone, 3, out, 16, nullptr, nullptr), 5);
  EXPECT_EQ(std::string(out, 5), "a\xef\xbf\xbd" "b");
}

TEST(KernelStrings, Utf16RoundTripAndUnpairedSurrogates) {
  const std::wstring wide = L"A\u00e9\U0001F3AC";
  const std::u16string utf16 = zel_platform::WideToUtf16(wide);
  EXPECT_EQ(utf16, u"A\u00e9\U0001F3AC");
  // U+1F3AC less 0x10000 is 0xF3AC. Its upper ten bits give D83C and its lower ten DFAC, so the
  // units are A, é, D83C and DFAC.
  ASSERT_EQ(utf16.size(), 4u) << "the clapper board is a surrogate pair";
  EXPECT_EQ(zel_platform::Utf16ToWide(utf16), wide);

  // Three ways to be unpaired: a low surrogate with no high one before it, a high one followed by
  // an ordinary letter, and a high one at the end. Each turns into one U+FFFD, and the y after the
  // second is kept, not swallowed as its partner.
  const char16_t broken[] = {u'x', 0xDC00, 0xD83C, u'y', 0xD83C};
  EXPECT_EQ(zel_platform::Utf16ToWide(broken, 5), L"x\ufffd\ufffdy\ufffd");
}

// UTF-16 that Java may hold, well formed or not, through WTF-8 and back: unit for unit, and
// well-formed text is plain UTF-8 on the way.
TEST(KernelStrings, Wtf8KeepsEveryUtf16Unit) {
  struct Case {
    const char* name;
    std::u16string units;
    std::string wtf8;
  };
  const Case cases[] = {
      {"ascii", u"ab", "ab"},
      {"pair", u"\U0001F600", "\xf0\x9f\x98\x80"},
      {"lone high", std::u16string{u'a', 0xD800, u'b'}, "a\xed\xa0\x80" "b"},
      {"lone low at the end", std::u16string{u'a', 0xDFFF}, "a\xed\xbf\xbf"},
      {"low before high", std::u16string{0xDC00, 0xD800}, "\xed\xb0\x80\xed\xa0\x80"},
      {"high, high, low", std::u16string{0xD800, 0xD83D, 0xDE00}, "\xed\xa0\x80\xf0\x9f\x98\x80"},
      {"NUL inside", std::u16string{u'a', 0, u'b'}, std::string("a\0b", 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(zel_platform::Utf16ToWtf8(c.units), c.wtf8);
    EXPECT_EQ(zel_platform::Wtf8ToUtf16(c.wtf8), c.units);
    // Through wide text (one element per code point) nothing changes either.
    const std::wstring wide = zel_platform::Wtf8ToWide(c.wtf8);
    EXPECT_EQ(zel_platform::WideToWtf8(wide), c.wtf8);
  }
  // A pair whose halves were encoded one by one reads as the pair; what is no UTF-8 at all
  // reads as U+FFFD, each maximal invalid part once.
  EXPECT_EQ(zel_platform::Wtf8ToUtf16("\xed\xa0\xbd\xed\xb8\x80"), u"\U0001F600");
  EXPECT_EQ(zel_platform::Wtf8ToUtf16("a\xff\xe2\x82z"), u"a\ufffd\ufffdz");
  // The UTF-8 functions still refuse or replace an encoded surrogate.
  std::wstring strict;
  EXPECT_FALSE(zel_platform::Utf8ToWide("\xed\xa0\x80", 3, &strict));
}

}  // namespace
