// The filters that feed the stream buffer from devices: "MPEG2 Video Analyzer" passes MPEG-2
// video through untouched, "DV Encoder" turns RGB24 and YUY2 pictures into DV that FFmpeg
// decodes as PAL or NTSC, with the IDVEnc codes it takes and answers.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <dshow.h>
#include <dvdmedia.h>

#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "platform/dshow/render/render_test_support.h"
#include "platform/dshow/source/test_sink.h"

namespace {

using zel_test::CreateFilter;
using zel_test::NthPin;

// Runs one filter at a time between a scripted source and a sink that keeps the samples, then
// compares what came out with what went in. RunThrough builds and plays the graph, leaves the
// output's media type in the fixture and hands the samples to the caller. The analyzer gets
// packets from FFmpeg's MPEG-2 encoder, while the DV encoder gets half-white pictures whose output
// DecodeDv reduces to a picture size and two brightness means. The last test calls IDVEnc on an
// encoder without any graph.
class SbeFilters : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED)); }
  void TearDown() override { CoUninitialize(); }

  // source -> filter -> test sink, run until the end of the stream; false when a link refuses.
  bool RunThrough(zel_test::SourceScript script, IBaseFilter* filter, const GUID& major,
                  std::vector<zel_test::ReceivedSample>* out) {
    // Assigning the member releases the graph of an earlier run, so a test can call this
    // repeatedly.
    graph = CreateFilter<IGraphBuilder>(CLSID_FilterGraph);
    ATL::CComPtr<IBaseFilter> source = zel_test::MakeSource(std::move(script));
    zel_test::TestSink* sink = nullptr;
    ATL::CComPtr<IBaseFilter> sinkFilter = zel_test::TestSink::Create(major, &sink);
    EXPECT_EQ(S_OK, graph->AddFilter(source, L"Source"));
    EXPECT_EQ(S_OK, graph->AddFilter(filter, L"Filter"));
    EXPECT_EQ(S_OK, graph->AddFilter(sinkFilter, L"Sink"));
    // A refused link returns before anything runs, with `out` and `connected` left as they were.
    // Tests of unsuitable input rely on that false.
    if (graph->ConnectDirect(NthPin(source, PINDIR_OUTPUT), NthPin(filter, PINDIR_INPUT), nullptr) != S_OK) return false;
    if (graph->ConnectDirect(NthPin(filter, PINDIR_OUTPUT), sink->Input(), nullptr) != S_OK) return false;
    // Without a clock nothing waits for a sample's presentation time, so the stream runs as fast
    // as the filters can pass it on.
    ATL::CComQIPtr<IMediaFilter>(graph)->SetSyncSource(nullptr);
    ATL::CComQIPtr<IMediaControl> control(graph);
    // Run may answer S_FALSE while the graph is still changing state, which is a success too.
    EXPECT_TRUE(SUCCEEDED(control->Run()));
    EXPECT_TRUE(sink->WaitForEndOfStream());
    // Stopping ends delivery before the samples are read. The pins stay connected, so the media
    // type can still be asked for.
    control->Stop();
    connected = sink->Connection();
    *out = sink->Samples();
    return true;
  }

  ATL::CComPtr<IGraphBuilder> graph;
  CMediaType connected;
};

// ---- MPEG2 Video Analyzer ---------------------------------------------------------------------

// Real MPEG-2 video: a few frames from FFmpeg's encoder, one packet a sample.
std::vector<std::vector<BYTE>> Mpeg2Frames(int n) {
  std::vector<std::vector<BYTE>> out;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG2VIDEO);
  // An empty result makes the caller's check for six frames fail, instead of crashing on a null
  // codec.
  if (codec == nullptr) return out;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->width = 64;
  ctx->height = 48;
  ctx->pix_fmt = AV_PIX_FMT_YUV420P;
  ctx->time_base = {1, 25};
  ctx->gop_size = 3;
  // Without B-frames the packets leave in picture order, so packet i belongs to time i / 25 s, as
  // the test assumes when it compares start times.
  ctx->max_b_frames = 0;
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  if (avcodec_open2(ctx, codec, nullptr) == 0) {
    frame->format = ctx->pix_fmt;
    frame->width = ctx->width;
    frame->height = ctx->height;
    av_frame_get_buffer(frame, 0);
    // Takes one turn more than there are pictures: for n = 6, turns 0 to 5 send a picture and turn
    // 6 sends null, which makes the encoder give up whatever it still holds.
    for (int i = 0; i <= n; ++i) {
      if (i < n) {
        // The encoder may still refer to the previous picture's buffer; this makes a private copy
        // in that case before the planes are overwritten.
        av_frame_make_writable(frame);
        // Each picture is one flat grey, 40 for the first and 190 for the sixth. The chroma planes
        // have 24 rows because 4:2:0 halves the height of 48. Values fit a byte up to i = 7.
        for (int p = 0; p < 3; ++p) std::memset(frame->data[p], 40 + 30 * i, frame->linesize[p] * (p ? 24 : 48));
        frame->pts = i;
      }
      avcodec_send_frame(ctx, i < n ? frame : nullptr);
      while (avcodec_receive_packet(ctx, packet) == 0) {
        out.emplace_back(packet->data, packet->data + packet->size);
        // The packet is reused in the next turn, so its data is released once the bytes have been
        // copied.
        av_packet_unref(packet);
      }
    }
  }
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  return out;
}

