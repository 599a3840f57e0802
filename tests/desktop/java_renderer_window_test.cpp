// The Video Renderer's own window of a movie set up from Java (render flag 0x10) on a real X
// server: the window manager's close box ends the show, and Java hears it as event code 2.
#include <gtest/gtest.h>

#include <windows.h>

#include "control/desktop.h"
#include "control/registry.h"
#include "support/jvm.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"
#include "support/x11_probe.h"

namespace zel_test {
namespace {

constexpr int kKeepVideoRenderer = 0x10;
const char kRecorder[] = "de/tavrino/zel/testing/EventRecorder";

TEST(JavaRendererWindow, TheCloseBoxReachesJavaAsCode2) {
  const std::string problem = DisplayProblem();
  ASSERT_TRUE(problem.empty()) << problem;
  TempDir dir;
  zel_control::SetRegistryDirectory((dir.path() / "registry").string());
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  VideoSpec video;
  video.frames = 250;  // ten seconds: it is closed long before its end
  const MediaFile file = WriteUncompressedAvi(dir.path(), "pattern.avi", video, false);
  ASSERT_TRUE(file.written) << file.error;
  CallStaticVoid(kRecorder, "install", "()V");
  jobject movie = Env()->NewGlobalRef(NewObject("de/tavrino/zel/DSMovie", "()V"));
  ASSERT_TRUE(CallBoolean(movie, "initialize", "(I)Z", 0));
  ASSERT_EQ(0, CallInt(movie, "setup", "(Ljava/lang/String;I)I", NewString(file.path.string()), kKeepVideoRenderer));
  CallInt(movie, "start", "()I");

  HWND hwnd = nullptr;
  for (const zel_control::WindowInfo& w : zel_control::Windows()) {
    if (w.className == L"VideoRenderer") hwnd = w.hwnd;
  }
  ASSERT_NE(nullptr, hwnd);
  X11Probe probe;
  Window x = 0;
  ASSERT_TRUE(Eventually([&] {
    zel_control::FlushDisplay(1000);
    x = static_cast<Window>(zel_control::X11Window(hwnd));
    return x != 0 && probe.GeometryOf(x).viewable;  // shown when the graph runs
  }));
  probe.Close(x);
  std::vector<std::string> events;
  EXPECT_TRUE(Eventually([&] {
    events = StringList(CallStaticObject(kRecorder, "ofKind", "(I)Ljava/util/List;", 0));
    for (const std::string& e : events) {
      if (e.rfind("0:2:", 0) == 0) return true;
    }
    return false;
  })) << (events.empty() ? "no event" : events.back());
  EXPECT_TRUE(Eventually([&] { return !probe.GeometryOf(x).viewable; }));  // and the window is hidden

  CallBoolean(movie, "release", "()Z");
  CallVoid(movie, "dispose", "()V");
  Env()->DeleteGlobalRef(movie);
  CoUninitialize();
}

}  // namespace
}  // namespace zel_test
