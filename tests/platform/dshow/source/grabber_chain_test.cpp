// The media-file path end to end: the graph manager connects a file's source to a Sample Grabber
// that asks for RGB24 (the splitter and decoder found by registration), the grabber hands every
// frame to its callback, and the graph reports completion.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <dshow.h>
#include <qedit.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <atomic>
#include <cstdlib>

#include "../render/render_test_support.h"
#include "control/clock.h"
#include "source_graph.h"
#include "support/filter_helpers.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace {

class CountingCallback : public zel_test::BufferCallback {
 public:
  STDMETHODIMP BufferCB(double, BYTE*, LONG length) override {
    ++frames;
    bytes = length;
    return S_OK;
  }
  std::atomic<int> frames{0};
  std::atomic<LONG> bytes{0};
};

struct ChainCase {
  const char* name;
  const char* file;
  const char* container;  // "" for the uncompressed AVI
  const char* video;
};

// gtest finds this by argument-dependent lookup and prints the case name instead of the raw bytes
// of the struct.
void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

// A graph of the file's source, the filters intelligent connection picks, a Sample Grabber
// that asks for RGB24 and a Null Renderer.
class GrabberGraphTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    zel_control::SetClockScale(20);  // the renderer waits for each frame's time on the clock
  }
  void TearDown() override {
    grabber_.Release();
    graph_.Release();
    zel_control::ResetClock();
    CoUninitialize();
  }

  void BuildChain(const std::filesystem::path& path, ISampleGrabberCB* callback) {
    graph_.Release();
    grabber_.Release();
    ASSERT_EQ(graph_.CoCreateInstance(CLSID_FilterGraph), S_OK);
    ATL::CComPtr<IBaseFilter> grabberFilter, nullRenderer;
    ASSERT_EQ(grabberFilter.CoCreateInstance(CLSID_SampleGrabber), S_OK);
    ASSERT_EQ(nullRenderer.CoCreateInstance(CLSID_NullRenderer), S_OK);
    grabber_ = grabberFilter;
    ASSERT_NE(grabber_, nullptr);
    AM_MEDIA_TYPE want{};
    want.majortype = MEDIATYPE_Video;
    want.subtype = MEDIASUBTYPE_RGB24;
    want.formattype = FORMAT_VideoInfo;
    ASSERT_EQ(grabber_->SetMediaType(&want), S_OK);
    ASSERT_EQ(grabber_->SetCallback(callback, 1), S_OK);
    ASSERT_EQ(graph_->AddFilter(grabberFilter, L"Grabber"), S_OK);
    ASSERT_EQ(graph_->AddFilter(nullRenderer, L"Null Renderer"), S_OK);
    ATL::CComPtr<IBaseFilter> source;
    ASSERT_EQ(graph_->AddSourceFilter(path.wstring().c_str(), path.wstring().c_str(), &source), S_OK);
    ASSERT_EQ(graph_->Connect(zel_test::PinsOf(source, PINDIR_OUTPUT).at(0),
                              zel_test::PinsOf(grabberFilter, PINDIR_INPUT).at(0)),
              S_OK);
    // An in-place filter's output connects once its input has.
    ASSERT_EQ(graph_->Connect(zel_test::PinsOf(grabberFilter, PINDIR_OUTPUT).at(0),
                              zel_test::PinsOf(nullRenderer, PINDIR_INPUT).at(0)),
              S_OK);
  }

  // Runs the graph to its end.
  void Play() {
    ATL::CComQIPtr<IMediaControl> control(graph_);
    ATL::CComQIPtr<IMediaEvent> events(graph_);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    LONG code = 0;
    EXPECT_EQ(events->WaitForCompletion(30000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    control->Stop();
  }

  zel_test::TempDir dir_;
  ATL::CComPtr<IGraphBuilder> graph_;
  ATL::CComQIPtr<ISampleGrabber> grabber_;
};

class GrabberChainTest : public GrabberGraphTest, public testing::WithParamInterface<ChainCase> {
 protected:
  CountingCallback callback_;  // outlives the graph, which TearDown releases
};

TEST_P(GrabberChainTest, EveryFrameReachesTheGrabberAsRgb24) {
  const ChainCase& c = GetParam();
  zel_test::MediaFile f =
      std::string(c.container).empty()
          ? zel_test::WriteUncompressedAvi(dir_.path(), c.file, {32, 16, 25, 12}, false)
          : zel_test::WriteCompressed(dir_.path(), c.file, c.container, c.video, "", {32, 16, 25, 12});
  if (f.skipped) GTEST_SKIP() << f.error;
  ASSERT_TRUE(f.written) << f.error;

  ASSERT_NO_FATAL_FAILURE(BuildChain(f.path, &callback_));
  AM_MEDIA_TYPE got{};
  ASSERT_EQ(grabber_->GetConnectedMediaType(&got), S_OK);
  EXPECT_TRUE(IsEqualGUID(got.subtype, MEDIASUBTYPE_RGB24));
  FreeMediaType(got);

  ASSERT_NO_FATAL_FAILURE(Play());
  EXPECT_EQ(callback_.frames, f.video.frames);
  EXPECT_EQ(callback_.bytes, static_cast<LONG>(((32 * 3 + 3) & ~3) * 16));
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Fixtures, GrabberChainTest,
                         testing::Values(ChainCase{"avi_uncompressed", "a.avi", "", ""},
                                         ChainCase{"mp4_mpeg4", "a.mp4", "mp4", "mpeg4"},
                                         ChainCase{"mkv_mjpeg", "a.mkv", "matroska", "mjpeg"},
                                         ChainCase{"wmv_wmv2", "a.wmv", "asf", "wmv2"}),
                         [](const testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

// What FFmpeg makes of an uncompressed file: each frame decoded by its raw video decoder and
// turned into top-down BGR24 by libswscale with the converter's own flags.
std::vector<std::vector<uint8_t>> FfmpegBgr24Frames(const std::filesystem::path& path, int* width, int* height) {
  std::vector<std::vector<uint8_t>> frames;
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return frames;
  AVCodecContext* dec = nullptr;
  SwsContext* sws = nullptr;
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  const AVCodec* codec = nullptr;
  const int stream = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (stream >= 0 && (dec = avcodec_alloc_context3(codec)) != nullptr &&
      avcodec_parameters_to_context(dec, fmt->streams[stream]->codecpar) >= 0 && avcodec_open2(dec, codec, nullptr) >= 0) {
    *width = dec->width;
    *height = dec->height;
    while (av_read_frame(fmt, pkt) >= 0) {
      if (pkt->stream_index == stream && avcodec_send_packet(dec, pkt) >= 0 && avcodec_receive_frame(dec, frame) >= 0) {
        sws = sws_getCachedContext(sws, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                   frame->width, frame->height, AV_PIX_FMT_BGR24, SWS_POINT | SWS_ACCURATE_RND,
                                   nullptr, nullptr, nullptr);
        std::vector<uint8_t> bgr(static_cast<size_t>(frame->width) * frame->height * 3);
        uint8_t* dst[4] = {bgr.data(), nullptr, nullptr, nullptr};
        int dstStride[4] = {frame->width * 3, 0, 0, 0};
        if (sws != nullptr) sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
        frames.push_back(std::move(bgr));
        av_frame_unref(frame);
      }
      av_packet_unref(pkt);
    }
  }
  sws_freeContext(sws);
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&dec);
  avformat_close_input(&fmt);
  return frames;
}

// Each raw YUV layout an AVI carries plays through the Color Space Converter into an RGB24
// grabber, and every picture matches FFmpeg's own reading of the file (planes in their order,
// rows the right way up, odd sizes with their rounded-up chroma).
class RawYuvAviTest : public GrabberGraphTest {};

TEST_F(RawYuvAviTest, EachLayoutPlaysThroughTheConverterAsFfmpegReadsIt) {
  struct Case {
    const char* fourcc;
    int width, height;
    bool cut;  // the file ends inside its fourth frame: three whole frames play, then the end
  };
  const Case cases[] = {{"YUY2", 32, 16, false}, {"UYVY", 32, 16, false}, {"I420", 32, 16, false},
                        {"IYUV", 32, 16, false}, {"YV12", 32, 16, false}, {"NV12", 32, 16, false},
                        {"YUY2", 33, 17, false}, {"I420", 33, 17, false}, {"NV12", 33, 17, false},
                        {"YUY2", 32, 16, true},  {"I420", 33, 17, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fourcc) + " " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                 (c.cut ? " cut" : ""));
    const std::string name =
        std::string(c.fourcc) + "_" + std::to_string(c.width) + (c.cut ? "_cut" : "") + ".avi";
    zel_test::MediaFile f = zel_test::WriteYuvAvi(dir_.path(), name, c.fourcc, {c.width, c.height, 25, 5});
    if (f.skipped) {
      ADD_FAILURE() << f.error;  // every one of these FOURCCs goes into an AVI with FFmpeg
      continue;
    }
    ASSERT_TRUE(f.written) << f.error;
    if (c.cut) {
      // Off go the index (eight bytes and 16 per frame), the fifth frame and half the fourth,
      // each frame with its chunk header.
      const bool packed = std::string(c.fourcc) == "YUY2" || std::string(c.fourcc) == "UYVY";
      const auto frame = static_cast<std::uintmax_t>(
          packed ? ((c.width + 1) / 2) * 4 * c.height
                 : c.width * c.height + 2 * ((c.width + 1) / 2) * ((c.height + 1) / 2));
      const std::uintmax_t padded = (frame + 1) & ~std::uintmax_t{1};
      std::filesystem::resize_file(f.path, std::filesystem::file_size(f.path) - (8 + 16 * 5) - (8 + padded) - padded / 2);
    }
    int width = 0, height = 0;
    const auto expected = FfmpegBgr24Frames(f.path, &width, &height);
    ASSERT_EQ(c.cut ? 3u : 5u, expected.size());
    ASSERT_EQ(c.width, width);
    ASSERT_EQ(c.height, height);

    ATL::CComPtr<zel_test::RecordingCallback> callback;
    callback.Attach(new zel_test::RecordingCallback());  // a new object comes with its reference
    ASSERT_NO_FATAL_FAILURE(BuildChain(f.path, callback));
    ATL::CComPtr<IBaseFilter> converter;
    EXPECT_EQ(graph_->FindFilterByName(L"Color Space Converter", &converter), S_OK);
    ATL::CComPtr<IBaseFilter> splitter;
    ASSERT_EQ(graph_->FindFilterByName(L"AVI Splitter", &splitter), S_OK);
    const CMediaType pinType = zel_test::ConnectionType(zel_test::PinsOf(splitter, PINDIR_OUTPUT).at(0));
    DWORD fourcc = 0;
    std::memcpy(&fourcc, c.fourcc, 4);  // a FOURCC is its four characters in file order
    EXPECT_EQ(fourcc, pinType.subtype.Data1);

    ASSERT_NO_FATAL_FAILURE(Play());
    const auto calls = callback->Calls();
    ASSERT_EQ(expected.size(), calls.size());
    const size_t stride = (static_cast<size_t>(c.width) * 3 + 3) & ~size_t{3};
    for (size_t i = 0; i < calls.size(); ++i) {
      ASSERT_EQ(stride * c.height, calls[i].bytes.size());
      int worst = 0;
      for (int y = 0; y < c.height; ++y) {
        // The grabber's RGB24 rows are bottom-up.
        const uint8_t* got = calls[i].bytes.data() + static_cast<size_t>(c.height - 1 - y) * stride;
        const uint8_t* want = expected[i].data() + static_cast<size_t>(y) * c.width * 3;
        for (int x = 0; x < c.width * 3; ++x) worst = std::max(worst, std::abs(got[x] - want[x]));
      }
      EXPECT_LE(worst, 6) << "frame " << i;  // the converter's tolerance for YUV
    }
  }
}

}  // namespace
