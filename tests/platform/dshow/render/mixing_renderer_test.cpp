// The "Video Mixing Renderer 9": its inputs and configuration, the windowless control, the
// mixed picture and what it draws into the clipping window, presentation and completion over
// several inputs, and its place in intelligent connection.
#include <dvdmedia.h>
#include <vmr9.h>

#include <chrono>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "control/com.h"
#include "control/desktop.h"
#include "control/render.h"
#include "render_test_support.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"
#include "support/test_window.h"

// Rectangles compared and printed by value (found by argument lookup: RECT is a global type).
inline bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline void PrintTo(const RECT& r, std::ostream* os) {
  *os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace zel_test {
namespace {

// ---- Pictures ---------------------------------------------------------------------------------

// Pixel (x, y), counted from the top, of a bottom-up RGB frame, as 0x00RRGGBB.
uint32_t FramePixel(const std::vector<BYTE>& frame, LONG width, LONG height, WORD bits, LONG x, LONG y) {
  const size_t stride = static_cast<size_t>(FrameBytes(width, 1, bits));
  const size_t at = static_cast<size_t>(height - 1 - y) * stride + static_cast<size_t>(x) * (bits / 8);
  return (static_cast<uint32_t>(frame[at + 2]) << 16) | (static_cast<uint32_t>(frame[at + 1]) << 8) | frame[at];
}

// A packed DIB as GetCurrentImage hands it out, copied and freed.
struct Dib {
  BITMAPINFOHEADER header{};
  std::vector<BYTE> bits;

  // Pixel (x, y), counted from the top, of the bottom-up 32-bit rows, as 0x00RRGGBB.
  uint32_t At(LONG x, LONG y) const {
    const size_t at = (static_cast<size_t>(header.biHeight - 1 - y) * header.biWidth + x) * 4;
    return (static_cast<uint32_t>(bits[at + 2]) << 16) | (static_cast<uint32_t>(bits[at + 1]) << 8) | bits[at];
  }
  bool FourthBytesZero() const {
    for (size_t i = 3; i < bits.size(); i += 4) {
      if (bits[i] != 0) return false;
    }
    return true;
  }
};

HRESULT CurrentImage(IVMRWindowlessControl9* wc, Dib* out) {
  BYTE* dib = nullptr;
  const HRESULT hr = wc->GetCurrentImage(&dib);
  if (FAILED(hr)) return hr;
  std::memcpy(&out->header, dib, sizeof out->header);
  const size_t bytes = static_cast<size_t>(out->header.biWidth) * std::abs(out->header.biHeight) * 4;
  out->bits.assign(dib + out->header.biSize, dib + out->header.biSize + bytes);
  CoTaskMemFree(dib);
  return hr;
}

// A visible popup window of a plain class: what an application hands over as clipping window.
HWND MakeWindow(int width, int height) {
  return zel_test::MakeTestWindow(L"video", WS_POPUP | WS_VISIBLE, 50, 50, width, height);
}

std::vector<std::wstring> PinNames(IBaseFilter* filter) {
  std::vector<std::wstring> names;
  ATL::CComPtr<IEnumPins> pins;
  filter->EnumPins(&pins);
  ATL::CComPtr<IPin> pin;
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_INFO info{};
    pin->QueryPinInfo(&info);
    if (info.pFilter != nullptr) info.pFilter->Release();
    names.push_back(info.dir == PINDIR_INPUT ? info.achName : L"(output)");
    pin = nullptr;
  }
  return names;
}

std::vector<std::wstring> InputNames(int count) {
  std::vector<std::wstring> names;
  for (int i = 0; i < count; ++i) names.push_back(L"VMR Input" + std::to_wstring(i));
  return names;
}

// Polls (real time) until cond holds; false when it never did.
bool Eventually(const std::function<bool()>& cond) {
  for (int i = 0; i < 10000; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return cond();
}

// ---- Fixture ----------------------------------------------------------------------------------

class MixingRendererTest : public RenderGraphTest {
 protected:
  void TearDown() override {
    // Stopped first, so no streaming thread draws into a window being destroyed.
    if (control_ != nullptr) control_->Stop();
    for (HWND w : windows_) DestroyWindow(w);
    windows_.clear();
    RenderGraphTest::TearDown();
  }

  // The mixer added under its own name, in `mode`.
  ATL::CComPtr<IBaseFilter> AddMixer(DWORD mode) {
    ATL::CComPtr<IBaseFilter> vmr = Create(CLSID_VideoMixingRenderer9);
    if (vmr == nullptr) return nullptr;
    EXPECT_EQ(S_OK, graph_->AddFilter(vmr, L"Video Mixing Renderer 9"));
    ATL::CComQIPtr<IVMRFilterConfig9> config(vmr);
    EXPECT_NE(nullptr, config.p);
    if (config != nullptr) {
      EXPECT_EQ(S_OK, config->SetRenderingMode(mode));
    }
    return vmr;
  }

  static ATL::CComPtr<IPin> Input(IBaseFilter* vmr, int n) {
    ATL::CComPtr<IPin> pin;
    vmr->FindPin((L"VMR Input" + std::to_wstring(n)).c_str(), &pin);
    return pin;
  }

  HRESULT ConnectTo(IBaseFilter* source, IBaseFilter* vmr, int input) {
    ATL::CComPtr<IPin> out = Pin(source, PINDIR_OUTPUT);
    ATL::CComPtr<IPin> in = Input(vmr, input);
    if (out == nullptr || in == nullptr) return E_FAIL;
    return graph_->ConnectDirect(out, in, nullptr);
  }

  static zel_control::MixingRendererState State(IBaseFilter* vmr) {
    zel_control::MixingRendererState s;
    EXPECT_TRUE(zel_control::MixingRendererStateOf(vmr, &s));
    return s;
  }

  HWND Window(int width, int height) {
    HWND w = MakeWindow(width, height);
    EXPECT_NE(nullptr, w);
    windows_.push_back(w);
    return w;
  }

  std::vector<std::wstring> FilterNames() {
    std::vector<std::wstring> names;
    ATL::CComPtr<IEnumFilters> e;
    graph_->EnumFilters(&e);
    ATL::CComPtr<IBaseFilter> f;
    while (e->Next(1, &f, nullptr) == S_OK) {
      FILTER_INFO info{};
      f->QueryFilterInfo(&info);
      if (info.pGraph != nullptr) info.pGraph->Release();
      names.push_back(info.achName);
      f = nullptr;
    }
    return names;
  }

  static std::wstring OwnerName(IPin* pin) {
    PIN_INFO pi{};
    if (pin == nullptr || FAILED(pin->QueryPinInfo(&pi)) || pi.pFilter == nullptr) return L"";
    FILTER_INFO fi{};
    pi.pFilter->QueryFilterInfo(&fi);
    if (fi.pGraph != nullptr) fi.pGraph->Release();
    pi.pFilter->Release();
    return fi.achName;
  }

  std::vector<HWND> windows_;
  TempDir dir_;
};

constexpr LONG kW = 16;
constexpr LONG kH = 8;

// ---- Inputs and configuration -----------------------------------------------------------------

TEST_F(MixingRendererTest, InputsFollowTheNumberOfStreamsUntilOneIsConnected) {
  ATL::CComPtr<IBaseFilter> vmr = AddMixer(VMR9Mode_Windowed);
  ASSERT_NE(nullptr, vmr.p);
  ATL::CComQIPtr<IVMRFilterConfig9> config(vmr);
  EXPECT_EQ(InputNames(4), PinNames(vmr));
  DWORD n = 0;
  ASSERT_EQ(S_OK, config->GetNumberOfStreams(&n));
  EXPECT_EQ(4u, n);

  struct Case {
    DWORD streams;
    HRESULT hr;
    int pins;  // afterwards
  };
  const Case cases[] = {{0, E_INVALIDARG, 4},  {MAX_MIXER_STREAMS + 1, E_INVALIDARG, 4}, {8, S_OK, 8},
                        {1, S_OK, 1},          {MAX_MIXER_STREAMS, S_OK, MAX_MIXER_STREAMS}, {3, S_OK, 3},
                        {8, S_OK, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.streams);
    EXPECT_EQ(c.hr, config->SetNumberOfStreams(c.streams));
    EXPECT_EQ(InputNames(c.pins), PinNames(vmr));
    ASSERT_EQ(S_OK, config->GetNumberOfStreams(&n));
    EXPECT_EQ(static_cast<DWORD>(c.pins), n);
    ATL::CComPtr<IPin> past;
    EXPECT_EQ(VFW_E_NOT_FOUND, vmr->FindPin((L"VMR Input" + std::to_wstring(c.pins)).c_str(), &past));
  }

  // The last of eight inputs takes a stream; from then on the configuration is fixed.
  ATL::CComPtr<IBaseFilter> source = MakeSource(VideoScript(1, kW, kH));
  Add(source, L"Source");
  ASSERT_EQ(S_OK, ConnectTo(source, vmr, 7));
  EXPECT_EQ(VFW_E_WRONG_STATE, config->SetNumberOfStreams(2));
  EXPECT_EQ(VFW_E_WRONG_STATE, config->SetNumberOfStreams(8));
  EXPECT_EQ(VFW_E_WRONG_STATE, config->SetRenderingMode(VMR9Mode_Windowless));
  EXPECT_EQ(InputNames(8), PinNames(vmr));
  EXPECT_EQ(8u, State(vmr).streams);
  DWORD mode = 0;
  ASSERT_EQ(S_OK, config->GetRenderingMode(&mode));
  EXPECT_EQ(static_cast<DWORD>(VMR9Mode_Windowed), mode);
}

TEST_F(MixingRendererTest, RenderingModesPreferencesAndTheInterfacesItOffers) {
  const long liveBefore = zel_control::LiveMixingRendererCount();
  ATL::CComPtr<IBaseFilter> vmr = Create(CLSID_VideoMixingRenderer9);
  EXPECT_EQ(liveBefore + 1, zel_control::LiveMixingRendererCount());
  ASSERT_NE(nullptr, vmr.p);
  Add(vmr, L"Video Mixing Renderer 9");
  ATL::CComQIPtr<IVMRFilterConfig9> config(vmr);
  ASSERT_NE(nullptr, config.p);
  DWORD mode = 0;
  ASSERT_EQ(S_OK, config->GetRenderingMode(&mode));
  EXPECT_EQ(static_cast<DWORD>(VMR9Mode_Windowed), mode);

  struct Case {
    DWORD mode;
    HRESULT hr;
    DWORD after;
  };
  const Case cases[] = {{VMR9Mode_Renderless, VFW_E_VMR_NO_AP_SUPPLIED, VMR9Mode_Windowed},
                        {0, E_INVALIDARG, VMR9Mode_Windowed},
                        {VMR9Mode_Windowed | VMR9Mode_Windowless, E_INVALIDARG, VMR9Mode_Windowed},
                        {8, E_INVALIDARG, VMR9Mode_Windowed},
                        {VMR9Mode_Windowless, S_OK, VMR9Mode_Windowless},
                        {VMR9Mode_Renderless, VFW_E_VMR_NO_AP_SUPPLIED, VMR9Mode_Windowless},
                        {VMR9Mode_Windowed, S_OK, VMR9Mode_Windowed},
                        {VMR9Mode_Windowless, S_OK, VMR9Mode_Windowless}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    EXPECT_EQ(c.hr, config->SetRenderingMode(c.mode));
    ASSERT_EQ(S_OK, config->GetRenderingMode(&mode));
    EXPECT_EQ(c.after, mode);
    EXPECT_EQ(c.after, State(vmr).renderingMode);
  }

  DWORD prefs = 7;
  ASSERT_EQ(S_OK, config->GetRenderingPrefs(&prefs));
  EXPECT_EQ(0u, prefs);
  EXPECT_EQ(S_OK, config->SetRenderingPrefs(RenderPrefs9_DoNotRenderBorder));
  EXPECT_EQ(E_INVALIDARG, config->SetRenderingPrefs(0x2));
  ASSERT_EQ(S_OK, config->GetRenderingPrefs(&prefs));
  EXPECT_EQ(static_cast<DWORD>(RenderPrefs9_DoNotRenderBorder), prefs);
  EXPECT_EQ(E_NOTIMPL, config->SetImageCompositor(nullptr));

  // A renderer with no window of its own: the graph's window forwarding never reaches it.
  ATL::CComPtr<IBaseFilter> source = MakeSource(VideoScript(1, kW, kH));
  Add(source, L"Source");
  ASSERT_EQ(S_OK, ConnectTo(source, vmr, 0));
  ATL::CComPtr<IVideoWindow> ownWindow;
  ATL::CComPtr<IBasicVideo> ownVideo;
  EXPECT_EQ(E_NOINTERFACE, vmr->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&ownWindow)));
  EXPECT_EQ(E_NOINTERFACE, vmr->QueryInterface(IID_IBasicVideo, reinterpret_cast<void**>(&ownVideo)));
  ATL::CComQIPtr<IAMFilterMiscFlags> flags(vmr);
  ASSERT_NE(nullptr, flags.p);
  EXPECT_NE(0u, flags->GetMiscFlags() & AM_FILTER_MISC_FLAGS_IS_RENDERER);
  ATL::CComQIPtr<IVideoWindow> graphWindow(graph_);
  ASSERT_NE(nullptr, graphWindow.p);
  LONG width = 0;
  EXPECT_EQ(E_NOINTERFACE, graphWindow->get_Width(&width));

  // Out of the graph and released by everyone, it is gone.
  ASSERT_EQ(S_OK, graph_->RemoveFilter(vmr));
  config.Release();
  flags.Release();
  vmr.Release();
  EXPECT_EQ(liveBefore, zel_control::LiveMixingRendererCount());
}

TEST_F(MixingRendererTest, TakesUncompressedRgbVideoOnly) {
  ATL::CComPtr<IBaseFilter> vmr = AddMixer(VMR9Mode_Windowless);
  auto bmi = [](CMediaType& mt) -> BITMAPINFOHEADER& {
    return reinterpret_cast<VIDEOINFOHEADER*>(mt.Format())->bmiHeader;
  };
  struct Case {
    const char* name;
    CMediaType type;
    bool accepted;
  };
  auto spoilt = [](CMediaType mt, const std::function<void(CMediaType&)>& spoil) {
    spoil(mt);
    return mt;
  };
  const Case cases[] = {
      {"rgb24 bottom-up", VideoType(kW, kH, 24), true},
      {"rgb32 top-down", VideoType(kW, -kH, 32), true},
      {"videoinfo2", VideoInfo2Type(kW, kH, 16, 9), true},
      {"yuy2", spoilt(VideoType(kW, kH), [](CMediaType& mt) { mt.subtype = MEDIASUBTYPE_YUY2; }), false},
      {"bit count mismatch", spoilt(VideoType(kW, kH), [&](CMediaType& mt) { bmi(mt).biBitCount = 32; }), false},
      {"bitfields",
       spoilt(VideoType(kW, kH, 32), [&](CMediaType& mt) { bmi(mt).biCompression = BI_BITFIELDS; }), false},
      {"zero height", spoilt(VideoType(kW, kH), [&](CMediaType& mt) { bmi(mt).biHeight = 0; }), false},
      {"negative width", spoilt(VideoType(kW, kH), [&](CMediaType& mt) { bmi(mt).biWidth = -kW; }), false},
      {"short format block",
       spoilt(VideoType(kW, kH), [](CMediaType& mt) { mt.cbFormat = sizeof(VIDEOINFOHEADER) - 1; }), false},
      {"audio", spoilt(VideoType(kW, kH), [](CMediaType& mt) { mt.majortype = MEDIATYPE_Audio; }), false},
  };
  ATL::CComPtr<IPin> in = Input(vmr, 0);
  for (const Case& c : cases) {
    EXPECT_EQ(c.accepted ? S_OK : S_FALSE, in->QueryAccept(&c.type)) << c.name;
  }
}

// ---- Windowless control -----------------------------------------------------------------------

TEST_F(MixingRendererTest, WindowlessControlAnswersOnlyInWindowlessModeAndChecksItsArguments) {
  ATL::CComPtr<IBaseFilter> vmr = AddMixer(VMR9Mode_Windowed);
  ASSERT_NE(nullptr, vmr.p);
  ATL::CComQIPtr<IVMRWindowlessControl9> wc(vmr);
  ASSERT_NE(nullptr, wc.p);
  HWND window = Window(40, 30);
  LONG a = 0, b = 0, c = 0, d = 0;
  RECT src{}, dst{0, 0, 40, 30};
  DWORD mode = 0;
  COLORREF colour = 0;
  BYTE* dib = nullptr;
  struct Call {
    const char* name;
    std::function<HRESULT()> call;
  };
  const Call calls[] = {
      {"GetNativeVideoSize", [&] { return wc->GetNativeVideoSize(&a, &b, &c, &d); }},
      {"GetMinIdealVideoSize", [&] { return wc->GetMinIdealVideoSize(&a, &b); }},
      {"GetMaxIdealVideoSize", [&] { return wc->GetMaxIdealVideoSize(&a, &b); }},
      {"SetVideoPosition", [&] { return wc->SetVideoPosition(nullptr, &dst); }},
      {"GetVideoPosition", [&] { return wc->GetVideoPosition(&src, &dst); }},
      {"GetAspectRatioMode", [&] { return wc->GetAspectRatioMode(&mode); }},
      {"SetAspectRatioMode", [&] { return wc->SetAspectRatioMode(VMR9ARMode_LetterBox); }},
      {"SetVideoClippingWindow", [&] { return wc->SetVideoClippingWindow(window); }},
      {"RepaintVideo", [&] { return wc->RepaintVideo(window, GetDC(window)); }},
      {"DisplayModeChanged", [&] { return wc->DisplayModeChanged(); }},
      {"GetCurrentImage", [&] { return wc->GetCurrentImage(&dib); }},
      {"SetBorderColor", [&] { return wc->SetBorderColor(RGB(1, 2, 3)); }},
      {"GetBorderColor", [&] { return wc->GetBorderColor(&colour); }},
  };
  for (const Call& call : calls) EXPECT_EQ(VFW_E_WRONG_STATE, call.call()) << call.name;
  EXPECT_EQ(nullptr, dib);
  zel_control::MixingRendererState state = State(vmr);
  EXPECT_EQ(nullptr, state.clippingWindow);
  EXPECT_EQ(0, state.repaints);
  EXPECT_EQ(0, state.displayModeChanges);

  ATL::CComQIPtr<IVMRFilterConfig9> config(vmr);
  ASSERT_EQ(S_OK, config->SetRenderingMode(VMR9Mode_Windowless));
  HWND gone = MakeWindow(10, 10);
  DestroyWindow(gone);
  EXPECT_EQ(E_INVALIDARG, wc->SetVideoClippingWindow(nullptr));
  EXPECT_EQ(E_INVALIDARG, wc->SetVideoClippingWindow(gone));
  EXPECT_EQ(S_OK, wc->SetVideoClippingWindow(window));
  EXPECT_EQ(E_POINTER, wc->SetVideoPosition(&src, nullptr));
  const RECT inverted{10, 0, 5, 10};
  EXPECT_EQ(E_INVALIDARG, wc->SetVideoPosition(nullptr, &inverted));
  const RECT emptySource{0, 0, 0, 8};
  EXPECT_EQ(E_INVALIDARG, wc->SetVideoPosition(&emptySource, &dst));
  EXPECT_EQ(E_INVALIDARG, wc->SetAspectRatioMode(2));
  ASSERT_EQ(S_OK, wc->GetAspectRatioMode(&mode));
  EXPECT_EQ(static_cast<DWORD>(VMR9ARMode_None), mode);
  EXPECT_EQ(S_OK, wc->SetBorderColor(RGB(1, 2, 3)));
  ASSERT_EQ(S_OK, wc->GetBorderColor(&colour));
  EXPECT_EQ(RGB(1, 2, 3), colour);
  EXPECT_EQ(S_OK, wc->DisplayModeChanged());
  // Nothing to show yet: not connected, then connected with nothing presented.
  EXPECT_EQ(VFW_E_NOT_CONNECTED, wc->GetCurrentImage(&dib));
  EXPECT_EQ(VFW_E_NOT_CONNECTED, wc->GetNativeVideoSize(&a, &b, &c, &d));
  ATL::CComPtr<IBaseFilter> source = MakeSource(VideoScript(1, kW, kH));
  Add(source, L"Source");
  ASSERT_EQ(S_OK, ConnectTo(source, vmr, 0));
  EXPECT_EQ(E_FAIL, wc->GetCurrentImage(&dib));
  EXPECT_EQ(nullptr, dib);

  state = State(vmr);
  EXPECT_EQ(window, state.clippingWindow);
  EXPECT_EQ(1, state.displayModeChanges);
}

// The native size and aspect come from input 0's format; positions are kept as given, the
// source defaulting to the whole video and checked against it.
TEST_F(MixingRendererTest, NativeSizeAspectAndVideoPosition) {
  struct Case {
    const char* name;
    CMediaType type;
    LONG arX, arY;
  };
  const Case cases[] = {{"videoinfo", VideoType(32, -18), 32, 18},
                        {"videoinfo2 4:3", VideoInfo2Type(32, 18, 4, 3), 4, 3},
                        {"videoinfo2 without aspect", VideoInfo2Type(32, 18, 0, 0), 32, 18}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ATL::CComPtr<IBaseFilter> vmr = AddMixer(VMR9Mode_Windowless);
    ATL::CComQIPtr<IVMRWindowlessControl9> wc(vmr);
    SourceScript script = VideoScript(1, 32, 18);
    script.type = c.type;
    ATL::CComPtr<IBaseFilter> source = MakeSource(script);
    Add(source, L"Source");
    ASSERT_EQ(S_OK, ConnectTo(source, vmr, 0));

    LONG w = 0, h = 0, ax = 0, ay = 0;
    ASSERT_EQ(S_OK, wc->GetNativeVideoSize(&w, &h, &ax, &ay));
    EXPECT_EQ(32, w);
    EXPECT_EQ(18, h);
    EXPECT_EQ(c.arX, ax);
    EXPECT_EQ(c.arY, ay);
    LONG minW = 0, minH = 0, maxW = 0, maxH = 0;
    ASSERT_EQ(S_OK, wc->GetMinIdealVideoSize(&minW, &minH));
    ASSERT_EQ(S_OK, wc->GetMaxIdealVideoSize(&maxW, &maxH));
    EXPECT_LE(minW, maxW);
    EXPECT_LE(minH, maxH);
    EXPECT_GE(maxW, 32);
    EXPECT_GE(maxH, 18);

    RECT src{}, dst{};
    ASSERT_EQ(S_OK, wc->GetVideoPosition(&src, &dst));
    EXPECT_EQ((RECT{0, 0, 32, 18}), src);
    EXPECT_EQ((RECT{0, 0, 0, 0}), dst);
    const RECT outside{0, 0, 33, 18};
    const RECT part{4, 2, 20, 10};
    const RECT target{5, 6, 105, 206};
    EXPECT_EQ(E_INVALIDARG, wc->SetVideoPosition(&outside, &target));
    ASSERT_EQ(S_OK, wc->SetVideoPosition(&part, &target));
    ASSERT_EQ(S_OK, wc->GetVideoPosition(&src, &dst));
    EXPECT_EQ(part, src);
    EXPECT_EQ(target, dst);
    // Either rectangle alone.
    RECT only{};
    ASSERT_EQ(S_OK, wc->GetVideoPosition(nullptr, &only));
    EXPECT_EQ(target, only);
    EXPECT_EQ(E_POINTER, wc->GetVideoPosition(nullptr, nullptr));
    ASSERT_EQ(S_OK, wc->SetVideoPosition(nullptr, &target));
    ASSERT_EQ(S_OK, wc->GetVideoPosition(&src, nullptr));
    EXPECT_EQ((RECT{0, 0, 32, 18}), src);
    const zel_control::MixingRendererState state = State(vmr);
    EXPECT_EQ((RECT{0, 0, 32, 18}), state.source);
    EXPECT_EQ(target, state.destination);
  }
}

// ---- Pictures in the window and the current image ---------------------------------------------

TEST_F(MixingRendererTest, DrawsEachFrameIntoTheClippingWindowAtTheDestination) {
  ATL::CComPtr<IBaseFilter> vmr = AddMixer(VMR9Mode_Windowless);
  ATL::CComQIPtr<IVMRWindowlessControl9> wc(vmr);
  HWND window = Window(80, 60);
  ASSERT_EQ(S_OK, wc->SetVideoClippingWindow(window));
  // Twice the video's size, away from the corner.
  const RECT dest{10, 20, 10 + 2 * kW, 20 + 2 * kH};
  ASSERT_EQ(S_OK, wc->SetVideoPosition(nullptr, &dest));
  ATL::CComPtr<IBaseFilter> source = MakeSource(VideoScript(3, kW, kH));
  Add(source, L"Source");
  ASSERT_EQ(S_OK, ConnectTo(source, vmr, 0));
  ASSERT_GE(control_->Run(), 0);
  ASSERT_TRUE(WaitForEvent(EC_COMPLETE));
  EXPECT_EQ(3, State(vmr).presented.at(0));

  const std::vector<BYTE> last = FramePattern(2, FrameBytes(kW, kH));
  zel_control::Pixels px;
  ASSERT_TRUE(zel_control::WindowPixels(window, &px));
  ASSERT_EQ(80, px.width);
  ASSERT_EQ(60, px.height);
  for (int y = 0; y < px.height; ++y) {
    for (int x = 0; x < px.width; ++x) {
      const bool inside = x >= dest.left && x < dest.right && y >= dest.top && y < dest.bottom;
      const uint32_t want = inside ? FramePixel(last, kW, kH, 24, (x - dest.left) / 2, (y - dest.top) / 2) : 0u;
      ASSERT_EQ(want, px.At(x, y)) << x << "," << y;
    }
  }

  // Letterboxed in a wide destination: the 2:1 picture in the middle of the top 16 rows, the
  // border colour on either side; RepaintVideo draws the last picture again.
  ASSERT_EQ(S_OK, wc->SetAspectRatioMode(VMR9ARMode_LetterBox));
  ASSERT_EQ(S_OK, wc->SetBorderColor(RGB(200, 0, 0)));
  const RECT wide{0, 0, 80, 16};
  ASSERT_EQ(S_OK, wc->SetVideoPosition(nullptr, &wide));
  HDC dc = GetDC(window);
  ASSERT_EQ(S_OK, wc->RepaintVideo(window, dc));
  ReleaseDC(window, dc);
  ASSERT_TRUE(zel_control::WindowPixels(window, &px));
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 80; ++x) {
      const bool picture = x >= 24 && x < 56;
      const uint32_t want = picture ? FramePixel(last, kW, kH, 24, (x - 24) / 2, y / 2) : 0xC80000u;
      ASSERT_EQ(want, px.At(x, y)) << x << "," << y;
    }
  }
  // zel repaints into a fresh memory DC once it has attached the mixer.
  HDC memory = CreateCompatibleDC(nullptr);
  EXPECT_EQ(S_OK, wc->RepaintVideo(window, memory));
  DeleteDC(memory);
  EXPECT_EQ(E_POINTER, wc->RepaintVideo(window, nullptr));
  EXPECT_EQ(2, State(vmr).repaints);
}

