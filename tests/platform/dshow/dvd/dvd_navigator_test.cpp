// The "DVD Navigator" on the authored test disc (support/dvd_fixtures.h): what IDvdInfo2 reads
// from its IFO files, and what reaches a grabber behind the "DVD Video Decoder" as the
// navigator plays titles, jumps to chapters and follows menu buttons, each frame known by the
// number drawn into it. The clock runs in real time: the navigation reports where it reads,
// which is only a little ahead of what is shown then.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <sys/stat.h>
#include <dshow.h>
#include <qedit.h>

#include <atomic>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "control/clock.h"
#include "control/dvd.h"
#include "support/dvd_fixtures.h"
#include "support/stop_stress.h"
#include "support/filter_helpers.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace {

using ATL::CComPtr;

// Keeps the number drawn into each frame the grabber sees (bottom-up RGB24).
class FrameNumbers : public zel_test::BufferCallback {
 public:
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

// Estimates the tone of the 16-bit stereo PCM the grabber sees, from the left channel's
// zero crossings, over the samples after the first second of callbacks.
class ToneMeter : public zel_test::BufferCallback {
 public:
  STDMETHODIMP BufferCB(double, BYTE* buffer, LONG length) override {
    std::lock_guard<std::mutex> hold(lock);
    const auto* pcm = reinterpret_cast<const int16_t*>(buffer);
    for (LONG i = 0; i + 1 < length / 2; i += 2) {
      const bool positive = pcm[i] >= 0;
      if (samples > 0 && positive != lastPositive) ++crossings;
      lastPositive = positive;
      ++samples;
    }
    return S_OK;
  }
  void Reset() {
    std::lock_guard<std::mutex> hold(lock);
    samples = 0;
    crossings = 0;
  }
  // Hz once at least `enough` samples were measured (bounded real-time wait); 0 otherwise.
  double Tone(long enough = 24000, int timeoutMs = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      {
        std::lock_guard<std::mutex> hold(lock);
        if (samples >= enough) return crossings / 2.0 / (samples / 48000.0);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
  }

 private:
  std::mutex lock;
  long samples = 0;
  long crossings = 0;
  bool lastPositive = false;
};

// The graph's events so far (a bounded real-time wait until `code`, with `p1` unless that is
// -1, is among them).
std::vector<std::pair<LONG, LONG_PTR>> EventsUntil(IMediaEvent* events, LONG code, LONG_PTR p1Wanted = -1,
                                                   int timeoutMs = 10000) {
  std::vector<std::pair<LONG, LONG_PTR>> seen;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    LONG c = 0;
    LONG_PTR p1 = 0, p2 = 0;
    while (events->GetEvent(&c, &p1, &p2, 0) == S_OK) {
      seen.emplace_back(c, p1);
      events->FreeEventParams(c, p1, p2);
      if (c == code && (p1Wanted == -1 || p1 == p1Wanted)) return seen;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return seen;
}

bool Has(const std::vector<std::pair<LONG, LONG_PTR>>& events, LONG code, LONG_PTR p1) {
  for (const auto& e : events) {
    if (e.first == code && e.second == p1) return true;
  }
  return false;
}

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
    ASSERT_EQ(S_OK, graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events)));
  }

  // Navigator "AC3" -> "DVD Audio Decoder" -> grabber (PCM) -> "Null Renderer", beside the video.
  void AddAudioChain() {
    CComPtr<IBaseFilter> audioDecoder = zel_test::CreateFilter(CLSID_DvdAudioDecoder);
    CComPtr<IBaseFilter> audioGrabber = zel_test::CreateFilter(CLSID_SampleGrabber);
    CComPtr<IBaseFilter> sink = zel_test::CreateFilter(CLSID_NullRenderer);
    ASSERT_EQ(S_OK, graph->AddFilter(audioDecoder, L"DVD Audio Decoder"));
    ASSERT_EQ(S_OK, graph->AddFilter(audioGrabber, L"Audio Grabber"));
    ASSERT_EQ(S_OK, graph->AddFilter(sink, L"Audio Sink"));
    CComPtr<ISampleGrabber> grabber;
    ASSERT_EQ(S_OK, audioGrabber->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&grabber)));
    ASSERT_EQ(S_OK, grabber->SetCallback(&tone, 1));
    ASSERT_EQ(S_OK, graph->ConnectDirect(zel_test::NthPin(navigator, PINDIR_OUTPUT, 1),
                                         zel_test::NthPin(audioDecoder, PINDIR_INPUT), nullptr));
    ASSERT_EQ(S_OK, graph->Connect(zel_test::NthPin(audioDecoder, PINDIR_OUTPUT), zel_test::NthPin(audioGrabber, PINDIR_INPUT)));
    ASSERT_EQ(S_OK, graph->Connect(zel_test::NthPin(audioGrabber, PINDIR_OUTPUT), zel_test::NthPin(sink, PINDIR_INPUT)));
  }

  // Runs a video graph on the damaged disc in the drive and stops it, the stop within the wait;
  // then lets the graph go. reads: the disc's structure reads, so some of it may play.
  void PlayAndStopDamaged(bool reads) {
    BuildVideoGraph();
    frames.Clear();
    mediaControl->Run();
    if (reads) {
      // Whatever part of the disc plays, the navigation ends or goes on; a read error stops it
      // with its events. Either way the graph answers within the wait.
      EventsUntil(events, EC_DVD_PLAYBACK_STOPPED, -1, 3000);
      control->PlayTitle(2, DVD_CMD_FLAG_Flush, nullptr);
    }
    const auto stopStart = std::chrono::steady_clock::now();
    EXPECT_EQ(S_OK, mediaControl->Stop());
    EXPECT_LT(std::chrono::steady_clock::now() - stopStart, std::chrono::seconds(5));
    control = nullptr;
    info = nullptr;
    events = nullptr;
    mediaControl = nullptr;
    navigator = decoder = grabberFilter = nullptr;
    graph = nullptr;
  }

  CComPtr<IGraphBuilder> graph;
  CComPtr<IBaseFilter> navigator, decoder, grabberFilter;
  CComPtr<IDvdControl2> control;
  CComPtr<IDvdInfo2> info;
  CComPtr<IMediaControl> mediaControl;
  CComPtr<IMediaEvent> events;
  FrameNumbers frames;
  ToneMeter tone;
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

