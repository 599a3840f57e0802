// Recordings from the stream buffer: a content recording holds exactly the frames of its span,
// a reference recording the span it names in the past and the future, each as a NUT file FFmpeg
// reads with times from 0; names that are taken are refused; a recording the ring overtakes, or
// whose buffer ends, stops instead of hanging. The composer joins recordings and spans of them,
// and refuses recordings of other streams and damaged ones.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <dshow.h>
#include <sbe.h>

#include <filesystem>
#include <sys/stat.h>

#include <fstream>

#include "control/dshow.h"
#include "dshow/filters/sbe/sbe_buffer.h"
#include "dshow/filters/sbe/sbe_recording.h"
#include "platform/dshow/sbe/sbe_fixtures.h"
#include "support/temp_dir.h"

namespace {

using zel_platform::SbeBuffer;
using zel_test::kSbeSecond;

constexpr REFERENCE_TIME kFrame = kSbeSecond / 10;

struct Status {
  HRESULT result = E_UNEXPECTED;
  BOOL started = FALSE, stopped = FALSE;
};

Status StatusOf(IStreamBufferRecordControl* control) {
  Status s;
  EXPECT_EQ(S_OK, control->GetRecordingStatus(&s.result, &s.started, &s.stopped));
  return s;
}

// Until the recording reads stopped (its thread has finished the file), or about ten seconds.
bool WaitStopped(IStreamBufferRecordControl* control) {
  for (int i = 0; i < 10000; ++i) {
    if (StatusOf(control).stopped) return true;
    Sleep(1);
  }
  return false;
}

class SbeRecordingTest : public testing::Test {
 protected:
  void SetUp() override { Make(8, 100); }
  void TearDown() override {
    zel_control::SetStreamBufferRecordingStatus(false, false);
    zel_control::SetStreamBufferRecordingsPaused(false);
  }

  void Make(DWORD maxFiles, DWORD seconds) {
    zel_platform::SbeSettings s;
    s.directory = dir.path().wstring();
    s.minFiles = 1;
    s.maxFiles = maxFiles;
    s.fileSeconds = seconds;
    HRESULT hr = E_FAIL;
    buffer = SbeBuffer::Create(s, {zel_test::SbeRgbType(4, 2), zel_test::SbePcmType()}, &hr);
    ASSERT_EQ(S_OK, hr);
  }

  // Frames [from, to): picture n is 24 bytes of n, a sync point every fifth; audio alongside.
  void Write(int from, int to) {
    for (int n = from; n < to; ++n) {
      const std::vector<BYTE> frame(24, static_cast<BYTE>(n));
      ASSERT_EQ(S_OK, buffer->Write(0, n * kFrame, (n + 1) * kFrame, n % 5 == 0, frame.data(), frame.size()));
      const std::vector<BYTE> block = zel_test::SbeBlock(n);
      ASSERT_EQ(S_OK, buffer->Write(1, n * kFrame, (n + 1) * kFrame, true, block.data(), block.size()));
    }
  }

  ATL::CComPtr<IStreamBufferRecordControl> Recorder(const wchar_t* name, DWORD type) {
    ATL::CComPtr<IUnknown> made;
    EXPECT_EQ(S_OK, zel_platform::CreateSbeRecording(buffer, name, type, &made));
    ATL::CComQIPtr<IStreamBufferRecordControl> control(made);
    EXPECT_NE(nullptr, control.p);
    return ATL::CComPtr<IStreamBufferRecordControl>(control);
  }

