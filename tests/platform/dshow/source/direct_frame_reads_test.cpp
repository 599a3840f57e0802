// Uncompressed AVI video read straight from the file into the splitter's samples against the
// same film read through the demuxer's packets: the same samples, bytes and times, over a
// table of films, positions and damaged indexes.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <dshow.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>

#include "control/dshow.h"
#include "source_graph.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace {

using zel_test::MediaFile;
using zel_test::ReceivedSample;
using zel_test::SourceGraph;

constexpr REFERENCE_TIME kFrame25 = UNITS / 25;

DWORD Le32(const BYTE* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<DWORD>(p[3]) << 24); }
void PutLe32(BYTE* p, DWORD v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

// The file's legacy index entry of video frame n (16 bytes: chunk id, flags, offset, size), or
// null when the file has no such entry.
BYTE* VideoIndexEntry(std::vector<BYTE>& file, int n) {
  static const char kIdx1[] = "idx1";
  auto at = std::search(file.begin(), file.end(), kIdx1, kIdx1 + 4);
  if (at == file.end()) return nullptr;
  const size_t start = static_cast<size_t>(at - file.begin()) + 8;
  const size_t end = std::min(file.size(), start + Le32(&file[start - 4]));
  for (size_t e = start; e + 16 <= end; e += 16) {
    if (file[e] == '0' && file[e + 1] == '0' && file[e + 2] == 'd' && n-- == 0) return &file[e];
  }
  return nullptr;
}

// Changes a written film's bytes; false when what it changes is not there.
using Damage = std::function<bool(std::vector<BYTE>&)>;

struct DirectCase {
  const char* name;
  std::function<MediaFile(const std::filesystem::path&)> write;
  REFERENCE_TIME seek = -1;  // a position set before running; -1: none
  REFERENCE_TIME stop = -1;  // a stop position; -1: none
  double rate = 1.0;
  Damage damage = nullptr;
  // Whether the frames are read straight (false: the damage sends the file through the demuxer).
  bool direct = true;
};

void PrintTo(const DirectCase& c, std::ostream* os) { *os << c.name; }

// What every sink of one run received.
struct Played {
  std::vector<std::vector<ReceivedSample>> streams;  // in the splitter's pin order
  std::vector<REFERENCE_TIME> segmentStarts;
  long long framesReadDirect = 0;
};

::testing::AssertionResult SameSamples(const std::vector<ReceivedSample>& a, const std::vector<ReceivedSample>& b) {
  if (a.size() != b.size()) return ::testing::AssertionFailure() << a.size() << " samples against " << b.size();
  for (size_t i = 0; i < a.size(); ++i) {
    const ReceivedSample &x = a[i], &y = b[i];
    if (x.start != y.start || x.stop != y.stop || x.timed != y.timed || x.sync != y.sync ||
        x.preroll != y.preroll || x.discontinuity != y.discontinuity || x.segment != y.segment) {
      return ::testing::AssertionFailure() << "sample " << i << ": " << x.start << "-" << x.stop << " against "
                                           << y.start << "-" << y.stop << " (or its flags differ)";
    }
    if (x.bytes != y.bytes) return ::testing::AssertionFailure() << "sample " << i << ": its bytes differ";
  }
  return ::testing::AssertionSuccess();
}

MediaFile WithPcm(const std::filesystem::path& d) {
  return zel_test::WriteUncompressedAvi(d, "a.avi", {64, 48, 25, 50}, true, {8000, 1, 16000});
}

class DirectReadsTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
  void TearDown() override {
    zel_control::SetSplitterDirectFrameReads(true);
    CoUninitialize();
  }

  // Plays the film as the case says, straight or through the demuxer's packets.
  void Play(const std::filesystem::path& file, bool direct, const DirectCase& c, Played* out) {
    zel_control::SetSplitterDirectFrameReads(direct);
    const long long before = zel_control::SplitterFramesReadDirect();
    SourceGraph g;
    ASSERT_NO_FATAL_FAILURE(g.Build(file, CLSID_AviSplitter, false));
    ATL::CComQIPtr<IMediaSeeking> seeking(g.streams.at(0).splitterPin);
    ASSERT_NE(seeking, nullptr);
    if (c.rate != 1.0) {
      ASSERT_EQ(seeking->SetRate(c.rate), S_OK);
    }
    if (c.stop >= 0) {
      LONGLONG stop = c.stop;
      ASSERT_EQ(seeking->SetPositions(nullptr, AM_SEEKING_NoPositioning, &stop, AM_SEEKING_AbsolutePositioning), S_OK);
    }
    if (c.seek >= 0) {
      // Every stream is told the same seek, as the graph does through each renderer.
      for (auto& s : g.streams) {
        LONGLONG at = c.seek;
        ATL::CComQIPtr<IMediaSeeking> each(s.splitterPin);
        ASSERT_EQ(each->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning), S_OK);
      }
    }
    ASSERT_NO_FATAL_FAILURE(g.RunToEnd());
    for (auto& s : g.streams) {
      out->streams.push_back(s.sink->Samples());
      out->segmentStarts.push_back(s.sink->SegmentStart());
    }
    out->framesReadDirect = zel_control::SplitterFramesReadDirect() - before;
  }

  // Writes the case's film and damages it.
  void Write(const DirectCase& c, MediaFile* f) {
    *f = c.write(dir_.path());
    ASSERT_TRUE(f->written) << f->error;
    if (!c.damage) return;
    const std::string was = zel_test::ReadFile(f->path);
    std::vector<BYTE> bytes(was.begin(), was.end());
    ASSERT_TRUE(c.damage(bytes)) << "the fixture has nothing to damage";
    std::ofstream out(f->path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good());
  }

  // The 50 frames with PCM, played as they are through the demuxer's packets; straight
  // reads are switched on again after it.
  void WriteAndPlayThroughPackets(MediaFile* f, Played* whole) {
    const DirectCase c{"with_pcm", WithPcm};
    ASSERT_NO_FATAL_FAILURE(Write(c, f));
    ASSERT_NO_FATAL_FAILURE(Play(f->path, false, c, whole));
    ASSERT_EQ(whole->streams.at(0).size(), 50u);
    zel_control::SetSplitterDirectFrameReads(true);
  }

  zel_test::TempDir dir_;
};

