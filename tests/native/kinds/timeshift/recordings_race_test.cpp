// The stream-buffer graph's recordings driven directly, without a Java VM, so that the sanitizer
// builds watch them: a real sink graph feeds a live source of numbered pictures into "SBESink"
// and the graph's recordings are taken from it. Reference recordings through transport code 256, the wait for
// "started", the sink graph run and stopped on its own (code 512), the times that reach the
// recorder, and teardown while the status thread polls.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <dshow.h>
#include <sbe.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

#include "base/source.h"
#include "control/clock.h"
#include "control/dshow.h"
#include "control/registry.h"
#include "kinds/timeshift/stream_buffer_graph.h"
#include "native/kinds/timeshift/recording_fixtures.h"
#include "support/media_fixtures.h"
#include "support/rgb_source_stream.h"
#include "support/temp_dir.h"

namespace {

constexpr int kFps = 10;
constexpr int kWidth = 32, kHeight = 24;

DEFINE_GUID(CLSID_ZelTestLiveNumbers, 0x7C3E1B52, 0x4A0D, 0x4F6E, 0x8B, 0x21, 0x5D, 0x90, 0x3A, 0x6C, 0x11, 0x72);

// A live source: numbered pattern pictures (media_fixtures.h), one every 100 ms of platform
// clock, each stamped with its stream time, as a camera delivers them.
class LiveNumbers : public CSource {
 public:
  LiveNumbers() : CSource(NAME("Live numbers"), nullptr, CLSID_ZelTestLiveNumbers) {
    HRESULT hr = S_OK;
    new Stream(this, &hr);
  }

 private:
  class Stream : public CSourceStream {
   public:
    Stream(LiveNumbers* f, HRESULT* phr) : CSourceStream(NAME("Live numbers"), phr, f, L"Capture") {}

   protected:
    HRESULT GetMediaType(CMediaType* mt) override {
      return zel_test::SetRgb24VideoType(mt, kWidth, -kHeight, kFrame);
    }
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
      return zel_test::SizeBuffers(alloc, props, kWidth * kHeight * 3);
    }
    HRESULT FillBuffer(IMediaSample* sample) override {
      Sleep(1000 / kFps);
      BYTE* p = nullptr;
      sample->GetPointer(&p);
      // Black with the number in white cells along the top band.
      memset(p, 0, kWidth * kHeight * 3);
      for (int y = 0; y < zel_test::FrameNumberBandRows(kHeight); ++y) {
        for (int x = 0; x < kWidth; ++x) {
          const int cell = x * zel_test::kFrameNumberBits / kWidth;
          if (((next_ >> (zel_test::kFrameNumberBits - 1 - cell)) & 1) != 0) memset(p + (y * kWidth + x) * 3, 255, 3);
        }
      }
      sample->SetActualDataLength(kWidth * kHeight * 3);
      REFERENCE_TIME start = next_ * kFrame, stop = start + kFrame;
      sample->SetTime(&start, &stop);
      sample->SetSyncPoint(TRUE);
      ++next_;
      return S_OK;
    }

   private:
    static constexpr REFERENCE_TIME kFrame = 10000000 / kFps;
    int next_ = 0;  // the streaming thread's
  };
};

class RecordingGraph : public CDSStreamBufferGraph {
 public:
  IMediaControl* playbackControl() { return mediaControl; }
  int status() const { return lastError(); }
  // The recording's state as the status thread leaves it: read under the lock it writes under.
  int state() {
    std::lock_guard<std::mutex> hold(recordLock);
    return recordingState;
  }
  bool watched() {
    std::lock_guard<std::mutex> hold(recordLock);
    return statusThread != nullptr;
  }
};

