// An X server that dies under the platform: the process goes on, the windows stay in memory
// and keep their pixels and messages, as without a display.
#include <gtest/gtest.h>

#include <windows.h>

#include <fcntl.h>

#include "control/desktop.h"
#include "support/sound_probe.h"
#include "support/test_window.h"
#include "support/x11_probe.h"

namespace zel_test {
namespace {

TEST(LostDisplay, WindowsLiveOnInMemoryWhenTheServerDies) {
  // A server of this test's own, on a display number it picks itself.
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  const pid_t xvfb = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "320x240x24", "-nolisten",
                            "tcp"});
  close(fds[1]);
  ASSERT_GT(xvfb, 0) << "Xvfb could not be started: install it (scripts/setup)";
  char number[16] = {};
  const ssize_t n = read(fds[0], number, sizeof number - 1);
  close(fds[0]);
  ASSERT_GT(n, 0);
  setenv("DISPLAY", (":" + std::string(number, strcspn(number, "\n"))).c_str(), 1);

  HWND h = MakeTestWindow(L"doomed", WS_POPUP | WS_VISIBLE, 10, 10, 40, 30);
  ASSERT_NE(nullptr, h);
  ASSERT_FALSE(zel_control::DisplayName().empty());
  ASSERT_TRUE(zel_control::FlushDisplay(5000));
  ASSERT_NE(0u, zel_control::X11Window(h));

  kill(xvfb, SIGKILL);
  waitpid(xvfb, nullptr, 0);
  // The display thread learns of it with its next request or event.
  EXPECT_TRUE(Eventually([&] {
    MoveWindow(h, 20, 20, 40, 30, TRUE);
    return !zel_control::FlushDisplay(100);
  }));
  HWND later = MakeTestWindow(L"after", WS_POPUP | WS_VISIBLE, 0, 0, 8, 8);
  ASSERT_NE(nullptr, later);
  EXPECT_TRUE(zel_test::PaintWhite(later, 8, 8));
  zel_control::Pixels p;
  ASSERT_TRUE(zel_control::WindowPixels(later, &p));
  EXPECT_EQ(0xFFFFFFu, p.At(4, 4));
  EXPECT_TRUE(DestroyWindow(later));
  EXPECT_TRUE(DestroyWindow(h));
}

}  // namespace
}  // namespace zel_test