TEST_F(MixingRendererTest, CurrentImageIsABottomUpDibOfTheLastFrameWithoutAlpha) {
  for (WORD bits : {24, 32}) {
    SCOPED_TRACE(bits);
    TearDown();
    SetUp();
    ATL::CComPtr<IBaseFilter> vmr = AddMixer(VMR9Mode_Windowless);
    ATL::CComQIPtr<IVMRWindowlessControl9> wc(vmr);
    // Top-down rows in the format: the picture must come out the same way up.
    SourceScript script = VideoScript(2, kW, kH, bits);
    reinterpret_cast<VIDEOINFOHEADER*>(script.type.Format())->bmiHeader.biHeight = -kH;
    ATL::CComPtr<IBaseFilter> source = MakeSource(script);
    Add(source, L"Source");
    ASSERT_EQ(S_OK, ConnectTo(source, vmr, 0));
    ASSERT_GE(control_->Run(), 0);
    ASSERT_TRUE(WaitForEvent(EC_COMPLETE));

    Dib image;
    ASSERT_EQ(S_OK, CurrentImage(wc, &image));
    EXPECT_EQ(40u, image.header.biSize);
    EXPECT_EQ(kW, image.header.biWidth);
    EXPECT_EQ(kH, image.header.biHeight);
    EXPECT_EQ(1, image.header.biPlanes);
    EXPECT_EQ(32, image.header.biBitCount);
    EXPECT_EQ(static_cast<DWORD>(BI_RGB), image.header.biCompression);
    const std::vector<BYTE> last = FramePattern(1, FrameBytes(kW, kH, bits));
    for (LONG y = 0; y < kH; ++y) {
      for (LONG x = 0; x < kW; ++x) {
        // Row y of the top-down frame is stored as row kH-1-y of a bottom-up one.
        ASSERT_EQ(FramePixel(last, kW, kH, bits, x, kH - 1 - y), image.At(x, y)) << x << "," << y;
      }
    }
    EXPECT_TRUE(image.FourthBytesZero());
  }
}

