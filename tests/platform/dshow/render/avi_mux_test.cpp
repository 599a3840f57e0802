// "AVI Mux" into "File writer": the file is a real AVI that FFmpeg reads back with the frames
// and the audio that went in.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "render_test_support.h"
#include "support/temp_dir.h"

namespace zel_test {
namespace {

// Runs scripted sources through the AVI muxer and the file writer, then opens the resulting file
// with FFmpeg and compares it with what was sent. Sources generate their samples from an index, so
// the tests can produce the expected bytes again after the run. ReadBack() collects streams,
// packets and decoded frames into AviContents, and TopDown() brings the sent bitmaps into the same
// row order. The file is read after the graph has stopped. The frame size is small, and its rows
// need no padding at 24 or 32 bits.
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
  // Filled for every video codec, so compressed video can be compared without decoding it.
  std::vector<std::vector<BYTE>> packets;  // video packets as stored
  std::vector<BYTE> audio;
  int sampleRate = 0;
  int channels = 0;
};

// Demuxes the whole file, decoding only raw video. Returns false if the file does not open, is not
// recognised as AVI, or the raw video decoder cannot be set up. The output is added to, not reset,
// so callers pass a fresh AviContents.
bool ReadBack(const std::string& path, AviContents* out) {
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return false;
  bool ok = avformat_find_stream_info(fmt, nullptr) >= 0 && std::string(fmt->iformat->name) == "avi";
  int video = -1;
  AVCodecContext* decoder = nullptr;
  for (unsigned i = 0; ok && i < fmt->nb_streams; ++i) {
    const AVCodecParameters* par = fmt->streams[i]->codecpar;
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
      ++out->videoStreams;
      video = static_cast<int>(i);
      out->width = par->width;
      out->height = par->height;
      out->videoCodec = par->codec_id;
      // Other codecs get no decoder; their packets are still collected below.
      if (par->codec_id != AV_CODEC_ID_RAWVIDEO) continue;
      const AVCodec* codec = avcodec_find_decoder(par->codec_id);
      decoder = avcodec_alloc_context3(codec);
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
      out->packets.emplace_back(pkt->data, pkt->data + pkt->size);
      // One receive per packet is enough because raw video yields one frame for each packet, with
      // nothing held back to drain at the end.
      if (decoder != nullptr && avcodec_send_packet(decoder, pkt) >= 0 && avcodec_receive_frame(decoder, frame) >= 0) {
        // BGR24 takes 3 bytes a pixel; whatever else the raw decoder reports is taken as 4.
        const int rowBytes = frame->format == AV_PIX_FMT_BGR24 ? frame->width * 3 : frame->width * 4;
        std::vector<BYTE> pixels;
        for (int r = 0; r < frame->height; ++r) {
          // linesize is the step from one row to the next. It can be larger than the visible row,
          // or negative for a flipped picture, so the offset is computed signed and rows are
          // copied one by one.
          const uint8_t* row = frame->data[0] + static_cast<ptrdiff_t>(r) * frame->linesize[0];
          pixels.insert(pixels.end(), row, row + rowBytes);
        }
        out->frames.push_back(std::move(pixels));
        av_frame_unref(frame);
      }
    } else if (fmt->streams[pkt->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      out->audio.insert(out->audio.end(), pkt->data, pkt->data + pkt->size);
    }
    // av_read_frame hands out a new reference each time, which must be released before the packet
    // is reused.
    av_packet_unref(pkt);
  }
  av_frame_free(&frame);
  av_packet_free(&pkt);
  // The decoder may still be null here, for example with audio only; the call accepts that.
  avcodec_free_context(&decoder);
  avformat_close_input(&fmt);
  return ok;
}

// A bottom-up DIB frame as a picture read from the top.
std::vector<BYTE> TopDown(const std::vector<BYTE>& dib, LONG width, LONG height, WORD bits) {
  // No padding is counted, so width * bits / 8 must already be a multiple of 4. For the 16-pixel
  // frames here it is 48 bytes at 24 bits and 64 at 32.
  const size_t row = static_cast<size_t>(width) * bits / 8;
  std::vector<BYTE> out;
  for (LONG r = height - 1; r >= 0; --r) {
    auto begin = dib.begin() + static_cast<ptrdiff_t>(r * row);
    out.insert(out.end(), begin, begin + static_cast<ptrdiff_t>(row));
  }
  return out;
}

class AviMuxTest : public RenderGraphTest {
 protected:
  TempDir dir_;
};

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
    // The framework has already called SetUp once before the body. Tearing down first keeps the
    // setup calls paired and gives each case a new graph with an empty event queue.
    TearDown();
    SetUp();
    ATL::CComPtr<IBaseFilter> mux = Create(CLSID_AviDest);
    ATL::CComPtr<IBaseFilter> writer = Create(CLSID_FileWriter);
    Add(mux, L"AVI Mux");
    Add(writer, L"File Writer");
    int input = 0;
    if (c.frames > 0) {
      ATL::CComPtr<IBaseFilter> video = MakeSource(VideoScript(c.frames, kW, kH, c.bits));
      Add(video, L"Video");
      // Inputs are taken in order: video gets 0, and audio gets 1 after video or 0 when alone.
      ASSERT_EQ(S_OK, Connect(video, mux, 0, input++));
    }
    // Declared outside the block because its fill function produces the expected audio again after
    // the run. A chunk is 44100 * 4 * 40 / 1000 = 7056 bytes.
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
    ATL::CComPtr<IFileSinkFilter> sink;
    ASSERT_EQ(S_OK, writer->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&sink)));
    ASSERT_EQ(S_OK, sink->SetFileName(path.wstring().c_str(), nullptr));

    ASSERT_GE(control_->Run(), 0);
    // The wait makes sure that all samples have gone through before the graph is stopped.
    ASSERT_TRUE(WaitForEvent(EC_COMPLETE));
    control_->Stop();

    AviContents avi;
    ASSERT_TRUE(ReadBack(path.string(), &avi));
    EXPECT_EQ(c.frames > 0 ? 1 : 0, avi.videoStreams);
    EXPECT_EQ(c.audioChunks > 0 ? 1 : 0, avi.audioStreams);
    if (c.frames > 0) {
      EXPECT_EQ(kW, avi.width);
      EXPECT_EQ(kH, avi.height);
      // Must be an ASSERT, since the loop below indexes avi.frames up to c.frames.
      ASSERT_EQ(static_cast<size_t>(c.frames), avi.frames.size());
      for (int i = 0; i < c.frames; ++i) {
        EXPECT_EQ(TopDown(FramePattern(i, FrameBytes(kW, kH, c.bits)), kW, kH, c.bits), avi.frames[i]) << "frame " << i;
      }
    }
    if (c.audioChunks > 0) {
      EXPECT_EQ(44100, avi.sampleRate);
      EXPECT_EQ(2, avi.channels);
      // Audio is compared as one run of bytes, so it does not matter how the demuxer cuts it into
      // packets.
      std::vector<BYTE> sent;
      for (int i = 0; i < c.audioChunks; ++i) {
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
  // With this flag set up, the source delivers its samples and then waits instead of sending end
  // of stream. The script is copied into the source, but the shared pointer keeps both sides on
  // one flag.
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
  ATL::CComPtr<IFileSinkFilter> sink;
  ASSERT_EQ(S_OK, writer->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&sink)));
  ASSERT_EQ(S_OK, sink->SetFileName(path.wstring().c_str(), nullptr));
  ASSERT_GE(control_->Run(), 0);
  // The number of polls is bounded, so a source that never gets there fails the next assertion
  // instead of hanging the test.
  for (int i = 0; i < 200000 && !*held; ++i) Sleep(1);
  ASSERT_TRUE(*held);
  // No end of stream was sent, so the graph must not have reported completion.
  EXPECT_EQ(0, DrainCount(EC_COMPLETE));
  ASSERT_GE(control_->Stop(), 0);

  AviContents avi;
  ASSERT_TRUE(ReadBack(path.string(), &avi));
  ASSERT_EQ(5u, avi.frames.size());
  // The last frame is the one most likely to be lost by an early stop.
  EXPECT_EQ(TopDown(FramePattern(4, FrameBytes(kW, kH)), kW, kH, 24), avi.frames[4]);
}

