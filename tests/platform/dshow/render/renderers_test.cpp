// The null renderer and the audio renderer: completion, the audio renderer's clock and
// pacing, and its volume and balance.
#include <chrono>
#include <thread>

#include "dshow/filter_registry.h"
#include "render_test_support.h"

namespace zel_test {
namespace {

class RendererTest : public RenderGraphTest {
 protected:
  // Real-time polling for an event while the platform clock may be standing still.
  bool EventQueuedSoon(LONG code, int attempts = 400) {
    for (int i = 0; i < attempts; ++i) {
      if (DrainCountInto(code)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  bool DrainCountInto(LONG code) { return DrainCount(code) > 0; }
};

TEST_F(RendererTest, RenderersPostCompleteAtEndOfStream) {
  struct Case {
    const char* name;
    CLSID renderer;
    SourceScript script;
  };
  const Case cases[] = {
      {"null renderer, video", CLSID_NullRenderer, VideoScript(3, 4, 4)},
      {"null renderer, pcm", CLSID_NullRenderer, PcmScript(3, 10)},
      {"audio renderer, pcm", CLSID_DSoundRender, PcmScript(3, 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ATL::CComPtr<IBaseFilter> source = MakeSource(c.script);
    ATL::CComPtr<IBaseFilter> renderer = Create(c.renderer);
    Add(source, L"Source");
    Add(renderer, L"Renderer");
    ASSERT_EQ(S_OK, Connect(source, renderer));
    ASSERT_GE(control_->Run(), 0);
    LONG_PTR status = -1;
    EXPECT_TRUE(WaitForEvent(EC_COMPLETE, 200000, &status));
    EXPECT_EQ(S_OK, static_cast<HRESULT>(status));
  }
}

TEST_F(RendererTest, AudioRendererRefusesWhatIsNotPcm) {
  ATL::CComPtr<IBaseFilter> renderer = Create(CLSID_DSoundRender);
  Add(renderer, L"Renderer");
  ATL::CComPtr<IBaseFilter> video = MakeSource(VideoScript(1, 4, 4));
  Add(video, L"Video");
  EXPECT_FALSE(SUCCEEDED(Connect(video, renderer)));
  SourceScript noBlock = PcmScript(1, 10);
  reinterpret_cast<WAVEFORMATEX*>(noBlock.type.Format())->nBlockAlign = 0;
  ATL::CComPtr<IBaseFilter> broken = MakeSource(noBlock);
  Add(broken, L"Broken");
  EXPECT_FALSE(SUCCEEDED(Connect(broken, renderer)));
}

// With an audio renderer in the graph the graph runs on its clock, and the audio lasts as
// long as its samples say: one second of PCM completes only after one second of clock time.
TEST_F(RendererTest, AudioRendererIsTheClockAndPlaysAtItsRate) {
  ATL::CComPtr<IBaseFilter> source = MakeSource(PcmScript(10, 100));
  ATL::CComPtr<IBaseFilter> renderer = Create(CLSID_DSoundRender);
  Add(source, L"Source");
  Add(renderer, L"Default DirectSound Device");
  ASSERT_EQ(S_OK, Connect(source, renderer));

  zel_control::SetClockManual(true);
  ASSERT_GE(control_->Run(), 0);

  ATL::CComPtr<IMediaFilter> graphFilter;
  ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&graphFilter)));
  ATL::CComPtr<IReferenceClock> graphClock, rendererClock;
  ASSERT_EQ(S_OK, graphFilter->GetSyncSource(&graphClock));
  ASSERT_EQ(S_OK, renderer->QueryInterface(IID_IReferenceClock, reinterpret_cast<void**>(&rendererClock)));
  EXPECT_EQ(rendererClock.p, graphClock.p);

  // 0.95 s in: the tenth chunk has started (at 0.9 s) but has not played out.
  ASSERT_TRUE(zel_control::WaitForClockSleepers(1));
  zel_control::AdvanceClockMs(950);
  ASSERT_TRUE(zel_control::WaitForClockSleepers(1));
  EXPECT_EQ(0, DrainCount(EC_COMPLETE));
  // Past 1 s (plus the graph's start latency): complete.
  zel_control::AdvanceClockMs(100);
  EXPECT_TRUE(EventQueuedSoon(EC_COMPLETE));
}

TEST_F(RendererTest, AudioRendererClockAdvises) {
  ATL::CComPtr<IReferenceClock> clock = Create<IReferenceClock>(CLSID_DSoundRender);
  ASSERT_NE(nullptr, clock.p);
  zel_control::SetClockManual(true);
  REFERENCE_TIME now = 0;
  ASSERT_EQ(S_OK, clock->GetTime(&now));

  HANDLE once = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE cancelled = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE tick = CreateSemaphoreW(nullptr, 0, 100, nullptr);
  DWORD_PTR c1 = 0, c2 = 0, c3 = 0;
  ASSERT_EQ(S_OK, clock->AdviseTime(now, 50 * MILLISECONDS, reinterpret_cast<HEVENT>(once), &c1));
  ASSERT_EQ(S_OK, clock->AdviseTime(now, 60 * MILLISECONDS, reinterpret_cast<HEVENT>(cancelled), &c2));
  ASSERT_EQ(S_OK, clock->AdvisePeriodic(now + 10 * MILLISECONDS, 20 * MILLISECONDS, reinterpret_cast<HSEMAPHORE>(tick),
                                        &c3));
  EXPECT_EQ(S_OK, clock->Unadvise(c2));
  EXPECT_EQ(S_FALSE, clock->Unadvise(c2));

  // The clock's worker signals in the order things fall due; poll (in real time) for what a
  // step must have caused, then check what must not have happened before it.
  int ticks = 0;
  auto ticksReach = [&](int n) {
    for (int i = 0; i < 2000 && ticks < n; ++i) {
      while (WaitForSingleObject(tick, 0) == WAIT_OBJECT_0) ++ticks;
      if (ticks < n) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return ticks >= n;
  };
  zel_control::AdvanceClockMs(40);
  ASSERT_TRUE(ticksReach(2));  // 10 and 30 ms
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(once, 0));
  zel_control::AdvanceClockMs(30);  // 70 ms
  ASSERT_TRUE(ticksReach(4));  // 50 and 70 ms: the advise at 50 has fired, the cancelled one at 60 not
  EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(once, 0));
  EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(cancelled, 0));
  EXPECT_EQ(4, ticks);
  EXPECT_EQ(S_OK, clock->Unadvise(c3));

