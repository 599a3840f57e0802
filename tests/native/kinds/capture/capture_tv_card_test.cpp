// An analog TV card in a capture graph driven from Java: routing its crossbar between Pause and
// Run, tuning a channel and seeing it in the picture, the tuner's parameters, the dialogs of the
// card and of a Video for Windows device, and an MPEG-2 card previewed.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include "capture_fixture.h"
#include "support/capture_stdout.inl"
#include "support/jvm.h"

namespace {

using namespace capture_test;

// The control calls know the card by kCardName and Java adds it by this path, whose last part is
// the same text. A new name has to go into both.
const char kCard[] = "\\\\?\\zel#virtual#TV Card";
const wchar_t kCardName[] = L"TV Card";

// The card exists before a test opens its graph, but it joins the graph only when the test calls
// AddCard. The helpers go through Java, while Status reads the card itself, so a test can compare
// what Java was told with what the card did.
class TvCapture : public CaptureTest {
 protected:
  void SetUp() override {
    CaptureTest::SetUp();
    zel_control::VirtualTvCard card{kCardName};
    // The dialog test needs this: its code 128 expects the pages of a crossbar with two inputs, in
    // front of the one with five.
    card.secondCrossbar = true;
    zel_control::AddVirtualTvCard(card);
  }
  void TearDown() override {
    // A test's hook holds references to that test's locals, which are gone by now, so it is
    // dropped before the base class tears the capture down.
    zel_control::SetVfwDialogHook(nullptr);
    zel_control::ClearVfwDialogsShown();
    CaptureTest::TearDown();
  }

