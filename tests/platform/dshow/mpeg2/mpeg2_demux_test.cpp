// The MPEG-2 Demultiplexer configured as a capture graph configures it (a "Video" pin for
// stream 0xE0, an "Audio" pin for 0xC0), reading a program stream that FFmpeg wrote: what
// its pins deliver decodes with FFmpeg's own decoders.
extern "C" {
#include <libavcodec/avcodec.h>
}

#include <gtest/gtest.h>

#include <atlbase.h>
#include <bdaiface.h>
#include <bdamedia.h>
#include <dshow.h>
#include <dvdmedia.h>
#include <mmreg.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/source.h"
#include "platform/dshow/mpeg2/mpeg2_pin_types.h"
#include "platform/dshow/mpeg2/push_source.h"
#include "platform/dshow/source/test_sink.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace {

using zel_test::AudioPinType;
using zel_test::PushSource;
using zel_test::VideoPinType;

// Frames (video) or samples per channel (audio) that FFmpeg decodes from the bytes.
int64_t Decode(AVCodecID id, const std::vector<zel_test::ReceivedSample>& samples) {
  const AVCodec* codec = avcodec_find_decoder(id);
  AVCodecContext* d = avcodec_alloc_context3(codec);
  AVCodecParserContext* parser = av_parser_init(id);
  int64_t count = 0;
  // A count of -1 cannot pass for an empty result: it fails the tests' exact counts as well as
  // lower bounds of 0.
  if (avcodec_open2(d, codec, nullptr) < 0 || parser == nullptr) {
    avcodec_free_context(&d);
    return -1;
  }
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  // One packet can yield no frame, one or several, because the decoder holds pictures back to
  // reorder them, so this takes frames until the decoder has none ready. A picture adds 1, an
  // audio frame its samples per channel.
  auto drain = [&] {
    while (avcodec_receive_frame(d, frame) >= 0) {
      count += d->codec_type == AVMEDIA_TYPE_VIDEO ? 1 : frame->nb_samples;
      av_frame_unref(frame);
    }
  };
  // Joining the samples first makes the count independent of where the demultiplexer cut the
  // stream: a picture split over two samples still counts once.
  std::vector<uint8_t> bytes;
  for (const auto& s : samples) bytes.insert(bytes.end(), s.bytes.begin(), s.bytes.end());
  // The elementary stream as one byte stream, cut into frames again by FFmpeg's parser; an
  // empty call at the end hands out the last frame.
  const uint8_t* data = bytes.data();
  int left = static_cast<int>(bytes.size());
  // The flag is set before the parse, so the loop makes one last pass after the data runs out.
  // With 10 bytes of which the parser takes 6 and then 4, the passes see 10, 4 and 0 left, and the
  // third flushes. Empty input goes straight to that flush.
  for (bool flushed = false; !flushed;) {
    flushed = left == 0;
    uint8_t* out = nullptr;
    int outSize = 0;
    const int used = av_parser_parse2(parser, d, &out, &outSize, flushed ? nullptr : data, left, AV_NOPTS_VALUE,
                                      AV_NOPTS_VALUE, 0);
    data += used;
    left -= used;
    if (outSize > 0) {
      // What the parser hands out stays the parser's or the input's memory. The packet gets its
      // own copy, with the padding that FFmpeg's decoders require behind the data.
      av_new_packet(pkt, outSize);
      std::memcpy(pkt->data, out, outSize);
      // A packet the decoder refuses is passed over and counting goes on, so a damaged stream
      // lowers the result instead of ending it.
      if (avcodec_send_packet(d, pkt) >= 0) drain();
      av_packet_unref(pkt);
    }
  }
  // The null packet tells the decoder that no more input comes. Without it, the pictures still
  // held for reordering would be missing from the count.
  avcodec_send_packet(d, nullptr);
  drain();
  av_frame_free(&frame);
  av_packet_free(&pkt);
  av_parser_close(parser);
  avcodec_free_context(&d);
  return count;
}

