// CBaseRenderer: a sample is held while paused and presented at its time on the reference
// clock while running; end of stream reaches the graph as EC_COMPLETE once per run. The
// platform clock is stepped by hand, so "not yet due" is checked without waiting.
#include <thread>

#include "control/clock.h"
#include "test_filters.h"

namespace {

using dsbase_test::EventGraph;
using dsbase_test::Held;
using dsbase_test::OfferFilter;
using dsbase_test::VideoType;

// A reference clock on the platform's clock (milliseconds to 100 ns units).
class PlatformTimeClock : public IReferenceClock {
 public:
  // No reference is added for the caller, because AddRef and Release only return constants; the
  // object lives exactly as long as the fixture that holds it.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid != IID_IUnknown && riid != IID_IReferenceClock) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    *ppv = this;
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }  // lives on the test's stack
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  // One millisecond is 10000 units of 100 ns, so a tick count of 1500 reads as 15000000.
  STDMETHODIMP GetTime(REFERENCE_TIME* t) override {
    *t = static_cast<REFERENCE_TIME>(GetTickCount64()) * 10000;
    return S_OK;
  }
  // The clock schedules no advises, so a renderer waiting for a sample's time gets no signal from
  // it. The tests look for that wait among the platform clock's sleepers instead.
  STDMETHODIMP AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HEVENT, DWORD_PTR*) override { return E_NOTIMPL; }
  STDMETHODIMP AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HSEMAPHORE, DWORD_PTR*) override { return E_NOTIMPL; }
  STDMETHODIMP Unadvise(DWORD_PTR) override { return E_NOTIMPL; }
};