  bool AddCard() { return Add(Device(kCard, 0)); }
  int Route(int input, int output, bool related) {
    JNIEnv* env = zel_test::Env();
    jclass cls = env->GetObjectClass(capture);
    jmethodID m = env->GetMethodID(cls, "crossBarConnect", "(IIZ)B");
    env->DeleteLocalRef(cls);
    // The Java method returns a signed byte, which widens with its sign: 0xFF arrives here as -1,
    // the value the refused routes are compared with.
    return env->CallByteMethod(capture, m, input, output, related ? JNI_TRUE : JNI_FALSE);
  }
  int Channel(int channel, bool autoTune) {
    return zel_test::CallInt(capture, "setTVChannel", "(IZ)I", channel, autoTune ? JNI_TRUE : JNI_FALSE);
  }
  // The parameters as the native left them, then 1 when it answered true; a null array for a
  // null vector.
  std::vector<int> Params(const std::vector<int>* params) {
    JNIEnv* env = zel_test::Env();
    jintArray in = nullptr;
    if (params != nullptr) {
      in = env->NewIntArray(static_cast<jsize>(params->size()));
      // On Windows jint is a long, a type of its own even at the same width as int, so the values
      // are copied instead of passing the int vector's data. The way back below does the same.
      std::vector<jint> values(params->begin(), params->end());
      env->SetIntArrayRegion(in, 0, static_cast<jsize>(values.size()), values.data());
    }
    // The answer is one element longer than the input because the result is appended: {1, 44}
    // comes back as {1, 44, 1}, and a null array as {0} alone.
    auto out = static_cast<jintArray>(zel_test::CallStaticObject(
        kScenarios, "tvParameters", "(Lde/tavrino/zel/DSCapture;[I)[I", capture, in));
    std::vector<jint> got(static_cast<size_t>(env->GetArrayLength(out)));
    env->GetIntArrayRegion(out, 0, static_cast<jsize>(got.size()), got.data());
    return std::vector<int>(got.begin(), got.end());
  }
  int Centre() {
    return zel_test::CallStaticInt(kScenarios, "centrePixel", "(Lde/tavrino/zel/DSCapture;IJ)I", capture, 2,
                                   jlong{5000});
  }
  int Caps(int selector) { return zel_test::CallInt(capture, "getDialogCaps", "(I)I", selector); }
  int Show(int selector, int code, const char* title = "Capture window") {
    return zel_test::CallInt(capture, "showDialog", "(IILjava/lang/String;)I", selector, code,
                             title != nullptr ? zel_test::NewString(title) : nullptr);
  }
  zel_control::TvCardStatus Status() {
    zel_control::TvCardStatus s;
    // EXPECT and not ASSERT, since a fatal assertion can't be used in a function that returns a
    // value. The status is a snapshot, so callers ask again after each step that they check.
    EXPECT_TRUE(zel_control::GetTvCardStatus(kCardName, &s));
    return s;
  }
};

TEST_F(TvCapture, RoutingTheRelatedSoundFirstBetweenPauseAndRun) {
  Open();
  ASSERT_TRUE(AddCard());
  ASSERT_EQ(Start(), 0);
  ASSERT_GT(Frame()[0], 0);
  // Route is expected to give 0 or -1, so -5 would show that the lambda never stored a result.
  int result = -5;
  EXPECT_EQ(zel_test::CaptureStdout([&] { result = Route(0, 0, true); }), "");
  EXPECT_EQ(result, 0);
  // Tuner sound (input 3, related to input 0) onto the audio output first, then the picture,
  // both while the graph was paused; it runs again and frames reach Java.
  const std::vector<zel_control::TvRouteCall> calls = Status().routeCalls;
  // Fatal, because the lines below index both calls.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].output, 1);
  EXPECT_EQ(calls[0].input, 3);
  EXPECT_EQ(calls[1].output, 0);
  EXPECT_EQ(calls[1].input, 0);
  for (const auto& c : calls) EXPECT_EQ(c.filterState, State_Paused);
  EXPECT_EQ(GraphState(), State_Running);
  EXPECT_GT(Frame()[0], 0);

  // Composite takes its line sound along.
  EXPECT_EQ(Route(1, 0, true), 0);
  // The list is indexed by output: picture output 0 has input 1, and sound output 1 has input 4.
  EXPECT_EQ(Status().routes, (std::vector<int>{1, 4}));

  // The 2 is the input that the first row below tries to put on output 0. The second row needs no
  // setup, as its output 7 doesn't exist.
  ASSERT_TRUE(zel_control::SetTvRouteRefused(kCardName, 0, 0, 2, true));
  const struct {
    const char* what;
    int input, output;
  } refused[] = {{"refused by the card", 2, 0}, {"an output the crossbar does not have", 0, 7}};
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    const size_t before = Status().routeCalls.size();
    // Called without the related sound, so that each row makes a single attempt and the call count
    // grows by exactly one.
    const std::string printed = zel_test::CaptureStdout([&] { result = Route(c.input, c.output, false); });
    EXPECT_EQ(result, -1) << "0xFF for Java";
    EXPECT_NE(printed.find("Can't connect x-bar pins"), std::string::npos) << printed;
    EXPECT_NE(printed.find("failed to route"), std::string::npos) << printed;
    EXPECT_EQ(Status().routeCalls.size(), before + 1) << "tried all the same";
    EXPECT_EQ(GraphState(), State_Running);
  }
  // The two failed attempts were added to routeCalls but left this list as the composite route set
  // it.
  EXPECT_EQ(Status().routes, (std::vector<int>{1, 4})) << "nothing the card refused was routed";
  EXPECT_GT(Frame()[0], 0);
}

TEST_F(TvCapture, ATunedChannelIsThePictureTheCardDraws) {
  Open();
  ASSERT_TRUE(AddCard());
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(static_cast<unsigned>(Centre()), zel_control::TvChannelColour(2)) << "the card's first channel";
  // Plain tuning answers the channel number and auto tuning answers 0 here: 21 gives 0 although
  // the card does move to 21, as the status and the colour show.
  const struct {
    int channel;
    bool autoTune;
    int result;
    unsigned colour;
  } cases[] = {
      {5, false, 5, zel_control::TvChannelColour(5)},
      {21, true, 0, zel_control::TvChannelColour(21)},
      {6, false, 6, 0x000000},  // no station there
      {49, false, 49, zel_control::TvChannelColour(49)},
  };
  // The card's counters add up over the rows, so the expected count is kept across them: 0 after
  // the first row, 1 after the second, and still 1 after the last two, which proves that plain
  // tuning starts no auto tune.
  int autoTunes = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channel);
    EXPECT_EQ(Channel(c.channel, c.autoTune), c.result);
    if (c.autoTune) ++autoTunes;
    EXPECT_EQ(Status().channel, c.channel);
    EXPECT_EQ(Status().autoTunes, autoTunes);
    EXPECT_EQ(Status().storedAutoTunes, autoTunes);
    EXPECT_EQ(static_cast<unsigned>(Centre()), c.colour);
  }
}

