// The system reference clock on the platform's manual clock, and which clock a graph runs on.
#include <windows.h>

#include <chrono>
#include <thread>

#include "engine_fixture.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace zel_test {
namespace {

// Whether a handle gets signalled within a few seconds of real time. A signal is given by the
// clock's worker just after its wait ends, so it may land a moment after AdvanceClockMs returns.
bool Signalled(HANDLE h) {
  // Up to 2000 polls with a 1 ms sleep between them, so a missing signal costs about two seconds
  // before the answer is false. The zero-timeout wait also consumes what it finds: on a semaphore
  // a true result takes one count away, while a manual-reset event stays set.
  for (int i = 0; i < 2000; ++i) {
    if (WaitForSingleObject(h, 0) == WAIT_OBJECT_0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// The tests here use a clock object of their own, without a graph, and move time by hand, so exact
// due times can be checked to the millisecond.
class SystemClockTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_INPROC_SERVER, IID_IReferenceClock,
                                     reinterpret_cast<void**>(&clock_)));
    // From here time moves only through AdvanceClockMs, so two readings with no advance between
    // them must be equal.
    zel_control::SetClockManual(true);
  }
  void TearDown() override {
    // The reference is dropped before the base class tears down. Left to the member's destructor,
    // the clock would outlive TearDown, because the fixture object is destroyed only afterwards.
    clock_ = nullptr;
    EngineTest::TearDown();
  }
  REFERENCE_TIME Now() {
    REFERENCE_TIME t = 0;
    EXPECT_EQ(S_OK, clock_->GetTime(&t));
    return t;
  }
  ATL::CComPtr<IReferenceClock> clock_;
};

TEST_F(SystemClockTest, TimeIsThePlatformClockIn100ns) {
  const REFERENCE_TIME t0 = Now();
  EXPECT_EQ(t0, Now());  // the manual clock stands still
  zel_control::AdvanceClockMs(5);
  // REFERENCE_TIME counts 100 ns units, 10000 to the millisecond, so an advance of 5 ms must add
  // exactly 50000.
  EXPECT_EQ(t0 + 5 * 10000, Now());
  // The absolute values must agree too, not just the differences: the system clock may not add an
  // offset of its own to the platform clock.
  EXPECT_EQ(zel_control::ClockNowMs(), Now() / 10000);
}

TEST_F(SystemClockTest, AdviseTimeFiresAtItsClockTimeAndUnadviseCancels) {
  // Both events are manual-reset and start unset, so polling one does not clear it.
  HANDLE due = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE cancelled = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  const REFERENCE_TIME base = Now();
  DWORD_PTR cookie = 0, other = 0;
  ASSERT_EQ(S_OK, clock_->AdviseTime(base, 100 * 10000, reinterpret_cast<HEVENT>(due), &cookie));
  ASSERT_EQ(S_OK, clock_->AdviseTime(base, 150 * 10000, reinterpret_cast<HEVENT>(cancelled), &other));
  // Time may only be moved once the clock's worker is waiting on the manual clock. One sleeper is
  // enough although two advises are pending.
  ASSERT_TRUE(zel_control::WaitForClockSleepers(1));
  // At base + 99 ms the advise due at base + 100 ms must still be silent. The single millisecond
  // that follows reaches the due time exactly, which pins down the boundary.
  zel_control::AdvanceClockMs(99);
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(due, 0));
  zel_control::AdvanceClockMs(1);
  EXPECT_TRUE(Signalled(due));
  // The clock stands at base + 100 ms and this advise is due at base + 150 ms, so it is still
  // pending and can be cancelled. The second call finds the cookie gone and answers S_FALSE, which
  // is a success code and not an error.
  EXPECT_EQ(S_OK, clock_->Unadvise(other));
  EXPECT_EQ(S_FALSE, clock_->Unadvise(other));
  // This brings the clock to base + 200 ms, well past the cancelled due time of base + 150 ms.
  zel_control::AdvanceClockMs(100);
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(cancelled, 0));
  // A negative stream time is refused outright and not taken as a time that is already due.
  EXPECT_EQ(E_INVALIDARG, clock_->AdviseTime(base, -1, reinterpret_cast<HEVENT>(due), &cookie));
  CloseHandle(due);
  CloseHandle(cancelled);
}

TEST_F(SystemClockTest, AdvisePeriodicReleasesTheSemaphoreEveryPeriod) {
  // The semaphore starts at zero, so a successful wait proves a release by the clock. Signalled
  // takes that count again, which leaves zero for the next check.
  HANDLE sem = CreateSemaphoreW(nullptr, 0, 100, nullptr);
  // The start is an absolute clock time, 20 ms from now, and not an offset from the call.
  const REFERENCE_TIME start = Now() + 20 * 10000;
  DWORD_PTR cookie = 0;
  ASSERT_EQ(S_OK, clock_->AdvisePeriodic(start, 50 * 10000, reinterpret_cast<HSEMAPHORE>(sem), &cookie));
  ASSERT_TRUE(zel_control::WaitForClockSleepers(1));
  zel_control::AdvanceClockMs(20);
  EXPECT_TRUE(Signalled(sem));  // at the start time
  // The worker has to be waiting again for the next period before time moves on.
  ASSERT_TRUE(zel_control::WaitForClockSleepers(1));
  // With T as the time before the first advance, the releases are due at T + 20 and T + 70 ms.
  // This stops at T + 69 ms, where the count must still be zero.
  zel_control::AdvanceClockMs(49);
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(sem, 0));
  zel_control::AdvanceClockMs(1);
  EXPECT_TRUE(Signalled(sem));  // one period later
  EXPECT_EQ(S_OK, clock_->Unadvise(cookie));
  // Another 200 ms would cover four more periods, so a single release after Unadvise would show up
  // here.
  zel_control::AdvanceClockMs(200);
  EXPECT_EQ(static_cast<DWORD>(WAIT_TIMEOUT), WaitForSingleObject(sem, 0));
  CloseHandle(sem);
}

