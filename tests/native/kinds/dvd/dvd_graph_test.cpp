// The DVD graph driven from Java end to end on the authored test disc (support/dvd_fixtures.h):
// the set-up results by decoder and disc, titles and chapters through handleMovieTransport,
// menu navigation, and the frames Java fetches, each known by the number drawn into it
// (title t frame n is t * 1000 + n, the menu's frames 3000 and up). The clock runs in real
// time: the disc is a few seconds long and the navigation reports where it reads.
#include <gtest/gtest.h>

#include <dshow.h>
#include <qedit.h>

#include <algorithm>
#include <string>
#include <vector>

#include "control/desktop.h"
#include "control/dvd.h"
#include "control/registry.h"
#include "dshow/filter_registry.h"
#include "dshow/filters/render/filter_factory.h"
#include "support/dvd_fixtures.h"
#include "support/jvm.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"
#include "support/wait_for.h"

namespace {

const char kScenarios[] = "de/tavrino/zel/testing/DvdScenarios";
const char kDvdSig[] = "(IILjava/lang/String;Ljava/lang/String;)Lde/tavrino/zel/DSDvd;";
constexpr int kBufferDelivery = 0x2;
constexpr int kTransportChapter = 8;
constexpr int kTransportTitle = 16;

// Candidates a test puts before the stock decoders (a higher merit): one whose input takes no
// DVD pack (it refuses to connect), one that connects but has no RGB24 output.
DEFINE_GUID(kRefusingDecoder, 0x3E5D0A71, 0x1C2B, 0x4E8F, 0x9A, 0x10, 0x42, 0x6B, 0x7C, 0x01, 0xD2, 0x11);
DEFINE_GUID(kSinkholeDecoder, 0x3E5D0A71, 0x1C2B, 0x4E8F, 0x9A, 0x10, 0x42, 0x6B, 0x7C, 0x01, 0xD2, 0x12);
DEFINE_GUID(kRefusingAudio, 0x3E5D0A71, 0x1C2B, 0x4E8F, 0x9A, 0x10, 0x42, 0x6B, 0x7C, 0x01, 0xD2, 0x13);

HRESULT CreateAviSplitter(IUnknown*, REFIID riid, void** ppv) {
  return CoCreateInstance(CLSID_AviSplitter, nullptr, CLSCTX_INPROC_SERVER, riid, ppv);
}
HRESULT CreateNullRenderer(IUnknown*, REFIID riid, void** ppv) {
  return CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, riid, ppv);
}

class Candidate {
 public:
  Candidate(REFCLSID clsid, const wchar_t* name, REFGUID subtype, zel_platform::CreateInstanceFn create)
      : clsid_(clsid) {
    zel_platform::RegisterStockFilter(zel_platform::RegisteredFilter{
        clsid, name, 0x800000, CLSID_LegacyAmFilterCategory,
        {{false, false, false, {{MEDIATYPE_DVD_ENCRYPTED_PACK, subtype}}},
         {true, false, false, {{MEDIATYPE_Video, MEDIASUBTYPE_RGB24}}}},
        create, {}, {}});
  }
  ~Candidate() { zel_platform::UnregisterStockFilter(clsid_); }

 private:
  CLSID clsid_;
};

class DvdGraph : public testing::Test {
 protected:
  void SetUp() override {
    const zel_test::DvdDisc& disc = zel_test::TestDvdDisc();
    ASSERT_TRUE(disc.ok()) << disc.error;
    zel_control::SetRegistryDirectory((dir.path() / "registry").string());
    zel_control::LoadDvdDisc(disc.path.string());
  }
  void TearDown() override {
    if (dvd != nullptr) Close();
    zel_control::ResetDvdDrive();
  }