// DV frames made by FFmpeg's own DV encoder (NTSC, 720 x 480).
std::vector<std::vector<BYTE>> EncodeDvFrames(int count) {
  std::vector<std::vector<BYTE>> frames;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_DVVIDEO);
  if (codec == nullptr) return frames;
  AVCodecContext* enc = avcodec_alloc_context3(codec);
  enc->width = 720;
  enc->height = 480;
  enc->pix_fmt = AV_PIX_FMT_YUV411P;
  // 1001 / 30000 s is 333667 units of 100 ns when rounded, the sample duration the DV test uses.
  enc->time_base = AVRational{1001, 30000};
  AVFrame* picture = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  if (avcodec_open2(enc, codec, nullptr) >= 0) {
    picture->format = enc->pix_fmt;
    picture->width = enc->width;
    picture->height = enc->height;
    av_frame_get_buffer(picture, 0);
    for (int i = 0; i < count; ++i) {
      // The encoder may still hold a reference to the previous picture; in that case this gives
      // the frame a buffer of its own before it is overwritten.
      av_frame_make_writable(picture);
      for (int p = 0; p < 3; ++p) {
        // In 4:1:1 the chroma planes have a quarter of the width, 720 / 4 = 180, and the full
        // height.
        const int w = p == 0 ? 720 : 180;
        for (int y = 0; y < 480; ++y) {
          for (int x = 0; x < w; ++x) {
            // The luma sum wraps at 256: x = 200, y = 100 in picture 0 gives 300, stored as 44.
            // Chroma is flat but differs between pictures.
            picture->data[p][y * picture->linesize[p] + x] = static_cast<uint8_t>(p == 0 ? x + y + i * 40 : 128 + i);
          }
        }
      }
      picture->pts = i;
      if (avcodec_send_frame(enc, picture) < 0) break;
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
  // The scripts below use this size for sampleBytes and biSizeImage, so it is confirmed first.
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
      s.type.AllocFormatBuffer(32);  // DVINFO, all zero: 60 fields
    } else {
      s.type.majortype = MEDIATYPE_Video;
      s.type.formattype = FORMAT_VideoInfo;
      auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(s.type.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
      vih->AvgTimePerFrame = 333667;
      vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
      vih->bmiHeader.biWidth = 720;
      vih->bmiHeader.biHeight = 480;
      vih->bmiHeader.biPlanes = 1;
      vih->bmiHeader.biBitCount = 24;
      // The first field of a FOURCC-based subtype GUID is the FOURCC itself, which is what
      // biCompression takes.
      vih->bmiHeader.biCompression = MEDIASUBTYPE_dvsd.Data1;
      vih->bmiHeader.biSizeImage = 120000;
    }
    s.count = 3;
    s.sampleBytes = 120000;
    s.duration = 333667;
    // The lambda keeps its own copy of the frames, independent of the local vector.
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
    ATL::CComPtr<IFileSinkFilter> sink;
    ASSERT_EQ(S_OK, writer->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&sink)));
    ASSERT_EQ(S_OK, sink->SetFileName(path.wstring().c_str(), nullptr));
    ASSERT_GE(control_->Run(), 0);
    ASSERT_TRUE(WaitForEvent(EC_COMPLETE));
    control_->Stop();

    AviContents avi;
    ASSERT_TRUE(ReadBack(path.string(), &avi));
    EXPECT_EQ(AV_CODEC_ID_DVVIDEO, avi.videoCodec);
    EXPECT_EQ(720, avi.width);
    EXPECT_EQ(480, avi.height);
    // Compares the stored packets byte for byte, so any re-encoding or padding would show.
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
  // The enumerator allocates the media type and the caller owns it, hence DeleteMediaType below.
  ASSERT_EQ(S_OK, types->Next(1, &mt, nullptr));
  EXPECT_TRUE(IsEqualGUID(MEDIATYPE_Stream, mt->majortype));
  EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_Avi, mt->subtype));
  DeleteMediaType(mt);
  // Something the muxer cannot write is refused at the input.
  SourceScript odd = VideoScript(1, kW, kH);
  // Only the bit count is altered; the subtype still says RGB24, so the muxer has to look into the
  // format block to refuse it.
  reinterpret_cast<VIDEOINFOHEADER*>(odd.type.Format())->bmiHeader.biBitCount = 13;
  ATL::CComPtr<IBaseFilter> source = MakeSource(odd);
  Add(source, L"Odd");
  EXPECT_FALSE(SUCCEEDED(Connect(source, mux)));
}

