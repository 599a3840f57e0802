// "AVI Mux" into "File writer": the file is a real AVI that FFmpeg reads back with the frames
// and the audio that went in.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstdio>
#include <fstream>
#include <iterator>

#include "control/dshow.h"
#include "render_test_support.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace zel_test {
namespace {

// The subtype of a FOURCC or wave format tag.
GUID FourccGuid(DWORD code) {
  // The GUIDs of FOURCCs and wave format tags differ from the PCM one in Data1 alone, so the PCM
  // GUID serves as the template: tag 0x0055 gives 00000055-0000-0010-8000-00AA00389B71.
  GUID g = MEDIASUBTYPE_PCM;  // 00000001-0000-0010-8000-00AA00389B71
  g.Data1 = code;
  return g;
}

// Packs the first character into the lowest byte, so "H264" becomes 0x34363248. The parameter is
// an array of five, four characters and the terminator, so a literal of another length does not
// compile. The casts through uint8_t keep a character above 0x7F from being sign-extended over the
// other bytes.
constexpr DWORD Fourcc(const char (&c)[5]) {
  return static_cast<DWORD>(static_cast<uint8_t>(c[0])) | static_cast<DWORD>(static_cast<uint8_t>(c[1])) << 8 |
         static_cast<DWORD>(static_cast<uint8_t>(c[2])) << 16 | static_cast<DWORD>(static_cast<uint8_t>(c[3])) << 24;
}

// A row of 16 pixels takes 48 bytes at 24 bits and 64 at 32, both multiples of four. DIB rows
// therefore need no padding, which TopDown relies on; another width can break that.
constexpr LONG kW = 16;
constexpr LONG kH = 8;

// What FFmpeg finds in a file: decoded video frames (rows top-down, no padding) and the
// audio bytes.
struct AviContents {
  int videoStreams = 0;
  int audioStreams = 0;
  int width = 0;
  int height = 0;
  AVCodecID videoCodec = AV_CODEC_ID_NONE;
  std::vector<std::vector<BYTE>> frames;   // decoded, raw video only
  // Filled for compressed video too, so a test can compare stored bytes where no decoder is
  // opened.
  std::vector<std::vector<BYTE>> packets;  // video packets as stored
  std::vector<BYTE> audio;
  int sampleRate = 0;
  int channels = 0;
  double videoSeconds = 0;  // the video's duration as its header gives it
  double audioSeconds = 0;  // where the audio's last packet ends, as FFmpeg times it
  int videoIndexEntries = 0;  // what FFmpeg found in the file's index, before reading packets
  int audioIndexEntries = 0;
};

// Returns false when the file does not open, is not recognised as AVI, or holds raw video whose
// decoder cannot be set up. It adds to the counters and vectors of out, so out has to be freshly
// constructed. A read error in the packet loop ends it just as the end of the file does, so
// callers have to check the counts themselves.
bool ReadBack(const std::string& path, AviContents* out) {
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return false;
  for (unsigned i = 0; i < fmt->nb_streams; ++i) {
    // The entries are counted before avformat_find_stream_info, because that call may itself read
    // packets. Whatever is not video is counted as audio.
    const int entries = avformat_index_get_entries_count(fmt->streams[i]);
    (fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO ? out->videoIndexEntries : out->audioIndexEntries) += entries;
  }
  // The demuxer's name is compared as well, since FFmpeg would open another container just as
  // willingly.
  bool ok = avformat_find_stream_info(fmt, nullptr) >= 0 && std::string(fmt->iformat->name) == "avi";
  int video = -1;
  AVCodecContext* decoder = nullptr;
  for (unsigned i = 0; ok && i < fmt->nb_streams; ++i) {
    const AVCodecParameters* par = fmt->streams[i]->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
      ++out->videoStreams;
      // With several video streams the last one wins, here and in the fields below; packets of the
      // others are dropped in the read loop.
      video = static_cast<int>(i);
      out->width = par->width;
      out->height = par->height;
      out->videoCodec = par->codec_id;
      // The duration counts ticks of the stream's time base: 25 ticks of 1/25 s give 1.0.
      out->videoSeconds = static_cast<double>(fmt->streams[i]->duration) * av_q2d(fmt->streams[i]->time_base);
      // Compressed video gets no decoder, so frames stays empty for it and packets holds the
      // result.
      if (par->codec_id != AV_CODEC_ID_RAWVIDEO) continue;
      const AVCodec* codec = avcodec_find_decoder(par->codec_id);
      decoder = avcodec_alloc_context3(codec);
      // A missing decoder is noticed only here, after the context was allocated, which FFmpeg
      // permits with a null codec. A failure clears ok, which ends this loop and skips the read
      // loop but still reaches the cleanup.
      ok = codec != nullptr && avcodec_parameters_to_context(decoder, par) >= 0 && avcodec_open2(decoder, codec, nullptr) >= 0;
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
      ++out->audioStreams;
      out->sampleRate = par->sample_rate;
      out->channels = par->ch_layout.nb_channels;
    }
  }
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  while (ok && av_read_frame(fmt, pkt) >= 0) {
    if (pkt->stream_index == video) {
      // The bytes are copied, as av_packet_unref below gives up the packet's buffer.
      out->packets.emplace_back(pkt->data, pkt->data + pkt->size);
      // Raw video yields its frame straight from its packet, so a single receive per packet is
      // enough and the decoder is not flushed at the end.
      if (decoder != nullptr && avcodec_send_packet(decoder, pkt) >= 0 && avcodec_receive_frame(decoder, frame) >= 0) {
        // Any format other than BGR24 is taken to have four bytes a pixel, which fits the 32-bit
        // RGB case; another depth would need a branch of its own here.
        const int rowBytes = frame->format == AV_PIX_FMT_BGR24 ? frame->width * 3 : frame->width * 4;
        std::vector<BYTE> pixels;
        for (int r = 0; r < frame->height; ++r) {
          // linesize may be wider than the row, and negative for a picture that lies bottom-up in
          // memory. Stepping by it in signed arithmetic gives the rows from the top in either
          // case, and copying just rowBytes drops the padding.
          const uint8_t* row = frame->data[0] + static_cast<ptrdiff_t>(r) * frame->linesize[0];
          pixels.insert(pixels.end(), row, row + rowBytes);
        }
        out->frames.push_back(std::move(pixels));
        av_frame_unref(frame);
      }
    } else if (fmt->streams[pkt->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      out->audio.insert(out->audio.end(), pkt->data, pkt->data + pkt->size);
      const AVStream* st = fmt->streams[pkt->stream_index];
      // The end of a packet is its start plus its duration: pts 1764 and duration 1764 at a time
      // base of 1/44100 end at 0.08 s. The maximum keeps the furthest end, whatever order the
      // packets come in.
      out->audioSeconds = std::max(out->audioSeconds, static_cast<double>(pkt->pts + pkt->duration) * av_q2d(st->time_base));
    }
    av_packet_unref(pkt);
  }
  // Failures after the file was opened come through here too. The decoder may still be null, which
  // avcodec_free_context accepts.
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&decoder);
  avformat_close_input(&fmt);
  return ok;
}

