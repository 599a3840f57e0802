// Ogg: the Vorbis comment header, read from the stream's pages.
#include <gtest/gtest.h>

#include "fixture_builders.h"

namespace tags_test {
namespace {

using tags::TagList;
using tags::TagStatus;

// `expected` is the flat list the reader must return, key then value, each value closed by '|':
// "TITLE=Song" becomes "TITLE", "Song|".
struct OggCase {
  const char* name;
  Bytes file;
  TagList expected;
  TagStatus status;
};
// gtest finds this overload by argument-dependent lookup and shows the case name instead of
// dumping the struct's bytes.
void PrintTo(const OggCase& c, std::ostream* os) { *os << c.name; }

class OggTest : public testing::TestWithParam<OggCase> {};

TEST_P(OggTest, ReadsComments) {
  const OggCase& c = GetParam();
  tags::TagReadResult result = Parse(tags::ReadOggTags, c.file);
  // Items and status are checked separately because a damaged file must still give the comments
  // that precede the damage.
  EXPECT_EQ(result.items, c.expected);
  EXPECT_EQ(result.status, c.status) << result.error;
}

// A comment header split over two pages: the first page's last lacing value is 255, so the
// packet goes on in the next page.
Bytes SplitCommentFile() {
  // The long value pushes the header past one 255-byte segment. 26 bytes come before the t's (7
  // type and name, 4 vendor length, 1 vendor, 4 count, 4 comment length, 6 "TITLE="), so the cut
  // at 255 leaves 229 of them in the first part and 71 in the rest.
  Bytes header = VorbisCommentHeader("v", {"TITLE=" + Bytes(300, 't'), "ARTIST=Band"});
  Bytes id = VorbisIdHeader();
  Bytes first = header.substr(0, 255), rest = header.substr(255);
  // Flag 0x02 opens the stream and 0x01 marks a page that begins inside a packet; the shared
  // serial 7 ties the pages together.
  return OggPage(7, 0x02, 0, Lacing(id.size()), id) + OggPage(7, 0, 1, {255}, first) +
         OggPage(7, 0x01, 2, Lacing(rest.size()), rest);
}

// A Theora stream opens first; the Vorbis stream's pages are interleaved with it.
Bytes TwoStreamFile() {
  Bytes theora = Bytes("\x80theora", 7) + Bytes(35, '\0');
  // After its first seven bytes this packet is laid out like a Vorbis comment header, so a reader
  // that mixed up the streams would report "Bad".
  Bytes theoraComments = Bytes("\x81theora", 7) + Le32(1) + "v" + Le32(1) + Le32(9) + "TITLE=Bad";
  Bytes id = VorbisIdHeader();
  Bytes comments = VorbisCommentHeader("v", {"TITLE=Good"});
  return OggPage(1, 0x02, 0, Lacing(theora.size()), theora) +
         OggPage(2, 0x02, 0, Lacing(id.size()), id) +
         OggPage(1, 0, 1, Lacing(theoraComments.size()), theoraComments) +
         OggPage(2, 0, 1, Lacing(comments.size()), comments);
}

// kOk means the counted comments were all read, kTruncated keeps those read before the data ran
// out or broke, and kNotFound means no Vorbis comment header was reached. In
// comment_length_past_the_packet the bad length ends at offset 27, and 27 + 0xFFFFFFF0 wraps to 11
// in 32 bits, so a bounds check on such a sum would wrongly pass. The last case ends right after a
// segment count of 255, with no lacing table behind it.
INSTANTIATE_TEST_SUITE_P(
    Cases, OggTest,
    testing::Values(
        OggCase{"comments",
                OggVorbisFile(VorbisCommentHeader("Xiph", {"TITLE=Song", "ARTIST=Band"})),
                {"TITLE", "Song|", "ARTIST", "Band|"},
                TagStatus::kOk},
        // The vendor string is skipped by its length, whatever it holds.
        OggCase{"vendor_is_not_a_comment",
                OggVorbisFile(VorbisCommentHeader("comment=x", {"GENRE=Jazz"})),
                {"GENRE", "Jazz|"},
                TagStatus::kOk},
        OggCase{"value_keeps_later_equals_signs",
                OggVorbisFile(VorbisCommentHeader("v", {"COMMENT=a=b", "EMPTY="})),
                {"COMMENT", "a=b|", "EMPTY", "|"},
                TagStatus::kOk},
        OggCase{"header_over_two_pages",
                SplitCommentFile(),
                {"TITLE", Bytes(300, 't') + "|", "ARTIST", "Band|"},
                TagStatus::kOk},
        OggCase{"vorbis_stream_among_others", TwoStreamFile(), {"TITLE", "Good|"}, TagStatus::kOk},
        OggCase{"no_comments", OggVorbisFile(VorbisCommentHeader("v", {})), {}, TagStatus::kOk},
        OggCase{"comment_without_equals_ends_the_walk",
                OggVorbisFile(VorbisCommentHeader("v", {"A=1", "junk", "B=2"})),
                {"A", "1|"},
                TagStatus::kTruncated},
        OggCase{"not_ogg", Bytes("RIFF") + Bytes(100, '\0'), {}, TagStatus::kNotFound},
        OggCase{
            "no_vorbis_stream",
            OggPage(1, 0x02, 0, Lacing(8), "OpusHead") + OggPage(1, 0, 1, Lacing(8), "OpusTags"),
            {},
            TagStatus::kNotFound},
        // Hostile counts and lengths.
        OggCase{"count_beyond_the_comments",
                OggVorbisFile(VorbisCommentHeader("v", {"A=1"}, 0xFFFFFFFF)),
                {"A", "1|"},
                TagStatus::kTruncated},
        OggCase{"comment_length_past_the_packet",
                OggVorbisFile(Bytes("\x03vorbis", 7) + Le32(1) + "v" + Le32(2) + Le32(3) + "A=1" +
                              Le32(0xFFFFFFF0) + "B=2"),
                {"A", "1|"},
                TagStatus::kTruncated},
        OggCase{"vendor_length_past_the_packet",
                OggVorbisFile(Bytes("\x03vorbis", 7) + Le32(0x7FFFFFFF) + "v" + Le32(1)),
                {},
                TagStatus::kTruncated},
        OggCase{"page_claims_more_segments_than_exist",
                OggPage(1, 0x02, 0, Lacing(VorbisIdHeader().size()), VorbisIdHeader()) +
                    Bytes("OggS\0\0", 6) + Bytes(20, '\0') + "\xFF",
                {},
                TagStatus::kNotFound}),
    [](const testing::TestParamInfo<OggCase>& info) { return std::string(info.param.name); });

TEST(OggTags, ReadsOnlyTheStartOfTheFile) {
  // A comment header that starts past the first 4096 bytes is not looked for.
  Bytes id = VorbisIdHeader();
  Bytes filler(4000, 'f');
  Bytes comments = VorbisCommentHeader("v", {"A=1"});
  // The filler page takes 27 header bytes, 16 lacing values and 4000 data bytes, 4043 in all.
  // After the 58-byte page of a 30-byte id header, the comment page starts at offset 4101, just
  // past the limit.
  Bytes file = OggPage(5, 0x02, 0, Lacing(id.size()), id) +
               OggPage(6, 0, 0, Lacing(filler.size()), filler) +
               OggPage(5, 0, 1, Lacing(comments.size()), comments);
  EXPECT_TRUE(Parse(tags::ReadOggTags, file).items.empty());
}

TEST(OggTags, EveryCutOfAFileYieldsItsFirstComments) {
  // Two comments let a cut fall between them or inside the second, where "A" may be listed without
  // "BB".
  ExpectEveryPrefixYieldsAPrefix(tags::ReadOggTags,
                                 OggVorbisFile(VorbisCommentHeader("vendor", {"A=1", "BB=22"})));
}

}  // namespace
}  // namespace tags_test