  // The recording's frames by their bytes, checking that each stream runs from time 0 in
  // 100 ms steps and that audio block n goes with frame n.
  std::vector<int> FramesIn(const std::string& name) {
    std::vector<zel_test::NutPacket> packets;
    int streams = 0;
    EXPECT_TRUE(zel_test::ReadNutPackets((dir / name).string(), &packets, &streams)) << name;
    EXPECT_EQ(2, streams);
    std::vector<int> frames, blocks;
    for (const auto& p : packets) {
      std::vector<int>& list = p.stream == 0 ? frames : blocks;
      EXPECT_EQ(static_cast<int64_t>(list.size()) * kFrame, p.pts) << "stream " << p.stream;
      list.push_back(p.stream == 0 ? p.bytes.at(0) : -1);
      if (p.stream == 1 && !frames.empty()) {
        EXPECT_EQ(zel_test::SbeBlock(frames[blocks.size() - 1]), p.bytes);
      }
    }
    EXPECT_EQ(frames.size(), blocks.size());
    return frames;
  }

  static std::vector<int> Range(int from, int to) {
    std::vector<int> out;
    for (int i = from; i < to; ++i) out.push_back(i);
    return out;
  }

  zel_test::TempDir dir;
  std::shared_ptr<SbeBuffer> buffer;
};

TEST_F(SbeRecordingTest, AContentRecordingHoldsTheFramesFromItsStartToItsStop) {
  Write(0, 10);
  auto rec = Recorder(L"content.nut", RECORDING_TYPE_CONTENT);
  EXPECT_EQ(E_UNEXPECTED, rec->Stop(0)) << "not started";
  Status before = StatusOf(rec);
  EXPECT_FALSE(before.started);
  EXPECT_FALSE(before.stopped);
  REFERENCE_TIME start = 0;
  ASSERT_EQ(S_OK, rec->Start(&start));
  EXPECT_EQ(E_UNEXPECTED, rec->Start(&start)) << "a recording starts once";
  EXPECT_TRUE(StatusOf(rec).started);
  Write(10, 20);
  ASSERT_EQ(S_OK, rec->Stop(0));
  Write(20, 25);  // after the stop: not in the recording
  ASSERT_TRUE(WaitStopped(rec));
  EXPECT_EQ(S_OK, StatusOf(rec).result);
  EXPECT_EQ(Range(10, 20), FramesIn("content.nut"));
}

// A reference recording's span is relative to the live edge, clamped into the window, and
// begins at the sync point at or before its start; one reaching into the future stops once the
// buffer passes its end.
TEST_F(SbeRecordingTest, AReferenceRecordingKeepsTheSpanItNames) {
  struct Case {
    REFERENCE_TIME start, stop;  // relative to the live edge at frame 30
    REFERENCE_TIME startAnswered;
    std::vector<int> frames;
  } cases[] = {
      {-10 * kFrame, 10 * kFrame, -10 * kFrame, Range(20, 40)},  // from the past into the future
      {-8 * kFrame, 0, -8 * kFrame, Range(20, 30)},              // frame 22 goes back to its sync point
      {-100 * kSbeSecond, -20 * kFrame, -30 * kFrame, Range(0, 10)},  // clamped to the oldest frame
      {5 * kSbeSecond, 5 * kFrame, 0, Range(30, 35)},              // no later than the live edge
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(i);
    Make(8, 100);
    Write(0, 30);
    const std::wstring name = L"ref" + std::to_wstring(i++) + L".nut";
    auto rec = Recorder(name.c_str(), RECORDING_TYPE_REFERENCE);
    REFERENCE_TIME start = c.start;
    // Held between Start and Stop, so a stop in the past is known before the copying begins.
    zel_control::SetStreamBufferRecordingsPaused(true);
    ASSERT_EQ(S_OK, rec->Start(&start));
    EXPECT_EQ(c.startAnswered, start);
    ASSERT_EQ(S_OK, rec->Stop(c.stop));
    zel_control::SetStreamBufferRecordingsPaused(false);
    if (c.stop > 0) {
      Sleep(20);
      EXPECT_FALSE(StatusOf(rec).stopped) << "its end is not buffered yet";
    }
    Write(30, 45);
    ASSERT_TRUE(WaitStopped(rec));
    EXPECT_EQ(S_OK, StatusOf(rec).result);
    EXPECT_EQ(c.frames, FramesIn(std::filesystem::path(name).string()));
  }
}

TEST_F(SbeRecordingTest, NamesAndKindsThatCannotBeRecordedAreRefused) {
  std::ofstream(dir / "taken.nut") << "someone else's";
  ATL::CComPtr<IUnknown> made;
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_EXISTS),
            zel_platform::CreateSbeRecording(buffer, L"taken.nut", RECORDING_TYPE_CONTENT, &made));
  EXPECT_EQ("someone else's", zel_test::ReadFile(dir / "taken.nut"));
  auto first = Recorder(L"claimed.nut", RECORDING_TYPE_CONTENT);
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_EXISTS),
            zel_platform::CreateSbeRecording(buffer, (dir / "claimed.nut").wstring().c_str(), RECORDING_TYPE_REFERENCE,
                                             &made))
      << "the same file by its full name, claimed before it is written";
  EXPECT_EQ(E_INVALIDARG, zel_platform::CreateSbeRecording(buffer, L"", RECORDING_TYPE_CONTENT, &made));
  EXPECT_EQ(E_INVALIDARG, zel_platform::CreateSbeRecording(buffer, L"odd.nut", 2, &made));
  EXPECT_EQ(nullptr, made.p);
  first.Release();
  EXPECT_FALSE(std::filesystem::exists(dir / "claimed.nut")) << "a recording never started writes nothing";
  Recorder(L"claimed.nut", RECORDING_TYPE_CONTENT);  // free again
  // Another process takes the name after the recording was made: its file is left alone.
  auto late = Recorder(L"raced.nut", RECORDING_TYPE_CONTENT);
  std::ofstream(dir / "raced.nut") << "the other process's";
  REFERENCE_TIME at = 0;
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_EXISTS), late->Start(&at));
  EXPECT_EQ("the other process's", zel_test::ReadFile(dir / "raced.nut"));
  ATL::CComPtr<IUnknown> missing;
  ASSERT_EQ(S_OK, zel_platform::CreateSbeRecording(buffer, L"no/such/dir.nut", RECORDING_TYPE_CONTENT, &missing));
  ATL::CComQIPtr<IStreamBufferRecordControl> control(missing);
  REFERENCE_TIME start = 0;
  EXPECT_TRUE(FAILED(control->Start(&start)));
}

