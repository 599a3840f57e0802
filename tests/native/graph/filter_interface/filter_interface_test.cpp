// Graphs edited from Java by the names of their filters and pins: a graph built from Java alone
// runs to its end, connections by name answer their codes, files are given by role, filters are
// rendered, reloaded, removed and dumped.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <dshow.h>
#include <qedit.h>

#include <functional>
#include <string>
#include <vector>

#include "control/clock.h"
#include "control/com.h"
#include "control/dshow.h"
#include "support/jvm.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

#include "support/capture_stdout.inl"

#include "../helpers/helper_filters.h"

namespace {

const char kRecorder[] = "de/tavrino/zel/testing/EventRecorder";
const char kAsyncReader[] = "{E436EBB5-524F-11CE-9F53-0020AF0BA770}";
const char kAviSplitter[] = "{1B544C20-FD0B-11CE-8C63-00AA0044B51E}";
const char kNullRenderer[] = "{C1F400A4-3F08-11D3-9F0B-006008039E37}";
const char kFileWriter[] = "{8596E5F0-0DA5-11D0-BD21-00A0C911CE86}";
const char kSmartTee[] = "{CC58E280-8AA1-11D1-B3F1-00AA003761C5}";
const char kDmoWrapper[] = "{94297043-BD82-4DFD-B0DE-8177739C6D20}";
const char kLegacyMarker[] = "{B9D1F322-C401-11D0-A520-000000000000}";
const char kKsProxy[] = "{17CCA71B-ECD7-11D0-B908-00A0C9223196}";
constexpr int EC_COMPLETE_CODE = 1;

jstring S(const std::string& s) { return zel_test::NewString(s); }

// A DSMovie whose graph Java builds filter by filter.
class FilterInterface : public testing::Test {
 protected:
  void SetUp() override {
    zel_control::SetClockScale(10);
    movie = zel_test::NewObject("de/tavrino/zel/DSMovie", "()V");
    ASSERT_TRUE(zel_test::CallBoolean(movie, "initialize", "(I)Z", 0));
    filter = [this](const char* name) {
      return zel_test::NewObject("de/tavrino/zel/DSFilter", "(Lde/tavrino/zel/DSFiltergraph;Ljava/lang/String;)V",
                                 movie, S(name));
    };
  }
  void TearDown() override {
    zel_test::CallVoid(movie, "dispose", "()V");
    zel_control::ResetClock();
  }

  jlong Add(const std::string& name, const std::string& clsid) {
    return zel_test::CallLong(movie, "addFilter", "(Ljava/lang/String;Ljava/lang/String;)J", S(name), S(clsid));
  }
  jlong Find(const std::string& name) {
    return zel_test::CallLong(movie, "findFilterByName", "(Ljava/lang/String;)J", S(name));
  }
  int Connect(const std::string& f1, const std::string& p1, const std::string& f2, const std::string& p2,
              bool direct = false) {
    return zel_test::CallInt(movie, "connect",
                             "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Z)I", S(f1),
                             S(p1), S(f2), S(p2), direct ? JNI_TRUE : JNI_FALSE);
  }
  int SetParameter(const std::string& f, const std::string& role, const std::string& path) {
    return zel_test::CallInt(movie, "setFilterParameter", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)I",
                             S(f), S(role), S(path));
  }
  std::vector<std::string> Filters() {
    jobject list = zel_test::NewObject("java/util/ArrayList", "()V");
    EXPECT_TRUE(zel_test::CallBoolean(movie, "getFilters", "(Ljava/util/List;)Z", list));
    return zel_test::StringList(list);
  }
  bool RenderPin(const char* f, const std::string& pin) {
    return zel_test::CallBoolean(filter(f), "renderPin", "(Ljava/lang/String;)Z", S(pin));
  }
  // The graph manager behind a filter Java added, through the address Java was given.
  CComPtr<IFilterGraph> GraphOf(jlong address) {
    FILTER_INFO info = {};
    auto* f = reinterpret_cast<IBaseFilter*>(static_cast<INT_PTR>(address));
    EXPECT_EQ(f->QueryFilterInfo(&info), S_OK);
    CComPtr<IFilterGraph> graph;
    graph.Attach(info.pGraph);
    return graph;
  }
  // "Source", a file source given a fixture AVI of five frames.
  void AddSource() {
    zel_test::VideoSpec video;
    video.fps = 10;
    video.frames = 5;
    zel_test::MediaFile file = zel_test::WriteUncompressedAvi(dir.path(), "clip.avi", video, false);
    ASSERT_TRUE(file.written) << file.error;
    ASSERT_NE(Add("Source", kAsyncReader), -1);
    ASSERT_EQ(SetParameter("Source", "src", file.path.string()), 0);
  }
  // Source -> AVI Splitter -> Null Renderer over a fixture AVI, by names alone.
  void BuildPlayback() {
    ASSERT_NO_FATAL_FAILURE(AddSource());
    ASSERT_NE(Add("AVI Splitter", kAviSplitter), -1);
    ASSERT_NE(Add("Null Renderer", kNullRenderer), -1);
    ASSERT_EQ(Connect("Source", "Output", "AVI Splitter", "input pin"), 0);
    ASSERT_EQ(Connect("AVI Splitter", VideoPin(), "Null Renderer", "In"), 0);
  }
  std::string VideoPin() { return "Stream 00"; }

