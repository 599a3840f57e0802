// Windows Media: the ASF header walk and the attribute values as the metadata list shows them.
#include <gtest/gtest.h>

#include "fixture_builders.h"
#include "kinds/movie/tags/asf_header.h"

namespace tags_test {
namespace {

using tags::AsfHeaderResult;
using tags::TagList;

// What the metadata reader adds for a header: each attribute's name, then its value text.
TagList ListOf(const AsfHeaderResult& header) {
  TagList list;
  for (const tags::AsfAttribute& a : header.attributes) {
    tags::AppendWmAttribute(&list, a.name, a.type, a.value);
  }
  return list;
}

TEST(AsfHeader, ReadsContentAndExtendedContentDescriptions) {
  Bytes file = AsfHeader({AsfObject(kAsfFilePropertiesGuid, Bytes(80, '\0')),
                          AsfContentDescription(u"Song", u"Band"),
                          AsfExtendedContent({{u"WM/TrackNumber", 3, Le32(5)},
                                              {u"WM/AlbumTitle", 0, Utf16Le(u"Disc \u00e9")},
                                              {u"WM/Picture", 1, Bytes(1, 'x')},
                                              {u"IsVBR", 2, Le32(1)},
                                              {u"WM/Duration", 4, Le(0xFFFFFFFFFFFFFFFEull, 8)},
                                              {u"WM/Year", 5, Le16(2004)},
                                              {u"WM/Odd", 9, "??"}})}) +
               Bytes(100, 'D');  // the data object follows the header
  AsfHeaderResult header = tags::ParseAsfHeader(file);
  ASSERT_TRUE(header.ok) << header.error;
  EXPECT_FALSE(header.cut);
  EXPECT_EQ(tags::AsfHeaderObjectSize(file), file.size() - 100);
  EXPECT_EQ(ListOf(header),
            (TagList{"Title", "Song", "Author", "Band", "WM/TrackNumber", "5, 0x00000005",
                     "WM/AlbumTitle", "Disc \xC3\xA9", "WM/Picture", "[1 bytes]", "IsVBR", "True",
                     "WM/Duration", "-2, 0xfffffffffffffffe", "WM/Year", "2004, 0x07d4"}));
  // Values are handed over as the header interface returns them: strings keep a terminator.
  EXPECT_EQ(header.attributes[0].value, Utf16Le(u"Song"));
  EXPECT_EQ(header.attributes[2].type, tags::kAsfTypeDword);
}

TEST(AsfHeader, StringWithoutTerminatorGetsOne) {
  AsfHeaderResult header = tags::ParseAsfHeader(
      AsfHeader({AsfExtendedContent({{u"WM/Genre", 0, Utf16Le(u"Jazz", false)}})}));
  ASSERT_EQ(header.attributes.size(), 1u);
  EXPECT_EQ(header.attributes[0].value, Utf16Le(u"Jazz"));
  EXPECT_EQ(ListOf(header), (TagList{"WM/Genre", "Jazz"}));
}

struct HostileAsfCase {
  const char* name;
  Bytes bytes;
  bool ok;
  bool cut;
  TagList expected;
};
void PrintTo(const HostileAsfCase& c, std::ostream* os) { *os << c.name; }

class HostileAsfTest : public testing::TestWithParam<HostileAsfCase> {};

TEST_P(HostileAsfTest, EndsCleanly) {
  const HostileAsfCase& c = GetParam();
  AsfHeaderResult header = tags::ParseAsfHeader(c.bytes);
  EXPECT_EQ(header.ok, c.ok) << header.error;
  EXPECT_EQ(header.cut, c.cut) << header.error;
  EXPECT_EQ(ListOf(header), c.expected);
}

const Bytes kGood = AsfContentDescription(u"T", u"");

INSTANTIATE_TEST_SUITE_P(
    Cases, HostileAsfTest,
    testing::Values(
        HostileAsfCase{"not_asf", Bytes(64, '\0'), false, false, {}},
        HostileAsfCase{"header_cut_short",
                       AsfHeader({kGood, kGood}).substr(0, 30 + kGood.size() + 10),
                       true,
                       true,
                       {"Title", "T"}},
        HostileAsfCase{"object_size_zero",
                       AsfHeader({kGood, kAsfExtendedContentGuid + Le(0, 8) + Bytes(40, '\0')}),
                       true,
                       true,
                       {"Title", "T"}},
        HostileAsfCase{"object_past_the_header",
                       AsfHeader({kGood, kAsfExtendedContentGuid + Le(1ull << 40, 8) + Le16(1)}),
                       true,
                       true,
                       {"Title", "T"}},
        HostileAsfCase{
            "huge_descriptor_count",
            AsfHeader({AsfObject(kAsfExtendedContentGuid, Le16(0xFFFF) + Le16(4) + Utf16Le(u"A") +
                                                              Le16(3) + Le16(4) + Le32(7))}),
            true,
            true,
            {"A", "7, 0x00000007"}},
        HostileAsfCase{"string_length_past_the_object",
                       AsfHeader({AsfObject(kAsfContentDescriptionGuid,
                                            Le16(0xFFFF) + Bytes(8, '\0') + Utf16Le(u"T"))}),
                       true,
                       true,
                       {}},
        HostileAsfCase{"header_size_below_its_fixed_part",
                       kAsfHeaderGuid + Le(10, 8) + Bytes(40, '\0'),
                       false,
                       false,
                       {}}),
    [](const testing::TestParamInfo<HostileAsfCase>& info) {
      return std::string(info.param.name);
    });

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