// The ring overtakes a recording that has stopped copying: its status turns stopped with a
// failure. The buffer's end stops one cleanly, its file whole.
TEST_F(SbeRecordingTest, ARecordingEndsWhenTheRingOvertakesItOrTheBufferEnds) {
  Make(2, 1);
  Write(0, 10);
  zel_control::SetStreamBufferRecordingsPaused(true);
  auto rec = Recorder(L"overtaken.nut", RECORDING_TYPE_REFERENCE);
  REFERENCE_TIME start = -kSbeSecond;
  ASSERT_EQ(S_OK, rec->Start(&start));
  Write(10, 40);  // seconds 0 and 1 leave the ring
  zel_control::SetStreamBufferRecordingsPaused(false);
  ASSERT_TRUE(WaitStopped(rec));
  EXPECT_EQ(E_FAIL, StatusOf(rec).result);

  auto live = Recorder(L"ended.nut", RECORDING_TYPE_CONTENT);
  ASSERT_EQ(S_OK, live->Start(&start));
  Write(40, 45);
  buffer->End();  // the sink graph stops
  ASSERT_TRUE(WaitStopped(live));
  EXPECT_EQ(S_OK, StatusOf(live).result);
  EXPECT_EQ(Range(40, 45), FramesIn("ended.nut"));
}

