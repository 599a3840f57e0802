// The text conversions tags take on their way to Java, with characters beyond U+FFFF: where
// wchar_t is 16 bits (Windows) they pass through wide text as surrogate pairs, and Java must
// receive the same UTF-16 units from every build.
#include <gtest/gtest.h>

#include <zel_text.h>

#include <string>

#include "kinds/movie/tags/text_utf.h"

namespace {

struct TextCase {
  const char* name;
  std::string utf8;
  std::u16string utf16;
};
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class TagText : public testing::TestWithParam<TextCase> {};

TEST_P(TagText, ReachesJavaAsTheSameUnitsBothWays) {
  const TextCase& c = GetParam();
  EXPECT_EQ(tags::BytesToUtf16(c.utf8), c.utf16);
  EXPECT_EQ(tags::Utf16ToUtf8(c.utf16), c.utf8);
  // The wide form in between: L"" literals are surrogate pairs where wchar_t is 16 bits.
  std::wstring wide;
  ASSERT_TRUE(zel_platform::Utf8ToWide(c.utf8.data(), c.utf8.size(), &wide));
  EXPECT_EQ(zel_platform::WideToUtf16(wide), c.utf16);
  EXPECT_EQ(zel_platform::Utf16ToWide(c.utf16), wide);
  EXPECT_EQ(zel_platform::Utf8ToWideLenient(c.utf8), wide);
  EXPECT_EQ(zel_platform::WideToUtf8(wide), c.utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TagText,
    testing::Values(TextCase{"ascii", "Hello", u"Hello"},
                    TextCase{"two_byte", "\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
                    TextCase{"beyond_bmp", "\xF0\x9F\x8E\xB5", {0xD83C, 0xDFB5}},
                    TextCase{"last_code_point", "\xF4\x8F\xBF\xBF", {0xDBFF, 0xDFFF}},
                    TextCase{"mixed", "a\xF0\x9F\x8E\xB5z\xE2\x82\xAC", {u'a', 0xD83C, 0xDFB5, u'z', 0x20AC}}),
    [](const testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

TEST(TagText, WideTextHoldsOnePairPerCharacterBeyondTheBasicPlane) {
  std::wstring wide;
  ASSERT_TRUE(zel_platform::Utf8ToWide("\xF0\x9F\x8E\xB5", 4, &wide));
  EXPECT_EQ(wide, std::wstring(L"\U0001F3B5"));
  EXPECT_EQ(wide.size(), sizeof(wchar_t) == 2 ? 2u : 1u);
}

TEST(TagText, AnUnpairedSurrogateStillBecomesTheReplacementCharacter) {
  const std::u16string lone = {u'x', 0xD83C, u'y'};
  EXPECT_EQ(tags::Utf16ToUtf8(lone), "x\xEF\xBF\xBDy");
  EXPECT_EQ(zel_platform::Utf16ToWide(lone), std::wstring(L"x\uFFFDy"));
}

}  // namespace
