// The graph manager's event queue: posting as a filter, taking with and without a time-out
// on the manual clock, the event handle, EC_COMPLETE's default handling, WaitForCompletion
// and the parameters FreeEventParams gives back.
#include <atomic>
#include <thread>

#include "graph_fixture.h"

namespace zel_test {
namespace {

// Tests the graph's event queue by posting events as a filter would and taking them back through
// IMediaEvent. Take collects one GetEvent call into a struct whose defaults differ from what the
// call writes, so a test can see that a failed call set the code to 0. Timed waits run on a second
// thread against the manual clock: the test first waits until that thread sleeps, then advances
// the clock, posts an event or stops the graph, and joins before reading the result.
struct Taken {
  HRESULT hr = E_FAIL;
  LONG code = -1;
  LONG_PTR p1 = -1;
  LONG_PTR p2 = -1;
};

Taken Take(IMediaEvent* events, LONG timeout = 0) {
  Taken t;
  t.hr = events->GetEvent(&t.code, &t.p1, &t.p2, timeout);
  // Parameters are freed only after a successful take. From then on p1 and p2 are plain values to
  // compare and must not be used as pointers.
  if (t.hr == S_OK) events->FreeEventParams(t.code, t.p1, t.p2);
  return t;
}

bool Signalled(IMediaEvent* events) {
  OAEVENT h = 0;
  EXPECT_EQ(S_OK, events->GetEventHandle(&h));
  // A zero time-out polls without blocking. The handle belongs to the graph and is not closed
  // here.
  return WaitForSingleObject(reinterpret_cast<HANDLE>(h), 0) == WAIT_OBJECT_0;
}

// Release returns the count after the decrement, so the pair reads it without a net change. The
// number means something only while no other thread takes or drops references.
ULONG RefsOf(IUnknown* p) {
  p->AddRef();
  return p->Release();
}

TEST_F(GraphTest, EventsComeOutInOrderAndTheHandleFollowsTheQueue) {
  Taken none = Take(events_);
  EXPECT_EQ(E_ABORT, none.hr);
  EXPECT_EQ(0, none.code);
  EXPECT_FALSE(Signalled(events_));

  ASSERT_EQ(S_OK, zel_control::PostGraphEvent(graph_, EC_USER + 1, 10, 20));
  ASSERT_EQ(S_OK, zel_control::PostGraphEvent(graph_, EC_FULLSCREEN_LOST, 0, 30));
  EXPECT_TRUE(Signalled(events_));

  Taken first = Take(events_);
  EXPECT_EQ(S_OK, first.hr);
  EXPECT_EQ(EC_USER + 1, first.code);
  EXPECT_EQ(10, first.p1);
  EXPECT_EQ(20, first.p2);
  // One event is still queued, so the handle stays set; it is cleared when the last one is taken.
  EXPECT_TRUE(Signalled(events_));
  Taken second = Take(events_);
  EXPECT_EQ(EC_FULLSCREEN_LOST, second.code);
  EXPECT_EQ(30, second.p2);
  EXPECT_FALSE(Signalled(events_));
  EXPECT_EQ(E_ABORT, Take(events_).hr);
}

TEST_F(GraphTest, GetEventTimesOutExactlyOnTheClock) {
  zel_control::SetClockManual(true);
  std::atomic<bool> done{false};
  Taken result;
  std::thread taker([&] {
    result = Take(events_, 500);
    done = true;
  });
  // Advancing before the taker sleeps could use up time before its wait begins. From there 499 ms
  // must leave the wait open, and one more reaches 500 and ends it.
  ASSERT_TRUE(zel_control::WaitForClockSleepers(1));
  zel_control::AdvanceClockMs(499);
  EXPECT_FALSE(done);
  zel_control::AdvanceClockMs(1);
  taker.join();
  EXPECT_EQ(E_ABORT, result.hr);
  EXPECT_EQ(0, result.code);
}

TEST_F(GraphTest, PostedEventEndsAWaitingGetEvent) {
  zel_control::SetClockManual(true);
  Taken result;
  std::thread taker([&] { result = Take(events_, 10000); });
  ASSERT_TRUE(zel_control::WaitForClockSleepers(1));
  // The clock is not advanced in this test, so only the posted event can end the 10000 ms wait.
  ASSERT_EQ(S_OK, zel_control::PostGraphEvent(graph_, EC_USERABORT, 0, 0));
  taker.join();
  EXPECT_EQ(S_OK, result.hr);
  EXPECT_EQ(EC_USERABORT, result.code);
}

TEST_F(GraphTest, CompleteWaitsForEveryRenderer) {
  auto one = Add("one", Renderer());
  auto two = Add("two", Renderer());
  ASSERT_EQ(S_OK, control_->Run());
  // The sender travels as an IBaseFilter pointer; casting the FakeFilter address directly could
  // give a different value, because the class has several bases.
  auto sender = [](FakeFilter* f) { return reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(f)); };

