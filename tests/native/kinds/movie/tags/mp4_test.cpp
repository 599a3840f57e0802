// MP4/QuickTime: the item list and user data of moov, and chapter text tracks.
#include <gtest/gtest.h>

#include "fixture_builders.h"

namespace tags_test {
namespace {

using tags::TagList;
using tags::TagStatus;

// Assembles MP4 files atom by atom and checks what tags::ReadMp4Tags and tags::ReadMp4Chapters
// return for them. The tag rows hold finished files, built around a user data atom inside moov.
// The chapter rows hold a ChapterTrack description instead, which ChapterFile turns into media
// data, sample tables and a track reference that agree with each other unless a row changes them
// on purpose. Separate tests cover contradictory tables, deep nesting and files cut at every
// length.
const Bytes kFtyp = Atom("ftyp", Bytes("M4A ") + Be32(0) + "M4A mp42");
// The body is all zeros because the rows only need an atom that the walk must step over before it
// reaches the user data.
const Bytes kMvhd = FullAtom("mvhd", 0, Bytes(96, '\0'));
const Bytes kNam("\xA9nam", 4);
// The literal is split because a hex escape takes in every hex digit that follows: "\xA9ART" would
// read A9A as one number. kNam needs no split, since n is not a hex digit.
const Bytes kArt(
    "\xA9"
    "ART",
    4);

// The meta atom has four version and flag bytes before its children, and hdlr comes ahead of ilst,
// so the reader must skip both to find the items. The second argument lands inside meta but
// outside ilst, where its atoms must not be read as items.
Bytes ItemListUdta(const Bytes& items, const Bytes& afterIlst = "") {
  Bytes hdlr = FullAtom("hdlr", 0, Be32(0) + "mdirappl" + Bytes(9, '\0'));
  return Atom("udta", FullAtom("meta", 0, hdlr + Atom("ilst", items) + afterIlst));
}

struct Mp4TagCase {
  const char* name;
  Bytes file;
  TagList expected;
  TagStatus status;
};
void PrintTo(const Mp4TagCase& c, std::ostream* os) { *os << c.name; }

class Mp4TagTest : public testing::TestWithParam<Mp4TagCase> {};

TEST_P(Mp4TagTest, ReadsUserData) {
  const Mp4TagCase& c = GetParam();
  tags::TagReadResult result = Parse(tags::ReadMp4Tags, c.file);
  EXPECT_EQ(result.items, c.expected);
  EXPECT_EQ(result.status, c.status) << result.error;
}

// What a size of zero means depends on the level. At the top the atom runs to the end of the file,
// so such a moov is read and such an mdat hides the moov behind it. Among moov's children it ends
// the walk with kOk, and in the item list with kTruncated. A size of 1 announces a 64-bit size,
// which must cover its own 16-byte header, so 8 is rejected. Item-list values are listed without a
// bar, QuickTime texts with one.
INSTANTIATE_TEST_SUITE_P(
    Cases, Mp4TagTest,
    testing::Values(
        Mp4TagCase{"item_list",
                   kFtyp + Atom("mdat", "xxxx") +
                       Atom("moov", kMvhd + ItemListUdta(IlstItem(kNam, "Title") +
                                                         IlstItem(kArt, "Artist"))),
                   {kNam + "|", "Title", kArt + "|", "Artist"},
                   TagStatus::kOk},
        Mp4TagCase{"free_ends_the_items",
                   kFtyp + Atom("moov", ItemListUdta(IlstItem(kNam, "T") + Atom("free", "....") +
                                                     IlstItem(kArt, "A"))),
                   {kNam + "|", "T"},
                   TagStatus::kOk},
        Mp4TagCase{
            "items_end_with_the_ilst_atom",
            kFtyp + Atom("moov", ItemListUdta(IlstItem(kNam, "T"), Atom("XTRA", "junkjunk"))),
            {kNam + "|", "T"},
            TagStatus::kOk},
        Mp4TagCase{
            "quicktime_user_data",
            kFtyp + Atom("moov", kMvhd + Atom("udta", UserText(kNam, "Clip") + UserText("\xA9"
                                                                                        "day",
                                                                                        "2004"))),
            {kNam + "|", "Clip|",
             "\xA9"
             "day|",
             "2004|"},
            TagStatus::kOk},
        // moov as the first atom of the file is read like any other.
        Mp4TagCase{"moov_first_in_the_file",
                   Atom("moov", Atom("udta", UserText(kNam, "First"))),
                   {kNam + "|", "First|"},
                   TagStatus::kOk},
        Mp4TagCase{
            "64_bit_atom_before_moov",
            kFtyp + Atom64("mdat", "payload") + Atom("moov", Atom("udta", UserText(kNam, "Big"))),
            {kNam + "|", "Big|"},
            TagStatus::kOk},
        Mp4TagCase{"moov_running_to_the_end",
                   kFtyp + Be32(0) + "moov" + Atom("udta", UserText(kNam, "End")),
                   {kNam + "|", "End|"},
                   TagStatus::kOk},
        // Only moov's body is walked: a udta after it is not moov's.
        Mp4TagCase{"nothing_after_moov_is_read",
                   kFtyp + Atom("moov", kMvhd) + Atom("udta", UserText(kNam, "Stray")),
                   {},
                   TagStatus::kOk},
        Mp4TagCase{"no_moov", kFtyp + Atom("mdat", "xxxx"), {}, TagStatus::kNotFound},
        Mp4TagCase{"atom_to_the_end_hides_moov",
                   kFtyp + Be32(0) + "mdat" + Atom("moov", Atom("udta", UserText(kNam, "X"))),
                   {},
                   TagStatus::kNotFound},
        // Hostile sizes.
        Mp4TagCase{"item_past_the_udta",
                   kFtyp + Atom("moov", Atom("udta", UserText(kNam, "Ok") + Be32(500) +
                                                         "\xA9"
                                                         "cmt" +
                                                         Be32(0))),
                   {kNam + "|", "Ok|"},
                   TagStatus::kTruncated},
        Mp4TagCase{"zero_item_size",
                   kFtyp + Atom("moov", ItemListUdta(Be32(0) + kNam + IlstItem(kArt, "A"))),
                   {},
                   TagStatus::kTruncated},
        Mp4TagCase{"item_too_small_for_its_data_atom",
                   kFtyp + Atom("moov", ItemListUdta(Atom(kNam, "abcd") + IlstItem(kArt, "A"))),
                   {},
                   TagStatus::kTruncated},
        Mp4TagCase{"zero_size_child_of_moov",
                   kFtyp + Atom("moov", Be32(0) + "trak" + Atom("udta", UserText(kNam, "X"))),
                   {},
                   TagStatus::kOk},
        Mp4TagCase{
            "64_bit_size_smaller_than_its_header",
            kFtyp + Be32(1) + "mdat" + Be(8, 8) + Atom("moov", Atom("udta", UserText(kNam, "X"))),
            {},
            TagStatus::kNotFound},
        Mp4TagCase{"moov_child_past_moov",
                   kFtyp + Atom("moov", Be32(0x7FFFFFF0) + "trak" + Bytes(16, '\0')),
                   {},
                   TagStatus::kTruncated},
        Mp4TagCase{"top_level_size_below_8",
                   Be32(4) + "ftyp" + Atom("moov", ""),
                   {},
                   TagStatus::kNotFound}),
    [](const testing::TestParamInfo<Mp4TagCase>& info) { return std::string(info.param.name); });

// moov stands last, so its declared size is too large in every cut that reaches into it; items
// that are already complete must still come out in order.
TEST(Mp4Tags, EveryCutOfAFileYieldsItsFirstItems) {
  ExpectEveryPrefixYieldsAPrefix(
      tags::ReadMp4Tags,
      kFtyp + Atom("moov", kMvhd + ItemListUdta(IlstItem(kNam, "Title") + IlstItem(kArt, "Who"))));
}

// ---- chapters ------------------------------------------------------------------------------

struct ChapterTrack {
  // Units per second for the durations in stts; at 1000 a duration reads directly as milliseconds.
  uint32_t timeScale = 1000;
  int version = 0;                                  // of tkhd and mdhd
  // Written to the file as given. Nothing ties the counts to the number of samples, and some rows
  // depend on a mismatch.
  std::vector<std::pair<uint32_t, uint32_t>> stts;  // (sample count, duration)
  std::vector<Bytes> samples;                       // the text samples, in order
  // Every chunk must begin at an existing sample, because ChapterFile looks up that sample's
  // offset. For three samples {3}, {2, 1} and {1, 2} all work.
  std::vector<uint32_t> perChunk;  // samples in each chunk (empty: one chunk per sample)
  bool wideOffsets = false;
  // When false, the video track has no tref at all, so nothing marks the second track as chapters.
  bool withChap = true;
  Bytes extraStbl;  // atoms placed in the sample table before the others
};

// Version 1 stores its two leading times in eight bytes each instead of four, which moves the
// track ID from byte 20 of the atom to byte 28. A reader that ignored the version would take part
// of a time for the ID.
Bytes Tkhd(int version, uint32_t id) {
  Bytes times = version == 1 ? Bytes(16, '\0') : Bytes(8, '\0');
  return FullAtom("tkhd", version, times + Be32(id) + Bytes(60, '\0'));
}
// The time scale moves with the version just as the track ID does in Tkhd, from byte 20 to byte
// 28.
Bytes Mdhd(int version, uint32_t timeScale) {
  Bytes times = version == 1 ? Bytes(16, '\0') : Bytes(8, '\0');
  return FullAtom("mdhd", version, times + Be32(timeScale) + Be32(0) + Be32(0));
}

// ftyp, mdat holding the text samples, then moov with a video track (ID 1) whose tref names
// the chapter track (ID 2).
Bytes ChapterFile(const ChapterTrack& t) {
  Bytes samples;
  std::vector<uint64_t> offsets;
  // Chunk offsets count from the start of the file, so this is the first byte behind the mdat
  // header: 24 + 8 = 32. Placing mdat before moov lets the offsets be known before moov is built;
  // the other way round they would depend on moov's own size.
  uint64_t at = kFtyp.size() + 8;
  for (const Bytes& s : t.samples) {
    offsets.push_back(at + samples.size());
    samples += s;
  }
  Bytes stts = Be32(t.stts.size());
  for (auto [count, duration] : t.stts) stts += Be32(count) + Be32(duration);
  // The leading zero says that the samples have no common size, so one size for each sample
  // follows the count.
  Bytes stsz = Be32(0) + Be32(t.samples.size());
  for (const Bytes& s : t.samples) stsz += Be32(s.size());
  std::vector<uint32_t> perChunk = t.perChunk;
  if (perChunk.empty()) perChunk.assign(t.samples.size(), 1);
  // One sample-to-chunk run wherever the count changes; each chunk starts at its first sample.
  Bytes runs, stco;
  uint32_t runCount = 0;
  size_t sample = 0;
  // For {2, 1} this writes the runs (1, 2, 1) and (2, 1, 1): first chunk counted from 1, samples
  // in each chunk, description index. With the samples of kThree, which start at 32, 37 and 42,
  // the chunk offsets are then 32 and 42. For {1, 1, 1} there is a single run and all three
  // offsets. The reader has to find the second sample of a chunk by adding the size of the one
  // before it.
  for (size_t chunk = 0; chunk < perChunk.size(); ++chunk) {
    if (chunk == 0 || perChunk[chunk] != perChunk[chunk - 1]) {
      runs += Be32(chunk + 1) + Be32(perChunk[chunk]) + Be32(1);
      ++runCount;
    }
    stco += t.wideOffsets ? Be(offsets[sample], 8) : Be32(offsets[sample]);
    sample += perChunk[chunk];
  }
  Bytes stsc = Be32(runCount) + runs;
  stco = Be32(perChunk.size()) + stco;
  // Extra atoms go in front of the known tables, so a reader that expects a fixed first atom would
  // fail.
  Bytes stbl = Atom(
      "stbl", t.extraStbl + FullAtom("stsd", 0, Be32(1) + Atom("text", Bytes(8, '\0'))) +
                  FullAtom("stts", 0, stts) + FullAtom("stsc", 0, stsc) +
                  FullAtom("stsz", 0, stsz) + FullAtom(t.wideOffsets ? "co64" : "stco", 0, stco));
  Bytes chapterTrak = Atom(
      "trak", Tkhd(t.version, 2) + Atom("mdia", Mdhd(t.version, t.timeScale) + Atom("minf", stbl)));
  Bytes tref = t.withChap ? Atom("tref", Atom("chap", Be32(2))) : Bytes();
  // This track has a time scale of 25 and an empty sample table. Start times come out right only
  // if the reader follows the reference and uses the headers and tables of the chapter track.
  Bytes videoTrak =
      Atom("trak", Tkhd(0, 1) + tref + Atom("mdia", Mdhd(0, 25) + Atom("minf", Atom("stbl", ""))));
  return kFtyp + Atom("mdat", samples) + Atom("moov", kMvhd + videoTrak + chapterTrak);
}

struct Mp4ChapterCase {
  const char* name;
  // A description rather than finished bytes, so a row can vary one property; the test body builds
  // the file from it.
  ChapterTrack track;
  TagList expected;
  TagStatus status;
};
void PrintTo(const Mp4ChapterCase& c, std::ostream* os) { *os << c.name; }

class Mp4ChapterTest : public testing::TestWithParam<Mp4ChapterCase> {};

TEST_P(Mp4ChapterTest, ReadsStartsAndTitles) {
  const Mp4ChapterCase& c = GetParam();
  tags::TagReadResult result = Parse(tags::ReadMp4Chapters, ChapterFile(c.track));
  EXPECT_EQ(result.items, c.expected);
  EXPECT_EQ(result.status, c.status) << result.error;
}

// Titles get their 16-bit length here. A row that needs a malformed sample sets the samples itself
// afterwards.
ChapterTrack Track(std::vector<std::pair<uint32_t, uint32_t>> stts, std::vector<Bytes> titles,
                   uint32_t timeScale = 1000) {
  ChapterTrack t;
  t.timeScale = timeScale;
  t.stts = std::move(stts);
  for (const Bytes& title : titles) t.samples.push_back(TextSample(title));
  return t;
}
// Takes the track by value and returns the changed copy, so rows can start from the shared kThree
// without affecting each other.
template <typename F>
ChapterTrack With(ChapterTrack t, F change) {
  change(t);
  return t;
}

// A chapter starts at the sum of the durations before it: 0, 5000, then 5000 + 7000 = 12000. The
// last duration appears in no expected list.
const ChapterTrack kThree = Track({{1, 5000}, {1, 7000}, {1, 3000}}, {"One", "Two", "Three"});

// A start is the summed duration times 1000 divided by the time scale, rounded down: 1001 at 600
// units per second is 1668.3 and is listed as 1668. The list ends at whichever runs out first, the
// stts counts or the samples, and that is kOk, as the extra stts entry and the run of 0xFFFFFFFF
// show. A time scale of zero leaves no start to compute, so nothing is listed and the status is
// kTruncated.
INSTANTIATE_TEST_SUITE_P(
    Cases, Mp4ChapterTest,
    testing::Values(
        Mp4ChapterCase{"three_chapters",
                       kThree,
                       {"0", "One", "5000", "Two", "12000", "Three"},
                       TagStatus::kOk},
        Mp4ChapterCase{"start_is_truncated_toward_zero",
                       Track({{1, 1001}, {1, 1001}}, {"a", "b"}, 600),
                       {"0", "a", "1668", "b"},
                       TagStatus::kOk},
        // One stts run of three samples is three chapters of the same length.
        Mp4ChapterCase{"stts_run_of_three",
                       Track({{3, 2000}}, {"a", "b", "c"}),
                       {"0", "a", "2000", "b", "4000", "c"},
                       TagStatus::kOk},
        Mp4ChapterCase{"samples_sharing_one_chunk",
                       With(kThree, [](ChapterTrack& t) { t.perChunk = {3}; }),
                       {"0", "One", "5000", "Two", "12000", "Three"},
                       TagStatus::kOk},
        Mp4ChapterCase{"chunks_of_two_then_one_sample",
                       With(kThree,
                            [](ChapterTrack& t) {
                              t.perChunk = {2, 1};
                            }),
                       {"0", "One", "5000", "Two", "12000", "Three"},
                       TagStatus::kOk},
        Mp4ChapterCase{"chunks_of_one_then_two_samples",
                       With(kThree,
                            [](ChapterTrack& t) {
                              t.perChunk = {1, 2};
                            }),
                       {"0", "One", "5000", "Two", "12000", "Three"},
                       TagStatus::kOk},
        Mp4ChapterCase{"version_1_headers",
                       With(kThree, [](ChapterTrack& t) { t.version = 1; }),
                       {"0", "One", "5000", "Two", "12000", "Three"},
                       TagStatus::kOk},
        Mp4ChapterCase{"64_bit_chunk_offsets",
                       With(kThree, [](ChapterTrack& t) { t.wideOffsets = true; }),
                       {"0", "One", "5000", "Two", "12000", "Three"},
                       TagStatus::kOk},
        Mp4ChapterCase{"tables_in_any_order",
                       With(kThree, [](ChapterTrack& t) { t.extraStbl = Atom("sgpd", "xxxx"); }),
                       {"0", "One", "5000", "Two", "12000", "Three"},
                       TagStatus::kOk},
        Mp4ChapterCase{"title_ends_at_a_zero_byte",
                       With(Track({{1, 10}}, {}),
                            [](ChapterTrack& t) {
                              // The stated length of 5 covers the zero byte and "cd", but the
                              // title stops at the zero. The atom behind the text belongs to the
                              // sample and must not reach the title either.
                              t.samples = {TextSample(Bytes("Ab\0cd", 5)) +
                                           Atom("encd", Be32(256))};
                            }),
                       {"0", "Ab"},
                       TagStatus::kOk},
        Mp4ChapterCase{"shorter_size_table_ends_the_list",
                       With(kThree,
                            [](ChapterTrack& t) {
                              t.stts.push_back({1, 1});
                            }),
                       {"0", "One", "5000", "Two", "12000", "Three"},
                       TagStatus::kOk},
        Mp4ChapterCase{"no_chap_reference",
                       With(kThree, [](ChapterTrack& t) { t.withChap = false; }),
                       {},
                       TagStatus::kNotFound},
        Mp4ChapterCase{"zero_time_scale", Track({{1, 5000}}, {"a"}, 0), {}, TagStatus::kTruncated},
        // Hostile: a huge run count is bounded by the samples that exist.
        Mp4ChapterCase{"huge_stts_run",
                       Track({{0xFFFFFFFF, 1000}}, {"a", "b"}),
                       {"0", "a", "1000", "b"},
                       TagStatus::kOk},
        Mp4ChapterCase{"text_length_longer_than_the_sample",
                       With(Track({{2, 1000}}, {"a", "b"}),
                            [](ChapterTrack& t) {
                              // This sample is the last in mdat and moov follows directly, so the
                              // title has to be limited by the sample's size of three bytes, or it
                              // would run on into moov.
                              t.samples[1] = Be16(50000) + "b";  // text longer than the sample
                            }),
                       {"0", "a", "1000", "b"},
                       TagStatus::kOk}),
    [](const testing::TestParamInfo<Mp4ChapterCase>& info) {
      return std::string(info.param.name);
    });

TEST(Mp4Chapters, HostileTablesEndCleanly) {
  // Entry counts far beyond the table's bytes, chunk offsets past the end of the file.
  Bytes stbl = Atom("stbl", FullAtom("stts", 0, Be32(0xFFFFFFFF) + Be32(1) + Be32(10)) +
                                FullAtom("stsz", 0, Be32(0) + Be32(0xFFFFFFFF) + Be32(20)) +
                                FullAtom("stco", 0, Be32(0xFFFFFFFF) + Be32(0xFFFFFF00)));
  // The only track names itself as its chapter track, which is enough to send the reader into the
  // tables above.
  Bytes file =
      kFtyp + Atom("moov", Atom("trak", Tkhd(0, 1) + Atom("tref", Atom("chap", Be32(1))) +
                                            Atom("mdia", Mdhd(0, 1000) + Atom("minf", stbl))));
  tags::TagReadResult result = Parse(tags::ReadMp4Chapters, file);
  EXPECT_TRUE(result.items.empty());
  // The chapter track is found and only its tables fail, hence kTruncated; the two files below
  // never lead to a usable track and give kNotFound.
  EXPECT_EQ(result.status, TagStatus::kTruncated);

  // A chap atom too small to hold a track ID; a track reference to a missing track.
  EXPECT_EQ(Parse(tags::ReadMp4Chapters, Atom("moov", Atom("trak", Atom("tref", Atom("chap", "")))))
                .status,
            TagStatus::kNotFound);
  EXPECT_EQ(
      Parse(tags::ReadMp4Chapters, Atom("moov", Atom("trak", Atom("tref", Atom("chap", Be32(9))))))
          .status,
      TagStatus::kNotFound);

  // Containers nested far deeper than any real file.
  Bytes deep = Atom("chap", Be32(1));
  for (int i = 0; i < 1000; ++i) deep = Atom("trak", deep);
  EXPECT_EQ(Parse(tags::ReadMp4Chapters, deep).status, TagStatus::kNotFound);
}

// The texts are complete after 49 bytes, before moov begins, so the later cuts damage only the
// headers and sample tables. Chapters may then be missing from the end, but no start or title may
// change.
TEST(Mp4Chapters, EveryCutOfAFileYieldsItsFirstChapters) {
  ExpectEveryPrefixYieldsAPrefix(tags::ReadMp4Chapters, ChapterFile(kThree));
}

}  // namespace
}  // namespace tags_test
