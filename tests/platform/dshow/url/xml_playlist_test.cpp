// ASX playlists, over http and as local files, come out of RenderFile as an "XML Playlist" in
// the graph with nothing rendered behind it; text that only resembles a playlist does not. The
// playlist's entries are read with a bounded parser.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <dshow.h>

#include <fstream>
#include <string>
#include <vector>

#include "dshow/filters/url/url_reader.h"
#include "dshow/filters/url/xml_playlist.h"
#include "support/http_server.h"
#include "support/temp_dir.h"

namespace {

// Feeds playlist text to RenderFile, over http or from disk, and checks which filters the graph
// ends up with, then calls the recogniser and the entry parser directly on strings, with no graph
// and no COM. The graph tests first write the text into a temporary directory, because the server
// and the local path both read it from there. COM is initialised before a graph is created and
// closed only after the graph's pointers are gone. One sample text serves both the graph cases and
// the first parser case.
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// Mixes upper and lower case tags, both kinds of quote and an escaped ampersand, so a parser has
// to handle all three to return the two addresses.
const char kPlaylist[] =
    "<ASX version=\"3.0\">\n"
    "  <ENTRY><REF HREF=\"http://127.0.0.1/a.avi\"/></ENTRY>\n"
    "  <Entry><ref href='mms://127.0.0.1/b?x=1&amp;y=2' /></Entry>\n"
    "</ASX>\n";

struct PlaylistCase {
  const char* name;
  std::string text;
  // True hands RenderFile the server's URL for list.asx, false the file's own path.
  bool overHttp;
};

void PrintTo(const PlaylistCase& c, std::ostream* os) { *os << c.name; }

class XmlPlaylistGraphTest : public testing::TestWithParam<PlaylistCase> {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
  void TearDown() override { CoUninitialize(); }
  zel_test::TempDir dir_;
};

TEST_P(XmlPlaylistGraphTest, RenderFileLeavesAnXmlPlaylistWithNothingBehindIt) {
  const PlaylistCase& c = GetParam();
  {
    // The inner scope closes the stream, so the text is on disk before anything opens it. Binary
    // mode keeps the byte order mark and line ends as given.
    std::ofstream out(dir_ / "list.asx", std::ios::binary);
    out << c.text;
  }
  zel_test::HttpServer server(dir_.path());
  ASSERT_TRUE(server.started());
  const std::wstring name = c.overHttp ? Wide(server.Url("list.asx")) : (dir_ / "list.asx").wstring();
  ATL::CComPtr<IGraphBuilder> graph;
  ASSERT_EQ(graph.CoCreateInstance(CLSID_FilterGraph), S_OK);
  const HRESULT hr = graph->RenderFile(name.c_str(), nullptr);
  // Compared with S_OK and not just SUCCEEDED, so a success code such as a partial render fails
  // the test too.
  ASSERT_EQ(hr, S_OK) << std::hex << hr;
  ATL::CComPtr<IBaseFilter> playlist;
  ASSERT_EQ(graph->FindFilterByName(L"XML Playlist", &playlist), S_OK);
  CLSID clsid = GUID_NULL;
  playlist->GetClassID(&clsid);
  EXPECT_TRUE(IsEqualGUID(clsid, CLSID_XMLPlaylist));
  // The source and the playlist, and nothing else: the entries are not rendered.
  ATL::CComPtr<IEnumFilters> e;
  graph->EnumFilters(&e);
  int filters = 0;
  // Release in the loop step empties the pointer before Next fills it again; otherwise the
  // previous filter's reference would be lost.
  for (ATL::CComPtr<IBaseFilter> f; e->Next(1, &f, nullptr) == S_OK; f.Release()) ++filters;
  EXPECT_EQ(filters, 2);
  ATL::CComPtr<IEnumPins> pins;
  ASSERT_EQ(playlist->EnumPins(&pins), S_OK);
  for (ATL::CComPtr<IPin> p; pins->Next(1, &p, nullptr) == S_OK; p.Release()) {
    // Starts as the wrong answer, so a QueryDirection that fails without writing dir is caught.
    PIN_DIRECTION dir = PINDIR_OUTPUT;
    p->QueryDirection(&dir);
    EXPECT_EQ(dir, PINDIR_INPUT);
  }
}

// The last two texts hold no entries, so a playlist must be recognised by its opening tag and not
// by finding a REF.
INSTANTIATE_TEST_SUITE_P(
    Playlists, XmlPlaylistGraphTest,
    testing::Values(PlaylistCase{"http", kPlaylist, true}, PlaylistCase{"local_file", kPlaylist, false},
                    PlaylistCase{"http_bom_space_lower_case", std::string("\xEF\xBB\xBF \r\n<asx>") + "</asx>", true},
                    PlaylistCase{"local_no_entries", "<Asx version=\"3.0\"></Asx>", false}),
    [](const testing::TestParamInfo<PlaylistCase>& info) { return std::string(info.param.name); });

// The ASX tag is present and the file has the .asx extension, but html comes first, so neither of
// the two may be enough.
TEST(XmlPlaylistGraph, TextThatIsNotAPlaylistIsNotTakenForOne) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  {
    zel_test::TempDir dir;
    {
      std::ofstream out(dir / "fake.asx", std::ios::binary);
      out << "<html><ASX></ASX></html>";
    }
    ATL::CComPtr<IGraphBuilder> graph;
    ASSERT_EQ(graph.CoCreateInstance(CLSID_FilterGraph), S_OK);
    EXPECT_TRUE(FAILED(graph->RenderFile((dir / "fake.asx").wstring().c_str(), nullptr)));
    ATL::CComPtr<IBaseFilter> playlist;
    EXPECT_EQ(graph->FindFilterByName(L"XML Playlist", &playlist), VFW_E_NOT_FOUND);
  }
  CoUninitialize();
}