TEST_F(SbeFilters, TheAnalyzerPassesMpeg2VideoThroughUntouched) {
  const std::vector<std::vector<BYTE>> frames = Mpeg2Frames(6);
  ASSERT_EQ(6u, frames.size());
  zel_test::SourceScript script;
  script.type.InitMediaType();
  script.type.SetType(&MEDIATYPE_Video);
  script.type.SetSubtype(&MEDIASUBTYPE_MPEG2_VIDEO);
  script.type.SetFormatType(&FORMAT_MPEG2Video);
  auto* info = reinterpret_cast<MPEG2VIDEOINFO*>(script.type.AllocFormatBuffer(sizeof(MPEG2VIDEOINFO)));
  // Zeroing also leaves cbSequenceHeader at 0, so the media type itself announces no sequence
  // header.
  std::memset(info, 0, sizeof *info);
  info->hdr.AvgTimePerFrame = UNITS / 25;
  info->hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info->hdr.bmiHeader.biWidth = 64;
  info->hdr.bmiHeader.biHeight = 48;
  script.count = static_cast<int>(frames.size());
  // Packets differ in size, so the buffers are made for the largest one.
  for (const auto& f : frames) script.sampleBytes = std::max<LONG>(script.sampleBytes, static_cast<LONG>(f.size()));
  script.duration = UNITS / 25;
  // The lambda holds its own copy of the frames and does not depend on the local vector's
  // lifetime.
  script.fill = [frames](int i) { return frames[static_cast<size_t>(i)]; };

  ATL::CComPtr<IBaseFilter> analyzer = CreateFilter(CLSID_Mpeg2VideoStreamAnalyzer);
  std::vector<zel_test::ReceivedSample> got;
  ASSERT_TRUE(RunThrough(script, analyzer, MEDIATYPE_Video, &got));
  EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_MPEG2_VIDEO, *connected.Subtype()));
  ASSERT_EQ(frames.size(), got.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i], got[i].bytes) << i;
    // Multiplying before dividing keeps the time exact: frame 3 starts at 3 * 10000000 / 25 =
    // 1200000.
    EXPECT_EQ(static_cast<REFERENCE_TIME>(i) * UNITS / 25, got[i].start) << i;
  }

  // Anything else is not for it.
  std::vector<zel_test::ReceivedSample> none;
  EXPECT_FALSE(RunThrough(zel_test::VideoScript(2, 16, 16), CreateFilter(CLSID_Mpeg2VideoStreamAnalyzer),
                          MEDIATYPE_Video, &none));
}

// ---- DV Encoder -------------------------------------------------------------------------------

CMediaType Yuy2Type(LONG width, LONG height, REFERENCE_TIME frame) {
  // Starts from a 16-bit RGB type, which has the same two bytes a pixel, and rewrites what tells
  // YUY2 apart: the subtype, the compression code and the sizes. For 640 x 480 the image takes
  // 614400 bytes.
  CMediaType mt = zel_test::VideoType(width, height, 16, frame);
  mt.SetSubtype(&MEDIASUBTYPE_YUY2);
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.Format());
  // The first field of a FOURCC subtype's GUID is the FOURCC itself.
  vih->bmiHeader.biCompression = MEDIASUBTYPE_YUY2.Data1;
  vih->bmiHeader.biSizeImage = static_cast<DWORD>(width * height * 2);
  mt.SetSampleSize(vih->bmiHeader.biSizeImage);
  return mt;
}

