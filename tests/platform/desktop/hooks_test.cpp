// Mouse hooks: injected clicks run the installed chain on the injecting thread.
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "control/desktop.h"
#include "desktop_fixture.h"

using namespace desktop_test;

namespace {

// One call of a hook procedure, copied out of the hook structure because that is only valid during
// the call. The hook field is 1 for OlderHook, 2 for NewerHook and 3 for LowLevelHook.
struct Seen {
  int hook;  // which procedure
  int code;
  WPARAM message;
  POINT pt;
  HWND hwnd;
  DWORD thread;
};
// Needs no lock: the hooks run on the thread that injects, which is also the one reading this
// list.
std::vector<Seen> g_seen;
LRESULT g_answerOfNewest = -1;  // -1: pass on with CallNextHookEx

// Records the call and passes it on. The null first argument is fine because CallNextHookEx
// ignores that handle.
LRESULT CALLBACK OlderHook(int code, WPARAM w, LPARAM l) {
  const auto* s = reinterpret_cast<MOUSEHOOKSTRUCT*>(l);
  g_seen.push_back(Seen{1, code, w, s->pt, s->hwnd, GetCurrentThreadId()});
  return CallNextHookEx(nullptr, code, w, l);
}

LRESULT CALLBACK NewerHook(int code, WPARAM w, LPARAM l) {
  const auto* s = reinterpret_cast<MOUSEHOOKSTRUCT*>(l);
  g_seen.push_back(Seen{2, code, w, s->pt, s->hwnd, GetCurrentThreadId()});
  // Returning without CallNextHookEx ends the chain here, so the older hook isn't run.
  if (g_answerOfNewest != -1) return g_answerOfNewest;
  return CallNextHookEx(nullptr, code, w, l);
}

LRESULT CALLBACK LowLevelHook(int code, WPARAM w, LPARAM l) {
  const auto* s = reinterpret_cast<MSLLHOOKSTRUCT*>(l);
  // The low-level structure carries no window, so null is recorded.
  g_seen.push_back(Seen{3, code, w, s->pt, nullptr, GetCurrentThreadId()});
  return CallNextHookEx(nullptr, code, w, l);
}

HINSTANCE ThisModule() { return GetModuleHandleA(nullptr); }

// Gives each test an empty record, a 50 x 40 window at (200, 100) and an empty message queue.
// Tests remove their own hooks; TearDown only destroys the window.
class HookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_seen.clear();
    g_answerOfNewest = -1;
    window_ = CreateWindowExW(0, RecordingClass(), L"hooked", WS_POPUP | WS_VISIBLE, 200, 100, 50, 40, nullptr,
                              nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    MSG m;
    // Drops messages left from creating the window or from an earlier test, so that Delivered sees
    // only injected ones.
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
    baseline_ = zel_control::InstalledHookCount();
  }
  void TearDown() override { DestroyWindow(window_); }

  // The mouse messages posted to the window, taken from this thread's queue.
  std::vector<MSG> Delivered() {
    std::vector<MSG> out;
    MSG m;
    while (PeekMessageW(&m, window_, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) out.push_back(m);
    return out;
  }

  HWND window_ = nullptr;
  int baseline_ = 0;
};

TEST_F(HookTest, ClickRunsTheChainNewestFirstAndReachesTheWindow) {
  HHOOK older = SetWindowsHookExW(WH_MOUSE, OlderHook, ThisModule(), 0);
  HHOOK newer = SetWindowsHookExW(WH_MOUSE, NewerHook, ThisModule(), 0);
  ASSERT_TRUE(older && newer);
  EXPECT_EQ(zel_control::InstalledHookCount(WH_MOUSE), baseline_ + 2);

  const zel_control::MouseInjection r = zel_control::InjectMouse(WM_LBUTTONDOWN, 210, 130);
  ASSERT_TRUE(r.accepted);
  EXPECT_FALSE(r.swallowed);
  EXPECT_EQ(r.target, window_);
  ASSERT_EQ(g_seen.size(), 2u);
  // The hook installed last runs first.
  EXPECT_EQ(g_seen[0].hook, 2);
  EXPECT_EQ(g_seen[1].hook, 1);  // reached through CallNextHookEx
  for (const Seen& s : g_seen) {
    EXPECT_EQ(s.code, HC_ACTION);
    EXPECT_EQ(s.message, static_cast<WPARAM>(WM_LBUTTONDOWN));
    EXPECT_EQ(s.pt.x, 210);
    EXPECT_EQ(s.pt.y, 130);
    EXPECT_EQ(s.hwnd, window_);
    EXPECT_EQ(s.thread, GetCurrentThreadId());
  }
  const std::vector<MSG> got = Delivered();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].message, static_cast<UINT>(WM_LBUTTONDOWN));
  // The window starts at (200, 100) and has no frame, so screen point (210, 130) becomes (10, 30).
  EXPECT_EQ(GET_X_LPARAM(got[0].lParam), 10);  // client coordinates
  EXPECT_EQ(GET_Y_LPARAM(got[0].lParam), 30);
  EXPECT_EQ(got[0].wParam & MK_LBUTTON, static_cast<WPARAM>(MK_LBUTTON));
  POINT cursor;
  GetCursorPos(&cursor);
  EXPECT_EQ(cursor.x, 210);

  // Unhooked procedures are not called again; a stale handle is refused.
  EXPECT_TRUE(UnhookWindowsHookEx(newer));
  // GetLastError must be read directly after this call, before another one can change it.
  EXPECT_FALSE(UnhookWindowsHookEx(newer));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HOOK_HANDLE));
  // Cleared so that the button release below is the only call on record.
  g_seen.clear();
  zel_control::InjectMouse(WM_LBUTTONUP, 210, 130);
  ASSERT_EQ(g_seen.size(), 1u);
  EXPECT_EQ(g_seen[0].hook, 1);
  EXPECT_TRUE(UnhookWindowsHookEx(older));
  EXPECT_EQ(zel_control::InstalledHookCount(), baseline_);
}