// ---- Several inputs ---------------------------------------------------------------------------

// Pausing waits for every connected input; the picture is the inputs' latest frames in input
// order; EC_COMPLETE comes once, when the last connected input has ended; seeking goes to
// input 0's upstream.
TEST_F(MixingRendererTest, InputsPauseMixAndCompleteTogether) {
  ATL::CComPtr<IBaseFilter> vmr = AddMixer(VMR9Mode_Windowless);
  ATL::CComQIPtr<IVMRWindowlessControl9> wc(vmr);
  // Input 0: one 16 x 8 frame; input 1: nothing at all; input 2: one 8 x 4 frame of 32 bits.
  // None of the sources ends its stream: the test ends each input itself.
  auto held = [](SourceScript s) {
    s.held = std::make_shared<std::atomic<bool>>(false);
    return s;
  };
  SourceScript first = held(VideoScript(1, kW, kH));
  first.seeking = std::make_shared<SourceScript::Seeking>();
  first.seeking->duration = 12345678;
  ATL::CComPtr<IBaseFilter> s0 = MakeSource(first);
  ATL::CComPtr<IBaseFilter> s1 = MakeSource(held(VideoScript(0, kW, kH)));
  ATL::CComPtr<IBaseFilter> s2 = MakeSource(held(VideoScript(1, kW / 2, kH / 2, 32)));
  Add(s0, L"Source 0");
  Add(s1, L"Source 1");
  Add(s2, L"Source 2");
  ASSERT_EQ(S_OK, ConnectTo(s0, vmr, 0));
  ASSERT_EQ(S_OK, ConnectTo(s1, vmr, 1));
  ASSERT_EQ(S_OK, ConnectTo(s2, vmr, 2));

  ASSERT_GE(control_->Pause(), 0);
  Dib image;
  const std::vector<BYTE> top = FramePattern(0, FrameBytes(kW / 2, kH / 2, 32));
  // Paused: input 2's frame is shown once it is held.
  ASSERT_TRUE(Eventually([&] {
    return CurrentImage(wc, &image) == S_OK && image.At(0, 0) == FramePixel(top, kW / 2, kH / 2, 32, 0, 0);
  }));
  OAFilterState fs;
  EXPECT_EQ(VFW_S_STATE_INTERMEDIATE, control_->GetState(0, &fs));  // input 1 has nothing yet
  EXPECT_EQ((std::vector<long>{0, 0, 0, 0}), State(vmr).presented);
  ASSERT_EQ(S_OK, Input(vmr, 1)->EndOfStream());
  EXPECT_EQ(S_OK, control_->GetState(200000, &fs));

  ASSERT_GE(control_->Run(), 0);
  ASSERT_TRUE(Eventually([&] { return State(vmr).presented == std::vector<long>{1, 0, 1, 0}; }));
  // Input 2's frame lies over input 0's, stretched to input 0's size.
  ASSERT_EQ(S_OK, CurrentImage(wc, &image));
  ASSERT_EQ(kW, image.header.biWidth);
  ASSERT_EQ(kH, image.header.biHeight);
  for (LONG y = 0; y < kH; ++y) {
    for (LONG x = 0; x < kW; ++x) {
      ASSERT_EQ(FramePixel(top, kW / 2, kH / 2, 32, x / 2, y / 2), image.At(x, y)) << x << "," << y;
    }
  }
  EXPECT_TRUE(image.FourthBytesZero());

  // End of stream reaches the graph only with the last input (each call delivers synchronously).
  ASSERT_EQ(S_OK, Input(vmr, 0)->EndOfStream());
  EXPECT_EQ(0, DrainCount(EC_COMPLETE));
  ASSERT_EQ(S_OK, Input(vmr, 2)->EndOfStream());
  EXPECT_EQ(1, DrainCount(EC_COMPLETE));

  // Paused again, a flush takes back input 2's end of stream: pausing waits for it again, and
  // the next run completes anew.
  ASSERT_GE(control_->Pause(), 0);
  EXPECT_EQ(S_OK, control_->GetState(0, &fs));
  ATL::CComPtr<IPin> in2 = Input(vmr, 2);
  ASSERT_EQ(S_OK, in2->BeginFlush());
  ASSERT_EQ(S_OK, in2->EndFlush());
  EXPECT_EQ(VFW_S_STATE_INTERMEDIATE, control_->GetState(0, &fs));
  ASSERT_EQ(S_OK, in2->EndOfStream());
  EXPECT_EQ(S_OK, control_->GetState(200000, &fs));
  ASSERT_GE(control_->Run(), 0);
  EXPECT_TRUE(WaitForEvent(EC_COMPLETE));

  ATL::CComQIPtr<IMediaSeeking> seeking(vmr);
  ASSERT_NE(nullptr, seeking.p);
  LONGLONG duration = 0;
  ASSERT_EQ(S_OK, seeking->GetDuration(&duration));
  EXPECT_EQ(12345678, duration);
}