TEST_F(SbeRecordingTest, TheControlSurfaceHoldsStartedBackOrFailsTheStatus) {
  auto rec = Recorder(L"status.nut", RECORDING_TYPE_CONTENT);
  REFERENCE_TIME start = 0;
  zel_control::SetStreamBufferRecordingStatus(true, false);
  ASSERT_EQ(S_OK, rec->Start(&start));
  Status held = StatusOf(rec);
  EXPECT_FALSE(held.started);
  EXPECT_FALSE(held.stopped);
  zel_control::SetStreamBufferRecordingStatus(false, true);
  Status failed = StatusOf(rec);
  EXPECT_EQ(E_FAIL, failed.result);
  EXPECT_TRUE(failed.stopped);
  zel_control::SetStreamBufferRecordingStatus(false, false);
  Status plain = StatusOf(rec);
  EXPECT_TRUE(plain.started);
  EXPECT_FALSE(plain.stopped);
  EXPECT_EQ(S_OK, plain.result);
}

// Two recordings of 2 s and 3 s (frames 0-19 and 20-49) for the composer.
class SbeComposeTest : public SbeRecordingTest {
 protected:
  void SetUp() override {
    SbeRecordingTest::SetUp();
    Write(0, 50);
    Take(L"a.nut", -5 * kSbeSecond, -3 * kSbeSecond);
    Take(L"b.nut", -3 * kSbeSecond, 0);
  }
  void Take(const wchar_t* name, REFERENCE_TIME start, REFERENCE_TIME stop) {
    auto rec = Recorder(name, RECORDING_TYPE_REFERENCE);
    zel_control::SetStreamBufferRecordingsPaused(true);
    ASSERT_EQ(S_OK, rec->Start(&start));
    ASSERT_EQ(S_OK, rec->Stop(stop));
    zel_control::SetStreamBufferRecordingsPaused(false);
    ASSERT_TRUE(WaitStopped(rec));
  }
  std::wstring Path(const char* name) { return (dir / name).wstring(); }
  ATL::CComPtr<IStreamBufferRecComp> Composer(const char* target, const char* templ) {
    ATL::CComPtr<IStreamBufferRecComp> c;
    EXPECT_EQ(S_OK, c.CoCreateInstance(CLSID_StreamBufferComposeRecording));
    EXPECT_EQ(S_OK, c->Initialize(Path(target).c_str(), Path(templ).c_str()));
    return c;
  }
  DWORD Seconds(IStreamBufferRecComp* c) {
    DWORD seconds = 12345;
    EXPECT_EQ(S_OK, c->GetCurrentLength(&seconds));
    return seconds;
  }
  struct CoInit {
    CoInit() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    ~CoInit() { CoUninitialize(); }
  } com;
};

TEST_F(SbeComposeTest, RecordingsAndSpansFollowEachOtherInTheTarget) {
  auto c = Composer("joined.nut", "a.nut");
  EXPECT_EQ(0u, Seconds(c));
  ASSERT_EQ(S_OK, c->Append(Path("a.nut").c_str()));
  EXPECT_EQ(2u, Seconds(c));
  ASSERT_EQ(S_OK, c->Append(Path("b.nut").c_str()));
  ASSERT_EQ(S_OK, c->AppendEx(Path("b.nut").c_str(), kSbeSecond, 2 * kSbeSecond));  // frames 30-39
  EXPECT_EQ(6u, Seconds(c));
  EXPECT_EQ(E_INVALIDARG, c->AppendEx(Path("b.nut").c_str(), 2 * kSbeSecond, kSbeSecond));
  ASSERT_EQ(S_OK, c->Close());
  std::vector<int> expected = Range(0, 50);
  for (int n = 30; n < 40; ++n) expected.push_back(n);
  EXPECT_EQ(expected, FramesIn("joined.nut")) << "the pieces in order, their times running on";
}

