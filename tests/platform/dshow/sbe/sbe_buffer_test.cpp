// The stream buffer's ring of backing files: samples read back as written, the oldest file
// deleted once the ring is full, every file a NUT file FFmpeg reads on its own, readers woken
// by new samples and by the end, seeking to sync points.
#include <gtest/gtest.h>
#include <dshow.h>
#include <mmreg.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

extern "C" {
#include <libavformat/avformat.h>
}

#include "base/mtype.h"
#include "dshow/filters/sbe/sbe_buffer.h"
#include "kernel/clock.h"
#include "platform/dshow/sbe/sbe_fixtures.h"
#include "support/temp_dir.h"

namespace {

using zel_platform::SbeBuffer;
using zel_platform::SbeSettings;

constexpr REFERENCE_TIME kSecond = zel_test::kSbeSecond;
const auto PcmType = zel_test::SbePcmType;
const auto RgbType = zel_test::SbeRgbType;
const auto Block = zel_test::SbeBlock;

// Counts by adding the comparison's bool for each entry directly in the directory, so other files
// and anything in subfolders are left out.
size_t NutFilesIn(const std::filesystem::path& dir) {
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) n += e.path().extension() == ".nut";
  return n;
}

class SbeBufferTest : public testing::Test {
 protected:
  // The position of a type in the list is the stream index that later Write and Read calls use. A
  // failed creation is only recorded here and the null buffer still returned, so every caller
  // asserts on it before going on.
  std::shared_ptr<SbeBuffer> Make(std::vector<CMediaType> types, DWORD maxFiles, DWORD seconds) {
    SbeSettings s;
    s.directory = dir.path().wstring();
    s.minFiles = 1;
    s.maxFiles = maxFiles;
    s.fileSeconds = seconds;
    HRESULT hr = E_FAIL;
    auto buffer = SbeBuffer::Create(s, types, &hr);
    EXPECT_EQ(S_OK, hr);
    return buffer;
  }
  // The fixture outlives the buffers local to a test body, so a buffer lets go of its files while
  // the directory is still there.
  zel_test::TempDir dir;
};

TEST_F(SbeBufferTest, TheRingKeepsItsNewestFilesAndReadsBackWhatWasWritten) {
  auto buffer = Make({PcmType()}, 3, 1);
  ASSERT_NE(nullptr, buffer);
  for (int n = 0; n < 50; ++n) {  // five seconds in 100 ms blocks
    const std::vector<BYTE> b = Block(n);
    // The product is taken before the division, so block 23 runs from exactly 2.3 s to 2.4 s.
    ASSERT_EQ(S_OK, buffer->Write(0, n * kSecond / 10, (n + 1) * kSecond / 10, true, b.data(), b.size()));
    EXPECT_LE(NutFilesIn(dir.path()), 3u) << "after block " << n;
  }
  EXPECT_EQ(3u, buffer->Files().size());
  REFERENCE_TIME earliest = -1, latest = -1;
  ASSERT_TRUE(buffer->Available(&earliest, &latest));
  // Ten blocks fill a one-second file, so fifty make five files. With room for three, those of
  // seconds 2, 3 and 4 remain, and the latest time is the end of block 49.
  EXPECT_EQ(2 * kSecond, earliest) << "the files of seconds 0 and 1 are gone";
  EXPECT_EQ(5 * kSecond, latest);

  SbeBuffer::Sample sample;
  // Sequence numbers count from 0 for each stream and are not renumbered when a file goes. Block
  // 19 closed second 1 and went with its file; block 20 is the first of the oldest file left.
  EXPECT_EQ(SbeBuffer::ReadResult::kGone, buffer->Read(0, 19, &sample));
  for (int n : {20, 35, 49}) {
    ASSERT_EQ(SbeBuffer::ReadResult::kGot, buffer->Read(0, n, &sample)) << n;
    EXPECT_EQ(Block(n), sample.data) << n;
    EXPECT_EQ(n * kSecond / 10, sample.start);
  }
  // Number 50 is one past the last block written: it may still come while the buffer is open, and
  // can't once End has been called.
  EXPECT_EQ(SbeBuffer::ReadResult::kNotYet, buffer->Read(0, 50, &sample));
  buffer->End();
  EXPECT_EQ(SbeBuffer::ReadResult::kEnded, buffer->Read(0, 50, &sample));
  // The stream index is judged before the ended state: stream 1 doesn't exist and gets the
  // argument error even after End, while stream 0 gets the state error.
  EXPECT_EQ(E_INVALIDARG, buffer->Write(1, 0, 1, true, nullptr, 0));
  EXPECT_EQ(VFW_E_WRONG_STATE, buffer->Write(0, 0, 1, true, nullptr, 0));

  buffer.reset();
  EXPECT_EQ(0u, NutFilesIn(dir.path())) << "the buffer takes its files with it";
}

