// Seeking through the graph manager: the empty graph's answers, durations from the renderers,
// positions handed down, and the current position moving with stream time.
#include "graph_fixture.h"

namespace zel_test {
namespace {

// Drives the graph manager's seeking and position interfaces and compares the answers with what
// fake renderers report or receive. The fixture obtains both interfaces from one graph, so a value
// set through one can be read through the other. Times are in units of 100 ns for IMediaSeeking
// and in seconds for IMediaPosition. Tests that depend on elapsed time switch the clock to manual
// and advance it themselves.
class SeekingTest : public GraphTest {
 protected:
  void SetUp() override {
    GraphTest::SetUp();
    ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking_)));
    ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IMediaPosition, reinterpret_cast<void**>(&position_)));
  }
  void TearDown() override {
    // Both pointers belong to the graph, so they are dropped before the base releases it and
    // closes COM.
    seeking_ = nullptr;
    position_ = nullptr;
    GraphTest::TearDown();
  }
  LONGLONG Current() {
    // Starts at -1 so that a call that writes nothing cannot pass for position 0.
    LONGLONG c = -1;
    EXPECT_EQ(S_OK, seeking_->GetCurrentPosition(&c));
    return c;
  }
  ATL::CComPtr<IMediaSeeking> seeking_;
  ATL::CComPtr<IMediaPosition> position_;
};

TEST_F(SeekingTest, EmptyGraphAnswersItsDefaults) {
  GUID format = GUID_NULL;
  EXPECT_EQ(S_OK, seeking_->GetTimeFormat(&format));
  EXPECT_TRUE(IsEqualGUID(TIME_FORMAT_MEDIA_TIME, format));
  EXPECT_EQ(S_OK, seeking_->IsFormatSupported(&TIME_FORMAT_MEDIA_TIME));
  EXPECT_EQ(S_FALSE, seeking_->IsFormatSupported(&TIME_FORMAT_FRAME));
  EXPECT_EQ(VFW_E_NO_TIME_FORMAT, seeking_->SetTimeFormat(&TIME_FORMAT_FRAME));
  LONGLONG duration = -1;
  EXPECT_EQ(S_OK, seeking_->GetDuration(&duration));
  EXPECT_EQ(0, duration);
  double rate = 0;
  EXPECT_EQ(S_OK, seeking_->GetRate(&rate));
  EXPECT_EQ(1.0, rate);
  EXPECT_EQ(E_INVALIDARG, seeking_->SetRate(0.0));
  EXPECT_EQ(0, Current());
}

TEST_F(SeekingTest, DurationAndPositionsGoThroughTheRenderers) {
  FakeFilterOptions seekable = Renderer();
  seekable.duration = 12345678;
  auto renderer = Add("renderer", seekable);
  // The source has no duration and so does not offer IMediaSeeking; the renderer alone supplies
  // the answers.
  auto source = Add("source", Source());
  ConnectPins(source->pin(0), renderer->pin(0));

  LONGLONG duration = 0;
  EXPECT_EQ(S_OK, seeking_->GetDuration(&duration));
  EXPECT_EQ(12345678, duration);
  REFTIME seconds = 0;
  EXPECT_EQ(S_OK, position_->get_Duration(&seconds));
  // 12345678 units of 100 ns are 1.2345678 seconds.
  EXPECT_DOUBLE_EQ(1.2345678, seconds);

  LONGLONG target = 5000000;
  EXPECT_EQ(S_OK, seeking_->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
  EXPECT_EQ(5000000, renderer->seekCurrent());
  EXPECT_EQ(5000000, Current());
  LONGLONG step = 1000000;
  // The step is added to the current position, 5000000 + 1000000 = 6000000, and ReturnTime writes
  // that sum back into step. The fake stores whatever it is given, so its 6000000 shows that the
  // manager passed down an absolute position.
  EXPECT_EQ(S_OK, seeking_->SetPositions(&step, AM_SEEKING_RelativePositioning | AM_SEEKING_ReturnTime, nullptr,
                                         AM_SEEKING_NoPositioning));
  EXPECT_EQ(6000000, step);
  EXPECT_EQ(6000000, renderer->seekCurrent());
  EXPECT_EQ(S_OK, position_->put_CurrentPosition(0.25));
  // 0.25 seconds are 2500000 units.
  EXPECT_EQ(2500000, Current());
  EXPECT_EQ(S_OK, seeking_->SetRate(2.0));
  EXPECT_EQ(2.0, renderer->seekRate());
}

TEST_F(SeekingTest, CurrentPositionFollowsStreamTimeUpToTheEnd) {
  // Set before Run so that only AdvanceClockMs moves time; the fixture's TearDown resets the
  // clock.
  zel_control::SetClockManual(true);
  FakeFilterOptions seekable = Renderer();
  seekable.duration = 30000000;  // 3 s
  auto renderer = Add("renderer", seekable);
  ASSERT_EQ(S_OK, control_->Run());
  zel_control::AdvanceClockMs(1000);
  const LONGLONG afterOneSecond = Current();
  // A range, not an exact value: the position must have moved but may not be ahead of the one
  // second that passed.
  EXPECT_GT(afterOneSecond, 0);
  EXPECT_LE(afterOneSecond, 10000000);

  ASSERT_EQ(S_OK, control_->Pause());
  zel_control::AdvanceClockMs(1000);
  EXPECT_EQ(afterOneSecond, Current());  // paused: the position stands

  ASSERT_EQ(S_OK, control_->Run());
  // Far more time passes than the 3 seconds of media, so the position must stop at the duration.
  zel_control::AdvanceClockMs(10000);
  EXPECT_EQ(30000000, Current());  // never past the end
}

// The time format can change only while stopped, but asking for the one in use must succeed in
// any state, or a duration read while playing comes back as nothing.
TEST_F(SeekingTest, TheFormatInUseCanBeSetWhilePlaying) {
  FakeFilterOptions seekable = Renderer();
  seekable.duration = 30000000;
  auto renderer = Add("renderer", seekable);
  // The first round checks the running graph and the second the paused one.
  for (int paused = 0; paused < 2; ++paused) {
    ASSERT_EQ(S_OK, paused ? control_->Pause() : control_->Run());
    EXPECT_EQ(S_OK, seeking_->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME));
    EXPECT_EQ(VFW_E_WRONG_STATE, seeking_->SetTimeFormat(&TIME_FORMAT_FRAME));
    LONGLONG duration = 0;
    EXPECT_EQ(S_OK, seeking_->GetDuration(&duration));
    EXPECT_EQ(30000000, duration);
  }
  ASSERT_EQ(S_OK, control_->Stop());
  // Once stopped, the same request fails for its format and no longer for the state.
  EXPECT_EQ(VFW_E_NO_TIME_FORMAT, seeking_->SetTimeFormat(&TIME_FORMAT_FRAME));
}

}  // namespace
}  // namespace zel_test
