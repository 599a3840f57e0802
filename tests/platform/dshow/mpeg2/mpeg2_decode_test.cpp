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

}  // namespace