// How an AVI lies in its file: the chunks of the movi list in order, the indexes, and each
// stream header's initial frames.
struct AviLayout {
  std::vector<std::pair<std::string, uint32_t>> movi;  // chunk id and size
  bool legacyIndex = false;                           // idx1
  bool openDmlIndex = false;                          // indx in a stream list
  // In the order the headers stand in the file, so an index here is the stream's number.
  std::vector<uint32_t> initialFrames;                // per stream header

  // A data chunk's id is two digits for the stream and two letters for the kind, as in "00dc" or
  // "01wb", so just the last two characters are compared. An OpenDML index chunk such as "ix00"
  // matches neither this nor IsAudio. The index must be below movi.size().
  bool IsVideo(size_t i) const { return movi[i].first.compare(2, 2, "dc") == 0 || movi[i].first.compare(2, 2, "db") == 0; }
  bool IsAudio(size_t i) const { return movi[i].first.compare(2, 2, "wb") == 0; }
};

// Walks the chunks between at and end and calls itself for the lists inside them. The movi list is
// the exception: its chunks are recorded in order and not entered. A file with several RIFF chunks
// adds all its movi lists to the same vector.
void WalkChunks(const std::vector<BYTE>& b, size_t at, size_t end, AviLayout* out) {
  // Copying with memcpy allows an odd address; the host's little-endian order is also the file's.
  // The lambda has no bounds check of its own.
  auto le32 = [&b](size_t p) {
    uint32_t v = 0;
    std::memcpy(&v, b.data() + p, 4);
    return v;
  };
  while (at + 8 <= end) {
    const std::string id(b.begin() + static_cast<ptrdiff_t>(at), b.begin() + static_cast<ptrdiff_t>(at) + 4);
    const uint32_t size = le32(at + 4);
    // A size that reaches past the enclosing range is cut to it, so a child list is not walked
    // beyond its parent.
    const size_t next = std::min(end, at + 8 + size);
    // RIFF and LIST carry a four-character type after the size, so their first child begins 12
    // bytes in, not 8.
    if ((id == "RIFF" || id == "LIST") && at + 12 <= end) {
      const std::string type(b.begin() + static_cast<ptrdiff_t>(at) + 8, b.begin() + static_cast<ptrdiff_t>(at) + 12);
      if (type == "movi") {
        // Chunks start at even offsets, but the size field leaves out the padding byte: a chunk of
        // size 5 takes 8 + 5 + 1 = 14 bytes. Without the last term the walk would lose its place
        // after the first odd-sized chunk.
        for (size_t c = at + 12; c + 8 <= next; c += 8 + le32(c + 4) + (le32(c + 4) & 1)) {
          out->movi.emplace_back(std::string(b.begin() + static_cast<ptrdiff_t>(c), b.begin() + static_cast<ptrdiff_t>(c) + 4),
                                 le32(c + 4));
        }
      } else {
        WalkChunks(b, at + 12, next, out);
      }
    } else if (id == "idx1") {
      out->legacyIndex = true;
    } else if (id == "indx") {
      out->openDmlIndex = true;
    } else if (id == "strh" && size >= 20) {
      // The initial frames stand 16 bytes into the stream header's data, after two FOURCCs, the
      // flags and two 16-bit fields, so 20 bytes is the least size that holds them.
      out->initialFrames.push_back(le32(at + 8 + 16));
    }
    // This uses the declared size, not the cut one, so a chunk that overruns its range puts at
    // past end and the loop stops.
    at += 8 + size + (size & 1);
  }
}

// Loads the whole file into memory. A file that cannot be read gives an empty layout, not an
// error, so a test that depends on the order of chunks has to check first that movi is not empty.
AviLayout ReadLayout(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<BYTE> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  AviLayout layout;
  WalkChunks(bytes, 0, bytes.size(), &layout);
  return layout;
}

// A bottom-up DIB frame as a picture read from the top.
std::vector<BYTE> TopDown(const std::vector<BYTE>& dib, LONG width, LONG height, WORD bits) {
  // The row length has no rounding up to four bytes, so width times bits must already come to a
  // multiple of 32 bits, as it does for kW at both depths.
  const size_t row = static_cast<size_t>(width) * bits / 8;
  std::vector<BYTE> out;
  // The signed index lets the loop end at -1. For the 16 x 8 picture at 24 bits the first row
  // copied is row 7, at offset 336, and the last is row 0.
  for (LONG r = height - 1; r >= 0; --r) {
    auto begin = dib.begin() + static_cast<ptrdiff_t>(r * row);
    out.insert(out.end(), begin, begin + static_cast<ptrdiff_t>(row));
  }
  return out;
}

// The table-driven tests call TearDown and SetUp between their cases to rebuild what the base
// fixture holds. The directory is a member and stays the same across those calls, so such tests
// number their output files.
class AviMuxTest : public RenderGraphTest {
 protected:
  // The file the writer behind the mux writes.
  static void SetFileName(IBaseFilter* writer, const std::filesystem::path& path) {
    // A failed ASSERT in this helper returns from the helper alone, so the tests call it inside
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ATL::CComPtr<IFileSinkFilter> sink;
    ASSERT_EQ(S_OK, writer->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&sink)));
    ASSERT_EQ(S_OK, sink->SetFileName(path.wstring().c_str(), nullptr));
  }

  TempDir dir_;
};