class DirectFrameReadsTest : public DirectReadsTest, public testing::WithParamInterface<DirectCase> {};

TEST_P(DirectFrameReadsTest, GivesTheSamplesTheDemuxerGives) {
  const DirectCase& c = GetParam();
  MediaFile f;
  ASSERT_NO_FATAL_FAILURE(Write(c, &f));
  Played packets, direct;
  ASSERT_NO_FATAL_FAILURE(Play(f.path, false, c, &packets));
  ASSERT_NO_FATAL_FAILURE(Play(f.path, true, c, &direct));
  EXPECT_EQ(packets.framesReadDirect, 0);

  ASSERT_EQ(direct.streams.size(), packets.streams.size());
  ASSERT_FALSE(packets.streams.empty());
  const std::vector<ReceivedSample>& frames = packets.streams[0];  // video is stream 0
  ASSERT_FALSE(frames.empty());
  if (c.direct) {
    EXPECT_EQ(direct.framesReadDirect, static_cast<long long>(frames.size()));
  } else {
    EXPECT_EQ(direct.framesReadDirect, 0);
  }
  for (size_t i = 0; i < packets.streams.size(); ++i) {
    SCOPED_TRACE(i == 0 ? "video" : "audio");
    EXPECT_TRUE(SameSamples(direct.streams[i], packets.streams[i]));
    EXPECT_EQ(direct.segmentStarts[i], packets.segmentStarts[i]);
  }
}

// The legacy index's entry of one frame changed: offset or size.
Damage IndexEntry(int frame, int field, DWORD value) {
  return [=](std::vector<BYTE>& file) {
    BYTE* e = VideoIndexEntry(file, frame);
    if (e == nullptr) return false;
    PutLe32(e + field, value);
    return true;
  };
}
constexpr int kOffset = 8, kSize = 12;

INSTANTIATE_TEST_SUITE_P(
    Films, DirectFrameReadsTest,
    testing::Values(
        DirectCase{"bottom_up_with_pcm", WithPcm},
        DirectCase{"bottom_up_alone",
                   [](const std::filesystem::path& d) {
                     return zel_test::WriteUncompressedAvi(d, "v.avi", {64, 48, 25, 12}, false);
                   }},
        DirectCase{"odd_width_padded_rows_with_pcm",
                   [](const std::filesystem::path& d) {
                     return zel_test::WriteUncompressedAvi(d, "odd.avi", {50, 30, 25, 20}, true, {22050, 2, 17640});
                   }},
        DirectCase{"top_down_turned_over",
                   [](const std::filesystem::path& d) {
                     return zel_test::WriteUncompressedAvi(d, "top.avi", {50, 30, 25, 8}, false, {}, true);
                   }},
        DirectCase{"yuv_planes",
                   [](const std::filesystem::path& d) {
                     return zel_test::WriteYuvAvi(d, "i420.avi", "I420", {32, 16, 25, 6});
                   }},
        DirectCase{"seek_into_the_middle", WithPcm, 30 * kFrame25},
        DirectCase{"seek_between_two_frames", WithPcm, 30 * kFrame25 + kFrame25 * 2 / 3},
        DirectCase{"stop_position", WithPcm, -1, 20 * kFrame25 + kFrame25 / 2},
        DirectCase{"seek_and_stop_at_double_rate", WithPcm, 10 * kFrame25, 40 * kFrame25, 2.0},
        // Damaged indexes: read through the demuxer as a whole, as before.
        DirectCase{"entry_past_the_end", WithPcm, -1, -1, 1.0, IndexEntry(49, kOffset, 0x7ff00000), false},
        DirectCase{"huge_size", WithPcm, -1, -1, 1.0, IndexEntry(7, kSize, 0x7fffff00), false},
        DirectCase{"cut_file", WithPcm, -1, -1, 1.0,
                   [](std::vector<BYTE>& file) {
                     file.resize(file.size() * 2 / 3);
                     return true;
                   },
                   false}),
    [](const testing::TestParamInfo<DirectCase>& info) { return std::string(info.param.name); });