// Someone watching the directory while the ring turns over never sees more than the maximum:
// the oldest file goes before the next one is made.
TEST_F(SbeBufferTest, AWatcherNeverSeesMoreFilesThanTheMaximum) {
  auto buffer = Make({PcmType()}, 2, 1);
  ASSERT_NE(nullptr, buffer);
  std::atomic<bool> done{false};
  std::atomic<size_t> most{0};
  // Only this thread stores to the maximum, so a separate load and store lose no update. The test
  // reads it after the join.
  std::thread watcher([&] {
    while (!done) most = std::max<size_t>(most, NutFilesIn(dir.path()));
  });
  for (int n = 0; n < 300; ++n) {  // every block a second of its own: each one opens a file
    const std::vector<BYTE> b = Block(n);
    ASSERT_EQ(S_OK, buffer->Write(0, n * kSecond, (n + 1) * kSecond, true, b.data(), b.size()));
  }
  done = true;
  watcher.join();
  EXPECT_EQ(2u, buffer->Files().size());
  EXPECT_LE(most.load(), 2u);
}

// Each backing file on its own is a file FFmpeg opens, with the stream's codec and every
// packet's bytes and time as written.
TEST_F(SbeBufferTest, FFmpegReadsEachBackingFile) {
  auto buffer = Make({RgbType(4, 2), PcmType()}, 4, 1);
  ASSERT_NE(nullptr, buffer);
  for (int n = 0; n < 25; ++n) {
    // A 4 x 2 picture at 24 bits has 12-byte rows that need no padding, hence 24 bytes. Filling
    // them with n lets the reader tell the frames apart.
    std::vector<BYTE> frame(24, static_cast<BYTE>(n));
    ASSERT_EQ(S_OK, buffer->Write(0, n * kSecond / 10, (n + 1) * kSecond / 10, true, frame.data(), frame.size()));
    const std::vector<BYTE> b = Block(n);
    ASSERT_EQ(S_OK, buffer->Write(1, n * kSecond / 10, (n + 1) * kSecond / 10, true, b.data(), b.size()));
  }
  buffer->End();
  const std::vector<std::wstring> files = buffer->Files();
  // Ten, ten and five samples per stream go into the three files. That is below the maximum of
  // four, so nothing is deleted and all 25 can be counted.
  ASSERT_EQ(3u, files.size());
  int frames = 0, blocks = 0;
  for (const std::wstring& f : files) {
    AVFormatContext* in = nullptr;
    const std::string path = std::filesystem::path(f).string();
    ASSERT_EQ(0, avformat_open_input(&in, path.c_str(), nullptr, nullptr)) << path;
    ASSERT_EQ(0, avformat_find_stream_info(in, nullptr));
    ASSERT_EQ(2u, in->nb_streams);
    EXPECT_EQ(AV_CODEC_ID_RAWVIDEO, in->streams[0]->codecpar->codec_id);
    EXPECT_EQ(4, in->streams[0]->codecpar->width);
    EXPECT_EQ(AV_CODEC_ID_PCM_S16LE, in->streams[1]->codecpar->codec_id);
    AVPacket* p = av_packet_alloc();
    while (av_read_frame(in, p) >= 0) {
      const AVRational tb = in->streams[p->stream_index]->time_base;
      // Converts the packet time to tenths of a second, which gives back the sample number. Times
      // run on from file to file: the second file starts at 10, not 0.
      const int n = static_cast<int>(av_rescale_q(p->pts, tb, AVRational{1, 10}));
      if (p->stream_index == 0) {
        EXPECT_EQ(std::vector<BYTE>(24, static_cast<BYTE>(n)), std::vector<BYTE>(p->data, p->data + p->size));
        EXPECT_EQ(frames, n) << "frames in order, none lost";
        ++frames;
      } else {
        EXPECT_EQ(Block(n), std::vector<BYTE>(p->data, p->data + p->size));
        ++blocks;
      }
      // The packet is reused, so its data must be released before the next read fills it.
      av_packet_unref(p);
    }
    av_packet_free(&p);
    avformat_close_input(&in);
  }
  EXPECT_EQ(25, frames);
  EXPECT_EQ(25, blocks);
}