// Builds source, mux and writer for each case, runs to the end of the stream, and compares what
// FFmpeg reads with the bytes the scripts produce. The file is thus judged by an independent
// reader and not by the muxer's own view of it.
TEST_F(AviMuxTest, WritesAnAviFfmpegReadsBack) {
  struct Case {
    const char* name;
    int frames;
    WORD bits;
    int audioChunks;  // 40 ms each; 0: no audio
  };
  const Case cases[] = {
      {"rgb24 video", 10, 24, 0},
      {"rgb32 video", 4, 32, 0},
      {"video and audio", 25, 24, 25},
      {"audio only", 0, 0, 8},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework has already called SetUp once before the body, so even the first case begins
    // by tearing that down.
    TearDown();
    SetUp();
    ATL::CComPtr<IBaseFilter> mux = Create(CLSID_AviDest);
    ATL::CComPtr<IBaseFilter> writer = Create(CLSID_FileWriter);
    Add(mux, L"AVI Mux");
    Add(writer, L"File Writer");
    // Counts the mux inputs in use: audio goes to input 1 behind video and to input 0 when it is
    // alone. Afterwards it is the number of the input that must still be free.
    int input = 0;
    if (c.frames > 0) {
      ATL::CComPtr<IBaseFilter> video = MakeSource(VideoScript(c.frames, kW, kH, c.bits));
      Add(video, L"Video");
      ASSERT_EQ(S_OK, Connect(video, mux, 0, input++));
    }
    // Made outside the condition because the script's fill function is needed again after the run
    // to work out the expected audio.
    SourceScript pcm = PcmScript(c.audioChunks, 40);
    if (c.audioChunks > 0) {
      ATL::CComPtr<IBaseFilter> audio = MakeSource(pcm);
      Add(audio, L"Audio");
      ASSERT_EQ(S_OK, Connect(audio, mux, 0, input++));
    }
    // There is always a free input.
    EXPECT_NE(nullptr, Pin(mux, PINDIR_INPUT, input).p);
    ASSERT_EQ(S_OK, Connect(mux, writer));
    const auto path = dir_ / ("out" + std::to_string(n++) + ".avi");
    ASSERT_NO_FATAL_FAILURE(SetFileName(writer, path));

    ASSERT_GE(control_->Run(), 0);
    ASSERT_TRUE(WaitForEvent(EC_COMPLETE));
    // The graph is stopped before the file is opened for reading, so the reader does not look at
    // it during a run.
    control_->Stop();

    AviContents avi;
    ASSERT_TRUE(ReadBack(path.string(), &avi));
    EXPECT_EQ(c.frames > 0 ? 1 : 0, avi.videoStreams);
    EXPECT_EQ(c.audioChunks > 0 ? 1 : 0, avi.audioStreams);
    if (c.frames > 0) {
      EXPECT_EQ(kW, avi.width);
      EXPECT_EQ(kH, avi.height);
      // This has to be an ASSERT, as the loop below indexes frames by the expected count.
      ASSERT_EQ(static_cast<size_t>(c.frames), avi.frames.size());
      for (int i = 0; i < c.frames; ++i) {
        // The source sends bottom-up rows while ReadBack returns them from the top, so the
        // expected picture is turned over first.
        EXPECT_EQ(TopDown(FramePattern(i, FrameBytes(kW, kH, c.bits)), kW, kH, c.bits), avi.frames[i]) << "frame " << i;
      }
    }
    if (c.audioChunks > 0) {
      EXPECT_EQ(44100, avi.sampleRate);
      EXPECT_EQ(2, avi.channels);
      std::vector<BYTE> sent;
      for (int i = 0; i < c.audioChunks; ++i) {
        // Asking fill for the same index again gives the bytes that were sent. The chunks are
        // joined before comparing, so the muxer may cut the audio into chunks of other sizes.
        auto chunk = pcm.fill(i);
        sent.insert(sent.end(), chunk.begin(), chunk.end());
      }
      EXPECT_EQ(sent, avi.audio);
    }
  }
}

// A run stopped before end of stream still leaves a complete file: the muxer finishes it
// through the file writer's stream after both have stopped.
TEST_F(AviMuxTest, StopBeforeEndOfStreamFinishesTheFile) {
  SourceScript script = VideoScript(5, kW, kH);
  // The test never sets this flag itself: it waits for it to turn true as the sign that the source
  // has delivered its frames and is holding back the end of the stream.
  script.held = std::make_shared<std::atomic<bool>>(false);
  auto held = script.held;
  ATL::CComPtr<IBaseFilter> video = MakeSource(script);
  ATL::CComPtr<IBaseFilter> mux = Create(CLSID_AviDest);
  ATL::CComPtr<IBaseFilter> writer = Create(CLSID_FileWriter);
  Add(video, L"Video");
  Add(mux, L"AVI Mux");
  Add(writer, L"File Writer");
  ASSERT_EQ(S_OK, Connect(video, mux));
  ASSERT_EQ(S_OK, Connect(mux, writer));
  const auto path = dir_ / "stopped.avi";
  ASSERT_NO_FATAL_FAILURE(SetFileName(writer, path));
  ASSERT_GE(control_->Run(), 0);
  // The wait is bounded at 200000 sleeps of a millisecond, so a source that never gets there fails
  // at the next line instead of hanging the run.
  for (int i = 0; i < 200000 && !*held; ++i) Sleep(1);
  ASSERT_TRUE(*held);
  // Shows that the stream has not ended yet; had it ended, the stop below would no longer test an
  // early stop.
  EXPECT_EQ(0, DrainCount(EC_COMPLETE));
  ASSERT_GE(control_->Stop(), 0);

  AviContents avi;
  ASSERT_TRUE(ReadBack(path.string(), &avi));
  ASSERT_EQ(5u, avi.frames.size());
  // The last frame is the one compared, being the closest to the stop.
  EXPECT_EQ(TopDown(FramePattern(4, FrameBytes(kW, kH)), kW, kH, 24), avi.frames[4]);
}

// DV frames made by FFmpeg's own DV encoder (NTSC, 720 x 480).
std::vector<std::vector<BYTE>> EncodeDvFrames(int count) {
  // Returns an empty vector when the encoder is missing or does not open, and fewer than count
  // frames when encoding breaks off, so the caller checks the size.
  std::vector<std::vector<BYTE>> frames;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_DVVIDEO);
  if (codec == nullptr) return frames;
  AVCodecContext* enc = avcodec_alloc_context3(codec);
  enc->width = 720;
  enc->height = 480;
  enc->pix_fmt = AV_PIX_FMT_YUV411P;
  enc->time_base = AVRational{1001, 30000};
  AVFrame* picture = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  if (avcodec_open2(enc, codec, nullptr) >= 0) {
    picture->format = enc->pix_fmt;
    picture->width = enc->width;
    picture->height = enc->height;
    av_frame_get_buffer(picture, 0);
    for (int i = 0; i < count; ++i) {
      // The encoder may still hold a reference to the previous picture's buffer; this call gives
      // the picture a buffer of its own before it is painted again.
      av_frame_make_writable(picture);
      for (int p = 0; p < 3; ++p) {
        // In 4:1:1 the chroma planes have a quarter of the width, 720 / 4 = 180, and the full
        // height, so the row loop is the same for all three planes.
        const int w = p == 0 ? 720 : 180;
        for (int y = 0; y < 480; ++y) {
          for (int x = 0; x < w; ++x) {
            // The luma sum wraps at 256: x 200 and y 100 in frame 0 give 300, stored as 44. The
            // shift by 40 per frame, and the chroma by 1, make the frames differ, so a swapped or
            // repeated one shows in the comparison.
            picture->data[p][y * picture->linesize[p] + x] = static_cast<uint8_t>(p == 0 ? x + y + i * 40 : 128 + i);
          }
        }
      }
      picture->pts = i;
      if (avcodec_send_frame(enc, picture) < 0) break;
      // DV codes each picture by itself and without delay, so its packet is collected right after
      // it is sent and there is no flush at the end.
      while (avcodec_receive_packet(enc, pkt) >= 0) {
        frames.emplace_back(pkt->data, pkt->data + pkt->size);
        av_packet_unref(pkt);
      }
    }
  }
  av_packet_free(&pkt);
  av_frame_free(&picture);
  avcodec_free_context(&enc);
  return frames;
}