// An index entry that points into the file but not at its frame's chunk: no frame from there on
// goes out as a whole one; the other stream plays to its end.
TEST_F(DirectReadsTest, AnEntryOffItsChunkEndsTheVideoAndTheAudioPlaysOn) {
  constexpr int kBadFrame = 10;
  const DirectCase c{"entry_off_its_chunk", WithPcm, -1, -1, 1.0, [](std::vector<BYTE>& file) {
                       BYTE* e = VideoIndexEntry(file, kBadFrame);
                       if (e == nullptr) return false;
                       PutLe32(e + kOffset, Le32(e + kOffset) + 2);
                       return true;
                     }};
  MediaFile f;
  ASSERT_NO_FATAL_FAILURE(Write(c, &f));
  Played packets, direct;
  ASSERT_NO_FATAL_FAILURE(Play(f.path, false, c, &packets));
  ASSERT_NO_FATAL_FAILURE(Play(f.path, true, c, &direct));
  ASSERT_EQ(direct.streams.size(), 2u);
  ASSERT_EQ(packets.streams.at(0).size(), 50u);
  EXPECT_EQ(direct.framesReadDirect, kBadFrame);
  const std::vector<ReceivedSample> before(packets.streams[0].begin(), packets.streams[0].begin() + kBadFrame);
  EXPECT_TRUE(SameSamples(direct.streams[0], before));
  EXPECT_TRUE(SameSamples(direct.streams[1], packets.streams[1]));
}

// Another process cuts the file after the splitter checked its index: the frames that are no
// longer there end the video instead of going out short, and nothing hangs.
TEST_F(DirectReadsTest, AFileCutWhileOpenEndsTheStreamsWithWholeFrames) {
  MediaFile f;
  Played whole;
  ASSERT_NO_FATAL_FAILURE(WriteAndPlayThroughPackets(&f, &whole));
  SourceGraph g;
  ASSERT_NO_FATAL_FAILURE(g.Build(f.path, CLSID_AviSplitter, false));
  std::filesystem::resize_file(f.path, std::filesystem::file_size(f.path) / 2);
  ASSERT_NO_FATAL_FAILURE(g.RunToEnd());
  const std::vector<ReceivedSample> frames = g.Stream(true)->sink->Samples();
  ASSERT_FALSE(frames.empty());
  ASSERT_LT(frames.size(), 50u);
  const std::vector<ReceivedSample> before(whole.streams[0].begin(), whole.streams[0].begin() + frames.size());
  EXPECT_TRUE(SameSamples(frames, before));
}

// The renderer of the stream read straight leaves the running graph: that stream ends, the
// demuxer's stream plays on to its end.
TEST_F(DirectReadsTest, TheVideoSinkLeavingWhileStreamingEndsOnlyTheVideo) {
  MediaFile f;
  Played whole;
  ASSERT_NO_FATAL_FAILURE(WriteAndPlayThroughPackets(&f, &whole));
  const long long before = zel_control::SplitterFramesReadDirect();
  SourceGraph g;
  ASSERT_NO_FATAL_FAILURE(g.Build(f.path, CLSID_AviSplitter, false));
  zel_test::PlayedStream* video = g.Stream(true);
  video->sink->SetHolding(true);
  ASSERT_TRUE(SUCCEEDED(g.control->Run()));
  ASSERT_TRUE(video->sink->WaitForSamples(1));
  ASSERT_EQ(g.graph->RemoveFilter(video->sinkFilter), S_OK);
  EXPECT_TRUE(g.Stream(false)->sink->WaitForEndOfStream());
  EXPECT_TRUE(SameSamples(g.Stream(false)->sink->Samples(), whole.streams.at(1)));
  EXPECT_TRUE(SUCCEEDED(g.control->Stop()));
  // The allocator holds a few frames: the rest were never read.
  EXPECT_GT(zel_control::SplitterFramesReadDirect() - before, 0);
  EXPECT_LT(zel_control::SplitterFramesReadDirect() - before, 20);
}

}  // namespace
