// A real sound source recorded from Java: the test's null sink's monitor, as DSCapture lists it
// among the audio devices, previewed through readAudio and recorded to a WAV file while a tone
// plays into the sink; the tone's frequency is found in the file.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <dshow.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "control/clock.h"
#include "support/jvm.h"
#include "support/sound_probe.h"
#include "support/temp_dir.h"

namespace {

const char kScenarios[] = "de/tavrino/zel/testing/CaptureScenarios";
constexpr int kAudioDelivery = 0x100;

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

TEST(CaptureWav, ToneIntoTheNullSinkIsRecordedFromItsMonitor) {
  const std::string problem = zel_test::SoundServerProblem();
  ASSERT_TRUE(problem.empty()) << problem;
  // A null sink of this test's own, with a description of its own: the audio category names
  // a device by its description, and every null sink's monitor is otherwise "Monitor of Null
  // Output".
  const std::string sink = "zel_capture_" + std::to_string(getpid());
  FILE* load = popen(("pactl load-module module-null-sink sink_name=" + sink + " rate=48000 sink_properties=device.description=" +
                      sink + " 2>/dev/null").c_str(), "r");
  ASSERT_NE(load, nullptr);
  char module[32] = {};
  const bool loaded = fgets(module, sizeof module, load) != nullptr && std::atoi(module) > 0;
  pclose(load);
  ASSERT_TRUE(loaded) << "no null sink";
  struct Unload {
    std::string module;
    ~Unload() { zel_test::RunAndWait({"pactl", "unload-module", module}); }
  } unload{std::to_string(std::atoi(module))};
  zel_control::ResetClock();  // a real source runs in real time
  ASSERT_GE(CoInitialize(nullptr), 0);
  zel_test::TempDir dir;
  const std::string tone = (dir / "tone.wav").string();
  ASSERT_EQ(0, zel_test::RunAndWait({"sox", "-n", "-r", "48000", "-c", "1", "-b", "16", tone, "synth", "4", "sine",
                                     "1000", "vol", "0.5"}));

  // The monitor as getDevices lists it: "audiodevice", name, path.
  const std::string monitorPath = "pulse:" + sink + ".monitor";
  const std::vector<std::string> devices =
      zel_test::StringList(zel_test::CallStaticObject(kScenarios, "devices", "(II)Ljava/util/List;", 0, -1));
  std::string name;
  for (size_t i = 0; i + 2 < devices.size(); ++i) {
    if (devices[i] == "audiodevice" && devices[i + 2] == monitorPath) name = devices[i + 1];
  }
  ASSERT_FALSE(name.empty()) << monitorPath << " is not listed";

  jobject capture = zel_test::CallStaticObject(kScenarios, "open", "(I)Lde/tavrino/zel/DSCapture;", kAudioDelivery);
  ASSERT_NE(capture, nullptr);
  // The preview plays to the server's default sink, which may be this one: silenced, so that it
  // never comes back in.
  zel_test::CallVoid(capture, "lockVolume", "(F)V", 0.0f);
  jobject device = zel_test::CallStaticObject(
      kScenarios, "device", "(Ljava/lang/String;ILjava/lang/String;I)Lde/tavrino/zel/DSFilterInfo;",
      zel_test::NewString(name), 1, zel_test::NewString("none"), 0);
  ASSERT_TRUE(zel_test::CallStaticBoolean(kScenarios, "add", "(Lde/tavrino/zel/DSCapture;Lde/tavrino/zel/DSFilterInfo;)Z",
                                          capture, device));
  ASSERT_EQ(zel_test::CallInt(capture, "start", "()I"), 0);
  EXPECT_GT(zel_test::CallStaticInt(kScenarios, "audio", "(Lde/tavrino/zel/DSCapture;J)I", capture, jlong{10000}), 0)
      << "the preview reaches readAudio";

  const std::filesystem::path path = dir / "monitor.wav";
  ASSERT_EQ(zel_test::CallInt(capture, "setCapFile",
                              "(ILjava/lang/String;Lde/tavrino/zel/DSFilterInfo;Lde/tavrino/zel/DSFilterInfo;Z)I", 0,
                              zel_test::NewString(path.string()), nullptr, nullptr, JNI_TRUE),
            0);
  ASSERT_EQ(zel_test::CallInt(capture, "start", "()I"), 0);
  ASSERT_EQ(zel_test::CallInt(capture, "toggleRecording", "()I"), 1);
  const pid_t player = zel_test::Spawn({"paplay", "--device=" + sink, tone});
  ASSERT_GT(player, 0);
  waitpid(player, nullptr, 0);  // the tone's four seconds
  EXPECT_EQ(zel_test::CallInt(capture, "toggleRecording", "()I"), 0);
  zel_test::CallStaticVoid(kScenarios, "close", "(Lde/tavrino/zel/DSCapture;)V", capture);

  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(b.size(), 44u);
  ASSERT_EQ(std::memcmp(b.data(), "RIFF", 4), 0);
  const uint32_t f = Le32(&b[16]);
  const int channels = Le16(&b[22]);
  const int rate = static_cast<int>(Le32(&b[24]));
  ASSERT_EQ(Le16(&b[34]), 16);
  ASSERT_EQ(std::memcmp(&b[20 + f], "data", 4), 0);
  const size_t frames = Le32(&b[24 + f]) / (2 * channels);
  std::vector<int16_t> left(frames);
  for (size_t i = 0; i < frames; ++i) left[i] = static_cast<int16_t>(Le16(&b[28 + f + 2 * channels * i]));
  const double hz = zel_test::ToneFrequencyAfterOnset(left, rate);
  ASSERT_GT(hz, 0) << "the tone was not heard";
  EXPECT_NEAR(hz, 1000.0, 10.0);
  CoUninitialize();
}

}  // namespace
