// Graph files: a graph the engine built (file source, AVI splitter, decoder, Sample Grabber,
// Null Renderer) saved through the graph manager's IPersistStream into a compound file's
// "ActiveMovieGraph" stream, loaded into a new graph manager, and played; and graph streams
// that are damaged.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <dshow.h>
#include <qedit.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "com/memory_stream.h"
#include "control/clock.h"
#include "dshow/graph_file.h"
#include "source_graph.h"
#include "support/filter_helpers.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace {

// Counts the buffers the Sample Grabber hands over and looks at nothing in them: the graph file
// tests ask only whether the frames get through.
class FrameCounter : public zel_test::BufferCallback {
 public:
  STDMETHODIMP BufferCB(double, BYTE*, LONG) override {
    ++frames;
    return S_OK;
  }
  // Atomic because BufferCB runs on the graph's streaming thread while the test's own thread polls
  // the count.
  std::atomic<int> frames{0};
};

// Gives the names sorted, since the order of enumeration is not what the tests are about; a result
// can then be compared with a fixed list.
std::vector<std::wstring> FilterNames(IGraphBuilder* graph) {
  std::vector<std::wstring> names;
  ATL::CComPtr<IEnumFilters> e;
  graph->EnumFilters(&e);
  // Next writes a new reference into f, so the loop step must release the old one first; otherwise
  // it would leak, and CComPtr's address operator asserts on a pointer still held.
  for (ATL::CComPtr<IBaseFilter> f; e->Next(1, &f, nullptr) == S_OK; f.Release()) {
    FILTER_INFO info{};
    f->QueryFilterInfo(&info);
    // QueryFilterInfo adds a reference to the graph it reports, which is the caller's to release.
    // Kept, it would hold the graph alive after the test let go of it.
    if (info.pGraph != nullptr) info.pGraph->Release();
    names.push_back(info.achName);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Keeps COM initialised around each test. The tests hold their graphs in local pointers, so these
// are released before TearDown uninitialises COM.
class GraphFileTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
  void TearDown() override {
    // Undoes the manual clock that the playing test sets, also when that test stops early on a
    // failed assertion.
    zel_control::ResetClock();
    CoUninitialize();
  }

  // The engine's own graph for a file: its source rendered into an RGB24 Sample Grabber that
  // feeds a Null Renderer, with the clock taken away.
  ATL::CComPtr<IGraphBuilder> BuildGraph(const std::filesystem::path& file) {
    // The checks here are EXPECT because ASSERT can only be used in functions returning void; a
    // failed step is reported but does not end the build.
    ATL::CComPtr<IGraphBuilder> graph;
    EXPECT_EQ(S_OK, graph.CoCreateInstance(CLSID_FilterGraph));
    ATL::CComPtr<IBaseFilter> grabberFilter, nullRenderer, source;
    EXPECT_EQ(S_OK, grabberFilter.CoCreateInstance(CLSID_SampleGrabber));
    EXPECT_EQ(S_OK, nullRenderer.CoCreateInstance(CLSID_NullRenderer));
    ATL::CComQIPtr<ISampleGrabber> grabber(grabberFilter);
    // Only the three GUIDs are set, so the grabber asks for RGB24 without fixing a size. No format
    // block is allocated, so there is nothing to free.
    AM_MEDIA_TYPE want{};
    want.majortype = MEDIATYPE_Video;
    want.subtype = MEDIASUBTYPE_RGB24;
    want.formattype = FORMAT_VideoInfo;
    EXPECT_EQ(S_OK, grabber->SetMediaType(&want));
    EXPECT_EQ(S_OK, graph->AddSourceFilter(file.wstring().c_str(), L"Source", &source));
    EXPECT_EQ(S_OK, graph->AddFilter(grabberFilter, L"Grabber"));
    EXPECT_EQ(S_OK, graph->AddFilter(nullRenderer, L"Null Renderer"));
    // Connect may put filters of its own choice between the two pins. For the MJPEG film it adds
    // the splitter and the decoder, so the three filters added above become five.
    EXPECT_EQ(S_OK, graph->Connect(zel_test::PinsOf(source, PINDIR_OUTPUT).at(0),
                                   zel_test::PinsOf(grabberFilter, PINDIR_INPUT).at(0)));
    EXPECT_EQ(S_OK, graph->Connect(zel_test::PinsOf(grabberFilter, PINDIR_OUTPUT).at(0),
                                   zel_test::PinsOf(nullRenderer, PINDIR_INPUT).at(0)));
    // Must come before saving: the saved stream records the missing clock, and both tests of saved
    // graphs check that it is still missing.
    EXPECT_EQ(S_OK, ATL::CComQIPtr<IMediaFilter>(graph)->SetSyncSource(nullptr));
    return graph;
  }

  // Leaves the file closed on return: the storage is opened for exclusive use, and its pointers go
  // out of scope here, so OpenGraphStream can open the path afterwards.
  void Save(IGraphBuilder* graph, const std::wstring& path) {
    ATL::CComPtr<IStorage> storage;
    ASSERT_EQ(S_OK, StgCreateDocfile(path.c_str(), STGM_CREATE | STGM_TRANSACTED | STGM_READWRITE |
                                                       STGM_SHARE_EXCLUSIVE, 0, &storage));
    ATL::CComPtr<IStream> stream;
    ASSERT_EQ(S_OK, storage->CreateStream(L"ActiveMovieGraph", STGM_WRITE | STGM_CREATE | STGM_SHARE_EXCLUSIVE, 0,
                                          0, &stream));
    ATL::CComQIPtr<IPersistStream> persist(graph);
    ASSERT_NE(nullptr, persist.p);
    ASSERT_EQ(S_OK, persist->Save(stream, TRUE));
    // The storage is transacted, so what was written into the stream reaches the file only with
    // this commit.
    ASSERT_EQ(S_OK, storage->Commit(STGC_DEFAULT));
  }

  // Opens the graph stream as a graph file's reader does (the name in lower case does too).
  ATL::CComPtr<IStream> OpenGraphStream(const std::wstring& path) {
    ATL::CComPtr<IStorage> storage;
    EXPECT_EQ(S_OK, StgOpenStorage(path.c_str(), nullptr, 0x10020, nullptr, 0, &storage));
    ATL::CComPtr<IStream> stream;
    // The failed check above does not stop the function, so the null storage is guarded here. The
    // caller then gets a null stream and has to test for it.
    if (storage != nullptr) {
      EXPECT_EQ(S_OK, storage->OpenStream(L"activemoviegraph", nullptr, 0x10, 0, &stream));
    }
    return stream;
  }

  // Reads at most 1 MiB and shrinks the buffer to what was read. A stream that could not be opened
  // gives an empty vector.
  std::vector<uint8_t> StreamBytes(const std::wstring& path) {
    ATL::CComPtr<IStream> stream = OpenGraphStream(path);
    std::vector<uint8_t> bytes(1 << 20);
    ULONG n = 0;
    if (stream != nullptr) stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &n);
    bytes.resize(n);
    return bytes;
  }

  // Returns the new graph whatever Load answered; when the stream cannot be opened, the graph is
  // simply empty.
  ATL::CComPtr<IGraphBuilder> Load(const std::wstring& path, HRESULT expected = S_OK) {
    ATL::CComPtr<IGraphBuilder> graph;
    EXPECT_EQ(S_OK, graph.CoCreateInstance(CLSID_FilterGraph));
    ATL::CComPtr<IStream> stream = OpenGraphStream(path);
    if (stream != nullptr) {
      EXPECT_EQ(expected, ATL::CComQIPtr<IPersistStream>(graph)->Load(stream));
    }
    return graph;
  }

  zel_test::TempDir dir_;
};

