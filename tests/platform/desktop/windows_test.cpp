// USER: windows, parents and visibility, window data, messages and their queues.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "control/desktop.h"
#include "desktop_fixture.h"

using namespace desktop_test;

namespace {

// Exercises the USER window and message calls on windows of the recording class, whose procedure
// keeps the messages that MessagesFor later returns. The window tests compare what the Win32 calls
// report with zel_control's view of the same window, covering geometry, parenting, styles and
// destruction. The message tests follow posted, sent and paint messages through the queue of the
// thread that created the window. Thread identity matters throughout: a window's messages are
// handled on its creating thread, and destruction must be asked for there too.
HWND Make(const wchar_t* title, DWORD style, int x, int y, int w, int h, HWND parent = nullptr) {
  return CreateWindowExW(0, RecordingClass(), title, style, x, y, w, h, parent, nullptr, nullptr, nullptr);
}

bool Contains(const std::vector<UINT>& v, UINT m) { return std::find(v.begin(), v.end(), m) != v.end(); }

TEST(WindowTest, CreationSendsItsMessagesAndTheControlSurfaceSeesTheWindow) {
  HWND w = Make(L"Main Window", WS_OVERLAPPEDWINDOW, 10, 20, 300, 200);
  ASSERT_NE(w, nullptr);
  const std::vector<UINT> got = MessagesFor(w);
  ASSERT_GE(got.size(), 4u);
  EXPECT_EQ(got[0], static_cast<UINT>(WM_NCCREATE));
  EXPECT_EQ(got[1], static_cast<UINT>(WM_CREATE));
  EXPECT_TRUE(Contains(got, WM_SIZE));
  EXPECT_FALSE(Contains(got, WM_SHOWWINDOW));  // created hidden

  zel_control::WindowInfo info;
  ASSERT_TRUE(zel_control::Window(w, &info));
  EXPECT_EQ(info.className, L"DesktopTestRecording");
  EXPECT_EQ(info.title, L"Main Window");
  EXPECT_FALSE(info.visible);
  EXPECT_EQ(info.screenRect.left, 10);
  // The rectangle's bottom edge is exclusive: top 20 plus height 200 gives 220.
  EXPECT_EQ(info.screenRect.bottom, 220);
  EXPECT_EQ(info.threadId, GetCurrentThreadId());
  EXPECT_EQ(FindWindowA(nullptr, "main WINDOW"), w);  // titles compare without case
  EXPECT_EQ(FindWindowA("NoSuchClass", nullptr), nullptr);

  EXPECT_TRUE(DestroyWindow(w));
  EXPECT_FALSE(IsWindow(w));
  EXPECT_FALSE(zel_control::Window(w, &info));
  // The record is looked up by handle value, so it can still be read once the window is gone.
  const std::vector<UINT> after = MessagesFor(w);
  EXPECT_EQ(after[after.size() - 2], static_cast<UINT>(WM_DESTROY));
  EXPECT_EQ(after.back(), static_cast<UINT>(WM_NCDESTROY));
}

TEST(WindowTest, ChildWindowsFollowTheirParentInPlaceAndVisibility) {
  HWND parent = Make(L"parent", WS_POPUP | WS_VISIBLE, 100, 50, 400, 300);
  HWND child = Make(nullptr, WS_CHILD | WS_VISIBLE, 10, 5, 80, 60, parent);
  HWND loose = Make(L"loose", WS_POPUP, 0, 0, 20, 20);
  ASSERT_TRUE(parent && child && loose);
  EXPECT_EQ(Make(nullptr, WS_CHILD, 0, 0, 1, 1), nullptr);  // a child needs a parent
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TLW_WITH_WSCHILD));

  EXPECT_EQ(GetParent(child), parent);
  RECT r;
  ASSERT_TRUE(GetWindowRect(child, &r));
  // Child positions count from the parent's client area. A bare WS_POPUP has no border or caption,
  // so that area starts at (100, 50) and the child lands at (110, 55).
  EXPECT_EQ(r.left, 110);
  EXPECT_EQ(r.top, 55);
  POINT p{0, 0};
  ASSERT_TRUE(ClientToScreen(child, &p));
  EXPECT_EQ(p.x, 110);
  ASSERT_TRUE(ScreenToClient(parent, &p));
  EXPECT_EQ(p.x, 10);
  // On screen the child covers x 110 to 189 and y 55 to 114. (115, 60) lies inside it, while (105,
  // 60) is left of it and falls through to the parent.
  EXPECT_EQ(WindowFromPoint(POINT{115, 60}), child);
  EXPECT_EQ(WindowFromPoint(POINT{105, 60}), parent);

  // Hiding the parent hides the child with it, though the child keeps WS_VISIBLE.
  EXPECT_TRUE(ShowWindow(parent, SW_HIDE));
  EXPECT_FALSE(IsWindowVisible(child));
  EXPECT_NE(GetWindowLongPtrW(child, GWL_STYLE) & WS_VISIBLE, 0);
  // ShowWindow answers whether the window was visible before the call: true for the hide above,
  // false here.
  EXPECT_FALSE(ShowWindow(parent, SW_SHOW));
  EXPECT_TRUE(IsWindowVisible(child));

  // Re-parenting: the previous parent comes back (the desktop for a top-level window), and a
  // window cannot go below its own descendant.
  EXPECT_EQ(SetParent(loose, child), GetDesktopWindow());
  // By now loose sits under child, which sits under parent, so this move would close a loop.
  EXPECT_EQ(SetParent(parent, loose), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  zel_control::WindowInfo info;
  ASSERT_TRUE(zel_control::Window(loose, &info));
  EXPECT_EQ(info.parent, child);
  EXPECT_FALSE(info.visible);  // WS_VISIBLE was never set on it
  // SetParent leaves the style bits alone, so the old style returned here is still plain WS_POPUP.
  // Setting WS_VISIBLE is enough to show it, since both its ancestors are visible.
  EXPECT_EQ(static_cast<DWORD>(SetWindowLongPtrW(loose, GWL_STYLE, WS_CHILD | WS_VISIBLE)), static_cast<DWORD>(WS_POPUP));
  EXPECT_TRUE(IsWindowVisible(loose));

  ASSERT_TRUE(MoveWindow(loose, 1, 2, 30, 40, FALSE));
  ASSERT_TRUE(GetClientRect(loose, &r));
  EXPECT_EQ(r.right, 30);
  EXPECT_EQ(r.bottom, 40);
  ASSERT_TRUE(GetWindowRect(loose, &r));
  EXPECT_EQ(r.left, 111);  // parent at 100, child at 10, loose at 1

  // Destroying the parent takes its descendants along.
  EXPECT_TRUE(DestroyWindow(parent));
  EXPECT_FALSE(IsWindow(child));
  EXPECT_FALSE(IsWindow(loose));
}