// Holds one filter graph around one demultiplexer. For a program stream the order is Configure, a
// Connect method, Sinks, PlayToTheEnd: Sinks connects the pins that Configure made. For a
// transport stream the source is connected first, and the pins are then looked up instead of made.
class Mpeg2DemuxTest : public testing::Test {
 protected:
  // Tests that need a new graph for each case also call this themselves, after TearDown.
  void SetUp() override {
    ASSERT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), 0);
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     reinterpret_cast<void**>(&graph_)));
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_MPEG2Demultiplexer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     reinterpret_cast<void**>(&demux_)));
    ASSERT_EQ(S_OK, graph_->AddFilter(demux_, L"MPEG2 Demux"));
    ASSERT_EQ(S_OK, demux_->QueryInterface(IID_IMpeg2Demultiplexer, reinterpret_cast<void**>(&config_)));
  }
  // The references go before CoUninitialize, while COM is still there to serve the release.
  // Clearing them also lets SetUp run again, since CComPtr expects to be empty when its address is
  // taken to receive a new pointer.
  void TearDown() override {
    config_ = nullptr;
    demux_ = nullptr;
    graph_ = nullptr;
    CoUninitialize();
  }

  // The two pins, made and mapped; the sinks behind them once the source is connected.
  void Configure() {
    CMediaType video = VideoPinType();
    CMediaType audio = AudioPinType();
    ASSERT_EQ(S_OK, config_->CreateOutputPin(&video, const_cast<LPWSTR>(L"Video"), &videoPin_));
    ASSERT_EQ(S_OK, config_->CreateOutputPin(&audio, const_cast<LPWSTR>(L"Audio"), &audioPin_));
    // Only the first pair spells out its type; the list takes it from there. The pairs hold plain
    // pointers, and the members keep the pins alive.
    for (auto [pin, id] : {std::pair<IPin*, ULONG>{videoPin_, 0xE0}, {audioPin_, 0xC0}}) {
      ATL::CComQIPtr<IMPEG2StreamIdMap> map(pin);
      ASSERT_NE(nullptr, map.p);
      // Mapping as an elementary stream makes the pin deliver the payload without PES headers,
      // which is what Decode's parser expects to read.
      ASSERT_EQ(S_OK, map->MapStreamId(id, MPEG2_PROGRAM_ELEMENTARY_STREAM, 0, 0));
    }
  }

  // The pull path: the demultiplexer reads from a file source. A failure comes back as an HRESULT,
  // so the calling test decides what it means.
  HRESULT ConnectSource(const std::filesystem::path& file) {
    ATL::CComPtr<IBaseFilter> source;
    HRESULT hr = graph_->AddSourceFilter(file.wstring().c_str(), file.wstring().c_str(), &source);
    if (FAILED(hr)) return hr;
    ATL::CComPtr<IEnumPins> pins;
    ATL::CComPtr<IPin> out;
    source->EnumPins(&pins);
    pins->Next(1, &out, nullptr);
    ATL::CComPtr<IPin> in;
    demux_->FindPin(L"MPEG-2 Stream", &in);
    // ConnectDirect puts no other filter in between, so success means that these two pins agreed
    // with each other.
    return graph_->ConnectDirect(out, in, nullptr);
  }

  // The push path: the whole file is read into memory and handed to a source that delivers it as a
  // device would. The subtype tells the demultiplexer whether it gets a program or a transport
  // stream.
  HRESULT ConnectPushSource(const std::filesystem::path& file, const GUID& subtype = MEDIASUBTYPE_MPEG2_PROGRAM) {
    const std::string text = zel_test::ReadFile(file);
    return ConnectPushBytes(std::vector<BYTE>(text.begin(), text.end()), subtype);
  }
  HRESULT ConnectPushBytes(std::vector<BYTE> bytes, const GUID& subtype) {
    ATL::CComPtr<IBaseFilter> source;
    // Attach takes the pointer without adding a reference, so the AddRef that follows is the one
    // this smart pointer gives back on return. From then on the graph's own reference keeps the
    // source alive.
    source.Attach(new PushSource(std::move(bytes), subtype));
    source->AddRef();  // CBaseFilter starts without a reference
    HRESULT hr = graph_->AddFilter(source, L"Device");
    if (FAILED(hr)) return hr;
    ATL::CComPtr<IPin> out, in;
    source->FindPin(L"MPEG-2 Out", &out);
    demux_->FindPin(L"MPEG-2 Stream", &in);
    return graph_->ConnectDirect(out, in, nullptr);
  }

  // Needs videoPin_ and audioPin_ to be set, by Configure or by MapBroadcastPins.
  void Sinks() {
    videoSinkFilter_ = zel_test::TestSink::Create(MEDIATYPE_Video, &videoSink_);
    audioSinkFilter_ = zel_test::TestSink::Create(MEDIATYPE_Audio, &audioSink_);
    ASSERT_EQ(S_OK, graph_->AddFilter(videoSinkFilter_, L"Video Sink"));
    ASSERT_EQ(S_OK, graph_->AddFilter(audioSinkFilter_, L"Audio Sink"));
    ASSERT_EQ(S_OK, graph_->ConnectDirect(videoPin_, videoSink_->Input(), nullptr));
    ASSERT_EQ(S_OK, graph_->ConnectDirect(audioPin_, audioSink_->Input(), nullptr));
  }

  void PlayToTheEnd() {
    ATL::CComQIPtr<IMediaFilter> filter(graph_);
    ATL::CComQIPtr<IMediaControl> control(graph_);
    // Without a clock the graph runs as fast as the data flows, not in real time.
    ASSERT_EQ(S_OK, filter->SetSyncSource(nullptr));
    ASSERT_GE(control->Run(), 0);
    // Both streams must end before Stop, which would otherwise cut off whatever was still on its
    // way to a sink.
    ASSERT_TRUE(videoSink_->WaitForEndOfStream());
    ASSERT_TRUE(audioSink_->WaitForEndOfStream());
    control->Stop();
  }

  zel_test::TempDir dir_;
  ATL::CComPtr<IGraphBuilder> graph_;
  ATL::CComPtr<IBaseFilter> demux_;
  ATL::CComPtr<IMpeg2Demultiplexer> config_;
  ATL::CComPtr<IPin> videoPin_, audioPin_;
  ATL::CComPtr<IBaseFilter> videoSinkFilter_, audioSinkFilter_;
  // Plain pointers that hold no reference; the sink filter members above do that, so these must
  // not be used once those are cleared.
  zel_test::TestSink* videoSink_ = nullptr;
  zel_test::TestSink* audioSink_ = nullptr;
};

