// The VMR9 mixer: on a graph of its own (the renderer set up, bound to a window, put in the
// place of an old video renderer, its picture read back), and from Java end to end (a movie
// shown in the component's window, the destination rectangle, the picture fillBuffer hands
// Java, teardown).
#include <gtest/gtest.h>

#include <atlbase.h>
#include <dshow.h>
#include <vmr9.h>

#include <cstring>
#include <string>
#include <vector>

#include "control/com.h"
#include "control/desktop.h"
#include "control/dshow.h"
#include "control/render.h"
#include "kinds/movie/movie.h"
#include "output/vmr_mixer.h"
#include "support/idle_filter.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"
#include "support/test_window.h"
#include "vmr_scenario.h"

#include "../graph/helpers/helper_filters.h"

namespace {

using ATL::CComPtr;

constexpr int kVmr9Flags = 0x20 | 0x200;  // VMR9 mode, not run by the binding

ULONG Refs(IUnknown* p) {
  p->AddRef();
  return p->Release();
}

bool SameObject(IUnknown* a, IUnknown* b) {
  CComPtr<IUnknown> ua;
  CComPtr<IUnknown> ub;
  if (a == nullptr || b == nullptr) return false;
  a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ua));
  b->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&ub));
  return ua == ub;
}

// ---- the mixer on a graph of its own ----

class MixerTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    ASSERT_EQ(graph_.CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    window_ = zel_test::MakeTestWindow(L"video", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 150);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    mixer_.CloseVMR();
    graph_.Release();
    if (window_ != nullptr) DestroyWindow(window_);
    CoUninitialize();
  }

  // A pattern AVI rendered into a video renderer that the graph already holds under `name`,
  // as a graph whose renderer name was taken shows it. The pin that feeds the renderer.
  CComPtr<IPin> RenderIntoRendererNamed(const WCHAR* name) {
    zel_test::VideoSpec video;
    file_ = zel_test::WriteUncompressedAvi(dir_.path(), "pattern.avi", video, false);
    EXPECT_TRUE(file_.written) << file_.error;
    CComPtr<IBaseFilter> renderer;
    EXPECT_EQ(renderer.CoCreateInstance(CLSID_VideoRenderer, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    EXPECT_EQ(graph_->AddFilter(renderer, name), S_OK);
    EXPECT_TRUE(SUCCEEDED(graph_->RenderFile(file_.path.wstring().c_str(), nullptr)));
    return FeedingPin(renderer);
  }
  static CComPtr<IPin> FeedingPin(IBaseFilter* renderer) {
    CComPtr<IEnumPins> pins;
    CComPtr<IPin> pin;
    CComPtr<IPin> peer;
    if (SUCCEEDED(renderer->EnumPins(&pins)) && pins->Next(1, &pin, nullptr) == S_OK) pin->ConnectedTo(&peer);
    return peer;
  }
  CComPtr<IBaseFilter> Find(const WCHAR* name) {
    CComPtr<IBaseFilter> f;
    graph_->FindFilterByName(name, &f);
    return f;
  }
  int FilterCount() {
    CComPtr<IEnumFilters> walk;
    graph_->EnumFilters(&walk);
    int n = 0;
    IBaseFilter* f = nullptr;
    while (walk->Next(1, &f, nullptr) == S_OK) {
      ++n;
      f->Release();
    }
    return n;
  }

  CComPtr<IGraphBuilder> graph_;
  HWND window_ = nullptr;
  CVMRMixer mixer_;
  zel_test::TempDir dir_;
  zel_test::MediaFile file_;
};

TEST_F(MixerTest, SetupAddsAWindowlessRendererWithTheInputsAskedFor) {
  struct Case {
    int inputs;
    bool succeeds;
    int streamCount;  // the mixer's count afterwards
    DWORD pins;       // the renderer's inputs
  };
  const Case cases[] = {
      {-1, true, 4, 4},   // a rebuild: the count is left alone
      {4, true, 4, 4},    // four is what the renderer has
      {8, true, 8, 8},
      {40, false, 4, 4},  // more than the renderer takes: the mixer keeps its count
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.inputs);
    CComPtr<IGraphBuilder> graph;
    ASSERT_EQ(graph.CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    CVMRMixer mixer;
    EXPECT_EQ(SUCCEEDED(mixer.SetupVMR(graph, c.inputs, 1)), c.succeeds);
    EXPECT_EQ(mixer.streamCount, c.streamCount);
    CComPtr<IBaseFilter> vmr;
    ASSERT_EQ(graph->FindFilterByName(L"Video Mixing Renderer 9", &vmr), S_OK);
    EXPECT_TRUE(SameObject(vmr, mixer.vmrFilter));
    zel_control::MixingRendererState s;
    ASSERT_TRUE(zel_control::MixingRendererStateOf(vmr, &s));
    EXPECT_EQ(s.renderingMode, static_cast<DWORD>(VMR9Mode_Windowless));
    EXPECT_EQ(s.streams, c.pins);
    CComPtr<IVMRFilterConfig9> current;
    current.Attach(CurrentVMRFilterConfig());
    EXPECT_TRUE(SameObject(current, vmr));  // the renderer set up last answers for the process
    mixer.CloseVMR();
  }
}

TEST_F(MixerTest, AttachMovesTheSourceOfANumberedVideoRendererOver) {
  CComPtr<IPin> feeding = RenderIntoRendererNamed(L"Video Renderer 0002");
  ASSERT_NE(feeding, nullptr);
  ASSERT_EQ(mixer_.SetupVMR(graph_, 4, 1), S_OK);
  ASSERT_EQ(mixer_.AttachVMR(graph_, window_, 64, 48), S_OK);

  EXPECT_EQ(Find(L"Video Renderer 0002"), nullptr);
  CComPtr<IPin> input;
  ASSERT_EQ(mixer_.vmrFilter->FindPin(L"VMR Input0", &input), S_OK);
  CComPtr<IPin> peer;
  ASSERT_EQ(input->ConnectedTo(&peer), S_OK);
  EXPECT_EQ(peer, feeding);
  zel_control::MixingRendererState s = vmr_test::RendererState(mixer_.vmrFilter);
  EXPECT_EQ(s.clippingWindow, window_);
  EXPECT_EQ(s.destination.left, 0);
  EXPECT_EQ(s.destination.top, 0);
  EXPECT_EQ(s.destination.right, 64);
  EXPECT_EQ(s.destination.bottom, 48);
  EXPECT_EQ(mixer_.clipWindow, window_);
  EXPECT_EQ(mixer_.areaWidth, 64);
  EXPECT_EQ(mixer_.areaHeight, 48);

  // The picture reaches the window: paused, the renderer shows the first frame there.
  CComPtr<IMediaControl> control;
  ASSERT_EQ(graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)), S_OK);
  control->Pause();
  OAFilterState state = State_Stopped;
  ASSERT_EQ(control->GetState(5000, &state), S_OK);
  zel_control::Pixels px;
  ASSERT_TRUE(zel_control::WindowPixels(window_, &px));
  for (int y = 0; y < 48; y += 3) {
    for (int x = 0; x < 64; x += 5) {
      const zel_test::Rgb c = zel_test::PatternPixel(0, x, y, 64, 48);
      EXPECT_EQ(px.At(x, y), (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b) << x << "," << y;
    }
  }
  control->Stop();
}