TEST_F(GraphFileTest, SavedGraphOfARealFileLoadsAndDeliversItsFramesWithoutAClock) {
  zel_test::MediaFile f = zel_test::WriteCompressed(dir_.path(), "clip.avi", "avi", "mjpeg", "", {32, 16, 25, 12});
  if (f.skipped) GTEST_SKIP() << f.error;
  ASSERT_TRUE(f.written) << f.error;
  const std::wstring path = (dir_ / "clip.grf").wstring();
  {
    // The inner scope releases the built graph before the load, so the loaded graph has only the
    // file to go by.
    ATL::CComPtr<IGraphBuilder> built = BuildGraph(f.path);
    ASSERT_EQ(5u, FilterNames(built).size());  // source, AVI Splitter, decoder, grabber, renderer
    ASSERT_NO_FATAL_FAILURE(Save(built, path));
  }
  ATL::CComPtr<IGraphBuilder> graph = Load(path);
  ATL::CComPtr<IBaseFilter> grabberFilter, splitter;
  ASSERT_EQ(S_OK, graph->FindFilterByName(L"Grabber", &grabberFilter));
  ASSERT_EQ(S_OK, graph->FindFilterByName(L"AVI Splitter", &splitter));
  EXPECT_EQ(5u, FilterNames(graph).size());
  ATL::CComQIPtr<ISampleGrabber> grabber(grabberFilter);
  AM_MEDIA_TYPE got{};
  // Needs a connected grabber, so success also shows that the connections came back and not just
  // the filters.
  ASSERT_EQ(S_OK, grabber->GetConnectedMediaType(&got));
  EXPECT_TRUE(IsEqualGUID(got.subtype, MEDIASUBTYPE_RGB24));
  FreeMediaType(got);
  ATL::CComPtr<IReferenceClock> clock;
  ASSERT_EQ(S_OK, ATL::CComQIPtr<IMediaFilter>(graph)->GetSyncSource(&clock));
  EXPECT_EQ(nullptr, clock.p);

  // With the platform clock standing still, only a graph without a clock gets its frames
  // through: they flow as fast as the filters pass them.
  zel_control::SetClockManual(true);
  FrameCounter counter;
  // The 1 selects BufferCB, the method FrameCounter overrides.
  ASSERT_EQ(S_OK, grabber->SetCallback(&counter, 1));
  ATL::CComQIPtr<IMediaControl> control(graph);
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  // The deadline is on the standard steady clock, not on the platform clock held still above. If
  // no frames flow, the wait ends after 20 seconds and the count below fails.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (counter.frames < f.video.frames && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(f.video.frames, counter.frames.load());
  control->Stop();
  // The counter is declared after the graph and so destroyed before it; the grabber has to let go
  // of it first.
  grabber->SetCallback(nullptr, 1);
}

