// Picture and sound in step on a real X server and sound server: a film whose picture turns
// white at the moment its track clicks. The white frame reaches the screen within 40 ms of the
// click coming out of the sink, because the video renderer runs on the audio renderer's clock,
// which follows what the device has played.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <cmath>

#include "control/desktop.h"
#include "control/render.h"
#include "platform/dshow/render/render_test_support.h"
#include "support/sound_probe.h"
#include "support/x11_probe.h"

namespace zel_test {
namespace {

constexpr LONG kW = 32, kH = 16;
constexpr int kFrames = 50;       // two seconds at 25 per second
constexpr int kFlash = 25;        // the white frame, at one second
constexpr int kChunkMs = 10;
constexpr int kChunkSamples = kProbeRate * kChunkMs / 1000;

TEST(SyncTest, TheFlashIsSeenWhenTheClickIsHeard) {
  const std::string display = DisplayProblem(), sound = SoundServerProblem();
  ASSERT_TRUE(display.empty()) << display;
  ASSERT_TRUE(sound.empty()) << sound;
  ASSERT_GE(CoInitialize(nullptr), 0);
  {
    SoundProbe ear;
    X11Probe eye;
    ASSERT_TRUE(ear.ready());
    ATL::CComPtr<IGraphBuilder> graph;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     reinterpret_cast<void**>(&graph)));
    SourceScript video = VideoScript(kFrames, kW, kH);
    video.fill = [](int i) { return std::vector<BYTE>(FrameBytes(kW, kH), i == kFlash ? 0xFF : 0x00); };
    SourceScript audio;
    audio.type = PcmType(kProbeRate, 1, 16);
    audio.count = kFrames * 40 / kChunkMs;
    audio.sampleBytes = kChunkSamples * 2;
    audio.duration = kChunkMs * 10000;
    // Silence, and a 10 ms burst of 1 kHz where the white frame starts.
    audio.fill = [](int i) {
      std::vector<int16_t> pcm(kChunkSamples, 0);
      if (i == kFlash * 40 / kChunkMs) {
        for (int n = 0; n < kChunkSamples; ++n) pcm[n] = static_cast<int16_t>(20000 * std::sin(2 * M_PI * 1000.0 * n / kProbeRate));
      }
      const auto* b = reinterpret_cast<const BYTE*>(pcm.data());
      return std::vector<BYTE>(b, b + pcm.size() * 2);
    };
    ATL::CComPtr<IBaseFilter> vsrc = MakeSource(video), asrc = MakeSource(audio);
    ATL::CComPtr<IBaseFilter> vr = CreateFilter<IBaseFilter>(CLSID_VideoRenderer);
    ATL::CComPtr<IBaseFilter> ar = CreateFilter<IBaseFilter>(CLSID_DSoundRender);
    ASSERT_GE(graph->AddFilter(vsrc, L"Video"), 0);
    ASSERT_GE(graph->AddFilter(asrc, L"Audio"), 0);
    ASSERT_GE(graph->AddFilter(vr, L"Video Renderer"), 0);
    ASSERT_GE(graph->AddFilter(ar, L"Default DirectSound Device"), 0);
    ASSERT_EQ(S_OK, graph->ConnectDirect(NthPin(vsrc, PINDIR_OUTPUT, 0), NthPin(vr, PINDIR_INPUT, 0), nullptr));
    ASSERT_EQ(S_OK, graph->ConnectDirect(NthPin(asrc, PINDIR_OUTPUT, 0), NthPin(ar, PINDIR_INPUT, 0), nullptr));
    ATL::CComQIPtr<IVideoWindow> window(vr);
    ASSERT_EQ(S_OK, window->put_WindowStyle(WS_POPUP));
    ASSERT_EQ(S_OK, window->SetWindowPosition(10, 10, kW, kH));
    HWND hwnd = nullptr;
    for (const zel_control::WindowInfo& w : zel_control::Windows()) {
      if (w.className == L"VideoRenderer") hwnd = w.hwnd;
    }
    ASSERT_NE(nullptr, hwnd);

    ASSERT_TRUE(ear.Start());
    // The recording runs once the monitor's silence comes in.
    ASSERT_TRUE(Eventually([&] { return !ear.Snapshot().empty(); }));
    ATL::CComQIPtr<IMediaControl> control(graph);
    ASSERT_GE(control->Run(), 0);
    {
      std::string device;
      ASSERT_TRUE(zel_control::AudioRendererDevice(ar, &device));
      EXPECT_EQ("pulse", device);
      ATL::CComQIPtr<IMediaFilter> mf(graph);
      ATL::CComPtr<IReferenceClock> clock;
      mf->GetSyncSource(&clock);
      ATL::CComQIPtr<IReferenceClock> arClock(ar);
      EXPECT_EQ(arClock.p, clock.p) << "the graph runs on the audio renderer's clock";
    }
    ASSERT_TRUE(zel_control::FlushDisplay(5000));
    const auto x = static_cast<Window>(zel_control::X11Window(hwnd));
    ASSERT_NE(0u, x);
    // Watch the screen until it turns white.
    std::chrono::steady_clock::time_point seen{};
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (seen == std::chrono::steady_clock::time_point{} && std::chrono::steady_clock::now() < give_up) {
      if (eye.Capture(x, kW / 2, kH / 2, 1, 1) == std::vector<uint32_t>{0xFFFFFF}) seen = std::chrono::steady_clock::now();
    }
    ASSERT_NE(std::chrono::steady_clock::time_point{}, seen) << "the white frame never showed";
    // Let the click come out, then find it in the recording.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // at least the sink's latency
    control->Stop();
    const std::vector<int16_t> heard = ear.Snapshot();
    size_t click = heard.size();
    for (size_t i = 0; i < heard.size(); ++i) {
      if (std::abs(heard[i]) > 4000) {
        click = i;
        break;
      }
    }
    ASSERT_LT(click, heard.size()) << "the click was never heard";
    const auto clickAt = ear.HeardAt(click);
    const double apartMs = std::chrono::duration<double, std::milli>(seen - clickAt).count();
    ::testing::Test::RecordProperty("flash_after_click_ms", std::to_string(apartMs));
    EXPECT_LT(std::abs(apartMs), 40.0) << "the flash was seen " << apartMs << " ms after the click was heard";
  }
  CoUninitialize();
}

}  // namespace
}  // namespace zel_test