// DV as one interleaved stream (from a camcorder) and as a video stream (after a DV
// splitter): both become a DV video stream with the frames unchanged.
TEST_F(AviMuxTest, DvFramesGoInAsTheyAre) {
  const auto dv = EncodeDvFrames(3);
  ASSERT_EQ(3u, dv.size());
  // An NTSC DV frame has a fixed size: 10 sequences of 150 blocks of 80 bytes. The source's sample
  // size and biSizeImage below depend on that number.
  ASSERT_EQ(120000u, dv[0].size());
  struct Case {
    const char* name;
    bool interleaved;
  };
  int n = 0;
  for (const Case& c : {Case{"interleaved", true}, Case{"video", false}}) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    SourceScript s;
    s.type.InitMediaType();
    s.type.subtype = MEDIASUBTYPE_dvsd;
    if (c.interleaved) {
      s.type.majortype = MEDIATYPE_Interleaved;
      s.type.formattype = FORMAT_DvInfo;
      // This format block has no field for width or height, yet the checks below expect 720 x 480
      // in this case too, so the muxer has to find the size by other means.
      s.type.AllocFormatBuffer(32);  // DVINFO, all zero: 60 fields
    } else {
      s.type.majortype = MEDIATYPE_Video;
      s.type.formattype = FORMAT_VideoInfo;
      auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(s.type.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
      // One NTSC frame in 100 ns units: 1001 / 30000 s is 333666.7, rounded up. It matches the
      // encoder's time base.
      vih->AvgTimePerFrame = 333667;
      vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
      vih->bmiHeader.biWidth = 720;
      vih->bmiHeader.biHeight = 480;
      vih->bmiHeader.biPlanes = 1;
      vih->bmiHeader.biBitCount = 24;
      // The subtype is a FOURCC GUID, so its Data1 is the very code that belongs in biCompression.
      vih->bmiHeader.biCompression = MEDIASUBTYPE_dvsd.Data1;
      vih->bmiHeader.biSizeImage = 120000;
    }
    s.count = 3;
    s.sampleBytes = 120000;
    s.duration = 333667;
    // The frames are captured by value, so the source's callback does not depend on this
    // function's local vector.
    s.fill = [dv](int i) { return dv[static_cast<size_t>(i)]; };
    ATL::CComPtr<IBaseFilter> source = MakeSource(s);
    ATL::CComPtr<IBaseFilter> mux = Create(CLSID_AviDest);
    ATL::CComPtr<IBaseFilter> writer = Create(CLSID_FileWriter);
    Add(source, L"DV");
    Add(mux, L"AVI Mux");
    Add(writer, L"File Writer");
    ASSERT_EQ(S_OK, Connect(source, mux));
    ASSERT_EQ(S_OK, Connect(mux, writer));
    const auto path = dir_ / ("dv" + std::to_string(n++) + ".avi");
    ASSERT_NO_FATAL_FAILURE(SetFileName(writer, path));
    ASSERT_GE(control_->Run(), 0);
    ASSERT_TRUE(WaitForEvent(EC_COMPLETE));
    control_->Stop();

    AviContents avi;
    ASSERT_TRUE(ReadBack(path.string(), &avi));
    EXPECT_EQ(AV_CODEC_ID_DVVIDEO, avi.videoCodec);
    EXPECT_EQ(720, avi.width);
    EXPECT_EQ(480, avi.height);
    // Compares the stored packets, since ReadBack decodes raw video only. Equality here means the
    // muxer has neither re-encoded nor padded the frames.
    EXPECT_EQ(dv, avi.packets);
  }
}

TEST_F(AviMuxTest, OutputIsAnAviByteStream) {
  ATL::CComPtr<IBaseFilter> mux = Create(CLSID_AviDest);
  Add(mux, L"AVI Mux");
  ATL::CComPtr<IPin> out = Pin(mux, PINDIR_OUTPUT);
  ASSERT_NE(nullptr, out.p);
  ATL::CComPtr<IEnumMediaTypes> types;
  ASSERT_EQ(S_OK, out->EnumMediaTypes(&types));
  AM_MEDIA_TYPE* mt = nullptr;
  ASSERT_EQ(S_OK, types->Next(1, &mt, nullptr));
  EXPECT_TRUE(IsEqualGUID(MEDIATYPE_Stream, mt->majortype));
  EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_Avi, mt->subtype));
  // Next allocated the type and its format block, and the caller has to free both.
  DeleteMediaType(mt);
  // Something the muxer cannot write is refused at the input.
  SourceScript odd = VideoScript(1, kW, kH);
  // All but the depth stays as in a type the muxer takes, so a refusal can be put down to the 13
  // bits.
  reinterpret_cast<VIDEOINFOHEADER*>(odd.type.Format())->bmiHeader.biBitCount = 13;
  ATL::CComPtr<IBaseFilter> source = MakeSource(odd);
  Add(source, L"Odd");
  EXPECT_FALSE(SUCCEEDED(Connect(source, mux)));
}

// Each input that connects leaves a new free one behind it, numbered on;
// a free input in the middle makes none.
TEST_F(AviMuxTest, InputsGrowAsTheyConnect) {
  ATL::CComPtr<IBaseFilter> mux = Create(CLSID_AviDest);
  Add(mux, L"AVI Mux");
  // Lists the input pins in order until there is none with the next index. Its length is therefore
  // the number of inputs, the free one included.
  auto names = [&mux]() {
    std::vector<std::wstring> out;
    for (int i = 0; Pin(mux, PINDIR_INPUT, i) != nullptr; ++i) {
      PIN_INFO info{};
      Pin(mux, PINDIR_INPUT, i)->QueryPinInfo(&info);
      // QueryPinInfo adds a reference to the filter it reports; without this Release the mux would
      // outlive the test.
      if (info.pFilter != nullptr) info.pFilter->Release();
      out.push_back(info.achName);
    }
    return out;
  };
  EXPECT_EQ(std::vector<std::wstring>{L"Input 01"}, names());
  std::vector<ATL::CComPtr<IBaseFilter>> sources;
  for (int i = 0; i < 3; ++i) {
    sources.push_back(MakeSource(i == 1 ? PcmScript(1, 40) : VideoScript(1, kW, kH)));
    Add(sources.back(), (L"Source " + std::to_wstring(i)).c_str());
    // Input i exists only because the connection before it created it, so the loop itself tests
    // the growth.
    ASSERT_EQ(S_OK, Connect(sources.back(), mux, 0, i));
  }
  EXPECT_EQ((std::vector<std::wstring>{L"Input 01", L"Input 02", L"Input 03", L"Input 04"}), names());
  // Disconnect on the graph breaks one end only, so the source's pin needs its own call before it
  // can be connected again.
  ASSERT_EQ(S_OK, graph_->Disconnect(Pin(mux, PINDIR_INPUT, 1)));
  ASSERT_EQ(S_OK, graph_->Disconnect(Pin(sources[1], PINDIR_OUTPUT)));
  ASSERT_EQ(S_OK, Connect(sources[1], mux, 0, 1));
  // The second input was filled again while the fourth was still free, so no fifth may appear.
  EXPECT_EQ(4u, names().size());
}

