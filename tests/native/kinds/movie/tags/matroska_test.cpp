// Matroska: tags and chapters found through the first SeekHead.
#include <gtest/gtest.h>

#include "fixture_builders.h"

namespace tags_test {
namespace {

using tags::TagList;
using tags::TagStatus;

// Builds small Matroska files in memory and checks the strings and status that
// tags::ReadMatroskaTags and tags::ReadMatroskaChapters return. The helpers nest: TagsWith and
// Edition wrap the inner elements, then TagsFile and ChaptersFile place the result behind a
// SeekHead that points at it. Both tables use the same row type, but each has its own test class
// because each calls its own reader. Separate tests cover long tags, deep nesting and files cut at
// every length.
Bytes TagsWith(const Bytes& tagChildren) { return Ebml(kTags, Ebml(kTag, tagChildren)); }
// The default filler keeps the target from following the SeekHead directly, so the reader has to
// use the stored position. The SeekHead takes 22 bytes and the Void element 12, which puts Tags at
// 34, counted from the start of the Segment's data.
Bytes TagsFile(const Bytes& tags, const Bytes& between = Ebml(kVoid, Bytes(10, '\0'))) {
  return MatroskaFile(kTags, between, tags);
}

// Shared by the tag and the chapter tables. The expected list is flat: a name or time and its
// value are neighbouring strings, not a pair object.
struct MkvCase {
  const char* name;
  Bytes file;
  TagList expected;
  TagStatus status;
};
void PrintTo(const MkvCase& c, std::ostream* os) { *os << c.name; }

class MatroskaTagTest : public testing::TestWithParam<MkvCase> {};

TEST_P(MatroskaTagTest, ReadsTags) {
  const MkvCase& c = GetParam();
  tags::TagReadResult result = Parse(tags::ReadMatroskaTags, c.file);
  EXPECT_EQ(result.items, c.expected);
  EXPECT_EQ(result.status, c.status) << result.error;
}

// Elements written with sizes of every width: the reader must not assume one-byte sizes.
Bytes WideSizedTags() {
  // The sizes here take 1 to 5 and 8 bytes. The leading bits of the first byte tell the width: the
  // 5 of "TITLE" in eight bytes is 01 00 00 00 00 00 00 05, and the 4 of "Wide" in three bytes is
  // 20 00 04. All of them must decode to the same values as their short forms.
  Bytes simple = Ebml(kSimpleTag, Ebml(kTagName, "TITLE", 8) + Ebml(kTagString, "Wide", 3), 4);
  return Ebml(kTags, Ebml(kTag, Ebml(kTargets, EbmlUint(kTagTrackUid, 9, 1), 2) + simple, 5), 8);
}

// A Seek entry for Tags that stands outside any SeekHead, before the real one.
Bytes StraySeekEntryFile() {
  Bytes tags = TagsWith(SimpleTag("A", "1"));
  // The real SeekHead names some other ID, so the only entry for Tags is the stray one. The Tags
  // element is present and well formed, yet the row that uses this file expects kNotFound: Tags
  // must be reached through the SeekHead, not by scanning the Segment.
  Bytes segment = SeekEntry(kTags, 0) + Ebml(kSeekHead, SeekEntry(0x1549A966, 0)) + tags;
  return EbmlHeader() + Ebml(kSegment, segment, 8);
}

// The target type value stands before the track UID and leaves no trace in the expected list, so
// the reader has to step over it. The target strings carry no bar, unlike the names and values of
// simple tags.
const Bytes kOneTag =
    TagsWith(Ebml(kTargets, EbmlUint(kTargetTypeValue, 50, 1) + EbmlUint(kTagTrackUid, 1, 1)) +
             SimpleTag("TITLE", "Hi") + SimpleTag("ARTIST", "Me"));

// A position must land exactly on the element: in position_not_at_tags it is 22, where a 6-byte
// Void stands, and the Tags at 28 are not searched for. Damage is graded. A number longer than
// eight bytes is skipped and the walk goes on with kOk, while a string size beyond the data, or a
// size byte of zero, which has no width marker, ends the walk with kTruncated. Pairs completed
// before that point stay in the list.
INSTANTIATE_TEST_SUITE_P(
    Cases, MatroskaTagTest,
    testing::Values(
        MkvCase{"tag_with_track_target",
                TagsFile(kOneTag),
                {"Target track", "1", "TITLE|", "Hi|", "ARTIST|", "Me|"},
                TagStatus::kOk},
        MkvCase{
            "language_between_name_and_string",
            TagsFile(TagsWith(Ebml(kSimpleTag, Ebml(kTagName, "TITLE") + Ebml(kTagLanguage, "ger") +
                                                   Ebml(kTagString, "Titel")))),
            {"TITLE|", "Titel|"},
            TagStatus::kOk},
        MkvCase{
            "nested_simple_tag",
            TagsFile(TagsWith(Ebml(kSimpleTag, Ebml(kTagName, "ARTIST") + Ebml(kTagString, "Me") +
                                                   SimpleTag("URL", "x")))),
            {"ARTIST|", "Me|", "URL|", "x|"},
            TagStatus::kOk},
        // UIDs are unsigned 64-bit; the list shows their low 32 bits as a signed number.
        MkvCase{"uid_of_eight_bytes",
                TagsFile(TagsWith(Ebml(kTargets, EbmlUint(kTagTrackUid, 0x00000001FFFFFFFE, 8)))),
                {"Target track", "-2"},
                TagStatus::kOk},
        MkvCase{"sizes_of_every_width",
                TagsFile(WideSizedTags()),
                {"Target track", "9", "TITLE|", "Wide|"},
                TagStatus::kOk},
        MkvCase{"no_tags_entry",
                MatroskaFile(kChapters, "", Ebml(kChapters, "")),
                {},
                TagStatus::kNotFound},
        MkvCase{"seek_entry_outside_the_seekhead", StraySeekEntryFile(), {}, TagStatus::kNotFound},
        MkvCase{"not_ebml", Bytes("RIFF") + Bytes(60, '\0'), {}, TagStatus::kNotFound},
        // The SeekHead must lie in the first 256 bytes.
        MkvCase{"seekhead_after_256_bytes",
                EbmlHeader() +
                    Ebml(kSegment,
                         Ebml(kVoid, Bytes(300, '\0')) + Ebml(kSeekHead, SeekEntry(kTags, 0)), 8),
                {},
                TagStatus::kNotFound},
        MkvCase{"position_past_the_end",
                EbmlHeader() + Ebml(kSegment, Ebml(kSeekHead, SeekEntry(kTags, 0x7FFFFFFF)), 8),
                {},
                TagStatus::kNotFound},
        MkvCase{"position_not_at_tags",
                TagsFile(Ebml(kVoid, Bytes(4, '\0')) + kOneTag, ""),
                {},
                TagStatus::kNotFound},
        // Hostile: cut values end the walk after the whole pairs.
        MkvCase{"string_size_past_the_end",
                TagsFile(TagsWith(SimpleTag("A", "1") + EbmlId(kSimpleTag) + EbmlSize(10) +
                                  EbmlId(kTagName) + EbmlSize(0x0FFFFFF0, 4) + "B")),
                {"A|", "1|"},
                TagStatus::kTruncated},
        MkvCase{"invalid_size_byte",
                TagsFile(TagsWith(SimpleTag("A", "1") + EbmlId(kSimpleTag) + Bytes(1, '\0'))),
                {"A|", "1|"},
                TagStatus::kTruncated},
        MkvCase{"uid_longer_than_eight_bytes",
                TagsFile(TagsWith(Ebml(kTargets, Ebml(kTagTrackUid, Bytes(9, '\x01'))) +
                                  SimpleTag("A", "1"))),
                {"A|", "1|"},
                TagStatus::kOk},
        MkvCase{"position_of_nine_bytes",
                EbmlHeader() +
                    Ebml(kSegment,
                         Ebml(kSeekHead, Ebml(kSeek, Ebml(kSeekIdId, EbmlId(kTags)) +
                                                         Ebml(kSeekPosition, Bytes(9, '\0')))),
                         8),
                {},
                TagStatus::kNotFound}),
    [](const testing::TestParamInfo<MkvCase>& info) { return std::string(info.param.name); });

TEST(MatroskaTags, ReadsTagsOnlyAsFarAsTheirWindow) {
  // Tags much longer than 1024 bytes: the pairs that lie whole inside the window are kept.
  Bytes many;
  // A pair takes 34 or 35 bytes here, so the hundred pairs come to 3490 bytes and roughly 29 of
  // them fit in 1024. The limits below count strings, two for each pair: more than 10 pairs must
  // be kept and fewer than 50.
  for (int i = 0; i < 100; ++i) many += SimpleTag("NAME" + std::to_string(i), Bytes(20, 'v'));
  tags::TagReadResult result = Parse(tags::ReadMatroskaTags, TagsFile(TagsWith(many)));
  // An assertion rather than an expectation, because items[0] is read below and must exist.
  ASSERT_GT(result.items.size(), 20u);
  EXPECT_LT(result.items.size(), 100u);
  EXPECT_EQ(result.items[0], "NAME0|");
  EXPECT_EQ(result.status, TagStatus::kTruncated);
}

// The cuts also pass through the EBML header and the SeekHead, before any tag can be reached; the
// list is then still a valid, empty beginning of the whole one.
TEST(MatroskaTags, EveryCutOfAFileYieldsItsFirstPairs) {
  ExpectEveryPrefixYieldsAPrefix(tags::ReadMatroskaTags, TagsFile(kOneTag));
}

// ---- chapters ------------------------------------------------------------------------------

Bytes ChaptersFile(const Bytes& editions) {
  return MatroskaFile(kChapters, Ebml(kVoid, Bytes(20, '\0')), Ebml(kChapters, editions));
}
// The count must not exceed the file's size: the subtraction is unsigned and would wrap, and
// substr would then return the whole file.
Bytes DropLast(size_t n, const Bytes& file) { return file.substr(0, file.size() - n); }
// An element with another ID stands ahead of the atoms, so the reader has to skip over it to reach
// the first chapter.
Bytes Edition(const Bytes& atoms) { return Ebml(kEditionEntry, EbmlUint(0x45BC, 1, 1) + atoms); }

class MatroskaChapterTest : public testing::TestWithParam<MkvCase> {};

TEST_P(MatroskaChapterTest, ReadsChapters) {
  const MkvCase& c = GetParam();
  tags::TagReadResult result = Parse(tags::ReadMatroskaChapters, c.file);
  EXPECT_EQ(result.items, c.expected);
  EXPECT_EQ(result.status, c.status) << result.error;
}

// Start times are stored in nanoseconds and listed in whole milliseconds: 61500000000 becomes
// "61500". Nested atoms are flattened, the parent before its child, and a chapter without a title
// still gives a lone bar so that the strings stay in pairs. Dropping 8 bytes removes the 6-byte
// language element and the last two letters of "Main"; the second chapter then disappears with its
// time, not just its title. A Chapters size beyond the file is different: the chapters inside are
// whole, so the status is kOk.
INSTANTIATE_TEST_SUITE_P(
    Cases, MatroskaChapterTest,
    testing::Values(
        MkvCase{"one_chapter",
                ChaptersFile(Edition(Chapter(90000000000ull, "Intro"))),
                {"90000", "Intro|"},
                TagStatus::kOk},
        // Each chapter's title comes from its own atom.
        MkvCase{"two_chapters",
                ChaptersFile(Edition(Chapter(0, "Intro") + Chapter(61500000000ull, "Main"))),
                {"0", "Intro|", "61500", "Main|"},
                TagStatus::kOk},
        MkvCase{"two_editions",
                ChaptersFile(Edition(Chapter(0, "A")) + Edition(Chapter(1000000, "B"))),
                {"0", "A|", "1", "B|"},
                TagStatus::kOk},
        MkvCase{"nested_chapter",
                ChaptersFile(Edition(Ebml(kChapterAtom,
                                          EbmlUint(kChapterTimeStart, 0, 1) +
                                              Ebml(kChapterDisplay, Ebml(kChapString, "Part")) +
                                              Chapter(2000000, "Sub")))),
                {"0", "Part|", "2", "Sub|"},
                TagStatus::kOk},
        MkvCase{"first_display_only",
                ChaptersFile(Edition(Ebml(
                    kChapterAtom, EbmlUint(kChapterTimeStart, 0, 1) +
                                      Ebml(kChapterDisplay,
                                           Ebml(kChapString, "One") + Ebml(kChapLanguage, "eng")) +
                                      Ebml(kChapterDisplay, Ebml(kChapString, "Eins") +
                                                                Ebml(kChapLanguage, "ger"))))),
                {"0", "One|"},
                TagStatus::kOk},
        MkvCase{"chapter_without_display",
                ChaptersFile(Edition(Ebml(kChapterAtom, EbmlUint(kChapterTimeStart, 5000000, 4)) +
                                     Chapter(9000000, "Next"))),
                {"5", "|", "9", "Next|"},
                TagStatus::kOk},
        MkvCase{"no_chapters_entry",
                MatroskaFile(kTags, "", Ebml(kTags, "")),
                {},
                TagStatus::kNotFound},
        // Hostile.
        MkvCase{"file_cut_inside_the_second_chapter",
                DropLast(8, ChaptersFile(Edition(Chapter(0, "Intro") + Chapter(1000000, "Main")))),
                {"0", "Intro|"},
                TagStatus::kTruncated},
        MkvCase{"time_of_nine_bytes",
                ChaptersFile(Edition(Ebml(kChapterAtom,
                                          Ebml(kChapterTimeStart, Bytes(9, '\x01')) +
                                              Ebml(kChapterDisplay, Ebml(kChapString, "X"))) +
                                     Chapter(0, "Y"))),
                {"0", "Y|"},
                TagStatus::kOk},
        MkvCase{"chapters_size_past_the_end",
                MatroskaFile(kChapters, "",
                             EbmlId(kChapters) + EbmlSize(0x00FFFFFFFFFFFFFEull, 8) +
                                 Edition(Chapter(0, "A"))),
                {"0", "A|"},
                TagStatus::kOk},
        MkvCase{"unknown_size_segment",
                EbmlHeader() + EbmlId(kSegment) + Bytes("\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8) +
                    [] {
                      Bytes chapters = Ebml(kChapters, Edition(Chapter(0, "U")));
                      // Built only to be measured. The position is written in four bytes whatever
                      // its value, so the final SeekHead has the same 22 bytes and Chapters starts
                      // right behind it.
                      Bytes head = Ebml(kSeekHead, SeekEntry(kChapters, 0));
                      return Ebml(kSeekHead, SeekEntry(kChapters, head.size())) + chapters;
                    }(),
                {"0", "U|"},
                TagStatus::kOk}),
    [](const testing::TestParamInfo<MkvCase>& info) { return std::string(info.param.name); });

TEST(MatroskaChapters, DeepNestingEndsCleanly) {
  Bytes atom = Chapter(0, "leaf");
  // Makes 201 atoms inside one another. At two strings a chapter, a full walk would list about
  // 400, so the limit of 64 below shows that the reader stops descending early. The outer chapters
  // it did reach must still be listed; the status is left open.
  for (int i = 0; i < 200; ++i) atom = Ebml(kChapterAtom, EbmlUint(kChapterTimeStart, 0, 1) + atom);
  tags::TagReadResult result = Parse(tags::ReadMatroskaChapters, ChaptersFile(Edition(atom)));
  EXPECT_FALSE(result.items.empty());
  EXPECT_LT(result.items.size(), 64u);
}

// With two chapters, the cuts inside the second one check that the first stays listed unchanged
// while the other is incomplete.
TEST(MatroskaChapters, EveryCutOfAFileYieldsItsFirstChapters) {
  ExpectEveryPrefixYieldsAPrefix(
      tags::ReadMatroskaChapters,
      ChaptersFile(Edition(Chapter(0, "Intro") + Chapter(61500000000ull, "Main"))));
}

}  // namespace
}  // namespace tags_test