TEST_F(SbeBufferTest, ReadersWaitForTheNextSampleAndForTheEnd) {
  // With the clock under manual control and no deadline, passing time can't end the waits; a
  // sample or the end has to.
  zel_platform::ClockSetManual(true);
  auto buffer = Make({PcmType()}, 3, 10);
  ASSERT_NE(nullptr, buffer);
  std::atomic<int> woke{0};
  std::thread reader([&] {
    buffer->WaitForSample(0, 0, zel_platform::kNoDeadline, nullptr);
    woke = 1;
    // Sample 1 is never written, so only End lets this second wait return.
    buffer->WaitForSample(0, 1, zel_platform::kNoDeadline, nullptr);
    woke = 2;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(0, woke.load());
  const std::vector<BYTE> b = Block(0);
  ASSERT_EQ(S_OK, buffer->Write(0, 0, kSecond / 10, true, b.data(), b.size()));
  // Polls for up to about a second of real time, since the reader goes on to its second wait and
  // can't be joined yet.
  for (int i = 0; i < 500 && woke.load() < 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(1, woke.load());
  buffer->End();
  reader.join();
  EXPECT_EQ(2, woke.load());
  zel_platform::ClockReset();
}

TEST_F(SbeBufferTest, SeeksLandOnTheSyncPointAtOrBeforeTheTime) {
  // Files of 100 s hold all two seconds of frames in one, so no sync point is lost to the ring.
  auto buffer = Make({RgbType(4, 2)}, 3, 100);
  ASSERT_NE(nullptr, buffer);
  std::vector<BYTE> frame(24);
  for (int n = 0; n < 20; ++n) {
    ASSERT_EQ(S_OK, buffer->Write(0, n * kSecond / 10, (n + 1) * kSecond / 10, n % 5 == 0, frame.data(), frame.size()));
  }
  struct Case {
    REFERENCE_TIME t;
    uint64_t seq;
  };
  // Sync points are frames 0, 5, 10 and 15. A time of 0.7 s is frame 7 and goes back to 5, while 1
  // s hits 10 exactly. Times before the start give the first sync point, and times past the end
  // give the last one, 15, not the last frame.
  for (const Case& c : {Case{0, 0}, Case{kSecond / 10 * 7, 5}, Case{kSecond, 10}, Case{kSecond / 10 * 19, 15},
                        Case{-kSecond, 0}, Case{100 * kSecond, 15}}) {
    EXPECT_EQ(c.seq, buffer->SeekSequence(0, c.t)) << c.t;
  }
  EXPECT_EQ(20u, buffer->EndSequence(0));
}

TEST_F(SbeBufferTest, TypesTheFilesCannotHoldAreRefused) {
  CMediaType odd;
  odd.SetType(&MEDIATYPE_Video);
  odd.SetSubtype(&MEDIASUBTYPE_RGB24);
  odd.SetFormatType(&FORMAT_None);  // no picture size
  SbeSettings s;
  s.directory = dir.path().wstring();
  HRESULT hr = S_OK;
  // One unsuitable type refuses the whole set, even after a good one. The result starts as S_OK,
  // so the error seen must come from Create.
  EXPECT_EQ(nullptr, SbeBuffer::Create(s, {PcmType(), odd}, &hr));
  EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, hr);
  EXPECT_EQ(nullptr, SbeBuffer::Create(s, {}, &hr));
  EXPECT_EQ(E_INVALIDARG, hr);
  // A missing directory is an error, not something to be created. Which error is left open.
  s.directory = (dir / "missing").wstring();
  EXPECT_EQ(nullptr, SbeBuffer::Create(s, {PcmType()}, &hr));
  EXPECT_TRUE(FAILED(hr));
  EXPECT_EQ(0u, NutFilesIn(dir.path()));
}

}  // namespace