TEST_F(HookTest, AHookThatAnswersNonZeroKeepsTheMessageFromTheWindow) {
  HHOOK older = SetWindowsHookExW(WH_MOUSE, OlderHook, ThisModule(), 0);
  HHOOK newer = SetWindowsHookExW(WH_MOUSE, NewerHook, ThisModule(), 0);
  // Makes the newer hook answer 1 itself instead of passing the message on; SetUp resets this for
  // the next test.
  g_answerOfNewest = 1;
  const zel_control::MouseInjection r = zel_control::InjectMouse(WM_RBUTTONDOWN, 210, 130);
  EXPECT_TRUE(r.swallowed);
  ASSERT_EQ(g_seen.size(), 1u);  // the older hook was not passed the message
  // The swallowed click never gets as far as the window's queue.
  EXPECT_TRUE(Delivered().empty());
  UnhookWindowsHookEx(newer);
  UnhookWindowsHookEx(older);
}

// The low-level hook sees a plain button-down in all three cases; the ordinary hook and the
// receiver see a double click depending on what lies under the cursor.
TEST_F(HookTest, DoubleClicksNeedTheClassStyleAndLowLevelHooksSeeButtonDowns) {
  HHOOK ll = SetWindowsHookExW(WH_MOUSE_LL, LowLevelHook, nullptr, 0);
  HHOOK mouse = SetWindowsHookExW(WH_MOUSE, OlderHook, ThisModule(), 0);
  ASSERT_TRUE(ll && mouse);

  // The recording class has no CS_DBLCLKS: the window and its hook see a second button-down.
  zel_control::InjectMouse(WM_RBUTTONDBLCLK, 220, 120);
  ASSERT_EQ(g_seen.size(), 2u);
  // The low-level hook runs before the ordinary one, although the ordinary one was installed
  // later.
  EXPECT_EQ(g_seen[0].hook, 3);
  EXPECT_EQ(g_seen[0].message, static_cast<WPARAM>(WM_RBUTTONDOWN));
  EXPECT_EQ(g_seen[1].message, static_cast<WPARAM>(WM_RBUTTONDOWN));
  std::vector<MSG> got = Delivered();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].message, static_cast<UINT>(WM_RBUTTONDOWN));

  // Over a class with CS_DBLCLKS, and over the bare desktop, the double click stays one.
  HWND dbl = CreateWindowExW(0, RecordingClass(true), L"dbl", WS_POPUP | WS_VISIBLE, 400, 400, 20, 20, nullptr,
                             nullptr, nullptr, nullptr);
  g_seen.clear();
  EXPECT_EQ(zel_control::InjectMouse(WM_RBUTTONDBLCLK, 405, 405).delivered, static_cast<UINT>(WM_RBUTTONDBLCLK));
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[0].message, static_cast<WPARAM>(WM_RBUTTONDOWN));
  EXPECT_EQ(g_seen[1].message, static_cast<WPARAM>(WM_RBUTTONDBLCLK));
  g_seen.clear();
  // This point is outside both windows, so there is no target and the ordinary hook is given the
  // desktop window instead.
  const zel_control::MouseInjection bare = zel_control::InjectMouse(WM_MBUTTONDBLCLK, 1500, 900);
  EXPECT_EQ(bare.target, nullptr);
  ASSERT_EQ(g_seen.size(), 2u);
  EXPECT_EQ(g_seen[1].message, static_cast<WPARAM>(WM_MBUTTONDBLCLK));
  EXPECT_EQ(g_seen[1].hwnd, GetDesktopWindow());
  DestroyWindow(dbl);
  UnhookWindowsHookEx(mouse);
  UnhookWindowsHookEx(ll);
}

TEST_F(HookTest, OnlyMouseHooksAreInstalledAndAGlobalOneNeedsItsModule) {
  // With thread id 0 the hook is global and needs a module handle. The low-level hook of the
  // previous test was installed without one.
  EXPECT_EQ(SetWindowsHookExW(WH_MOUSE, OlderHook, nullptr, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_HOOK_NEEDS_HMOD));
  EXPECT_EQ(SetWindowsHookExW(WH_KEYBOARD, OlderHook, ThisModule(), 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HOOK_FILTER));
  // A hook of another thread is not run for this thread's window.
  HHOOK other = SetWindowsHookExW(WH_MOUSE, OlderHook, nullptr, GetCurrentThreadId() + 1000);
  // Installing for another thread's id works without a module. The id only has to differ from this
  // thread's, so that the click below passes the hook by.
  ASSERT_NE(other, nullptr);
  zel_control::InjectMouse(WM_LBUTTONDOWN, 210, 130);
  EXPECT_TRUE(g_seen.empty());
  UnhookWindowsHookEx(other);
  EXPECT_EQ(zel_control::InstalledHookCount(), baseline_);
  // A keyboard message is no mouse input, so the injection is refused.
  EXPECT_FALSE(zel_control::InjectMouse(WM_KEYDOWN, 0, 0).accepted);
}

}  // namespace