  ASSERT_EQ(S_OK, zel_control::PostGraphEvent(graph_, EC_COMPLETE, S_OK, sender(one)));
  ASSERT_EQ(S_OK, zel_control::PostGraphEvent(graph_, EC_COMPLETE, S_OK, sender(one)));  // counted once
  EXPECT_EQ(E_ABORT, Take(events_).hr);
  ASSERT_EQ(S_OK, zel_control::PostGraphEvent(graph_, EC_COMPLETE, S_OK, sender(two)));
  Taken complete = Take(events_);
  EXPECT_EQ(S_OK, complete.hr);
  EXPECT_EQ(EC_COMPLETE, complete.code);
  EXPECT_EQ(S_OK, complete.p1);
  // The combined event names no sender, unlike the unprocessed one below.
  EXPECT_EQ(0, complete.p2);
  EXPECT_EQ(E_ABORT, Take(events_).hr);

  // With default handling off every renderer's EC_COMPLETE comes through as it was sent.
  EXPECT_EQ(S_OK, events_->CancelDefaultHandling(EC_COMPLETE));
  ASSERT_EQ(S_OK, zel_control::PostGraphEvent(graph_, EC_COMPLETE, S_OK, sender(one)));
  EXPECT_EQ(sender(one), Take(events_).p2);
  EXPECT_EQ(S_OK, events_->RestoreDefaultHandling(EC_COMPLETE));
  EXPECT_EQ(E_INVALIDARG, events_->CancelDefaultHandling(EC_USER));
}

TEST_F(GraphTest, CompleteWithoutRenderersPassesAtOnce) {
  // A source has only an output pin, so it does not count as a renderer and there is no one to
  // wait for.
  auto source = Add("source", Source());
  ASSERT_EQ(S_OK, control_->Run());
  ASSERT_EQ(S_OK, zel_control::PostGraphEvent(graph_, EC_COMPLETE, S_OK, 0));
  EXPECT_EQ(EC_COMPLETE, Take(events_).code);
}

TEST_F(GraphTest, WaitForCompletionNeedsARunningGraph) {
  LONG code = -1;
  EXPECT_EQ(VFW_E_WRONG_STATE, events_->WaitForCompletion(0, &code));
  EXPECT_EQ(0, code);
  ASSERT_EQ(S_OK, control_->Run());
  EXPECT_EQ(E_ABORT, events_->WaitForCompletion(0, &code));
  EXPECT_EQ(0, code);

  // An error abort ends the wait too, not just EC_COMPLETE.
  ASSERT_EQ(S_OK, zel_control::PostGraphEvent(graph_, EC_ERRORABORT, E_FAIL, 0));
  EXPECT_EQ(S_OK, events_->WaitForCompletion(0, &code));
  EXPECT_EQ(EC_ERRORABORT, code);
  // Waiting does not take the event from the queue.
  EXPECT_EQ(EC_ERRORABORT, Take(events_).code);

  // A new run starts without a completion.
  ASSERT_EQ(S_OK, control_->Stop());
  ASSERT_EQ(S_OK, control_->Run());
  EXPECT_EQ(E_ABORT, events_->WaitForCompletion(0, &code));
}

TEST_F(GraphTest, StoppingEndsAWaitForCompletion) {
  zel_control::SetClockManual(true);
  ASSERT_EQ(S_OK, control_->Run());
  HRESULT hr = S_OK;
  LONG code = -1;
  std::thread waiter([&] { hr = events_->WaitForCompletion(60000, &code); });
  ASSERT_TRUE(zel_control::WaitForClockSleepers(1));
  // The clock stands still, so the 60000 ms cannot run out: Stop itself must wake the waiter,
  // which then reports the wrong state.
  ASSERT_EQ(S_OK, control_->Stop());
  waiter.join();
  EXPECT_EQ(VFW_E_WRONG_STATE, hr);
  EXPECT_EQ(0, code);
}

TEST_F(GraphTest, DeviceLostHoldsTheDeviceUntilFreed) {
  ATL::CComPtr<FakeFilter> device;
  device.Attach(new FakeFilter("device", log_, Source()));
  // Two bases lead to IUnknown, so the cast goes through IBaseFilter to be unambiguous.
  IUnknown* unk = static_cast<IBaseFilter*>(device.p);
  const ULONG before = RefsOf(unk);
  ASSERT_EQ(S_OK, zel_control::PostGraphEvent(graph_, EC_DEVICE_LOST, reinterpret_cast<LONG_PTR>(unk), 0));
  // Queueing takes one reference. GetEvent passes it on to the taker, so the count stays, and
  // FreeEventParams drops it.
  EXPECT_EQ(before + 1, RefsOf(unk));

  LONG code = 0;
  LONG_PTR p1 = 0;
  LONG_PTR p2 = 0;
  ASSERT_EQ(S_OK, events_->GetEvent(&code, &p1, &p2, 0));
  EXPECT_EQ(EC_DEVICE_LOST, code);
  EXPECT_EQ(reinterpret_cast<LONG_PTR>(unk), p1);
  EXPECT_EQ(before + 1, RefsOf(unk));  // taken, not yet given back
  EXPECT_EQ(S_OK, events_->FreeEventParams(code, p1, p2));
  EXPECT_EQ(before, RefsOf(unk));
}

TEST_F(GraphTest, NoNotifyDropsEventsAndClearsTheQueue) {
  ASSERT_EQ(S_OK, zel_control::PostGraphEvent(graph_, EC_USER, 1, 2));
  EXPECT_EQ(S_OK, events_->SetNotifyFlags(AM_MEDIAEVENT_NONOTIFY));
  LONG flags = 0;
  EXPECT_EQ(S_OK, events_->GetNotifyFlags(&flags));
  EXPECT_EQ(AM_MEDIAEVENT_NONOTIFY, flags);
  EXPECT_EQ(0, zel_control::PendingGraphEvents(graph_));
  // Posting still returns S_OK while notification is off, but the event is gone: after switching
  // on again the first one taken is 5, 6 and not 3, 4.
  ASSERT_EQ(S_OK, zel_control::PostGraphEvent(graph_, EC_USER, 3, 4));
  EXPECT_EQ(E_ABORT, Take(events_).hr);
  EXPECT_FALSE(Signalled(events_));
  EXPECT_EQ(E_INVALIDARG, events_->SetNotifyFlags(2));

  EXPECT_EQ(S_OK, events_->SetNotifyFlags(0));
  ASSERT_EQ(S_OK, zel_control::PostGraphEvent(graph_, EC_USER, 5, 6));
  EXPECT_EQ(5, Take(events_).p1);
}

}  // namespace
}  // namespace zel_test
