// The file source the natives read through: short reads at the end, offsets past it.
#include <gtest/gtest.h>

#include <fstream>

#include "fixture_builders.h"
#include "support/temp_dir.h"

namespace tags_test {
namespace {

TEST(FileSource, ReadsWhatTheFileHoldsAndNoMore) {
  zel_test::TempDir dir;
  Bytes tag = Id3Tag(3, Id3Frame(3, "TIT2", Bytes("\0On disk", 8)));
  {
    std::ofstream out(dir / "song.mp3", std::ios::binary);
    out << tag << "audio";
  }
  auto file = tags::FileSource::Open((dir / "song.mp3").string());
  ASSERT_TRUE(file);
  EXPECT_EQ(file->size(), tag.size() + 5);
  EXPECT_EQ(tags::ReadUpTo(*file, tag.size() + 2, 1000), "dio");
  EXPECT_EQ(tags::ReadUpTo(*file, 1u << 30, 10), "");
  EXPECT_EQ(tags::ReadId3v2Tags(*file).items, (tags::TagList{"TIT2|", "On disk"}));

  EXPECT_FALSE(tags::FileSource::Open((dir / "missing.mp3").string()));
}

}  // namespace
}  // namespace tags_test