class GraphClockTest : public EngineTest {
 protected:
  // The result is null when the graph has no clock, since GetSyncSource still succeeds then. A
  // clock that is returned carries its own reference and outlives a later change of the graph's
  // choice.
  ATL::CComPtr<IReferenceClock> GraphClock() {
    ATL::CComPtr<IMediaFilter> mf;
    EXPECT_EQ(S_OK, graph_->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&mf)));
    ATL::CComPtr<IReferenceClock> clock;
    EXPECT_EQ(S_OK, mf->GetSyncSource(&clock));
    return clock;
  }
};

TEST_F(GraphClockTest, WithoutAClockFilterTheGraphRunsOnTheSystemClock) {
  ATL::CComPtr<IMediaControl> control;
  ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)));
  // A new graph has no clock until it is started. The Pause that follows makes it choose one, even
  // with no filters in it.
  EXPECT_EQ(nullptr, GraphClock().p);
  ASSERT_EQ(S_OK, control->Pause());
  ATL::CComPtr<IReferenceClock> clock = GraphClock();
  ASSERT_NE(nullptr, clock.p);
  ATL::CComPtr<IBaseFilter> asFilter;
  // A clock supplied by a filter would hand out IBaseFilter as well. The refusal shows that this
  // one is a separate object.
  EXPECT_EQ(E_NOINTERFACE, clock->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&asFilter)));
  REFERENCE_TIME t = 0;
  EXPECT_EQ(S_OK, clock->GetTime(&t));
  // The graph's time is brought to milliseconds before the comparison, and the two readings may
  // lie up to one second apart.
  EXPECT_NEAR(static_cast<double>(zel_control::ClockNowMs()), static_cast<double>(t / 10000), 1000.0);
  control->Stop();
}

TEST_F(GraphClockTest, TheGraphChoosesAgainAtEveryStartUnlessTheApplicationChose) {
  ATL::CComPtr<IMediaControl> control;
  ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)));
  ASSERT_EQ(S_OK, control->Pause());  // empty: the system clock
  // Holding this reference keeps the system clock available to be set by hand further down, after
  // the graph has moved to another one.
  ATL::CComPtr<IReferenceClock> first = GraphClock();
  ASSERT_EQ(S_OK, control->Stop());
  TempDir dir;
  AudioSpec audio;
  audio.samples = 4410;
  const MediaFile file = WritePcmWav(dir.path(), "tone.wav", audio);
  ASSERT_TRUE(file.written) << file.error;
  ASSERT_EQ(S_OK, graph_->RenderFile(file.path.wstring().c_str(), nullptr));
  // Any success code will do, because Pause may answer S_FALSE while the renderers still wait for
  // their first data.
  ASSERT_GE(control->Pause(), 0);
  ATL::CComPtr<IBaseFilter> renderer;
  ASSERT_EQ(S_OK, graph_->FindFilterByName(L"Default DirectSound Device", &renderer));
  ATL::CComPtr<IReferenceClock> rendererClock;
  ASSERT_EQ(S_OK, renderer->QueryInterface(IID_IReferenceClock, reinterpret_cast<void**>(&rendererClock)));
  // The same graph ran on the system clock before, so this shows that Stop and a new start make it
  // choose again, now with an audio renderer present.
  EXPECT_EQ(rendererClock.p, GraphClock().p);
  ASSERT_EQ(S_OK, control->Stop());

  // The application's choice is kept across starts.
  ATL::CComPtr<IMediaFilter> mf;
  ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&mf)));
  // The system clock is set explicitly while the audio renderer is still in the graph. Without
  // this call the next start would go back to the renderer's clock.
  ASSERT_EQ(S_OK, mf->SetSyncSource(first));
  ASSERT_GE(control->Pause(), 0);
  EXPECT_EQ(first.p, GraphClock().p);
  control->Stop();
}

TEST_F(GraphClockTest, TheAudioRendererGivesTheGraphItsClock) {
  TempDir dir;
  AudioSpec audio;
  audio.samples = 4410;
  const MediaFile file = WritePcmWav(dir.path(), "tone.wav", audio);
  ASSERT_TRUE(file.written) << file.error;
  ASSERT_EQ(S_OK, graph_->RenderFile(file.path.wstring().c_str(), nullptr));
  ATL::CComPtr<IMediaFilter> mf;
  ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&mf)));
  ATL::CComPtr<IFilterGraph> fg;
  ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IFilterGraph, reinterpret_cast<void**>(&fg)));
  // This makes the graph choose a clock at once, so the test needs no Pause.
  ASSERT_EQ(S_OK, fg->SetDefaultSyncSource());
  ATL::CComPtr<IBaseFilter> renderer;
  ASSERT_EQ(S_OK, graph_->FindFilterByName(L"Default DirectSound Device", &renderer));
  ATL::CComPtr<IReferenceClock> clock = GraphClock();
  // COM guarantees a single pointer per object only for IUnknown. Clock and filter are therefore
  // both asked for it before they are compared, as their other interface pointers may differ
  // within one object.
  ATL::CComPtr<IUnknown> a, b;
  clock->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
  renderer->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
  EXPECT_EQ(b.p, a.p);
}

}  // namespace
}  // namespace zel_test