TEST_F(AviMuxTest, ConfigurationRoundTrips) {
  // Each variable that receives a setting starts out different from the value that was set, so a
  // getter that reports success without writing anything is caught.
  ATL::CComPtr<IConfigAviMux> config = Create<IConfigAviMux>(CLSID_AviDest);
  ASSERT_NE(nullptr, config.p);
  ATL::CComPtr<IConfigInterleaving> interleaving;
  ASSERT_EQ(S_OK, config->QueryInterface(IID_IConfigInterleaving, reinterpret_cast<void**>(&interleaving)));
  ASSERT_EQ(S_OK, config->SetOutputCompatibilityIndex(TRUE));
  BOOL old = FALSE;
  ASSERT_EQ(S_OK, config->GetOutputCompatibilityIndex(&old));
  EXPECT_TRUE(old);
  // A master stream can be named before any input is connected. The value -1, used further down
  // for no master, is allowed, and -2 is the first below it to be refused.
  ASSERT_EQ(S_OK, config->SetMasterStream(1));
  LONG master = -1;
  ASSERT_EQ(S_OK, config->GetMasterStream(&master));
  EXPECT_EQ(1, master);
  EXPECT_EQ(E_INVALIDARG, config->SetMasterStream(-2));
  ASSERT_EQ(S_OK, interleaving->put_Mode(INTERLEAVE_NONE));
  InterleavingMode mode = INTERLEAVE_FULL;
  ASSERT_EQ(S_OK, interleaving->get_Mode(&mode));
  EXPECT_EQ(INTERLEAVE_NONE, mode);
  EXPECT_EQ(E_INVALIDARG, interleaving->put_Mode(static_cast<InterleavingMode>(7)));
}