// Until pred holds, or about ten seconds of real time.
bool WaitFor(const std::function<bool()>& pred) {
  for (int i = 0; i < 10000; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return pred();
}

class SbeRecordings : public testing::Test {
 protected:
  void SetUp() override {
    zel_control::SetRegistryDirectory((dir / "registry").string());
    zel_control::SetClockScale(4);
  }
  void TearDown() override {
    if (key != nullptr) RegCloseKey(key);
    zel_control::SetStreamBufferRecordingStatus(false, false);
    zel_control::SetStreamBufferFailures(false, false);
    zel_control::ResetClock();
    zel_control::SetRegistryDirectory("");
  }

  // A graph whose sink graph feeds the live source into "SBESink" (recordings go to `dir`), its profile
  // locked and the sink graph running; the playback graph is an empty one, running.
  RecordingGraph* Build() {
    auto* g = new RecordingGraph();
    EXPECT_EQ(S_OK, g->createGraphBuilder());
    g->createControlInterfaces();
    EXPECT_TRUE(SUCCEEDED(g->playbackControl()->Run()));
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     reinterpret_cast<void**>(&g->sinkGraph)));
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_StreamBufferSink, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     reinterpret_cast<void**>(&g->sbeSinkFilter)));
    EXPECT_EQ(S_OK, g->sinkGraph->AddFilter(g->sbeSinkFilter, L"SBESink"));
    g->sbeSinkFilter->QueryInterface(IID_IStreamBufferSink, reinterpret_cast<void**>(&g->sbeSink));
    if (key == nullptr) {
      EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\zel-test\\sbe", 0, nullptr, 0,
                                               KEY_ALL_ACCESS, nullptr, &key, nullptr));
    }
    const std::wstring directory = dir.path().wstring();
    RegSetValueExW(key, L"Directory", 0, REG_SZ, reinterpret_cast<const BYTE*>(directory.c_str()),
                   static_cast<DWORD>((directory.size() + 1) * sizeof(wchar_t)));
    ATL::CComQIPtr<IStreamBufferInitialize> init(g->sbeSinkFilter);
    // The sink reads the key when its profile is locked.
    EXPECT_EQ(S_OK, init->SetHKEY(key));
    ATL::CComPtr<IBaseFilter> source;
    source.Attach(new LiveNumbers());
    source->AddRef();  // the base filter starts without a reference
    EXPECT_EQ(S_OK, g->sinkGraph->AddFilter(source, L"Camera"));
    ATL::CComPtr<IEnumPins> pins;
    ATL::CComPtr<IPin> out;
    if (SUCCEEDED(source->EnumPins(&pins))) pins->Next(1, &out, nullptr);
    EXPECT_NE(nullptr, out.p);
    if (out != nullptr) {
      EXPECT_TRUE(SUCCEEDED(g->sinkGraph->Render(out)));
    }
    g->lockedSink = g->sbeSink;
    g->lockedSink->AddRef();
    EXPECT_EQ(S_OK, g->lockedSink->LockProfile(nullptr));
    g->sinkGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&g->sinkControl));
    EXPECT_TRUE(SUCCEEDED(g->sinkControl->Run()));
    return g;
  }

  // Teardown as releaseDS runs it, and whatever the test put into the graph let go.
  static void Dispose(RecordingGraph* g) {
    g->teardown();
    if (g->sinkControl != nullptr) g->sinkControl->Stop();
    for (IUnknown** p : {reinterpret_cast<IUnknown**>(&g->sinkControl), reinterpret_cast<IUnknown**>(&g->lockedSink),
                         reinterpret_cast<IUnknown**>(&g->sbeSink), reinterpret_cast<IUnknown**>(&g->sbeSinkFilter),
                         reinterpret_cast<IUnknown**>(&g->sinkGraph)}) {
      if (*p != nullptr) (*p)->Release();
      *p = nullptr;
    }
    delete g;
  }

  // Until `ms` of platform clock have passed: the source's pictures go into the buffer meanwhile.
  static void Play(int ms) {
    const int64_t until = zel_control::ClockNowMs() + ms;
    ASSERT_TRUE(WaitFor([&] { return zel_control::ClockNowMs() >= until; }));
  }

  static int Reference(RecordingGraph* g, int startMs, int stopMs) {
    jint args[8] = {startMs, stopMs, 0, 0, 0, 0, 0, 0};
    return g->streamBufferTransport(256, args);
  }

  std::vector<int> Numbers(const char* name) {
    std::vector<zel_test::DecodedPicture> pictures;
    EXPECT_TRUE(zel_test::DecodeRecording(dir / name, &zel_test::PatternPictureOf, &pictures)) << name;
    return zel_test::NumbersOf(pictures);
  }
  // The pictures are the source's, one after the other, and as many as `ms` hold (give or take
  // where the span's edges fall).
  void ExpectSpan(const char* name, int ms) {
    const std::vector<int> numbers = Numbers(name);
    ASSERT_FALSE(numbers.empty()) << name;
    EXPECT_EQ(zel_test::Range(numbers.front(), numbers.front() + static_cast<int>(numbers.size())), numbers) << name;
    EXPECT_NEAR(ms * kFps / 1000, static_cast<int>(numbers.size()), 3) << name;
  }

  zel_test::TempDir dir;
  HKEY key = nullptr;
};

