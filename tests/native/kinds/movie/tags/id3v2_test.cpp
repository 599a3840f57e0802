// ID3v2 tags: frame layout of versions 3 and 4, padding, and hostile sizes.
#include <gtest/gtest.h>

#include "fixture_builders.h"

namespace tags_test {
namespace {

using tags::TagList;
using tags::TagStatus;

// Feeds hand-built ID3v2 tags to tags::ReadId3v2Tags and checks both the strings it lists and the
// status it ends with. A frame yields two strings, its ID with a bar appended and then its text.
// The rows run through one parameterised test that parses from memory, and a separate test repeats
// the parse for every shortened copy of a tag.
struct Id3Case {
  // Used as the suffix of the test name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* name;
  Bytes file;
  TagList expected;
  TagStatus status;
};
void PrintTo(const Id3Case& c, std::ostream* os) { *os << c.name; }

class Id3v2Test : public testing::TestWithParam<Id3Case> {};

TEST_P(Id3v2Test, ReadsFramesInOrder) {
  const Id3Case& c = GetParam();
  tags::TagReadResult result = Parse(tags::ReadId3v2Tags, c.file);
  EXPECT_EQ(result.items, c.expected);
  EXPECT_EQ(result.status, c.status) << result.error;
}

// Long enough for the two size encodings to differ: 300 is 00 00 01 2C as a plain number but 00 00
// 02 2C as syncsafe, which a plain read would take for 556.
const Bytes kLong(299, 'x');  // with the encoding byte a body of 300 bytes (0x12C)

// The extended header's size counts differently: in version 3 the 6 leaves out its own four bytes,
// in version 4 it includes them, so only two bytes follow. Zero padding ends the walk with kOk,
// but a frame with a real ID and size zero ends it with kTruncated, and the valid TPE1 behind it
// is not listed. A tag size beyond the file still gives kOk as long as the frames present are
// whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, Id3v2Test,
    testing::Values(
        Id3Case{"latin1_text_frame",
                Id3Tag(3, Id3Frame(3, "TIT2", Bytes("\0Hello", 6))),
                {"TIT2|", "Hello"},
                TagStatus::kOk},
        // 300 = 00 00 01 2C: read as syncsafe it would be 172 and the next frame lost.
        Id3Case{"v3_size_is_plain_32_bit",
                Id3Tag(3, Id3Frame(3, "COMM", Bytes(1, '\0') + kLong) +
                              Id3Frame(3, "TPE1", Bytes("\0Band", 5))),
                {"COMM|", kLong, "TPE1|", "Band"},
                TagStatus::kOk},
        Id3Case{"v4_size_is_syncsafe",
                Id3Tag(4, Id3Frame(4, "COMM", Bytes(1, '\0') + kLong) +
                              Id3Frame(4, "TPE1", Bytes("\0Band", 5))),
                {"COMM|", kLong, "TPE1|", "Band"},
                TagStatus::kOk},
        Id3Case{"padding_adds_nothing",
                Id3Tag(3, Id3Frame(3, "TIT2", Bytes("\0Hi", 3)) + Bytes(64, '\0')),
                {"TIT2|", "Hi"},
                TagStatus::kOk},
        Id3Case{"zeros_after_the_first_byte_become_blanks",
                Id3Tag(3, Id3Frame(3, "TXXX", Bytes("\0\0key\0value\0", 12))),
                {"TXXX|", "key value "},
                TagStatus::kOk},
        Id3Case{"utf16_encoding_byte_stays",
                Id3Tag(3, Id3Frame(3, "TIT2", Bytes("\x01h\0", 3))),
                {"TIT2|", "\x01h "},
                TagStatus::kOk},
        Id3Case{"v3_extended_header_is_skipped",
                Id3Tag(3, Be32(6) + Bytes(6, '\0') + Id3Frame(3, "TIT2", Bytes("\0A", 2)), 0x40),
                {"TIT2|", "A"},
                TagStatus::kOk},
        Id3Case{"v4_extended_header_is_skipped",
                Id3Tag(4, Syncsafe(6) + Bytes("\x01\0", 2) + Id3Frame(4, "TIT2", Bytes("\0A", 2)),
                       0x40),
                {"TIT2|", "A"},
                TagStatus::kOk},
        Id3Case{
            "no_tag", Bytes("\xFF\xFB\x90\x00", 4) + Bytes(100, '\0'), {}, TagStatus::kNotFound},
        Id3Case{"version_2_is_left_alone",
                Id3Tag(2, Bytes("TT2\0\0\x03\0Hi", 9)),
                {},
                TagStatus::kNotFound},
        Id3Case{"empty_tag", Id3Tag(3, ""), {}, TagStatus::kOk},
        // Hostile: the walk ends cleanly and keeps the frames before the fault.
        Id3Case{"frame_size_past_the_tag",
                Id3Tag(3, Id3Frame(3, "TIT2", Bytes("\0A", 2)) + "TPE1" + Be32(0xFFFFFFFF) +
                              Bytes(2, '\0') + "abc"),
                {"TIT2|", "A"},
                TagStatus::kTruncated},
        Id3Case{"zero_frame_size_adds_nothing",
                Id3Tag(3, Bytes("TIT2") + Be32(0) + Bytes(2, '\0') + Id3Frame(3, "TPE1", "xy")),
                {},
                TagStatus::kTruncated},
        Id3Case{"tag_size_past_the_end_of_the_file",
                Bytes("ID3\x03\0\0", 6) + Syncsafe(100000) + Id3Frame(3, "TIT2", Bytes("\0A", 2)),
                {"TIT2|", "A"},
                TagStatus::kOk},
        Id3Case{"extended_header_past_the_tag",
                Id3Tag(3, Be32(0x7FFFFFFF) + Id3Frame(3, "TIT2", Bytes("\0A", 2)), 0x40),
                {},
                TagStatus::kTruncated},
        Id3Case{"header_cut_off", Bytes("ID3\x03\0", 5), {}, TagStatus::kNotFound}),
    [](const testing::TestParamInfo<Id3Case>& info) { return std::string(info.param.name); });

// Only the strings are compared, not the status, which may differ from cut to cut. The ten padding
// bytes add cuts that fall after both frames are complete.
TEST(Id3v2, EveryCutOfATagYieldsItsFirstFrames) {
  ExpectEveryPrefixYieldsAPrefix(
      tags::ReadId3v2Tags, Id3Tag(4, Id3Frame(4, "TIT2", Bytes("\0Title", 6)) +
                                         Id3Frame(4, "TPE1", Bytes("\0Who", 4)) + Bytes(10, '\0')));
}

}  // namespace
}  // namespace tags_test