TEST_F(MixerTest, AttachWithoutAWindowChangesNothing) {
  CComPtr<IPin> feeding = RenderIntoRendererNamed(L"Video Renderer");
  ASSERT_EQ(mixer_.SetupVMR(graph_, 4, 1), S_OK);
  const int before = FilterCount();
  EXPECT_EQ(mixer_.AttachVMR(graph_, nullptr, 120, 90), E_FAIL);
  EXPECT_EQ(FilterCount(), before);
  CComPtr<IBaseFilter> renderer = Find(L"Video Renderer");
  ASSERT_NE(renderer, nullptr);
  EXPECT_EQ(FeedingPin(renderer), feeding);
  EXPECT_EQ(mixer_.clipWindow, nullptr);
}

TEST_F(MixerTest, AttachWithOnlyAnEnhancedRendererRepaintsAndFails) {
  CComPtr<helpers_test::TestFilter> enhanced;
  enhanced.Attach(new helpers_test::TestFilter({{PINDIR_INPUT, L"In", {}}}));
  ASSERT_EQ(graph_->AddFilter(enhanced, L"Enhanced Video Renderer"), S_OK);
  ASSERT_EQ(mixer_.SetupVMR(graph_, 4, 1), S_OK);
  const zel_control::GdiObjectCounts gdi = zel_control::GdiObjects();

  EXPECT_EQ(mixer_.AttachVMR(graph_, window_, 120, 90), E_FAIL);
  EXPECT_NE(Find(L"Enhanced Video Renderer"), nullptr);
  zel_control::MixingRendererState s = vmr_test::RendererState(mixer_.vmrFilter);
  EXPECT_EQ(s.repaints, 1);
  EXPECT_EQ(s.displayModeChanges, 1);
  EXPECT_EQ(s.clippingWindow, window_);
  EXPECT_EQ(zel_control::GdiObjects().dcs, gdi.dcs);  // the repaint's DC is given back
  graph_->RemoveFilter(enhanced);
}