TEST_F(SbeRecordings, AReferenceRecordingRunsFromThePastToItsStopAndReportsItsEnd) {
  RecordingGraph* g = Build();
  Play(4000);
  EXPECT_EQ(-1, Reference(g, 60000, 50000)) << "a stop before the start";
  EXPECT_EQ(-1, Reference(g, -1, 5000)) << "no start: nothing would be recorded";
  EXPECT_EQ(nullptr, g->recordControl);
  EXPECT_FALSE(std::filesystem::exists(dir / "recording.sbe"));

  EXPECT_EQ(1, Reference(g, -2000, 3000));
  EXPECT_EQ(g->kRecordingReference, g->state());
  EXPECT_TRUE(g->watched());
  EXPECT_EQ(-1, Reference(g, -1000, 2000)) << "one recording at a time";
  ASSERT_TRUE(WaitFor([&] { return g->status() == kStatusReferenceRecordingStopped; }))
      << "the status thread sees the end once the clock passes it";
  EXPECT_EQ(g->kRecordingIdle, g->recordingState);
  EXPECT_EQ(nullptr, g->recordControl);
  ExpectSpan("recording.sbe", 5000);
  Dispose(g);
}

TEST_F(SbeRecordings, AStopOfZeroEndsAtOnceWithoutAThread) {
  RecordingGraph* g = Build();
  Play(4000);
  ASSERT_EQ(0, g->setupRecorder(L"past.sbe"));
  EXPECT_EQ(1, Reference(g, -3000, 0));
  EXPECT_EQ(g->kRecordingIdle, g->recordingState);
  EXPECT_EQ(nullptr, g->statusThread);
  ASSERT_NE(nullptr, g->recordControl) << "the control keeps the recording until its copy is done";
  EXPECT_TRUE(WaitFor([&] {
    BOOL started = FALSE, stopped = FALSE;
    HRESULT result = E_FAIL;
    g->recordControl->GetRecordingStatus(&result, &started, &stopped);
    return stopped == TRUE;
  }));
  ExpectSpan("past.sbe", 3000);
  EXPECT_EQ(-1, g->status()) << "no status thread reported anything";
  // A content recording after it lets the old control go and takes its own.
  ASSERT_EQ(0, g->setupRecorder(L"content.sbe"));
  EXPECT_EQ(1, g->toggleRecording());
  Play(2000);
  EXPECT_EQ(0, g->toggleRecording());
  EXPECT_EQ(nullptr, g->recordControl);
  ExpectSpan("content.sbe", 2000);
  Dispose(g);
}

