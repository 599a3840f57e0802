// DSMovie.getMetaData and DSMovie.getChapters from Java on real files: each file of the table
// is written with FFmpeg (tags and chapters set on the muxer, see tagged_media.h), set up as a
// DSMovie, and both natives are asked for their lists. A reader that finds nothing still
// answers 1 with an empty list.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "support/jvm.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"
#include "tagged_media.h"

namespace tags_natives_test {
namespace {

using List = std::vector<std::string>;
using zel_test::MediaFile;
namespace fs = std::filesystem;

constexpr int kBufferDelivery = 0x2;

// What one native answered: its byte, the strings Java received (as UTF-8) and what it printed.
struct Answer {
  int result = 0;
  List list;
  std::string printed;
};

// A DSMovie set up on a file the way Java does it; released and disposed at the end.
class Movie {
 public:
  explicit Movie(const fs::path& file) {
    object_ = zel_test::NewObject("de/tavrino/zel/DSMovie", "()V");
    initialized_ = zel_test::CallBoolean(object_, "initialize", "(I)Z", 0) == JNI_TRUE;
    setup_ = zel_test::CallInt(object_, "setup", "(Ljava/lang/String;I)I", zel_test::NewString(file.string()),
                               kBufferDelivery);
  }
  ~Movie() {
    zel_test::CallBoolean(object_, "release", "()Z");
    zel_test::CallVoid(object_, "dispose", "()V");
  }
  bool initialized() const { return initialized_; }
  int setup() const { return setup_; }

  // Calls getMetaData or getChapters with `list` (a fresh ArrayList when null).
  Answer Ask(const char* method, jobject list = nullptr) {
    JNIEnv* env = zel_test::Env();
    if (list == nullptr) list = zel_test::NewObject("java/util/ArrayList", "()V");
    jclass cls = env->GetObjectClass(object_);
    jmethodID m = env->GetMethodID(cls, method, "(Ljava/util/List;)B");
    env->DeleteLocalRef(cls);
    Answer a;
    if (m == nullptr) {
      ADD_FAILURE() << method << ": " << zel_test::TakeException();
      return a;
    }
    a.printed = zel_test::CaptureStdout([&] { a.result = env->CallByteMethod(object_, m, list); });
    if (!env->ExceptionCheck()) a.list = zel_test::StringList(list);
    return a;
  }