  zel_test::TempDir dir;
  jobject movie = nullptr;
  std::function<jobject(const char*)> filter;
};

TEST_F(FilterInterface, GraphBuiltFromJavaAloneRunsToTheEnd) {
  BuildPlayback();
  const jlong source = Find("Source");
  const jlong splitter = Find("AVI Splitter");
  const jlong renderer = Find("Null Renderer");
  EXPECT_EQ(Filters(), (std::vector<std::string>{"Null Renderer", std::to_string(renderer), "AVI Splitter",
                                                 std::to_string(splitter), "Source", std::to_string(source)}));
  EXPECT_EQ(Find("nothing"), -1);
  // Java's addresses are the filters' own: the graph manager answers through them.
  EXPECT_NE(GraphOf(renderer), nullptr);
  zel_test::CallStaticVoid(kRecorder, "install", "()V");
  ASSERT_EQ(zel_test::CallInt(movie, "start", "()I"), 0);
  std::vector<std::string> events =
      zel_test::StringList(zel_test::CallStaticObject(kRecorder, "await", "(IJ)Ljava/util/List;", 1, jlong{20000}));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0], "0:" + std::to_string(EC_COMPLETE_CODE));
}
TEST_F(FilterInterface, ConnectAnswersByNames) {
  ASSERT_NO_FATAL_FAILURE(AddSource());
  ASSERT_NE(Add("AVI Splitter", kAviSplitter), -1);
  ASSERT_NE(Add("WMAudio Decoder DMO", kDmoWrapper), -1);
  struct Case {
    const char* what;
    const char *f1, *p1, *f2, *p2;
    bool direct;
    int expected;
  } cases[] = {
      {"unknown upstream filter", "Sourse", "Output", "AVI Splitter", "input pin", false, -10},
      {"unknown downstream filter", "Source", "Output", "AVI Spliter", "input pin", false, -10},
      {"unknown pin", "Source", "Out", "AVI Splitter", "input pin", false, -13},
      {"unknown downstream pin", "Source", "Output", "AVI Splitter", "in", false, -13},
      // Nothing turns the file's RGB video into WMA for the decoder, but the output can be
      // rendered.
      {"misfitting types render instead", "Source", "Output", "WMAudio Decoder DMO", "in0", false, -2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Connect(c.f1, c.p1, c.f2, c.p2, c.direct), c.expected) << c.what;
  }
  // The render put a renderer behind the source's splitter; connected now, the source can
  // neither connect nor render again.
  EXPECT_GT(Filters().size(), 6u);
  EXPECT_EQ(Connect("Source", "Output", "AVI Splitter", "input pin"), static_cast<int>(E_FAIL));
}

TEST_F(FilterInterface, DirectConnectionWhereOnlyIntelligentFitsIsRendered) {
  ASSERT_NO_FATAL_FAILURE(AddSource());
  ASSERT_NE(Add("Splitter", kAviSplitter), -1);
  ASSERT_EQ(Connect("Source", "Output", "Splitter", "input pin"), 0);
  // The splitter's RGB video does not fit another splitter's input: asked directly, the
  // connection fails and the video is rendered instead.
  ASSERT_NE(Add("Other Splitter", kAviSplitter), -1);
  EXPECT_EQ(Connect("Splitter", VideoPin(), "Other Splitter", "input pin", true), -2);
  // Nothing left to render with: the render fails too.
  ASSERT_NE(Add("Lone Tee", kSmartTee), -1);
  ASSERT_NE(Add("Second Renderer", kNullRenderer), -1);
  EXPECT_EQ(Connect("Lone Tee", "Preview", "Second Renderer", "In", true), static_cast<int>(E_FAIL));
}

