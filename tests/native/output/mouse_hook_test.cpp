// The mouse hook: which clicks reach Java and as what, what the hook does with no graph alive,
// its one process-wide record, and from Java end to end its installation by the window binding
// (render flag bit 10 only) and its removal by teardown.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "bridge/jvm_state.h"
#include "control/desktop.h"
#include "graph/filtergraph.h"
#include "output/mouse_hook.h"
#include "support/jvm.h"
#include "vmr_scenario.h"

namespace {

using vmr_test::kRecorder;

std::vector<std::string> MouseEvents() {
  return zel_test::StringList(zel_test::CallStaticObject(kRecorder, "ofKind", "(I)Ljava/util/List;", 20));
}

std::string Record(int code, int x, int y) {
  return "20:" + std::to_string(code) + ":" + std::to_string(x) + ":" + std::to_string(y);
}

HINSTANCE ThisModule() { return GetModuleHandleA(nullptr); }

// A graph that may call into Java at once, as a started one does.
class ReadyGraph : public CDSFiltergraph {
 public:
  ReadyGraph() { graphReady = true; }
};

// A hook installed before zel's, which therefore runs after it: what it was passed on.
struct Passed {
  int code;
  WPARAM message;
  POINT pt;
};
std::vector<Passed> g_passed;
LRESULT CALLBACK LaterInChain(int code, WPARAM wParam, LPARAM lParam) {
  const auto* info = reinterpret_cast<const MOUSEHOOKSTRUCT*>(lParam);
  g_passed.push_back({code, wParam, info != nullptr ? info->pt : POINT{-1, -1}});
  return 0;
}

class MouseHook : public testing::Test {
 protected:
  void SetUp() override {
    // This binary's own copy of the library code sends to Java through the test's VM.
    zel_jvm::SetVm(zel_test::Vm());
    zel_jvm::CacheEnvironmentClass(zel_test::Env());
    zel_test::CallStaticVoid(kRecorder, "install", "()V");
    baseline_ = zel_control::InstalledHookCount(WH_MOUSE);
    g_passed.clear();
  }
  void TearDown() override {
    ClearMouseHook();
    EXPECT_EQ(zel_control::InstalledHookCount(WH_MOUSE), baseline_);
  }
  int baseline_ = 0;
};

TEST_F(MouseHook, ButtonPressesAndDoubleClicksReachTheLastGraph) {
  ReadyGraph earlier;
  ReadyGraph graph;  // created last: the one the clicks go to
  ASSERT_NE(InstallMouseHook(ThisModule()), nullptr);
  struct Case {
    UINT message;
    int code;  // 0: nothing reaches Java
  };
  const Case cases[] = {
      {WM_LBUTTONDOWN, 1}, {WM_MBUTTONDOWN, 2},   {WM_RBUTTONDOWN, 3}, {WM_LBUTTONDBLCLK, 4},
      {WM_MBUTTONDBLCLK, 5}, {WM_RBUTTONDBLCLK, 6}, {WM_LBUTTONUP, 0},   {WM_MBUTTONUP, 0},
      {WM_RBUTTONUP, 0},   {WM_MOUSEMOVE, 0},
  };
  std::vector<std::string> expected;
  int i = 0;
  for (const Case& c : cases) {
    const int x = 300 + 7 * i;
    const int y = 200 + 3 * i++;
    const zel_control::MouseInjection r = zel_control::InjectMouse(c.message, x, y);
    ASSERT_TRUE(r.accepted);
    EXPECT_FALSE(r.swallowed);
    ASSERT_EQ(r.delivered, c.message) << "the point must be over a window that takes double clicks";
    if (c.code != 0) expected.push_back(Record(c.code, x, y));
  }
  EXPECT_EQ(MouseEvents(), expected);
}

TEST_F(MouseHook, AClickOnAThreadUnknownToJavaArrivesAndTheThreadIsLetGo) {
  ReadyGraph graph;
  ASSERT_NE(InstallMouseHook(ThisModule()), nullptr);
  jint afterwards = JNI_OK;
  std::thread window([&afterwards] {
    zel_control::InjectMouse(WM_MBUTTONDOWN, 320, 230);
    JNIEnv* env = nullptr;
    afterwards = zel_test::Vm()->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6);
  });
  window.join();
  EXPECT_EQ(MouseEvents(), std::vector<std::string>{Record(2, 320, 230)});
  EXPECT_EQ(afterwards, JNI_EDETACHED);
}