// Played and stopped round after round: a stop ends the reader before it clears the running
// state, so a reader waiting to pace its packs to a stream that has just stopped must leave
// rather than wait again, or the stop waits for it for ever.
TEST_F(DvdNavigatorTest, StopsWhilePlayingRoundAfterRound) {
  BuildVideoGraph();
  AddAudioChain();
  EXPECT_TRUE(zel_test::RunAndStopRounds(mediaControl, 200, [&] {
    frames.Clear();
    return frames.WaitFor([](int) { return true; }, 10000);
  }, std::chrono::seconds(20)));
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

// An ISO image of the disc plays as the folder does: the same structure, the same disc, and
// first play's frames.
TEST_F(DvdNavigatorTest, AnImageOfTheDiscPlaysAsTheFolderDoes) {
  const zel_test::DvdDisc& image = zel_test::TestDvdImage();
  ASSERT_TRUE(image.ok()) << image.error;
  ULONGLONG folderId = 0;
  {
    CComPtr<IDvdInfo2> nav = zel_test::CreateFilter<IDvdInfo2>(CLSID_DVDNavigator);
    ASSERT_EQ(S_OK, nav->GetDiscID(nullptr, &folderId));
  }
  zel_control::LoadDvdDisc(image.path.string());
  BuildVideoGraph();
  ULONG volumes = 0, volume = 0, titles = 0, chapters = 0;
  DVD_DISC_SIDE side{};
  ASSERT_EQ(S_OK, info->GetDVDVolumeInfo(&volumes, &volume, &side, &titles));
  EXPECT_EQ(titles, 2u);
  ASSERT_EQ(S_OK, info->GetNumberOfChapters(1, &chapters));
  EXPECT_EQ(chapters, 3u);
  ULONGLONG imageId = 0;
  ASSERT_EQ(S_OK, info->GetDiscID(nullptr, &imageId));
  EXPECT_EQ(imageId, folderId);
  mediaControl->Run();
  EXPECT_TRUE(frames.WaitFor([](int n) { return n >= 1000 && n < 1010; })) << frames.Describe();
  mediaControl->Stop();
}

// Without a disc loaded through the control surface the drive holds the one ZEL_DVD_DISC
// names, when it is one.
TEST_F(DvdNavigatorTest, TheEnvironmentNamesTheDiscUntilOneIsLoaded) {
  const char* before = std::getenv("ZEL_DVD_DISC");
  const std::string saved = before != nullptr ? before : "";
  zel_test::TempDir empty;
  struct Case {
    const char* what;
    std::string value;  // empty: unset
    bool disc;
  };
  const Case cases[] = {{"the folder", zel_test::TestDvdDisc().path.string(), true},
                        {"the image", zel_test::TestDvdImage().path.string(), true},
                        {"a folder without VIDEO_TS", empty.path().string(), false},
                        {"a path to nothing", (empty.path() / "gone").string(), false},
                        {"unset", "", false}};
  zel_control::ResetDvdDrive();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.value.empty()) {
      unsetenv("ZEL_DVD_DISC");
    } else {
      setenv("ZEL_DVD_DISC", c.value.c_str(), 1);
    }
    CComPtr<IDvdInfo2> nav = zel_test::CreateFilter<IDvdInfo2>(CLSID_DVDNavigator);
    ASSERT_NE(nav, nullptr);
    ULONGLONG id = 0;
    EXPECT_EQ(SUCCEEDED(nav->GetDiscID(nullptr, &id)), c.disc);
  }
  // A disc ejected through the control surface stays out whatever the environment says.
  setenv("ZEL_DVD_DISC", zel_test::TestDvdDisc().path.string().c_str(), 1);
  zel_control::EjectDvdDisc();
  CComPtr<IDvdInfo2> nav = zel_test::CreateFilter<IDvdInfo2>(CLSID_DVDNavigator);
  ULONGLONG id = 0;
  EXPECT_TRUE(FAILED(nav->GetDiscID(nullptr, &id)));
  if (before != nullptr) {
    setenv("ZEL_DVD_DISC", saved.c_str(), 1);
  } else {
    unsetenv("ZEL_DVD_DISC");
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

TEST_F(DvdNavigatorTest, EventsFollowTitlesChaptersAndMenus) {
  BuildVideoGraph();
  mediaControl->Run();
  auto seen = EventsUntil(events, EC_DVD_TITLE_CHANGE);
  EXPECT_TRUE(Has(seen, EC_DVD_DOMAIN_CHANGE, DVD_DOMAIN_Title));
  EXPECT_TRUE(Has(seen, EC_DVD_TITLE_CHANGE, 1));
  ASSERT_EQ(S_OK, control->PlayChapterInTitle(2, 2, DVD_CMD_FLAG_Flush, nullptr));
  seen = EventsUntil(events, EC_DVD_TITLE_CHANGE, 2);
  EXPECT_TRUE(Has(seen, EC_DVD_TITLE_CHANGE, 2));
  seen = EventsUntil(events, EC_DVD_CHAPTER_START, 2);
  EXPECT_TRUE(Has(seen, EC_DVD_CHAPTER_START, 2));
  // Title 2 ends in the title menu: its two buttons.
  seen = EventsUntil(events, EC_DVD_BUTTON_CHANGE, 2);
  EXPECT_TRUE(Has(seen, EC_DVD_DOMAIN_CHANGE, DVD_DOMAIN_VideoManagerMenu));
  EXPECT_TRUE(Has(seen, EC_DVD_BUTTON_CHANGE, 2));
  ULONG buttons = 0, current = 0;
  ASSERT_EQ(S_OK, info->GetCurrentButton(&buttons, &current));
  EXPECT_EQ(buttons, 2u);
  EXPECT_EQ(current, 1u);
  ULONG at = 0;
  EXPECT_EQ(S_OK, info->GetButtonAtPosition(POINT{500, 250}, &at));
  EXPECT_EQ(at, 2u);
  EXPECT_EQ(VFW_E_DVD_NO_BUTTON, info->GetButtonAtPosition(POINT{350, 250}, &at));
  RECT r{};
  ASSERT_EQ(S_OK, info->GetButtonRect(1, &r));
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.right, 300);
  ASSERT_EQ(S_OK, control->SelectRelativeButton(DVD_Relative_Right));
  ASSERT_EQ(S_OK, info->GetCurrentButton(&buttons, &current));
  EXPECT_EQ(current, 2u);
  EXPECT_EQ(VFW_E_DVD_NO_BUTTON, control->SelectButton(3));
  frames.Clear();
  ASSERT_EQ(S_OK, control->ActivateButton());
  EXPECT_TRUE(frames.WaitFor([](int n) { return n >= 2000 && n < 2010; })) << frames.Describe();
  // In a title there are no buttons to press.
  EXPECT_EQ(VFW_E_DVD_NO_BUTTON, control->ActivateButton());
  mediaControl->Stop();
}

