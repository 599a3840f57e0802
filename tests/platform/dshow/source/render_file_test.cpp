// The graph manager builds playback chains from these filters by their registration alone:
// RenderFile picks File Source (Async), the splitter its stream type names and the decoders for
// the splitter's types.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <dshow.h>

#include <set>
#include <string>
#include <vector>

#include "source_graph.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace {

// Checks that a playable chain comes about from registration alone. Each case writes a media file
// into a temporary directory, puts two typed sinks into a new filter graph, adds the file as a
// source and renders the source's output pins towards those sinks. FilterNames then reads back
// what the graph holds, and the test looks for the expected names in it. Last, the types the sinks
// are connected with show that decoding has been done. The sinks must be in the graph before
// rendering starts.
std::set<std::wstring> FilterNames(IGraphBuilder* graph) {
  std::set<std::wstring> names;
  ATL::CComPtr<IEnumFilters> e;
  graph->EnumFilters(&e);
  for (;;) {
    ATL::CComPtr<IBaseFilter> f;
    ULONG n = 0;
    // One filter is asked for at a time, so any result other than S_OK, the end of the list or an
    // error, ends the loop.
    if (e->Next(1, &f, &n) != S_OK) break;
    FILTER_INFO info{};
    f->QueryFilterInfo(&info);
    // QueryFilterInfo hands out the graph pointer with a reference added. Without this Release
    // each filter listed would keep the graph alive for good.
    if (info.pGraph != nullptr) info.pGraph->Release();
    names.insert(info.achName);
  }
  return names;
}

// A graph with a sink for uncompressed video and one for PCM, so that rendering does not depend
// on a display or a sound device, and a file's source rendered into them (the chains end in
// these, already in the graph).
struct SinkGraph {
  void Render(const std::filesystem::path& file) {
    ASSERT_EQ(graph.CoCreateInstance(CLSID_FilterGraph), S_OK);
    videoSink = zel_test::TestSink::Create(MEDIATYPE_Video, &video, MEDIASUBTYPE_RGB24);
    audioSink = zel_test::TestSink::Create(MEDIATYPE_Audio, &audio, MEDIASUBTYPE_PCM);
    ASSERT_EQ(graph->AddFilter(videoSink, L"Video Sink"), S_OK);
    ASSERT_EQ(graph->AddFilter(audioSink, L"Audio Sink"), S_OK);
    ASSERT_EQ(graph->AddSourceFilter(file.wstring().c_str(), file.wstring().c_str(), &source), S_OK);
    ATL::CComQIPtr<IFilterGraph2> graph2(graph);
    for (auto& out : zel_test::PinsOf(source, PINDIR_OUTPUT)) {
      renders.push_back(graph2->RenderEx(out, AM_RENDEREX_RENDERTOEXISTINGRENDERERS, nullptr));
    }
  }

  ATL::CComPtr<IGraphBuilder> graph;
  zel_test::TestSink* video = nullptr;  // owned by videoSink
  zel_test::TestSink* audio = nullptr;  // owned by audioSink
  ATL::CComPtr<IBaseFilter> videoSink, audioSink, source;
  std::vector<HRESULT> renders;  // of each source output
};

struct RenderCase {
  const char* name;
  const char* file;
  const char* container;  // "" for the uncompressed AVI
  // Empty, like audio, when the file has no such stream.
  const char* video;
  const char* audio;
  std::vector<std::wstring> chain;  // filters that must be in the graph
};

// GoogleTest finds this by argument type and prints the case name instead of the struct's raw
// bytes.
void PrintTo(const RenderCase& c, std::ostream* os) { *os << c.name; }

class RenderFileTest : public testing::TestWithParam<RenderCase> {
 protected:
  // S_FALSE, COM already initialised on this thread, passes too and needs its own CoUninitialize
  // just the same.
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
  void TearDown() override { CoUninitialize(); }
  zel_test::TempDir dir_;
};

