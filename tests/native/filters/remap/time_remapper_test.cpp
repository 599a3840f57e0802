// The time remappers: gap closing in a real graph (scripted source -> remapper -> grabber),
// the audio partner's base applied to video, and the duration each input type gives.
#include <mmreg.h>

#include <string>

#include "filters/remap/time_remapper.h"
#include "../own_filter_graph.h"

namespace own_filters_test {
namespace {

constexpr REFERENCE_TIME kFrame = 400000;      // 25 fps
constexpr REFERENCE_TIME kAudio = 4410000;     // the audio remapper's duration at 44100 Hz

CMediaType VideoType(REFERENCE_TIME frame, ULONG formatBytes = sizeof(VIDEOINFOHEADER)) {
  CMediaType mt(&MEDIATYPE_Video);
  mt.SetSubtype(&MEDIASUBTYPE_RGB24);
  mt.SetFormatType(&FORMAT_VideoInfo);
  VIDEOINFOHEADER vih{};
  vih.AvgTimePerFrame = frame;
  vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih.bmiHeader.biWidth = 4;
  vih.bmiHeader.biHeight = 2;
  vih.bmiHeader.biPlanes = 1;
  vih.bmiHeader.biBitCount = 24;
  vih.bmiHeader.biSizeImage = 24;
  mt.SetFormat(reinterpret_cast<const BYTE*>(&vih), formatBytes);
  mt.SetSampleSize(24);
  return mt;
}

CMediaType PcmType(DWORD rate, const GUID& major = MEDIATYPE_Audio) {
  CMediaType mt(&major);
  mt.SetSubtype(&MEDIASUBTYPE_PCM);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  WAVEFORMATEX wfx{};
  wfx.wFormatTag = WAVE_FORMAT_PCM;
  wfx.nChannels = 2;
  wfx.nSamplesPerSec = rate;
  wfx.wBitsPerSample = 16;
  wfx.nBlockAlign = 4;
  wfx.nAvgBytesPerSec = rate * 4;
  mt.SetFormat(reinterpret_cast<const BYTE*>(&wfx), sizeof(wfx));
  mt.SetSampleSize(4);
  return mt;
}

// Samples of `duration` starting at 0, with the start of sample `jumpAt` moved to `jump` after
// the one before it; the rest follow it at `duration` steps. Every sample carries media times,
// which the remapper must remove.
std::vector<ScriptedSample> Stream(int count, REFERENCE_TIME duration, int jumpAt, REFERENCE_TIME jump) {
  std::vector<ScriptedSample> out;
  REFERENCE_TIME start = 0;
  for (int i = 0; i < count; ++i) {
    if (i > 0) start += i == jumpAt ? jump : duration;
    ScriptedSample s;
    s.start = start;
    s.stop = start + duration;
    s.bytes.assign(24, static_cast<BYTE>(i));
    s.mediaTimes = true;
    out.push_back(s);
  }
  return out;
}

class TimeRemapperGraphTest : public GraphTest {
 protected:
  // source -> remapper -> grabber; runs until every sample has come through.
  std::vector<Arrived> RunThrough(CTransInPlaceFilter* remapper, const CMediaType& type,
                                  std::vector<ScriptedSample> samples) {
    Recorder recorder;
    const size_t n = samples.size();
    auto source = Hold(new ScriptedSource(type, std::move(samples)));
    auto filter = Hold(remapper);
    auto grabber = Grabber(&recorder);
    Add(source, L"Source");
    Add(filter, L"zel_TimeRemapper");
    Add(grabber, L"Grabber");
    EXPECT_EQ(S_OK, ConnectDirect(source, filter));
    EXPECT_EQ(S_OK, ConnectDirect(filter, grabber));
    EXPECT_GE(control_->Run(), 0);
    std::vector<Arrived> got = recorder.Await(n);
    control_->Stop();
    NewGraph();
    return got;
  }
};

TEST_F(TimeRemapperGraphTest, VideoGapsAreClosedDownToOneFrame) {
  struct Case {
    const char* name;
    REFERENCE_TIME jump;                    // start of sample 3 minus start of sample 2
    std::vector<REFERENCE_TIME> starts;     // what leaves the remapper, before the time base
  };
  const Case cases[] = {
      {"no gap", kFrame, {0, 400000, 800000, 1200000, 1600000}},
      {"exactly four frames is no gap", 4 * kFrame, {0, 400000, 800000, 2400000, 2800000}},
      {"just over four frames", 4 * kFrame + 1, {0, 400000, 800000, 1200000, 1600000}},
      {"ten frames", 10 * kFrame, {0, 400000, 800000, 1200000, 1600000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // No partner here: the base is whatever earlier remappers of the process left.
    const REFERENCE_TIME base = CTimeRemapper::RemapTimeBase();
    HRESULT hr = S_OK;
    auto got = RunThrough(new CTimeRemapper(nullptr, nullptr, &hr), VideoType(kFrame), Stream(5, kFrame, 3, c.jump));
    ASSERT_EQ(S_OK, hr);
    ASSERT_EQ(c.starts.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE("sample " + std::to_string(i));
      ASSERT_TRUE(got[i].timed);
      EXPECT_EQ(c.starts[i] + base, got[i].start);
      EXPECT_EQ(c.starts[i] + base + kFrame, got[i].stop);
      EXPECT_FALSE(got[i].mediaTimes);
      EXPECT_EQ(std::vector<BYTE>(24, static_cast<BYTE>(i)), got[i].bytes);  // data untouched
    }
  }
}

TEST_F(TimeRemapperGraphTest, AudioGapsAreClosedOverTwoDurations) {
  struct Case {
    const char* name;
    REFERENCE_TIME jump;
    std::vector<REFERENCE_TIME> starts;
  };
  const Case cases[] = {
      {"exactly two durations is no gap", 2 * kAudio, {0, kAudio, 3 * kAudio, 4 * kAudio}},
      {"just over two durations", 2 * kAudio + 1, {0, kAudio, 2 * kAudio, 3 * kAudio}},
      {"ten durations", 10 * kAudio, {0, kAudio, 2 * kAudio, 3 * kAudio}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HRESULT hr = S_OK;
    auto got = RunThrough(new CAudioTimeRemapper(nullptr, nullptr, &hr), PcmType(44100), Stream(4, kAudio, 2, c.jump));
    ASSERT_EQ(c.starts.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE("sample " + std::to_string(i));
      EXPECT_EQ(c.starts[i], got[i].start);  // audio gets no time base
      EXPECT_EQ(c.starts[i] + kAudio, got[i].stop);
      EXPECT_FALSE(got[i].mediaTimes);
    }
  }
}

TEST_F(TimeRemapperGraphTest, AudioPartnerShiftsTheVideo) {
  HRESULT hr = S_OK;
  auto* video = new CTimeRemapper(nullptr, nullptr, &hr);
  auto* audio = new CAudioTimeRemapper(nullptr, nullptr, &hr);
  auto videoRef = Hold(video);
  auto audioRef = Hold(audio);
  ATL::CComPtr<I_RemapSync> videoSync, audioSync;
  ASSERT_EQ(S_OK, videoRef->QueryInterface(IID_I_RemapSync, reinterpret_cast<void**>(&videoSync)));
  ASSERT_EQ(S_OK, audioRef->QueryInterface(IID_I_RemapSync, reinterpret_cast<void**>(&audioSync)));
  ASSERT_EQ(S_OK, videoSync->SetPartner(audioSync));
  ASSERT_EQ(S_OK, audioSync->SetPartner(videoSync));

  // Audio first, starting 3 durations late (a gap itself: it comes out at one duration); the
  // video has not streamed, so its latest start is 0 and the smallest difference is the end of
  // the first audio sample: 2 durations.
  const REFERENCE_TIME before = CTimeRemapper::RemapTimeBase();
  std::vector<ScriptedSample> audioSamples = Stream(3, kAudio, 0, 0);
  for (auto& s : audioSamples) {
    s.start += 3 * kAudio;
    s.stop += 3 * kAudio;
  }
  auto heard = RunThrough(audio, PcmType(44100), audioSamples);
  ASSERT_EQ(3u, heard.size());
  EXPECT_EQ(kAudio, heard[0].start);
  const REFERENCE_TIME expectedBase = before == 0 ? 2 * kAudio : std::min(before, 2 * kAudio);
  EXPECT_EQ(expectedBase, CTimeRemapper::RemapTimeBase());

  // The video, with a gap of ten frames, comes out contiguous and shifted by the base.
  auto seen = RunThrough(video, VideoType(kFrame), Stream(5, kFrame, 3, 10 * kFrame));
  ASSERT_EQ(5u, seen.size());
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE("sample " + std::to_string(i));
    EXPECT_EQ(static_cast<REFERENCE_TIME>(i) * kFrame + expectedBase, seen[i].start);
  }
  // A smaller difference later wins; a larger one does not.
  const REFERENCE_TIME latestVideo = 4 * kFrame;  // the video's latest start, before the base
  EXPECT_EQ(S_OK, videoSync->SetBase(latestVideo + expectedBase + 5));
  EXPECT_EQ(expectedBase, CTimeRemapper::RemapTimeBase());
  EXPECT_EQ(S_OK, videoSync->SetBase(latestVideo + expectedBase - 5));
  EXPECT_EQ(expectedBase - 5, CTimeRemapper::RemapTimeBase());
}

// The duration an input type sets, seen through where the gap threshold lies: a jump of more
// than 4 (video) or 2 (audio) durations is closed to one duration.
TEST(TimeRemapperTypes, InputTypesSetTheDuration) {
  CMemAllocator* allocator = new CMemAllocator(NAME("samples"), nullptr, nullptr);
  allocator->NonDelegatingAddRef();
  ALLOCATOR_PROPERTIES want{1, 16, 1, 0}, got{};
  ASSERT_EQ(S_OK, allocator->SetProperties(&want, &got));
  ASSERT_EQ(S_OK, allocator->Commit());

  // Sends starts 0 and `jump` through Transform and answers the second output start.
  auto secondStart = [&](CTransInPlaceFilter* f, REFERENCE_TIME jump) {
    REFERENCE_TIME out = -1;
    for (REFERENCE_TIME start : {REFERENCE_TIME{0}, jump}) {
      IMediaSample* s = nullptr;
      EXPECT_EQ(S_OK, allocator->GetBuffer(&s, nullptr, nullptr, 0));
      REFERENCE_TIME stop = start + 1;
      s->SetTime(&start, &stop);
      f->Transform(s);
      REFERENCE_TIME a = 0, b = 0;
      s->GetTime(&a, &b);
      out = a;
      s->Release();
    }
    return out;
  };

  struct Case {
    const char* name;
    bool audioFilter;
    CMediaType type;
    REFERENCE_TIME duration;  // expected
  };
  const Case cases[] = {
      {"video frame time", false, VideoType(333667), 333667},
      {"video format block too short", false, VideoType(333667, sizeof(VIDEOINFOHEADER) - 1), 800000},
      {"video frame time unknown (0)", false, VideoType(0), 800000},
      {"audio rate on the video remapper", false, PcmType(48000), 4800000},
      {"audio rate", true, PcmType(44100), kAudio},
      {"audio rate on a stream type", true, PcmType(22050, MEDIATYPE_Stream), 2205000},
      {"video type on the audio remapper", true, VideoType(333667), 800000},
      {"audio rate of 0", true, PcmType(0), 800000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int factor = c.audioFilter ? 2 : 4;
    for (REFERENCE_TIME extra : {REFERENCE_TIME{0}, REFERENCE_TIME{1}}) {
      HRESULT hr = S_OK;
      CTransInPlaceFilter* f = c.audioFilter ? static_cast<CTransInPlaceFilter*>(new CAudioTimeRemapper(nullptr, nullptr, &hr))
                                             : static_cast<CTransInPlaceFilter*>(new CTimeRemapper(nullptr, nullptr, &hr));
      auto held = Hold(f);
      EXPECT_EQ(S_OK, f->CheckInputType(&c.type));  // every type is accepted
      const REFERENCE_TIME jump = factor * c.duration + extra;
      const REFERENCE_TIME base = c.audioFilter ? 0 : CTimeRemapper::RemapTimeBase();
      // At the threshold the jump stays; past it, it is closed to one duration.
      EXPECT_EQ((extra == 0 ? jump : c.duration) + base, secondStart(f, jump));
    }
  }
  allocator->Decommit();
  allocator->NonDelegatingRelease();
}

TEST(TimeRemapperTypes, AnswersItsPrivateInterface) {
  HRESULT hr = S_OK;
  auto video = Hold(new CTimeRemapper(nullptr, nullptr, &hr));
  auto audio = Hold(new CAudioTimeRemapper(nullptr, nullptr, &hr));
  for (IBaseFilter* f : {video.p, audio.p}) {
    ATL::CComPtr<I_RemapSync> sync;
    EXPECT_EQ(S_OK, f->QueryInterface(IID_I_RemapSync, reinterpret_cast<void**>(&sync)));
    ATL::CComPtr<IBaseFilter> back;
    EXPECT_EQ(S_OK, sync->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&back)));
    EXPECT_EQ(f, back.p);
    EXPECT_EQ(E_POINTER, f->QueryInterface(IID_I_RemapSync, nullptr));
    EXPECT_EQ(S_OK, sync->OnGap(1, 2));
  }
}

}  // namespace
}  // namespace own_filters_test