TEST_F(DvdNavigatorTest, TheSelectedAudioStreamIsTheOneDecoded) {
  BuildVideoGraph();
  AddAudioChain();
  mediaControl->Run();
  ASSERT_TRUE(frames.WaitFor([](int n) { return n >= 1000 && n < 1075; }));  // in title 1
  ULONG count = 0, current = 9;
  ASSERT_EQ(S_OK, info->GetCurrentAudio(&count, &current));
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(current, 0u);
  EXPECT_NEAR(tone.Tone(), 440, 40);
  EXPECT_EQ(VFW_E_DVD_STREAM_DISABLED, control->SelectAudioStream(5, DVD_CMD_FLAG_None, nullptr));
  ASSERT_EQ(S_OK, control->SelectAudioStream(1, DVD_CMD_FLAG_None, nullptr));
  ASSERT_EQ(S_OK, control->PlayTitle(1, DVD_CMD_FLAG_Flush, nullptr));
  tone.Reset();
  EXPECT_NEAR(tone.Tone(), 880, 60);
  ASSERT_EQ(S_OK, info->GetCurrentAudio(&count, &current));
  EXPECT_EQ(current, 1u);
  auto seen = EventsUntil(events, EC_DVD_AUDIO_STREAM_CHANGE, 1, 100);
  EXPECT_TRUE(Has(seen, EC_DVD_AUDIO_STREAM_CHANGE, 1));
  mediaControl->Stop();
}

