// The platform's video decoder behind the MPEG-2 demultiplexer's "Video" pin: it takes the
// fixed MPEG-2 type a capture graph gives that pin (an MPEG2VIDEOINFO naming no picture size),
// one with a size and one whose sequence header gives it, and decodes every frame of a program
// stream FFmpeg wrote into pictures of the agreed size, or, when the type named none, of the
// stream's own size; a block too short is refused.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <bdaiface.h>
#include <dshow.h>
#include <dvdmedia.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "platform/dshow/mpeg2/mpeg2_pin_types.h"
#include "platform/dshow/source/test_sink.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace {

// The sequence header of an MPEG video stream in a file: its start code and the 8 bytes after
// it (size, aspect, rate, bit rate; no matrices follow in what FFmpeg writes by default).
std::vector<BYTE> SequenceHeader(const std::string& file) {
  const std::string code("\x00\x00\x01\xB3", 4);
  const size_t at = file.find(code);
  if (at == std::string::npos || at + 12 > file.size()) return {};
  return std::vector<BYTE>(file.begin() + static_cast<long>(at), file.begin() + static_cast<long>(at) + 12);
}

class Mpeg2DecodeTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), 0); }
  void TearDown() override { CoUninitialize(); }

  struct Result {
    HRESULT connected = E_FAIL;
    int width = 0, height = 0;  // agreed at connection
    std::vector<zel_test::ReceivedSample> frames;
  };

  // file -> demultiplexer ("Video" of `type`, stream 0xE0) -> video decoder -> sink, played to
  // its end.
  Result Play(const std::filesystem::path& file, const CMediaType& type) {
    Result r;
    ATL::CComPtr<IGraphBuilder> graph;
    ATL::CComPtr<IBaseFilter> demux, decoder, source;
    EXPECT_EQ(S_OK, graph.CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER));
    EXPECT_EQ(S_OK, demux.CoCreateInstance(CLSID_MPEG2Demultiplexer, nullptr, CLSCTX_INPROC_SERVER));
    EXPECT_EQ(S_OK, decoder.CoCreateInstance(CLSID_MediaVideoDecoder, nullptr, CLSCTX_INPROC_SERVER));
    if (graph == nullptr || demux == nullptr || decoder == nullptr) return r;
    graph->AddFilter(demux, L"MPEG2 Demux");
    graph->AddFilter(decoder, L"Decoder");
    ATL::CComQIPtr<IMpeg2Demultiplexer> config(demux);
    ATL::CComPtr<IPin> video;
    EXPECT_EQ(S_OK, config->CreateOutputPin(const_cast<CMediaType*>(&type), const_cast<LPWSTR>(L"Video"), &video));
    ATL::CComQIPtr<IMPEG2StreamIdMap> map(video);
    EXPECT_EQ(S_OK, map->MapStreamId(0xE0, MPEG2_PROGRAM_ELEMENTARY_STREAM, 0, 0));
    EXPECT_EQ(S_OK, graph->AddSourceFilter(file.wstring().c_str(), L"Source", &source));
    ATL::CComPtr<IEnumPins> pins;
    ATL::CComPtr<IPin> out, in, decoderIn, decoderOut;
    source->EnumPins(&pins);
    pins->Next(1, &out, nullptr);
    demux->FindPin(L"MPEG-2 Stream", &in);
    EXPECT_EQ(S_OK, graph->ConnectDirect(out, in, nullptr));
    decoder->FindPin(L"XForm In", &decoderIn);
    decoder->FindPin(L"XForm Out", &decoderOut);
    r.connected = graph->ConnectDirect(video, decoderIn, nullptr);
    if (FAILED(r.connected)) return r;
    zel_test::TestSink* sink = nullptr;
    ATL::CComPtr<IBaseFilter> sinkFilter = zel_test::TestSink::Create(MEDIATYPE_Video, &sink);
    graph->AddFilter(sinkFilter, L"Sink");
    EXPECT_EQ(S_OK, graph->ConnectDirect(decoderOut, sink->Input(), nullptr));
    const CMediaType agreed = sink->Connection();
    if (const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(agreed.Format())) {
      r.width = vih->bmiHeader.biWidth;
      r.height = vih->bmiHeader.biHeight;
    }
    ATL::CComQIPtr<IMediaFilter> timing(graph);
    ATL::CComQIPtr<IMediaControl> control(graph);
    timing->SetSyncSource(nullptr);  // as fast as it decodes
    EXPECT_GE(control->Run(), 0);
    EXPECT_TRUE(sink->WaitForEndOfStream());
    control->Stop();
    r.frames = sink->Samples();
    return r;
  }
};