TEST_F(Mpeg2DemuxTest, AProgramStreamPlaysThroughTheConfiguredPins) {
  const zel_test::MediaFile file = zel_test::WriteCompressed(dir_.path(), "program.mpg", "mpeg", "mpeg2video", "mp2");
  if (file.skipped) GTEST_SKIP() << file.error;
  ASSERT_TRUE(file.written) << file.error;
  Configure();
  ASSERT_EQ(S_OK, ConnectSource(file.path));
  Sinks();
  // The pins keep the types they were made with.
  EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_MPEG2_VIDEO, *videoSink_->Connection().Subtype()));
  // 136 bytes is the size of an MPEG2VIDEOINFO: 112 for its VIDEOINFOHEADER2 and six 4-byte
  // fields.
  EXPECT_EQ(136u, videoSink_->Connection().FormatLength());
  EXPECT_EQ(40u, audioSink_->Connection().FormatLength());
  PlayToTheEnd();

  const auto video = videoSink_->Samples();
  const auto audio = audioSink_->Samples();
  ASSERT_FALSE(video.empty());
  ASSERT_FALSE(audio.empty());
  EXPECT_TRUE(video.front().discontinuity);
  EXPECT_TRUE(video.front().sync);
  EXPECT_TRUE(video.front().timed);
  // UNITS is one second in 100 ns steps, so the limit is 2 * 10,000,000 / 25 = 800,000, or 80 ms.
  EXPECT_LT(video.front().start, 2 * UNITS / 25);  // the stream starts at 0, not at the mux delay
  EXPECT_EQ(file.video.frames, Decode(AV_CODEC_ID_MPEG2VIDEO, video));
  const int64_t samples = Decode(AV_CODEC_ID_MP2, audio);
  EXPECT_GE(samples, file.audio.samples);
  // MP2 codes sound in frames of 1152 samples, so the last one may be filled up past the end of
  // the source. For example, 48,000 samples need 42 frames, which decode to 48,384: more than went
  // in, but by less than a frame.
  EXPECT_LE(samples, file.audio.samples + 1152);

  // Played again from the start on the next run.
  videoSink_->Clear();
  audioSink_->Clear();
  // The same graph, connections and mappings serve the second run. The sinks were emptied first,
  // so the count below is of this run alone.
  PlayToTheEnd();
  EXPECT_EQ(file.video.frames, Decode(AV_CODEC_ID_MPEG2VIDEO, videoSink_->Samples()));
}