// The engine refuses the recorder: a name another recording or another program holds, or a
// refusal switched on. Nothing starts and the other file stays as it was.
TEST_F(SbeRecordings, ARecorderTheEngineRefusesAnswers502) {
  RecordingGraph* g = Build();
  Play(1000);
  { std::ofstream(dir / "taken.sbe") << "another program's"; }
  ASSERT_EQ(0, g->setupRecorder(L"taken.sbe"));
  EXPECT_EQ(g->kSbeNoRecorder, g->toggleRecording());
  EXPECT_EQ(g->kSbeNoRecorder, Reference(g, -500, 500));
  EXPECT_EQ(g->kRecordingIdle, g->state());
  EXPECT_EQ(nullptr, g->recordControl);
  EXPECT_EQ("another program's", zel_test::ReadFile(dir / "taken.sbe"));
  ASSERT_EQ(0, g->setupRecorder(L"refused.sbe"));
  zel_control::SetStreamBufferFailures(false, true);
  EXPECT_EQ(g->kSbeNoRecorder, g->toggleRecording());
  zel_control::SetStreamBufferFailures(false, false);
  EXPECT_FALSE(std::filesystem::exists(dir / "refused.sbe"));
  // A name too long for the engine is refused and the name in force stays.
  EXPECT_EQ(-1, g->setupRecorder(std::wstring(300, L'x').c_str()));
  EXPECT_EQ(1, g->toggleRecording());
  EXPECT_EQ(0, g->toggleRecording());
  EXPECT_TRUE(std::filesystem::exists(dir / "refused.sbe"));
  Dispose(g);
}

TEST_F(SbeRecordings, TheWaitForStartedEndsOnAStoppedStatusOrAfterItsLimit) {
  RecordingGraph* g = Build();
  Play(2000);
  const struct {
    bool holdStarted, fail;
    const wchar_t* name;
  } cases[] = {{true, false, L"held.sbe"}, {false, true, L"failed.sbe"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.holdStarted ? "started held back" : "status failing");
    zel_control::SetStreamBufferRecordingStatus(c.holdStarted, c.fail);
    ASSERT_EQ(0, g->setupRecorder(c.name));
    const int64_t before = zel_control::ClockNowMs();
    EXPECT_EQ(-1, Reference(g, -1000, 5000));
    const int64_t waited = zel_control::ClockNowMs() - before;
    if (c.holdStarted) {
      EXPECT_GE(waited, 10000) << "the limit, on the platform clock";
    } else {
      EXPECT_LT(waited, 10000);
    }
    EXPECT_EQ(g->kRecordingIdle, g->recordingState);
    EXPECT_EQ(nullptr, g->recordControl);
    EXPECT_EQ(nullptr, g->statusThread);
  }
  zel_control::SetStreamBufferRecordingStatus(false, false);
  Dispose(g);
}

TEST_F(SbeRecordings, CodeFiveTwelveRunsOrStopsOnlyTheSinkGraph) {
  RecordingGraph* g = Build();
  for (const zel_test::SinkGraphCase& c : zel_test::kSinkGraphCases) {
    SCOPED_TRACE(testing::Message() << "{" << c.first << ", " << c.second << "}");
    jint args[8] = {c.first, c.second, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, g->streamBufferTransport(512, args));
    EXPECT_EQ(c.sink, zel_test::StateOf(g->sinkControl));
    EXPECT_EQ(State_Running, zel_test::StateOf(g->playbackControl())) << "the playback graph is not touched";
  }
  IMediaControl* control = g->sinkControl;
  g->sinkControl = nullptr;
  const jint stop[2] = {0, 0};
  EXPECT_EQ(E_FAIL, g->setSinkGraphRunning(stop));
  g->sinkControl = control;
  Dispose(g);
}