TEST_P(RenderFileTest, RenderFileBuildsTheChainByRegistration) {
  const RenderCase& c = GetParam();
  zel_test::MediaFile f =
      std::string(c.container).empty()
          ? zel_test::WriteUncompressedAvi(dir_.path(), c.file, {32, 16, 25, 5}, true, {8000, 1, 1600})
          : zel_test::WriteCompressed(dir_.path(), c.file, c.container, c.video, c.audio);
  if (f.skipped) GTEST_SKIP() << f.error;
  ASSERT_TRUE(f.written) << f.error;
  SinkGraph g;
  ASSERT_NO_FATAL_FAILURE(g.Render(f.path));
  for (HRESULT hr : g.renders) EXPECT_EQ(hr, S_OK);
  zel_test::TestSink* video = g.video;
  zel_test::TestSink* audio = g.audio;
  const std::set<std::wstring> names = FilterNames(g.graph);
  std::string all;
  for (const std::wstring& n : names) all += std::string(n.begin(), n.end()) + "; ";
  for (const std::wstring& want : c.chain)
    EXPECT_EQ(names.count(want), 1u) << std::string(want.begin(), want.end()) << " in " << all;
  // What arrives at the sinks is uncompressed.
  if (f.hasVideo) {
    EXPECT_TRUE(IsEqualGUID(*video->Connection().Subtype(), MEDIASUBTYPE_RGB24));
  }
  if (f.hasAudio) {
    EXPECT_TRUE(IsEqualGUID(*audio->Connection().Subtype(), MEDIASUBTYPE_PCM));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, RenderFileTest,
    testing::Values(RenderCase{"avi_uncompressed", "a.avi", "", "", "", {L"AVI Splitter"}},
                    RenderCase{"wav", "a.wav", "wav", "", "pcm_s16le", {L"Wave Parser"}},
                    RenderCase{"avi_mpeg4_mp3",
                               "b.avi",
                               "avi",
                               "mpeg4",
                               "libmp3lame",
                               {L"AVI Splitter", L"Media Video Decoder", L"Media Audio Decoder"}},
                    RenderCase{"mp4_mpeg4_aac",
                               "a.mp4",
                               "mp4",
                               "mpeg4",
                               "aac",
                               {L"Media Splitter", L"Media Video Decoder", L"Media Audio Decoder"}},
                    RenderCase{"mkv_mjpeg_vorbis",
                               "a.mkv",
                               "matroska",
                               "mjpeg",
                               "libvorbis",
                               {L"Media Splitter", L"Media Video Decoder", L"Media Audio Decoder"}},
                    RenderCase{"asf_wmv2_wmav2",
                               "a.wmv",
                               "asf",
                               "wmv2",
                               "wmav2",
                               {L"Media Splitter", L"Media Video Decoder", L"Media Audio Decoder"}},
                    RenderCase{"mp3", "a.mp3", "mp3", "", "libmp3lame", {L"Media Splitter", L"Media Audio Decoder"}}),
    [](const testing::TestParamInfo<RenderCase>& info) { return std::string(info.param.name); });

// Files whose headers must not be trusted. Each renders what can be played and plays that to
// its end; no buffer is sized past what its stream can hold; a stream that cannot be played is
// left unrendered at connection.
TEST(HostileFile, RendersWhatPlaysWithBoundedBuffersAndRunsToTheEnd) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  zel_test::TempDir dir;
  struct Case {
    const char* name;
    zel_test::MediaFile file;
    bool video, audio;  // which streams render
  };
  const Case cases[] = {
      {"damaged Vorbis setup header", zel_test::WriteDamagedVorbisMatroska(dir.path(), "vorbis.mkv"), true, false},
      {"PCM claiming 2^31-1 samples a second", zel_test::WriteHugeRatePcmAvi(dir.path(), "rate.avi"), true, true},
      {"picture claiming 20000 x 20000", zel_test::WriteHugePictureAvi(dir.path(), "picture.avi"), false, true},
  };
  constexpr LONGLONG kMostPerAllocator = LONGLONG{64} << 20;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.file.skipped) continue;
    ASSERT_TRUE(c.file.written) << c.file.error;
    SinkGraph g;
    ASSERT_NO_FATAL_FAILURE(g.Render(c.file.path));
    std::vector<zel_test::TestSink*> playing;
    for (auto [sink, wanted] : {std::pair{g.video, c.video}, std::pair{g.audio, c.audio}}) {
      ATL::CComPtr<IPin> peer;
      const bool connected = SUCCEEDED(sink->Input()->ConnectedTo(&peer));
      EXPECT_EQ(connected, wanted);
      if (!connected) continue;
      playing.push_back(sink);
      ATL::CComPtr<IMemAllocator> allocator;
      ALLOCATOR_PROPERTIES props{};
      ASSERT_EQ(ATL::CComQIPtr<IMemInputPin>(sink->Input())->GetAllocator(&allocator), S_OK);
      ASSERT_EQ(allocator->GetProperties(&props), S_OK);
      EXPECT_LE(LONGLONG{props.cbBuffer} * props.cBuffers, kMostPerAllocator);
    }
    ATL::CComQIPtr<IMediaControl> control(g.graph);
    const HRESULT run = control->Run();
    EXPECT_EQ(run, S_OK);
    for (zel_test::TestSink* sink : playing) EXPECT_TRUE(SUCCEEDED(run) && sink->WaitForEndOfStream());
    EXPECT_TRUE(SUCCEEDED(control->Stop()));
  }
  CoUninitialize();
}

}  // namespace
