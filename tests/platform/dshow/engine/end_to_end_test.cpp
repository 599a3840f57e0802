// RenderFile with the stock filters on files the test writes: which filters the graph manager
// chose (by their real names) and a run to EC_COMPLETE on a sped-up clock.
#include <chrono>
#include <thread>

#include "engine_fixture.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace zel_test {
namespace {

class EndToEndTest : public EngineTest {
 protected:
  // Runs the built graph on a clock twenty times faster, from `from` (media time), and checks
  // that EC_COMPLETE comes when the rest of the file's length of clock time has passed.
  void PlayToCompletion(LONGLONG duration, LONGLONG from = 0) {
    ATL::CComPtr<IMediaControl> control;
    ATL::CComPtr<IMediaEvent> events;
    ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control)));
    ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events)));
    ATL::CComPtr<IMediaSeeking> seeking;
    ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking)));
    LONGLONG reported = 0;
    ASSERT_EQ(S_OK, seeking->GetDuration(&reported));
    EXPECT_NEAR(static_cast<double>(duration), static_cast<double>(reported), 0.05 * UNITS);
    if (from != 0) {
      ASSERT_EQ(S_OK, seeking->SetPositions(&from, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
    }
    const LONGLONG left = duration - from;
    // Four times real time: faster, and a sanitizer's slower decoding falls behind the clock.
    zel_control::SetClockScale(4);
    const int64_t startMs = zel_control::ClockNowMs();
    ASSERT_GE(control->Run(), 0);
    LONG code = 0;
    // Ten times the file's length of clock time at most.
    ASSERT_EQ(S_OK, events->WaitForCompletion(static_cast<LONG>(10 * duration / 10000), &code));
    LONGLONG position = 0;
    EXPECT_EQ(S_OK, seeking->GetCurrentPosition(&position));
    EXPECT_NEAR(static_cast<double>(duration), static_cast<double>(position), 0.1 * UNITS);
    EXPECT_EQ(EC_COMPLETE, code);
    const int64_t elapsedMs = zel_control::ClockNowMs() - startMs;
    // EC_COMPLETE arrives once the renderers have played the whole file, not before.
    EXPECT_GE(elapsedMs, left / 10000 - 50);
    EXPECT_LT(elapsedMs, left / 10000 + 1000);
    control->Stop();
  }

  // Waits for EC_COMPLETE and checks that it came about expectedMs of clock time after sinceMs
  // (not before, and less than slackMs late).
  void ExpectCompletionAfter(int64_t sinceMs, int64_t expectedMs, int64_t slackMs) {
    ATL::CComQIPtr<IMediaEvent> events(graph_);
    LONG code = 0;
    ASSERT_EQ(S_OK, events->WaitForCompletion(10000, &code));
    EXPECT_EQ(EC_COMPLETE, code);
    const int64_t elapsedMs = zel_control::ClockNowMs() - sinceMs;
    EXPECT_GE(elapsedMs, expectedMs - 50);
    EXPECT_LT(elapsedMs, expectedMs + slackMs);
  }

  // Renders an uncompressed AVI with sound of `frames` frames at 25 a second.
  void RenderUncompressedAvi(int frames) {
    VideoSpec video;
    video.frames = frames;
    const MediaFile file = WriteUncompressedAvi(dir_.path(), "clip.avi", video, true);
    ASSERT_TRUE(file.written) << file.error;
    ASSERT_EQ(S_OK, graph_->RenderFile(file.path.wstring().c_str(), nullptr));
  }

  TempDir dir_;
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

TEST_F(EndToEndTest, SeekingTheRenderedFileReachesTheSplitter) {
  ASSERT_NO_FATAL_FAILURE(RenderUncompressedAvi(50));  // two seconds
  PlayToCompletion(2 * UNITS, 3 * UNITS / 2);
}

// A file played to its end and sought back to the start plays once more, in time, to a second
// EC_COMPLETE: whether the seek finds the graph running or paused, stream time starts over.
TEST_F(EndToEndTest, SoughtBackAfterItsEndAFilePlaysAgainToASecondEnd) {
  ASSERT_NO_FATAL_FAILURE(RenderUncompressedAvi(25));  // one second
  ATL::CComQIPtr<IMediaControl> control(graph_);
  ATL::CComQIPtr<IMediaSeeking> seeking(graph_);
  // Four times real time: at twenty the second of slack is 50 ms of real time, which a sanitizer
  // run on a loaded machine misses.
  zel_control::SetClockScale(4);
  LONGLONG start = 0;
  for (bool pausedForTheSeek : {false, true}) {
    SCOPED_TRACE(pausedForTheSeek ? "paused" : "running");
    ASSERT_EQ(S_OK, seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
    const int64_t ran = zel_control::ClockNowMs();
    ASSERT_GE(control->Run(), 0);
    ASSERT_NO_FATAL_FAILURE(ExpectCompletionAfter(ran, 1000, 1000));
    if (pausedForTheSeek) {
      ASSERT_GE(control->Pause(), 0);
    }
    ASSERT_EQ(S_OK, seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));
    if (pausedForTheSeek) {
      ASSERT_GE(control->Run(), 0);
    }
    ASSERT_NO_FATAL_FAILURE(ExpectCompletionAfter(zel_control::ClockNowMs(), 1000, 1000));
    control->Stop();
  }
}

// A rate set while the file plays applies from there on: at twice the rate the rest of the file
// takes half its length, neither all at once nor at the old pace.
TEST_F(EndToEndTest, ARateSetWhilePlayingPacesTheRestOfTheFile) {
  ASSERT_NO_FATAL_FAILURE(RenderUncompressedAvi(25));  // one second
  ATL::CComQIPtr<IMediaControl> control(graph_);
  ATL::CComQIPtr<IMediaSeeking> seeking(graph_);
  // A gentle speed-up: at 20 a millisecond of scheduling delay under a sanitizer is 20 ms of
  // clock, enough to push the completion out of its window.
  zel_control::SetClockScale(4);
  ASSERT_GE(control->Run(), 0);
  // Four tenths in, the rest (six tenths) at twice the rate: three tenths more.
  LONGLONG position = 0;
  for (int i = 0; i < 5000 && position < 4 * UNITS / 10; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    seeking->GetCurrentPosition(&position);
  }
  const int64_t changed = zel_control::ClockNowMs();
  ASSERT_EQ(S_OK, seeking->SetRate(2.0));
  ASSERT_NO_FATAL_FAILURE(ExpectCompletionAfter(changed, 300, 300));
  control->Stop();
}

// A video codec no decoder of the platform takes: the audio plays, the video pin of the AVI
// Splitter stays free for the application to connect elsewhere.
TEST_F(EndToEndTest, AviWithAnUndecodableVideoRendersInPart) {
  TempDir dir;
  const MediaFile file = WriteCompressed(dir.path(), "odd.avi", "avi", "utvideo", "pcm_s16le");
  if (file.skipped) GTEST_SKIP() << file.error;
  ASSERT_TRUE(file.written) << file.error;
  const std::wstring path = file.path.wstring();
  ASSERT_EQ(VFW_S_PARTIAL_RENDER, graph_->RenderFile(path.c_str(), nullptr));
  EXPECT_EQ((std::vector<std::wstring>{path, L"AVI Splitter", L"Default DirectSound Device"}), FilterNames());
  ATL::CComPtr<IBaseFilter> splitter;
  ASSERT_EQ(S_OK, graph_->FindFilterByName(L"AVI Splitter", &splitter));
  ATL::CComPtr<IEnumPins> pins;
  ASSERT_EQ(S_OK, splitter->EnumPins(&pins));
  int freeVideo = 0;
  for (ATL::CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin = nullptr) {
    PIN_DIRECTION dir = PINDIR_INPUT;
    pin->QueryDirection(&dir);
    ATL::CComPtr<IEnumMediaTypes> types;
    AM_MEDIA_TYPE* mt = nullptr;
    if (dir != PINDIR_OUTPUT || Connected(pin) || FAILED(pin->EnumMediaTypes(&types)) || types->Next(1, &mt, nullptr) != S_OK) continue;
    if (IsEqualGUID(mt->majortype, MEDIATYPE_Video)) ++freeVideo;
    if (mt->pbFormat != nullptr) CoTaskMemFree(mt->pbFormat);
    CoTaskMemFree(mt);
  }
  EXPECT_EQ(1, freeVideo);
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

TEST_F(EndToEndTest, CompressedFileGoesThroughTheGeneralSplitterAndDecoders) {
  TempDir dir;
  VideoSpec video;
  video.frames = 25;
  AudioSpec audio;
  const MediaFile file = WriteCompressed(dir.path(), "clip.mkv", "matroska", "mpeg4", "aac", video, audio);
  if (file.skipped) GTEST_SKIP() << file.error;
  ASSERT_TRUE(file.written) << file.error;
  const std::wstring path = file.path.wstring();
  ASSERT_EQ(S_OK, graph_->RenderFile(path.c_str(), nullptr));
  EXPECT_EQ((std::vector<std::wstring>{path, L"Default DirectSound Device", L"Media Audio Decoder", L"Media Splitter",
                                       L"Media Video Decoder", L"Video Renderer"}),
            FilterNames());
  PlayToCompletion(UNITS);
}

}  // namespace
}  // namespace zel_test