TEST_F(Mpeg2DemuxTest, APushedProgramStreamPlaysToo) {
  const zel_test::MediaFile file = zel_test::WriteCompressed(dir_.path(), "program.mpg", "mpeg", "mpeg2video", "mp2");
  if (file.skipped) GTEST_SKIP() << file.error;
  ASSERT_TRUE(file.written) << file.error;
  Configure();
  // Only the way the bytes arrive differs from the pulled test; the expected counts are the same.
  ASSERT_EQ(S_OK, ConnectPushSource(file.path));
  Sinks();
  PlayToTheEnd();
  EXPECT_EQ(file.video.frames, Decode(AV_CODEC_ID_MPEG2VIDEO, videoSink_->Samples()));
  const int64_t samples = Decode(AV_CODEC_ID_MP2, audioSink_->Samples());
  EXPECT_GE(samples, file.audio.samples);
  EXPECT_LE(samples, file.audio.samples + 1152);
}

TEST_F(Mpeg2DemuxTest, ACutStreamEndsWithWhatItHolds) {
  const zel_test::MediaFile file = zel_test::WriteCompressed(dir_.path(), "program.mpg", "mpeg", "mpeg2video", "mp2");
  if (file.skipped) GTEST_SKIP() << file.error;
  ASSERT_TRUE(file.written) << file.error;
  const auto size = std::filesystem::file_size(file.path);
  // Cut before the source opens the file, so the graph sees a stream that simply stops, possibly
  // inside a packet.
  std::filesystem::resize_file(file.path, size / 2);
  Configure();
  ASSERT_EQ(S_OK, ConnectSource(file.path));
  Sinks();
  PlayToTheEnd();
  // The pictures come first in this little stream; the sound is what the cut takes.
  EXPECT_GT(Decode(AV_CODEC_ID_MPEG2VIDEO, videoSink_->Samples()), 0);
  const int64_t samples = Decode(AV_CODEC_ID_MP2, audioSink_->Samples());
  EXPECT_GT(samples, 0);
  EXPECT_LT(samples, file.audio.samples);
}

TEST_F(Mpeg2DemuxTest, StopEndsTheDemuxWhileASinkHoldsItsSample) {
  const zel_test::MediaFile file = zel_test::WriteCompressed(dir_.path(), "program.mpg", "mpeg", "mpeg2video", "mp2");
  if (file.skipped) GTEST_SKIP() << file.error;
  ASSERT_TRUE(file.written) << file.error;
  for (bool pushed : {false, true}) {
    SCOPED_TRACE(pushed ? "pushed" : "pulled");
    // The framework has already run SetUp once, so each pass first drops the graph it finds and
    // builds a new one. The framework's own TearDown then takes down the last, which keeps the COM
    // calls paired.
    TearDown();
    SetUp();
    Configure();
    ASSERT_EQ(S_OK, pushed ? ConnectPushSource(file.path) : ConnectSource(file.path));
    Sinks();
    // Set before Run, so that the sink cannot miss the sample it should hold.
    videoSink_->HoldAfter(2);
    ATL::CComQIPtr<IMediaControl> control(graph_);
    ASSERT_GE(control->Run(), 0);
    ASSERT_TRUE(videoSink_->WaitUntilHolding());
    // Stop is called while a delivery is still blocked in the sink. A demultiplexer that could not
    // get out of that would hang here.
    EXPECT_EQ(S_OK, control->Stop());
    EXPECT_LE(videoSink_->Samples().size(), 3u);
    // Emptied for the next pass, where Configure and Sinks fill them again for a new graph.
    videoPin_ = audioPin_ = nullptr;
    videoSinkFilter_ = audioSinkFilter_ = nullptr;
  }
}