// The settings of IConfigAviMux and IConfigInterleaving, read back from the file. The video
// (25 frames, 1 s) all comes before the audio (1.2 s), so only interleaving puts audio between
// video frames.
TEST_F(AviMuxTest, SettingsActOnTheWrittenFile) {
  struct Case {
    const char* name;
    InterleavingMode mode;
    REFERENCE_TIME interleave;
    REFERENCE_TIME preroll;
    // An input's number, 0 for the video and 1 for the audio, or -1 for no master stream.
    LONG master;
    BOOL compatibilityIndex;
  };
  const Case cases[] = {
      {"capture interleaving", INTERLEAVE_CAPTURE, UNITS, 0, -1, TRUE},
      {"no interleaving", INTERLEAVE_NONE, UNITS, 0, -1, TRUE},
      {"no interleaving, buffered", INTERLEAVE_NONE_BUFFERED, UNITS, 0, -1, TRUE},
      {"full interleaving in 200 ms blocks", INTERLEAVE_FULL, 200 * MILLISECONDS, 0, -1, TRUE},
      {"400 ms preroll", INTERLEAVE_CAPTURE, UNITS, 400 * MILLISECONDS, -1, TRUE},
      {"audio is the master stream", INTERLEAVE_CAPTURE, UNITS, 0, 1, TRUE},
      {"video is the master stream", INTERLEAVE_CAPTURE, UNITS, 0, 0, TRUE},
      {"no compatibility index", INTERLEAVE_CAPTURE, UNITS, 0, -1, FALSE},
      {"no compatibility index, no interleaving", INTERLEAVE_NONE, UNITS, 0, -1, FALSE},
  };
  constexpr int kFrames = 25;
  constexpr int kChunks = 30;  // of 40 ms
  constexpr LONG kBytesPerSecond = 44100 * 4;
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    SourceScript video = VideoScript(kFrames, kW, kH);
    video.held = std::make_shared<std::atomic<bool>>(false);
    SourceScript pcm = PcmScript(kChunks, 40);
    pcm.held = std::make_shared<std::atomic<bool>>(false);
    const auto videoHeld = video.held;
    const LONG chunk = pcm.sampleBytes;
    // Holds back the audio until the video source reports that it is done, which fixes the order
    // of arrival at the mux. Without the wait the two sources would race, and the tests on chunk
    // order would depend on timing. The flag is captured as a shared pointer and so stays valid as
    // long as the callback does.
    pcm.fill = [videoHeld, chunk](int i) {
      for (int k = 0; k < 200000 && !*videoHeld; ++k) Sleep(1);
      return FramePattern(i, chunk);
    };
    ATL::CComPtr<IBaseFilter> mux = Create(CLSID_AviDest);
    ATL::CComPtr<IBaseFilter> writer = Create(CLSID_FileWriter);
    ATL::CComQIPtr<IConfigAviMux> config(mux);
    ATL::CComQIPtr<IConfigInterleaving> interleaving(mux);
    ASSERT_NE(nullptr, config.p);
    ASSERT_NE(nullptr, interleaving.p);
    // The settings are made before the graph is connected and run, so they are in force from the
    // first sample.
    ASSERT_EQ(S_OK, config->SetMasterStream(c.master));
    ASSERT_EQ(S_OK, config->SetOutputCompatibilityIndex(c.compatibilityIndex));
    ASSERT_EQ(S_OK, interleaving->put_Mode(c.mode));
    ASSERT_EQ(S_OK, interleaving->put_Interleaving(&c.interleave, &c.preroll));
    ATL::CComPtr<IBaseFilter> videoSource = MakeSource(video);
    ATL::CComPtr<IBaseFilter> audioSource = MakeSource(pcm);
    Add(videoSource, L"Video");
    Add(audioSource, L"Audio");
    Add(mux, L"AVI Mux");
    Add(writer, L"File Writer");
    // The input numbers are part of the test: the master setting refers to them, and the initial
    // frames are looked up by the same order.
    ASSERT_EQ(S_OK, Connect(videoSource, mux, 0, 0));
    ASSERT_EQ(S_OK, Connect(audioSource, mux, 0, 1));
    ASSERT_EQ(S_OK, Connect(mux, writer));
    const auto path = dir_ / ("settings" + std::to_string(n++) + ".avi");
    ASSERT_NO_FATAL_FAILURE(SetFileName(writer, path));
    ASSERT_GE(control_->Run(), 0);
    // Waits for both sources to deliver their samples. The run is then ended by the stop and not
    // by an end of stream, so the file is finished the way an interrupted capture is.
    for (int i = 0; i < 200000 && !(*video.held && *pcm.held); ++i) Sleep(1);
    ASSERT_TRUE(*video.held && *pcm.held);
    ASSERT_GE(control_->Stop(), 0);

    // Everything that went in is there, whatever the settings.
    AviContents avi;
    ASSERT_TRUE(ReadBack(path.string(), &avi));
    ASSERT_EQ(static_cast<size_t>(kFrames), avi.frames.size());
    EXPECT_EQ(TopDown(FramePattern(kFrames - 1, FrameBytes(kW, kH)), kW, kH, 24), avi.frames.back());
    std::vector<BYTE> sent;
    for (int i = 0; i < kChunks; ++i) {
      auto bytes = FramePattern(i, chunk);
      sent.insert(sent.end(), bytes.begin(), bytes.end());
    }
    EXPECT_EQ(sent, avi.audio);

    const AviLayout layout = ReadLayout(path);
    ASSERT_FALSE(layout.movi.empty());
    // The two indexes exclude each other here: with the setting on the file has idx1 and no indx,
    // with it off the reverse.
    EXPECT_EQ(c.compatibilityIndex != FALSE, layout.legacyIndex);
    EXPECT_EQ(c.compatibilityIndex == FALSE, layout.openDmlIndex);
    // Either index lists every chunk of the file.
    EXPECT_EQ(kFrames, avi.videoIndexEntries);
    // The audio entries are compared with the chunks found in the file, not with the 30 sent,
    // because interleaving may regroup them: 200 ms blocks leave six.
    EXPECT_EQ(static_cast<int>(std::count_if(layout.movi.begin(), layout.movi.end(),
                                             [](const auto& chunk) { return chunk.first.compare(2, 2, "wb") == 0; })),
              avi.audioIndexEntries);
    // The number of chunks stands for "not found yet", as no valid index can equal it.
    size_t firstAudio = layout.movi.size(), lastVideo = 0, firstVideo = layout.movi.size();
    LONG audioBeforeVideo = 0;
    for (size_t i = 0; i < layout.movi.size(); ++i) {
      if (layout.IsAudio(i) && firstAudio == layout.movi.size()) firstAudio = i;
      if (layout.IsVideo(i)) {
        lastVideo = i;
        if (firstVideo == layout.movi.size()) firstVideo = i;
      }
      // Sums the bytes of the audio chunks ahead of the first video chunk; once firstVideo is set
      // nothing more is added.
      if (layout.IsAudio(i) && firstVideo == layout.movi.size()) audioBeforeVideo += static_cast<LONG>(layout.movi[i].second);
    }
    const bool interleaved = c.mode == INTERLEAVE_CAPTURE || c.mode == INTERLEAVE_FULL;
    if (interleaved) {
      EXPECT_LT(firstAudio, lastVideo) << "audio between the video frames";
    } else {
      EXPECT_GT(firstAudio, lastVideo) << "samples in the order they came";
    }
    if (c.mode == INTERLEAVE_FULL) {
      // The bytes of audio that fill one interleaving block: 176400 bytes a second give 35280 in
      // 200 ms, which is five of the source's 40 ms chunks of 7056 bytes.
      const uint32_t block = static_cast<uint32_t>(kBytesPerSecond * c.interleave / UNITS);
      std::vector<uint32_t> audioChunks;
      for (size_t i = 0; i < layout.movi.size(); ++i) {
        if (layout.IsAudio(i)) audioChunks.push_back(layout.movi[i].second);
      }
      EXPECT_EQ(6u, audioChunks.size());  // 1.2 s in 200 ms blocks
      for (uint32_t size : audioChunks) EXPECT_EQ(block, size);
    }
    // Guards the index 1 used below, which is the audio stream's header.
    ASSERT_EQ(2u, layout.initialFrames.size());
    if (c.preroll > 0) {
      // A preroll of 400 ms asks for at least 70560 bytes of audio before the first picture. The
      // header states the same lead in video frames: 400 ms at 40 ms a frame is 10.
      EXPECT_GE(audioBeforeVideo, static_cast<LONG>(kBytesPerSecond * c.preroll / UNITS));
      EXPECT_EQ(c.preroll / kFrame25fps, layout.initialFrames[1]);
    } else {
      EXPECT_EQ(0u, layout.initialFrames[1]);
    }
    // With the audio as master the video's rate is set so that its 25 frames last 1.2 s; with
    // the video as master the audio's, so that it lasts 1 s.
    EXPECT_NEAR(c.master == 1 ? 1.2 : 1.0, avi.videoSeconds, 0.005);
    EXPECT_NEAR(c.master == 0 ? 1.0 : 1.2, avi.audioSeconds, 0.005);  // FFmpeg times PCM by whole packets
  }
}