TEST_F(Mpeg2DecodeTest, TheDecoderTakesTheDemultiplexersVideoTypesAndDecodesEveryFrame) {
  zel_test::TempDir dir;
  zel_test::VideoSpec spec;
  spec.width = 176;
  spec.height = 144;
  spec.frames = 12;
  const zel_test::MediaFile file =
      zel_test::WriteCompressed(dir.path(), "card.mpg", "mpeg", "mpeg2video", "mp2", spec);
  if (file.skipped) GTEST_SKIP() << file.error;
  ASSERT_TRUE(file.written) << file.error;
  const std::vector<BYTE> header = SequenceHeader(zel_test::ReadFile(file.path));
  ASSERT_EQ(12u, header.size());

  CMediaType unsized = zel_test::VideoPinType();
  CMediaType sized = unsized;
  reinterpret_cast<MPEG2VIDEOINFO*>(sized.Format())->hdr.bmiHeader.biWidth = 176;
  reinterpret_cast<MPEG2VIDEOINFO*>(sized.Format())->hdr.bmiHeader.biHeight = 144;
  // The sequence header carried in the block, as a capture card's driver gives it.
  std::vector<BYTE> block(sizeof(MPEG2VIDEOINFO) - sizeof(DWORD) + header.size());
  std::memcpy(block.data(), unsized.Format(), sizeof(MPEG2VIDEOINFO) - sizeof(DWORD));
  reinterpret_cast<MPEG2VIDEOINFO*>(block.data())->cbSequenceHeader = static_cast<DWORD>(header.size());
  std::memcpy(block.data() + sizeof(MPEG2VIDEOINFO) - sizeof(DWORD), header.data(), header.size());
  CMediaType withHeader = unsized;
  withHeader.SetFormat(block.data(), static_cast<ULONG>(block.size()));

  const struct {
    const char* what;
    const zel_test::MediaFile* file;
    const CMediaType* type;
    int width, height;            // agreed at connection
    int frameWidth, frameHeight;  // of the frames delivered
  } cases[] = {
      // Nothing in the block says the size: a standard-definition picture at connection, then
      // the stream's own, the first frame bringing its type.
      {"the fixed all-zero type", &file, &unsized, 720, 576, 176, 144},
      {"a sized type", &file, &sized, 176, 144, 176, 144},
      {"a sequence header", &file, &withHeader, 176, 144, 176, 144},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Result r = Play(c.file->path, *c.type);
    ASSERT_EQ(S_OK, r.connected);
    EXPECT_EQ(c.width, r.width);
    EXPECT_EQ(c.height, r.height);
    ASSERT_EQ(static_cast<size_t>(spec.frames), r.frames.size());
    const size_t bytes = static_cast<size_t>((c.frameWidth * 3 + 3) & ~3) * static_cast<size_t>(c.frameHeight);
    std::set<std::vector<BYTE>> distinct;
    for (const auto& f : r.frames) {
      EXPECT_EQ(bytes, f.bytes.size());
      distinct.insert(f.bytes);
    }
    const bool resized = c.frameWidth != c.width;
    EXPECT_EQ(resized, r.frames[0].newType);
    if (resized && r.frames[0].newFormat.size() >= sizeof(VIDEOINFOHEADER)) {
      const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(r.frames[0].newFormat.data());
      EXPECT_EQ(c.frameWidth, vih->bmiHeader.biWidth);
      EXPECT_EQ(c.frameHeight, vih->bmiHeader.biHeight);
    }
    for (size_t i = 1; i < r.frames.size(); ++i) EXPECT_FALSE(r.frames[i].newType) << i;
    // The fixture's pictures move: decoded frames are pictures, not one repeated buffer.
    EXPECT_GT(distinct.size(), r.frames.size() / 2);
  }

  // A block too short to hold an MPEG2VIDEOINFO's fields is no type the decoder can trust.
  CMediaType cut = unsized;
  cut.SetFormat(unsized.Format(), 100);
  EXPECT_TRUE(FAILED(Play(file.path, cut).connected));
}