// On the graph's clock each input's frames wait for their time; a late frame is still shown.
TEST_F(MixingRendererTest, PresentsOnTheClockAndShowsLateFrames) {
  ATL::CComPtr<IBaseFilter> vmr = AddMixer(VMR9Mode_Windowless);
  ATL::CComQIPtr<IVMRWindowlessControl9> wc(vmr);
  ATL::CComPtr<IBaseFilter> source = MakeSource(VideoScript(10, kW, kH));
  Add(source, L"Source");
  ASSERT_EQ(S_OK, ConnectTo(source, vmr, 0));
  // An audio renderer in the graph provides the clock.
  ATL::CComPtr<IBaseFilter> clockFilter = Create(CLSID_DSoundRender);
  Add(clockFilter, L"Default DirectSound Device");
  zel_control::SetClockManual(true);

  // The clock stands still: the first frame is cued all the same.
  ASSERT_TRUE(PauseAndAwaitCue());
  EXPECT_EQ(0, State(vmr).presented.at(0));

  ASSERT_GE(control_->Run(), 0);
  // Stream time 0 lies 10 ms after Run; 55 ms later frames 0 (0 ms) and 1 (40 ms) are due.
  ASSERT_TRUE(zel_control::WaitForClockSleepers(1));
  zel_control::AdvanceClockMs(65);
  ASSERT_TRUE(zel_control::WaitForClockSleepers(1));
  EXPECT_EQ(2, State(vmr).presented.at(0));
  Dib image;
  ASSERT_EQ(S_OK, CurrentImage(wc, &image));
  EXPECT_EQ(FramePixel(FramePattern(1, FrameBytes(kW, kH)), kW, kH, 24, 3, 2), image.At(3, 2));
  // Far past every frame's time: all of them are shown, then the stream completes.
  zel_control::AdvanceClockMs(1000);
  ASSERT_TRUE(WaitForEvent(EC_COMPLETE));
  EXPECT_EQ(10, State(vmr).presented.at(0));
}

