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
#include "support/jvm.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

#include "support/capture_stdout.inl"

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
  // Source -> AVI Splitter -> Null Renderer over a fixture AVI, by names alone.
  void BuildPlayback() {
    zel_test::VideoSpec video;
    video.fps = 10;
    video.frames = 5;
    zel_test::MediaFile file = zel_test::WriteUncompressedAvi(dir.path(), "clip.avi", video, false);
    ASSERT_TRUE(file.written) << file.error;
    ASSERT_NE(Add("Source", kAsyncReader), -1);
    ASSERT_EQ(SetParameter("Source", "src", file.path.string()), 0);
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
  zel_test::CallStaticVoid(kRecorder, "install", "()V");
  ASSERT_EQ(zel_test::CallInt(movie, "start", "()I"), 0);
  std::vector<std::string> events =
      zel_test::StringList(zel_test::CallStaticObject(kRecorder, "await", "(IJ)Ljava/util/List;", 1, jlong{20000}));
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0], "0:" + std::to_string(EC_COMPLETE_CODE));
}
}  // namespace
