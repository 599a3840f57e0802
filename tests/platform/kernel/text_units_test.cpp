// UTF-16 as Java may hold it, well formed or not, into wide text and back unit for unit.
// Built for Linux (wchar_t a code point) and for Windows (wchar_t a UTF-16 unit), where the
// same table must hold.
#include <gtest/gtest.h>
#include <zel_text.h>

#include <string>

namespace {

TEST(TextUnits, Utf16KeepsEveryUnitThroughWideText) {
  struct Case {
    const char* name;
    std::u16string units;
    size_t wideElements;  // where wchar_t is 32 bits; 16 bits: one per unit
  };
  const Case cases[] = {
      {"ascii", u"ab", 2},
      {"pair", u"\U0001F600", 1},
      {"lone high", std::u16string{u'a', 0xD800, u'b'}, 3},
      {"lone low at the end", std::u16string{u'a', 0xDFFF}, 2},
      {"low before high", std::u16string{0xDC00, 0xD800}, 2},
      {"high, high, low", std::u16string{0xD800, 0xD83D, 0xDE00}, 2},
      {"high at the end", std::u16string{u'x', 0xDBFF}, 2},
      {"NUL inside", std::u16string{u'a', 0, u'b'}, 3},
      {"U+FFFD is itself", u"\uFFFD", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring wide = zel_platform::Utf16ToWideKeepingSurrogates(c.units);
    EXPECT_EQ(wide.size(), sizeof(wchar_t) == 2 ? c.units.size() : c.wideElements);
    EXPECT_TRUE(zel_platform::WideToUtf16KeepingSurrogates(wide) == c.units);
    // And through WTF-8, the form the registry store keeps names and text in.
    EXPECT_EQ(zel_platform::Wtf8ToWide(zel_platform::WideToWtf8(wide)), wide);
  }
  // A lone surrogate is one element holding that unit.
  const std::wstring lone = zel_platform::Utf16ToWideKeepingSurrogates(std::u16string{0xD800});
  ASSERT_EQ(lone.size(), 1u);
  EXPECT_EQ(static_cast<char32_t>(lone[0]), 0xD800u);
}

// Where wchar_t is a code point an element may be above what UTF-16 holds: that one becomes
// U+FFFD, and nothing else changes.
TEST(TextUnits, AnElementBeyondUtf16BecomesTheReplacement) {
  if (sizeof(wchar_t) == 2) GTEST_SKIP() << "every 16-bit element is a UTF-16 unit";
  std::wstring wide = L"a";
  wide.push_back(static_cast<wchar_t>(0x110000));
  wide.push_back(static_cast<wchar_t>(0xD800));
  EXPECT_TRUE(zel_platform::WideToUtf16KeepingSurrogates(wide) == (std::u16string{u'a', 0xFFFD, 0xD800}));
}

}  // namespace