// ---- Intelligent connection -------------------------------------------------------------------

// With the mixer already in the graph, RenderFile ends the video in its first input, directly
// from the splitter or through a decoder, and the file plays to the end.
TEST_F(MixingRendererTest, RenderFileUsesTheMixerInTheGraph) {
  struct Case {
    const char* name;
    const char* codec;  // "" for uncompressed RGB24
    bool topDown;
    const wchar_t* feeder;
  };
  const Case cases[] = {{"uncompressed bottom-up", "", false, L"AVI Splitter"},
                        {"uncompressed top-down", "", true, L"AVI Splitter"},
                        {"mpeg4", "mpeg4", false, L"Media Video Decoder"}};
  const VideoSpec video{32, 16, 25, 8};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    const std::string file = std::string(c.name).substr(0, 5) + (c.topDown ? "_td" : "") + ".avi";
    MediaFile f = std::string(c.codec).empty()
                      ? WriteUncompressedAvi(dir_.path(), file, video, false, AudioSpec(), c.topDown)
                      : WriteCompressed(dir_.path(), file, "avi", c.codec, "", video);
    if (f.skipped) {
      std::cout << "skipped " << c.name << ": " << f.error << "\n";
      continue;
    }
    ASSERT_TRUE(f.written) << f.error;
    ATL::CComPtr<IBaseFilter> vmr = AddMixer(VMR9Mode_Windowless);
    ATL::CComQIPtr<IVMRWindowlessControl9> wc(vmr);
    ASSERT_EQ(S_OK, graph_->RenderFile(f.path.wstring().c_str(), nullptr));

    ATL::CComPtr<IPin> peer;
    ASSERT_EQ(S_OK, Input(vmr, 0)->ConnectedTo(&peer));
    EXPECT_EQ(std::wstring(c.feeder), OwnerName(peer));
    for (const std::wstring& name : FilterNames()) EXPECT_NE(L"Video Renderer", name);

    ASSERT_GE(control_->Run(), 0);
    ASSERT_TRUE(WaitForEvent(EC_COMPLETE));
    EXPECT_EQ(video.frames, State(vmr).presented.at(0));
    Dib image;
    ASSERT_EQ(S_OK, CurrentImage(wc, &image));
    ASSERT_EQ(video.width, image.header.biWidth);
    ASSERT_EQ(video.height, image.header.biHeight);
    if (std::string(c.codec).empty()) {
      for (int y = 0; y < video.height; ++y) {
        for (int x = 0; x < video.width; ++x) {
          const Rgb p = PatternPixel(video.frames - 1, x, y, video.width, video.height);
          const uint32_t want = (static_cast<uint32_t>(p.r) << 16) | (static_cast<uint32_t>(p.g) << 8) | p.b;
          ASSERT_EQ(want, image.At(x, y)) << x << "," << y;
        }
      }
    }
  }
}

