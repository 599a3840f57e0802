// Time shifting through real graphs: a source's numbered frames go through "SBESink" into the
// buffer while "SBESource" in a second graph plays them back from where it is moved to, waits
// at the live edge, follows a seek back with a flush, and ends when the capture stops. A camera
// encoded to DV goes into the sink and its recorders write what it captured.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <dshow.h>
#include <sbe.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/source.h"
#include "control/dshow.h"
#include "platform/dshow/render/render_test_support.h"
#include "platform/dshow/source/test_sink.h"
#include "support/media_readback.h"
#include "support/rgb_source_stream.h"
#include "support/temp_dir.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// Builds capture graphs that end in a stream buffer sink and checks what comes back out, through a
// playback graph in one test and through recorded files in the other. NumberedSource writes a
// frame number into each picture, Numbers reads the numbers from the received samples and Range
// supplies the expected run. The sink needs its calls in order: connect the input, hand over the
// key that names the directory, lock the profile, and only then attach a source or create a
// recorder. Times are in 100 ns units, so frame n starts at n * kFrame.
constexpr REFERENCE_TIME kFrame = 400000;  // 40 ms
// A row of 8 RGB24 pixels takes 24 bytes, a multiple of four, so rows have no padding and a
// picture is exactly 8 * 8 * 3 = 192 bytes.
constexpr int kWidth = 8, kHeight = 8;

DEFINE_GUID(CLSID_ZelTestNumberedSource, 0x5B0E4A31, 0x77C2, 0x4D0E, 0x9A, 0x61, 0x3C, 0x1F, 0x0B, 0x2E, 0x44, 0x31);

// Pushes `frames` RGB pictures whose first byte is their number, 40 ms apart, then ends.
class NumberedSource : public CSource {
 public:
  explicit NumberedSource(int frames) : CSource(NAME("Numbered"), nullptr, CLSID_ZelTestNumberedSource) {
    HRESULT hr = S_OK;
    // The pin is not leaked: the CSourceStream constructor adds it to the filter, and CSource
    // deletes its pins when it is destroyed.
    new Stream(this, &hr, frames);
  }

 private:
  class Stream : public CSourceStream {
   public:
    Stream(NumberedSource* f, HRESULT* phr, int frames) : CSourceStream(NAME("Numbered"), phr, f, L"Out"), frames_(frames) {}

   protected:
    HRESULT GetMediaType(CMediaType* mt) override {
      return zel_test::SetRgb24VideoType(mt, kWidth, kHeight, kFrame);
    }
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
      return zel_test::SizeBuffers(alloc, props, kWidth * kHeight * 3);
    }
    HRESULT FillBuffer(IMediaSample* sample) override {
      // S_FALSE tells the base class that the stream is over; it then sends the end of stream
      // downstream and stops asking for buffers.
      if (next_ >= frames_) return S_FALSE;
      BYTE* p = nullptr;
      sample->GetPointer(&p);
      // Buffers come back from the allocator with old contents, so the whole picture is cleared
      // before the number goes in.
      memset(p, 0, kWidth * kHeight * 3);
      // One byte tells up to 256 frames apart; a longer run would repeat numbers and blur the
      // comparison.
      p[0] = static_cast<BYTE>(next_);
      sample->SetActualDataLength(kWidth * kHeight * 3);
      REFERENCE_TIME start = next_ * kFrame, stop = start + kFrame;
      sample->SetTime(&start, &stop);
      sample->SetSyncPoint(TRUE);
      ++next_;
      return S_OK;
    }

   private:
    const int frames_;
    // Not set back when the graph stops, so one source object sends its frames once.
    int next_ = 0;  // worker thread
  };
};

template <class I>
ATL::CComPtr<I> Make(REFCLSID clsid) {
  ATL::CComPtr<I> p;
  EXPECT_EQ(S_OK, p.CoCreateInstance(clsid));
  return p;
}

// Next hands out each pin with a reference. Pins of the other direction are released here; the
// match keeps its reference, so callers take it with Attach, as a plain assignment would add
// another that nobody releases.
IPin* FirstPin(IBaseFilter* f, PIN_DIRECTION dir) {
  ATL::CComPtr<IEnumPins> pins;
  f->EnumPins(&pins);
  IPin* pin = nullptr;
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    PIN_DIRECTION d;
    pin->QueryDirection(&d);
    if (d == dir) return pin;  // the caller owns it
    pin->Release();
  }
  return nullptr;
}

std::vector<int> Numbers(const std::vector<zel_test::ReceivedSample>& samples) {
  std::vector<int> out;
  // An empty sample becomes -1, so it cannot pass for frame 0.
  for (const auto& s : samples) out.push_back(s.bytes.empty() ? -1 : s.bytes[0]);
  return out;
}