  EXPECT_EQ(E_INVALIDARG, clock->AdviseTime(now, 0, 0, &c1));
  EXPECT_EQ(E_INVALIDARG, clock->AdvisePeriodic(now, 0, reinterpret_cast<HSEMAPHORE>(tick), &c1));
  clock = nullptr;
  CloseHandle(once);
  CloseHandle(cancelled);
  CloseHandle(tick);
}

TEST_F(RendererTest, VolumeAndBalanceRoundTrip) {
  ATL::CComPtr<IBaseFilter> renderer = Create(CLSID_DSoundRender);
  ATL::CComPtr<IBasicAudio> direct;
  ASSERT_EQ(S_OK, renderer->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&direct)));
  struct Case {
    bool volume;
    LONG value;
    HRESULT expected;
  };
  const Case cases[] = {
      {true, -2000, S_OK}, {true, 0, S_OK},       {true, -10000, S_OK},       {true, -10001, E_INVALIDARG},
      {true, 1, E_INVALIDARG}, {false, 5000, S_OK}, {false, -10000, S_OK}, {false, 10001, E_INVALIDARG},
  };
  LONG lastVolume = 0, lastBalance = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(c.expected, c.volume ? direct->put_Volume(c.value) : direct->put_Balance(c.value));
    if (c.expected == S_OK) (c.volume ? lastVolume : lastBalance) = c.value;
    LONG v = 1, b = 1;
    EXPECT_EQ(S_OK, direct->get_Volume(&v));
    EXPECT_EQ(S_OK, direct->get_Balance(&b));
    EXPECT_EQ(lastVolume, v);
    EXPECT_EQ(lastBalance, b);
  }
  EXPECT_EQ(E_POINTER, direct->get_Volume(nullptr));

  // Through the graph manager, as zel sets it.
  Add(renderer, L"Default DirectSound Device");
  ATL::CComPtr<IBasicAudio> viaGraph;
  ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&viaGraph)));
  ASSERT_EQ(S_OK, viaGraph->put_Volume(-2500));
  LONG v = 0;
  EXPECT_EQ(S_OK, viaGraph->get_Volume(&v));
  EXPECT_EQ(-2500, v);
  EXPECT_EQ(S_OK, direct->get_Volume(&v));
  EXPECT_EQ(-2500, v);
}

TEST_F(RendererTest, Registrations) {
  struct Case {
    CLSID clsid;
    const wchar_t* name;
    CLSID category;
  };
  const Case cases[] = {
      {CLSID_SampleGrabber, L"Sample Grabber", CLSID_LegacyAmFilterCategory},
      {CLSID_NullRenderer, L"Null Renderer", CLSID_LegacyAmFilterCategory},
      {CLSID_DSoundRender, L"Default DirectSound Device", CLSID_AudioRendererCategory},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)));
    zel_platform::RegisteredFilter f;
    ASSERT_TRUE(zel_platform::FindRegisteredFilter(c.clsid, &f));
    EXPECT_EQ(std::wstring(c.name), f.name);
    EXPECT_TRUE(IsEqualGUID(c.category, f.category));
  }
}

}  // namespace
}  // namespace zel_test
