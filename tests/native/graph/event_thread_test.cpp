// The event thread of a media-file graph: what Java receives for the events of the graph
// manager, and teardown while the thread is busy. The graph object is built here directly
// (this binary links the library's code), its events posted as a filter posts them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "bridge/jvm_state.h"
#include "control/clock.h"
#include "control/dshow.h"
#include "kinds/movie/movie.h"
#include "support/idle_filter.h"
#include "support/jvm.h"

namespace {

const char kRecorder[] = "de/tavrino/zel/testing/EventRecorder";

class TestMovie : public CDSMovie {
 public:
  // The graph stays stopped, so its position moves only when the event thread seeks it.
  TestMovie() { noAutoRun = true; }
  void setRecue(bool on) { recue = on; }
  void setAutoRun(bool on) { noAutoRun = !on; }
  IMediaSeeking* seeking() { return mediaSeeking; }
};

// A filter that cannot stream: it refuses to pause or run, as a decoder does whose codec will
// not open when the graph starts.
class StuckFilter : public zel_test::IdleFilter<> {
 public:
  STDMETHODIMP Pause() override { return VFW_E_TYPE_NOT_ACCEPTED; }
  STDMETHODIMP Run(REFERENCE_TIME) override { return VFW_E_TYPE_NOT_ACCEPTED; }
};

// The events recorded once n have arrived, or after timeoutMs of real time.
std::vector<std::string> AwaitEvents(int n, jlong timeoutMs = 5000) {
  return zel_test::StringList(zel_test::CallStaticObject(kRecorder, "await", "(IJ)Ljava/util/List;", n, timeoutMs));
}

class EventThread : public testing::Test {
 protected:
  void SetUp() override {
    zel_jvm::SetVm(zel_test::Vm());
    zel_jvm::CacheEnvironmentClass(zel_test::Env());
    zel_test::CallStaticVoid(kRecorder, "install", "()V");
    zel_control::SetClockScale(50);  // a 100 ms pass takes 2 ms
    graph = new TestMovie();
    ASSERT_EQ(graph->createGraphBuilder(), S_OK);
    graph->createControlInterfaces();
  }
  void TearDown() override {
    if (graph != nullptr) {
      graph->teardown();
      delete graph;
    }
    zel_control::ResetClock();
  }
  void Post(LONG code) { ASSERT_EQ(zel_control::PostGraphEvent(graph->getGraphBuilder(), code, 0, 0), S_OK); }
  LONGLONG Position() {
    LONGLONG current = -1;
    LONGLONG stop = 0;
    graph->seeking()->GetPositions(&current, &stop);
    return current;
  }

  TestMovie* graph = nullptr;
};

TEST_F(EventThread, EndOfFileByMode) {
  struct Case {
    const char* name;
    bool looping;
    bool recue;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"looping", true, true, {"0:255", "0:2"}},  // 255 in place of the end, then the next event
      {"recue", false, true, {"0:1", "0:2"}},
      {"neither", false, false, {"0:1", "0:2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zel_test::CallStaticVoid(kRecorder, "install", "()V");
    graph->setLooping(c.looping);
    graph->setRecue(c.recue);
    ASSERT_EQ(graph->startGraph(), 0);
    LONGLONG later = 10'000'000;  // one second in
    graph->seeking()->SetPositions(&later, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    Post(EC_COMPLETE);
    Post(EC_USERABORT);
    EXPECT_EQ(AwaitEvents(2), c.expected);
    if (c.looping || c.recue) {
      EXPECT_EQ(Position(), 0);
    } else {
      EXPECT_EQ(Position(), later);
    }
    graph->stopGraph();
  }
}

TEST_F(EventThread, NothingReachesJavaBeforeStart) {
  Post(EC_USERABORT);
  graph->postMouseEvent(1, 10, 20);
  EXPECT_TRUE(AwaitEvents(1, 300).empty());
  ASSERT_EQ(graph->startGraph(), 0);
  graph->startGraph();  // a second start starts no second thread: each event arrives once
  EXPECT_EQ(AwaitEvents(1), std::vector<std::string>{"0:2"});
  graph->postMouseEvent(3, 10, 20);
  EXPECT_EQ(AwaitEvents(2), (std::vector<std::string>{"0:2", "20:3"}));
}

TEST_F(EventThread, TeardownDoesNotWaitForACallBlockedOnItsMonitor) {
  JNIEnv* env = zel_test::Env();
  jclass objectClass = env->FindClass("java/lang/Object");
  jobject gate = env->NewGlobalRef(env->AllocObject(objectClass));
  ASSERT_EQ(env->MonitorEnter(gate), JNI_OK);  // as releaseGraph holds the Java object's monitor
  zel_test::CallStaticVoid(kRecorder, "setGate", "(Ljava/lang/Object;)V", gate);
  ASSERT_EQ(graph->startGraph(), 0);
  Post(EC_USERABORT);
  for (int i = 0; i < 500 && !zel_test::CallStaticBoolean(kRecorder, "isWaitingAtGate", "()Z"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(zel_test::CallStaticBoolean(kRecorder, "isWaitingAtGate", "()Z"));
  // The event thread is inside Java, waiting for the monitor this thread holds.
  graph->teardown();
  delete graph;
  graph = nullptr;
  env->MonitorExit(gate);
  // The call completes after the graph is gone, and nothing more is sent.
  EXPECT_EQ(AwaitEvents(1), std::vector<std::string>{"0:2"});
  zel_test::CallStaticVoid(kRecorder, "setGate", "(Ljava/lang/Object;)V", nullptr);
  env->DeleteGlobalRef(gate);
}

TEST_F(EventThread, AGraphThatCannotRunSaysSo) {
  graph->setAutoRun(true);
  CComPtr<IBaseFilter> stuck;
  stuck.Attach(new StuckFilter());
  ASSERT_EQ(graph->getGraphBuilder()->AddFilter(stuck, L"Stuck"), S_OK);
  // Start, play and pause answer the fault; the graph reports no rate it does not play at.
  EXPECT_EQ(graph->startGraph(), -1);
  EXPECT_EQ(graph->play(1.5f), -1);
  EXPECT_EQ(graph->getRate(), 0.0f);
  EXPECT_EQ(graph->play(0.0f), -1);
  // Without the filter the same graph runs.
  ASSERT_EQ(graph->getGraphBuilder()->RemoveFilter(stuck), S_OK);
  EXPECT_EQ(graph->play(1.5f), 0);
  EXPECT_EQ(graph->getRate(), 1.5f);
  graph->stopGraph();
}

// On a stopped clock a pass's pause never ends by itself: teardown returns only if it wakes
// the thread rather than waiting out the pause (or its own time-out).
TEST_F(EventThread, TeardownWakesTheThreadBetweenPasses) {
  zel_control::SetClockManual(true);
  ASSERT_EQ(graph->startGraph(), 0);
  ASSERT_TRUE(zel_control::WaitForClockSleepers(1));  // the thread pauses between passes
  const int64_t before = zel_control::ClockNowMs();
  std::future<void> done = std::async(std::launch::async, [this] { graph->teardown(); });
  const bool returned = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  if (!returned) {
    zel_control::AdvanceClockMs(1000);  // lets a stuck teardown finish before the fixture goes on
    done.wait();
  }
  EXPECT_TRUE(returned);
  EXPECT_EQ(zel_control::ClockNowMs(), before);
  delete graph;
  graph = nullptr;
}

}  // namespace