TEST_F(Mpeg2DemuxTest, ConfigurationIsCheckedAndOnlyWhileStopped) {
  CMediaType video = VideoPinType();
  ATL::CComPtr<IPin> pin, again;
  ASSERT_EQ(S_OK, config_->CreateOutputPin(&video, const_cast<LPWSTR>(L"Video"), &pin));
  // A pin name can be used once; the refused call must also leave the caller's pointer null.
  EXPECT_EQ(E_INVALIDARG, config_->CreateOutputPin(&video, const_cast<LPWSTR>(L"Video"), &again));
  EXPECT_EQ(nullptr, again.p);
  ATL::CComQIPtr<IMPEG2StreamIdMap> map(pin);
  struct Case {
    ULONG id;
    DWORD content;
    HRESULT expected;
  };
  const Case cases[] = {
      {0xE0, MPEG2_PROGRAM_ELEMENTARY_STREAM, S_OK},
      {0xE0, MPEG2_PROGRAM_ELEMENTARY_STREAM, S_OK},  // mapped once
      {0xC3, MPEG2_PROGRAM_ELEMENTARY_STREAM, S_OK},
      {0x20, MPEG2_PROGRAM_ELEMENTARY_STREAM, E_INVALIDARG},  // not a program-stream stream id
      {0xE1, MPEG2_PROGRAM_PES_STREAM, E_INVALIDARG},         // PES framing is not kept
  };
  // All cases run against the same map, so the list read below shows their combined effect: the
  // repeated 0xE0 succeeds without a second entry, and the refused ids leave none.
  for (const Case& c : cases) EXPECT_EQ(c.expected, map->MapStreamId(c.id, c.content, 0, 0)) << std::hex << c.id;
  ATL::CComPtr<IEnumStreamIdMap> maps;
  ASSERT_EQ(S_OK, map->EnumStreamIdMap(&maps));
  STREAM_ID_MAP got[4]{};
  ULONG n = 0;
  // Asking for four entries when two exist gives S_FALSE and the true count in n; an unwanted
  // third entry would show up there.
  EXPECT_EQ(S_FALSE, maps->Next(4, got, &n));
  ASSERT_EQ(2u, n);
  EXPECT_EQ(0xE0u, got[0].stream_id);
  EXPECT_EQ(0xC3u, got[1].stream_id);
  ULONG gone = 0xC3;
  EXPECT_EQ(S_OK, map->UnmapStreamId(1, &gone));
  // A new enumerator is taken after the change, so the check does not depend on what an old one
  // still lists.
  maps = nullptr;
  ASSERT_EQ(S_OK, map->EnumStreamIdMap(&maps));
  EXPECT_EQ(S_FALSE, maps->Next(4, got, &n));
  EXPECT_EQ(1u, n);

  ATL::CComQIPtr<IMediaControl> control(graph_);
  // Pausing is enough to leave the stopped state.
  ASSERT_GE(control->Pause(), 0);
  CMediaType audio = AudioPinType();
  EXPECT_EQ(VFW_E_NOT_STOPPED, config_->CreateOutputPin(&audio, const_cast<LPWSTR>(L"Audio"), &again));
  // 0xC0 is a valid audio stream id, so only the running state can be the reason for this refusal.
  EXPECT_EQ(VFW_E_NOT_STOPPED, map->MapStreamId(0xC0, MPEG2_PROGRAM_ELEMENTARY_STREAM, 0, 0));
  control->Stop();
  EXPECT_EQ(S_OK, config_->DeleteOutputPin(const_cast<LPWSTR>(L"Video")));
  EXPECT_EQ(E_INVALIDARG, config_->DeleteOutputPin(const_cast<LPWSTR>(L"Video")));
}

// ---- Transport streams --------------------------------------------------------------------------

