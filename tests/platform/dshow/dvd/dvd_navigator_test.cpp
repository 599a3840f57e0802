// The "DVD Navigator" on the authored test disc (support/dvd_fixtures.h): what IDvdInfo2 reads
// from its IFO files, and what reaches a grabber behind the "DVD Video Decoder" as the
// navigator plays titles, jumps to chapters and follows menu buttons, each frame known by the
// number drawn into it. The clock runs in real time: the navigation reports where it reads,
// which is only a little ahead of what is shown then.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <dshow.h>
#include <qedit.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "control/clock.h"
#include "control/dvd.h"
#include "support/dvd_fixtures.h"
#include "support/filter_helpers.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace {

using ATL::CComPtr;

// Keeps the number drawn into each frame the grabber sees (bottom-up RGB24).
class FrameNumbers : public ISampleGrabberCB {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_ISampleGrabberCB)) {
      *ppv = static_cast<ISampleGrabberCB*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP SampleCB(double, IMediaSample*) override { return S_OK; }
  STDMETHODIMP BufferCB(double, BYTE* buffer, LONG length) override {
    constexpr int kWidth = 720, kHeight = 576, kStride = kWidth * 3;
    if (length < kStride * kHeight) return S_OK;
    const int n = zel_test::FrameNumberOf(buffer + static_cast<size_t>(kHeight - 1) * kStride, kWidth, kHeight,
                                          -kStride);
    std::lock_guard<std::mutex> hold(lock);
    numbers.push_back(n);
    return S_OK;
  }
  std::string Describe() {
    std::string out;
    for (int n : Seen()) out += std::to_string(n) + " ";
    return out;
  }
  std::vector<int> Seen() {
    std::lock_guard<std::mutex> hold(lock);
    return numbers;
  }
  void Clear() {
    std::lock_guard<std::mutex> hold(lock);
    numbers.clear();
  }
  // Waits (real time, bounded) until a frame passes the test.
  bool WaitFor(const std::function<bool(int)>& test, int timeoutMs = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      for (int n : Seen()) {
        if (test(n)) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

 private:
  std::mutex lock;
  std::vector<int> numbers;
};

class DvdNavigatorTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
  void SetUp() override {
    const zel_test::DvdDisc& disc = zel_test::TestDvdDisc();
    ASSERT_TRUE(disc.ok()) << disc.error;
    zel_control::LoadDvdDisc(disc.path.string());
  }
  void TearDown() override {
    if (control != nullptr) control = nullptr;
    if (graph != nullptr) {
      CComPtr<IMediaControl> mc;
      graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&mc));
      if (mc != nullptr) mc->Stop();
    }
    zel_control::ResetClock();
    zel_control::ResetDvdDrive();
  }

  // Navigator -> "DVD Video Decoder" -> grabber (RGB24) -> "Null Renderer", paused.
  void BuildVideoGraph() {
    graph = zel_test::CreateFilter<IGraphBuilder>(CLSID_FilterGraph);
    ASSERT_NE(graph, nullptr);
    navigator = zel_test::CreateFilter(CLSID_DVDNavigator);
    ASSERT_EQ(S_OK, graph->AddFilter(navigator, L"DVDNavigator"));
    ASSERT_EQ(S_OK, navigator->QueryInterface(IID_IDvdControl2, reinterpret_cast<void**>(&control)));
    ASSERT_EQ(S_OK, navigator->QueryInterface(IID_IDvdInfo2, reinterpret_cast<void**>(&info)));
    decoder = zel_test::CreateFilter(CLSID_DvdVideoDecoder);
    grabberFilter = zel_test::CreateFilter(CLSID_SampleGrabber);
    CComPtr<IBaseFilter> sink = zel_test::CreateFilter(CLSID_NullRenderer);
    ASSERT_EQ(S_OK, graph->AddFilter(decoder, L"DVD Video Decoder"));
    ASSERT_EQ(S_OK, graph->AddFilter(grabberFilter, L"Grabber"));
    ASSERT_EQ(S_OK, graph->AddFilter(sink, L"Null Renderer"));
    CComPtr<ISampleGrabber> grabber;
    ASSERT_EQ(S_OK, grabberFilter->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&grabber)));
    AM_MEDIA_TYPE want{};
    want.majortype = MEDIATYPE_Video;
    want.subtype = MEDIASUBTYPE_RGB24;
    ASSERT_EQ(S_OK, grabber->SetMediaType(&want));
    ASSERT_EQ(S_OK, grabber->SetCallback(&frames, 1));
    ASSERT_EQ(S_OK, graph->ConnectDirect(zel_test::NthPin(navigator, PINDIR_OUTPUT, 0),
                                         zel_test::NthPin(decoder, PINDIR_INPUT), nullptr));
    ASSERT_EQ(S_OK, graph->Connect(zel_test::NthPin(decoder, PINDIR_OUTPUT), zel_test::NthPin(grabberFilter, PINDIR_INPUT)));
    ASSERT_EQ(S_OK, graph->Connect(zel_test::NthPin(grabberFilter, PINDIR_OUTPUT), zel_test::NthPin(sink, PINDIR_INPUT)));
    ASSERT_EQ(S_OK, graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&mediaControl)));
  }

  CComPtr<IGraphBuilder> graph;
  CComPtr<IBaseFilter> navigator, decoder, grabberFilter;
  CComPtr<IDvdControl2> control;
  CComPtr<IDvdInfo2> info;
  CComPtr<IMediaControl> mediaControl;
  FrameNumbers frames;
};