  static jstring Name(const char* name) { return name == nullptr ? nullptr : zel_test::NewString(name); }
  int SetupResult(int title, const char* video, const char* audio) {
    return zel_test::CallStaticInt(kScenarios, "setupResult", "(IILjava/lang/String;Ljava/lang/String;)I", title,
                                   kBufferDelivery, Name(video), Name(audio));
  }
  int Open(int title, int flags = kBufferDelivery, const char* video = nullptr, const char* audio = nullptr) {
    dvd = zel_test::Env()->NewGlobalRef(
        zel_test::CallStaticObject(kScenarios, "open", kDvdSig, title, flags, Name(video), Name(audio)));
    return zel_test::Env()->GetStaticIntField(zel_test::FindClass(kScenarios),
                                              zel_test::Env()->GetStaticFieldID(zel_test::FindClass(kScenarios),
                                                                                "lastSetup", "I"));
  }
  void Close() {
    zel_test::CallStaticVoid(kScenarios, "close", "(Lde/tavrino/zel/DSDvd;)V", dvd);
    zel_test::Env()->DeleteGlobalRef(dvd);
    dvd = nullptr;
  }
  std::vector<std::string> Filters() {
    return zel_test::StringList(zel_test::CallStaticObject(
        kScenarios, "filterNames", "(Lde/tavrino/zel/DSFiltergraph;)Ljava/util/List;", dvd));
  }
  bool Has(const std::string& name) {
    const auto names = Filters();
    return std::find(names.begin(), names.end(), name) != names.end();
  }
  // {native result, args[4] afterwards}.
  std::pair<int, int> Transport(int command, int value) {
    auto array = static_cast<jintArray>(zel_test::CallStaticObject(
        kScenarios, "transport", "(Lde/tavrino/zel/DSFiltergraph;II)[I", dvd, command, value));
    jint out[2] = {0, 0};
    zel_test::Env()->GetIntArrayRegion(array, 0, 2, out);
    return {out[0], out[1]};
  }
  // The number of the first frame Java fetches within [low, high]; below -1 when none came.
  int WaitForFrame(int low, int high, long timeoutMs = 8000) {
    return zel_test::CallStaticInt(kScenarios, "waitForFrame", "(Lde/tavrino/zel/DSFiltergraph;IIIIJ)I", dvd, 720,
                                   576, low, high, static_cast<jlong>(timeoutMs));
  }
  void Start() { zel_test::CallInt(dvd, "start", "()I"); }
  int InitOutput(bool show) { return zel_test::CallInt(dvd, "initOutput", "(Z)I", show ? JNI_TRUE : JNI_FALSE); }
  void Navigate(int command, int x = 0, int y = 0) { zel_test::CallVoid(dvd, "navigate", "(III)V", command, x, y); }
  std::vector<jlong> MovieInfo() {
    auto array = static_cast<jlongArray>(zel_test::CallObject(dvd, "movieInfo", "()[J"));
    std::vector<jlong> out(3);
    zel_test::Env()->GetLongArrayRegion(array, 0, 3, out.data());
    return out;
  }
  std::vector<jint> Format() {
    auto array = static_cast<jintArray>(zel_test::CallObject(dvd, "getFormat", "()[I"));
    std::vector<jint> out(7);
    zel_test::Env()->GetIntArrayRegion(array, 0, 7, out.data());
    return out;
  }

  zel_test::TempDir dir;
  jobject dvd = nullptr;
};

TEST_F(DvdGraph, SetupResultsByDecoderAndDisc) {
  struct Case {
    const char* name;
    const char* video;
    const char* audio;
    int expected;
  };
  const Case plain[] = {
      {"the mapper's decoders", nullptr, nullptr, 0},
      {"decoders named none", "none", "none", 0},
      {"the video decoder by name", "DVD Video Decoder", nullptr, 0},
      {"a video decoder that is not there", "NoSuch Decoder", nullptr, -10},
      {"an audio decoder that is not there", nullptr, "NoSuch Decoder", 0},
  };
  for (const Case& c : plain) EXPECT_EQ(SetupResult(0, c.video, c.audio), c.expected) << c.name;
  {
    Candidate refusing(kRefusingDecoder, L"Refusing Decoder", MEDIASUBTYPE_MPEG2_VIDEO, &CreateAviSplitter);
    EXPECT_EQ(SetupResult(0, nullptr, nullptr), 0) << "the first candidate refuses, the next connects";
    EXPECT_EQ(Open(0, kBufferDelivery, "Refusing Decoder"), -10) << "a named decoder that refuses";
    EXPECT_FALSE(Has("Refusing Decoder"));
    EXPECT_FALSE(Has(""));
    Close();
  }
  {
    Candidate sinkhole(kSinkholeDecoder, L"Sinkhole Decoder", MEDIASUBTYPE_MPEG2_VIDEO, &CreateNullRenderer);
    EXPECT_EQ(SetupResult(0, "Sinkhole Decoder", nullptr), -10) << "a decoder without RGB24 output";
  }
  {
    Candidate refusingAudio(kRefusingAudio, L"Refusing Audio", MEDIASUBTYPE_DOLBY_AC3, &CreateAviSplitter);
    EXPECT_EQ(SetupResult(0, nullptr, "Refusing Audio"), 0) << "the audio path never fails the build";
  }
  zel_control::EjectDvdDisc();
  EXPECT_EQ(SetupResult(0, nullptr, nullptr), -150) << "no disc";
  zel_test::TempDir empty;
  zel_control::LoadDvdDisc(empty.path().string());
  EXPECT_EQ(SetupResult(0, nullptr, nullptr), -150) << "a folder without VIDEO_TS";
}