// The pins a transport stream brings and what its PIDs carry (FFmpeg's muxer puts the first
// stream on PID 0x100, the second on 0x101).
class Mpeg2TransportTest : public Mpeg2DemuxTest {
 protected:
  // Call this after a transport stream source is connected: the pins are found by name, not
  // created, and FindPin fails if the demultiplexer has not made them.
  void MapBroadcastPins(ULONG videoPid = 0x100, ULONG audioPid = 0x101) {
    ASSERT_EQ(S_OK, demux_->FindPin(L"Video", &videoPin_));
    ASSERT_EQ(S_OK, demux_->FindPin(L"Audio", &audioPin_));
    for (auto [pin, pid] : {std::pair<IPin*, ULONG>{videoPin_, videoPid}, {audioPin_, audioPid}}) {
      ATL::CComQIPtr<IMPEG2PIDMap> map(pin);
      ASSERT_NE(nullptr, map.p);
      // MapPID takes a count and an array; the loop's own copy of the PID serves as an array of
      // one.
      ASSERT_EQ(S_OK, map->MapPID(1, &pid, MEDIA_ELEMENTARY_STREAM));
    }
  }
  std::vector<std::wstring> OutputNames() {
    std::vector<std::wstring> names;
    ATL::CComPtr<IEnumPins> pins;
    demux_->EnumPins(&pins);
    ATL::CComPtr<IPin> pin;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
      PIN_INFO info;
      pin->QueryPinInfo(&info);
      // QueryPinInfo hands out the filter with a reference added, which the caller must release or
      // the demultiplexer would never be freed.
      if (info.pFilter != nullptr) info.pFilter->Release();
      if (info.dir == PINDIR_OUTPUT) names.push_back(info.achName);
      // Released before the next round, because Next writes a new pointer over this one.
      pin = nullptr;
    }
    return names;
  }
};

TEST_F(Mpeg2TransportTest, APushedTransportStreamPlaysThroughItsMappedPins) {
  const zel_test::MediaFile file = zel_test::WriteCompressed(dir_.path(), "broadcast.ts", "mpegts", "mpeg2video", "mp2");
  if (file.skipped) GTEST_SKIP() << file.error;
  ASSERT_TRUE(file.written) << file.error;
  // No Configure here: the transport type makes the demultiplexer bring its own pins, whose names
  // and order are checked next.
  ASSERT_EQ(S_OK, ConnectPushSource(file.path, KSDATAFORMAT_SUBTYPE_BDA_MPEG2_TRANSPORT));
  // Windows 6 and later: a third sections pin before the elementary streams.
  EXPECT_EQ(OutputNames(), (std::vector<std::wstring>{L"PSI", L"MPE", L"EPG", L"Video", L"Audio"}));
  MapBroadcastPins();
  Sinks();
  PlayToTheEnd();
  EXPECT_EQ(file.video.frames, Decode(AV_CODEC_ID_MPEG2VIDEO, videoSink_->Samples()));
  const int64_t samples = Decode(AV_CODEC_ID_MP2, audioSink_->Samples());
  EXPECT_GE(samples, file.audio.samples);
  EXPECT_LE(samples, file.audio.samples + 1152);
}