TEST_F(TvCapture, TunerParametersAreSetAndReadBackIntoJava) {
  Open();
  const std::vector<int> early = {-1, 49};
  EXPECT_EQ(Params(&early), (std::vector<int>{-1, 49, 0})) << "no device yet";
  ASSERT_TRUE(AddCard());
  // The first element is the tuning space, the second the country, and -1 leaves a setting alone.
  // The rows share one card and build on each other: "neither" expects the 44 and 1 set by "both",
  // and "too short" the 33 and 0 of the row before it, so their order matters.
  const struct {
    const char* what;
    std::vector<int> in, out;  // out: the array afterwards, then the result
    int country, space;
  } cases[] = {
      {"country only", {-1, 49}, {-1, 49, 1}, 49, 0},
      {"both", {1, 44}, {1, 44, 1}, 44, 1},
      {"neither", {-1, -1}, {-1, -1, 1}, 44, 1},
      {"a longer array keeps the rest", {0, 33, 7}, {0, 33, 7, 1}, 33, 0},
      {"too short", {5}, {5, 0}, 33, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Params(&c.in), c.out);
    EXPECT_EQ(Status().countryCode, c.country);
    EXPECT_EQ(Status().tuningSpace, c.space);
  }
  EXPECT_EQ(Params(nullptr), (std::vector<int>{0})) << "a null array";
  // A tuner that cannot say its country writes 0 back.
  ASSERT_TRUE(zel_control::SetTvCallFails(kCardName, "get_CountryCode", true));
  const std::vector<int> ask = {-1, 49};
  // The failed read changes only the value: 49 is replaced by 0, yet the call still answers 1.
  EXPECT_EQ(Params(&ask), (std::vector<int>{-1, 0, 1}));
}

TEST_F(TvCapture, AWebcamHasNoCrossbarOrTuner) {
  Open();
  ASSERT_TRUE(AddCam());
  ASSERT_EQ(Start(), 0);
  // The fixture's TV card is registered but not in this graph. The answer is the same 0 as for a
  // route that was made, so 0 alone doesn't prove that anything was connected.
  EXPECT_EQ(Route(0, 0, true), 0) << "nothing to route";
  EXPECT_EQ(GraphState(), State_Running) << "the graph runs on";
  EXPECT_GT(Frame()[0], 0) << "and frames still reach Java";
  EXPECT_EQ(Channel(5, false), 0);
  const std::vector<int> params = {-1, 49};
  EXPECT_EQ(Params(&params), (std::vector<int>{-1, 49, 0}));
}