TEST_F(FilterInterface, FilesByRole) {
  BuildPlayback();
  ASSERT_NE(Add("Writer", kFileWriter), -1);
  const std::string out = (dir.path() / "out.avi").string();
  struct Case {
    const char *filter, *role;
    std::string path;
    int expected;
  } cases[] = {
      {"Source", "dst", out, 0},             // other roles set nothing on a filter that exists
      {"Nobody", "dst", out, -1},            // ... and fail for one that does not
      {"Writer", "src", out, 2},             // a sink takes the file as its name
      {"Null Renderer", "src", out, -1},     // neither a source nor a sink
      {"Nobody", "src", out, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(SetParameter(c.filter, c.role, c.path), c.expected) << c.filter << " " << c.role;
  // A source whose Load fails.
  ASSERT_NE(Add("Second Source", kAsyncReader), -1);
  std::string loadOutput = zel_test::CaptureStdout([&] {
    EXPECT_EQ(SetParameter("Second Source", "src", (dir.path() / "missing.avi").string()), -1);
  });
  EXPECT_NE(loadOutput.find("can't set src/dest file from .xgr\n"), std::string::npos);
}

TEST_F(FilterInterface, AddFilterRefusesWhatItCannotMake) {
  struct Case {
    const char* what;
    const char *name, *clsid;
  } cases[] = {
      {"unparsable CLSID text", "Broken", "not a clsid"},
      {"unregistered CLSID", "Nothing", "{00000000-1111-2222-3333-444444444444}"},
      {"DMO name no DMO has", "No Such DMO", kDmoWrapper},
      {"legacy name no filter has", "No Such Filter", kLegacyMarker},
      // Until a virtual DV camcorder exists, there is no first DV device.
      {"kernel-streaming proxy without a DV camcorder", "DV", kKsProxy},
  };
  for (const auto& c : cases) EXPECT_EQ(Add(c.name, c.clsid), -1) << c.what;
  EXPECT_TRUE(Filters().empty());
}

TEST_F(FilterInterface, AddFilterByLegacyNameAndDuplicateNames) {
  const jlong tee = Add("Smart Tee", kLegacyMarker);
  ASSERT_NE(tee, -1);
  EXPECT_EQ(Find("Smart Tee"), tee);
  ASSERT_NE(Add("Smart Tee", kSmartTee), -1);
  std::vector<std::string> names = Filters();
  ASSERT_EQ(names.size(), 4u);
  EXPECT_EQ(names[0], "Smart Tee 0001");
  EXPECT_EQ(names[2], "Smart Tee");
}

TEST_F(FilterInterface, DmoWrapperDecodesAWmaStream) {
  zel_test::AudioSpec audio;
  audio.samples = 22050;
  zel_test::MediaFile file = zel_test::WriteCompressed(dir.path(), "tone.wma", "asf", "", "wmav2", {}, audio);
  if (file.skipped) GTEST_SKIP() << file.error;
  ASSERT_TRUE(file.written) << file.error;
  ASSERT_NE(Add("Reader", "{187463A0-5BB7-11D3-ACBE-0080C75E246E}"), -1);
  ASSERT_EQ(SetParameter("Reader", "src", file.path.string()), 0);
  const jlong wrapper = Add("WMAudio Decoder DMO", kDmoWrapper);
  ASSERT_NE(wrapper, -1);
  ASSERT_NE(Add("Null Renderer", kNullRenderer), -1);
  ASSERT_EQ(Connect("Reader", "Audio", "WMAudio Decoder DMO", "in0", true), 0);
  ASSERT_EQ(Connect("WMAudio Decoder DMO", "out0", "Null Renderer", "In", true), 0);
  // The wrapper's output is the decoded PCM.
  auto* f = reinterpret_cast<IBaseFilter*>(static_cast<INT_PTR>(wrapper));
  CComPtr<IPin> out;
  ASSERT_EQ(f->FindPin(L"out0", &out), S_OK);
  AM_MEDIA_TYPE type = {};
  ASSERT_EQ(out->ConnectionMediaType(&type), S_OK);
  EXPECT_TRUE(IsEqualGUID(type.subtype, MEDIASUBTYPE_PCM));
  CoTaskMemFree(type.pbFormat);
  if (type.pUnk != nullptr) type.pUnk->Release();
  zel_test::CallStaticVoid(kRecorder, "install", "()V");
  ASSERT_EQ(zel_test::CallInt(movie, "start", "()I"), 0);
  std::vector<std::string> events =
      zel_test::StringList(zel_test::CallStaticObject(kRecorder, "await", "(IJ)Ljava/util/List;", 1, jlong{20000}));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0], "0:" + std::to_string(EC_COMPLETE_CODE));
}