// MERIT_DO_NOT_USE: RenderFile never brings the mixer in, not even when the video renderer
// cannot be made and nothing else would take the video.
TEST_F(MixingRendererTest, RenderFileNeverAddsTheMixer) {
  MediaFile f = WriteUncompressedAvi(dir_.path(), "plain.avi", {32, 16, 25, 2}, false);
  ASSERT_TRUE(f.written) << f.error;
  auto mixers = [&] {
    int n = 0;
    ATL::CComPtr<IEnumFilters> e;
    graph_->EnumFilters(&e);
    ATL::CComPtr<IBaseFilter> filter;
    while (e->Next(1, &filter, nullptr) == S_OK) {
      CLSID clsid = GUID_NULL;
      filter->GetClassID(&clsid);
      if (IsEqualGUID(clsid, CLSID_VideoMixingRenderer9)) ++n;
      filter = nullptr;
    }
    return n;
  };
  ASSERT_EQ(S_OK, graph_->RenderFile(f.path.wstring().c_str(), nullptr));
  EXPECT_EQ(0, mixers());
  const std::vector<std::wstring> names = FilterNames();
  EXPECT_NE(names.end(), std::find(names.begin(), names.end(), std::wstring(L"Video Renderer")));

  TearDown();
  SetUp();
  zel_control::FailClassCreation(CLSID_VideoRenderer, E_FAIL);
  const HRESULT hr = graph_->RenderFile(f.path.wstring().c_str(), nullptr);
  zel_control::FailClassCreation(CLSID_VideoRenderer, S_OK);
  EXPECT_NE(S_OK, hr);
  EXPECT_EQ(0, mixers());
}

}  // namespace
}  // namespace zel_test

// ---- Mixing controls and the bitmap layer -----------------------------------------------------

namespace zel_test {
namespace {

// A source that holds one frame of one colour (0x00RRGGBB) and never ends its stream.
SourceScript SolidScript(LONG width, LONG height, uint32_t colour) {
  SourceScript s = VideoScript(1, width, height);
  s.held = std::make_shared<std::atomic<bool>>(false);
  const LONG stride = FrameBytes(width, 1);
  s.fill = [=](int) {
    std::vector<BYTE> bytes(static_cast<size_t>(stride * height), 0);
    for (LONG y = 0; y < height; ++y) {
      for (LONG x = 0; x < width; ++x) {
        BYTE* p = &bytes[static_cast<size_t>(y * stride + x * 3)];
        p[0] = static_cast<BYTE>(colour);
        p[1] = static_cast<BYTE>(colour >> 8);
        p[2] = static_cast<BYTE>(colour >> 16);
      }
    }
    return bytes;
  };
  return s;
}

constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kGreen = 0x00FF00;

class MixerControlTest : public MixingRendererTest {
 protected:
  // A windowless mixer drawing into a window of its video's size, with a red 16 x 8 frame on
  // input 0 and, when asked, a blue 8 x 4 frame on input 1, paused so both are held.
  void Start(bool second) {
    vmr_ = AddMixer(VMR9Mode_Windowless);
    ASSERT_NE(nullptr, vmr_.p);
    wc_ = vmr_;
    mixer_ = vmr_;
    bitmap_ = vmr_;
    ASSERT_NE(nullptr, mixer_.p);
    ASSERT_NE(nullptr, bitmap_.p);
    window_ = Window(kW, kH);
    ASSERT_EQ(S_OK, wc_->SetVideoClippingWindow(window_));
    const RECT dest{0, 0, kW, kH};
    ASSERT_EQ(S_OK, wc_->SetVideoPosition(nullptr, &dest));
    sources_.push_back(MakeSource(SolidScript(kW, kH, kRed)));
    Add(sources_.back(), L"Red");
    ASSERT_EQ(S_OK, ConnectTo(sources_.back(), vmr_, 0));
    if (second) {
      sources_.push_back(MakeSource(SolidScript(kW / 2, kH / 2, kBlue)));
      Add(sources_.back(), L"Blue");
      ASSERT_EQ(S_OK, ConnectTo(sources_.back(), vmr_, 1));
    }
    ASSERT_GE(control_->Pause(), 0);
    OAFilterState fs;
    ASSERT_EQ(S_OK, control_->GetState(5000, &fs));
  }
  // The mixed picture: every pixel as 0x00RRGGBB, top row first; the window must show the same.
  std::vector<uint32_t> Picture() {
    Dib image;
    EXPECT_EQ(S_OK, CurrentImage(wc_, &image));
    std::vector<uint32_t> out;
    zel_control::Pixels px;
    EXPECT_TRUE(zel_control::WindowPixels(window_, &px));
    for (LONG y = 0; y < kH; ++y) {
      for (LONG x = 0; x < kW; ++x) {
        out.push_back(image.At(x, y));
        EXPECT_EQ(image.At(x, y), px.At(x, y)) << "window differs at " << x << "," << y;
      }
    }
    return out;
  }
  // The picture with `inside` in the rectangle and `outside` elsewhere.
  static std::vector<uint32_t> Expect(RECT r, uint32_t inside, uint32_t outside) {
    std::vector<uint32_t> out;
    for (LONG y = 0; y < kH; ++y) {
      for (LONG x = 0; x < kW; ++x) out.push_back(x >= r.left && x < r.right && y >= r.top && y < r.bottom ? inside : outside);
    }
    return out;
  }