TEST(LooksLikeAsx, NeedsTheTagFirst) {
  auto looks = [](const std::string& s) {
    return zel_platform::LooksLikeAsx(reinterpret_cast<const BYTE*>(s.data()), s.size());
  };
  EXPECT_TRUE(looks("<ASX>"));
  // A byte order mark and then white space may come before the tag, and letter case does not
  // count. The x in front of the tag below is enough to refuse it.
  EXPECT_TRUE(looks("\xEF\xBB\xBF\n\t <aSx version=3>"));
  EXPECT_FALSE(looks("<AS"));
  EXPECT_FALSE(looks("x<ASX>"));
  EXPECT_FALSE(looks("RIFF....AVI "));
}

struct ParseCase {
  const char* name;
  std::string text;
  // The expected HREF values in document order, with quotes removed and entities decoded.
  std::vector<std::string> want;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class AsxParseTest : public testing::TestWithParam<ParseCase> {};

TEST_P(AsxParseTest, EntriesAreTheRefHrefs) {
  EXPECT_EQ(zel_platform::ParseAsxEntries(GetParam().text), GetParam().want);
}

// REFX and ENTRYREF catch a parser that matches REF as a mere prefix or suffix. An unquoted value
// ends at the space, and spaces around the equals sign are allowed. A tag cut off by the end of
// the text loses only its own entry: a.avi stays, b.avi goes.
INSTANTIATE_TEST_SUITE_P(
    Texts, AsxParseTest,
    testing::Values(
        ParseCase{"two_entries_quotes_and_entities", kPlaylist, {"http://127.0.0.1/a.avi", "mms://127.0.0.1/b?x=1&y=2"}},
        ParseCase{"comments_and_other_tags_skipped",
                  "<asx><!-- <ref href=\"no\"/> --><REFX HREF=\"no\"/><ENTRYREF HREF=\"no\"/>"
                  "<Ref  Class='x'  HREF = yes.avi /></asx>",
                  {"yes.avi"}},
        ParseCase{"unterminated_tag_or_quote", "<asx><ref href=\"a.avi\"/><ref href=\"b.avi", {"a.avi"}},
        ParseCase{"empty_href_dropped", "<asx><ref href=\"\"/><ref/></asx>", {}}),
    [](const testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(AsxParse, EntriesAndTheirLengthAreBounded) {
  std::string many = "<asx>";
  for (size_t i = 0; i < zel_platform::kMaxPlaylistEntries + 10; ++i) many += "<ref href=\"e\"/>";
  // Going over the cap is not an error: the surplus 10 entries are dropped and the others kept.
  EXPECT_EQ(zel_platform::ParseAsxEntries(many).size(), zel_platform::kMaxPlaylistEntries);
  // One character over the limit drops the whole entry; a shortened address would point somewhere
  // else.
  const std::string longHref(zel_platform::kMaxHrefLength + 1, 'a');
  EXPECT_TRUE(zel_platform::ParseAsxEntries("<asx><ref href=\"" + longHref + "\"/></asx>").empty());
}

}  // namespace