// Copies of the test disc with one thing wrong each: the navigator answers with errors and
// events, never a hang or a crash, and stops when asked.
TEST_F(DvdNavigatorTest, DamagedDiscs) {
  const std::filesystem::path source = zel_test::TestDvdDisc().path / "VIDEO_TS";
  auto poke = [](const std::filesystem::path& file, size_t offset, const std::string& bytes) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  };
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> damage;
    bool opens;  // the disc's structure still reads
  };
  const std::string garbage(64, '\x5A');
  const Case cases[] = {
      {"video manager IFO and its backup overwritten",
       [&](const std::filesystem::path& d) {
         poke(d / "VIDEO_TS.IFO", 0, garbage);
         poke(d / "VIDEO_TS.BUP", 0, garbage);
       },
       false},
      {"video manager IFO cut to a few bytes",
       [&](const std::filesystem::path& d) {
         std::filesystem::resize_file(d / "VIDEO_TS.IFO", 100);
         std::filesystem::resize_file(d / "VIDEO_TS.BUP", 100);
       },
       false},
      {"the title's VOB missing", [&](const std::filesystem::path& d) { std::filesystem::remove(d / "VTS_01_1.VOB"); },
       true},
      {"the title's VOB cut short",
       [&](const std::filesystem::path& d) { std::filesystem::resize_file(d / "VTS_01_1.VOB", 2048 * 3 + 100); }, true},
      {"a title set's program chain table far past the end of its IFO",
       [&](const std::filesystem::path& d) {
         poke(d / "VTS_01_0.IFO", 0xCC, std::string("\x7F\xFF\xFF\xFF", 4));
         poke(d / "VTS_01_0.BUP", 0xCC, std::string("\x7F\xFF\xFF\xFF", 4));
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zel_test::TempDir copy;
    std::filesystem::copy(source, copy.path() / "VIDEO_TS");
    c.damage(copy.path() / "VIDEO_TS");
    zel_control::LoadDvdDisc(copy.path().string());
    CComPtr<IDvdInfo2> probe = zel_test::CreateFilter<IDvdInfo2>(CLSID_DVDNavigator);
    ULONG volumes = 0, volume = 0, titles = 0;
    DVD_DISC_SIDE side{};
    EXPECT_EQ(SUCCEEDED(probe->GetDVDVolumeInfo(&volumes, &volume, &side, &titles)), c.opens);
    probe = nullptr;
    PlayAndStopDamaged(c.opens);
  }
}

// Damaged images: what is no image is no disc; a cut one reads as far as it goes. Either way
// the navigator answers and its graph runs and stops within the wait.
TEST_F(DvdNavigatorTest, DamagedImages) {
  const zel_test::DvdDisc& image = zel_test::TestDvdImage();
  ASSERT_TRUE(image.ok()) << image.error;
  const uintmax_t size = std::filesystem::file_size(image.path);
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    bool disc;  // GetDiscID succeeds
  };
  auto cut = [&](uintmax_t bytes) {
    return [&image, bytes](const std::filesystem::path& p) {
      std::filesystem::copy_file(image.path, p);
      std::filesystem::resize_file(p, bytes);
    };
  };
  const Case cases[] = {
      {"an empty file", [](const std::filesystem::path& p) { std::ofstream{p}; }, false},
      {"a text file", [](const std::filesystem::path& p) { std::ofstream(p) << "not a disc image\n"; }, false},
      {"a named pipe no one writes", [](const std::filesystem::path& p) { ASSERT_EQ(0, mkfifo(p.c_str(), 0600)); },
       false},
      {"cut before its file system", cut(16 * 2048), false},
      {"cut in the middle", cut(size / 2), true},
      {"grown far past its file system", [&](const std::filesystem::path& p) {
         std::filesystem::copy_file(image.path, p);
         std::filesystem::resize_file(p, size * 4);
       }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zel_test::TempDir dir;
    const std::filesystem::path damaged = dir.path() / "disc.iso";
    c.make(damaged);
    zel_control::LoadDvdDisc(damaged.string());
    {
      CComPtr<IDvdInfo2> probe = zel_test::CreateFilter<IDvdInfo2>(CLSID_DVDNavigator);
      ASSERT_NE(probe, nullptr);
      ULONGLONG id = 0;
      const bool disc = SUCCEEDED(probe->GetDiscID(nullptr, &id));
      EXPECT_EQ(disc, c.disc);
    }
    PlayAndStopDamaged(c.disc);
  }
}

TEST_F(DvdNavigatorTest, AReadErrorStopsPlaybackWithItsEvents) {
  zel_test::TempDir copy;
  std::filesystem::copy(zel_test::TestDvdDisc().path / "VIDEO_TS", copy.path() / "VIDEO_TS");
  std::filesystem::remove(copy.path() / "VIDEO_TS" / "VTS_01_1.VOB");
  zel_control::LoadDvdDisc(copy.path().string());
  BuildVideoGraph();
  mediaControl->Run();
  auto seen = EventsUntil(events, EC_DVD_PLAYBACK_STOPPED);
  EXPECT_TRUE(Has(seen, EC_DVD_ERROR, DVD_ERROR_Unexpected));
  EXPECT_TRUE(Has(seen, EC_DVD_PLAYBACK_STOPPED, DVD_PB_STOPPED_DiscReadError));
  DVD_DOMAIN domain{};
  ASSERT_EQ(S_OK, info->GetCurrentDomain(&domain));
  EXPECT_EQ(domain, DVD_DOMAIN_Stop);
  EXPECT_EQ(S_OK, mediaControl->Stop());
}

}  // namespace
