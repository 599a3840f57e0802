// Capture files written from Java: a webcam and a microphone into an AVI file with the record
// toggle and a hole in the camera's frames, a Windows Media file whose profile has audio only,
// a microphone into a WAV file, names the capture refuses, the running preview split into a
// file, dropped frames. Every file is read back with FFmpeg's libraries.
extern "C" {
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

#include "capture_fixture.h"
#include "kinds/capture/capture_file.h"
#include "platform/wmf/profile_text.h"
#include "support/capture_stdout.inl"
#include "support/jvm.h"
#include "support/media_readback.h"

namespace {

using namespace capture_test;

// The video packets of a file as FFmpeg reads them: their time stamps (in frames) and sizes.
struct VideoPackets {
  std::vector<int64_t> pts;
  std::vector<int> sizes;
};

VideoPackets ReadVideoPackets(const std::string& path) {
  VideoPackets out;
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return out;
  if (avformat_find_stream_info(fmt, nullptr) >= 0) {
    const int video = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    AVPacket* pkt = av_packet_alloc();
    while (video >= 0 && av_read_frame(fmt, pkt) >= 0) {
      if (pkt->stream_index == video) {
        out.pts.push_back(pkt->pts);
        out.sizes.push_back(pkt->size);
      }
      av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
  }
  avformat_close_input(&fmt);
  return out;
}

std::vector<uint8_t> FileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

TEST(CaptureMode, TypeAndMasterStream) {
  struct Case {
    int mode, type, master;
  };
  const Case cases[] = {{0, 0, 1}, {0x10000, 0, 0}, {0x30000, 0, -1}, {2, 2, 1}, {0x20002, 2, 1}, {0x40001, 1, 3}};
  for (const Case& c : cases) {
    EXPECT_EQ(CaptureType(c.mode), c.type) << std::hex << c.mode;
    EXPECT_EQ(CaptureMasterStream(c.mode), c.master) << std::hex << c.mode;
  }
}

TEST(DroppedFrames, NotDroppedAboveDroppedSignExtended) {
  EXPECT_EQ(PackDroppedFrames(3, 100), 6553603);
  EXPECT_EQ(PackDroppedFrames(0, 40000), -1673527296LL) << "bit 31 set: negative, as a 32-bit value";
  EXPECT_EQ(PackDroppedFrames(0, 0), 0);
}

TEST_F(CaptureTest, WebcamAndMicrophoneIntoAviRecordOnlyWhileToggledOnWithoutGaps) {
  // The toggle records what arrives while it is on, and the count below expects a camera that
  // keeps its rate. At ten times real time the virtual camera has to draw 300 pictures a second,
  // which a busy machine does not give it: it fell up to a third short at load 30. At three times
  // it needs 90.
  zel_control::SetClockScale(3);
  const std::string path = (dir / "cap.avi").string();
  Open();
  ASSERT_TRUE(AddCam());
  ASSERT_TRUE(AddMic());
  ASSERT_EQ(SetCapFile(0, path), 0);
  const std::vector<std::wstring> filters = GraphFilters();
  for (const wchar_t* name : {L"AVI Mux", L"zel_TimeRemapper", L"zel_AudioTimeRemapper"}) {
    EXPECT_TRUE(Has(filters, name)) << Narrow(name);
  }
  EXPECT_EQ(GraphState(), State_Running) << "the preview runs while the capture stream is held";
  EXPECT_EQ(RecordState(), 0);
  ASSERT_EQ(Start(), 0);
  EXPECT_GT(Frame()[0], 0) << "the preview reaches Java";
  RunClockFor(1500);  // held: none of this reaches the file

  EXPECT_EQ(Toggle(), 1);
  const int64_t on = zel_control::ClockNowMs();
  EXPECT_EQ(RecordState(), 1);
  RunClockFor(1000);
  ASSERT_TRUE(zel_control::SkipDeviceFrames(kCamName, 10));
  RunClockFor(4000);
  EXPECT_EQ(Toggle(), 0);
  const int64_t off = zel_control::ClockNowMs();
  EXPECT_EQ(RecordState(), 0);
  RunClockFor(1000);  // stopped again: nothing more goes in
  Close();

  zel_test::MediaContents file;
  ASSERT_TRUE(zel_test::ReadBack(path, &file));
  EXPECT_EQ(file.container, "avi");
  EXPECT_NE(file.video, 0);
  EXPECT_NE(file.audio, 0);
  EXPECT_EQ(file.width, 640);
  // The span at 30 frames a second, less the ten frames that never came.
  const double spanFrames = (off - on) * 30 / 1000.0 - 10;
  EXPECT_NEAR(file.decodedFrames, spanFrames, 4);
  EXPECT_NEAR(static_cast<double>(file.decodedSamples), (off - on) * 44.1, (off - on) * 44.1 * 0.1);
  const VideoPackets packets = ReadVideoPackets(path);
  ASSERT_FALSE(packets.pts.empty());
  // The first frame of the process's first capture goes out before the audio has given the
  // video remapper its time base; from the second frame on the stamps must run without a hole
  // (the ten frames that never came included).
  for (size_t i = 2; i < packets.pts.size(); ++i) {
    ASSERT_EQ(packets.pts[i], packets.pts[i - 1] + 1) << "a hole in the video at packet " << i;
    ASSERT_GT(packets.sizes[i], 0) << "an empty frame at packet " << i;
  }
}

TEST_F(CaptureTest, WindowsMediaFileWithAnAudioOnlyProfileLeavesTheVideoOut) {
  const std::string path = (dir / "cap.wmv").string();
  zel_test::AudioProfile audio;
  const std::string profile = Narrow(zel_test::ProfileXml(nullptr, &audio));
  Open();
  ASSERT_TRUE(AddCam());
  ASSERT_TRUE(AddMic());
  ASSERT_EQ(SetCapFile(0, path, Compressor("WMProfile", profile)), 0);
  EXPECT_TRUE(Has(GraphFilters(), L"WM ASF Writer"));
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(Toggle(), 1);
  RunClockFor(2000);
  EXPECT_EQ(Toggle(), 0);
  EXPECT_GT(Frame()[0], 0) << "the webcam still previews";
  Close();
  zel_test::MediaContents file;
  ASSERT_TRUE(zel_test::ReadBack(path, &file));
  EXPECT_EQ(file.container, "asf");
  EXPECT_EQ(file.video, 0) << "the profile has no video stream";
  EXPECT_NE(file.audio, 0);
  EXPECT_GT(file.decodedSamples, 44100);
}

TEST_F(CaptureTest, MicrophoneIntoWavHoldsTheDevicesTone) {
  const std::filesystem::path path = dir / "mic.wav";
  Open();
  ASSERT_TRUE(AddMic());
  ASSERT_EQ(SetCapFile(0, path.string()), 0);
  const std::vector<std::wstring> filters = GraphFilters();
  for (const wchar_t* name : {L"zel_WavMuxer", L"File Writer", L"zel_AudioTimeRemapper"}) {
    EXPECT_TRUE(Has(filters, name)) << Narrow(name);
  }
  ASSERT_EQ(Start(), 0);
  EXPECT_EQ(Toggle(), 1);
  RunClockFor(2000);
  EXPECT_EQ(Toggle(), 0);
  Close();

  const std::vector<uint8_t> b = FileBytes(path);
  ASSERT_GT(b.size(), 44u);
  ASSERT_EQ(std::memcmp(b.data(), "RIFF", 4), 0);
  EXPECT_EQ(Le32(&b[4]), b.size() - 8);
  ASSERT_EQ(std::memcmp(&b[8], "WAVEfmt ", 8), 0);
  const uint32_t f = Le32(&b[16]);
  EXPECT_EQ(Le16(&b[20]), 1) << "PCM";
  EXPECT_EQ(Le16(&b[22]), 2);
  EXPECT_EQ(Le32(&b[24]), 44100u);
  EXPECT_EQ(Le16(&b[34]), 16);
  ASSERT_EQ(std::memcmp(&b[20 + f], "data", 4), 0);
  const uint32_t dataSize = Le32(&b[24 + f]);
  ASSERT_EQ(dataSize, b.size() - (28 + f));
  // The device's 440 Hz tone: count the rising zero crossings of the left channel.
  const uint8_t* pcm = &b[28 + f];
  const size_t frames = dataSize / 4;
  ASSERT_GT(frames, 44100u) << "about two seconds recorded";
  int crossings = 0;
  for (size_t i = 1; i < frames; ++i) {
    const auto prev = static_cast<int16_t>(Le16(pcm + 4 * (i - 1)));
    const auto cur = static_cast<int16_t>(Le16(pcm + 4 * i));
    if (prev < 0 && cur >= 0) ++crossings;
  }
  EXPECT_NEAR(crossings * 44100.0 / frames, 440.0, 5.0);
}

TEST_F(CaptureTest, NamesTheCaptureRefusesKeepThePreview) {
  Open();
  ASSERT_TRUE(AddCam());
  ASSERT_TRUE(AddMic());
  ASSERT_EQ(Start(), 0);
  struct Case {
    const char* name;
    int result;
    bool unsupported;  // "unsupported file type!" is printed
  };
  const Case cases[] = {
      {"x.wav", kCaptureAudioOnlyWithVideo, false},
      {"x.mp3.avi", kCaptureAudioOnlyWithVideo, false},  // an MP3 name first
      {"x.mpg", E_FAIL, true},
      {"CAP.AVI", E_FAIL, true},  // the AVI test looks for ".avi"
  };
  const std::vector<std::wstring> before = GraphFilters();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int r = 0;
    const std::string out = zel_test::CaptureStdout([&] { r = SetCapFile(0, (dir / c.name).string()); });
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(out.find("unsupported file type!\n") != std::string::npos, c.unsupported) << out;
    EXPECT_EQ(GraphFilters(), before) << "nothing torn down";
    EXPECT_FALSE(std::filesystem::exists(dir / c.name));
  }
  // A path that a 260-character buffer would cut to another file's name.
  EXPECT_EQ(SetCapFile(0, (dir / (std::string(300, 'x') + ".avi")).string()), kCaptureFileFailed);
  EXPECT_EQ(GraphFilters(), before);
  EXPECT_FALSE(Add(Device("\\\\?\\zel#virtual#" + std::string(300, 'c'), 0)));
  EXPECT_GT(Frame()[0], 0) << "the preview goes on";
}

TEST_F(CaptureTest, RunningPreviewSplitIntoAnAviFile) {
  const std::string path = (dir / "split.avi").string();
  Open(kBufferDelivery);  // the audio preview goes to the sound renderer, where the split takes it
  ASSERT_TRUE(AddCam());
  ASSERT_TRUE(AddMic());
  ASSERT_EQ(Start(), 0);
  ASSERT_GT(Frame()[0], 0);
  ASSERT_EQ(SetCapFile(2, path), 0);
  EXPECT_EQ(GraphState(), State_Stopped) << "mode 2 leaves the graph to Java";
  const std::vector<std::wstring> filters = GraphFilters();
  for (const wchar_t* name : {L"Audio Smart Tee", L"AVI Mux"}) EXPECT_TRUE(Has(filters, name)) << Narrow(name);
  // The video tee came in while the microphone's preview tee still held the plain name.
  EXPECT_TRUE(std::any_of(filters.begin(), filters.end(), [](const std::wstring& n) { return n.rfind(L"Smart Tee", 0) == 0; }));
  ASSERT_EQ(Start(), 0);
  const int64_t started = zel_control::ClockNowMs();
  // Every frame the preview shows has passed the tee's capture side first. The camera draws its
  // frames against a fast clock and falls behind it on a busy machine, so the file's share is
  // counted in frames seen rather than in clock time.
  int shown = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (shown < 45 && std::chrono::steady_clock::now() < until) {
    if (Frame()[0] > 0) ++shown;
  }
  EXPECT_EQ(shown, 45) << "the preview goes on behind the tee";
  RunClockFor(2000 - (zel_control::ClockNowMs() - started));
  Close();
  zel_test::MediaContents file;
  ASSERT_TRUE(zel_test::ReadBack(path, &file));
  EXPECT_NE(file.video, 0);
  EXPECT_NE(file.audio, 0);
  EXPECT_GT(file.decodedFrames, 30);
  EXPECT_GT(file.decodedSamples, 44100);
}

TEST_F(CaptureTest, DroppedFramesOfTheCaptureDevice) {
  Open();
  EXPECT_EQ(zel_test::CallLong(capture, "getDroppedFrames", "()J"), -1) << "no capture file yet";
  ASSERT_TRUE(AddCam());
  ASSERT_EQ(SetCapFile(0, (dir / "drop.avi").string()), 0);
  ASSERT_EQ(Start(), 0);
  ASSERT_EQ(Toggle(), 1);
  ASSERT_TRUE(zel_control::DropDeviceFrames(kCamName, 3));
  jlong v = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The drops come first; frames delivered after them.
  while ((((v = zel_test::CallLong(capture, "getDroppedFrames", "()J")) & 0xFFFF) != 3 || (v >> 16) == 0) &&
         std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(v & 0xFFFF, 3);
  EXPECT_GT(v >> 16, 0) << "frames delivered beside them";
  // The toggle goes on alternating; a new capture file is held again, and not recording.
  EXPECT_EQ(Toggle(), 0);
  EXPECT_EQ(Toggle(), 1);
  ASSERT_EQ(SetCapFile(0, (dir / "drop2.avi").string()), 0);
  EXPECT_EQ(RecordState(), 0);
  EXPECT_EQ(Toggle(), 1) << "the first toggle starts the new file";
}

}  // namespace
