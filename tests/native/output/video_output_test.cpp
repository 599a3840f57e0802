// Video output by render flags, on a graph object driven directly over real files and the
// platform's stock filters: how the flag word is decoded, which renderer the grabber chain takes
// the place of, the letterbox of child-window mode, the sizes setupVMR falls back on, the
// full-screen switches of a child window, the re-delivery of a paused frame, and the DirectDraw
// object of paint mode.
#include <gtest/gtest.h>

#include <dshow.h>
#include <dvdmedia.h>
#include <uuids.h>

#include <string>
#include <vector>

#include "control/clock.h"
#include "control/desktop.h"
#include "graph/debug.h"
#include "graph/filtergraph.h"
#include "output/ddraw_overlay.h"
#include "platform/dshow/render/render_test_support.h"
#include "support/capture_stdout.inl"
#include "support/filter_helpers.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"
#include "support/test_window.h"

namespace {

class OutputGraph : public CDSFiltergraph {
 public:
  IGraphBuilder* builder() { return graphBuilder; }
  IMediaControl* control() { return mediaControl; }
  IMediaSeeking* seeking() { return mediaSeeking; }
  CDirectDrawOverlay* overlay() const { return ddrawOverlay; }
  bool isPaint() const { return paintMode; }
  bool isGdi() const { return gdiPaint; }
  bool isBuffer() const { return bufferBit1 || bufferBit2 || swapRedBlue; }
  bool isKeep() const { return keepVideoRenderer; }
  bool isChild() const { return childWindowMode; }
  bool isAudio() const { return audioDelivery; }
  bool isNoAutoRun() const { return noAutoRun; }
  bool isMouse() const { return mouseEvents; }
  bool ready() const { return graphReady; }
  bool frameAsked() const { return newFrame; }
  int state() const { return playState; }
  bool frameArrived() const { return newFrame; }
  HWND window() const { return javaWindow; }
  void setAspect(int x, int y) {
    aspectX = x;
    aspectY = y;
  }
  int aspect(int* y) const {
    *y = aspectY;
    return aspectX;
  }
  void setVideoSize(int w, int h) {
    videoWidth = w;
    videoHeight = h;
  }
};

// Names of the filters in a graph, for messages.
std::wstring FilterNames(IGraphBuilder* graph) {
  std::wstring names;
  CComPtr<IEnumFilters> filters;
  graph->EnumFilters(&filters);
  CComPtr<IBaseFilter> f;
  while (filters->Next(1, &f, nullptr) == S_OK) {
    FILTER_INFO info = {};
    f->QueryFilterInfo(&info);
    if (info.pGraph != nullptr) info.pGraph->Release();
    names += std::wstring(info.achName) + L"; ";
    f.Release();
  }
  return names;
}

bool Has(IGraphBuilder* graph, const WCHAR* name) {
  CComPtr<IBaseFilter> f;
  return SUCCEEDED(graph->FindFilterByName(name, &f)) && f != nullptr;
}

class VideoOutput : public testing::Test {
 protected:
  void SetUp() override {
    zel_control::SetClockScale(20);
    graph = new OutputGraph();
    ASSERT_EQ(graph->createGraphBuilder(), S_OK);
  }
  void TearDown() override {
    graph->teardown();
    delete graph;
    zel_control::ResetClock();
  }

  // An uncompressed AVI rendered, with its video renderer put back under `name`.
  void RenderWithRendererNamed(const WCHAR* name, const zel_test::VideoSpec& spec = zel_test::VideoSpec()) {
    auto file = zel_test::WriteUncompressedAvi(dir.path(), "clip.avi", spec, false);
    ASSERT_TRUE(file.written) << file.error;
    IGraphBuilder* g = graph->builder();
    ASSERT_EQ(g->RenderFile(file.path.wstring().c_str(), nullptr), S_OK);
    CComPtr<IBaseFilter> renderer;
    ASSERT_EQ(g->FindFilterByName(L"Video Renderer", &renderer), S_OK) << FilterNames(g);
    if (std::wstring(name) != L"Video Renderer") {
      CComPtr<IPin> upstream;
      ASSERT_EQ(zel_test::NthPin(renderer, PINDIR_INPUT)->ConnectedTo(&upstream), S_OK);
      ASSERT_EQ(g->RemoveFilter(renderer), S_OK);
      renderer = zel_test::CreateFilter(CLSID_VideoRenderer);
      ASSERT_NE(renderer, nullptr);
      ASSERT_EQ(g->AddFilter(renderer, name), S_OK);
      ASSERT_EQ(g->ConnectDirect(upstream, zel_test::NthPin(renderer, PINDIR_INPUT), nullptr), S_OK);
    }
    ASSERT_EQ(graph->createControlInterfaces(), S_OK);
  }