// MP4-style H.264 (and HEVC) straight from the splitter is made writable with FFmpeg's
// mp4toannexb filters: the AVI plays in FFmpeg with every frame, and the audio beside it.
TEST_F(AviMuxTest, RemuxedMp4PlaysInFfmpegWithEveryFrame) {
  struct Case {
    const char* name;
    const char* video;
    const char* audio;
    DWORD fourcc;  // of the stream the splitter passes on
    BOOL compatibilityIndex;
  };
  const Case cases[] = {{"h264 and aac", "libx264", "aac", Fourcc("H264"), TRUE},
                        {"hevc, OpenDML index only", "libx265", "", Fourcc("hev1"), FALSE}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    MediaFile f = WriteCompressed(dir_.path(), "in" + std::to_string(n) + ".mp4", "mp4", c.video, c.audio,
                                  VideoSpec{64, 48, 25, 25}, AudioSpec{44100, 2, 44100});
    // A file the fixture reports as skipped passes over the case with a message and does not fail
    // the test, so a green result alone does not show that both codecs were tried.
    if (f.skipped) {
      std::printf("skipped: %s\n", f.error.c_str());
      continue;
    }
    ASSERT_TRUE(f.written) << f.error;
    ATL::CComPtr<IBaseFilter> source;
    ASSERT_EQ(S_OK, graph_->AddSourceFilter(f.path.wstring().c_str(), L"Source", &source));
    ATL::CComPtr<IBaseFilter> mux = Create(CLSID_AviDest);
    ATL::CComPtr<IBaseFilter> writer = Create(CLSID_FileWriter);
    ATL::CComQIPtr<IConfigAviMux> config(mux);
    ASSERT_EQ(S_OK, config->SetOutputCompatibilityIndex(c.compatibilityIndex));
    Add(mux, L"AVI Mux");
    Add(writer, L"File Writer");
    // The splitter comes in by intelligent connection; every stream then goes straight into
    // the mux, undecoded.
    ASSERT_EQ(S_OK, graph_->Connect(Pin(source, PINDIR_OUTPUT), Pin(mux, PINDIR_INPUT)));
    ATL::CComPtr<IBaseFilter> splitter;
    // The splitter was added by the graph itself, so the test has no pointer to it and depends on
    // this exact filter name.
    ASSERT_EQ(S_OK, graph_->FindFilterByName(L"Media Splitter", &splitter));
    int inputs = 1;
    // Starts at 1 because output 0 is already joined to the mux through the connection above;
    // inputs starts at 1 for the same reason.
    for (int out = 1; Pin(splitter, PINDIR_OUTPUT, out) != nullptr; ++out) {
      ASSERT_EQ(S_OK, Connect(splitter, mux, out, inputs++));
    }
    EXPECT_EQ(f.hasAudio ? 2 : 1, inputs);
    ASSERT_EQ(S_OK, Connect(mux, writer));
    AM_MEDIA_TYPE mt{};
    ASSERT_EQ(S_OK, Pin(mux, PINDIR_INPUT, 0)->ConnectionMediaType(&mt));
    EXPECT_EQ(c.fourcc, mt.subtype.Data1);
    // ConnectionMediaType fills in a copy whose format block belongs to the caller. The structure
    // itself is on the stack, hence FreeMediaType and not DeleteMediaType.
    FreeMediaType(mt);
    const auto path = dir_ / ("remux" + std::to_string(n++) + ".avi");
    ASSERT_NO_FATAL_FAILURE(SetFileName(writer, path));
    ASSERT_GE(control_->Run(), 0);
    ASSERT_TRUE(WaitForEvent(EC_COMPLETE));
    control_->Stop();

    // FFmpeg decodes every frame, and the audio.
    AVFormatContext* fmt = nullptr;
    ASSERT_GE(avformat_open_input(&fmt, path.c_str(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(fmt, nullptr), 0);
    EXPECT_STREQ("avi", fmt->iformat->name);
    // One decoder per stream, at the stream's own index, so a packet finds its decoder through
    // stream_index.
    std::vector<AVCodecContext*> decoders(fmt->nb_streams, nullptr);
    for (unsigned i = 0; i < fmt->nb_streams; ++i) {
      const AVCodec* codec = avcodec_find_decoder(fmt->streams[i]->codecpar->codec_id);
      ASSERT_NE(nullptr, codec);
      decoders[i] = avcodec_alloc_context3(codec);
      avcodec_parameters_to_context(decoders[i], fmt->streams[i]->codecpar);
      ASSERT_GE(avcodec_open2(decoders[i], codec, nullptr), 0);
    }
    int frames = 0, errors = 0;
    int64_t samples = 0;
    AVPacket* pkt = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Takes out all the frames a decoder has ready, counting pictures for video and samples for
    // audio. Emptying it after each packet leaves room for the next, so a refused packet counts as
    // a real error.
    auto drain = [&](AVCodecContext* dec) {
      while (avcodec_receive_frame(dec, frame) >= 0) {
        if (dec->codec_type == AVMEDIA_TYPE_VIDEO) ++frames;
        else samples += frame->nb_samples;
        av_frame_unref(frame);
      }
    };
    while (av_read_frame(fmt, pkt) >= 0) {
      AVCodecContext* dec = decoders[static_cast<size_t>(pkt->stream_index)];
      if (avcodec_send_packet(dec, pkt) < 0) ++errors;
      drain(dec);
      av_packet_unref(pkt);
    }
    for (AVCodecContext* dec : decoders) {
      // A null packet tells the decoder that no more input comes. It then releases the frames it
      // held back for reordering, without which the count could fall short.
      avcodec_send_packet(dec, nullptr);
      drain(dec);
    }
    EXPECT_EQ(0, errors);
    EXPECT_EQ(f.video.frames, frames);
    const AviLayout layout = ReadLayout(path);
    EXPECT_EQ(c.compatibilityIndex != FALSE, layout.legacyIndex);
    EXPECT_EQ(c.compatibilityIndex == FALSE, layout.openDmlIndex);
    const int videoStream = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    ASSERT_GE(videoStream, 0);
    // Unlike in ReadBack, the index is counted after all packets have been read.
    EXPECT_EQ(f.video.frames, avformat_index_get_entries_count(fmt->streams[videoStream]));
    if (f.hasAudio) {
      // AAC codes whole blocks of samples, so the decoded length need not match exactly; the
      // tolerance is about 46 ms at 44100 samples a second.
      EXPECT_NEAR(static_cast<double>(f.audio.samples), static_cast<double>(samples), 2048.0);
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    // The loop variable is a reference to the pointer, so freeing a context also sets its entry in
    // the vector to null.
    for (AVCodecContext*& dec : decoders) avcodec_free_context(&dec);
    avformat_close_input(&fmt);
  }
}

// A compressed type is taken only when the muxer can write it.
TEST_F(AviMuxTest, RefusesWhatItCannotWrite) {
  // Builds an H.264 type whose format block is the header followed directly by extra. With extra
  // empty there is no configuration record, which is the start-code case.
  auto h264 = [](std::vector<BYTE> extra) {
    SourceScript s = VideoScript(1, 64, 48);
    auto* old = reinterpret_cast<VIDEOINFOHEADER*>(s.type.Format());
    // The header is copied out first because ReallocFormatBuffer may replace the block that old
    // points into.
    VIDEOINFOHEADER vih = *old;
    vih.bmiHeader.biCompression = Fourcc("H264");
    s.type.subtype = FourccGuid(vih.bmiHeader.biCompression);
    BYTE* block = s.type.ReallocFormatBuffer(static_cast<ULONG>(sizeof vih + extra.size()));
    std::memcpy(block, &vih, sizeof vih);
    if (!extra.empty()) std::memcpy(block + sizeof vih, extra.data(), extra.size());
    return s;
  };
  // Changes the tag in both places where it is stored, the subtype and the wave format, so that
  // they agree; the other fields stay those of PCM.
  auto audio = [](WORD tag) {
    SourceScript s = PcmScript(1, 40);
    s.type.subtype = FourccGuid(tag);
    reinterpret_cast<WAVEFORMATEX*>(s.type.Format())->wFormatTag = tag;
    return s;
  };
  // An avcC record of a 64x48 baseline stream: one SPS and one PPS.
  const std::vector<BYTE> avcc = {0x01, 0x42, 0xC0, 0x0A, 0xFF, 0xE1, 0x00, 0x0B, 0x67, 0x42, 0xC0, 0x0A, 0xDA,
                                  0x11, 0x0A, 0x7E, 0x78, 0x40, 0x80, 0x01, 0x00, 0x04, 0x68, 0xCE, 0x3C, 0x80};
  // Keeps 10 of the record's 26 bytes, so it breaks off in the middle.
  std::vector<BYTE> cutAvcc(avcc.begin(), avcc.begin() + 10);
  struct Case {
    const char* name;
    SourceScript script;
    bool accepted;
  };
  SourceScript huge = VideoScript(1, 64, 48);
  // At 24 bits one row of this width is already 3221225472 bytes, more than the signed 32-bit
  // length of a media sample can express.
  reinterpret_cast<VIDEOINFOHEADER*>(huge.type.Format())->bmiHeader.biWidth = 0x40000000;
  const Case cases[] = {
      {"RGB frames larger than a sample can be", huge, false},
      {"H.264 with start codes", h264({}), true},
      {"H.264 with a configuration record", h264(avcc), true},
      {"H.264 with a cut configuration record", h264(cutAvcc), false},
      {"MP3 audio", audio(0x0055), true},
      {"a wave format tag no one knows", audio(0x7A7A), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ATL::CComPtr<IBaseFilter> mux = Create(CLSID_AviDest);
    ATL::CComPtr<IBaseFilter> source = MakeSource(c.script);
    Add(mux, L"AVI Mux");
    Add(source, L"Source");
    EXPECT_EQ(c.accepted, SUCCEEDED(Connect(source, mux))) << c.name;
  }
}

}  // namespace
}  // namespace zel_test

namespace zel_test {
namespace {

// Stream control on a mux input decides, by each sample's reference time (the run starts at
// reference time 1 here; samples cued before it count from 0), which frames reach the file; a
// video stream held at its start is written from frame 0.
TEST_F(AviMuxTest, StreamControlChoosesTheFramesWritten) {
  constexpr REFERENCE_TIME kFrame = UNITS / 25;
  // The requests store pointers to these values, not the times themselves, so they have to live as
  // long as the cases do.
  const REFERENCE_TIME zero = 0, frame4 = 4 * kFrame, frame6 = 6 * kFrame;
  struct Request {
    bool start;
    const REFERENCE_TIME* at;  // null: at once
  };
  struct Case {
    const char* name;
    std::vector<Request> requests;
    // Frame 4 of the source may be the first in the file, so this number, not the position in the
    // file, selects the expected pattern. Held until frame 4, the file gets the source's frames 4
    // to 9, six in all; stopped at frame 6, it gets 0 to 5.
    int firstFrame;  // the pattern of the file's first frame
    size_t frames;
    LONG event;      // sent when the last request applies
  } cases[] = {
      {"no request", {}, 0, 10, 0},
      {"held from the start", {{false, nullptr}}, 0, 0, EC_STREAM_CONTROL_STOPPED},
      {"held, then started at the same time", {{false, &zero}, {true, &zero}}, 0, 10, EC_STREAM_CONTROL_STARTED},
      {"held until frame 4", {{false, &zero}, {true, &frame4}}, 4, 6, EC_STREAM_CONTROL_STARTED},
      {"stopped at frame 6", {{false, &frame6}}, 0, 6, EC_STREAM_CONTROL_STOPPED},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ATL::CComPtr<IBaseFilter> video = MakeSource(VideoScript(10, kW, kH));
    ATL::CComPtr<IBaseFilter> mux = Create(CLSID_AviDest);
    ATL::CComPtr<IBaseFilter> writer = Create(CLSID_FileWriter);
    Add(video, L"Video");
    Add(mux, L"AVI Mux");
    Add(writer, L"File Writer");
    ASSERT_EQ(S_OK, Connect(video, mux));
    ASSERT_EQ(S_OK, Connect(mux, writer));
    const auto path = dir_ / ("held" + std::to_string(n++) + ".avi");
    ASSERT_NO_FATAL_FAILURE(SetFileName(writer, path));
    ATL::CComQIPtr<IAMStreamControl> control(Pin(mux, PINDIR_INPUT, 0));
    ASSERT_NE(nullptr, control.p);
    DWORD cookie = 10;
    // The requests are made in the order listed and before the run, so they are pending when the
    // first sample arrives.
    for (const Request& r : c.requests) {
      ASSERT_EQ(S_OK, r.start ? control->StartAt(r.at, ++cookie) : control->StopAt(r.at, FALSE, ++cookie));
    }
    // Goes through IMediaFilter, where the start time can be given, because the requests are
    // measured in reference time and the frame they fall on has to be predictable.
    ASSERT_GE(ATL::CComQIPtr<IMediaFilter>(graph_)->Run(1), 0);
    if (c.event != 0) {
      LONG_PTR pin = 0;
      EXPECT_TRUE(WaitForEvent(c.event, 200000, &pin));
      // The event's first parameter identifies the pin that applied the request. The cast to IPin
      // fixes which of the object's interface pointers is compared.
      EXPECT_EQ(reinterpret_cast<LONG_PTR>(static_cast<IPin*>(Pin(mux, PINDIR_INPUT, 0).p)), pin);
    }
    // Completion is expected in the case that writes no frame as well: a held stream must still
    // pass on its end.
    ASSERT_TRUE(WaitForEvent(EC_COMPLETE));
    control_->Stop();
    AM_STREAM_INFO info{};
    ASSERT_EQ(S_OK, control->GetInfo(&info));
    // Requests that have been applied are no longer reported as defined.
    EXPECT_EQ(0u, info.dwFlags & (AM_STREAM_INFO_START_DEFINED | AM_STREAM_INFO_STOP_DEFINED));

    AviContents avi;
    ASSERT_TRUE(ReadBack(path.string(), &avi));
    ASSERT_EQ(c.frames, avi.frames.size());
    // Without frames the file must still read back as an AVI, but there is no first picture to
    // compare.
    if (c.frames > 0) {
      EXPECT_EQ(TopDown(FramePattern(c.firstFrame, FrameBytes(kW, kH)), kW, kH, 24), avi.frames[0]);
    }
  }
}

// The same mux is asked twice, with the switch off and then on, and the test expects the interface
// to appear without a new filter. The setting must therefore take effect when the interface is
// asked for, not when the mux is created.
TEST_F(AviMuxTest, AMuxWithoutStreamControlIsOnlyThatInterfaceShort) {
  zel_control::SetAviMuxStreamControl(false);
  ATL::CComPtr<IBaseFilter> mux = Create(CLSID_AviDest);
  ATL::CComQIPtr<IAMStreamControl> none(Pin(mux, PINDIR_INPUT, 0));
  EXPECT_EQ(nullptr, none.p);
  // The pin's other interfaces have to stay, or nothing could connect to it.
  EXPECT_NE(nullptr, ATL::CComQIPtr<IMemInputPin>(Pin(mux, PINDIR_INPUT, 0)).p);
  // Also restores the state the other tests need. The checks above are EXPECTs, which do not leave
  // the function, so this line is reached even when one of them fails.
  zel_control::SetAviMuxStreamControl(true);
  ATL::CComQIPtr<IAMStreamControl> some(Pin(mux, PINDIR_INPUT, 0));
  EXPECT_NE(nullptr, some.p);
}

}  // namespace
}  // namespace zel_test