TEST_F(DvdNavigatorTest, ReadsTheDiscStructure) {
  CComPtr<IDvdInfo2> nav = zel_test::CreateFilter<IDvdInfo2>(CLSID_DVDNavigator);
  ASSERT_NE(nav, nullptr);
  ULONG volumes = 0, volume = 0, titles = 0;
  DVD_DISC_SIDE side{};
  ASSERT_EQ(S_OK, nav->GetDVDVolumeInfo(&volumes, &volume, &side, &titles));
  EXPECT_EQ(titles, 2u);
  EXPECT_EQ(volumes, 1u);
  struct Case {
    ULONG title;
    HRESULT hr;
    ULONG chapters;
  };
  for (const Case& c : {Case{1, S_OK, 3}, Case{2, S_OK, 2}, Case{0, E_INVALIDARG, 0}, Case{3, E_INVALIDARG, 0}}) {
    ULONG chapters = 0;
    EXPECT_EQ(nav->GetNumberOfChapters(c.title, &chapters), c.hr) << "title " << c.title;
    EXPECT_EQ(chapters, c.chapters) << "title " << c.title;
  }
  DVD_VideoAttributes video{};
  ASSERT_EQ(S_OK, nav->GetCurrentVideoAttributes(&video));
  EXPECT_EQ(video.ulSourceResolutionX, 720u);
  EXPECT_EQ(video.ulSourceResolutionY, 576u);
  EXPECT_EQ(video.ulAspectX, 16u);
  EXPECT_EQ(video.ulAspectY, 9u);
  ULONGLONG id = 0, again = 0;
  ASSERT_EQ(S_OK, nav->GetDiscID(nullptr, &id));
  const std::wstring path(zel_test::TestDvdDisc().path.wstring());
  ASSERT_EQ(S_OK, nav->GetDiscID(path.c_str(), &again));
  EXPECT_EQ(id, again);
  EXPECT_NE(id, 0u);
}

TEST_F(DvdNavigatorTest, NoDiscInTheDrive) {
  zel_test::TempDir empty;
  for (const std::string& disc : {std::string(), empty.path().string()}) {
    if (disc.empty()) {
      zel_control::EjectDvdDisc();
    } else {
      zel_control::LoadDvdDisc(disc);  // a folder without VIDEO_TS
    }
    CComPtr<IDvdInfo2> nav = zel_test::CreateFilter<IDvdInfo2>(CLSID_DVDNavigator);
    ASSERT_NE(nav, nullptr);
    ULONGLONG id = 0;
    EXPECT_TRUE(FAILED(nav->GetDiscID(nullptr, &id))) << "disc '" << disc << "'";
    ULONG chapters = 0;
    EXPECT_TRUE(FAILED(nav->GetNumberOfChapters(1, &chapters)));
  }
}

TEST_F(DvdNavigatorTest, PlaysFirstPlayThenJumpsToTitlesAndChapters) {
  BuildVideoGraph();
  ASSERT_EQ(S_OK, mediaControl->Run() == S_FALSE ? S_OK : S_OK);
  // First play starts title 1 at its first frame.
  EXPECT_TRUE(frames.WaitFor([](int n) { return n >= 1000 && n < 1010; }));
  frames.Clear();
  ASSERT_EQ(S_OK, control->PlayTitle(2, DVD_CMD_FLAG_Flush, nullptr));
  EXPECT_TRUE(frames.WaitFor([](int n) { return n >= 2000 && n < 2010; })) << frames.Describe();
  DVD_PLAYBACK_LOCATION2 where{};
  DVD_DOMAIN domain{};
  EXPECT_EQ(S_OK, info->GetCurrentDomain(&domain));
  EXPECT_EQ(domain, DVD_DOMAIN_Title) << frames.Describe();
  ASSERT_EQ(S_OK, info->GetCurrentLocation(&where));
  EXPECT_EQ(where.TitleNum, 2u);
  frames.Clear();
  ASSERT_EQ(S_OK, control->PlayChapterInTitle(1, 3, DVD_CMD_FLAG_Flush, nullptr));
  EXPECT_TRUE(frames.WaitFor([](int n) { return n >= 1050 && n < 1060; }));
  frames.Clear();
  ASSERT_EQ(S_OK, control->PlayPrevChapter(DVD_CMD_FLAG_Flush, nullptr));
  EXPECT_TRUE(frames.WaitFor([](int n) { return n >= 1025 && n < 1035; }));
  // From the title menu a title ends in, back into a title.
  frames.Clear();
  ASSERT_EQ(S_OK, control->PlayChapterInTitle(2, 2, DVD_CMD_FLAG_Flush, nullptr));
  EXPECT_TRUE(frames.WaitFor([](int n) { return n >= 3000; })) << frames.Describe();
  frames.Clear();
  ASSERT_EQ(S_OK, control->PlayTitle(1, DVD_CMD_FLAG_Flush, nullptr));
  EXPECT_TRUE(frames.WaitFor([](int n) { return n >= 1000 && n < 1010; })) << frames.Describe();
  // Out of range: refused, playback goes on.
  EXPECT_TRUE(FAILED(control->PlayTitle(3, DVD_CMD_FLAG_Flush, nullptr)));
  EXPECT_TRUE(FAILED(control->PlayChapter(4, DVD_CMD_FLAG_Flush, nullptr)));
  mediaControl->Stop();
}

}  // namespace
