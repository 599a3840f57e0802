// The media-file path end to end: the graph manager connects a file's source to a Sample Grabber
// that asks for RGB24 (the splitter and decoder found by registration), the grabber hands every
// frame to its callback, and the graph reports completion.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <dshow.h>
#include <qedit.h>

#include <atomic>

#include "control/clock.h"
#include "source_graph.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace {

// Plays short video files through a filter graph that ends in a Sample Grabber and a null
// renderer, and compares the number and size of the delivered frames with what was written. The
// callback only counts; the test reads its counters after the graph has completed and been
// stopped. The grabber's media type and callback are set before the pins are connected, since the
// type decides which decoder Connect has to find. The fixture speeds up the clock for each test
// and resets it afterwards.
class CountingCallback : public ISampleGrabberCB {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_ISampleGrabberCB)) {
      *ppv = static_cast<ISampleGrabberCB*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // The counts are constants because the object lives on the test's stack: Release must not delete
  // it, and QueryInterface need not count.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP SampleCB(double, IMediaSample*) override { return S_OK; }
  // Called on a streaming thread while the test waits, hence the atomic counters. bytes keeps the
  // length of the latest frame only.
  STDMETHODIMP BufferCB(double, BYTE*, LONG length) override {
    ++frames;
    bytes = length;
    return S_OK;
  }
  std::atomic<int> frames{0};
  std::atomic<LONG> bytes{0};
};

struct ChainCase {
  const char* name;
  const char* file;
  const char* container;  // "" for the uncompressed AVI
  const char* video;
};

// gtest finds this by argument-dependent lookup and prints the case name instead of the raw bytes
// of the struct.
void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

class GrabberChainTest : public testing::TestWithParam<ChainCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    zel_control::SetClockScale(20);  // the renderer waits for each frame's time on the clock
  }
  void TearDown() override {
    zel_control::ResetClock();
    CoUninitialize();
  }
  zel_test::TempDir dir_;
};

TEST_P(GrabberChainTest, EveryFrameReachesTheGrabberAsRgb24) {
  const ChainCase& c = GetParam();
  // An empty container selects the uncompressed writer. Both branches ask for 32 by 16 pixels, 25
  // frames a second and 12 frames, so the checks at the end hold for either.
  zel_test::MediaFile f =
      std::string(c.container).empty()
          ? zel_test::WriteUncompressedAvi(dir_.path(), c.file, {32, 16, 25, 12}, false)
          : zel_test::WriteCompressed(dir_.path(), c.file, c.container, c.video, "", {32, 16, 25, 12});
  // Skipped is tested before written, so a fixture that was passed over does not count as a
  // failure.
  if (f.skipped) GTEST_SKIP() << f.error;
  ASSERT_TRUE(f.written) << f.error;

  ATL::CComPtr<IGraphBuilder> graph;
  ASSERT_EQ(graph.CoCreateInstance(CLSID_FilterGraph), S_OK);
  ATL::CComPtr<IBaseFilter> grabberFilter, nullRenderer;
  ASSERT_EQ(grabberFilter.CoCreateInstance(CLSID_SampleGrabber), S_OK);
  ASSERT_EQ(nullRenderer.CoCreateInstance(CLSID_NullRenderer), S_OK);
  ATL::CComQIPtr<ISampleGrabber> grabber(grabberFilter);
  ASSERT_NE(grabber, nullptr);
  AM_MEDIA_TYPE want{};
  want.majortype = MEDIATYPE_Video;
  want.subtype = MEDIASUBTYPE_RGB24;
  want.formattype = FORMAT_VideoInfo;
  ASSERT_EQ(grabber->SetMediaType(&want), S_OK);
  CountingCallback callback;
  // The 1 selects BufferCB; 0 would call SampleCB, which counts nothing.
  ASSERT_EQ(grabber->SetCallback(&callback, 1), S_OK);
  ASSERT_EQ(graph->AddFilter(grabberFilter, L"Grabber"), S_OK);
  ASSERT_EQ(graph->AddFilter(nullRenderer, L"Null Renderer"), S_OK);
  ATL::CComPtr<IBaseFilter> source;
  ASSERT_EQ(graph->AddSourceFilter(f.path.wstring().c_str(), f.path.wstring().c_str(), &source), S_OK);
  // Connect, unlike ConnectDirect, may insert filters between the two pins, which is how the
  // splitter and decoder get into the graph.
  ASSERT_EQ(graph->Connect(zel_test::PinsOf(source, PINDIR_OUTPUT).at(0),
                           zel_test::PinsOf(grabberFilter, PINDIR_INPUT).at(0)),
            S_OK);
  // An in-place filter's output connects once its input has.
  ASSERT_EQ(graph->Connect(zel_test::PinsOf(grabberFilter, PINDIR_OUTPUT).at(0),
                           zel_test::PinsOf(nullRenderer, PINDIR_INPUT).at(0)),
            S_OK);
  AM_MEDIA_TYPE got{};
  ASSERT_EQ(grabber->GetConnectedMediaType(&got), S_OK);
  EXPECT_TRUE(IsEqualGUID(got.subtype, MEDIASUBTYPE_RGB24));
  FreeMediaType(got);

  ATL::CComQIPtr<IMediaControl> control(graph);
  ATL::CComQIPtr<IMediaEvent> events(graph);
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  LONG code = 0;
  // The wait is limited to 30 seconds, so a stalled graph fails the test instead of hanging it.
  EXPECT_EQ(events->WaitForCompletion(30000, &code), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  control->Stop();
  EXPECT_EQ(callback.frames, f.video.frames);
  // Rows are padded to 4 bytes: 32 * 3 = 96 is already a multiple, so a frame is 96 * 16 = 1536
  // bytes.
  EXPECT_EQ(callback.bytes, static_cast<LONG>(((32 * 3 + 3) & ~3) * 16));
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Fixtures, GrabberChainTest,
                         testing::Values(ChainCase{"avi_uncompressed", "a.avi", "", ""},
                                         ChainCase{"mp4_mpeg4", "a.mp4", "mp4", "mpeg4"},
                                         ChainCase{"mkv_mjpeg", "a.mkv", "matroska", "mjpeg"},
                                         ChainCase{"wmv_wmv2", "a.wmv", "asf", "wmv2"}),
                         [](const testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

}  // namespace