TEST_F(MixerTest, FreeingAnInputRemovesTheChainThatFedIt) {
  RenderIntoRendererNamed(L"Video Renderer");
  ASSERT_EQ(mixer_.SetupVMR(graph_, 4, 1), S_OK);
  ASSERT_EQ(mixer_.AttachVMR(graph_, window_, 64, 48), S_OK);
  ASSERT_GT(FilterCount(), 1);

  EXPECT_EQ(mixer_.FreeVMRInput(graph_, 7, 0), nullptr);  // four inputs only
  IPin* freed = mixer_.FreeVMRInput(graph_, 0, 0);
  ASSERT_NE(freed, nullptr);
  PIN_INFO info = {};
  freed->QueryPinInfo(&info);
  if (info.pFilter != nullptr) info.pFilter->Release();
  EXPECT_STREQ(info.achName, L"VMR Input0");
  CComPtr<IPin> peer;
  EXPECT_EQ(freed->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
  freed->Release();
  EXPECT_EQ(FilterCount(), 1);  // the renderer alone: source and splitter are gone
  EXPECT_NE(Find(L"Video Mixing Renderer 9"), nullptr);
}

// A renderer that answers only what reading the picture needs, with a picture whose every pixel
// has its own colour and alpha, so that a swapped byte, a lost inversion or a flipped row shows.
class PictureRenderer : public zel_test::IdleFilter<IVMRWindowlessControl9> {
 public:
  // Rows bottom-up as the renderer hands them out: (blue, green, red, alpha) per pixel.
  static constexpr BYTE kBottomRow[8] = {1, 2, 3, 0, 5, 6, 7, 255};
  static constexpr BYTE kTopRow[8] = {9, 10, 11, 16, 13, 14, 15, 200};

  STDMETHODIMP GetNativeVideoSize(LONG* w, LONG* h, LONG*, LONG*) override {
    *w = 2;
    *h = 2;
    return S_OK;
  }
  STDMETHODIMP GetMinIdealVideoSize(LONG*, LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetMaxIdealVideoSize(LONG*, LONG*) override { return E_NOTIMPL; }
  STDMETHODIMP SetVideoPosition(const RECT*, const RECT*) override { return S_OK; }
  STDMETHODIMP GetVideoPosition(RECT*, RECT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetAspectRatioMode(DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP SetAspectRatioMode(DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP SetVideoClippingWindow(HWND) override { return S_OK; }
  STDMETHODIMP RepaintVideo(HWND, HDC) override { return S_OK; }
  STDMETHODIMP DisplayModeChanged() override { return S_OK; }
  STDMETHODIMP GetCurrentImage(BYTE** dib) override {
    BITMAPINFOHEADER header{};
    header.biSize = sizeof header;
    header.biWidth = 2;
    header.biHeight = 2;
    header.biPlanes = 1;
    header.biBitCount = 32;
    *dib = static_cast<BYTE*>(CoTaskMemAlloc(sizeof header + 16));
    memcpy(*dib, &header, sizeof header);
    memcpy(*dib + sizeof header, kBottomRow, 8);
    memcpy(*dib + sizeof header + 8, kTopRow, 8);
    return S_OK;
  }
  STDMETHODIMP SetBorderColor(COLORREF) override { return S_OK; }
  STDMETHODIMP GetBorderColor(COLORREF*) override { return E_NOTIMPL; }
};

TEST_F(MixerTest, CurrentImageIsTopRowFirstWithTheAlphaInvertedInFront) {
  CComPtr<PictureRenderer> renderer;
  renderer.Attach(new PictureRenderer());
  mixer_.vmrFilter = renderer;
  mixer_.vmrFilter->AddRef();  // the mixer's own reference, given back by CloseVMR
  // Nothing to replace in this graph, but the renderer is bound and answers for the process.
  EXPECT_EQ(mixer_.AttachVMR(graph_, window_, 2, 2), E_FAIL);

  std::vector<BYTE> image(16, 0xEE);
  ASSERT_EQ(mixer_.GetVMRCurrentImage(image.data(), image.size()), S_OK);
  const std::vector<BYTE> expected = {
      255 - 16, 9, 10, 11, 255 - 200, 13, 14, 15,  // top row
      255 - 0,  1, 2,  3,  255 - 255, 5,  6,  7,   // bottom row
  };
  EXPECT_EQ(image, expected);

  std::vector<BYTE> shorter(15, 0xEE);
  EXPECT_EQ(mixer_.GetVMRCurrentImage(shorter.data(), shorter.size()), HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(shorter, std::vector<BYTE>(15, 0xEE));

  mixer_.CloseVMR();
  EXPECT_EQ(CurrentVMRWindowlessControl(), nullptr);
  EXPECT_EQ(mixer_.GetVMRCurrentImage(image.data(), image.size()), E_FAIL);
  EXPECT_EQ(Refs(static_cast<IBaseFilter*>(renderer)), 1u);
}

TEST_F(MixerTest, ClosingOneMixerLeavesTheOtherRendererInService) {
  CVMRMixer earlier;
  ASSERT_EQ(earlier.SetupVMR(graph_, 4, 1), S_OK);
  earlier.AttachVMR(graph_, window_, 64, 48);
  ASSERT_EQ(mixer_.SetupVMR(graph_, 4, 1), S_OK);
  mixer_.AttachVMR(graph_, window_, 64, 48);

  CComPtr<IVMRWindowlessControl9> control;
  CComPtr<IVMRFilterConfig9> config;
  earlier.CloseVMR();
  control.Attach(CurrentVMRWindowlessControl());
  config.Attach(CurrentVMRFilterConfig());
  EXPECT_TRUE(SameObject(control, mixer_.vmrFilter));
  EXPECT_TRUE(SameObject(config, mixer_.vmrFilter));
  control.Release();
  config.Release();

  mixer_.CloseVMR();
  EXPECT_EQ(CurrentVMRWindowlessControl(), nullptr);
  EXPECT_EQ(CurrentVMRFilterConfig(), nullptr);
}

// A media-file graph in VMR9 mode, bound to a window the way the window binding binds it.
class VmrMovie : public CDSMovie {
 public:
  HRESULT bind(HWND window, int width, int height) {
    javaWindow = window;
    return vmrMixer->AttachVMR(graphBuilder, window, width, height);
  }
};

TEST_F(MixerTest, ARebuildPutsANewRendererInTheWindowWithTheAreaBoundBefore) {
  file_ = zel_test::WriteUncompressedAvi(dir_.path(), "pattern.avi", zel_test::VideoSpec(), false);
  ASSERT_TRUE(file_.written) << file_.error;
  VmrMovie movie;
  ASSERT_EQ(movie.createGraphBuilder(), S_OK);
  ASSERT_EQ(movie.buildMovieGraph(file_.path.wstring().c_str(), kVmr9Flags), 0);
  IGraphBuilder* graph = movie.getGraphBuilder();
  CComPtr<IBaseFilter> first;
  ASSERT_EQ(graph->FindFilterByName(L"Video Mixing Renderer 9", &first), S_OK);
  movie.bind(window_, 50, 40);  // the file went to the renderer already: nothing to replace

  EXPECT_EQ(movie.removeVMR(), S_OK);
  CComPtr<IPin> input;
  CComPtr<IPin> peer;
  ASSERT_EQ(first->FindPin(L"VMR Input0", &input), S_OK);
  EXPECT_EQ(input->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
  CComPtr<IBaseFilter> still;
  EXPECT_EQ(graph->FindFilterByName(L"Video Mixing Renderer 9", &still), S_OK);  // the filter stays

  // The windowless renderers have no video window to measure: the new one gets the area that
  // the window was bound with.
  EXPECT_EQ(movie.insertVMR(), S_OK);
  CComPtr<IBaseFilter> second;
  ASSERT_EQ(graph->FindFilterByName(L"Video Mixing Renderer 9 0001", &second), S_OK);
  zel_control::MixingRendererState s = vmr_test::RendererState(second);
  EXPECT_EQ(s.renderingMode, static_cast<DWORD>(VMR9Mode_Windowless));
  EXPECT_EQ(s.clippingWindow, window_);
  EXPECT_EQ(s.destination.right, 50);
  EXPECT_EQ(s.destination.bottom, 40);
  first.Release();
  still.Release();
  second.Release();
  input.Release();
  movie.teardown();
}

// ---- mixing controls and the bitmap layer ----

class MixerControlsTest : public MixerTest {
 protected:
  // A renderer set up and bound to a 640 x 480 video area (nothing to replace in the graph).
  void SetUp() override {
    MixerTest::SetUp();
    ASSERT_TRUE(SUCCEEDED(mixer_.SetupVMR(graph_, 4, 1)));
    mixer_.AttachVMR(graph_, window_, 640, 480);
    ASSERT_EQ(mixer_.areaWidth, 640);
    mixer_.vmrFilter->QueryInterface(IID_IVMRMixerControl9, reinterpret_cast<void**>(&control_));
    mixer_.vmrFilter->QueryInterface(IID_IVMRMixerBitmap9, reinterpret_cast<void**>(&bitmap_));
    ASSERT_NE(control_, nullptr);
    ASSERT_NE(bitmap_, nullptr);
  }
  void TearDown() override {
    control_.Release();
    bitmap_.Release();
    MixerTest::TearDown();
  }
  VMR9AlphaBitmap Layer() {
    VMR9AlphaBitmap p = {};
    EXPECT_EQ(bitmap_->GetAlphaBitmapParameters(&p), S_OK);
    return p;
  }
  // A 2 x 2 layer of four-byte pixels (blue, green, red, unused).
  HRESULT SetLayer(int colourKey, float alpha) {
    static const BYTE pixels[16] = {0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0};
    const int dims[8] = {0, 0, 2, 2, 0, 0, 2, 2};
    return mixer_.SetAlphaBitmap(pixels, dims, colourKey, alpha);
  }
  CComPtr<IVMRMixerControl9> control_;
  CComPtr<IVMRMixerBitmap9> bitmap_;
};

TEST_F(MixerControlsTest, ControlRendererSetsEachStreamsAlphaOrderPlaceAndColour) {
  ASSERT_EQ(SetLayer(-1, 1.0f), S_OK);
  const int alpha0[5] = {0, 50};
  EXPECT_EQ(mixer_.ControlRenderer(1, alpha0), S_OK);
  float alpha = 0;
  control_->GetAlpha(0, &alpha);
  EXPECT_FLOAT_EQ(alpha, 0.5f);
  // Stream number streamCount is the bitmap layer: only its alpha changes.
  const int alphaLayer[5] = {4, 25};
  EXPECT_EQ(mixer_.ControlRenderer(1, alphaLayer), S_OK);
  EXPECT_FLOAT_EQ(Layer().fAlpha, 0.25f);
  control_->GetAlpha(0, &alpha);
  EXPECT_FLOAT_EQ(alpha, 0.5f);

  const int z[5] = {1, 3};
  EXPECT_EQ(mixer_.ControlRenderer(2, z), S_OK);
  DWORD order = 0;
  control_->GetZOrder(1, &order);
  EXPECT_EQ(order, 3u);

  const int place[5] = {1, 160, 120, 320, 240};
  EXPECT_EQ(mixer_.ControlRenderer(4, place), S_OK);
  VMR9NormalizedRect r = {};
  control_->GetOutputRect(1, &r);
  EXPECT_FLOAT_EQ(r.left, 0.25f);
  EXPECT_FLOAT_EQ(r.top, 0.25f);
  EXPECT_FLOAT_EQ(r.right, 0.75f);
  EXPECT_FLOAT_EQ(r.bottom, 0.75f);
  // The layer's place, its key and alpha kept.
  const int placeLayer[5] = {4, 320, 240, 320, 240};
  EXPECT_EQ(mixer_.ControlRenderer(4, placeLayer), S_OK);
  EXPECT_FLOAT_EQ(Layer().rDest.left, 0.5f);
  EXPECT_FLOAT_EQ(Layer().rDest.bottom, 1.0f);
  EXPECT_FLOAT_EQ(Layer().fAlpha, 0.25f);

  struct Colour {
    int selector;
    int thousandths;
    float VMR9ProcAmpControl::*field;
    float want;
  };
  const Colour colours[] = {
      {0, 2000, &VMR9ProcAmpControl::Contrast, 2.0f},
      {1, 50000, &VMR9ProcAmpControl::Brightness, 50.0f},
      {2, -90000, &VMR9ProcAmpControl::Hue, -90.0f},
      {4, 500, &VMR9ProcAmpControl::Saturation, 0.5f},
  };
  for (const Colour& c : colours) {
    SCOPED_TRACE(c.selector);
    const int values[5] = {0, c.selector, c.thousandths};
    EXPECT_EQ(mixer_.ControlRenderer(8, values), S_OK);
    VMR9ProcAmpControl now = {sizeof now, 0, 0, 0, 0, 0};
    ASSERT_EQ(control_->GetProcAmpControl(0, &now), S_OK);
    EXPECT_FLOAT_EQ(now.*c.field, c.want);
  }
  // A selector that names no field changes nothing.
  const int unknown[5] = {0, 3, 9000};
  VMR9ProcAmpControl before = {sizeof before, 0, 0, 0, 0, 0};
  control_->GetProcAmpControl(0, &before);
  EXPECT_EQ(mixer_.ControlRenderer(8, unknown), S_OK);
  VMR9ProcAmpControl after = {sizeof after, 0, 0, 0, 0, 0};
  control_->GetProcAmpControl(0, &after);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);

  const int none[5] = {};
  EXPECT_EQ(mixer_.ControlRenderer(32, none), E_FAIL);
  EXPECT_EQ(mixer_.ControlRenderer(64, none), S_OK);  // any other op does nothing
  // Without a video area nothing can be placed; without a renderer nothing at all.
  mixer_.areaWidth = 0;
  EXPECT_EQ(mixer_.ControlRenderer(4, place), E_FAIL);
  EXPECT_EQ(mixer_.PlaceOverlayBitmap(0, 0, 10, 10, 0, 1.0f), E_FAIL);
  mixer_.CloseVMR();
  EXPECT_EQ(mixer_.ControlRenderer(1, alpha0), E_FAIL);
  float ranges[16];
  EXPECT_EQ(mixer_.GetProcAmpRanges(ranges), E_FAIL);
}

TEST_F(MixerControlsTest, ColourRangesComeInJavasOrder) {
  float ranges[16] = {};
  ASSERT_EQ(mixer_.GetProcAmpRanges(ranges), S_OK);
  // contrast, brightness, hue, saturation: minimum, maximum, default (the steps vary).
  const float want[4][3] = {{0, 10, 1}, {-100, 100, 0}, {-180, 180, 0}, {0, 10, 1}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(ranges[4 * i], want[i][0]) << i;
    EXPECT_EQ(ranges[4 * i + 1], want[i][1]) << i;
    EXPECT_EQ(ranges[4 * i + 2], want[i][2]) << i;
    EXPECT_GT(ranges[4 * i + 3], 0.0f) << i;
  }
}

TEST_F(MixerControlsTest, TheBitmapLayerKeysPlacesAndFreesItsOwnObjects) {
  const zel_control::GdiObjectCounts before = zel_control::GdiObjects();
  struct Key {
    int java;
    DWORD flags;
    COLORREF stored;
  };
  // Java's 0xRRGGBB becomes a COLORREF 0x00BBGGRR; -1 keys nothing.
  for (const Key& k : {Key{0xFF0000, VMR9AlphaBitmap_hDC | VMR9AlphaBitmap_SrcColorKey, 0x0000FF},
                       Key{0x123456, VMR9AlphaBitmap_hDC | VMR9AlphaBitmap_SrcColorKey, 0x563412},
                       Key{-1, VMR9AlphaBitmap_hDC, 0xFFFFFF}}) {
    SCOPED_TRACE(k.java);
    ASSERT_EQ(SetLayer(k.java, 0.75f), S_OK);
    const VMR9AlphaBitmap p = Layer();
    EXPECT_EQ(p.dwFlags & ~static_cast<DWORD>(VMR9AlphaBitmap_SrcRect), k.flags);
    EXPECT_EQ(p.clrSrcKey & 0xFFFFFF, k.stored);
    EXPECT_FLOAT_EQ(p.fAlpha, 0.75f);
    EXPECT_FLOAT_EQ(p.rDest.right, 1.0f);
    EXPECT_EQ(mixer_.bitmapWidth, 2);
  }
  // Each new layer gives back the DIB and DC of the one before: one of each is kept.
  zel_control::GdiObjectCounts now = zel_control::GdiObjects();
  EXPECT_EQ(now.bitmaps, before.bitmaps + 1);
  EXPECT_EQ(now.dcs, before.dcs + 1);

  ASSERT_EQ(mixer_.PlaceOverlayBitmap(160, 120, 320, 240, 0x00FF00, 0.5f), S_OK);
  VMR9AlphaBitmap p = Layer();
  EXPECT_FLOAT_EQ(p.rDest.left, 0.25f);
  EXPECT_FLOAT_EQ(p.rDest.bottom, 0.75f);
  EXPECT_EQ(p.clrSrcKey, static_cast<COLORREF>(0x00FF00));
  EXPECT_FLOAT_EQ(p.fAlpha, 0.5f);

  // New pixels in place: keyed unless -1; too few pixels for the layer are refused.
  static const BYTE pixels[16] = {};
  EXPECT_EQ(mixer_.UpdateAlphaBitmap(pixels, 15, 0, 1.0f), E_FAIL);
  ASSERT_EQ(mixer_.UpdateAlphaBitmap(pixels, sizeof pixels, -1, 1.0f), S_OK);
  EXPECT_EQ(Layer().dwFlags & VMR9AlphaBitmap_SrcColorKey, 0u);
  ASSERT_EQ(mixer_.UpdateAlphaBitmap(pixels, sizeof pixels, 0x00FF00, 1.0f), S_OK);
  EXPECT_NE(Layer().dwFlags & VMR9AlphaBitmap_SrcColorKey, 0u);
  // Without pixels the key turns black and the parameters apply again; the layer stays placed.
  ASSERT_EQ(mixer_.UpdateAlphaBitmap(nullptr, 0, 0x00FF00, 1.0f), S_OK);
  EXPECT_EQ(Layer().clrSrcKey, 0u);
  EXPECT_FLOAT_EQ(Layer().rDest.left, 0.25f);
  now = zel_control::GdiObjects();
  EXPECT_EQ(now.bitmaps, before.bitmaps + 1);  // the update's own DIB and DC are gone
  EXPECT_EQ(now.dcs, before.dcs + 1);

  mixer_.CloseVMR();
  now = zel_control::GdiObjects();
  EXPECT_EQ(now.bitmaps, before.bitmaps);
  EXPECT_EQ(now.dcs, before.dcs);
}

// ---- from Java ----

using vmr_test::JavaVmrTest;
using vmr_test::kHeight;
using vmr_test::kNoAutoRun;
using vmr_test::kVmr9;
using vmr_test::kWidth;

TEST_F(JavaVmrTest, AMoviePlaysInsideItsComponentsWindowAndTeardownLetsTheRendererGo) {
  const long graphs = zel_control::LiveFilterGraphCount();
  ASSERT_TRUE(Bind(kVmr9));
  CComPtr<IBaseFilter> vmr = Renderer();
  ASSERT_NE(vmr, nullptr);
  zel_control::MixingRendererState s = State(vmr);
  EXPECT_EQ(s.renderingMode, static_cast<DWORD>(VMR9Mode_Windowless));
  EXPECT_EQ(s.streams, 4u);
  ASSERT_NE(s.clippingWindow, nullptr);
  jobject component = ComponentOf(s.clippingWindow);
  EXPECT_TRUE(zel_test::Env()->IsSameObject(component, movie()));
  zel_test::Env()->DeleteLocalRef(component);
  // The windowless renderer has no window to measure: the size Java gave is the video's area.
  EXPECT_EQ(s.destination.right, kWidth);
  EXPECT_EQ(s.destination.bottom, kHeight);
  // The renderer draws through the window itself; the drawing surface is not left locked.
  zel_control::JawtSurfaceState surface;
  ASSERT_TRUE(zel_control::JawtSurfaceOf(s.clippingWindow, &surface));
  EXPECT_EQ(surface.lockCount, 0);
  EXPECT_EQ(surface.openInfos, 0);
  EXPECT_EQ(surface.foreignUnlocks, 0);

  ASSERT_EQ(zel_test::CallInt(movie(), "start", "()I"), 0);
  ASSERT_TRUE(AwaitPresented(vmr, 2));
  zel_control::Pixels px;
  ASSERT_TRUE(zel_control::WindowPixels(s.clippingWindow, &px));
  ASSERT_EQ(px.width, kWidth);
  ASSERT_EQ(px.height, kHeight);
  bool matched = false;
  for (int n = 0; n < video_.frames && !matched; ++n) {
    bool all = true;
    for (int y = 0; y < kHeight && all; y += 3) {
      for (int x = 0; x < kWidth && all; x += 5) {
        const zel_test::Rgb c = zel_test::PatternPixel(n, x, y, kWidth, kHeight);
        all = px.At(x, y) == ((uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b);
      }
    }
    matched = all;
  }
  EXPECT_TRUE(matched) << "the window shows none of the file's frames";

  // Teardown alone (the native object stays until dispose): only this test's reference is
  // left, the mixer, the graph and the process-wide controls have let go of the renderer.
  ASSERT_TRUE(zel_test::CallBoolean(movie(), "release", "()Z"));
  EXPECT_EQ(Refs(vmr), 1u);
  vmr.Release();
  EXPECT_EQ(zel_control::LiveFilterGraphCount(), graphs);
  ASSERT_TRUE(zel_control::JawtSurfaceOf(s.clippingWindow, &surface));
  EXPECT_EQ(surface.openSurfaces, 0);
  Close();
}

TEST_F(JavaVmrTest, InputsComeFromJavasPreference) {
  struct Case {
    const char* preference;  // null: not set
    DWORD streams;
  };
  const Case cases[] = {{"8", 8}, {"4", 4}, {nullptr, 4}, {"2", 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.preference != nullptr ? c.preference : "unset");
    SetPreference("VMR_Inputs", c.preference);
    ASSERT_TRUE(Bind(kVmr9 | kNoAutoRun));
    CComPtr<IBaseFilter> vmr = Renderer();
    ASSERT_NE(vmr, nullptr);
    EXPECT_EQ(State(vmr).streams, c.streams);
    CComPtr<IPin> input0;
    CComPtr<IPin> peer;
    ASSERT_EQ(vmr->FindPin(L"VMR Input0", &input0), S_OK);
    EXPECT_EQ(input0->ConnectedTo(&peer), S_OK);  // the video goes to the first input
    vmr.Release();
    Close();
  }
}

TEST_F(JavaVmrTest, NoAutoRunLeavesTheGraphStoppedUntilTheDestinationIsSet) {
  ASSERT_TRUE(Bind(kVmr9 | kNoAutoRun));
  ASSERT_EQ(zel_test::CallInt(movie(), "start", "()I"), 0);
  CComPtr<IBaseFilter> vmr = Renderer();
  ASSERT_NE(vmr, nullptr);
  FILTER_STATE state = State_Running;
  ASSERT_EQ(vmr->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Stopped);

  zel_test::CallVoid(movie(), "setDestinationRect", "(IIII)V", 5, 7, 32, 24);
  zel_control::MixingRendererState s = State(vmr);
  EXPECT_EQ(s.destination.left, 0);  // the place in the window is always its corner
  EXPECT_EQ(s.destination.top, 0);
  EXPECT_EQ(s.destination.right, 32);
  EXPECT_EQ(s.destination.bottom, 24);
  ASSERT_EQ(vmr->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Running);
  EXPECT_TRUE(AwaitPresented(vmr, 1));
}

TEST_F(JavaVmrTest, FillBufferHandsJavaTheCurrentPicture) {
  ASSERT_TRUE(Bind(kVmr9 | kNoAutoRun));
  // Paused on the first frame, which the renderer holds and shows.
  ASSERT_EQ(zel_test::CallInt(movie(), "play", "(F)I", 0.0), 0);
  CComPtr<IBaseFilter> vmr = Renderer();
  ASSERT_NE(vmr, nullptr);
  FILTER_STATE state = State_Stopped;
  ASSERT_EQ(vmr->GetState(5000, &state), S_OK);
  ASSERT_EQ(state, State_Paused);

  JNIEnv* env = zel_test::Env();
  auto format = static_cast<jintArray>(zel_test::CallObject(movie(), "getFormat", "()[I"));
  ASSERT_NE(format, nullptr);
  jint info[7] = {};
  env->GetIntArrayRegion(format, 0, 7, info);
  EXPECT_EQ(info[0], kWidth);  // the picture's size, which Java sizes its array by
  EXPECT_EQ(info[1], kHeight);

  const jsize size = kWidth * kHeight * 4;
  jbyteArray buffer = env->NewByteArray(size);
  const jint position = zel_test::CallInt(movie(), "getTime", "()I");
  EXPECT_EQ(zel_test::CallInt(movie(), "fillBuffer", "([B)I", buffer), position);
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  env->GetByteArrayRegion(buffer, 0, size, reinterpret_cast<jbyte*>(bytes.data()));
  int wrong = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const vmr_test::ImagePixel want = Expected(0, x, y);
      const uint8_t* p = &bytes[(static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)) * 4];
      if (p[0] != want.inverseAlpha || p[1] != want.b || p[2] != want.g || p[3] != want.r) {
        if (++wrong <= 3) ADD_FAILURE() << "pixel " << x << "," << y;
      }
    }
  }
  EXPECT_EQ(wrong, 0);

  // An array too short for the picture is left alone.
  jbyteArray shorter = env->NewByteArray(size - 1);
  EXPECT_EQ(zel_test::CallInt(movie(), "fillBuffer", "([B)I", shorter), -1);
  std::vector<jbyte> untouched(static_cast<size_t>(size - 1), 1);
  env->GetByteArrayRegion(shorter, 0, size - 1, untouched.data());
  EXPECT_EQ(untouched, std::vector<jbyte>(static_cast<size_t>(size - 1), 0));
  env->DeleteLocalRef(shorter);
  env->DeleteLocalRef(buffer);
  env->DeleteLocalRef(format);
}

}  // namespace
