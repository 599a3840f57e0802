// The test graph from Java (DSTest): a plain render of a file by the graph manager, what it
// answers for audio, video and unrenderable files, and its word at deletion.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/jvm.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace {

// The tests drive a Java graph object over JNI through its setup, delivery and deletion, with
// media files generated into a temporary directory per test. Each graph is held as a global
// reference, which is given up at the end of its case. The result of setup decides the next check:
// 0 leads to a delivered picture, another expected result to what start() answers.
const char kScenarios[] = "de/tavrino/zel/testing/GraphScenarios";
constexpr int kBufferDelivery = 0x2;
constexpr int kAudioDelivery = 0x100;

class TestGraph : public testing::Test {
 protected:
  // Swaps the local reference for a global one, so local references do not pile up over the loops.
  // The caller owns the result and hands it to Close or deletes it.
  jobject NewTestGraph() {
    jobject local = zel_test::CallStaticObject(kScenarios, "testGraph", "()Lde/tavrino/zel/DSTest;");
    jobject g = zel_test::Env()->NewGlobalRef(local);
    zel_test::Env()->DeleteLocalRef(local);
    return g;
  }
  // The Java close has to run first, while the reference is still valid; g must not be used after
  // this.
  void Close(jobject g) {
    zel_test::CallStaticVoid(kScenarios, "close", "(Lde/tavrino/zel/DSFiltergraph;)V", g);
    zel_test::Env()->DeleteGlobalRef(g);
  }
  static int Setup(jobject g, const std::filesystem::path& p, int flags) {
    return zel_test::CallInt(g, "setup", "(Ljava/lang/String;I)I", zel_test::NewString(p.string()), flags);
  }

  zel_test::TempDir dir;
};

TEST_F(TestGraph, AnswersByWhatTheFileHolds) {
  const zel_test::VideoSpec spec{32, 16, 25, 12};
  const zel_test::MediaFile wav = zel_test::WritePcmWav(dir.path(), "tone.wav", zel_test::AudioSpec{44100, 2, 4410});
  const zel_test::MediaFile avi = zel_test::WriteUncompressedAvi(dir.path(), "clip.avi", spec, false);
  ASSERT_TRUE(wav.written) << wav.error;
  ASSERT_TRUE(avi.written) << avi.error;
  { std::ofstream(dir / "notes.avi") << "not a media file at all\n"; }

  struct Case {
    std::filesystem::path file;
    int result;
    int start;  // what start() answers afterwards: -1 without control interfaces
  };
  // The video case takes the frame branch, so its start value is never compared. Text under an
  // .avi name and a missing file must answer alike.
  const Case cases[] = {{wav.path, 1, 0}, {avi.path, 0, 0}, {dir / "notes.avi", -11, -1}, {dir / "gone.avi", -11, -1}};
  for (const Case& c : cases) {
    jobject g = NewTestGraph();
    EXPECT_EQ(c.result, Setup(g, c.file, kBufferDelivery)) << c.file;
    if (c.result == 0) {
      auto frame = static_cast<jbyteArray>(zel_test::CallStaticObject(
          kScenarios, "firstFrame", "(Lde/tavrino/zel/DSFiltergraph;J)[B", g, jlong{10000}));
      ASSERT_NE(nullptr, frame) << c.file;
      std::vector<uint8_t> bytes(static_cast<size_t>(zel_test::Env()->GetArrayLength(frame)));
      // 32 x 16 pixels of 3 bytes are 1536 bytes. The check stops the test before the pattern
      // reader can run past a shorter buffer.
      ASSERT_EQ(bytes.size(), 32u * 16u * 3u);
      zel_test::Env()->GetByteArrayRegion(frame, 0, static_cast<jsize>(bytes.size()), reinterpret_cast<jbyte*>(bytes.data()));
      EXPECT_GE(zel_test::PatternFrameOf(bytes.data(), 32, 16, spec.frames, false), 0);
    } else {
      EXPECT_EQ(c.start, zel_test::CallInt(g, "start", "()I")) << c.file;
    }
    Close(g);
  }
}

TEST_F(TestGraph, AudioDeliveryHandsTheSoundToJava) {
  const zel_test::MediaFile wav = zel_test::WritePcmWav(dir.path(), "tone.wav", zel_test::AudioSpec{44100, 2, 44100});
  ASSERT_TRUE(wav.written) << wav.error;
  // The run with flags 0 is the counterpart: setup still answers 1 for the same file, but
  // firstAudio must give -1.
  for (int flags : {kAudioDelivery, 0}) {
    jobject g = NewTestGraph();
    ASSERT_EQ(1, Setup(g, wav.path, flags));
    const int bytes = zel_test::CallStaticInt(kScenarios, "firstAudio", "(Lde/tavrino/zel/DSFiltergraph;J)I", g,
                                              jlong{flags != 0 ? 10000 : 200});
    if (flags != 0) {
      EXPECT_GT(bytes, 0);
    } else {
      EXPECT_EQ(-1, bytes) << "no audio delivery asked for";
    }
    Close(g);
  }
}

TEST_F(TestGraph, DeletionSaysSoWithDebugOutputOff) {
  jobject g = NewTestGraph();  // initialised with flags 0: no debug output
  zel_test::CallBoolean(g, "release", "()Z");
  // Only dispose runs inside the capture, so text printed by release would not satisfy the check.
  const std::string printed = zel_test::CaptureStdout([&] { zel_test::CallVoid(g, "dispose", "()V"); });
  EXPECT_NE(std::string::npos, printed.find("kill test")) << printed;
  zel_test::Env()->DeleteGlobalRef(g);
}

}  // namespace