TEST_F(FilterInterface, RenderPinAndDownstreamConnections) {
  ASSERT_NO_FATAL_FAILURE(AddSource());
  // A pin that does not exist: the first free output is rendered instead.
  EXPECT_TRUE(RenderPin("Source", "no such pin"));
  EXPECT_GE(Filters().size(), 6u);
  // Nothing free is left to render; an unknown filter is false, not its HRESULT read as true.
  EXPECT_FALSE(RenderPin("Source", "no such pin"));
  EXPECT_FALSE(RenderPin("Nobody", "Output"));

  EXPECT_TRUE(zel_test::CallBoolean(filter("Source"), "disconnectPin", "(Ljava/lang/String;)Z", S("Output")));
  EXPECT_FALSE(zel_test::CallBoolean(filter("Source"), "disconnectPin", "(Ljava/lang/String;)Z", S("Nothing")));
}

TEST_F(FilterInterface, PinIdUnlikeItsName) {
  // A filter of the legacy category whose output pin "Out" has the id "1".
  CComPtr<helpers_test::TestFilter> test;
  test.Attach(new helpers_test::TestFilter(
      {{PINDIR_OUTPUT, L"Out", {{MEDIATYPE_Video, MEDIASUBTYPE_RGB24}}}}));
  test->pin(0)->id = L"1";
  zel_control::CategoryMoniker m;
  m.friendlyName = L"Id Test Filter";
  m.bind = [&test](REFIID riid, void** ppv) { return test->QueryInterface(riid, ppv); };
  const int cookie = zel_control::RegisterCategoryMoniker(CLSID_LegacyAmFilterCategory, m);
  ASSERT_NE(Add("Id Test Filter", kLegacyMarker), -1);
  ASSERT_NE(Add("Null Renderer", kNullRenderer), -1);
  // connect finds pins by id, DSFilter by name.
  EXPECT_EQ(Connect("Id Test Filter", "Out", "Null Renderer", "In", true), -13);
  EXPECT_TRUE(zel_test::CallBoolean(filter("Id Test Filter"), "connectDownstream",
                                    "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Z)Z", S("Out"),
                                    S("Null Renderer"), S("In"), JNI_TRUE));
  EXPECT_NE(test->pin(0)->peer(), nullptr);
  EXPECT_FALSE(zel_test::CallBoolean(filter("Id Test Filter"), "connectDownstream",
                                     "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Z)Z", S("1"),
                                     S("Null Renderer"), S("In"), JNI_TRUE));
  EXPECT_TRUE(zel_test::CallBoolean(filter("Id Test Filter"), "disconnectPin", "(Ljava/lang/String;)Z", S("1")));
  EXPECT_EQ(test->pin(0)->peer(), nullptr);
  // One end at a time: the renderer still holds the pin until it lets go too.
  EXPECT_TRUE(zel_test::CallBoolean(filter("Null Renderer"), "disconnectPin", "(Ljava/lang/String;)Z", S("In")));
  zel_test::CallBoolean(movie, "removeFilter", "(Ljava/lang/String;)Z", S("Id Test Filter"));
  zel_control::UnregisterCategoryMoniker(cookie);
  test->SeverAll();
}

TEST_F(FilterInterface, ResolveFilterRestartsTheGraph) {
  BuildPlayback();
  ASSERT_EQ(zel_test::CallInt(movie, "start", "()I"), 0);
  const jlong handle = zel_test::CallLong(movie, "getHandle", "()J");
  for (const char* clsid : {kSmartTee, "{00000000-1111-2222-3333-444444444444}"}) {
    jobject list = zel_test::NewObject("java/util/ArrayList", "()V");
    zel_test::CallStaticInt("de/tavrino/zel/DSFilterInfo", "resolveFilter",
                            "(JLjava/lang/String;Ljava/lang/String;Ljava/util/List;)I", handle, S("Probe"), S(clsid),
                            list);
    EXPECT_GT(zel_test::CallFloat(movie, "getRate", "()F"), 0.0f) << clsid;
    EXPECT_EQ(Find("Probe"), -1) << clsid;
  }
}

