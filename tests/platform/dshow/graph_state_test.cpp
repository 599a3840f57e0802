// State changes of the graph manager: the order in which filters hear of them, transitions
// that are still in progress, a filter that fails, and the empty graph.
#include "graph_fixture.h"

namespace zel_test {
namespace {

// Drives the graph through IMediaControl and checks both the state it reports and the calls its
// filters receive. StateOf() reads the state, by default without waiting, and can hand back the
// HRESULT that tells a settled state from one in progress. The fake filters write "name:Call"
// entries into a shared log, and comparing that log as a whole proves order as well as content.
// Filters with scripted results stand in for slow and failing ones.
OAFilterState StateOf(IMediaControl* control, HRESULT* hr = nullptr, LONG timeout = 0) {
  OAFilterState s = -1;
  HRESULT r = control->GetState(timeout, &s);
  if (hr != nullptr) *hr = r;
  return s;
}

TEST_F(GraphTest, EmptyGraphChangesStateAtOnce) {
  struct Step {
    HRESULT (IMediaControl::*call)();
    OAFilterState expected;
  };
  const Step steps[] = {{&IMediaControl::Run, State_Running},   {&IMediaControl::Pause, State_Paused},
                        {&IMediaControl::Run, State_Running},   {&IMediaControl::Stop, State_Stopped},
                        {&IMediaControl::Pause, State_Paused},  {&IMediaControl::Stop, State_Stopped}};
  for (const Step& step : steps) {
    // The raw pointer is needed because ->* does not go through CComPtr's operator->.
    EXPECT_EQ(S_OK, (control_.p->*step.call)());
    HRESULT hr = E_FAIL;
    EXPECT_EQ(step.expected, StateOf(control_, &hr));
    EXPECT_EQ(S_OK, hr);
  }
  OAFilterState* none = nullptr;
  EXPECT_EQ(E_POINTER, control_->GetState(0, none));
}

TEST_F(GraphTest, StateReachesFiltersDownstreamFirst) {
  // Added source first, so the graph's own list order (newest first) is not the answer.
  auto source = Add("source", Source());
  auto renderer = Add("renderer", Renderer());
  auto transform = Add("transform", Transform());
  ConnectPins(source->pin(0), transform->pin(0));
  ConnectPins(transform->pin(1), renderer->pin(0));
  // Adding and connecting filters may log entries too, so the log is emptied to leave just the
  // state calls.
  log_->clear();

  // From stopped, each filter is paused before the first one is run, and both passes go from
  // renderer to source.
  EXPECT_EQ(S_OK, control_->Run());
  EXPECT_EQ((std::vector<std::string>{"renderer:Pause", "transform:Pause", "source:Pause", "renderer:Run",
                                      "transform:Run", "source:Run"}),
            *log_);
  EXPECT_EQ(State_Running, source->state());
  log_->clear();
  EXPECT_EQ(S_OK, control_->Run());  // already running: nothing to tell
  EXPECT_TRUE(log_->empty());

  EXPECT_EQ(S_OK, control_->Stop());
  EXPECT_EQ((std::vector<std::string>{"renderer:Stop", "transform:Stop", "source:Stop"}), *log_);
  EXPECT_EQ(State_Stopped, StateOf(control_));
}

TEST_F(GraphTest, TransitionInProgressIsReportedWithinTheTimeOut) {
  zel_control::SetClockManual(true);
  FakeFilterOptions cueing = Renderer();
  // S_FALSE from Pause says that the change has begun but is not finished, as with a renderer
  // still waiting for its first sample.
  cueing.pauseResult = S_FALSE;
  cueing.getStateResult = VFW_S_STATE_INTERMEDIATE;
  auto renderer = Add("renderer", cueing);
  auto source = Add("source", Source());
  ConnectPins(source->pin(0), renderer->pin(0));

  EXPECT_EQ(S_FALSE, control_->Pause());
  HRESULT hr = S_OK;
  // The state returned is the one being entered; only the HRESULT shows that it has not been
  // reached yet.
  EXPECT_EQ(State_Paused, StateOf(control_, &hr, 250));
  EXPECT_EQ(VFW_S_STATE_INTERMEDIATE, hr);
  EXPECT_EQ(250u, renderer->lastGetStateTimeout());  // the clock stood still: the whole time-out
}

TEST_F(GraphTest, FilterThatFailsToPauseStopsTheGraph) {
  FakeFilterOptions broken = Transform();
  broken.pauseResult = E_OUTOFMEMORY;
  auto source = Add("source", Source());
  auto transform = Add("transform", broken);
  auto renderer = Add("renderer", Renderer());
  ConnectPins(source->pin(0), transform->pin(0));
  ConnectPins(transform->pin(1), renderer->pin(0));
  log_->clear();

  // Pausing goes downstream first, so the transform fails before the source is asked. The source
  // therefore has no Pause entry, yet the Stop that follows reaches all three filters.
  EXPECT_EQ(E_OUTOFMEMORY, control_->Run());
  EXPECT_EQ(State_Stopped, StateOf(control_));
  EXPECT_EQ(State_Stopped, renderer->state());
  EXPECT_EQ((std::vector<std::string>{"renderer:Pause", "transform:Pause", "renderer:Stop", "transform:Stop",
                                      "source:Stop"}),
            *log_);
}

TEST_F(GraphTest, StopWhenReadyEndsStopped) {
  auto renderer = Add("renderer", Renderer());
  EXPECT_EQ(S_OK, control_->StopWhenReady());
  EXPECT_EQ(State_Stopped, StateOf(control_));
  // The log was not cleared after Add, so it still begins with the renderer joining the graph. The
  // graph then pauses before it stops.
  EXPECT_EQ((std::vector<std::string>{"renderer:Join", "renderer:Pause", "renderer:Stop"}), *log_);
}

}  // namespace
}  // namespace zel_test
