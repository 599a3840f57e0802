// fuzz_seeds — writes the seed corpus of every fuzz target: fuzz_seeds DIR makes DIR/<target>/
// with media files written by FFmpeg's libraries (tags and chapters as its muxers write them)
// and byte-built fixtures of the same structures, and the registry's and launcher's files.
// Codecs this FFmpeg build lacks are left out with a note (scripts/fuzz fails a target that
// got no seed at all).
extern "C" {
#include <libavutil/log.h>
}

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <dshow.h>
#include <qedit.h>

#include "com/compound_file.h"
#include "dshow/graph_file.h"
#include "native/kinds/movie/tags/fixture_builders.h"
#include "platform/wmf/profile_text.h"
#include "registry/store_files.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace tags_test;

namespace {

// Collects what the run writes; count lets main report a total for each target at the end.
struct Seeds {
  fs::path dir;
  std::map<std::string, int> count;  // seeds written per target

  // Makes the target's folder on first use and writes the bytes unchanged. The string carries its
  // own length, so seeds with NUL bytes inside arrive whole.
  void Add(const std::string& target, const std::string& name, const std::string& bytes) {
    fs::create_directories(dir / target);
    std::ofstream(dir / target / name, std::ios::binary) << bytes;
    ++count[target];
  }
  // A file FFmpeg wrote, copied in when the codecs were there.
  void AddMedia(const std::string& target, const zel_test::MediaFile& f) {
    // A file that could not be encoded is no error here: the reason goes to stderr and nothing is
    // counted, so a target without a single seed is missing from main's table.
    if (!f.written) {
      fprintf(stderr, "fuzz_seeds: %s for %s left out: %s\n", f.path.filename().c_str(), target.c_str(),
              f.error.c_str());
      return;
    }
    Add(target, f.path.filename().string(), zel_test::ReadFile(f.path));
  }
};

// One tag set for every container. It mixes plain keys with a key no format defines, a number with
// its total ("3/9") and multi-byte UTF-8, so that one seed reaches several text paths of a reader.
// The second chapter starts where the first ends.
const zel_test::MediaTags kSeedTags = {
    {{"title", "Seed title"}, {"artist", "Seed artist"}, {"album", "Seed album"}, {"comment", "A comment"},
     {"genre", "Seed"}, {"date", "2024"}, {"track", "3/9"}, {"copyright", "(c) zel"}, {"custom key", "custom value"},
     {"non-ascii", "\xc3\xa9t\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac"}},
    {{0, 100, "First"}, {100, 200, "Second \xc3\xa9"}}};

// Encodes into scratch first; AddMedia then copies each result into its target's folder, so
// scratch may go once this returns.
void MediaSeeds(Seeds* s, const fs::path& scratch) {
  const zel_test::VideoSpec video{32, 16, 25, 2};
  const zel_test::AudioSpec audio{44100, 2, 2205};
  // v and a are the video and the audio codec; an empty string stands where a file is given no
  // codec of that kind.
  auto write = [&](const std::string& name, const std::string& container, const std::string& v,
                   const std::string& a) {
    return zel_test::WriteCompressed(scratch, name, container, v, a, video, audio, kSeedTags);
  };
  s->AddMedia("id3v2_tags_fuzzer", write("tagged.mp3", "mp3", "", "libmp3lame"));
  // Three muxer names feed one target, because each lays out the same atoms and tags in its own
  // manner.
  s->AddMedia("mp4_tags_fuzzer", write("tagged.mp4", "mp4", "mpeg4", "aac"));
  s->AddMedia("mp4_tags_fuzzer", write("tagged.mov", "mov", "mpeg4", ""));
  s->AddMedia("mp4_tags_fuzzer", write("tagged.m4a", "ipod", "", "aac"));
  s->AddMedia("ogg_tags_fuzzer", write("tagged.ogg", "ogg", "", "libvorbis"));
  s->AddMedia("ogg_tags_fuzzer", write("tagged.ogv", "ogg", "libtheora", "libvorbis"));
  s->AddMedia("matroska_tags_fuzzer", write("tagged.mkv", "matroska", "mpeg4", "libvorbis"));
  s->AddMedia("matroska_tags_fuzzer", write("tagged.mka", "matroska", "", "aac"));
  s->AddMedia("asf_header_fuzzer", write("tagged.wmv", "asf", "wmv2", "wmav2"));
  s->AddMedia("asf_header_fuzzer", write("tagged.wma", "asf", "", "wmav2"));
  // DVD packs: the first few 2048-byte packs of a program stream in the DVD layout.
  const zel_test::MediaFile vob = write("seed.vob", "dvd", "mpeg2video", "ac3");
  // Tested here rather than in AddMedia, because the file itself is no seed; just pieces of it
  // are.
  if (vob.written) {
    const std::string bytes = zel_test::ReadFile(vob.path);
    // The bound admits whole packs only, at most four: of 5000 bytes, packs 0 and 1 are taken
    // (4096 fits) and pack 2 is not (6144 does not), so substr never returns a short one.
    for (size_t i = 0; i < 4 && (i + 1) * 2048 <= bytes.size(); ++i) {
      s->Add("dvd_pack_fuzzer", "pack" + std::to_string(i), bytes.substr(i * 2048, 2048));
    }
  }
}

// A graph file as the graph manager saves one (source, splitter, renderer, connections with
// their formats, a filter's clock), alone and inside compound files with a stream in the mini
// stream and one in sectors of its own.
void GraphSeeds(Seeds* s) {
  // The description is filled in first and turned into bytes once; the bare stream and both
  // compound files then carry the same graph.
  zel_platform::GraphFileDescription d;
  const CLSID classes[] = {CLSID_AsyncReader, CLSID_AviSplitter, CLSID_NullRenderer};
  const wchar_t* names[] = {L"clip.avi", L"AVI Splitter", L"Null Renderer"};
  for (uint32_t i = 0; i < 3; ++i) {
    zel_platform::GraphFileFilter f;
    // Ids count from 1, and the connections and the clock below name filters by these ids, not by
    // their index.
    f.id = i + 1;
    f.name = names[i];
    f.clsid = classes[i];
    // Only the first filter is flagged as having a source, though source is filled in for all
    // three.
    f.hasSource = i == 0;
    f.source = L"/tmp/clip.avi";
    // The renderer alone gets private data, so the stream holds filters both with and without it.
    f.data = i == 2 ? std::vector<uint8_t>{1, 2, 3} : std::vector<uint8_t>{};
    d.filters.push_back(f);
  }
  // k is filled twice. push_back stores a copy, so the second round leaves the first connection as
  // it was, and a field not assigned again keeps its earlier value.
  zel_platform::GraphFileConnection k;
  k.from = 1;
  k.fromPin = L"Output";
  k.to = 2;
  k.toPin = L"input pin";
  k.majortype = MEDIATYPE_Stream;
  k.subtype = MEDIASUBTYPE_Avi;
  d.connections.push_back(k);
  k.from = 2;
  k.fromPin = L"Stream 00";
  k.to = 3;
  k.toPin = L"In";
  k.majortype = MEDIATYPE_Video;
  k.formattype = FORMAT_VideoInfo;
  // 88 bytes is the size of a VIDEOINFOHEADER, which FORMAT_VideoInfo announces; the content is
  // mere filler.
  k.format.assign(88, 7);
  d.connections.push_back(k);
  d.clock.kind = zel_platform::GraphFileClock::kFilter;
  // Filter 3 is the null renderer added last in the loop above.
  d.clock.filter = 3;
  const std::vector<uint8_t> stream = zel_platform::FormatGraphStream(d);
  s->Add("graph_file_fuzzer", "graph.stream", std::string(stream.begin(), stream.end()));
  // The two rounds swap which stream is large. Compound files keep streams under 4096 bytes in the
  // mini stream: with padding 0 the other stream has 5000 bytes and gets sectors, with padding
  // 5000 the graph does and the other has 100.
  for (size_t padding : {size_t{0}, size_t{5000}}) {
    zel_platform::CompoundNode root;
    root.storage = true;
    auto graph = std::make_unique<zel_platform::CompoundNode>();
    // Graph files keep their graph in a stream of this name, so a reader looks it up by exactly
    // this text.
    graph->name = u"ActiveMovieGraph";
    *graph->data = stream;
    // The spaces follow the complete graph stream, whose own bytes stay unchanged.
    graph->data->resize(stream.size() + padding, ' ');
    root.children.push_back(std::move(graph));
    auto other = std::make_unique<zel_platform::CompoundNode>();
    other->name = u"Other";
    other->data->assign(padding == 0 ? 5000 : 100, 'x');
    root.children.push_back(std::move(other));
    std::vector<uint8_t> file;
    // A failed build leaves out just this file; the names written are graph0.grf and
    // graph5000.grf.
    if (SUCCEEDED(zel_platform::BuildCompoundFile(root, &file))) {
      s->Add("graph_file_fuzzer", "graph" + std::to_string(padding) + ".grf", std::string(file.begin(), file.end()));
    }
  }
}

// These seeds need no codec, so they are written even where FFmpeg could encode nothing.
void ByteSeeds(Seeds* s) {
  const Bytes text = Bytes(1, '\0') + "Title";
  // The first byte of a text frame is its encoding: 0 is Latin-1, 1 is UTF-16 with a byte order
  // mark. Lengths are passed explicitly because the texts contain NULs, and the literal is split
  // before "A", which would otherwise be read as part of the hex escape.
  s->Add("id3v2_tags_fuzzer", "v3.id3",
         Id3Tag(3, Id3Frame(3, "TIT2", text) + Id3Frame(3, "TPE1", Bytes("\x01\xff\xfe" "A\0", 5)) +
                       Id3Frame(3, "COMM", Bytes("\0eng\0comment", 12))));
  // Encoding 3 is UTF-8, which version 2.4 added; the ten zero bytes after the frame are padding.
  s->Add("id3v2_tags_fuzzer", "v4.id3", Id3Tag(4, Id3Frame(4, "TIT2", Bytes("\x03Title", 6)) + Bytes(10, '\0')));

  const Bytes ftyp = Atom("ftyp", "isom" + Be32(0) + "isommp41");
  // "ART" stands in a literal of its own because A is a hex digit and would extend the escape; the
  // n of "nam" is not.
  const Bytes ilst = Atom("ilst", IlstItem("\xA9nam", "Title") + IlstItem("\xA9" "ART", "Artist"));
  s->Add("mp4_tags_fuzzer", "ilst.mp4",
         ftyp + Atom("moov", Atom("udta", FullAtom("meta", 0, Atom("hdlr", Bytes(25, '\0')) + ilst))));
  s->Add("mp4_tags_fuzzer", "udta.mov", ftyp + Atom("moov", Atom("udta", UserText("\xA9nam", "Clip"))));

  // The last comment has a name but an empty value.
  s->Add("ogg_tags_fuzzer", "comments.ogg",
         OggVorbisFile(VorbisCommentHeader("zel", {"TITLE=Title", "ARTIST=Artist", "EMPTY="})));

  s->Add("matroska_tags_fuzzer", "tags.mkv",
         MatroskaFile(kTags, "", Ebml(kTags, Ebml(kTag, Ebml(kTargets, EbmlUint(kTagTrackUid, 1, 1)) +
                                                            SimpleTag("TITLE", "Title")))));
  // Chapter times are in nanoseconds, so the second chapter starts at one second. The void element
  // ahead of the chapters gives the parser something to skip.
  s->Add("matroska_tags_fuzzer", "chapters.mkv",
         MatroskaFile(kChapters, Ebml(kVoid, Bytes(8, '\0')),
                      Ebml(kChapters, Ebml(kEditionEntry, Chapter(0, "One") + Chapter(1000000000, "Two")))));

  // One attribute for each value type from 0 to 5, with data of the matching width: text, raw
  // bytes, 4 bytes for 2 and 3, 8 for 4 and 2 for 5.
  s->Add("asf_header_fuzzer", "header.asf",
         AsfHeader({AsfContentDescription(u"Title", u"Author"),
                    AsfExtendedContent({{u"WM/AlbumTitle", 0, Utf16Le(u"Album")},
                                        {u"WM/TrackNumber", 3, Le32(7)},
                                        {u"IsVBR", 2, Le32(1)},
                                        {u"WM/Picture", 1, "\x01\x02\x03"},
                                        {u"Duration", 4, Le(123456789, 8)},
                                        {u"WM/Year", 5, Le16(2024)}})}));

  // Covers a REF inside a comment, tags in mixed case, an entity, and attribute values in double
  // quotes, in single quotes and bare.
  s->Add("asx_entries_fuzzer", "playlist.asx",
         "<ASX version=\"3.0\">\n<!-- a comment <REF HREF=\"no\"/> -->\n<Entry><Ref href=\"http://127.0.0.1/a.wmv\"/>"
         "</Entry>\n<ENTRY><REF HREF='b&amp;c.asf' /></ENTRY>\n<entry><ref href=x.wma></entry></ASX>\n");
  s->Add("asx_entries_fuzzer", "empty.asx", "<asx version=\"3.0\"></asx>");

  // The profile reader takes one character a byte: the tests' profiles are plain ASCII.
  auto narrow = [](const std::wstring& text) { return std::string(text.begin(), text.end()); };
  const zel_test::VideoProfile video;
  const zel_test::AudioProfile audio;
  s->Add("wm_profile_fuzzer", "both.prx", narrow(zel_test::ProfileXml(&video, &audio)));
  s->Add("wm_profile_fuzzer", "audio.prx", narrow(zel_test::ProfileXml(nullptr, &audio)));
  s->Add("wm_profile_fuzzer", "video.prx", narrow(zel_test::ProfileXml(&video, nullptr)));

  s->Add("http_head_fuzzer", "request", "GET / HTTP/1.1\r\nHost: 127.0.0.1:8080\r\nUser-Agent: a\r\n\r\n");
  // The bytes after the blank line lie beyond the head, so the seed also shows where parsing of
  // the head has to end.
  s->Add("http_head_fuzzer", "challenge",
         "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"zel point\", charset=UTF-8\r\n"
         "Content-Length: 0\r\n\r\nbody");
  s->Add("http_head_fuzzer", "redirect", "HTTP/1.0 302 Found\r\nLocation: http://127.0.0.2:81/p\r\n\r\n");

  // The next seed needs its length of 42 (9 + 5 + 12 for the lines, 1 for the NUL, 15 for the
  // rest), since a string built from the bare literal would stop at the NUL.
  s->Add("config_file_fuzzer", "plain.cfg", "/opt/app\njava\n-jar app.jar\n");
  // After the NUL: the launcher's own command line.
  s->Add("config_file_fuzzer", "command-line.cfg", std::string("/opt/app\njava\n-jar app.jar\0--play clip.avi", 42));
  s->Add("config_file_fuzzer", "crlf.cfg", "C:\\app\r\nrun.exe\r\n-x \"a b\"\r\n\x1a trailing");
  // Overlong lines, a doubled carriage return and a line of nothing but blanks.
  s->Add("config_file_fuzzer", "long.cfg", std::string(1200, 'd') + "\r\r\n" + std::string(999, 'f') + "\n\t \n");

  zel_registry::Value v;
  v.name = "Directory";
  v.type = REG_SZ;
  // String data includes its terminating zero.
  v.data = {'/', 't', 'm', 'p', 0};
  s->Add("store_files_fuzzer", "v.string", zel_registry::SerialiseValue(v));
  // The literal is split after \x80 because b is a hex digit.
  v.name = "a\xed\xa0\x80" "b \xc3\xa9";  // an unpaired surrogate kept in the name
  v.type = REG_DWORD;
  // The number 6 in little-endian order.
  v.data = {6, 0, 0, 0};
  s->Add("store_files_fuzzer", "v.dword", zel_registry::SerialiseValue(v));
  // An empty name denotes a key's default value. In the data below each string ends with a zero
  // and one more zero ends the list.
  v.name.clear();
  v.type = REG_MULTI_SZ;
  v.data = {'a', 0, 'b', 0, 0};
  s->Add("store_files_fuzzer", "v.default", zel_registry::SerialiseValue(v));
  s->Add("store_files_fuzzer", "key", zel_registry::SerialiseKeyFile({"0123456789abcdef", "Software \xc3\x84rger"}));
  s->Add("store_files_fuzzer", "encoded-name", "SOFTWARE%C3%84RGER~0123456789ABCDEF");

  GraphSeeds(s);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: fuzz_seeds DIR\n");
    return 2;
  }
  av_log_set_level(AV_LOG_ERROR);
  Seeds seeds{argv[1], {}};
  // Lies inside DIR but is not a target's folder, so it has to be gone before the corpus is used.
  const fs::path scratch = seeds.dir / ".media";
  fs::create_directories(scratch);
  MediaSeeds(&seeds, scratch);
  ByteSeeds(&seeds);
  // Comes after the seeds were copied out of it.
  fs::remove_all(scratch);
  for (const auto& [target, n] : seeds.count) printf("%-22s %d seeds\n", target.c_str(), n);
  return 0;
}