TEST_F(MouseHook, WithNoGraphAliveTheHookOnlyPassesTheMessageOn) {
  {
    ReadyGraph gone;
  }
  ASSERT_EQ(LastCreatedGraph(), nullptr);
  HHOOK later = SetWindowsHookExW(WH_MOUSE, LaterInChain, ThisModule(), 0);
  HHOOK zel = SetWindowsHookExW(WH_MOUSE, MouseHookProc, ThisModule(), 0);
  ASSERT_TRUE(later != nullptr && zel != nullptr);

  const zel_control::MouseInjection r = zel_control::InjectMouse(WM_RBUTTONDOWN, 310, 220);
  EXPECT_FALSE(r.swallowed);
  ASSERT_EQ(g_passed.size(), 1u);
  EXPECT_EQ(g_passed[0].code, HC_ACTION);
  EXPECT_EQ(g_passed[0].message, static_cast<WPARAM>(WM_RBUTTONDOWN));
  EXPECT_EQ(g_passed[0].pt.x, 310);
  EXPECT_EQ(g_passed[0].pt.y, 220);
  EXPECT_TRUE(MouseEvents().empty());
  UnhookWindowsHookEx(zel);
  UnhookWindowsHookEx(later);
}

TEST_F(MouseHook, OneHookForTheProcessWhateverInstalledIt) {
  HHOOK first = InstallMouseHook(ThisModule());
  HHOOK second = InstallMouseHook(ThisModule());
  ASSERT_TRUE(first != nullptr && second != nullptr);
  // The later installation takes the earlier one's place: a click is never reported twice.
  EXPECT_EQ(zel_control::InstalledHookCount(WH_MOUSE), baseline_ + 1);
  EXPECT_EQ(CurrentMouseHook(), second);

  ReadyGraph graph;
  zel_control::InjectMouse(WM_LBUTTONDOWN, 305, 205);
  EXPECT_EQ(MouseEvents(), std::vector<std::string>{Record(1, 305, 205)});

  // Teardown unhooks it first and forgets it afterwards; the handle is unhooked once.
  RemoveMouseHook();
  EXPECT_EQ(zel_control::InstalledHookCount(WH_MOUSE), baseline_);
  EXPECT_EQ(CurrentMouseHook(), second);
  ClearMouseHook();
  EXPECT_EQ(CurrentMouseHook(), nullptr);
}

// ---- from Java ----

using vmr_test::JavaVmrTest;
using vmr_test::kMouseEvents;
using vmr_test::kVmr9;

TEST_F(JavaVmrTest, TheWindowBindingInstallsTheMouseHookOnlyWhenAskedAndTeardownRemovesIt) {
  struct Case {
    const char* name;
    int flags;
    int hooks;  // installed by the binding
  };
  const Case cases[] = {{"mouse events", kVmr9 | kMouseEvents, 1}, {"no mouse events", kVmr9, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zel_test::CallStaticVoid(kRecorder, "install", "()V");
    const int before = zel_control::InstalledHookCount(WH_MOUSE);
    ASSERT_TRUE(Bind(c.flags));
    EXPECT_EQ(zel_control::InstalledHookCount(WH_MOUSE), before + c.hooks);
    ASSERT_EQ(zel_test::CallInt(movie(), "start", "()I"), 0);

    // A click on the video, in screen coordinates.
    const HWND window = vmr_test::RendererState(Renderer()).clippingWindow;
    zel_control::WindowInfo info;
    ASSERT_TRUE(zel_control::Window(window, &info));
    const int x = info.screenRect.left + 10;
    const int y = info.screenRect.top + 12;
    EXPECT_EQ(zel_control::InjectMouse(WM_RBUTTONDBLCLK, x, y).target, window);
    zel_control::InjectMouse(WM_LBUTTONUP, x, y);
    const std::vector<std::string> expected =
        c.hooks != 0 ? std::vector<std::string>{Record(6, x, y)} : std::vector<std::string>{};
    EXPECT_EQ(MouseEvents(), expected);

    Close();
    EXPECT_EQ(zel_control::InstalledHookCount(WH_MOUSE), before);
  }
}

}  // namespace