// Whether the middle of each quadrant of a top-down BGR picture has frame n's colour, as a
// lossy codec leaves it (the ramp and the number band lie elsewhere).
bool QuadrantsOf(const std::vector<uint8_t>& bgr, int width, int height, int n) {
  for (int q = 0; q < 4; ++q) {
    const int x = width / 4 + (q % 2) * (width / 2), y = height / 4 + (q / 2) * (height / 2);
    const uint8_t* px = &bgr[(static_cast<size_t>(y) * width + x) * 3];
    const zel_test::Rgb want = zel_test::PatternQuadrant(n, q);
    if (std::abs(px[2] - want.r) > 12 || std::abs(px[1] - want.g) > 12 || std::abs(px[0] - want.b) > 12) return false;
  }
  return true;
}

// What each frame a sink received shows, as "WIDTHxHEIGHT #NUMBER": its size (the connection's,
// or the one the sample that brought a new type gave) and the number drawn into its top band,
// with " wrong picture" when its quadrants are not that frame's.
std::vector<std::string> Pictures(const std::vector<zel_test::ReceivedSample>& frames, int width, int height) {
  std::vector<std::string> seen;
  for (const auto& f : frames) {
    if (f.newType && f.newFormat.size() >= sizeof(VIDEOINFOHEADER)) {
      const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(f.newFormat.data());
      width = vih->bmiHeader.biWidth;
      height = vih->bmiHeader.biHeight;
    }
    const size_t stride = static_cast<size_t>((width * 3 + 3) & ~3);
    if (height <= 0 || f.bytes.size() != stride * static_cast<size_t>(height)) {
      seen.push_back("a sample of " + std::to_string(f.bytes.size()) + " bytes");
      continue;
    }
    // Bottom-up: the picture's top row is the buffer's last.
    std::vector<uint8_t> topDown;
    for (int y = height - 1; y >= 0; --y) {
      const uint8_t* row = f.bytes.data() + stride * static_cast<size_t>(y);
      topDown.insert(topDown.end(), row, row + static_cast<size_t>(width) * 3);
    }
    const int n = zel_test::FrameNumberOf(topDown.data(), width, height, width * 3);
    seen.push_back(std::to_string(width) + "x" + std::to_string(height) + " #" + std::to_string(n) +
                   (QuadrantsOf(topDown, width, height, n) ? "" : " wrong picture"));
  }
  return seen;
}

std::string Picture(int width, int height, int n) {
  return std::to_string(width) + "x" + std::to_string(height) + " #" + std::to_string(n);
}

TEST_F(Mpeg2DecodeTest, EveryFrameArrivesInOrderAtTheStreamsOwnSizeWhateverItsWidth) {
  zel_test::TempDir dir;
  const struct {
    int width, height;
  } sizes[] = {{176, 144}, {704, 576}, {720, 576}, {768, 576}, {800, 600}, {1920, 1080}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
    zel_test::VideoSpec spec;
    spec.width = size.width;
    spec.height = size.height;
    spec.frames = 12;
    spec.numbered = true;
    const std::string name = "wide" + std::to_string(size.width) + ".mpg";
    const zel_test::MediaFile file = zel_test::WriteCompressed(dir.path(), name, "mpeg", "mpeg2video", "mp2", spec);
    if (file.skipped) GTEST_SKIP() << file.error;
    ASSERT_TRUE(file.written) << file.error;
    const Result r = Play(file.path, zel_test::VideoPinType());
    ASSERT_EQ(S_OK, r.connected);
    std::vector<std::string> expected;
    for (int i = 0; i < spec.frames; ++i) expected.push_back(Picture(size.width, size.height, i));
    EXPECT_EQ(expected, Pictures(r.frames, r.width, r.height));
  }
}

}  // namespace