TEST_F(Mpeg2TransportTest, DamagedStreamsEndInsteadOfHanging) {
  const zel_test::MediaFile file = zel_test::WriteCompressed(dir_.path(), "broadcast.ts", "mpegts", "mpeg2video", "mp2");
  if (file.skipped) GTEST_SKIP() << file.error;
  ASSERT_TRUE(file.written) << file.error;
  const std::string text = zel_test::ReadFile(file.path);
  std::vector<BYTE> cut(text.begin(), text.begin() + static_cast<ptrdiff_t>(text.size() / 2));
  std::vector<BYTE> flipped(text.begin(), text.end());
  // Transport packets are 188 bytes long and 97 shares no factor with that, so the flips wander
  // through the packet: offset 0 of the first, then 97, then 6 of the second (194 - 188). Each
  // full packet gets one or two.
  for (size_t i = 0; i < flipped.size(); i += 97) flipped[i] ^= 0x5A;  // sync bytes and payloads alike
  std::vector<BYTE> noise(64 * 1024);
  // The bytes repeat every 256 (13, 252, 235 and so on), so the noise is the same on each run. The
  // sync value 0x47 does occur, but never twice 188 bytes apart, so no row of packets can be
  // found.
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<BYTE>(i * 7919 + 13);
  // Each ends with end of stream on both pins (PlayToTheEnd); what it holds differs.
  const struct {
    const char* what;
    std::vector<BYTE> bytes;
    // The bounds on decoded pictures. The cut stream must lose at least one and keep at least one,
    // flipped bytes may cost anything from none to all, and noise must give none.
    int64_t fewest, most;
  } kCases[] = {{"cut in half", cut, 1, file.video.frames - 1},
                {"flipped bytes", flipped, 0, file.video.frames},
                {"no transport stream", noise, 0, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    ASSERT_EQ(S_OK, ConnectPushBytes(c.bytes, MEDIASUBTYPE_MPEG2_TRANSPORT));
    MapBroadcastPins();
    Sinks();
    PlayToTheEnd();
    const int64_t frames = Decode(AV_CODEC_ID_MPEG2VIDEO, videoSink_->Samples());
    EXPECT_GE(frames, c.fewest);
    EXPECT_LE(frames, c.most);
    videoPin_ = audioPin_ = nullptr;
    videoSinkFilter_ = audioSinkFilter_ = nullptr;
  }
}

TEST_F(Mpeg2TransportTest, PidMapsAreCheckedAndChangeWhileRunning) {
  const zel_test::MediaFile file = zel_test::WriteCompressed(dir_.path(), "broadcast.ts", "mpegts", "mpeg2video", "mp2");
  if (file.skipped) GTEST_SKIP() << file.error;
  ASSERT_TRUE(file.written) << file.error;
  ASSERT_EQ(S_OK, ConnectPushSource(file.path, MEDIASUBTYPE_MPEG2_TRANSPORT));
  ATL::CComPtr<IPin> pin;
  ASSERT_EQ(S_OK, demux_->FindPin(L"Video", &pin));
  ATL::CComQIPtr<IMPEG2PIDMap> map(pin);
  ASSERT_NE(nullptr, map.p);
  const struct {
    ULONG pid;
    MEDIA_SAMPLE_CONTENT content;
    HRESULT expected;
  } kCases[] = {{0x100, MEDIA_ELEMENTARY_STREAM, S_OK},  {0x100, MEDIA_ELEMENTARY_STREAM, S_OK},
                {0x0000, MEDIA_ELEMENTARY_STREAM, E_INVALIDARG},  // the PAT
                {0x1FFF, MEDIA_ELEMENTARY_STREAM, E_INVALIDARG},  // padding
                {0x2000, MEDIA_ELEMENTARY_STREAM, E_INVALIDARG},  // past 13 bits
                {0x101, MEDIA_TRANSPORT_PACKET, E_INVALIDARG}};   // packets are not kept
  for (const auto& c : kCases) {
    // A copy, since MapPID wants a pointer to a ULONG that is not const.
    ULONG pid = c.pid;
    EXPECT_EQ(c.expected, map->MapPID(1, &pid, c.content)) << std::hex << c.pid;
  }
  EXPECT_EQ(E_POINTER, map->MapPID(1, nullptr, MEDIA_ELEMENTARY_STREAM));
  ATL::CComPtr<IEnumPIDMap> maps;
  ASSERT_EQ(S_OK, map->EnumPIDMap(&maps));
  PID_MAP got[2]{};
  ULONG n = 0;
  EXPECT_EQ(S_FALSE, maps->Next(2, got, &n));
  // PID 0x100 was accepted twice but is listed once, and the refused PIDs left nothing behind.
  ASSERT_EQ(1u, n);
  EXPECT_EQ(0x100u, got[0].ulPID);
  // Moved while running: the video pin carries nothing more once the PID is gone.
  MapBroadcastPins();
  Sinks();
  // Holding the video early keeps most of the stream undelivered, so the mapping can be taken away
  // before it has all passed.
  videoSink_->HoldAfter(1);
  ATL::CComQIPtr<IMediaControl> control(graph_);
  ATL::CComQIPtr<IMediaFilter> filter(graph_);
  ASSERT_EQ(S_OK, filter->SetSyncSource(nullptr));
  ASSERT_GE(control->Run(), 0);
  ASSERT_TRUE(videoSink_->WaitUntilHolding());
  ULONG pid = 0x100;
  // Unlike MapStreamId on a program stream, this is accepted without stopping the graph.
  EXPECT_EQ(S_OK, map->UnmapPID(1, &pid));
  // Let go only after the PID is unmapped, or the remaining pictures could slip through first; and
  // before the waits below, as a held sink would keep the stream from ending.
  videoSink_->SetHolding(false);
  ASSERT_TRUE(audioSink_->WaitForEndOfStream());
  // A pin left without a PID must still pass on the end of the stream, or a graph would wait for
  // it forever.
  ASSERT_TRUE(videoSink_->WaitForEndOfStream());
  control->Stop();
  EXPECT_LT(Decode(AV_CODEC_ID_MPEG2VIDEO, videoSink_->Samples()), file.video.frames);
}

}  // namespace