TEST_F(SbeComposeTest, RecordingsOfOtherStreamsOrDamagedOnesAreRefused) {
  const std::string a = zel_test::ReadFile(dir / "a.nut");
  ASSERT_GT(a.size(), 1000u);
  std::ofstream(dir / "cut.nut", std::ios::binary) << a.substr(0, a.size() / 2 + 7);
  std::string flipped = a;
  for (size_t i = 8; i < 40; ++i) flipped[i] = static_cast<char>(~flipped[i]);
  std::ofstream(dir / "flipped.nut", std::ios::binary) << flipped;
  std::ofstream(dir / "text.nut") << "not a recording at all";
  ASSERT_EQ(0, mkfifo((dir / "pipe.nut").c_str(), 0600));
  // A recording of a buffer whose picture is another size.
  buffer.reset();
  zel_platform::SbeSettings settings;
  settings.directory = dir.path().wstring();
  HRESULT hr = E_FAIL;
  buffer = SbeBuffer::Create(settings, {zel_test::SbeRgbType(8, 2), zel_test::SbePcmType()}, &hr);
  ASSERT_EQ(S_OK, hr);
  for (int n = 0; n < 10; ++n) {
    const std::vector<BYTE> frame(48, static_cast<BYTE>(n));
    ASSERT_EQ(S_OK, buffer->Write(0, n * kFrame, (n + 1) * kFrame, true, frame.data(), frame.size()));
  }
  Take(L"wide.nut", -kSbeSecond, 0);

  auto c = Composer("target.nut", "a.nut");
  ASSERT_EQ(S_OK, c->Append(Path("a.nut").c_str()));
  const struct {
    const char* name;
    HRESULT hr;
    bool damaged;  // no template either
  } cases[] = {{"wide.nut", VFW_E_TYPE_NOT_ACCEPTED, false},   {"cut.nut", VFW_E_INVALID_FILE_FORMAT, true},
               {"flipped.nut", VFW_E_INVALID_FILE_FORMAT, true}, {"text.nut", VFW_E_INVALID_FILE_FORMAT, true},
               {"pipe.nut", E_INVALIDARG, true},                 {"missing.nut", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), true},
               {"target.nut", E_INVALIDARG, false}};
  for (const auto& k : cases) {
    EXPECT_EQ(k.hr, c->Append(Path(k.name).c_str())) << k.name;
    EXPECT_EQ(k.hr, c->AppendEx(Path(k.name).c_str(), 0, kSbeSecond)) << k.name;
    EXPECT_EQ(2u, Seconds(c)) << k.name << " added nothing";
    if (!k.damaged) continue;
    ATL::CComPtr<IStreamBufferRecComp> other;
    ASSERT_EQ(S_OK, other.CoCreateInstance(CLSID_StreamBufferComposeRecording));
    EXPECT_TRUE(FAILED(other->Initialize(Path("other.nut").c_str(), Path(k.name).c_str()))) << k.name;
    EXPECT_FALSE(std::filesystem::exists(dir / "other.nut"));
  }
  ASSERT_EQ(S_OK, c->Close());
  EXPECT_EQ(Range(0, 20), FramesIn("target.nut")) << "the target as it was before the refusals";
}

TEST_F(SbeComposeTest, CancelDeletesTheTargetAndAnExistingTargetIsRefused) {
  ATL::CComPtr<IStreamBufferRecComp> c;
  ASSERT_EQ(S_OK, c.CoCreateInstance(CLSID_StreamBufferComposeRecording));
  EXPECT_EQ(E_UNEXPECTED, c->Append(Path("a.nut").c_str())) << "before Initialize";
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_EXISTS), c->Initialize(Path("b.nut").c_str(), Path("a.nut").c_str()));
  ASSERT_EQ(S_OK, c->Initialize(Path("gone.nut").c_str(), Path("a.nut").c_str()));
  ASSERT_EQ(S_OK, c->Append(Path("b.nut").c_str()));
  EXPECT_TRUE(std::filesystem::exists(dir / "gone.nut"));
  ASSERT_EQ(S_OK, c->Cancel());
  EXPECT_FALSE(std::filesystem::exists(dir / "gone.nut"));
  EXPECT_EQ(E_UNEXPECTED, c->Append(Path("b.nut").c_str())) << "after Cancel";
}

}  // namespace