TEST_F(AviMuxTest, ConfigurationRoundTrips) {
  // The settings are tested on the filter alone, without adding it to the graph.
  ATL::CComPtr<IConfigAviMux> config = Create<IConfigAviMux>(CLSID_AviDest);
  ASSERT_NE(nullptr, config.p);
  ATL::CComPtr<IConfigInterleaving> interleaving;
  ASSERT_EQ(S_OK, config->QueryInterface(IID_IConfigInterleaving, reinterpret_cast<void**>(&interleaving)));
  ASSERT_EQ(S_OK, config->SetOutputCompatibilityIndex(TRUE));
  // Each variable starts out different from the value expected, so a getter that writes nothing is
  // caught.
  BOOL old = FALSE;
  ASSERT_EQ(S_OK, config->GetOutputCompatibilityIndex(&old));
  EXPECT_TRUE(old);
  ASSERT_EQ(S_OK, config->SetMasterStream(1));
  LONG master = -1;
  ASSERT_EQ(S_OK, config->GetMasterStream(&master));
  EXPECT_EQ(1, master);
  EXPECT_EQ(E_INVALIDARG, config->SetMasterStream(-2));
  ASSERT_EQ(S_OK, interleaving->put_Mode(INTERLEAVE_NONE));
  InterleavingMode mode = INTERLEAVE_FULL;
  ASSERT_EQ(S_OK, interleaving->get_Mode(&mode));
  EXPECT_EQ(INTERLEAVE_NONE, mode);
  // 7 lies outside the InterleavingMode values.
  EXPECT_EQ(E_INVALIDARG, interleaving->put_Mode(static_cast<InterleavingMode>(7)));
}

}  // namespace
}  // namespace zel_test
