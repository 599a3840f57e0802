// The platform's video decoder behind the MPEG-2 demultiplexer's "Video" pin: it takes the
// fixed MPEG-2 type a capture graph gives that pin (an MPEG2VIDEOINFO naming no picture size),
// one with a size and one whose sequence header gives it, and decodes every frame of a program
// stream FFmpeg wrote into pictures of the agreed size, or, when the type named none, of the
// stream's own size; a block too short is refused. Streams wider than the standard-definition
// stand-in, pulled or pushed, arrive whole and at their size, also when the size changes
// midway; damaged sequence headers and cut streams end with their good pictures.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <bdaiface.h>
#include <dshow.h>
#include <dvdmedia.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/dshow/mpeg2/mpeg2_pin_types.h"
#include "platform/dshow/mpeg2/push_source.h"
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

// The demultiplexer's fixed video type with a sequence header in its block, as a capture card's
// driver gives it.
CMediaType TypeWithHeader(const std::vector<BYTE>& header) {
  CMediaType unsized = zel_test::VideoPinType();
  std::vector<BYTE> block(sizeof(MPEG2VIDEOINFO) - sizeof(DWORD) + header.size());
  std::memcpy(block.data(), unsized.Format(), sizeof(MPEG2VIDEOINFO) - sizeof(DWORD));
  reinterpret_cast<MPEG2VIDEOINFO*>(block.data())->cbSequenceHeader = static_cast<DWORD>(header.size());
  std::memcpy(block.data() + sizeof(MPEG2VIDEOINFO) - sizeof(DWORD), header.data(), header.size());
  unsized.SetFormat(block.data(), static_cast<ULONG>(block.size()));
  return unsized;
}

// Pictures with their number drawn in, as the size tests play them.
zel_test::VideoSpec NumberedSpec(int width, int height, int frames) {
  zel_test::VideoSpec spec;
  spec.width = width;
  spec.height = height;
  spec.frames = frames;
  spec.numbered = true;
  return spec;
}

class Mpeg2DecodeTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), 0); }
  void TearDown() override { CoUninitialize(); }

  struct Result {
    HRESULT connected = E_FAIL;
    int width = 0, height = 0;  // agreed at connection
    std::vector<zel_test::ReceivedSample> frames;
    std::vector<zel_test::ReceivedSample> again;  // of a second run of the same graph
  };

  // file -> demultiplexer ("Video" of `type`, stream 0xE0) -> video decoder -> sink, played to
  // its end (twice: then once more); pushed: the file's bytes pushed by a device instead of
  // pulled from a file source.
  Result Play(const std::filesystem::path& file, const CMediaType& type, bool pushed = false, bool twice = false) {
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
    if (pushed) {
      const std::string bytes = zel_test::ReadFile(file);
      source.Attach(new zel_test::PushSource(std::vector<BYTE>(bytes.begin(), bytes.end())));
      source->AddRef();  // CBaseFilter starts without a reference
      EXPECT_EQ(S_OK, graph->AddFilter(source, L"Device"));
    } else {
      EXPECT_EQ(S_OK, graph->AddSourceFilter(file.wstring().c_str(), L"Source", &source));
    }
    if (source == nullptr) return r;
    ATL::CComPtr<IEnumPins> pins;
    ATL::CComPtr<IPin> out, in, decoderIn, decoderOut;
    source->EnumPins(&pins);
    pins->Next(1, &out, nullptr);
    demux->FindPin(L"MPEG-2 Stream", &in);
    r.connected = graph->ConnectDirect(out, in, nullptr);
    EXPECT_EQ(S_OK, r.connected);
    if (FAILED(r.connected)) return r;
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
    if (!twice) return r;
    // Played again: a run starts from the stream's beginning, at the connection's size.
    sink->Clear();
    EXPECT_GE(control->Run(), 0);
    EXPECT_TRUE(sink->WaitForEndOfStream());
    control->Stop();
    r.again = sink->Samples();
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
  const CMediaType withHeader = TypeWithHeader(header);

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
    const zel_test::VideoSpec spec = NumberedSpec(size.width, size.height, 12);
    const std::string name = "wide" + std::to_string(size.width) + ".mpg";
    const zel_test::MediaFile file = zel_test::WriteCompressed(dir.path(), name, "mpeg", "mpeg2video", "mp2", spec);
    if (file.skipped) GTEST_SKIP() << file.error;
    ASSERT_TRUE(file.written) << file.error;
    std::vector<std::string> expected;
    for (int i = 0; i < spec.frames; ++i) expected.push_back(Picture(size.width, size.height, i));
    for (const bool pushed : {false, true}) {
      SCOPED_TRACE(pushed ? "pushed by a device" : "pulled from a file");
      const Result r = Play(file.path, zel_test::VideoPinType(), pushed, true);
      ASSERT_EQ(S_OK, r.connected);
      EXPECT_EQ(expected, Pictures(r.frames, r.width, r.height));
      EXPECT_EQ(expected, Pictures(r.again, r.width, r.height));
    }
  }
}