TEST_F(DvdGraph, TheMappersAudioDecoderIsAddedUnderItsStandInName) {
  ASSERT_EQ(Open(0), 0);
  EXPECT_TRUE(Has("DVDNavigator"));
  EXPECT_TRUE(Has("AC3Decoder"));  // a filter outside a graph has no name of its own yet
}

TEST_F(DvdGraph, TitlesAndChaptersReachTheFramesJavaFetches) {
  ASSERT_EQ(Open(0), 0);
  ASSERT_EQ(InitOutput(false), 0);
  Start();
  // Title 0: the disc's first play, title 1 (the set-up ran the graph already, so Java may
  // see it from a later frame on).
  EXPECT_GE(WaitForFrame(1000, 1074), 1000);
  // The disc's attributes are read between a Run and a Pause: the graph stands paused after.
  const std::vector<jint> format = Format();
  EXPECT_EQ(format, (std::vector<jint>{720, 576, 24, 720, 576, 16, 9}));
  const std::vector<jlong> info = MovieInfo();
  EXPECT_EQ(info[1], 3) << "chapters of title 1";
  EXPECT_EQ(info[2], 2) << "titles";
  Start();

  EXPECT_EQ(Transport(kTransportTitle, 2), std::make_pair(0, 2)) << "title 2 has two chapters";
  EXPECT_GE(WaitForFrame(2000, 2024), 2000);
  EXPECT_EQ(Transport(kTransportChapter, 3), std::make_pair(0, 3)) << "args[4] - 1: chapter 2";
  EXPECT_GE(WaitForFrame(2025, 2049), 2025);
  EXPECT_EQ(Transport(kTransportTitle, 9), std::make_pair(0, -1)) << "no title 9";
  EXPECT_EQ(Transport(kTransportTitle, 1), std::make_pair(0, 3));
  EXPECT_GE(WaitForFrame(1000, 1024), 1000);
  EXPECT_EQ(Transport(kTransportChapter, 1).first, 0) << "next chapter";
  EXPECT_GE(WaitForFrame(1025, 1049), 1025);
  EXPECT_EQ(Transport(kTransportChapter, -3).first, 0) << "previous chapter";
  EXPECT_GE(WaitForFrame(1000, 1024), 1000);
  EXPECT_EQ(Transport(kTransportChapter, 5).first, 0) << "chapter 4 is not there: nothing changes";
}

TEST_F(DvdGraph, AStartTitleIsPlayedWhenTheGraphStarts) {
  ASSERT_EQ(Open(2), 0);
  ASSERT_EQ(InitOutput(false), 0);
  Start();
  EXPECT_GE(WaitForFrame(2000, 2010), 2000);
}

TEST_F(DvdGraph, MenusAndButtons) {
  zel_test::CallStaticVoid("de/tavrino/zel/testing/EventRecorder", "install", "()V");
  ASSERT_EQ(Open(0), 0);
  ASSERT_EQ(InitOutput(false), 0);
  Start();
  ASSERT_GE(WaitForFrame(1000, 1074), 1000);
  // The menus have button 1 (title 1) left of button 2 (title 2), on one row.
  Navigate(8);  // DvdNavigateCommand 8: the title menu
  ASSERT_GE(WaitForFrame(3000, 3049), 3000);
  Navigate(4);  // right: button 2
  Navigate(5);  // up and down: no button there, button 2 stays
  Navigate(6);
  Navigate(2);  // activate
  EXPECT_GE(WaitForFrame(2000, 2049), 2000);
  Navigate(7);  // the root menu
  ASSERT_GE(WaitForFrame(3000, 3049), 3000);
  Navigate(0, 500, 250);  // select what is under (500, 250): button 2
  Navigate(3);            // left: button 1
  Navigate(2);
  EXPECT_GE(WaitForFrame(1000, 1074), 1000);
  Navigate(8);
  ASSERT_GE(WaitForFrame(3000, 3049), 3000);
  Navigate(1, 550, 280);  // activate what is under (550, 280): title 2
  EXPECT_GE(WaitForFrame(2000, 2049), 2000);
  Navigate(9);  // outside the table: the graph only runs
  Navigate(-1);
  EXPECT_GE(WaitForFrame(2000, 3049), 2000);
  // The navigator sent its domain, title, chapter and button events all along; a DVD graph has
  // no event thread, so none reached Java.
  EXPECT_TRUE(zel_test::StringList(zel_test::CallStaticObject("de/tavrino/zel/testing/EventRecorder", "await",
                                                              "(IJ)Ljava/util/List;", 1, jlong{200}))
                  .empty());
}