TEST(WindowTest, ShowWindowMaximizesToTheScreenAndRestores) {
  // The screen size is shared by the whole process, so it is put back at the end. The checks
  // between are EXPECTs, which do not return early and skip that.
  zel_control::SetVirtualScreen(1280, 720);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 720);
  HWND w = Make(L"max", WS_OVERLAPPEDWINDOW, 5, 5, 50, 50);
  ShowWindow(w, SW_MAXIMIZE);
  RECT r;
  GetWindowRect(w, &r);
  EXPECT_EQ(r.right - r.left, 1280);
  EXPECT_TRUE(IsZoomed(w));
  ShowWindow(w, SW_RESTORE);
  GetWindowRect(w, &r);
  EXPECT_EQ(r.left, 5);
  // Restoring brings back the rectangle from before maximizing: left 5 plus width 50.
  EXPECT_EQ(r.right, 55);
  DestroyWindow(w);
  zel_control::SetVirtualScreen(1920, 1080);
}

TEST(WindowTest, WindowDataReadsStyleUserDataAndExtraBytes) {
  HWND w = Make(L"data", WS_POPUP, 0, 0, 10, 10);
  // The setter returns the previous value, which is 0 for data nobody has set.
  EXPECT_EQ(SetWindowLongPtrW(w, GWLP_USERDATA, 0x1234), 0);
  EXPECT_EQ(GetWindowLongPtrW(w, GWLP_USERDATA), 0x1234);
  // Non-negative indexes are byte offsets into the extra bytes; a LONG_PTR at 8 fills bytes 8 to
  // 15, the last that fit.
  EXPECT_EQ(SetWindowLongPtrW(w, 8, -7), 0);  // the class gives 16 extra bytes
  EXPECT_EQ(GetWindowLongPtrW(w, 8), -7);
  EXPECT_EQ(GetWindowLongPtrW(w, 12), 0);  // 12 + 8 runs past the end
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
  EXPECT_EQ(GetWindowLongPtrW(w, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&RecordingProc));
  DestroyWindow(w);
}

TEST(WindowTest, DestroyWindowBelongsToTheCreatingThread) {
  HWND w = Make(L"mine", WS_POPUP, 0, 0, 10, 10);
  BOOL fromOther = TRUE;
  DWORD error = 0;
  std::thread([&] {
    fromOther = DestroyWindow(w);
    // The last error is kept per thread, so it has to be read here, before the thread ends.
    error = GetLastError();
  }).join();
  EXPECT_FALSE(fromOther);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(DestroyWindow(w));
}