// The end is left out: Range(25, 100) holds 75 numbers, 25 to 99.
std::vector<int> Range(int from, int to) {
  std::vector<int> out;
  for (int i = from; i < to; ++i) out.push_back(i);
  return out;
}

class SbeGraph : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED)); }
  void TearDown() override {
    // Turns the failure switches off even when a test left early, so that they do not reach the
    // next one.
    zel_control::SetStreamBufferFailures(false, false);
    CoUninitialize();
  }
  zel_test::TempDir dir;
};

TEST_F(SbeGraph, PlaybackFollowsTheBufferFromWhereItIsMovedTo) {
  // The capture side: 100 numbered frames into the sink, in a graph without a clock.
  auto capture = Make<IGraphBuilder>(CLSID_FilterGraph);
  ATL::CComPtr<IBaseFilter> source;
  source.Attach(new NumberedSource(100));
  source->AddRef();  // CBaseFilter starts without a reference
  auto sinkFilter = Make<IBaseFilter>(CLSID_StreamBufferSink);
  ASSERT_EQ(S_OK, capture->AddFilter(source, L"Numbered"));
  ASSERT_EQ(S_OK, capture->AddFilter(sinkFilter, L"SBESink"));
  ATL::CComQIPtr<IStreamBufferSink> sink(sinkFilter);
  EXPECT_EQ(E_UNEXPECTED, sink->LockProfile(nullptr)) << "no input connected yet";
  ATL::CComPtr<IPin> out;
  out.Attach(FirstPin(source, PINDIR_OUTPUT));
  ATL::CComPtr<IPin> in;
  in.Attach(FirstPin(sinkFilter, PINDIR_INPUT));
  ASSERT_EQ(S_OK, capture->ConnectDirect(out, in, nullptr));

  ATL::CComQIPtr<IStreamBufferInitialize> init(sinkFilter);
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\test\\sbe", 0, nullptr, 0, KEY_ALL_ACCESS,
                                           nullptr, &key, nullptr));
  const std::wstring directory = dir.path().wstring();
  // The stored size counts the terminator too: (length + 1) characters of two bytes each.
  RegSetValueExW(key, L"Directory", 0, REG_SZ, reinterpret_cast<const BYTE*>(directory.c_str()),
                 static_cast<DWORD>((directory.size() + 1) * sizeof(wchar_t)));
  ASSERT_EQ(S_OK, init->SetHKEY(key));
  // This source serves only to show the refusal; playback uses another one, made after the profile
  // is locked.
  auto early = Make<IBaseFilter>(CLSID_StreamBufferSource);
  ATL::CComQIPtr<IStreamBufferSource> earlySource(early);
  EXPECT_EQ(E_UNEXPECTED, earlySource->SetStreamSink(sink)) << "the profile is not locked";
  EXPECT_EQ(S_FALSE, sink->IsProfileLocked());
  ASSERT_EQ(S_OK, sink->LockProfile(nullptr));
  EXPECT_EQ(S_OK, sink->IsProfileLocked());

  // Without a clock the 100 frames are not paced at 40 ms, so the buffer fills faster than real
  // time.
  ATL::CComQIPtr<IMediaFilter>(capture)->SetSyncSource(nullptr);
  ATL::CComQIPtr<IMediaControl> captureControl(capture);
  ASSERT_TRUE(SUCCEEDED(captureControl->Run()));
  // The playback side.
  auto playback = Make<IGraphBuilder>(CLSID_FilterGraph);
  auto sourceFilter = Make<IBaseFilter>(CLSID_StreamBufferSource);
  ASSERT_EQ(S_OK, playback->AddFilter(sourceFilter, L"SBESource"));
  ATL::CComQIPtr<IStreamBufferSource> sbeSource(sourceFilter);
  // Comes before the search for an output pin: the pin tested below carries the type the sink was
  // connected with.
  ASSERT_EQ(S_OK, sbeSource->SetStreamSink(sink));
  zel_test::TestSink* test = nullptr;
  ATL::CComPtr<IBaseFilter> testSink = zel_test::TestSink::Create(MEDIATYPE_Video, &test);
  ASSERT_EQ(S_OK, playback->AddFilter(testSink, L"Sink"));
  ATL::CComPtr<IPin> played;
  played.Attach(FirstPin(sourceFilter, PINDIR_OUTPUT));
  ASSERT_NE(nullptr, played.p);
  ASSERT_EQ(S_OK, playback->ConnectDirect(played, test->Input(), nullptr));
  CMediaType connected = test->Connection();
  EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_RGB24, *connected.Subtype())) << "the type the sink took";

  ATL::CComQIPtr<IStreamBufferMediaSeeking> seeking(sourceFilter);
  ASSERT_NE(nullptr, seeking.p);
  LONGLONG earliest = -1, latest = -1;
  // The capture side runs on its own; the buffer holds all it sent once the last frame is in.
  for (int i = 0; i < 5000 && latest < 100 * kFrame; ++i) {
    ASSERT_EQ(S_OK, seeking->GetAvailable(&earliest, &latest));
    if (latest < 100 * kFrame) Sleep(1);
  }
  EXPECT_EQ(0, earliest);
  EXPECT_EQ(100 * kFrame, latest);
  LONGLONG target = 25 * kFrame;
  // Placed before Run, so the first sample delivered is already frame 25, at 10000000 or one
  // second.
  ASSERT_EQ(S_OK, seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning));

  ATL::CComQIPtr<IMediaFilter>(playback)->SetSyncSource(nullptr);
  ATL::CComQIPtr<IMediaControl> playControl(playback);
  ASSERT_TRUE(SUCCEEDED(playControl->Run()));
  ASSERT_TRUE(test->WaitForSamples(75)) << test->Samples().size();
  EXPECT_EQ(Range(25, 100), Numbers(test->Samples())) << "from frame 25 to the live edge, in order";
  LONGLONG current = -1;
  ASSERT_EQ(S_OK, seeking->GetCurrentPosition(&current));
  // The position is the start of the last frame delivered, 99 * 400000 = 39600000, and not the end
  // of the buffer.
  EXPECT_EQ(99 * kFrame, current);

  // Back to frame 10 while playing: a flush, then frames 10 onwards.
  test->Clear();
  target = 10 * kFrame;
  // ReturnTime has the call write the position it reached back into `target` as an absolute time.
  // The sink was cleared before this call; clearing it afterwards could throw away frames of the
  // new run.
  ASSERT_EQ(S_OK, seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning | AM_SEEKING_ReturnTime, nullptr,
                                        AM_SEEKING_NoPositioning));
  EXPECT_EQ(10 * kFrame, target);
  ASSERT_TRUE(test->WaitForSamples(90));
  // An exact match also shows that no frame from before the flush arrived among the new ones.
  EXPECT_EQ(Range(10, 100), Numbers(test->Samples()));
  EXPECT_GE(test->Flushes(), 1);

  // The capture stops: the buffer ends and so does the playback.
  captureControl->Stop();
  EXPECT_TRUE(test->WaitForEndOfStream());
  playControl->Stop();
  RegCloseKey(key);
}