class RecordingRenderer : public CBaseRenderer {
 public:
  RecordingRenderer() : CBaseRenderer(GUID_NULL, NAME("recording renderer"), nullptr, nullptr) {}
  HRESULT CheckMediaType(const CMediaType* mt) override {
    return *mt->Type() == MEDIATYPE_Video ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT DoRenderSample(IMediaSample* sample) override {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // The first byte is the value given to Push, so it identifies the sample in the checks.
    rendered_.push_back(data[0]);
    return S_OK;
  }
  void OnReceiveFirstSample(IMediaSample*) override { SetEvent(held_); }
  std::vector<BYTE> rendered_;  // written on the streaming thread, read after it is joined
  // Manual reset keeps the event set, so a sample that is held before the test starts waiting is
  // not missed.
  HANDLE held_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ~RecordingRenderer() override { CloseHandle(held_); }
};

struct RendererFixture : ::testing::Test {
  void SetUp() override {
    zel_control::SetClockManual(true);
    ASSERT_EQ(renderer->JoinFilterGraph(&graph, L"renderer"), S_OK);
    ASSERT_EQ(renderer->SetSyncSource(&clock), S_OK);
    ASSERT_EQ(source->Out()->Connect(renderer->GetPin(0), nullptr), S_OK);
  }
  // The renderer stops first so that a delivery blocked in it can return. Both filters must be
  // stopped before Unlink, as pins refuse to disconnect otherwise. The clock and graph are
  // detached while they still exist.
  void TearDown() override {
    renderer->Stop();
    source->Stop();
    dsbase_test::Unlink(source->Out(), renderer->GetPin(0));
    renderer->SetSyncSource(nullptr);
    renderer->JoinFilterGraph(nullptr, nullptr);
    zel_control::ResetClock();
  }
  REFERENCE_TIME Now() {
    REFERENCE_TIME t = 0;
    clock.GetTime(&t);
    return t;
  }
  EventGraph graph;
  PlatformTimeClock clock;
  // Members are destroyed in reverse order, so both filters are released before the clock and
  // graph declared above them.
  Held<OfferFilter> source{new OfferFilter({VideoType(MEDIASUBTYPE_RGB24)})};
  Held<RecordingRenderer> renderer{new RecordingRenderer()};
};

TEST_F(RendererFixture, HoldsWhilePausedAndPresentsAtTheSampleTime) {
  ASSERT_EQ(renderer->Pause(), S_OK);
  ASSERT_EQ(source->Pause(), S_OK);
  FILTER_STATE state;
  EXPECT_EQ(renderer->GetState(0, &state), VFW_S_STATE_INTERMEDIATE);  // nothing to show yet

  // Due 500 ms after the start time.
  std::thread streaming([&] { source->Push(7, 500 * 10000, 600 * 10000); });
  // Pause completes only once a sample is held, so waiting here is what lets the next GetState
  // expect S_OK instead of the intermediate result.
  WaitForSingleObject(renderer->held_, INFINITE);
  EXPECT_EQ(renderer->GetState(0, &state), S_OK);
  EXPECT_EQ(state, State_Paused);
  EXPECT_TRUE(renderer->rendered_.empty());

  // The current time becomes stream time zero, so the start time of 5000000 units falls due 500 ms
  // from here.
  ASSERT_EQ(renderer->Run(Now()), S_OK);
  ASSERT_TRUE(zel_control::WaitForClockSleepers(1));  // waiting for its time
  EXPECT_TRUE(renderer->rendered_.empty());
  // One millisecond short of due: the streaming thread must still be asleep with nothing rendered.
  // The next step of 1 ms reaches 500 and lets the sample through.
  zel_control::AdvanceClockMs(499);
  ASSERT_TRUE(zel_control::WaitForClockSleepers(1));
  EXPECT_TRUE(renderer->rendered_.empty());
  zel_control::AdvanceClockMs(1);
  streaming.join();
  EXPECT_EQ(renderer->rendered_, std::vector<BYTE>{7});
}

TEST_F(RendererFixture, StopReleasesASampleWaitingForItsTime) {
  ASSERT_EQ(renderer->Run(Now()), S_OK);
  ASSERT_EQ(source->Run(0), S_OK);
  HRESULT hr = S_OK;
  // Due 10000 seconds after the start, and this test never advances the clock, so only Stop can
  // end the Push. The result is read after the join.
  std::thread streaming([&] { hr = source->Push(1, 10000 * UNITS, 10001 * UNITS); });
  ASSERT_TRUE(zel_control::WaitForClockSleepers(1));
  ASSERT_EQ(renderer->Stop(), S_OK);
  streaming.join();
  EXPECT_EQ(hr, VFW_E_WRONG_STATE);
  EXPECT_TRUE(renderer->rendered_.empty());
}

TEST_F(RendererFixture, EndOfStreamCompletesOncePerRun) {
  // End of stream while paused completes at Run; while running, at once.
  ASSERT_EQ(renderer->Pause(), S_OK);
  ASSERT_EQ(source->Pause(), S_OK);
  // End of stream also completes the pause, since no sample will follow; the event itself has to
  // wait for Run.
  ASSERT_EQ(source->Out()->DeliverEndOfStream(), S_OK);
  FILTER_STATE state;
  EXPECT_EQ(renderer->GetState(0, &state), S_OK);
  EXPECT_EQ(graph.Count(EC_COMPLETE), 0);
  ASSERT_EQ(renderer->Run(Now()), S_OK);
  ASSERT_EQ(graph.Count(EC_COMPLETE), 1);
  // The event carries the filter as an IBaseFilter pointer. The cast matters because an object
  // with several base classes can have a different address for each of them.
  EXPECT_EQ(graph.Events()[0].p2, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(renderer.get())));
  ASSERT_EQ(source->Out()->DeliverEndOfStream(), S_OK);
  EXPECT_EQ(graph.Count(EC_COMPLETE), 1);
  EXPECT_EQ(source->Push(1, 0, 1), VFW_E_SAMPLE_REJECTED_EOS);

  // Stopping and running again starts a new run, which may complete once more: the count goes from
  // 1 to 2.
  ASSERT_EQ(renderer->Stop(), S_OK);
  ASSERT_EQ(source->Stop(), S_OK);
  ASSERT_EQ(renderer->Run(Now()), S_OK);
  ASSERT_EQ(source->Run(0), S_OK);
  ASSERT_EQ(source->Out()->DeliverEndOfStream(), S_OK);
  EXPECT_EQ(graph.Count(EC_COMPLETE), 2);

  IAMFilterMiscFlags* flags = nullptr;
  ASSERT_EQ(renderer->QueryInterface(IID_IAMFilterMiscFlags, reinterpret_cast<void**>(&flags)), S_OK);
  EXPECT_EQ(flags->GetMiscFlags(), static_cast<ULONG>(AM_FILTER_MISC_FLAGS_IS_RENDERER));
  flags->Release();
}

}  // namespace