TEST_F(FilterInterface, ReloadRerendersUpstreamAndRunsAgain) {
  BuildPlayback();
  ASSERT_EQ(zel_test::CallInt(movie, "start", "()I"), 0);
  EXPECT_GT(zel_test::CallFloat(movie, "getRate", "()F"), 0.0f);
  const jlong before = Find("Null Renderer");
  EXPECT_TRUE(zel_test::CallBoolean(movie, "reloadFilter", "(Ljava/lang/String;)Z", S("Null Renderer")));
  // The renderer is gone; the splitter's video went to whatever the graph manager chose.
  EXPECT_EQ(Find("Null Renderer"), -1);
  EXPECT_NE(Find("AVI Splitter"), -1);
  EXPECT_GT(Filters().size(), 4u);
  EXPECT_GT(zel_test::CallFloat(movie, "getRate", "()F"), 0.0f) << "runs again";
  (void)before;
  // An unknown name: false, and the graph still runs.
  EXPECT_FALSE(zel_test::CallBoolean(movie, "reloadFilter", "(Ljava/lang/String;)Z", S("Nobody")));
  EXPECT_GT(zel_test::CallFloat(movie, "getRate", "()F"), 0.0f);
  // Disconnecting a pin of a running graph is refused.
  EXPECT_FALSE(zel_test::CallBoolean(filter("Source"), "disconnectPin", "(Ljava/lang/String;)Z", S("Output")));
  // Removing stops the graph.
  EXPECT_TRUE(zel_test::CallBoolean(movie, "removeFilter", "(Ljava/lang/String;)Z", S("Source")));
  EXPECT_EQ(Find("Source"), -1);
  EXPECT_FALSE(zel_test::CallBoolean(movie, "removeFilter", "(Ljava/lang/String;)Z", S("Source")));
}

TEST_F(FilterInterface, DumpPrintsConnections) {
  BuildPlayback();
  std::string dump = zel_test::CaptureStdout([&] { zel_test::CallVoid(filter("Null Renderer"), "dump", "()V"); });
  EXPECT_EQ(dump,
            "\ndumping: Null Renderer\nInputpin: In connected to AVI Splitter, pin: " + VideoPin() +
                ",\nConnection media type:\nmajor type: {73646976-0000-0010-8000-00AA00389B71}\n"
                "sub type: {E436EB7D-524F-11CE-9F53-0020AF0BA770}\n"
                "format type: {05589F80-C356-11CE-BF01-00AA0055595A}\n"
                "   format: FORMAT_VideoInfo\n   rcSource: 0, 0\n   rcTarget: 0, 0\n"
                "\n_________________________\n");
  dump = zel_test::CaptureStdout([&] { zel_test::CallVoid(filter("Nobody"), "dump", "()V"); });
  EXPECT_EQ(dump, "filter not found\n");
}

TEST_F(FilterInterface, DumpShowsTheVideoGrabberAsTheSink) {
  ASSERT_NO_FATAL_FAILURE(AddSource());
  ASSERT_NE(Add("AVI Splitter", kAviSplitter), -1);
  // Paint and buffer modes put the video grabber, named "Grabber", before a null renderer.
  ASSERT_NE(Add("Grabber", "{C1F400A0-3F08-11D3-9F0B-006008039E37}"), -1);
  ASSERT_NE(Add("Null Renderer", kNullRenderer), -1);
  ASSERT_EQ(Connect("Source", "Output", "AVI Splitter", "input pin"), 0);
  ASSERT_EQ(Connect("AVI Splitter", VideoPin(), "Grabber", "Input"), 0);
  ASSERT_EQ(Connect("Grabber", "Output", "Null Renderer", "In"), 0);
  const std::string dump =
      zel_test::CaptureStdout([&] { zel_test::CallVoid(filter("Null Renderer"), "dump", "()V"); });
  EXPECT_NE(dump.find("\nInputpin: In connected to zel_Sink, pin: Output,\n"), std::string::npos) << dump;
}

}  // namespace