TEST_F(GraphFileTest, SaveOfALoadedGraphWritesTheSameStream) {
  zel_test::MediaFile f = zel_test::WriteUncompressedAvi(dir_.path(), "raw.avi", {32, 16, 25, 5}, false);
  ASSERT_TRUE(f.written) << f.error;
  const std::wstring first = (dir_ / "first.grf").wstring(), second = (dir_ / "second.grf").wstring();
  {
    ATL::CComPtr<IGraphBuilder> built = BuildGraph(f.path);
    ASSERT_NO_FATAL_FAILURE(Save(built, first));
  }
  ATL::CComPtr<IGraphBuilder> loaded = Load(first);
  ASSERT_NO_FATAL_FAILURE(Save(loaded, second));
  const std::vector<uint8_t> a = StreamBytes(first);
  // Two unreadable streams would both be empty and compare equal; the minimum size keeps the next
  // check from passing that way.
  EXPECT_GT(a.size(), 200u);
  EXPECT_EQ(a, StreamBytes(second));
  // The file's name went in as the source's file.
  zel_platform::GraphFileDescription d;
  ASSERT_EQ(S_OK, zel_platform::ParseGraphStream(a.data(), a.size(), &d));
  bool sourceNamed = false;
  // One match among the filters is enough, as the filters that are not sources carry no file name.
  for (const auto& filter : d.filters) sourceNamed |= filter.hasSource && filter.source == f.path.wstring();
  EXPECT_TRUE(sourceNamed);
  EXPECT_EQ(zel_platform::GraphFileClock::kNone, d.clock.kind);
}

