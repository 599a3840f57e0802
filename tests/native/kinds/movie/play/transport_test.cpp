// Transport of a media-file graph from Java: frame steps, rate, selections. The graph is
// built from a fixture file and driven through DSMovie exactly as an application does.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "control/clock.h"
#include "control/registry.h"
#include "support/jvm.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace {

const char kMovie[] = "de/tavrino/zel/DSMovie";
constexpr int kPaintMode = 0;
constexpr int kBufferDelivery = 0x2;
constexpr int kNoAutoRun = 0x200;

class MovieTransport : public testing::Test {
 protected:
  void SetUp() override {
    zel_control::SetRegistryDirectory((dir.path() / "registry").string());
    zel_control::SetClockScale(10);
  }
  void TearDown() override {
    if (movie != nullptr) {
      zel_test::CallBoolean(movie, "release", "()Z");
      zel_test::CallVoid(movie, "dispose", "()V");
    }
    zel_control::ResetClock();
  }
  // A movie of `seconds` at `fps`, built with the flags; its frame format read once, as an
  // application does before it fetches frames.
  void Build(int fps, int seconds, int flags) {
    zel_test::VideoSpec video;
    video.width = 32;
    video.height = 24;
    video.fps = fps;
    video.frames = fps * seconds;
    zel_test::MediaFile file = zel_test::WriteUncompressedAvi(dir.path(), "clip.avi", video, false);
    ASSERT_TRUE(file.written) << file.error;
    movie = zel_test::NewObject(kMovie, "()V");
    ASSERT_TRUE(zel_test::CallBoolean(movie, "initialize", "(I)Z", 0));
    ASSERT_EQ(zel_test::CallInt(movie, "setup", "(Ljava/lang/String;I)I", zel_test::NewString(file.path.string()),
                                flags),
              0);
    zel_test::CallObject(movie, "getFormat", "()[I");
  }
  int Time() { return zel_test::CallInt(movie, "getTime", "()I"); }
  void SetTime(int ms) { zel_test::CallVoid(movie, "setTime", "(I)V", ms); }
  int Step(int frames) { return zel_test::CallInt(movie, "stepFrames", "(I)I", frames); }
  int Play(float rate) { return zel_test::CallInt(movie, "play", "(F)I", rate); }
  float Rate() { return zel_test::CallFloat(movie, "getRate", "()F"); }

  zel_test::TempDir dir;
  jobject movie = nullptr;
};

TEST_F(MovieTransport, FrameStepsInPaintMode) {
  Build(25, 4, kPaintMode | kNoAutoRun);
  SetTime(1000);  // a stopped graph ends paused on the new position
  EXPECT_EQ(Time(), 1000);
  EXPECT_EQ(Step(1), 0);
  EXPECT_EQ(Time(), 1050);  // 40 ms a frame, 10 more in paint mode
  EXPECT_EQ(Step(-1), 0);
  EXPECT_EQ(Time(), 1020);  // back by 50, then 20 later so the previous frame shows
}

TEST_F(MovieTransport, RateFollowsPlayAndStop) {
  Build(25, 4, kBufferDelivery);
  EXPECT_EQ(Play(1.5f), 0);
  EXPECT_FLOAT_EQ(Rate(), 1.5f);
  EXPECT_EQ(Play(0.0f), 0);
  EXPECT_FLOAT_EQ(Rate(), 0.0f);
  EXPECT_EQ(Play(2.0f), 0);
  EXPECT_FLOAT_EQ(Rate(), 2.0f);
  EXPECT_EQ(Play(1.0f), 0);
  EXPECT_FLOAT_EQ(Rate(), 1.0f);
  zel_test::CallVoid(movie, "stop", "()V");
  EXPECT_FLOAT_EQ(Rate(), 0.0f);
}

// The film's length in movieInfo, read stopped, playing and paused as a player shows it.
TEST_F(MovieTransport, TheDurationIsKnownInEveryState) {
  Build(25, 4, kBufferDelivery | kNoAutoRun);
  auto duration = [&] {
    auto info = static_cast<jlongArray>(zel_test::CallObject(movie, "movieInfo", "()[J"));
    jlong first = -1;
    zel_test::Env()->GetLongArrayRegion(info, 0, 1, &first);
    return first;
  };
  EXPECT_EQ(duration(), 4000) << "stopped";
  EXPECT_EQ(Play(1.0f), 0);
  EXPECT_EQ(duration(), 4000) << "playing";
  EXPECT_EQ(Play(0.0f), 0);  // rate 0 pauses
  EXPECT_EQ(duration(), 4000) << "paused";
}

TEST_F(MovieTransport, FramesAreCountedPerSecondOfMedia) {
  Build(25, 4, kBufferDelivery);
  zel_test::CallInt(movie, "start", "()I");
  // Two seconds of media on the sped-up clock: the count of a whole second is in.
  for (int i = 0; i < 500 && Time() < 2200; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_FLOAT_EQ(zel_test::CallFloat(movie, "getEffectiveFrameRate", "()F"), 25.0f);
  EXPECT_FLOAT_EQ(zel_test::CallFloat(movie, "getFrameRate", "()F"), 25.0f);  // 40 ms a frame
}

TEST_F(MovieTransport, SelectionPlayStartsInsideTheSelection) {
  Build(5, 30, kBufferDelivery | kNoAutoRun);
  ASSERT_TRUE(zel_test::CallBoolean(movie, "setSelection", "(II)Z", 10000, 20000));
  struct Case {
    int at;
    bool seeksToStart;
  };
  const Case cases[] = {{25000, true}, {19950, true}, {15000, false}, {9000, true}};
  SetTime(15000);
  ASSERT_TRUE(zel_test::CallBoolean(movie, "setPlaySelection", "(Z)Z", JNI_TRUE));
  for (const Case& c : cases) {
    SetTime(c.at);  // moved without the selection's check
    EXPECT_EQ(Play(1.0f), 0);
    EXPECT_EQ(Play(0.0f), 0);
    int now = Time();
    if (c.seeksToStart) {
      EXPECT_GE(now, 10000) << c.at;
      EXPECT_LT(now, 12000) << c.at;
    } else {
      EXPECT_GE(now, c.at) << c.at;
      EXPECT_LT(now, c.at + 2000) << c.at;
    }
  }
}

TEST_F(MovieTransport, LeavingTheSelectionNearItsEndStepsBack) {
  Build(5, 30, kBufferDelivery | kNoAutoRun);
  ASSERT_TRUE(zel_test::CallBoolean(movie, "setSelection", "(II)Z", 10000, 20000));
  ASSERT_TRUE(zel_test::CallBoolean(movie, "setPlaySelection", "(Z)Z", JNI_TRUE));
  SetTime(19950);
  ASSERT_TRUE(zel_test::CallBoolean(movie, "setPlaySelection", "(Z)Z", JNI_FALSE));
  EXPECT_EQ(Time(), 19890);
}

}  // namespace