  // The window position the graph's video window reports.
  RECT WindowPosition() {
    CComQIPtr<IVideoWindow> window(graph->builder());
    LONG l = 0, t = 0, w = 0, h = 0;
    if (window != nullptr) window->GetWindowPosition(&l, &t, &w, &h);
    return RECT{l, t, w, h};  // left, top, width, height
  }

  zel_test::TempDir dir;
  OutputGraph* graph = nullptr;
};

TEST_F(VideoOutput, FlagWordDecodesIntoModes) {
  struct Case {
    int flags;
    bool paint, gdi, buffer, keep, child, audio, noAutoRun, mouse;
  };
  const Case cases[] = {
      {0x000, true, false, false, false, false, false, false, false},
      {0x080, true, false, false, false, false, false, false, false},  // bit 7 does nothing
      {0x001, false, true, false, false, false, false, false, false},
      {0x002, false, false, true, false, false, false, false, false},
      {0x008, false, false, true, false, false, false, false, false},
      {0x010, false, false, false, true, false, false, false, false},
      {0x040, false, false, false, false, true, false, false, false},
      {0x700, true, false, false, false, false, true, true, true},
      {0x7000 | 0x800, true, false, false, false, false, false, false, false},  // bits 11 and up
  };
  for (const Case& c : cases) {
    OutputGraph g;
    EXPECT_EQ(g.setRenderFlags(c.flags), 0);
    SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags);
    EXPECT_EQ(g.isPaint(), c.paint);
    EXPECT_EQ(g.overlay() != nullptr, c.paint);  // paint mode paints through DirectDraw
    EXPECT_EQ(g.isGdi(), c.gdi);
    EXPECT_EQ(g.isBuffer(), c.buffer);
    EXPECT_EQ(g.isKeep(), c.keep);
    EXPECT_EQ(g.isChild(), c.child);
    EXPECT_EQ(g.isAudio(), c.audio);
    EXPECT_EQ(g.isNoAutoRun(), c.noAutoRun);
    EXPECT_EQ(g.isMouse(), c.mouse);
  }
}

TEST_F(VideoOutput, GrabberChainTakesThePlaceOfTheRendererByName) {
  for (const WCHAR* name : {L"Video Renderer 0002", L"Enhanced Video Renderer"}) {
    TearDown();
    SetUp();
    SCOPED_TRACE(testing::Message() << std::string(name, name + wcslen(name)));
    graph->setRenderFlags(0x2);
    RenderWithRendererNamed(name);
    EXPECT_EQ(graph->setupVideoOutput(), S_OK);
    IGraphBuilder* g = graph->builder();
    EXPECT_FALSE(Has(g, name)) << FilterNames(g);
    EXPECT_TRUE(Has(g, L"Grabber")) << FilterNames(g);
    EXPECT_TRUE(Has(g, L"Null Renderer")) << FilterNames(g);
    EXPECT_TRUE(graph->ready());
  }
}

TEST_F(VideoOutput, WithoutAKnownRendererTheChainIsNotBuilt) {
  graph->setRenderFlags(0x2);
  RenderWithRendererNamed(L"Some Other Renderer");
  EXPECT_EQ(graph->setupVideoOutput(), E_FAIL);
  EXPECT_FALSE(graph->ready());
  EXPECT_TRUE(Has(graph->builder(), L"Some Other Renderer"));
  EXPECT_FALSE(Has(graph->builder(), L"Grabber"));
}

// A grabber output that cannot be connected leaves no null renderer behind: one left in the
// graph unconnected would take the next stream rendered.
TEST_F(VideoOutput, AFailedGrabberConnectionLeavesTheGraphAsItWas) {
  struct Case {
    const char* name;
    bool chainBuilt;  // the grabber's output is taken already; otherwise its input is free
  };
  for (const Case& c : {Case{"grabber output taken", true}, Case{"grabber input unconnected", false}}) {
    TearDown();
    SetUp();
    SCOPED_TRACE(c.name);
    graph->setRenderFlags(0x2);
    RenderWithRendererNamed(L"Video Renderer");
    if (c.chainBuilt) {
      ASSERT_EQ(graph->setupVideoOutput(), S_OK);
    } else {
      ASSERT_EQ(graph->buildVideoGrabber(), S_OK);
    }
    const std::vector<std::wstring> before = zel_test::FilterNames(graph->builder());
    const std::string out = zel_test::CaptureStdout([&] { graph->connectGrabberOutput(); });
    EXPECT_NE(out.find("Couldn't connect grabber to renderer."), std::string::npos) << out;
    EXPECT_EQ(zel_test::FilterNames(graph->builder()), before);
  }
}

