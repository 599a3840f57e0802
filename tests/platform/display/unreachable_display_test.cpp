// A DISPLAY that names no server: the platform keeps its in-memory desktop, and windows, their
// pixels and their messages work as they do without any DISPLAY.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>

#include "control/desktop.h"
#include "support/test_window.h"

namespace {

TEST(UnreachableDisplay, WindowsStayInMemory) {
  // Before the first window: the display is chosen once, with it. The suites keep the
  // in-memory desktop by default; this one must really try the server.
  setenv("DISPLAY", "unix:/nonexistent/zel-no-x-server:0", 1);
  unsetenv("ZEL_DISPLAY");
  HWND h = zel_test::MakeTestWindow(L"in memory", WS_POPUP | WS_VISIBLE, 10, 10, 8, 4);
  ASSERT_NE(nullptr, h);
  EXPECT_EQ("", zel_control::DisplayName());
  EXPECT_EQ(0u, zel_control::X11Window(h));
  EXPECT_FALSE(zel_control::FlushDisplay(0));
  EXPECT_TRUE(zel_test::PaintWhite(h, 8, 4));
  zel_control::Pixels p;
  ASSERT_TRUE(zel_control::WindowPixels(h, &p));
  EXPECT_EQ(0xFFFFFFu, p.At(7, 3));
  EXPECT_TRUE(DestroyWindow(h));
}

}  // namespace
