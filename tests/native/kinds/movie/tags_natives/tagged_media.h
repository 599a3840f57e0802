// tagged_media.h — real media files with known tags and chapters, for the tag natives.
//
// A file is written with the shared fixtures (media_fixtures.h) and then remuxed with FFmpeg's
// libraries, packets copied unchanged, into a second file whose muxer writes the given tags
// and chapters in its container's own way. The muxers run bit-exact, so they add no encoder
// version of their own. Runs on the calling thread; shares nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "support/media_fixtures.h"

namespace tags_natives_test {

struct ChapterSpec {
  int64_t startMs;
  int64_t endMs;
  std::string title;
};

struct TagSpec {
  std::vector<std::pair<std::string, std::string>> tags;  // file-level, in this order
  std::vector<ChapterSpec> chapters;
  // Muxer options ("id3v2_version" = "3" ...).
  std::vector<std::pair<std::string, std::string>> options;
};

// `source` is a file the fixtures wrote; the copy goes to dir/name in `container`.
zel_test::MediaFile Retag(const zel_test::MediaFile& source, const std::filesystem::path& dir, const std::string& name,
                          const std::string& container, const TagSpec& spec);

}  // namespace tags_natives_test