// A square picture aspect means no aspect to the grabber chain, which letterboxes nothing,
// but the child window takes the aspect as the format gives it.
TEST_F(VideoOutput, PictureAspectOfTheRendererInput) {
  struct Case {
    int flags;
    DWORD aspectX, aspectY;
    int expectedX, expectedY;
  };
  const Case cases[] = {
      {0x02, 4, 4, 0, 0},
      {0x40, 4, 4, 4, 4},
      {0x02, 16, 9, 16, 9},
      {0x40, 16, 9, 16, 9},
  };
  for (const Case& c : cases) {
    TearDown();
    SetUp();
    SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << c.flags << std::dec << " aspect " << c.aspectX
                                    << ":" << c.aspectY);
    graph->setRenderFlags(c.flags);
    zel_test::SourceScript script = zel_test::VideoScript(1, 32, 24);
    script.type = zel_test::VideoInfo2Type(32, 24, c.aspectX, c.aspectY);
    CComPtr<IBaseFilter> source = zel_test::MakeSource(script);
    CComPtr<IBaseFilter> renderer = zel_test::CreateFilter(CLSID_VideoRenderer);
    ASSERT_NE(renderer, nullptr);
    IGraphBuilder* g = graph->builder();
    ASSERT_EQ(g->AddFilter(source, L"Source"), S_OK);
    ASSERT_EQ(g->AddFilter(renderer, L"Video Renderer"), S_OK);
    ASSERT_EQ(g->ConnectDirect(zel_test::NthPin(source, PINDIR_OUTPUT), zel_test::NthPin(renderer, PINDIR_INPUT), nullptr),
              S_OK);
    ASSERT_EQ(graph->createControlInterfaces(), S_OK);
    graph->setupVideoOutput();  // the grabber may or may not take this source: the aspect is read first
    int y = -1;
    EXPECT_EQ(graph->aspect(&y), c.expectedX);
    EXPECT_EQ(y, c.expectedY);
  }
}

TEST_F(VideoOutput, ChildWindowIsLetterboxedByThePictureAspect) {
  struct Case {
    int aspectX, aspectY;
    RECT expected;  // left, top, width, height
  };
  const Case cases[] = {
      {16, 9, {0, 60, 640, 360}},
      {4, 3, {0, 0, 640, 480}},
      {0, 0, {0, 0, 640, 480}},  // no aspect: the rectangle as given
  };
  graph->setRenderFlags(0x40);
  RenderWithRendererNamed(L"Video Renderer");
  ASSERT_EQ(graph->setupVideoOutput(), S_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.aspectX << ":" << c.aspectY);
    graph->setAspect(c.aspectX, c.aspectY);
    graph->setDestRect(0, 0, 640, 480);
    RECT r = WindowPosition();
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.right, c.expected.right);
    EXPECT_EQ(r.bottom, c.expected.bottom);
  }
}

TEST_F(VideoOutput, SetupVmrOwnsTheChildWindowAndFallsBackOnHugeSizes) {
  HWND owner = zel_test::MakeTestWindow(L"zel child owner", WS_OVERLAPPEDWINDOW, 0, 0, 800, 600);
  ASSERT_NE(owner, nullptr);
  graph->setRenderFlags(0x40 | 0x200);  // child window; bit 9: setupVMR leaves the graph stopped
  RenderWithRendererNamed(L"Video Renderer");
  ASSERT_EQ(graph->setupVideoOutput(), S_OK);
  CComQIPtr<IVideoWindow> window(graph->builder());
  ASSERT_NE(window, nullptr);
  window->put_Width(3200);  // too wide: the fallback width is used, the height kept
  window->put_Height(1800);
  EXPECT_EQ(graph->setupVMR(nullptr, "zel child owner", 500, 400), 0);
  EXPECT_EQ(graph->window(), owner);
  OAHWND reported = 0;
  window->get_Owner(&reported);
  EXPECT_EQ(reinterpret_cast<HWND>(reported), owner);
  LONG style = 0;
  window->get_WindowStyle(&style);
  EXPECT_NE(style & WS_CHILD, 0);
  RECT r = WindowPosition();
  EXPECT_EQ(r.right, 500 - 8);
  EXPECT_EQ(r.bottom, 1800 - 27);
  OAFilterState s = State_Running;
  graph->control()->GetState(0, &s);
  EXPECT_EQ(s, State_Stopped);

  // Full screen gives the window up and takes it back at the video's size.
  graph->setVideoSize(64, 48);
  graph->goFullScreen();
  window->get_Owner(&reported);
  EXPECT_EQ(reported, 0);
  LONG full = OAFALSE;
  window->get_FullScreenMode(&full);
  EXPECT_EQ(full, OATRUE);
  EXPECT_EQ(graph->state(), kPaused);
  graph->leaveFullScreen();
  window->get_FullScreenMode(&full);
  EXPECT_EQ(full, OAFALSE);
  window->get_Owner(&reported);
  EXPECT_EQ(reinterpret_cast<HWND>(reported), owner);
  r = WindowPosition();
  EXPECT_EQ(r.right, 64);
  EXPECT_EQ(r.bottom, 48);
  EXPECT_TRUE(graph->ready());
  DestroyWindow(owner);
}