 private:
  jobject object_ = nullptr;
  bool initialized_ = false;
  int setup_ = -1;
};

struct FileCase {
  const char* name;
  std::function<MediaFile(const fs::path&)> write;
  // The metadata list: exactly, or (metaPrefixOnly) as its first strings, where the muxer adds
  // tags of its own after the ones the test set.
  List meta;
  bool metaPrefixOnly;
  List chapters;
  // What the metadata reader prints whatever the debug level.
  const char* metaPrinted;
};
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

const TagSpec kSongByBand{{{"title", "Song"}, {"artist", "Band"}}, {}, {}};
const TagSpec kThreeChapters{{}, {{0, 5000, "Intro"}, {5000, 12000, "Middle"}, {12000, 15000, "End"}}, {}};

MediaFile AudioOnly(const fs::path& d, const char* container, const char* codec) {
  return zel_test::WriteCompressed(d, std::string("plain.") + container, container, "", codec);
}
MediaFile VideoOnly(const fs::path& d, const char* container) {
  return zel_test::WriteCompressed(d, std::string("plain.") + container, container, "mpeg4", "");
}

const FileCase kFiles[] = {
    // ID3v2.3 writes ASCII text as Latin-1: the encoding byte goes, the terminator becomes a blank.
    {"mp3_id3v23",
     [](const fs::path& d) {
       TagSpec s = kSongByBand;
       s.options = {{"id3v2_version", "3"}};
       return Retag(AudioOnly(d, "mp3", "libmp3lame"), d, "tagged.mp3", "mp3", s);
     },
     {"TIT2|", "Song ", "TPE1|", "Band "}, false, {}, ""},
    // ID3v2.4 writes UTF-8 (encoding byte 3, which stays): valid UTF-8 reaches Java as its text.
    {"mp3_id3v24_utf8",
     [](const fs::path& d) {
       return Retag(AudioOnly(d, "mp3", "libmp3lame"), d, "tagged.mp3", "mp3", {{{"title", "Caf\xC3\xA9"}}, {}, {}});
     },
     {"TIT2|", "\x03" "Caf\xC3\xA9 "}, false, {}, ""},
    {"mp3_without_id3",
     [](const fs::path& d) {
       return Retag(AudioOnly(d, "mp3", "libmp3lame"), d, "bare.mp3", "mp3", {{}, {}, {{"id3v2_version", "0"}}});
     },
     {}, false, {}, ""},
    // Item types begin with the byte 0xA9, which is no UTF-8: Java gets it as Latin-1 "\u00A9".
    {"m4a_item_list",
     [](const fs::path& d) { return Retag(AudioOnly(d, "mp4", "aac"), d, "tagged.m4a", "ipod", kSongByBand); },
     {"\xC2\xA9nam|", "Song", "\xC2\xA9" "ART|", "Band"}, false, {}, ""},
    {"mov_user_data",
     [](const fs::path& d) { return Retag(VideoOnly(d, "mp4"), d, "tagged.mov", "mov", kSongByBand); },
     {"\xC2\xA9" "ART|", "Band|", "\xC2\xA9nam|", "Song|"}, false, {}, ""},
    {"mp4_chapter_track",
     [](const fs::path& d) { return Retag(VideoOnly(d, "mp4"), d, "chapters.mp4", "mp4", kThreeChapters); },
     {}, false, {"0", "Intro", "5000", "Middle", "12000", "End"}, ""},
    {"ogg_vorbis_comments",
     [](const fs::path& d) { return Retag(AudioOnly(d, "ogg", "libvorbis"), d, "tagged.ogg", "ogg", kSongByBand); },
     {"title", "Song|", "artist", "Band|"}, false, {}, ""},
    // The title goes to the segment info, not to the tags; the muxer adds a per-track DURATION.
    {"mkv_tags",
     [](const fs::path& d) { return Retag(VideoOnly(d, "matroska"), d, "tagged.mkv", "matroska", kSongByBand); },
     {"ARTIST|", "Band|", "Target track"}, true, {}, "cz [0-9]+\ntagPos [0-9]+\n"},
    {"mkv_chapters",
     [](const fs::path& d) {
       return Retag(VideoOnly(d, "matroska"), d, "chapters.mkv", "matroska",
                    {{}, {{0, 90000, "Intro"}, {90000, 95000, "Later"}}, {}});
     },
     {"Target track"}, true, {"0", "Intro|", "90000", "Later|"}, "cz [0-9]+\ntagPos [0-9]+\n"},
    // Through the Windows Media reader's header interface: the content description first.
    {"wma_attributes",
     [](const fs::path& d) { return Retag(AudioOnly(d, "asf", "wmav2"), d, "tagged.wma", "asf", kSongByBand); },
     {"Title", "Song", "Author", "Band"}, true, {}, ""},
    {"avi_has_no_reader",
     [](const fs::path& d) { return Retag(VideoOnly(d, "avi"), d, "tagged.avi", "avi", kSongByBand); },
     {}, false, {}, ""},
};

class TagNatives : public testing::TestWithParam<FileCase> {
 protected:
  zel_test::TempDir dir;
};

TEST_P(TagNatives, ListsWhatTheFileHolds) {
  const FileCase& c = GetParam();
  MediaFile file = c.write(dir.path());
  if (file.skipped) GTEST_SKIP() << file.error;
  ASSERT_TRUE(file.written) << file.error;
  Movie movie(file.path);
  ASSERT_TRUE(movie.initialized());
  ASSERT_GE(movie.setup(), 0) << "the graph was not built";

  Answer meta = movie.Ask("getMetaData");
  EXPECT_EQ(meta.result, 1);
  if (c.metaPrefixOnly) {
    ASSERT_GE(meta.list.size(), c.meta.size()) << testing::PrintToString(meta.list);
    EXPECT_EQ(List(meta.list.begin(), meta.list.begin() + c.meta.size()), c.meta);
  } else {
    EXPECT_EQ(meta.list, c.meta);
  }
  EXPECT_TRUE(std::regex_match(meta.printed, std::regex(c.metaPrinted))) << meta.printed;

  Answer chapters = movie.Ask("getChapters");
  EXPECT_EQ(chapters.result, 1);
  EXPECT_EQ(chapters.list, c.chapters);
  EXPECT_EQ(chapters.printed, "") << "chapter tracing is debug output only";
}

INSTANTIATE_TEST_SUITE_P(Files, TagNatives, testing::ValuesIn(kFiles),
                         [](const testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

// A list that refuses add: the native stops adding and returns, and Java sees the list's own
// exception (a call that ends with an exception pending has no result to look at).
TEST(TagNativesList, RefusingListLeavesItsExceptionToJava) {
  zel_test::TempDir dir;
  MediaFile file = Retag(AudioOnly(dir.path(), "ogg", "libvorbis"), dir.path(), "tagged.ogg", "ogg", kSongByBand);
  if (file.skipped) GTEST_SKIP() << file.error;
  ASSERT_TRUE(file.written) << file.error;
  Movie movie(file.path);
  ASSERT_GE(movie.setup(), 0);
  jobject fixed = zel_test::CallStaticObject("java/util/Collections", "emptyList", "()Ljava/util/List;");
  movie.Ask("getMetaData", fixed);
  EXPECT_EQ(zel_test::TakeException().rfind("java.lang.UnsupportedOperationException", 0), 0u);
}

}  // namespace
}  // namespace tags_natives_test