  ATL::CComPtr<IBaseFilter> vmr_;
  ATL::CComQIPtr<IVMRWindowlessControl9> wc_;
  ATL::CComQIPtr<IVMRMixerControl9> mixer_;
  ATL::CComQIPtr<IVMRMixerBitmap9> bitmap_;
  std::vector<ATL::CComPtr<IBaseFilter>> sources_;
  HWND window_ = nullptr;
};

TEST_F(MixerControlTest, InputsAreComposedByZOrderAlphaAndOutputRectangle) {
  Start(true);
  const RECT all{0, 0, kW, kH};
  // By default the higher input lies over the lower one, stretched over the whole picture.
  EXPECT_EQ(Expect(all, kBlue, kRed), Picture());

  const VMR9NormalizedRect middle{0.25f, 0.25f, 0.75f, 0.75f};
  ASSERT_EQ(S_OK, mixer_->SetOutputRect(1, &middle));
  const RECT centre{4, 2, 12, 6};
  EXPECT_EQ(Expect(centre, kBlue, kRed), Picture());
  VMR9NormalizedRect back{};
  ASSERT_EQ(S_OK, mixer_->GetOutputRect(1, &back));
  EXPECT_EQ(0.75f, back.right);

  ASSERT_EQ(S_OK, mixer_->SetAlpha(1, 0.5f));
  EXPECT_EQ(Expect(centre, 0x800080, kRed), Picture());  // half red, half blue

  // A higher z-order lies further back: input 1 behind the opaque full-size input 0.
  ASSERT_EQ(S_OK, mixer_->SetZOrder(1, 5));
  EXPECT_EQ(Expect(all, kRed, kRed), Picture());
  DWORD z = 0;
  ASSERT_EQ(S_OK, mixer_->GetZOrder(1, &z));
  EXPECT_EQ(5u, z);
  // Input 0 made transparent shows the black background and input 1 over it.
  ASSERT_EQ(S_OK, mixer_->SetAlpha(0, 0.0f));
  EXPECT_EQ(Expect(centre, 0x000080, 0), Picture());

  // Values out of their range, unknown streams and missing pointers change nothing.
  EXPECT_EQ(E_INVALIDARG, mixer_->SetAlpha(1, 1.5f));
  EXPECT_EQ(E_INVALIDARG, mixer_->SetAlpha(4, 0.5f));
  const VMR9NormalizedRect inverted{0.5f, 0.5f, 0.25f, 0.75f};
  EXPECT_EQ(E_INVALIDARG, mixer_->SetOutputRect(1, &inverted));
  EXPECT_EQ(E_POINTER, mixer_->SetOutputRect(1, nullptr));
  // Far past the picture: accepted, the whole picture covered, nothing outside it touched.
  const VMR9NormalizedRect huge{-1e30f, -1e30f, 1e30f, 1e30f};
  ASSERT_EQ(S_OK, mixer_->SetOutputRect(1, &huge));
  EXPECT_EQ(Expect(all, 0x000080, 0), Picture());
  ASSERT_EQ(S_OK, mixer_->SetOutputRect(1, &middle));
  EXPECT_EQ(E_POINTER, mixer_->GetAlpha(1, nullptr));
  float alpha = 0;
  ASSERT_EQ(S_OK, mixer_->GetAlpha(1, &alpha));
  EXPECT_EQ(0.5f, alpha);
}

TEST_F(MixerControlTest, ColourControlsHaveRangesAndChangeThePicture) {
  Start(false);
  struct Range {
    VMR9ProcAmpControlFlags property;
    float minimum, maximum, defaultValue;
  };
  for (const Range& r : {Range{ProcAmpControl9_Brightness, -100, 100, 0}, Range{ProcAmpControl9_Contrast, 0, 10, 1},
                         Range{ProcAmpControl9_Hue, -180, 180, 0}, Range{ProcAmpControl9_Saturation, 0, 10, 1}}) {
    VMR9ProcAmpControlRange range{sizeof range, r.property, 0, 0, 0, 0};
    ASSERT_EQ(S_OK, mixer_->GetProcAmpControlRange(0, &range)) << r.property;
    EXPECT_EQ(r.minimum, range.MinValue);
    EXPECT_EQ(r.maximum, range.MaxValue);
    EXPECT_EQ(r.defaultValue, range.DefaultValue);
    EXPECT_GT(range.StepSize, 0.0f);
  }
  VMR9ProcAmpControlRange two{sizeof two, static_cast<VMR9ProcAmpControlFlags>(3), 0, 0, 0, 0};
  EXPECT_EQ(E_INVALIDARG, mixer_->GetProcAmpControlRange(0, &two));  // one property at a time

  struct Case {
    DWORD flag;
    float brightness, contrast, hue, saturation;
    uint32_t want;  // the red picture afterwards
  };
  const Case cases[] = {
      {ProcAmpControl9_Saturation, 0, 1, 0, 0.0f, 0x4C4C4C},  // grey of red's luma
      {ProcAmpControl9_Brightness, 50.0f, 1, 0, 1, 0xFF3232},
      {ProcAmpControl9_Contrast, 0, 0.0f, 0, 1, 0x808080},    // no contrast: mid grey
      {ProcAmpControl9_Hue, 0, 1, 180.0f, 1, 0x009898},       // red turned half round
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    VMR9ProcAmpControl reset{sizeof reset, ProcAmpControl9_Mask, 0, 1, 0, 1};
    ASSERT_EQ(S_OK, mixer_->SetProcAmpControl(0, &reset));
    VMR9ProcAmpControl set{sizeof set, c.flag, c.brightness, c.contrast, c.hue, c.saturation};
    ASSERT_EQ(S_OK, mixer_->SetProcAmpControl(0, &set));
    EXPECT_EQ(Expect(RECT{0, 0, kW, kH}, c.want, c.want), Picture());
  }
  VMR9ProcAmpControl wrongSize{sizeof(VMR9ProcAmpControl) - 4, ProcAmpControl9_Brightness, 1, 1, 0, 1};
  EXPECT_EQ(E_INVALIDARG, mixer_->SetProcAmpControl(0, &wrongSize));
  VMR9ProcAmpControl tooBright{sizeof tooBright, ProcAmpControl9_Brightness, 500, 1, 0, 1};
  EXPECT_EQ(E_INVALIDARG, mixer_->SetProcAmpControl(0, &tooBright));
  // Out of range but not asked for: only the flagged value counts.
  VMR9ProcAmpControl flagged{sizeof flagged, ProcAmpControl9_Hue, 500, 1, 0, 1};
  EXPECT_EQ(S_OK, mixer_->SetProcAmpControl(0, &flagged));
}

TEST_F(MixerControlTest, TheBitmapLayerIsCopiedKeyedPlacedAndFaded) {
  Start(false);
  // A 4 x 2 bitmap: its left half green, its right half black (the key).
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), 4, -2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(nullptr, dib);
  auto* px = static_cast<uint32_t*>(bits);
  for (int i = 0; i < 8; ++i) px[i] = (i % 4) < 2 ? kGreen : 0;
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, dib);
  VMR9AlphaBitmap params{};
  params.dwFlags = VMR9AlphaBitmap_hDC | VMR9AlphaBitmap_SrcColorKey;
  params.hdc = dc;
  params.rSrc = RECT{0, 0, 4, 2};
  params.rDest = VMR9NormalizedRect{0.5f, 0.5f, 1.0f, 1.0f};
  params.fAlpha = 1.0f;
  params.clrSrcKey = RGB(0, 0, 0);
  ASSERT_EQ(S_OK, bitmap_->SetAlphaBitmap(&params));
  // The renderer keeps its own copy: the DC and bitmap may go at once.
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(dib);
  // The bottom-right quarter: green on its left half, the key lets the red through on the right.
  EXPECT_EQ(Expect(RECT{8, 4, 12, 8}, kGreen, kRed), Picture());

