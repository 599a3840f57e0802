// A movie set up from Java on web addresses and playlists: an AVI served over http plays, a
// playlist (over http or as a local .asx) is refused with the playlist result, and a name the
// server does not have cannot be rendered.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "control/clock.h"
#include "control/registry.h"
#include "support/http_server.h"
#include "support/jvm.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace {

const char kScenarios[] = "de/tavrino/zel/testing/MovieScenarios";
constexpr int kResultCannotRender = -11;
constexpr int kResultXmlPlaylist = -17;

TEST(MovieUrl, SetupResultsByAddress) {
  zel_test::TempDir dir;
  zel_control::SetRegistryDirectory((dir.path() / "registry").string());
  zel_control::SetClockScale(10);
  const std::filesystem::path media = dir.path() / "media";
  std::filesystem::create_directories(media);
  ASSERT_TRUE(zel_test::WriteUncompressedAvi(media, "clip.avi", {32, 16, 25, 10}, false).written);
  {
    std::ofstream out(media / "list.asx", std::ios::binary);
    out << "<ASX version=\"3.0\"><ENTRY><REF HREF=\"clip.avi\"/></ENTRY></ASX>\n";
  }
  zel_test::HttpServer server(media);
  ASSERT_TRUE(server.started());
  struct Case {
    std::string path;
    int expected;
  };
  const Case cases[] = {
      {server.Url("clip.avi"), 0},
      {server.Url("list.asx"), kResultXmlPlaylist},
      {(media / "list.asx").string(), kResultXmlPlaylist},
      {server.Url("missing.avi"), kResultCannotRender},
  };
  for (const Case& c : cases) {
    const int r = zel_test::CallStaticInt(kScenarios, "setupResult", "(Ljava/lang/String;I)I",
                                          zel_test::NewString(c.path), 0);
    EXPECT_EQ(r, c.expected) << c.path;
  }
  zel_control::ResetClock();
}

}  // namespace
