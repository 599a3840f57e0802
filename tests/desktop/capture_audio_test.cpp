// A real sound source through the capture source filter: a tone played into the test's null
// sink is captured from the sink's monitor, which the audio input category lists among the
// server's sources, and its frequency is found in the PCM the capture pin delivered.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <dshow.h>
#include <ocidl.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/dshow/graph_fixture.h"
#include "platform/dshow/source/test_sink.h"
#include "support/sound_probe.h"
#include "support/temp_dir.h"

namespace zel_test {
namespace {

// The capture device whose "DevicePath" is `path`, bound; null when the category lacks it.
ATL::CComPtr<IBaseFilter> BindByPath(REFCLSID category, const std::wstring& path) {
  ATL::CComPtr<ICreateDevEnum> devEnum;
  ATL::CComPtr<IEnumMoniker> e;
  if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                              reinterpret_cast<void**>(&devEnum))) ||
      devEnum->CreateClassEnumerator(category, &e, 0) != S_OK) {
    return nullptr;
  }
  for (ATL::CComPtr<IMoniker> m; e->Next(1, &m, nullptr) == S_OK; m.Release()) {
    ATL::CComPtr<IPropertyBag> bag;
    if (FAILED(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag)))) continue;
    VARIANT v;
    VariantInit(&v);
    const bool match = SUCCEEDED(bag->Read(L"DevicePath", &v, nullptr)) && path == v.bstrVal;
    VariantClear(&v);
    ATL::CComPtr<IBaseFilter> f;
    if (match && SUCCEEDED(m->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&f)))) return f;
  }
  return nullptr;
}

class CaptureAudioTest : public GraphTest {
 protected:
  void SetUp() override {
    const std::string problem = SoundServerProblem();
    ASSERT_TRUE(problem.empty()) << problem;
    GraphTest::SetUp();
    zel_control::ResetClock();  // a real source runs in real time
    ASSERT_TRUE(probe_.ready());
  }
  void TearDown() override {
    if (control_ != nullptr) control_->Stop();
    if (player_ > 0) {
      kill(player_, SIGTERM);
      waitpid(player_, nullptr, 0);
    }
    GraphTest::TearDown();
  }

  SoundProbe probe_;  // the null sink; PULSE_SINK names it for the player
  pid_t player_ = -1;
};

TEST_F(CaptureAudioTest, ToneIntoTheNullSinkIsCapturedFromItsMonitor) {
  TempDir dir;
  const std::string tone = (dir / "tone.wav").string();
  ASSERT_EQ(0, RunAndWait({"sox", "-n", "-r", "48000", "-c", "1", "-b", "16", tone, "synth", "4", "sine", "1000",
                           "vol", "0.5"}));
  const std::string monitor = std::string(getenv("PULSE_SINK")) + ".monitor";
  ATL::CComPtr<IBaseFilter> mic = BindByPath(CLSID_AudioInputDeviceCategory, L"pulse:" + std::wstring(monitor.begin(), monitor.end()));
  ASSERT_NE(nullptr, mic.p) << "the monitor " << monitor << " is not listed";
  ASSERT_EQ(S_OK, graph_->AddFilter(mic, L"Monitor"));
  TestSink* sink = nullptr;
  ATL::CComPtr<IBaseFilter> sf = TestSink::Create(MEDIATYPE_Audio, &sink);
  ASSERT_EQ(S_OK, graph_->AddFilter(sf, L"Sink"));
  ATL::CComPtr<ICaptureGraphBuilder2> builder;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                                   reinterpret_cast<void**>(&builder)));
  ASSERT_EQ(S_OK, builder->SetFiltergraph(graph_));
  ASSERT_EQ(S_OK, builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, mic, nullptr, sf));
  CMediaType mt = sink->Connection();
  const auto* wfx = mt.FormatAs<WAVEFORMATEX>();
  ASSERT_NE(nullptr, wfx);
  const int rate = static_cast<int>(wfx->nSamplesPerSec), channels = wfx->nChannels;

  ASSERT_GE(control_->Run(), 0);
  player_ = Spawn({"paplay", tone});
  ASSERT_GT(player_, 0);

  // Waits (bounded, not a measurement) for three seconds of PCM.
  std::vector<int16_t> left;
  REFERENCE_TIME expected = -1;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  size_t seen = 0;
  while (left.size() < static_cast<size_t>(3 * rate) && std::chrono::steady_clock::now() < until) {
    sink->WaitForSamples(seen + 1);
    const auto samples = sink->Samples();
    for (; seen < samples.size(); ++seen) {
      const auto& s = samples[seen];
      if (expected >= 0) {
        EXPECT_LE(expected, s.start);  // times never go back
      }
      expected = s.stop;
      const auto* v = reinterpret_cast<const int16_t*>(s.bytes.data());
      for (size_t i = 0; i + channels <= s.bytes.size() / 2; i += channels) left.push_back(v[i]);
    }
  }
  control_->Stop();
  ASSERT_GE(left.size(), static_cast<size_t>(3 * rate));

  const double hz = ToneFrequencyAfterOnset(left, rate);
  ASSERT_GT(hz, 0) << "the tone was not heard";
  EXPECT_NEAR(1000.0, hz, 10.0);
}

}  // namespace
}  // namespace zel_test
