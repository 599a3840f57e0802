// Windows Media: attribute values as the metadata list shows them. (The header walk that finds
// the attributes is the platform's reader: tests/platform/wmf.)
#include <gtest/gtest.h>

#include "fixture_builders.h"
#include "kinds/movie/tags/tag_reader.h"

namespace tags_test {
namespace {

// Checks how tags::FormatWmAttributeValue turns the type and raw bytes of one attribute into
// display text. Every row holds such a pair and the exact text expected; the one parameterised
// test formats the pair and compares, and the row's name becomes the suffix of the test's name.
struct ValueCase {
  const char* name;
  uint16_t type;
  Bytes value;
  Bytes text;
};
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

class WmValueTest : public testing::TestWithParam<ValueCase> {};

TEST_P(WmValueTest, FormatsByType) {
  EXPECT_EQ(tags::FormatWmAttributeValue(GetParam().type, GetParam().value), GetParam().text);
}

// Integers show as signed decimal and then as zero-padded hex. A GUID's first three fields are
// stored little-endian, so 33 26 B2 75 prints as 75B22633, while its last eight bytes keep their
// order. Bytes that contain zeros need an explicit length, or the literal would end at the first
// one.
INSTANTIATE_TEST_SUITE_P(
    Cases, WmValueTest,
    testing::Values(
        ValueCase{"dword_negative", tags::kAsfTypeDword, Le32(0xFFFFFFFF), "-1, 0xffffffff"},
        ValueCase{"binary_of_one_byte", tags::kAsfTypeBinary, "\x07", "[1 bytes]"},
        ValueCase{"bool_false", tags::kAsfTypeBool, Le32(0), "False"},
        ValueCase{"qword", tags::kAsfTypeQword, Le(0x100000002ull, 8),
                  "4294967298, 0x0000000100000002"},
        ValueCase{"guid", tags::kAsfTypeGuid,
                  Bytes("\x33\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16),
                  "{75B22633-668E-11CF-A6D9-00AA0062CE6C}"},
        ValueCase{"guid_too_short", tags::kAsfTypeGuid, Bytes(8, '\0'), "ERROR"},
        ValueCase{"string_below_two_bytes", tags::kAsfTypeString, "a", ""},
        ValueCase{"string_capped_at_246_characters", tags::kAsfTypeString,
                  Utf16Le(std::u16string(300, u'w')), Bytes(246, 'w')},
        ValueCase{"string_stops_at_its_terminator", tags::kAsfTypeString,
                  Utf16Le(u"ab") + Utf16Le(u"cd"), "ab"},
        ValueCase{"unknown_type", 42, "abcd", ""}),
    [](const testing::TestParamInfo<ValueCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tags_test