TEST(MessageTest, PostedMessagesComeInOrderThenQuit) {
  HWND w = Make(L"queue", WS_POPUP, 0, 0, 10, 10);
  MSG m;
  // Empties the queue first, because messages left on this thread by window creation or earlier
  // tests would be fetched ahead of the posted ones.
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
  }
  ASSERT_TRUE(PostMessageW(w, WM_USER + 5, 1, 2));
  ASSERT_TRUE(PostMessageW(w, WM_USER + 6, 3, 4));
  // Posted last and fetched last; the exit code 7 comes back in wParam.
  PostQuitMessage(7);
  ASSERT_EQ(GetMessageW(&m, nullptr, 0, 0), 1);
  EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 5));
  EXPECT_EQ(m.hwnd, w);
  DispatchMessageW(&m);
  ASSERT_EQ(GetMessageW(&m, nullptr, 0, 0), 1);
  EXPECT_EQ(m.wParam, 3u);
  EXPECT_EQ(GetMessageW(&m, nullptr, 0, 0), 0);  // WM_QUIT ends the loop
  EXPECT_EQ(m.wParam, 7u);
  // Just the first message was dispatched. WM_USER + 6 was fetched but never handed to the
  // procedure, so it must not appear in the record.
  EXPECT_EQ(MessagesFor(w).back(), static_cast<UINT>(WM_USER + 5));  // dispatched to the procedure
  DestroyWindow(w);
}

TEST(MessageTest, APaintRequestComesAsWmPaintUntilTheWindowIsValidated) {
  HWND w = Make(L"paint", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10);
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  ASSERT_TRUE(InvalidateRect(w, nullptr, FALSE));
  // WM_PAINT is made up from the window's invalid region and not stored in the queue, so PM_REMOVE
  // does not get rid of it.
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_PAINT));
  EXPECT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));  // still there: nothing validated it
  DispatchMessageW(&m);  // the default procedure paints and validates
  EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  DestroyWindow(w);
}

TEST(MessageTest, SendMessageToAnotherThreadWaitsForItsAnswer) {
  // Atomic because the main thread spins on it. pumpThread is a plain variable, but it is written
  // before this store and read after the load that sees the handle, so the value is visible by
  // then.
  std::atomic<HWND> w{nullptr};
  DWORD pumpThread = 0;
  std::thread pump([&] {
    pumpThread = GetCurrentThreadId();
    w = Make(L"pump", WS_POPUP, 0, 0, 10, 10);
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
    // Done on the pump thread, after its loop ends, because a window has to be destroyed by its
    // creator.
    DestroyWindow(w);
  });
  while (w.load() == nullptr) std::this_thread::yield();
  EXPECT_EQ(SendMessageW(w, WM_USER + 1, 21, 0), 42);  // answered on the window's own thread
  // Sent to the thread, not the window: GetMessage returns 0 on WM_QUIT and the loop ends, letting
  // join return.
  ASSERT_TRUE(PostThreadMessageW(pumpThread, WM_QUIT, 0, 0));
  pump.join();
  EXPECT_FALSE(IsWindow(w));
}

TEST(MessageTest, SendMessageToAWindowWhoseThreadEndedIsAnsweredAtOnce) {
  HWND w = nullptr;
  std::thread([&] { w = Make(L"orphan", WS_POPUP, 0, 0, 10, 10); }).join();
  ASSERT_TRUE(IsWindow(w));  // windows outlive their thread here
  // The same message earned 42 from a live thread above. Here 0 comes back without waiting, as no
  // thread is left to run the procedure.
  EXPECT_EQ(SendMessageW(w, WM_USER + 1, 21, 0), 0);
  EXPECT_FALSE(PostMessageW(w, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
}

// Each cycle is a window thread as a renderer runs one, a thread that sends to the window (it
// waits on a queue of its own meanwhile) and posts after the window thread is gone: every queue
// goes with its thread, and a late post neither succeeds nor brings a queue back.
TEST(MessageTest, AThreadsQueueGoesWhenTheThreadEnds) {
  const size_t before = zel_control::LiveMessageQueues();
  for (int cycle = 0; cycle < 100; ++cycle) {
    std::atomic<HWND> w{nullptr};
    std::atomic<DWORD> windowThread{0};
    std::thread window([&] {
      HWND mine = Make(L"cycle", WS_POPUP, 0, 0, 10, 10);
      windowThread = GetCurrentThreadId();
      w = mine;
      MSG m;
      while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
      DestroyWindow(mine);
    });
    while (w.load() == nullptr) std::this_thread::yield();
    std::thread([&] {
      EXPECT_EQ(SendMessageW(w, WM_USER + 1, 21, 0), 42);
      EXPECT_TRUE(PostMessageW(w, WM_USER + 2, 0, 0));
      EXPECT_TRUE(PostThreadMessageW(windowThread, WM_QUIT, 0, 0));
    }).join();
    window.join();
    EXPECT_FALSE(PostThreadMessageW(windowThread, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_THREAD_ID));
    ASSERT_EQ(zel_control::LiveMessageQueues(), before) << "after cycle " << cycle;
  }
}

}  // namespace