TEST_F(DvdGraph, AFailedSetupAnswersFailures) {
  // Without a video decoder the build ends before the DVD interfaces are taken.
  ASSERT_EQ(Open(0, kBufferDelivery, "NoSuch Decoder"), -10);
  EXPECT_EQ(Transport(kTransportTitle, 1), std::make_pair(-1, 1)) << "args[4] untouched";
  EXPECT_EQ(Transport(kTransportChapter, 1).first, -1);
  EXPECT_EQ(MovieInfo(), (std::vector<jlong>{0, 0, 0}));
  Navigate(2);  // nothing to navigate
  EXPECT_EQ(InitOutput(false), -1);
  // Torn down twice (releaseGraph here, releaseDS in Close) without harm.
  zel_test::CallBoolean(dvd, "release", "()Z");
  Close();
  // Without a disc the graph is built and the interfaces are there: the title cannot be played.
  zel_control::EjectDvdDisc();
  ASSERT_EQ(Open(0), -150);
  EXPECT_EQ(Transport(kTransportTitle, 1), std::make_pair(0, -1));
}

TEST_F(DvdGraph, InitWithShowFeedsTheGrabberIntoAVideoRenderer) {
  // Java's frames (buffer delivery) and paint mode take the same grabber chain.
  for (int flags : {kBufferDelivery, 0}) {
    SCOPED_TRACE(flags);
    ASSERT_EQ(Open(0, flags), 0);
    ASSERT_EQ(InitOutput(true), 0);
    EXPECT_TRUE(Has("Grabber"));
    EXPECT_TRUE(Has("VideoRenderer"));
    EXPECT_FALSE(Has("Null Renderer"));
    EXPECT_FALSE(Has("Video Renderer"));
    // The renderer's window at left 1500, top 2000, 720 x 576.
    HWND placed = nullptr;
    for (const zel_control::WindowInfo& w : zel_control::Windows()) {
      if (w.screenRect.left == 1500 && w.screenRect.top == 2000 && w.screenRect.right - w.screenRect.left == 720 &&
          w.screenRect.bottom - w.screenRect.top == 576) {
        placed = w.hwnd;
      }
    }
    ASSERT_NE(placed, nullptr);
    // Fed by the grabber: the disc's picture reaches the window once the graph runs.
    Start();
    EXPECT_TRUE(zel_test::WaitFor([&] {
      zel_control::Pixels px;
      if (!zel_control::WindowPixels(placed, &px)) return false;
      for (int y = 0; y < px.height; y += 16) {
        for (int x = 0; x < px.width; x += 16) {
          if (px.At(x, y) != 0) return true;
        }
      }
      return false;
    })) << "the window stayed black";
    Close();
  }
}

// Paint mode: the disc's pictures drawn into the component through DirectDraw, from the second
// paint on, and a title asked for shows there too.
TEST_F(DvdGraph, PaintModeDrawsTheDiscIntoTheComponent) {
  ASSERT_TRUE(zel_test::CallStaticBoolean("de/tavrino/zel/DSFiltergraph", "loadAwt", "(Ljava/lang/String;)Z",
                                          zel_test::NewString(zel_test::LibDir() + "/libplatform_jawt.so")));
  ASSERT_EQ(Open(0, 0), 0);
  zel_test::CallVoid(dvd, "setSize", "(II)V", 720, 576);
  ASSERT_EQ(InitOutput(false), 0);
  Start();
  auto paint = [&] { zel_test::CallVoid(dvd, "paint", "(Ljava/awt/Graphics;)V", nullptr); };
  paint();  // attaches
  const auto surfaces = zel_control::JawtSurfaces();
  ASSERT_FALSE(surfaces.empty());
  const HWND window = surfaces.back().window;
  // The number drawn into the frame the component shows, read off the window.
  auto shows = [&](int low, int high) {
    return zel_test::WaitFor([&] {
      paint();
      zel_control::Pixels px;
      if (!zel_control::WindowPixels(window, &px) || px.width != 720 || px.height != 576) return false;
      const int n = zel_test::FrameNumberOf(px.bgr.data(), 720, 576, 720 * 3);
      return n >= low && n <= high;
    });
  };
  EXPECT_TRUE(shows(1000, 1074)) << "title 1 never showed";
  EXPECT_EQ(Transport(kTransportTitle, 2), std::make_pair(0, 2));
  EXPECT_TRUE(shows(2000, 2049)) << "title 2 never showed";
}

}  // namespace
