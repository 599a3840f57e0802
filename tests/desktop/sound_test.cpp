// The "Default DirectSound Device" heard through a real PulseAudio server: a WAV of two tones
// comes out of the sink with its frequencies, order and level; the volume lowers the level;
// pause and resume leave one silence and lose nothing; a server that dies mid-play leaves the
// graph running to EC_COMPLETE on the clock.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <fstream>

#include "control/render.h"
#include "platform/dshow/render/render_test_support.h"
#include "support/sound_probe.h"
#include "support/temp_dir.h"
#include "support/x11_probe.h"

namespace zel_test {
namespace {

constexpr double kToneAmplitude = 0.5;  // a sine of half full scale: -9 dB
const double kToneLevelDb = 20 * std::log10(kToneAmplitude) - 3.0103;

// 16-bit PCM WAV at the probe's rate: 0.5 s of 440 Hz, then 0.5 s of 1 kHz.
void WriteTwoTones(const std::filesystem::path& path, int channels) {
  std::vector<int16_t> pcm;
  const int half = kProbeRate / 2;
  for (int i = 0; i < 2 * half; ++i) {
    const double f = i < half ? 440.0 : 1000.0;
    const auto v = static_cast<int16_t>(std::lround(kToneAmplitude * 32767 * std::sin(2 * M_PI * f * i / kProbeRate)));
    for (int c = 0; c < channels; ++c) pcm.push_back(v);
  }
  auto u32 = [](std::ofstream& o, uint32_t v) { o.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](std::ofstream& o, uint16_t v) { o.write(reinterpret_cast<const char*>(&v), 2); };
  std::ofstream o(path, std::ios::binary);
  const uint32_t data = static_cast<uint32_t>(pcm.size() * 2);
  o.write("RIFF", 4);
  u32(o, 36 + data);
  o.write("WAVEfmt ", 8);
  u32(o, 16);
  u16(o, 1);
  u16(o, static_cast<uint16_t>(channels));
  u32(o, kProbeRate);
  u32(o, kProbeRate * 2 * channels);
  u16(o, static_cast<uint16_t>(2 * channels));
  u16(o, 16);
  o.write("data", 4);
  u32(o, data);
  o.write(reinterpret_cast<const char*>(pcm.data()), data);
}

// Stretches of sound in a recording, by 10 ms windows above -40 dB: [first, last) samples.
std::vector<std::pair<size_t, size_t>> SoundStretches(const std::vector<int16_t>& s) {
  constexpr size_t kWindow = kProbeRate / 100;
  std::vector<std::pair<size_t, size_t>> out;
  for (size_t i = 0; i + kWindow <= s.size(); i += kWindow) {
    if (LevelDb(s, i, i + kWindow) < -40) continue;
    if (!out.empty() && out.back().second == i) {
      out.back().second = i + kWindow;
    } else {
      out.emplace_back(i, i + kWindow);
    }
  }
  return out;
}

std::string Describe(const std::vector<std::pair<size_t, size_t>>& stretches) {
  std::string out = "sound at (ms):";
  for (const auto& [a, b] : stretches) out += " " + std::to_string(a * 1000 / kProbeRate) + "-" + std::to_string(b * 1000 / kProbeRate);
  return out;
}

class SoundTest : public RenderGraphTest {
 protected:
  void SetUp() override {
    const std::string problem = SoundServerProblem();
    ASSERT_TRUE(problem.empty()) << problem;
    RenderGraphTest::SetUp();
    zel_control::ResetClock();  // the sound plays in real time
    ASSERT_TRUE(probe_.ready());
  }
  void TearDown() override {
    audio_.Release();  // before the graph goes
    RenderGraphTest::TearDown();
  }
  // Builds the graph for the file and finds its audio renderer.
  void Render(int channels = 1) {
    WriteTwoTones(dir_ / "tones.wav", channels);
    ASSERT_GE(graph_->RenderFile((dir_ / "tones.wav").wstring().c_str(), nullptr), 0);
    ASSERT_EQ(S_OK, graph_->FindFilterByName(L"Default DirectSound Device", &audio_));
  }
  std::string Device() {
    std::string name;
    EXPECT_TRUE(zel_control::AudioRendererDevice(audio_, &name));
    return name;
  }
  // Plays to the end while the probe records, and gives the recording.
  std::vector<int16_t> PlayAndRecord() {
    EXPECT_TRUE(probe_.Start());
    EXPECT_GE(control_->Run(), 0);
    EXPECT_EQ("pulse", Device());
    EXPECT_TRUE(WaitForEvent(EC_COMPLETE, 10000));
    AwaitTrailingSilence();
    control_->Stop();
    return probe_.Stop();
  }

  // The recorder lags what the sink plays (more so under load): waits until the recording
  // ends in a tenth of a second of silence after some sound.
  void AwaitTrailingSilence() {
    EXPECT_TRUE(Eventually([&] {
      const std::vector<int16_t> now = probe_.Snapshot();
      const auto st = SoundStretches(now);
      return !st.empty() && now.size() >= st.back().second + kProbeRate / 10;
    }));
  }