// Pictures white in their top half and black in their bottom half, as shown.
zel_test::SourceScript HalfWhite(bool yuy2, LONG width, LONG height, REFERENCE_TIME frame, int count) {
  zel_test::SourceScript s;
  s.type = yuy2 ? Yuy2Type(width, height, frame) : zel_test::VideoType(width, height, 24, frame);
  s.count = count;
  s.duration = frame;
  s.sampleBytes = static_cast<LONG>(s.type.GetSampleSize());
  const LONG stride = yuy2 ? width * 2 : zel_test::FrameBytes(width, 1);
  s.fill = [=](int) {
    std::vector<BYTE> b(static_cast<size_t>(stride * height));
    for (LONG row = 0; row < height; ++row) {
      // RGB rows are stored bottom-up, YUY2 rows top-down.
      const bool top = yuy2 ? row < height / 2 : row >= height / 2;
      BYTE* p = b.data() + row * stride;
      // Four YUY2 bytes hold two pixels as Y, U, Y, V, so a row needs half as many steps as it has
      // pixels.
      for (LONG x = 0; x < (yuy2 ? width / 2 : width); ++x) {
        if (yuy2) {
          // Video-range white and black; with both chroma bytes at 128 the pixels have no colour.
          const BYTE y = top ? 235 : 16;
          p[4 * x] = y, p[4 * x + 1] = 128, p[4 * x + 2] = y, p[4 * x + 3] = 128;
        } else {
          std::memset(p + 3 * x, top ? 255 : 0, 3);
        }
      }
    }
    return b;
  };
  return s;
}

struct Decoded {
  int frames = 0, width = 0, height = 0;
  double topLuma = 0, bottomLuma = 0;  // of the last frame
};

// Decodes the samples one after another with a single decoder and measures the luma plane. Size
// and brightness are overwritten by each frame, so they describe the last one, while the count
// covers all.
Decoded DecodeDv(const std::vector<zel_test::ReceivedSample>& samples) {
  Decoded d;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVVIDEO);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  AVFrame* frame = av_frame_alloc();
  AVPacket* packet = av_packet_alloc();
  if (avcodec_open2(ctx, codec, nullptr) == 0) {
    for (const auto& s : samples) {
      // FFmpeg's packet field is not const. The packet only borrows the sample's bytes, which must
      // outlive the call that sends them.
      packet->data = const_cast<uint8_t*>(s.bytes.data());
      packet->size = static_cast<int>(s.bytes.size());
      // A sample the decoder rejects is skipped, and shows up as a frame count that is too low.
      if (avcodec_send_packet(ctx, packet) < 0) continue;
      while (avcodec_receive_frame(ctx, frame) == 0) {
        ++d.frames;
        d.width = frame->width;
        d.height = frame->height;
        auto mean = [&](int from, int to) {
          double sum = 0;
          for (int y = from; y < to; ++y) {
            for (int x = 0; x < frame->width; ++x) sum += frame->data[0][y * frame->linesize[0] + x];
          }
          return sum / ((to - from) * frame->width);
        };
        d.topLuma = mean(16, frame->height / 2 - 16);
        d.bottomLuma = mean(frame->height / 2 + 16, frame->height - 16);
        av_frame_unref(frame);
      }
    }
  }
  av_packet_free(&packet);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
  return d;
}

TEST_F(SbeFilters, TheDvEncoderMakesDvOfTheStandardFFmpegDecodes) {
  struct Case {
    const char* what;
    bool yuy2;
    LONG width, height;
    REFERENCE_TIME frame;
    int standard;  // put before the connection; 0: none
    // Expected lines: 576 for PAL, 480 for NTSC. The cases show what decides: 25 fps gives PAL for
    // a 320 x 240 picture, a PAL-sized picture stays PAL even at 30 fps, and a standard that was
    // put outweighs 25 fps.
    int height_out;
  } cases[] = {
      {"RGB24 at 25 fps", false, 320, 240, 400000, 0, 576},
      {"YUY2 at 30 fps", true, 640, 480, 333667, 0, 480},
      {"RGB24 PAL-sized at 30 fps", false, 720, 576, 333667, 0, 576},
      {"RGB24 at 25 fps, NTSC put", false, 176, 144, 400000, DVENCODERVIDEOFORMAT_NTSC, 480},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ATL::CComPtr<IBaseFilter> encoder = CreateFilter(CLSID_DVVideoEnc);
    ATL::CComQIPtr<IDVEnc> dv(encoder);
    ASSERT_NE(nullptr, dv.p);
    if (c.standard != 0) {
      ASSERT_EQ(S_OK, dv->put_IFormatResolution(c.standard, DVENCODERFORMAT_DVSD, DVENCODERRESOLUTION_720x480, FALSE,
                                                nullptr));
    }
    std::vector<zel_test::ReceivedSample> got;
    ASSERT_TRUE(RunThrough(HalfWhite(c.yuy2, c.width, c.height, c.frame, 5), encoder, MEDIATYPE_Video, &got));
    EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_dvsd, *connected.Subtype()));
    ASSERT_EQ(5u, got.size());
    // A DV frame has a fixed size: 12 sequences of 150 blocks of 80 bytes make 144000 for PAL, and
    // 10 sequences make 120000 for NTSC.
    const size_t bytes = c.height_out == 576 ? 144000 : 120000;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(bytes, got[i].bytes.size()) << i;
      // DV codes each frame without reference to others, so every sample is a sync point.
      EXPECT_TRUE(got[i].sync) << i;
      EXPECT_EQ(static_cast<REFERENCE_TIME>(i) * c.frame, got[i].start) << "the input's times";
    }
    const Decoded d = DecodeDv(got);
    EXPECT_EQ(5, d.frames);
    EXPECT_EQ(720, d.width);
    EXPECT_EQ(c.height_out, d.height);
    // White decodes near 235 and black near 16; the limits of 200 and 40 leave room for
    // compression loss and still catch a picture turned upside down.
    EXPECT_GT(d.topLuma, 200) << "the top stays on top";
    EXPECT_LT(d.bottomLuma, 40);
    int video = 0, format = 0, resolution = 0;
    DVINFO info{};
    ASSERT_EQ(S_OK, dv->get_IFormatResolution(&video, &format, &resolution, TRUE, &info));
    EXPECT_EQ(c.height_out == 576 ? DVENCODERVIDEOFORMAT_PAL : DVENCODERVIDEOFORMAT_NTSC, video);
    EXPECT_EQ(c.height_out == 576, (info.dwDVVAuxSrc & (1u << 21)) != 0) << "50 fields a second";
  }
}