  // Moved to the top-left quarter at half strength, keying off: green and black over red.
  params.dwFlags = VMR9AlphaBitmap_hDC;
  params.hdc = nullptr;
  params.rDest = VMR9NormalizedRect{0.0f, 0.0f, 0.5f, 0.5f};
  params.fAlpha = 0.5f;
  ASSERT_EQ(S_OK, bitmap_->UpdateAlphaBitmapParameters(&params));
  std::vector<uint32_t> want = Expect(RECT{0, 0, 4, 4}, 0x808000, kRed);
  for (LONG y = 0; y < 4; ++y) {
    for (LONG x = 4; x < 8; ++x) want[static_cast<size_t>(y * kW + x)] = 0x800000;
  }
  EXPECT_EQ(want, Picture());
  VMR9AlphaBitmap read{};
  ASSERT_EQ(S_OK, bitmap_->GetAlphaBitmapParameters(&read));
  EXPECT_EQ(0.5f, read.fAlpha);
  EXPECT_EQ(0.5f, read.rDest.right);

  params.dwFlags = VMR9AlphaBitmap_Disable;
  ASSERT_EQ(S_OK, bitmap_->UpdateAlphaBitmapParameters(&params));
  EXPECT_EQ(Expect(RECT{0, 0, kW, kH}, kRed, kRed), Picture());

  // What the platform cannot show is refused: no DC (a Direct3D surface), a source rectangle
  // past the bitmap, alpha out of range.
  VMR9AlphaBitmap bad{};
  bad.dwFlags = 0;
  bad.fAlpha = 1.0f;
  EXPECT_EQ(E_INVALIDARG, bitmap_->SetAlphaBitmap(&bad));
  HDC dc2 = CreateCompatibleDC(nullptr);
  HBITMAP dib2 = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old2 = SelectObject(dc2, dib2);
  bad.dwFlags = VMR9AlphaBitmap_hDC | VMR9AlphaBitmap_SrcRect;
  bad.hdc = dc2;
  bad.rSrc = RECT{0, 0, 5, 2};
  EXPECT_EQ(E_INVALIDARG, bitmap_->SetAlphaBitmap(&bad));
  bad.rSrc = RECT{0, 0, 4, 2};
  bad.fAlpha = 2.0f;
  EXPECT_EQ(E_INVALIDARG, bitmap_->SetAlphaBitmap(&bad));
  EXPECT_EQ(E_POINTER, bitmap_->SetAlphaBitmap(nullptr));
  SelectObject(dc2, old2);
  DeleteDC(dc2);
  DeleteObject(dib2);
}

// Frames stream in on two inputs while the controls and the layer change on another thread:
// the sanitizer builds check the locking, and the last picture is that of the last settings.
TEST_F(MixerControlTest, ControlsChangeWhileFramesStream) {
  vmr_ = AddMixer(VMR9Mode_Windowless);
  mixer_ = vmr_;
  bitmap_ = vmr_;
  wc_ = vmr_;
  window_ = Window(kW, kH);
  ASSERT_EQ(S_OK, wc_->SetVideoClippingWindow(window_));
  const RECT dest{0, 0, kW, kH};
  ASSERT_EQ(S_OK, wc_->SetVideoPosition(nullptr, &dest));
  for (int input = 0; input < 2; ++input) {
    SourceScript script = VideoScript(150, kW, kH);
    script.timeStamps = false;  // presented as they come
    sources_.push_back(MakeSource(script));
    Add(sources_.back(), input == 0 ? L"One" : L"Two");
    ASSERT_EQ(S_OK, ConnectTo(sources_.back(), vmr_, input));
  }
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), 2, -2, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  for (int i = 0; i < 4; ++i) static_cast<uint32_t*>(bits)[i] = kGreen;
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, dib);
  ASSERT_GE(control_->Run(), 0);
  for (int i = 0; i < 150; ++i) {
    mixer_->SetAlpha(1, (i % 10) / 10.0f);
    const VMR9NormalizedRect r{0.0f, 0.0f, 0.5f + (i % 5) / 10.0f, 1.0f};
    mixer_->SetOutputRect(1, &r);
    mixer_->SetZOrder(0, static_cast<DWORD>(i % 3));
    VMR9AlphaBitmap p{};
    p.dwFlags = VMR9AlphaBitmap_hDC;
    p.hdc = dc;
    p.rDest = VMR9NormalizedRect{0.0f, 0.0f, 0.25f, 0.25f};
    p.fAlpha = 1.0f;
    if (i % 7 == 0) {
      bitmap_->SetAlphaBitmap(&p);
    } else {
      bitmap_->UpdateAlphaBitmapParameters(&p);
    }
  }
  ASSERT_TRUE(WaitForEvent(EC_COMPLETE));
  // The last settings: the layer in the top-left corner, green.
  Dib image;
  ASSERT_EQ(S_OK, CurrentImage(wc_, &image));
  EXPECT_EQ(kGreen, image.At(0, 0));
  EXPECT_EQ(kGreen, image.At(kW / 4 - 1, kH / 4 - 1));
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(dib);
}

}  // namespace
}  // namespace zel_test