  TempDir dir_;
  SoundProbe probe_;
  ATL::CComPtr<IBaseFilter> audio_;
};

TEST_F(SoundTest, BothTonesAreHeardInOrderAtTheirLevel) {
  for (int channels : {1, 2}) {
    SCOPED_TRACE(channels);
    if (channels == 2) {
      TearDown();
      SetUp();
    }
    Render(channels);
    const std::vector<int16_t> heard = PlayAndRecord();
    const auto stretches = SoundStretches(heard);
    ASSERT_EQ(1u, stretches.size()) << Describe(stretches);
    const size_t onset = stretches[0].first;
    // The whole second, give or take the device's buffer (the recorder may lose a little of it
    // on a loaded machine).
    EXPECT_NEAR(1.0, static_cast<double>(stretches[0].second - onset) / kProbeRate, 0.1);
    const size_t ms = kProbeRate / 1000;
    EXPECT_NEAR(440, FrequencyHz(heard, onset + 50 * ms, onset + 450 * ms), 440 * 0.02);
    EXPECT_NEAR(1000, FrequencyHz(heard, onset + 550 * ms, onset + 950 * ms), 1000 * 0.02);
    EXPECT_NEAR(kToneLevelDb, LevelDb(heard, onset + 50 * ms, onset + 450 * ms), 1.0);
    EXPECT_NEAR(kToneLevelDb, LevelDb(heard, onset + 550 * ms, onset + 950 * ms), 1.0);
  }
}

TEST_F(SoundTest, VolumeLowersTheLevelHeard) {
  Render();
  ATL::CComPtr<IBasicAudio> basic;
  ASSERT_EQ(S_OK, audio_->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&basic)));
  ASSERT_EQ(S_OK, basic->put_Volume(-600));
  const std::vector<int16_t> heard = PlayAndRecord();
  const auto stretches = SoundStretches(heard);
  ASSERT_FALSE(stretches.empty());
  const size_t onset = stretches[0].first, ms = kProbeRate / 1000;
  EXPECT_NEAR(kToneLevelDb - 6, LevelDb(heard, onset + 50 * ms, onset + 450 * ms), 0.5);
}

TEST_F(SoundTest, PauseStopsTheSoundAndResumeContinuesIt) {
  Render();
  ASSERT_TRUE(probe_.Start());
  ASSERT_GE(control_->Run(), 0);
  const size_t ms = kProbeRate / 1000;
  // A quarter of a second into the sound, pause until a third of a second of silence is heard.
  ASSERT_TRUE(Eventually([&] {
    const auto st = SoundStretches(probe_.Snapshot());
    return !st.empty() && st[0].second - st[0].first >= 250 * ms;
  }));
  ASSERT_GE(control_->Pause(), 0);
  ASSERT_TRUE(Eventually([&] {
    const std::vector<int16_t> now = probe_.Snapshot();
    const auto st = SoundStretches(now);
    return !st.empty() && now.size() >= st.back().second + 330 * ms;
  }));
  ASSERT_GE(control_->Run(), 0);
  ASSERT_TRUE(WaitForEvent(EC_COMPLETE, 10000));
  AwaitTrailingSilence();
  control_->Stop();
  const std::vector<int16_t> heard = probe_.Stop();
  const auto stretches = SoundStretches(heard);
  ASSERT_EQ(2u, stretches.size()) << Describe(stretches);  // the pause is the one silence
  EXPECT_GE(stretches[1].first - stretches[0].second, 300 * ms);
  // Nothing lost or played twice: the two parts make the whole second, give or take a buffer.
  const double played = static_cast<double>((stretches[0].second - stretches[0].first) +
                                            (stretches[1].second - stretches[1].first)) / kProbeRate;
  EXPECT_NEAR(1.0, played, 0.1);
  EXPECT_NEAR(440, FrequencyHz(heard, stretches[0].first + 20 * ms, stretches[0].first + 200 * ms), 440 * 0.02);
  EXPECT_NEAR(1000, FrequencyHz(heard, stretches[1].second - 300 * ms, stretches[1].second - 20 * ms), 1000 * 0.02);
}

// A sound server of the test's own, killed while the graph plays.
TEST_F(SoundTest, AServerThatDiesLeavesTheGraphRunningToTheEnd) {
  TempDir server;
  {
    std::ofstream pa(server / "default.pa");
    pa << "load-module module-native-protocol-unix socket=" << (server / "native").string() << " auth-anonymous=1\n"
       << "load-module module-null-sink sink_name=doomed rate=48000\nset-default-sink doomed\n";
  }
  const pid_t pulse = Spawn({"env", "HOME=" + server.path().string(), "XDG_RUNTIME_DIR=" + server.path().string(),
                             "PULSE_RUNTIME_PATH=" + (server / "run").string(),
                             "PULSE_STATE_PATH=" + (server / "state").string(), "pulseaudio", "-n", "-F",
                             (server / "default.pa").string(), "--daemonize=no", "--exit-idle-time=-1",
                             "--use-pid-file=no", "--log-target=file:" + (server / "log").string()});
  ASSERT_GT(pulse, 0);
  const std::string previous = getenv("PULSE_SERVER") != nullptr ? getenv("PULSE_SERVER") : "";
  setenv("PULSE_SERVER", ("unix:" + (server / "native").string()).c_str(), 1);
  unsetenv("PULSE_SINK");  // the probe's sink lives on the other server
  EXPECT_TRUE(Eventually([] { return std::system("pactl info >/dev/null 2>&1") == 0; }));
  Render();
  ASSERT_GE(control_->Run(), 0);
  EXPECT_EQ("pulse", Device());
  ASSERT_TRUE(Eventually([&] {
    ATL::CComQIPtr<IMediaSeeking> seeking(graph_);
    LONGLONG now = 0;
    return seeking != nullptr && seeking->GetCurrentPosition(&now) == S_OK && now >= 2000000;  // 0.2 s in
  }));
  kill(pulse, SIGKILL);
  waitpid(pulse, nullptr, 0);
  EXPECT_TRUE(WaitForEvent(EC_COMPLETE, 10000));
  EXPECT_EQ("", Device());  // the rest went on on the clock
  if (previous.empty()) unsetenv("PULSE_SERVER");
  else setenv("PULSE_SERVER", previous.c_str(), 1);
}

}  // namespace
}  // namespace zel_test
