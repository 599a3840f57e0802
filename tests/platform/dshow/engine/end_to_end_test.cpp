// RenderFile with the stock filters on files the test writes: which filters the graph manager
// chose (by their real names) and a run to EC_COMPLETE on a sped-up clock.
#include "engine_fixture.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace zel_test {
namespace {

class EndToEndTest : public EngineTest {
 protected:
  // Runs the built graph on a clock twenty times faster and checks that EC_COMPLETE comes when
  // the file's length of clock time has passed, not before.
  void PlayToCompletion(LONGLONG duration) {
    ATL::CComPtr<IMediaControl> control;
    ATL::CComPtr<IMediaEvent> events;
    ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)));
    ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events)));
    zel_control::SetClockScale(20);
    const int64_t startMs = zel_control::ClockNowMs();
    ASSERT_GE(control->Run(), 0);
    LONG code = 0;
    // Ten times the file's length of clock time at most.
    ASSERT_EQ(S_OK, events->WaitForCompletion(static_cast<LONG>(10 * duration / 10000), &code));
    EXPECT_EQ(EC_COMPLETE, code);
    const int64_t elapsedMs = zel_control::ClockNowMs() - startMs;
    // EC_COMPLETE arrives once the renderers have played the whole file, not before.
    EXPECT_GE(elapsedMs, duration / 10000 - 50);
    EXPECT_LT(elapsedMs, duration / 10000 + 1000);
    control->Stop();
  }
};

TEST_F(EndToEndTest, UncompressedAviWithAudioPlaysThroughTheStockFilters) {
  TempDir dir;
  VideoSpec video;
  video.frames = 25;  // one second
  const MediaFile file = WriteUncompressedAvi(dir.path(), "clip.avi", video, true);
  ASSERT_TRUE(file.written) << file.error;
  const std::wstring path = file.path.wstring();
  ASSERT_EQ(S_OK, graph_->RenderFile(path.c_str(), nullptr));
  EXPECT_EQ((std::vector<std::wstring>{path, L"AVI Splitter", L"Default DirectSound Device", L"Video Renderer"}),
            FilterNames());
  ATL::CComPtr<IBaseFilter> source;
  ASSERT_EQ(S_OK, graph_->FindFilterByName(path.c_str(), &source));
  CLSID clsid{};
  source->GetClassID(&clsid);
  EXPECT_TRUE(IsEqualGUID(CLSID_AsyncReader, clsid));
  PlayToCompletion(UNITS);
}

TEST_F(EndToEndTest, WavFileGoesThroughTheWaveParser) {
  TempDir dir;
  AudioSpec audio;
  audio.samples = 22050;  // half a second
  const MediaFile file = WritePcmWav(dir.path(), "tone.wav", audio);
  ASSERT_TRUE(file.written) << file.error;
  const std::wstring path = file.path.wstring();
  ASSERT_EQ(S_OK, graph_->RenderFile(path.c_str(), nullptr));
  EXPECT_EQ((std::vector<std::wstring>{path, L"Default DirectSound Device", L"Wave Parser"}), FilterNames());
  PlayToCompletion(UNITS / 2);
}

}  // namespace
}  // namespace zel_test