// Program streams one after another: each starts with its own sequence header, so the
// stream's size changes where the next begins, up to a picture bigger than the buffers and
// back down; each part's pictures arrive at its size.
TEST_F(Mpeg2DecodeTest, AStreamWhoseSizeChangesMidwayArrivesAtEachSize) {
  zel_test::TempDir dir;
  const struct {
    int width, height;
  } parts[] = {{720, 576}, {1920, 1080}, {704, 576}};
  std::string joined;
  std::vector<std::string> expected;
  for (const auto& part : parts) {
    const zel_test::VideoSpec spec = NumberedSpec(part.width, part.height, 4);
    const zel_test::MediaFile file = zel_test::WriteCompressed(
        dir.path(), "part" + std::to_string(part.width) + ".mpg", "mpeg", "mpeg2video", "mp2", spec);
    if (file.skipped) GTEST_SKIP() << file.error;
    ASSERT_TRUE(file.written) << file.error;
    joined += zel_test::ReadFile(file.path);
    for (int i = 0; i < spec.frames; ++i) expected.push_back(Picture(part.width, part.height, i));
  }
  const std::filesystem::path path = dir / "joined.mpg";
  std::ofstream(path, std::ios::binary) << joined;
  for (const bool pushed : {false, true}) {
    SCOPED_TRACE(pushed ? "pushed by a device" : "pulled from a file");
    const Result r = Play(path, zel_test::VideoPinType(), pushed);
    ASSERT_EQ(S_OK, r.connected);
    EXPECT_EQ(expected, Pictures(r.frames, r.width, r.height));
  }
}

// A sequence header whose size fields say 0x0 or 4095x4095, in the stream or in the type's
// block, a stream cut inside a picture and one joined inside a group: the run ends, each sample
// is the size its type says, and the pictures after the last damage are the stream's own, in
// order. Before the stream's first good header the codec makes what it can of the pictures (at
// 4095x4095: smears).
TEST_F(Mpeg2DecodeTest, DamagedSequenceHeadersAndCutStreamsEndWithTheirGoodPictures) {
  zel_test::TempDir dir;
  const zel_test::VideoSpec spec = NumberedSpec(768, 576, 12);
  const std::string sequenceCode("\x00\x00\x01\xB3", 4);
  const zel_test::MediaFile good = zel_test::WriteCompressed(dir.path(), "good.mpg", "mpeg", "mpeg2video", "mp2", spec);
  if (good.skipped) GTEST_SKIP() << good.error;
  ASSERT_TRUE(good.written) << good.error;
  const std::string bytes = zel_test::ReadFile(good.path);
  // The size fields: 12 bits of width, 12 of height right after the start code.
  auto damaged = [&](const std::string& name, const std::string& size) {
    const std::filesystem::path path = dir / name;
    std::ofstream(path, std::ios::binary) << bytes;
    EXPECT_TRUE(zel_test::OverwriteAfter(path, {sequenceCode}, 4, size));
    return path;
  };
  const std::filesystem::path cut = dir / "cut.mpg";
  std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
  // Joined at a video packet inside the first group of pictures, as a capture joined late: the
  // stream's first sequence header is the second group's.
  const std::filesystem::path joined = dir / "joined.mpg";
  const size_t second = bytes.rfind(sequenceCode);
  const size_t pack = bytes.find(std::string("\x00\x00\x01\xE0", 4), second / 2);
  ASSERT_LT(pack, second);
  ASSERT_GT(pack, bytes.find(sequenceCode));
  // The pack and system headers it starts with, then the video packet.
  std::ofstream(joined, std::ios::binary) << bytes.substr(0, bytes.find(std::string("\x00\x00\x01\xE0", 4)))
                                          << bytes.substr(pack);

  // The first sequence header in the type's block, its size fields damaged as well.
  // The first sequence header in the type's block, its size fields damaged as well.
  auto withHeader = [&](const std::string& size) {
    std::vector<BYTE> header = SequenceHeader(bytes);
    header.resize(12);
    std::memcpy(header.data() + 4, size.data(), 3);
    return TypeWithHeader(header);
  };
  const std::string zero("\x00\x00\x00", 3), huge("\xFF\xFF\xFF", 3);

  const struct {
    const char* what;
    std::filesystem::path file;
    CMediaType type;
    size_t good;    // the stream's pictures that must arrive, its last ones (cut: its first)
    bool smeared;   // pictures before those may be the codec's guesses
  } cases[] = {
      {"a stream whose first header says 0x0", damaged("zero.mpg", zero), zel_test::VideoPinType(), 2, false},
      {"a stream whose first header says 4095x4095", damaged("huge.mpg", huge), zel_test::VideoPinType(), 2, true},
      {"a block whose header says 0x0", good.path, withHeader(zero), 12, false},
      {"a block whose header says 4095x4095", good.path, withHeader(huge), 12, false},
      {"a stream cut in half", cut, zel_test::VideoPinType(), 5, false},
      {"a stream joined inside a group", joined, zel_test::VideoPinType(), 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool pushed : {false, true}) {
      SCOPED_TRACE(pushed ? "pushed by a device" : "pulled from a file");
      const Result r = Play(c.file, c.type, pushed);  // ends, or the sink's wait fails
      ASSERT_EQ(S_OK, r.connected);
      const std::vector<std::string> seen = Pictures(r.frames, r.width, r.height);
      ASSERT_GE(seen.size(), c.good);
      ASSERT_LE(seen.size(), static_cast<size_t>(spec.frames));
      const bool cutShort = c.file == cut;
      const size_t exact = c.smeared ? c.good : seen.size();  // the tail that must be exact
      const int first = cutShort ? 0 : spec.frames - static_cast<int>(exact);
      for (size_t i = 0; i < seen.size(); ++i) {
        if (i + exact < seen.size()) {
          EXPECT_EQ(std::string::npos, seen[i].find("a sample of")) << seen[i];
          continue;
        }
        EXPECT_EQ(Picture(spec.width, spec.height, first + static_cast<int>(i + exact - seen.size())), seen[i]) << i;
      }
    }
  }
}

}  // namespace
