// The splitters behind File Source (Async): types, samples, times, seeking, rate and stopping,
// over a table of fixtures.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <dshow.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <thread>

#include "source_graph.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace {

using zel_test::MediaFile;
using zel_test::ReceivedSample;
using zel_test::SourceGraph;

// 10,000,000 units of 100 ns a second over 25 frames is exactly 400,000, so times built as a frame
// number times this carry no rounding and can be compared for equality. The fixtures below that
// carry video are all written or expected at 25 frames a second.
constexpr REFERENCE_TIME kFrame25 = UNITS / 25;

// Each test keeps its graph in a local variable, so the COM objects are released when the test
// body returns, before TearDown leaves COM. The directory is a member and so outlives the graph
// that reads files from it.
class SplitterTest : public testing::Test {
 protected:
  // SUCCEEDED also admits S_FALSE, which COM returns when the thread is already initialised and
  // which still has to be balanced by the CoUninitialize in TearDown.
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
  void TearDown() override { CoUninitialize(); }
  zel_test::TempDir dir_;
};

// Every pixel of a bottom-up DIB against the pattern of frame n.
::testing::AssertionResult FrameIsPattern(const std::vector<BYTE>& dib, int width, int height, int n) {
  // DIB rows are padded to a multiple of four bytes. A width of 50 gives 150 bytes of pixels, and
  // (150 + 3) & ~3 makes 152; a width of 64 gives 192, which stays as it is.
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~static_cast<size_t>(3);
  // The exact size is checked first, because the row and pixel indexing below relies on it to stay
  // inside the buffer.
  if (dib.size() != stride * height) return ::testing::AssertionFailure() << "frame size " << dib.size();
  for (int y = 0; y < height; ++y) {
    // The pattern counts y from the top while the buffer starts with the bottom row: with a height
    // of 30, y = 0 is read from row 29 and y = 29 from row 0.
    const BYTE* row = &dib[(height - 1 - y) * stride];
    for (int x = 0; x < width; ++x) {
      zel_test::Rgb want = zel_test::PatternPixel(n, x, y, width, height);
      // An RGB24 pixel lies in memory as blue, green, red. The padding bytes at the end of a row
      // are not compared.
      if (row[x * 3] != want.b || row[x * 3 + 1] != want.g || row[x * 3 + 2] != want.r) {
        return ::testing::AssertionFailure() << "frame " << n << " differs at (" << x << "," << y << ")";
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// The PCM of all samples, in order, against the pattern from sample `first` on.
::testing::AssertionResult PcmIsPattern(const std::vector<ReceivedSample>& samples, int channels, int rate,
                                        int64_t first, int64_t* count) {
  // n is the position in the whole stream, counted per channel, so a gap or a repeat between two
  // buffers shows up as a wrong value in the second one. The caller's count is written only on
  // success and is relative to `first`.
  int64_t n = first;
  for (const auto& s : samples) {
    const size_t values = s.bytes.size() / 2;
    for (size_t i = 0; i < values; ++i) {
      // Copied out rather than read through a cast pointer, since a byte buffer promises no
      // alignment for 16-bit values.
      int16_t v;
      std::memcpy(&v, &s.bytes[i * 2], 2);
      // Channels are interleaved. In stereo, i = 5 is channel 1 (5 % 2) of the sample two after
      // the buffer's first (5 / 2).
      const int64_t sample = n + static_cast<int64_t>(i) / channels;
      if (v != zel_test::PatternSample(sample, static_cast<int>(i) % channels, rate)) {
        return ::testing::AssertionFailure() << "sample " << sample << " differs";
      }
    }
    // Relies on each buffer holding whole blocks: the channel index starts again at 0 with the
    // next buffer, so a block split between two buffers would be compared with the wrong channel.
    n += static_cast<int64_t>(values) / channels;
  }
  *count = n - first;
  return ::testing::AssertionSuccess();
}

// ---- Uncompressed fixtures ---------------------------------------------------------------------

struct RawCase {
  const char* name;
  // A function and not a finished file, because the directory it writes to exists only once the
  // test's fixture has been built.
  std::function<MediaFile(const std::filesystem::path&)> write;
  CLSID splitter;
  // Compared as a whole with the names of the graph's streams, so the number of pins and their
  // order matter as well as the names.
  std::vector<std::wstring> pinNames;
};

// googletest finds this by argument-dependent lookup and prints the case by name; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const RawCase& c, std::ostream* os) { *os << c.name; }

// SplitterTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class RawSplitterTest : public SplitterTest, public testing::WithParamInterface<RawCase> {};

TEST_P(RawSplitterTest, DeliversEveryFrameAndSampleExactlyWithItsTime) {
  const RawCase& c = GetParam();
  MediaFile f = c.write(dir_.path());
  ASSERT_TRUE(f.written) << f.error;
  SourceGraph g;
  ASSERT_NO_FATAL_FAILURE(g.Build(f.path, c.splitter, false));
  std::vector<std::wstring> names;
  for (auto& s : g.streams) names.push_back(zel_test::PinName(s.splitterPin));
  EXPECT_EQ(names, c.pinNames);
  ASSERT_NO_FATAL_FAILURE(g.RunToEnd());

  if (f.hasVideo) {
    zel_test::PlayedStream* v = g.Stream(true);
    ASSERT_NE(v, nullptr);
    // The type on the splitter's pin must describe the frames completely, since the size and
    // layout checked here are what FrameIsPattern then assumes about the bytes.
    const CMediaType& mt = v->splitterType;
    EXPECT_TRUE(IsEqualGUID(*mt.Subtype(), MEDIASUBTYPE_RGB24));
    ASSERT_TRUE(IsEqualGUID(*mt.FormatType(), FORMAT_VideoInfo));
    const VIDEOINFOHEADER* vih = mt.FormatAs<VIDEOINFOHEADER>();
    ASSERT_NE(vih, nullptr);
    const DWORD stride = (static_cast<DWORD>(f.video.width) * 3 + 3) & ~3u;
    EXPECT_EQ(vih->bmiHeader.biWidth, f.video.width);
    // A positive height is what marks a DIB as bottom-up. The top-down fixture passes through this
    // same check, so its type has to be turned over along with its rows.
    EXPECT_EQ(vih->bmiHeader.biHeight, f.video.height);  // bottom-up
    EXPECT_EQ(vih->bmiHeader.biBitCount, 24);
    EXPECT_EQ(vih->bmiHeader.biCompression, static_cast<DWORD>(BI_RGB));
    EXPECT_EQ(vih->bmiHeader.biSizeImage, stride * f.video.height);
    EXPECT_EQ(vih->AvgTimePerFrame, kFrame25);
    EXPECT_TRUE(mt.IsFixedSize());
    std::vector<ReceivedSample> frames = v->sink->Samples();
    ASSERT_EQ(frames.size(), static_cast<size_t>(f.video.frames));
    for (int n = 0; n < f.video.frames; ++n) {
      SCOPED_TRACE(n);
      EXPECT_TRUE(frames[n].timed);
      EXPECT_EQ(frames[n].start, n * kFrame25);
      // The stop of one frame equals the start of the next, so the stream has neither gaps nor
      // overlaps.
      EXPECT_EQ(frames[n].stop, (n + 1) * kFrame25);
      EXPECT_TRUE(frames[n].sync);
      // Only the first frame after the start is a break; a flag on a later one would tell the
      // receiver that data had been lost.
      EXPECT_EQ(frames[n].discontinuity, n == 0);
      EXPECT_TRUE(FrameIsPattern(frames[n].bytes, f.video.width, f.video.height, n));
    }
  }
  if (f.hasAudio) {
    zel_test::PlayedStream* a = g.Stream(false);
    ASSERT_NE(a, nullptr);
    const CMediaType& mt = a->splitterType;
    EXPECT_TRUE(IsEqualGUID(*mt.Subtype(), MEDIASUBTYPE_PCM));
    ASSERT_TRUE(IsEqualGUID(*mt.FormatType(), FORMAT_WaveFormatEx));
    const WAVEFORMATEX* wfx = mt.FormatAs<WAVEFORMATEX>();
    ASSERT_NE(wfx, nullptr);
    EXPECT_EQ(wfx->wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(wfx->nChannels, f.audio.channels);
    EXPECT_EQ(wfx->nSamplesPerSec, static_cast<DWORD>(f.audio.sampleRate));
    EXPECT_EQ(wfx->wBitsPerSample, 16);
    EXPECT_EQ(wfx->nBlockAlign, 2 * f.audio.channels);
    std::vector<ReceivedSample> samples = a->sink->Samples();
    int64_t count = 0;
    EXPECT_TRUE(PcmIsPattern(samples, f.audio.channels, f.audio.sampleRate, 0, &count));
    // PcmIsPattern accepts a stream that ends early, so the total has to be checked apart from it.
    EXPECT_EQ(count, f.audio.samples);
    // Each buffer starts where the ones before it end.
    int64_t before = 0;
    // Starts are compared exactly with the previous stop, while stops are compared with the time
    // worked out from the running total.
    REFERENCE_TIME previousStop = 0;
    for (const auto& s : samples) {
      EXPECT_EQ(s.start, previousStop);
      before += static_cast<int64_t>(s.bytes.size()) / wfx->nBlockAlign;
      // The total is converted afresh for each buffer, so rounding does not add up. One unit of
      // slack allows either way of rounding: 10000 samples at 44100 a second end at 2267573.69,
      // which may be given as 2267573 or 2267574.
      EXPECT_NEAR(static_cast<double>(s.stop), static_cast<double>(before * UNITS / f.audio.sampleRate), 1.0);
      previousStop = s.stop;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, RawSplitterTest,
    testing::Values(
        RawCase{
            "avi_rgb24_with_pcm",
            [](const std::filesystem::path& d) {
              // The sound is as long as the picture: 22050 * 10 / 25 = 8820 samples, which is 0.4
              // seconds, like 10 frames at 25 a second.
              return zel_test::WriteUncompressedAvi(d, "a.avi", {64, 48, 25, 10}, true, {22050, 1, 22050 * 10 / 25});
            },
            CLSID_AviSplitter,
            {L"Stream 00", L"Stream 01"}},
        RawCase{"avi_rgb24_padded_rows",
                [](const std::filesystem::path& d) {
                  // 50 pixels make 150 bytes, so each row carries two bytes of padding; a splitter
                  // that took rows as packed would shear the picture.
                  return zel_test::WriteUncompressedAvi(d, "odd.avi", {50, 30, 25, 7}, false);
                },
                CLSID_AviSplitter,
                {L"Stream 00"}},
        RawCase{"avi_rgb24_top_down_turned_over",
                [](const std::filesystem::path& d) {
                  // Uses the padded width again, so that turning the rows over has to move them by
                  // the padded stride. The test expects the same bottom-up result as for the other
                  // files.
                  return zel_test::WriteUncompressedAvi(d, "top.avi", {50, 30, 25, 4}, false, {}, true);
                },
                CLSID_AviSplitter,
                {L"Stream 00"}},
        RawCase{"wav_pcm_stereo",
                [](const std::filesystem::path& d) {
                  return zel_test::WritePcmWav(d, "a.wav", {44100, 2, 10000});
                },
                CLSID_WAVEParser,
                {L"output"}},
        RawCase{"avi_through_the_general_splitter",
                [](const std::filesystem::path& d) {
                  // An AVI given to the general splitter: frames, samples and times must come out
                  // as from the AVI splitter, and only the pin names differ.
                  return zel_test::WriteUncompressedAvi(d, "g.avi", {32, 16, 25, 5}, true, {8000, 2, 1600});
                },
                CLSID_MediaSplitter,
                {L"Video", L"Audio"}}),
    [](const testing::TestParamInfo<RawCase>& info) { return std::string(info.param.name); });

// ---- Compressed fixtures, split but not decoded -----------------------------------------------

struct CompressedCase {
  const char* name;
  const char* file;
  const char* container;
  const char* video;
  const char* audio;
  // Read only when the written file has video, which is why the audio-only case can leave it 0.
  DWORD fourcc;  // the video subtype's FOURCC
  WORD tag;      // the audio wave format tag
};

// The parameter is an array of exactly five characters, four and the terminator, so a literal of
// another length does not compile. The first character goes into the lowest byte: "FMP4" becomes
// 0x34504D46. The casts through uint8_t keep a character above 0x7F from spreading its sign into
// the higher bytes.
DWORD Fourcc(const char (&s)[5]) {
  return static_cast<DWORD>(static_cast<uint8_t>(s[0])) | (static_cast<DWORD>(static_cast<uint8_t>(s[1])) << 8) |
         (static_cast<DWORD>(static_cast<uint8_t>(s[2])) << 16) |
         (static_cast<DWORD>(static_cast<uint8_t>(s[3])) << 24);
}

// Subtypes made from a FOURCC or from a wave format tag share all their fields but Data1 with
// MEDIASUBTYPE_PCM, so one function serves both: 0x0055 gives the subtype of MP3.
GUID FourccGuid(DWORD code) {
  GUID g = MEDIASUBTYPE_PCM;
  g.Data1 = code;
  return g;
}

void PrintTo(const CompressedCase& c, std::ostream* os) { *os << c.name; }

class CompressedSplitterTest : public SplitterTest, public testing::WithParamInterface<CompressedCase> {};

// The sinks take the packets as the splitter delivers them, so the checks are on types, packet
// counts and times and not on the content.
TEST_P(CompressedSplitterTest, OffersTheCodecTypesAndEveryPacketInTime) {
  const CompressedCase& c = GetParam();
  MediaFile f = zel_test::WriteCompressed(dir_.path(), c.file, c.container, c.video, c.audio);
  // Asked before `written`, so that a fixture which could not be produced here counts as skipped
  // and not as failed.
  if (f.skipped) GTEST_SKIP() << f.error;
  ASSERT_TRUE(f.written) << f.error;
  SourceGraph g;
  const CLSID splitter = std::string(c.container) == "avi" ? CLSID_AviSplitter : CLSID_MediaSplitter;
  ASSERT_NO_FATAL_FAILURE(g.Build(f.path, splitter, false));
  // One output for each stream in the file and no more; the sum is 1 for the audio-only case and 2
  // for the others when both streams were written.
  ASSERT_EQ(g.streams.size(), (f.hasVideo ? 1u : 0u) + (f.hasAudio ? 1u : 0u));
  ASSERT_NO_FATAL_FAILURE(g.RunToEnd());

  if (f.hasVideo) {
    zel_test::PlayedStream* v = g.Stream(true);
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(IsEqualGUID(*v->splitterType.Subtype(), FourccGuid(c.fourcc)));
    const VIDEOINFOHEADER* vih = v->splitterType.FormatAs<VIDEOINFOHEADER>();
    ASSERT_NE(vih, nullptr);
    EXPECT_EQ(vih->bmiHeader.biCompression, c.fourcc);
    EXPECT_EQ(vih->bmiHeader.biWidth, f.video.width);
    EXPECT_EQ(vih->bmiHeader.biHeight, f.video.height);
    std::vector<ReceivedSample> frames = v->sink->Samples();
    ASSERT_EQ(frames.size(), static_cast<size_t>(f.video.frames));
    // A decoder can start only at a sync point, so the first packet has to be marked as one.
    EXPECT_TRUE(frames[0].sync);
    // A container may move all its streams by a few milliseconds (audio priming); within that,
    // every packet sits on its frame's time, to the container's millisecond. (A Theora stream
    // leaves out repeated frames, so the k-th packet may be a later frame than the k-th.)
    EXPECT_LE(std::abs(frames[0].start), 50 * 10000);
    int64_t previous = -1;
    for (int n = 0; n < f.video.frames; ++n) {
      // Measured from the first packet, which takes out the shift common to the whole stream.
      const REFERENCE_TIME t = frames[n].start - frames[0].start;
      // Adding half a frame rounds to the nearest frame. For t = 1,205,000 this gives 1,405,000 /
      // 400,000 = 3; frame 3 is due at 1,200,000, so the packet is 5,000 off, within the 10,000
      // units of one millisecond.
      const int64_t frame = (t + kFrame25 / 2) / kFrame25;
      EXPECT_NEAR(static_cast<double>(t), static_cast<double>(frame * kFrame25), 10000.0) << n;
      // Must rise strictly, so two packets on the same frame fail, while a frame left out passes.
      // Starting from -1 lets frame 0 through.
      EXPECT_GT(frame, previous) << n;
      previous = frame;
    }
  }
  if (f.hasAudio) {
    zel_test::PlayedStream* a = g.Stream(false);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(IsEqualGUID(*a->splitterType.Subtype(), FourccGuid(c.tag)));
    const WAVEFORMATEX* wfx = a->splitterType.FormatAs<WAVEFORMATEX>();
    ASSERT_NE(wfx, nullptr);
    EXPECT_EQ(wfx->wFormatTag, c.tag);
    EXPECT_EQ(wfx->nSamplesPerSec, static_cast<DWORD>(f.audio.sampleRate));
    EXPECT_EQ(wfx->nChannels, f.audio.channels);
    std::vector<ReceivedSample> packets = a->sink->Samples();
    ASSERT_FALSE(packets.empty());
    // Equal times are allowed here, unlike for video; only a step backwards fails.
    for (size_t i = 1; i < packets.size(); ++i) EXPECT_GE(packets[i].start, packets[i - 1].start) << i;
    // The last packet carries the end of the audio (within a codec frame or so).
    EXPECT_NEAR(static_cast<double>(packets.back().start),
                static_cast<double>(f.audio.samples * UNITS / f.audio.sampleRate), 0.1 * UNITS);
  }
}

// Subtypes are compared byte for byte, so the case of a FOURCC counts: "theo" and "mpg1" are
// expected in lower case, "FMP4", "MJPG" and "WMV2" in upper. The case names become test names, so
// they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, CompressedSplitterTest,
    testing::Values(
        CompressedCase{"mp4_mpeg4_aac", "a.mp4", "mp4", "mpeg4", "aac", Fourcc("FMP4"), 0x00FF},
        CompressedCase{"mkv_mjpeg_vorbis", "a.mkv", "matroska", "mjpeg", "libvorbis", Fourcc("MJPG"), 0x566F},
        CompressedCase{"ogg_theora_vorbis", "a.ogg", "ogg", "libtheora", "libvorbis", Fourcc("theo"), 0x566F},
        CompressedCase{"asf_wmv2_wmav2", "a.wmv", "asf", "wmv2", "wmav2", Fourcc("WMV2"), 0x0161},
        CompressedCase{"avi_mpeg4_mp3", "b.avi", "avi", "mpeg4", "libmp3lame", Fourcc("FMP4"), 0x0055},
        CompressedCase{"mpeg_ps_mpeg1_mp2", "a.mpg", "mpeg", "mpeg1video", "mp2", Fourcc("mpg1"), 0x0050},
        CompressedCase{"mp3_audio_only", "a.mp3", "mp3", "", "libmp3lame", 0, 0x0055}),
    [](const testing::TestParamInfo<CompressedCase>& info) { return std::string(info.param.name); });

// ---- Seeking, rate, stopping ---------------------------------------------------------------------

ATL::CComQIPtr<IMediaSeeking> SeekingOf(zel_test::PlayedStream* s) {
  // Asks the splitter's output pin itself and not the graph, so a test can steer one stream and
  // see how the splitter carries it over to the other. The result is null if the pin does not
  // offer the interface.
  return ATL::CComQIPtr<IMediaSeeking>(s->splitterPin);
}

TEST_F(SplitterTest, ReportsDurationAndSeeksBeforeRunning) {
  // Both streams last two seconds: 50 frames at 25 a second and 16000 samples at 8000 a second.
  MediaFile f = zel_test::WriteUncompressedAvi(dir_.path(), "a.avi", {32, 16, 25, 50}, true, {8000, 1, 16000});
  ASSERT_TRUE(f.written) << f.error;
  SourceGraph g;
  ASSERT_NO_FATAL_FAILURE(g.Build(f.path, CLSID_AviSplitter, false));
  auto seeking = SeekingOf(g.Stream(true));
  ASSERT_NE(seeking, nullptr);
  LONGLONG duration = 0;
  EXPECT_EQ(seeking->GetDuration(&duration), S_OK);
  EXPECT_EQ(duration, 50 * kFrame25);

  // Both streams are told the same seek, as the graph does through each renderer.
  LONGLONG at = 30 * kFrame25;
  EXPECT_EQ(seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  EXPECT_EQ(
      SeekingOf(g.Stream(false))->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
      S_OK);
  LONGLONG current = 0, stop = 0;
  EXPECT_EQ(seeking->GetPositions(&current, &stop), S_OK);
  EXPECT_EQ(current, at);
  EXPECT_EQ(stop, duration);
  // A stop position ends both streams there.
  LONGLONG until = 45 * kFrame25;
  // A null current position with NoPositioning leaves the start set above as it is. Only the video
  // pin is told, yet the audio checks at the end require that stream to stop there too.
  EXPECT_EQ(seeking->SetPositions(nullptr, AM_SEEKING_NoPositioning, &until, AM_SEEKING_AbsolutePositioning), S_OK);
  EXPECT_EQ(seeking->GetStopPosition(&stop), S_OK);
  EXPECT_EQ(stop, until);
  ASSERT_NO_FATAL_FAILURE(g.RunToEnd());

  auto* video = g.Stream(true)->sink;
  std::vector<ReceivedSample> frames = video->Samples();
  // Frames 30 to 44: the stop position is the start of frame 45, which is no longer delivered.
  ASSERT_EQ(frames.size(), 15u);
  EXPECT_EQ(video->SegmentStart(), at);
  EXPECT_EQ(frames[0].start, 0);  // times count from the segment start
  EXPECT_TRUE(FrameIsPattern(frames[0].bytes, 32, 16, 30));
  int64_t count = 0;
  std::vector<ReceivedSample> audio = g.Stream(false)->sink->Samples();
  // Frame 30 of 50 lies at 1.2 seconds, so the sound must begin with sample 9600, in step with the
  // picture.
  EXPECT_TRUE(PcmIsPattern(audio, 1, 8000, 16000 * 30 / 50, &count));
  // The audio buffer that reaches the stop position is the last one.
  ASSERT_FALSE(audio.empty());
  // Sample times count from the segment start, so the stop position appears in them as 15 frames,
  // or 6,000,000 units. The last buffer has to begin before that and reach it.
  EXPECT_LT(audio.back().start, until - at);
  EXPECT_GE(audio.back().stop, until - at);
}

TEST_F(SplitterTest, SeekWhileRunningFlushesAndPlaysOnFromThere) {
  MediaFile f = zel_test::WriteUncompressedAvi(dir_.path(), "a.avi", {32, 16, 25, 40}, false);
  ASSERT_TRUE(f.written) << f.error;
  SourceGraph g;
  ASSERT_NO_FATAL_FAILURE(g.Build(f.path, CLSID_AviSplitter, false));
  auto* sink = g.Stream(true)->sink;
  sink->SetHolding(true);  // the first frame stays "waiting for its time", as in a renderer
  ASSERT_TRUE(SUCCEEDED(g.control->Run()));
  // The seek must meet a delivery that is already blocked in the sink; without this wait it could
  // come before the first frame.
  ASSERT_TRUE(sink->WaitForSamples(1));

  LONGLONG at = 20 * kFrame25;
  auto seeking = SeekingOf(g.Stream(true));
  // The sink is still holding when this is called, so the flush has to free the blocked delivery
  // for the seek to finish.
  ASSERT_EQ(seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
  EXPECT_EQ(sink->Flushes(), 1);
  // Lifted only after the flush has been counted, and before the wait for the end, which the
  // remaining frames could not reach while the sink holds.
  sink->SetHolding(false);
  ASSERT_TRUE(sink->WaitForEndOfStream());
  ASSERT_TRUE(SUCCEEDED(g.control->Stop()));

  // Leaves out the frame delivered before the seek. Of 40 frames, 20 to 39 remain.
  std::vector<ReceivedSample> after = sink->SamplesOfLastSegment();
  ASSERT_EQ(after.size(), 20u);
  EXPECT_EQ(sink->SegmentStart(), at);
  EXPECT_TRUE(after[0].discontinuity);
  for (size_t i = 0; i < after.size(); ++i) {
    // Times start again at 0 in the new segment although the content goes on from frame 20.
    EXPECT_EQ(after[i].start, static_cast<REFERENCE_TIME>(i) * kFrame25);
    EXPECT_TRUE(FrameIsPattern(after[i].bytes, 32, 16, 20 + static_cast<int>(i)));
  }
}

TEST_F(SplitterTest, RateIsKeptReportedAndAppliedToTimes) {
  MediaFile f = zel_test::WriteUncompressedAvi(dir_.path(), "a.avi", {16, 8, 25, 6}, false);
  ASSERT_TRUE(f.written) << f.error;
  SourceGraph g;
  ASSERT_NO_FATAL_FAILURE(g.Build(f.path, CLSID_AviSplitter, false));
  auto seeking = SeekingOf(g.Stream(true));
  // Playing backwards is refused, and the refusal must not disturb the rate that is set next.
  EXPECT_EQ(seeking->SetRate(-1.0), E_INVALIDARG);
  EXPECT_EQ(seeking->SetRate(2.0), S_OK);
  double rate = 0;
  EXPECT_EQ(seeking->GetRate(&rate), S_OK);
  EXPECT_EQ(rate, 2.0);
  ASSERT_NO_FATAL_FAILURE(g.RunToEnd());
  auto* sink = g.Stream(true)->sink;
  EXPECT_EQ(sink->SegmentRate(), 2.0);
  std::vector<ReceivedSample> frames = sink->Samples();
  ASSERT_EQ(frames.size(), 6u);
  // At twice the speed, times are halved: frame 3 is due at 1,200,000 / 2 = 600,000.
  EXPECT_EQ(frames[3].start, 3 * kFrame25 / 2);
}

TEST_F(SplitterTest, RateChangeWhilePlayingStartsASegmentWhereDeliveryHadGot) {
  MediaFile f = zel_test::WriteUncompressedAvi(dir_.path(), "a.avi", {16, 8, 25, 30}, false);
  ASSERT_TRUE(f.written) << f.error;
  SourceGraph g;
  ASSERT_NO_FATAL_FAILURE(g.Build(f.path, CLSID_AviSplitter, false));
  auto* sink = g.Stream(true)->sink;
  sink->HoldAfter(10);  // playback stands at frame 10 for a while
  ASSERT_TRUE(SUCCEEDED(g.control->Run()));
  ASSERT_TRUE(sink->WaitUntilHolding());
  // Called while delivery is blocked in the sink, so it has to return without waiting for the held
  // frame to be taken.
  ASSERT_EQ(SeekingOf(g.Stream(true))->SetRate(2.0), S_OK);
  sink->SetHolding(false);
  ASSERT_TRUE(sink->WaitForEndOfStream());
  ASSERT_TRUE(SUCCEEDED(g.control->Stop()));

  EXPECT_EQ(sink->SegmentRate(), 2.0);
  const std::vector<ReceivedSample> before = sink->Samples();
  const std::vector<ReceivedSample> after = sink->SamplesOfLastSegment();
  ASSERT_FALSE(after.empty());
  // The frame held at the change was not taken yet: the new segment starts with it, nothing is
  // skipped or repeated, and the times run at twice the speed from there.
  ReceivedSample held;
  for (const auto& r : before) {
    // Ends up with the last sample of the first segment, which is the frame the sink was holding
    // when the rate changed.
    if (r.segment == 1) held = r;
  }
  const REFERENCE_TIME from = sink->SegmentStart();
  EXPECT_EQ(held.start, 10 * kFrame25);
  EXPECT_EQ(from, held.start);
  // With the segment starting at 4,000,000, frame 10, this asks for 20 frames, 10 to 29: the held
  // one is delivered again and nothing after it is lost.
  EXPECT_EQ(static_cast<REFERENCE_TIME>(after.size()), 30 - from / kFrame25);
  for (size_t i = 0; i < after.size(); ++i) {
    // Counted from the new segment start and halved by the rate, so frames lie 200,000 units
    // apart.
    EXPECT_EQ(after[i].start, static_cast<REFERENCE_TIME>(i) * kFrame25 / 2);
    EXPECT_TRUE(FrameIsPattern(after[i].bytes, 16, 8, static_cast<int>(from / kFrame25 + i)));
  }
}

TEST_F(SplitterTest, StopWhileDeliveryIsBlockedReturnsAndLeavesNoThread) {
  MediaFile f = zel_test::WriteUncompressedAvi(dir_.path(), "a.avi", {32, 16, 25, 50}, true, {8000, 1, 16000});
  ASSERT_TRUE(f.written) << f.error;
  SourceGraph g;
  ASSERT_NO_FATAL_FAILURE(g.Build(f.path, CLSID_AviSplitter, false));
  // One round first, so that whatever the graph itself starts on its first run is counted.
  ASSERT_NO_FATAL_FAILURE(g.RunToEnd());
  // Taken with the graph stopped after a complete run, so a worker thread left behind by the next
  // stop would raise the number.
  const int threads = zel_test::ThreadCount();
  for (auto& s : g.streams) {
    // Drops the samples of the first round, which would otherwise satisfy WaitForSamples at once,
    // before the new run had delivered anything.
    s.sink->Clear();
    s.sink->SetHolding(true);
  }
  ASSERT_TRUE(SUCCEEDED(g.control->Run()));
  // Both streams have to be inside their sinks before Stop is called, so that it meets two blocked
  // deliveries.
  for (auto& s : g.streams) ASSERT_TRUE(s.sink->WaitForSamples(1));
  // Stop runs on a thread of its own so that this one can limit the wait. The holds are still on,
  // so stopping has to release the deliveries by itself.
  auto stopped = std::async(std::launch::async, [&] { return g.control->Stop(); });
  ASSERT_EQ(stopped.wait_for(std::chrono::seconds(30)), std::future_status::ready) << "Stop hangs";
  EXPECT_TRUE(SUCCEEDED(stopped.get()));
  // The thread that ran Stop has returned its result but may not have ended yet, and the count
  // taken before may have held a thread that was just ending: no more threads than then.
  for (int i = 0; i < 1000 && zel_test::ThreadCount() > threads; ++i) {
    // At most 1000 rounds of 10 milliseconds, so about ten seconds for the count to settle.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_LE(zel_test::ThreadCount(), threads);
  // Stopped mid-file, it starts again from the beginning.
  for (auto& s : g.streams) {
    // Both sinks must let samples pass again before the next run, or it would block on its first
    // delivery.
    s.sink->SetHolding(false);
    s.sink->Clear();
  }
  ASSERT_NO_FATAL_FAILURE(g.RunToEnd());
  std::vector<ReceivedSample> frames = g.Stream(true)->sink->Samples();
  ASSERT_EQ(frames.size(), 50u);
  EXPECT_TRUE(FrameIsPattern(frames[0].bytes, 32, 16, 0));
}

// A sink taken out of the running graph while its stream is blocked in it: its output pin lets
// go, and the other stream plays on to its end instead of stopping with it.
TEST_F(SplitterTest, AStreamWhoseSinkLeavesTheRunningGraphEndsAndTheOtherPlaysOn) {
  MediaFile f = zel_test::WriteUncompressedAvi(dir_.path(), "a.avi", {32, 16, 25, 50}, true, {8000, 1, 16000});
  ASSERT_TRUE(f.written) << f.error;
  SourceGraph g;
  ASSERT_NO_FATAL_FAILURE(g.Build(f.path, CLSID_AviSplitter, false));
  zel_test::PlayedStream* audio = g.Stream(false);
  zel_test::PlayedStream* video = g.Stream(true);
  ASSERT_NE(audio, nullptr);
  ASSERT_NE(video, nullptr);
  audio->sink->SetHolding(true);
  ASSERT_TRUE(SUCCEEDED(g.control->Run()));
  // Makes sure that the audio delivery is blocked in the sink at the moment the sink is removed.
  ASSERT_TRUE(audio->sink->WaitForSamples(1));
  ASSERT_EQ(g.graph->RemoveFilter(audio->sinkFilter), S_OK);
  ATL::CComPtr<IPin> peer;
  // The removal has to undo the connection on the splitter's side as well, not just take the sink
  // away.
  EXPECT_EQ(audio->splitterPin->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
  EXPECT_TRUE(video->sink->WaitForEndOfStream());
  // All 50 frames arrive, so the loss of the audio stream neither cut the video short nor made it
  // skip.
  EXPECT_EQ(video->sink->Samples().size(), 50u);
  EXPECT_TRUE(SUCCEEDED(g.control->Stop()));
}

TEST_F(SplitterTest, AnotherSourceOnTheSameSplitterBringsNewOutputs) {
  // A source swap: the splitter drops its outputs with its input and the pins they fed are free
  // again for the outputs of the new file.
  MediaFile first = zel_test::WriteUncompressedAvi(dir_.path(), "a.avi", {32, 16, 25, 4}, false);
  MediaFile second = zel_test::WriteUncompressedAvi(dir_.path(), "b.avi", {32, 16, 25, 9}, false);
  ASSERT_TRUE(first.written && second.written);
  SourceGraph g;
  ASSERT_NO_FATAL_FAILURE(g.Build(first.path, CLSID_AviSplitter, false));
  auto* sink = g.Stream(true)->sink;
  ATL::CComPtr<IPin> splitterIn = zel_test::PinsOf(g.splitter, PINDIR_INPUT).at(0);
  // Disconnect acts on one pin only, so the source's output and the splitter's input are each
  // released by a call of their own.
  ASSERT_EQ(g.graph->Disconnect(zel_test::PinsOf(g.source, PINDIR_OUTPUT).at(0)), S_OK);
  ASSERT_EQ(g.graph->Disconnect(splitterIn), S_OK);
  EXPECT_TRUE(zel_test::PinsOf(g.splitter, PINDIR_OUTPUT).empty());
  ATL::CComPtr<IPin> peer;
  EXPECT_EQ(sink->Input()->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
  ASSERT_EQ(g.graph->RemoveFilter(g.source), S_OK);

  ATL::CComPtr<IBaseFilter> source;
  ASSERT_EQ(g.graph->AddSourceFilter(second.path.wstring().c_str(), second.path.wstring().c_str(), &source), S_OK);
  // ConnectDirect puts no other filter between the pins. The splitter's new outputs exist only
  // after this, so they are listed afterwards.
  ASSERT_EQ(g.graph->ConnectDirect(zel_test::PinsOf(source, PINDIR_OUTPUT).at(0), splitterIn, nullptr), S_OK);
  auto outs = zel_test::PinsOf(g.splitter, PINDIR_OUTPUT);
  ASSERT_EQ(outs.size(), 1u);
  ASSERT_EQ(g.graph->ConnectDirect(outs[0], sink->Input(), nullptr), S_OK);
  // The stream entry still holds the pin that went with the first file; it has to name the new one
  // before the graph is used again.
  g.streams[0].splitterPin = outs[0];
  ASSERT_NO_FATAL_FAILURE(g.RunToEnd());
  std::vector<ReceivedSample> frames = sink->Samples();
  ASSERT_EQ(frames.size(), 9u);
  // The first file has only 4 frames, so a frame with pattern number 8 can come only from the
  // second.
  EXPECT_TRUE(FrameIsPattern(frames[8].bytes, 32, 16, 8));
}

TEST_F(SplitterTest, RefusesStreamsItCannotParse) {
  struct Case {
    const char* name;
    // One file is a valid container of the wrong kind, the other is no container at all.
    CLSID splitter;
  } cases[] = {{"a.wav", CLSID_AviSplitter}, {"noise.bin", CLSID_MediaSplitter}};
  zel_test::WritePcmWav(dir_.path(), "a.wav", {8000, 1, 800});
  FILE* noise = fopen((dir_ / "noise.bin").c_str(), "wb");
  // The same bytes on every run. 251 is prime and does not divide 7919, so the sequence runs
  // through all values from 0 to 250 before it repeats; it begins 0, 138, 25.
  for (int i = 0; i < 5000; ++i) fputc((i * 7919) % 251, noise);
  fclose(noise);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ATL::CComPtr<IBaseFilter> source, splitter;
    ASSERT_EQ(source.CoCreateInstance(CLSID_AsyncReader), S_OK);
    ATL::CComQIPtr<IFileSourceFilter>(source)->Load((dir_ / c.name).wstring().c_str(), nullptr);
    ASSERT_EQ(splitter.CoCreateInstance(c.splitter), S_OK);
    ATL::CComPtr<IPin> out = zel_test::PinsOf(source, PINDIR_OUTPUT).at(0);
    ATL::CComPtr<IPin> in = zel_test::PinsOf(splitter, PINDIR_INPUT).at(0);
    // The pins are connected directly, with no graph that could try another filter. Any failure
    // code will do.
    EXPECT_TRUE(FAILED(out->Connect(in, nullptr)));
    ATL::CComPtr<IPin> peer;
    // A refused connection must leave nothing behind: the input is free again, and no outputs
    // remain from the attempt to parse.
    EXPECT_EQ(in->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
    EXPECT_TRUE(zel_test::PinsOf(splitter, PINDIR_OUTPUT).empty());
  }
}

}  // namespace