// A camera at 25 frames a second through "DV Encoder" into the sink: the recorders come from the
// locked sink, a relative name lands in the buffer's directory, and the recordings hold the DV
// that FFmpeg decodes; stopping the sink graph ends an open recording cleanly.
TEST_F(SbeGraph, ACameraEncodedToDvIsRecordedFromTheSink) {
  constexpr int kFrames = 30;
  zel_test::SourceScript script;
  script.type = zel_test::VideoType(160, 120, 24, kFrame);
  script.count = kFrames;
  script.sampleBytes = zel_test::FrameBytes(160, 120);
  script.duration = kFrame;
  const LONG size = script.sampleBytes;
  // Captures the size alone, by value, as the source keeps using the function through its own copy
  // of the script.
  script.fill = [size](int i) { return zel_test::FramePattern(i, size); };
  script.held = std::make_shared<std::atomic<bool>>(false);  // a camera: no end of its own

  auto capture = Make<IGraphBuilder>(CLSID_FilterGraph);
  ATL::CComPtr<IBaseFilter> camera = zel_test::MakeSource(script);
  auto encoder = Make<IBaseFilter>(CLSID_DVVideoEnc);
  auto sinkFilter = Make<IBaseFilter>(CLSID_StreamBufferSink);
  ASSERT_EQ(S_OK, capture->AddFilter(camera, L"Camera"));
  ASSERT_EQ(S_OK, capture->AddFilter(encoder, L"DV Encoder"));
  ASSERT_EQ(S_OK, capture->AddFilter(sinkFilter, L"SBESink"));
  ATL::CComQIPtr<IDVEnc> dv(encoder);
  ASSERT_EQ(S_OK, capture->ConnectDirect(zel_test::NthPin(camera, PINDIR_OUTPUT), zel_test::NthPin(encoder, PINDIR_INPUT),
                                         nullptr));
  // Put while only the input is connected, so the standard is settled before the sink sees the
  // encoder's output type.
  ASSERT_EQ(S_OK, dv->put_IFormatResolution(DVENCODERVIDEOFORMAT_PAL, DVENCODERFORMAT_DVSD,
                                            DVENCODERRESOLUTION_360x240, FALSE, nullptr));
  ASSERT_EQ(S_OK, capture->ConnectDirect(zel_test::NthPin(encoder, PINDIR_OUTPUT),
                                         zel_test::NthPin(sinkFilter, PINDIR_INPUT), nullptr));

  ATL::CComQIPtr<IStreamBufferSink> sink(sinkFilter);
  ATL::CComPtr<IUnknown> recorder;
  EXPECT_EQ(E_UNEXPECTED, sink->CreateRecorder(L"early.nut", RECORDING_TYPE_CONTENT, &recorder)) << "not locked";
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\test\\sbe-dv", 0, nullptr, 0,
                                           KEY_ALL_ACCESS, nullptr, &key, nullptr));
  const std::wstring directory = dir.path().wstring();
  RegSetValueExW(key, L"Directory", 0, REG_SZ, reinterpret_cast<const BYTE*>(directory.c_str()),
                 static_cast<DWORD>((directory.size() + 1) * sizeof(wchar_t)));
  ASSERT_EQ(S_OK, ATL::CComQIPtr<IStreamBufferInitialize>(sinkFilter)->SetHKEY(key));
  ASSERT_EQ(S_OK, sink->LockProfile(nullptr));
  // The second switch makes CreateRecorder fail. The attempt must leave nothing behind, since the
  // same name is expected to work right after.
  zel_control::SetStreamBufferFailures(false, true);
  EXPECT_EQ(E_FAIL, sink->CreateRecorder(L"cam.nut", RECORDING_TYPE_CONTENT, &recorder)) << "the switch";
  zel_control::SetStreamBufferFailures(false, false);
  ASSERT_EQ(S_OK, sink->CreateRecorder(L"cam.nut", RECORDING_TYPE_CONTENT, &recorder));
  ATL::CComPtr<IUnknown> second;
  // The name is refused although the recording type differs: the existing file decides.
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_EXISTS), sink->CreateRecorder(L"cam.nut", RECORDING_TYPE_REFERENCE, &second))
      << "the name is taken";
  ATL::CComQIPtr<IStreamBufferRecordControl> content(recorder);
  ASSERT_NE(nullptr, content.p);
  REFERENCE_TIME start = 0;
  // Started before the graph runs, while the buffer is still empty, so this recording should hold
  // all 30 frames from the first on.
  ASSERT_EQ(S_OK, content->Start(&start));

  ATL::CComQIPtr<IMediaFilter>(capture)->SetSyncSource(nullptr);
  ATL::CComQIPtr<IMediaControl> control(capture);
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  // The source has a copy of the script, but `held` is a shared pointer, so the flag it raises is
  // visible here.
  for (int i = 0; i < 10000 && !script.held->load(); ++i) Sleep(1);
  ASSERT_TRUE(script.held->load()) << "the camera sent all its frames";
  // Everything sent is in the buffer once the source holds (the chain delivers synchronously).
  ASSERT_EQ(S_OK, content->Stop(0));
  ATL::CComPtr<IUnknown> openEnded;
  ASSERT_EQ(S_OK, sink->CreateRecorder((dir / "open.nut").wstring().c_str(), RECORDING_TYPE_REFERENCE, &openEnded));
  ATL::CComQIPtr<IStreamBufferRecordControl> reference(openEnded);
  // Ten frames back from the live edge, -4000000 or 0.4 s. A reference recording can begin in what
  // the buffer already holds, here frames 20 to 29.
  start = -kFrame * 10;
  ASSERT_EQ(S_OK, reference->Start(&start));
  // The reference recording gets no Stop of its own; stopping the graph has to finish its file.
  control->Stop();

  for (IStreamBufferRecordControl* rec : {content.p, reference.p}) {
    BOOL stopped = FALSE, started = FALSE;
    // Starts as an error, so a status call that never fills it in cannot pass for success.
    HRESULT result = E_UNEXPECTED;
    // A recording may finish a little after the call that ends it, so its status is polled before
    // the file is opened. A finished one reports both started and stopped.
    for (int i = 0; i < 10000 && !stopped; ++i) {
      rec->GetRecordingStatus(&result, &started, &stopped);
      if (!stopped) Sleep(1);
    }
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(started);
    EXPECT_EQ(S_OK, result);
  }
  const struct {
    const char* name;
    int frames;
  } files[] = {{"cam.nut", kFrames}, {"open.nut", 10}};
  for (const auto& f : files) {
    zel_test::MediaContents got;
    ASSERT_TRUE(zel_test::ReadBack((dir / f.name).string(), &got)) << f.name;
    EXPECT_EQ("nut", got.container);
    EXPECT_EQ(AV_CODEC_ID_DVVIDEO, got.video);
    // Full DV width: the 360 x 240 put on the encoder does not shrink the encoded picture.
    EXPECT_EQ(720, got.width);
    EXPECT_EQ(576, got.height) << "PAL, as put";
    // 30 frames for the recording of the whole run and 10 for the one that reached back, counted
    // after decoding, so a damaged frame would be missed.
    EXPECT_EQ(f.frames, got.decodedFrames) << f.name;
  }
  RegCloseKey(key);
}

}  // namespace
