// Audio delivery from Java: the PCM of the file arrives through readAudio with its format,
// and a reader waiting for a sample is released by teardown.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "control/clock.h"
#include "control/registry.h"
#include "support/jvm.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace {

const char kScenarios[] = "de/tavrino/zel/testing/MovieScenarios";

class MovieAudio : public testing::Test {
 protected:
  void SetUp() override {
    zel_control::SetRegistryDirectory((dir.path() / "registry").string());
    zel_control::SetClockScale(5);
  }
  void TearDown() override { zel_control::ResetClock(); }
  zel_test::TempDir dir;
};

TEST_F(MovieAudio, PcmOfTheFileArrivesWithItsFormat) {
  zel_test::AudioSpec audio;
  audio.samples = 44100;
  zel_test::MediaFile file = zel_test::WritePcmWav(dir.path(), "tone.wav", audio);
  ASSERT_TRUE(file.written) << file.error;
  auto array = static_cast<jbyteArray>(zel_test::CallStaticObject(
      kScenarios, "firstAudio", "(Ljava/lang/String;J)[B", zel_test::NewString(file.path.string()), jlong{10000}));
  ASSERT_NE(array, nullptr);
  JNIEnv* env = zel_test::Env();
  std::vector<uint8_t> bytes(static_cast<size_t>(env->GetArrayLength(array)));
  env->GetByteArrayRegion(array, 0, static_cast<jsize>(bytes.size()), reinterpret_cast<jbyte*>(bytes.data()));
  ASSERT_GE(bytes.size(), 28u);
  int format[7];
  memcpy(format, bytes.data(), sizeof format);
  const int expected[7] = {1, 2, 44100, 176400, 4, 16, 0};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(format[i], expected[i]) << "format[" << i << "]";
  const size_t pcmBytes = bytes.size() - 28;
  ASSERT_GT(pcmBytes, 4u);
  ASSERT_EQ(pcmBytes % 4, 0u);
  // Some sample of the file: find where it starts in the tone and compare the rest.
  std::vector<int16_t> pcm(pcmBytes / 2);
  memcpy(pcm.data(), bytes.data() + 28, pcmBytes);
  int64_t start = -1;
  for (int64_t n = 0; n < audio.samples && start < 0; ++n) {
    if (zel_test::PatternSample(n, 0, 44100) == pcm[0] && zel_test::PatternSample(n, 1, 44100) == pcm[1] &&
        zel_test::PatternSample(n + 1, 0, 44100) == pcm[2]) {
      start = n;
    }
  }
  ASSERT_GE(start, 0) << "the samples are not the file's";
  for (size_t i = 0; i < pcm.size() / 2; ++i) {
    ASSERT_EQ(pcm[2 * i], zel_test::PatternSample(start + static_cast<int64_t>(i), 0, 44100)) << i;
    ASSERT_EQ(pcm[2 * i + 1], zel_test::PatternSample(start + static_cast<int64_t>(i), 1, 44100)) << i;
  }
}

TEST_F(MovieAudio, TeardownReleasesAWaitingReader) {
  zel_test::AudioSpec audio;
  audio.samples = 4410;
  zel_test::MediaFile file = zel_test::WritePcmWav(dir.path(), "short.wav", audio);
  ASSERT_TRUE(file.written) << file.error;
  auto result = static_cast<jintArray>(zel_test::CallStaticObject(
      kScenarios, "readAudioDuringTeardown", "(Ljava/lang/String;)[I", zel_test::NewString(file.path.string())));
  ASSERT_NE(result, nullptr);
  jint values[2];
  zel_test::Env()->GetIntArrayRegion(result, 0, 2, values);
  EXPECT_EQ(values[1] & 1, 1);  // the reader was waiting after the last sample
  EXPECT_EQ(values[1] & 2, 2);  // the teardown released it
  EXPECT_EQ(values[0], 0);      // with nothing copied
}

}  // namespace