// Streams that do not hold a graph, or hold one that cannot be built, leave what can be built.
TEST(GraphStreamTest, DamagedStreamsAreRefused) {
  zel_platform::GraphFileDescription good;
  zel_platform::GraphFileFilter filter;
  filter.id = 1;
  filter.name = L"Null Renderer";
  filter.clsid = CLSID_NullRenderer;
  filter.data = {1, 2, 3};
  good.filters.push_back(filter);
  good.clock.kind = zel_platform::GraphFileClock::kFilter;
  // Refers to the filter with id 1 above. A clock that names a filter missing from the stream is
  // refused, as one of the bad texts below shows.
  good.clock.filter = 1;
  const std::vector<uint8_t> bytes = zel_platform::FormatGraphStream(good);
  zel_platform::GraphFileDescription d;
  ASSERT_EQ(S_OK, zel_platform::ParseGraphStream(bytes.data(), bytes.size(), &d));
  ASSERT_EQ(1u, d.filters.size());
  EXPECT_EQ(filter.name, d.filters[0].name);
  EXPECT_EQ(filter.data, d.filters[0].data);
  EXPECT_EQ(zel_platform::GraphFileClock::kFilter, d.clock.kind);
  // Every cut before the closing END, so none of them reads.
  for (size_t cut = 0; cut + 4 < bytes.size(); ++cut) {
    EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, zel_platform::ParseGraphStream(bytes.data(), cut, &d)) << cut;
  }
  // Widens ASCII text to little-endian UTF-16, one zero byte after each character: the five
  // characters of "END\r\n" become ten bytes.
  auto utf16 = [](const std::string& text) {
    std::vector<uint8_t> out;
    for (char ch : text) out.insert(out.end(), {static_cast<uint8_t>(ch), 0});
    return out;
  };
  // Each text breaks one rule. Those without a remark are, in order: a data length of 4294967295
  // with a single x behind it, a class id that is no GUID, a name whose quote never closes, and a
  // filter with id 0000.
  const char* bad[] = {
      "0004\r\nFILTERS\r\nCONNECTIONS\r\nEND\r\n",  // a later version
      "0003\r\nFILTERS\r\n0001 \"A\" {00000000-0000-0000-0000-000000000000} 4294967295 x\r\nCONNECTIONS\r\nEND\r\n",
      "0003\r\nFILTERS\r\n0001 \"A\" {not-a-guid} 0000000000 \r\nCONNECTIONS\r\nEND\r\n",
      "0003\r\nFILTERS\r\n0001 \"A {00000000-0000-0000-0000-000000000000} 0000000000 \r\n",
      "0003\r\nFILTERS\r\nCONNECTIONS\r\n0001 \"Out\" 0002 \"In\" 0x0\r\nEND\r\n",  // no such filters
      "0003\r\nFILTERS\r\nCONNECTIONS\r\nCLOCK 1 0007\r\nEND\r\n",  // a clock no filter gives
      "0003\r\nFILTERS\r\n0000 \"A\" {00000000-0000-0000-0000-000000000000} 0000000000 \r\nCONNECTIONS\r\nEND\r\n",
  };
  for (const char* text : bad) {
    const std::vector<uint8_t> b = utf16(text);
    EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, zel_platform::ParseGraphStream(b.data(), b.size(), &d)) << text;
  }
}

}  // namespace

namespace {

// A stream naming a class nothing registers: Load answers that failure and keeps the rest.
TEST(GraphLoadTest, WhatCannotBeMadeIsLeftOutAndAnswered) {
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  {
    zel_platform::GraphFileDescription d;
    zel_platform::GraphFileFilter unknown, renderer;
    unknown.id = 1;
    unknown.name = L"Nobody";
    unknown.clsid = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    renderer.id = 2;
    renderer.name = L"Null Renderer";
    renderer.clsid = CLSID_NullRenderer;
    // The class that cannot be made comes first, so the renderer appears in the graph only if Load
    // goes on after the failure.
    d.filters = {unknown, renderer};
    zel_platform::GraphFileConnection k;
    // This connection starts at the filter that cannot be made, so it has to be dropped too, and
    // Load must still answer with the class's failure.
    k.from = 1;
    k.fromPin = L"Out";
    k.to = 2;
    k.toPin = L"In";
    d.connections.push_back(k);
    ATL::CComPtr<IStream> stream;
    stream.Attach(zel_platform::MemoryStream::ReadOnlyCopy(zel_platform::FormatGraphStream(d)));
    ATL::CComPtr<IGraphBuilder> graph;
    ASSERT_EQ(S_OK, graph.CoCreateInstance(CLSID_FilterGraph));
    EXPECT_EQ(REGDB_E_CLASSNOTREG, ATL::CComQIPtr<IPersistStream>(graph)->Load(stream));
    EXPECT_EQ(std::vector<std::wstring>{L"Null Renderer"}, FilterNames(graph));
    // A stream that is no graph changes nothing.
    ATL::CComPtr<IStream> text;
    // The bytes are the UTF-16 text "no". The graph still holds the renderer from the load before,
    // so the count of one below shows that a refused stream does not clear it.
    text.Attach(zel_platform::MemoryStream::ReadOnlyCopy({'n', 0, 'o', 0}));
    EXPECT_EQ(VFW_E_INVALID_FILE_FORMAT, ATL::CComQIPtr<IPersistStream>(graph)->Load(text));
    EXPECT_EQ(1u, FilterNames(graph).size());
  }
  CoUninitialize();
}

}  // namespace