TEST_F(TvCapture, CrossbarDialogsOpenOnThePausedGraphTheOthersOnARebuiltOne) {
  Open();
  ASSERT_TRUE(AddCard());
  ASSERT_EQ(Start(), 0);
  ASSERT_GT(Frame()[0], 0);
  // The defaults mean "not seen": -1 is no graph state, and the input count stays -1 for an object
  // that is not a crossbar, as the tuner and sound rows expect.
  struct Seen {
    int state = -1;
    long crossbarInputs = -1;
    bool tuner = false, tvAudio = false;
  };
  Seen seen;
  zel_control::SetPropertyFrameHook([&](const zel_control::PropertyFrameShown& shown) {
    seen.state = GraphState();
    // Inside the hook a fatal assertion leaves only the lambda. The test goes on, and the fields
    // not yet filled keep their defaults for the checks after Show.
    ASSERT_EQ(shown.objects.size(), 1u);
    auto* object = static_cast<IUnknown*>(const_cast<void*>(shown.objects[0]));
    // Which pages were opened is judged by the interfaces the object answers to. The smart
    // pointers query for each one and release it again when they go.
    ATL::CComQIPtr<IAMCrossbar> crossbar(object);
    LONG outputs = 0, inputs = 0;
    if (crossbar != nullptr && SUCCEEDED(crossbar->get_PinCounts(&outputs, &inputs))) seen.crossbarInputs = inputs;
    seen.tuner = ATL::CComQIPtr<IAMTVTuner>(object) != nullptr;
    seen.tvAudio = ATL::CComQIPtr<IAMTVAudio>(object) != nullptr;
  });
  const struct {
    int code;
    int state;           // the graph's while the pages were open
    long crossbarInputs;  // the front crossbar has five inputs, the one in front of it two
    bool tuner, tvAudio;
  } cases[] = {
      {64, State_Paused, 5, false, false},
      {128, State_Paused, 2, false, false},
      {256, State_Stopped, -1, true, false},
      {512, State_Stopped, -1, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // Without this reset, and the clearing of the list below, a dialog that never opened could
    // pass on what an earlier row left behind.
    seen = Seen{};
    zel_control::ClearPropertyFramesShown();
    const std::vector<std::wstring> before = GraphFilters();
    EXPECT_EQ(Show(0, c.code), 0);
    ASSERT_EQ(zel_control::PropertyFramesShown().size(), 1u);
    EXPECT_EQ(seen.state, c.state);
    EXPECT_EQ(seen.crossbarInputs, c.crossbarInputs);
    EXPECT_EQ(seen.tuner, c.tuner);
    EXPECT_EQ(seen.tvAudio, c.tvAudio);
    if (c.state == State_Paused) {
      EXPECT_EQ(GraphFilters(), before) << "a crossbar dialog rebuilds nothing";
    }
    // Also the starting point of the next row, which expects its dialog to find a running graph
    // and pause or stop it.
    EXPECT_EQ(GraphState(), State_Running);
    EXPECT_GT(Frame()[0], 0);
  }
}

TEST_F(TvCapture, TheVfwDriversDialogsOwnedByTheNamedWindow) {
  zel_control::AddVirtualVfwDevice({L"VfW Cam"});
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "TvCaptureOwner";
  RegisterClassA(&wc);
  // The title has to match the default title in Show, since the dialog call names its owner by
  // that text. The window is created without the visible style and is never shown.
  HWND owner = CreateWindowExA(0, "TvCaptureOwner", "Capture window", 0, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                               nullptr);
  ASSERT_NE(owner, nullptr);
  Open();
  ASSERT_TRUE(Add(Device("VfW Cam", 0)));
  ASSERT_EQ(Start(), 0);
  std::atomic<int> stateSeen{-1};
  zel_control::SetVfwDialogHook([&](const zel_control::VfwDialogShown&) { stateSeen = GraphState(); });
  EXPECT_EQ(Show(0, 2), 0);
  // Checked right after the format dialog, because the next dialog that opens overwrites the
  // state.
  EXPECT_EQ(stateSeen.load(), State_Stopped) << "the format dialog needs the device stopped";
  EXPECT_EQ(Show(0, 1, nullptr), 0);
  EXPECT_EQ(Show(0, 4), 0) << "a dialog the driver lacks opens nothing and still answers 0";
  int r = -1;
  const std::string printed = zel_test::CaptureStdout([&] { r = Show(0, 3); });
  EXPECT_EQ(r, 0);
  EXPECT_NE(printed.find("no dialog"), std::string::npos) << printed;
  const std::vector<zel_control::VfwDialogShown> shown = zel_control::VfwDialogsShown();
  // Four calls but two dialogs, in call order: 2 and 1 opened, while 4, which the driver lacks,
  // and 3, which is no dialog, left no entry.
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].device, L"VfW Cam");
  EXPECT_EQ(shown[0].dialog, 2);
  EXPECT_EQ(shown[0].owner, owner);
  EXPECT_EQ(shown[1].dialog, 1);
  EXPECT_EQ(shown[1].owner, nullptr) << "a null title names no owner";
  // The driver's own dialogs don't pass through the property frames that the card's dialogs use.
  EXPECT_TRUE(zel_control::PropertyFramesShown().empty());
  EXPECT_EQ(GraphState(), State_Running);
  EXPECT_GT(Frame()[0], 0);
  Close();
  DestroyWindow(owner);
}