TEST_F(VideoOutput, SetupVmrRunsTheGraphUnlessAskedNotTo) {
  graph->setRenderFlags(0x40);  // no bit 9: setupVMR runs the graph
  RenderWithRendererNamed(L"Video Renderer");
  ASSERT_EQ(graph->setupVideoOutput(), S_OK);
  EXPECT_EQ(graph->setupVMR(nullptr, "no such window", 320, 240), 0);
  EXPECT_EQ(graph->window(), nullptr);  // no window by that title: the child has no owner
  OAFilterState s = State_Stopped;
  graph->control()->GetState(2000, &s);
  EXPECT_EQ(s, State_Running);
}

TEST_F(VideoOutput, UpdateDeliversThePausedFrameAgain) {
  zel_test::VideoSpec spec;
  spec.frames = 250;  // ten seconds
  graph->setRenderFlags(0x2);
  RenderWithRendererNamed(L"Video Renderer", spec);
  ASSERT_EQ(graph->setupVideoOutput(), S_OK);
  LONGLONG at = 50000000;  // 5 s
  ASSERT_EQ(graph->seeking()->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
            S_OK);
  graph->control()->Pause();
  graph->update();
  LONGLONG current = 0;
  LONGLONG stop = 0;
  graph->seeking()->GetPositions(&current, &stop);
  EXPECT_EQ(current, 49900000);  // 10 ms back
  OAFilterState s = State_Stopped;
  graph->control()->GetState(2000, &s);
  EXPECT_EQ(s, State_Paused);
  EXPECT_TRUE(graph->frameAsked());
  EXPECT_EQ(graph->state(), kStopped);  // the play state is not changed
}

// Under the sanitizer build this is where a frame copied after teardown freed its bitmap, or a
// callback left installed on a released grabber, shows.
TEST_F(VideoOutput, TeardownWhileFramesArrive) {
  zel_test::VideoSpec spec;
  spec.frames = 500;
  for (int round = 0; round < 4; ++round) {
    TearDown();
    SetUp();
    graph->setRenderFlags(0x2 | 0x200);
    RenderWithRendererNamed(L"Video Renderer", spec);
    ASSERT_EQ(graph->setupVideoOutput(), S_OK);
    graph->control()->Run();
    for (int i = 0; i < 2000 && !graph->frameArrived(); ++i) Sleep(1);
    ASSERT_TRUE(graph->frameArrived()) << "no frame arrived";
    Sleep(round);  // tear down at a different point of a frame's delivery each round
    graph->teardown();
    EXPECT_FALSE(graph->ready());
  }
}

TEST_F(VideoOutput, TeardownGivesTheDirectDrawObjectBack) {
  const int dcsBefore = zel_control::GdiObjects().dcs;
  graph->setRenderFlags(0);
  ASSERT_NE(graph->overlay(), nullptr);
  EXPECT_EQ(zel_control::GdiObjects().dcs, dcsBefore + 1);  // the frame DC it copies through
  graph->overlay()->release();
  graph->overlay()->release();  // a second release does nothing
  SetDebugLevel(1);
  std::string out = zel_test::CaptureStdout([&] { graph->teardown(); });
  SetDebugLevel(0);
  EXPECT_NE(out.find("Releasing DirectDraw"), std::string::npos) << out;
  EXPECT_EQ(graph->overlay(), nullptr);
  EXPECT_EQ(zel_control::GdiObjects().dcs, dcsBefore);
}

}  // namespace