TEST_F(SbeFilters, TheDvEncoderTakesTheRealCodesAndRefusesOthers) {
  ATL::CComPtr<IBaseFilter> encoder = CreateFilter(CLSID_DVVideoEnc);
  ATL::CComQIPtr<IDVEnc> dv(encoder);
  ASSERT_NE(nullptr, dv.p);
  int video = 0, format = 0, resolution = 0;
  ASSERT_EQ(S_OK, dv->get_IFormatResolution(&video, &format, &resolution, FALSE, nullptr));
  EXPECT_EQ(DVENCODERVIDEOFORMAT_NTSC, video) << "without an input";
  EXPECT_EQ(DVENCODERFORMAT_DVSD, format);
  EXPECT_EQ(DVENCODERRESOLUTION_720x480, resolution);
  // The codes are plain numbers, so the cases hold the interface's values fixed and not just its
  // names. DVHD and DVSL are known but answer E_NOTIMPL; the codes just outside each accepted
  // range answer E_INVALIDARG.
  const struct {
    int video, format, resolution;
    HRESULT hr;
  } cases[] = {
      {2001, 2007, 2013, S_OK},  // PAL, DVSD, 360 x 240
      {2000, 2007, 2015, S_OK},  // NTSC, DVSD, 88 x 60
      {2001, 2008, 2012, E_NOTIMPL},  // DVHD
      {2001, 2009, 2012, E_NOTIMPL},  // DVSL
      {2001, 2010, 2019, E_INVALIDARG},  // every bit of the flags set
      {1999, 2007, 2012, E_INVALIDARG},
      {2002, 2007, 2012, E_INVALIDARG},
      {2000, 2006, 2012, E_INVALIDARG},
      {2000, 2007, 2011, E_INVALIDARG},
      {2000, 2007, 2016, E_INVALIDARG},
  };
  int lastVideo = DVENCODERVIDEOFORMAT_NTSC, lastResolution = DVENCODERRESOLUTION_720x480;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.video << " " << c.format << " " << c.resolution);
    EXPECT_EQ(c.hr, dv->put_IFormatResolution(c.video, c.format, c.resolution, FALSE, nullptr));
    // These two follow what the encoder should hold. After the second case they stay at 2000 and
    // 2015, and the eight refusals that follow are each checked against that pair.
    if (c.hr == S_OK) lastVideo = c.video, lastResolution = c.resolution;
    ASSERT_EQ(S_OK, dv->get_IFormatResolution(&video, &format, &resolution, FALSE, nullptr));
    EXPECT_EQ(lastVideo, video) << "a refusal changes nothing";
    EXPECT_EQ(DVENCODERFORMAT_DVSD, format);
    EXPECT_EQ(lastResolution, resolution);
  }
  // TRUE asks for the DVINFO as well, so its pointer is required. With FALSE the same null was
  // accepted above.
  EXPECT_EQ(E_POINTER, dv->get_IFormatResolution(&video, &format, &resolution, TRUE, nullptr));
  EXPECT_EQ(E_POINTER, dv->get_IFormatResolution(nullptr, &format, &resolution, FALSE, nullptr));
}

}  // namespace