// How many of the card's six colour bars (red, green, yellow, blue, magenta, cyan from the
// left, the pattern's background) a BGR picture shows in their place: each bar counts when most
// of the points down its middle, below the pattern's clock, have its colour.
int BarsInPlace(const std::vector<uint8_t>& bgr, int width, int height) {
  static const int kBars[6][3] = {{255, 0, 0}, {0, 255, 0}, {255, 255, 0}, {0, 0, 255}, {255, 0, 255}, {0, 255, 255}};
  // An empty or short buffer counts as no bars, which also keeps the indexing below within the
  // picture. Rows are taken as three bytes a pixel without padding.
  if (width <= 0 || height <= 0 || bgr.size() < static_cast<size_t>(width) * height * 3) return 0;
  int bars = 0;
  for (int b = 0; b < 6; ++b) {
    // The middle of bar b, each bar being a sixth of the width: at 720 the columns are 60, 180 and
    // so on up to 660.
    const int x = (2 * b + 1) * width / 12;
    int near = 0, points = 0;
    // At height 576 this starts at row 144 and steps by 36, which gives 12 points.
    for (int y = height / 4; y < height; y += height / 16, ++points) {
      const uint8_t* p = &bgr[(static_cast<size_t>(y) * width + x) * 3];
      // The picture is stored blue first and kBars red first, hence the reversed order.
      const int rgb[3] = {p[2], p[1], p[0]};
      bool close = true;
      // The tolerance absorbs the colour shifts of lossy coding and still can't mix up two bars,
      // as any two of them differ by 255 in at least one channel.
      for (int c = 0; c < 3; ++c) close = close && std::abs(rgb[c] - kBars[b][c]) < 64;
      near += close ? 1 : 0;
    }
    // A strict majority: of 12 points 7 must match, and 6 are not enough.
    bars += 2 * near > points ? 1 : 0;
  }
  return bars;
}

TEST_F(TvCapture, TheMpeg2CardPreviewsThroughTheDemultiplexerAtItsOwnSize) {
  // The default standard-definition picture, a smaller and a wider one: the program stream says
  // its size only in its sequence headers, and the frames Java gets have it.
  for (const zel_control::VideoFormat format : {zel_control::VideoFormat{720, 576, 25}, zel_control::VideoFormat{320, 240, 25},
                                                zel_control::VideoFormat{800, 600, 25}}) {
    SCOPED_TRACE(format.width);
    zel_control::AddVirtualMpeg2Card({L"MPEG Card", format});
    Open();
    // Neither a preview nor a capture pin of video: the program stream goes to the demultiplexer.
    ASSERT_TRUE(Add(Device("\\\\?\\zel#virtual#MPEG Card", 0)));
    const std::vector<std::wstring> filters = GraphFilters();
    // Checked before Start: adding the device is what builds the demultiplexer path.
    EXPECT_TRUE(Has(filters, L"MPEG2 Demux"));
    EXPECT_TRUE(Has(filters, L"Grabber"));
    ASSERT_EQ(Start(), 0);
    JNIEnv* env = zel_test::Env();
    // Filled by the scenario next to the picture it returns: a first value that is positive once a
    // frame has come, then the width and the height.
    jintArray answer = env->NewIntArray(3);
    auto bytes = static_cast<jbyteArray>(zel_test::CallStaticObject(
        kScenarios, "picture", "(Lde/tavrino/zel/DSCapture;J[I)[B", capture, jlong{10000}, answer));
    std::vector<int> frame(3);
    env->GetIntArrayRegion(answer, 0, 3, frame.data());
    EXPECT_GT(frame[0], 0);
    EXPECT_EQ(frame[1], format.width);
    EXPECT_EQ(frame[2], format.height);
    // Fatal, since the array calls below need a real array. It comes after the size checks so that
    // these are reported even when there is no picture.
    ASSERT_NE(nullptr, bytes);
    std::vector<uint8_t> picture(static_cast<size_t>(env->GetArrayLength(bytes)));
    env->GetByteArrayRegion(bytes, 0, static_cast<jsize>(picture.size()), reinterpret_cast<jbyte*>(picture.data()));
    // Uses the size Java was given, not the format asked for, so the bars line up only if that
    // size truly describes the bytes.
    EXPECT_EQ(6, BarsInPlace(picture, frame[1], frame[2]));
    EXPECT_GT(Frame(10000)[0], 0) << "frame after frame";
    Close();
  }
}

}  // namespace
