// The file source the natives read through: short reads at the end, offsets past it.
#include <gtest/gtest.h>

#include <zel_text.h>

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
  auto file = tags::FileSource::Open((dir / "song.mp3").wstring());
  ASSERT_TRUE(file);
  EXPECT_EQ(file->size(), tag.size() + 5);
  EXPECT_EQ(tags::ReadUpTo(*file, tag.size() + 2, 1000), "dio");
  EXPECT_EQ(tags::ReadUpTo(*file, 1u << 30, 10), "");
  EXPECT_EQ(tags::ReadId3v2Tags(*file).items, (tags::TagList{"TIT2|", "On disk"}));

  EXPECT_FALSE(tags::FileSource::Open((dir / "missing.mp3").wstring()));
  EXPECT_FALSE(tags::FileSource::Open(dir.path().wstring())) << "a directory is no file";
}

// A name beyond the ANSI code page (and beyond the basic plane) opens on every system: on
// Windows only the wide file API reaches it.
TEST(FileSource, OpensANameOutsideTheAnsiCodePage) {
  zel_test::TempDir dir;
  const std::filesystem::path name = dir.path() / std::filesystem::u8path("Gr\xC3\xBC\xC3\x9F" "e \xF0\x9F\x8E\xB5.mp3");
  {
    std::ofstream out(name, std::ios::binary);
    out << Id3Tag(3, Id3Frame(3, "TIT2", Bytes("\0Named", 6)));
  }
  // The wide name from its UTF-8 form (path::wstring() on Linux follows the C locale).
  std::wstring wide;
  ASSERT_TRUE(zel_platform::Utf8ToWide(name.u8string().data(), name.u8string().size(), &wide));
  auto file = tags::FileSource::Open(wide);
  ASSERT_TRUE(file);
  EXPECT_EQ(tags::ReadId3v2Tags(*file).items, (tags::TagList{"TIT2|", "Named"}));
}

}  // namespace
}  // namespace tags_test