TEST_F(SbeRecordings, TeardownDuringAReferenceRecordingWhileTheStatusThreadPolls) {
  // Stops far ahead and just ahead, so teardown meets the recording both running and ending.
  for (int stopMs : {60000, 400, 200, 600}) {
    SCOPED_TRACE(stopMs);
    RecordingGraph* g = Build();
    Play(1500);
    const std::wstring name = L"race" + std::to_wstring(stopMs) + L".sbe";
    ASSERT_EQ(0, g->setupRecorder(name.c_str()));
    ASSERT_EQ(1, Reference(g, -1000, stopMs));
    std::atomic<bool> go{false};
    std::thread poller([&] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < 50; ++i) g->pollRecordingStatus();
    });
    std::thread toggler([&] {
      while (!go.load()) std::this_thread::yield();
      g->toggleRecording();
    });
    go = true;
    g->teardown();
    poller.join();
    toggler.join();
    EXPECT_EQ(nullptr, g->statusThread);
    EXPECT_EQ(nullptr, g->recordControl);
    EXPECT_EQ(nullptr, g->contentRecorder);
    EXPECT_EQ(g->kRecordingIdle, g->recordingState);
    Dispose(g);
  }
}

// What the recorder is handed: a sink and record control of the test's own that note the times.
class NotingControl : public IStreamBufferRecordControl {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IStreamBufferRecordControl)) {
      *ppv = static_cast<IStreamBufferRecordControl*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
  STDMETHODIMP_(ULONG) Release() override { return --refs; }
  STDMETHODIMP Start(REFERENCE_TIME* start) override {
    starts.push_back(*start);
    return S_OK;
  }
  STDMETHODIMP Stop(REFERENCE_TIME stop) override {
    stops.push_back(stop);
    return S_OK;
  }
  STDMETHODIMP GetRecordingStatus(HRESULT* result, BOOL* started, BOOL* stopped) override {
    *result = S_OK;
    *started = !starts.empty();
    *stopped = FALSE;
    return S_OK;
  }
  std::atomic<ULONG> refs{1};
  std::vector<REFERENCE_TIME> starts, stops;
};

class NotingSink : public IStreamBufferSink {
 public:
  STDMETHODIMP QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP LockProfile(LPCWSTR) override { return S_OK; }
  STDMETHODIMP CreateRecorder(LPCWSTR, DWORD type, IUnknown** recorder) override {
    types.push_back(type);
    *recorder = &control;
    control.AddRef();
    return S_OK;
  }
  STDMETHODIMP IsProfileLocked() override { return S_OK; }
  NotingControl control;
  std::vector<DWORD> types;
};

TEST(SbeRecordingTimes, MillisecondsReachTheRecorderInSixtyFourBitUnits) {
  RecordingGraph g;
  NotingSink sink;
  g.lockedSink = &sink;
  jint args[2] = {600000, -1};
  EXPECT_EQ(1, g.streamBufferTransport(256, args));
  ASSERT_EQ(1u, sink.control.starts.size());
  EXPECT_EQ(6000000000LL, sink.control.starts[0]);
  EXPECT_TRUE(sink.control.stops.empty()) << "no stop given";
  EXPECT_EQ(nullptr, g.statusThread);
  EXPECT_EQ(0, g.toggleRecording()) << "the toggle ends it";
  args[0] = -100000;
  args[1] = 600000;
  EXPECT_EQ(1, g.streamBufferTransport(256, args));
  EXPECT_EQ(-1000000000LL, sink.control.starts[1]);
  EXPECT_EQ((std::vector<REFERENCE_TIME>{0, 6000000000LL}), sink.control.stops);
  EXPECT_NE(nullptr, g.statusThread);
  EXPECT_EQ((std::vector<DWORD>{RECORDING_TYPE_REFERENCE, RECORDING_TYPE_REFERENCE}), sink.types);
  g.endRecordings();
  EXPECT_EQ(0, sink.control.stops.back()) << "teardown stops the running recording";
  EXPECT_EQ(1u, sink.control.refs.load()) << "every reference the graph took is given back";
  g.lockedSink = nullptr;
}

}  // namespace
