// The WAV writer: audio through CWavMuxer into the platform's file writer, checked byte by
// byte against the WAV layout and read back with FFmpeg's demuxer; its connection rules; and
// the byte-range stamping at its limits (called directly).
#include <mmreg.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <cstring>
#include <string>

#include "filters/wav/wav_muxer.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"
#include "../own_filter_graph.h"

namespace own_filters_test {
namespace {

using zel_test::ReadFile;
using zel_test::TempDir;

uint32_t LE32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(s[at + i]);
  return v;
}

std::string Le32Bytes(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

// The file the layout prescribes for a format block and the audio bytes.
std::string ExpectedWav(const std::string& format, const std::string& data) {
  const uint32_t header = static_cast<uint32_t>(format.size()) + 28;
  return "RIFF" + Le32Bytes(header + static_cast<uint32_t>(data.size()) - 8) + "WAVE" + "fmt " +
         Le32Bytes(static_cast<uint32_t>(format.size())) + format + "data" + Le32Bytes(static_cast<uint32_t>(data.size())) +
         data;
}

// The payload of the first "data" chunk of a RIFF/WAVE file (chunks sit on even offsets).
std::string DataChunk(const std::string& wav) {
  size_t at = 12;
  while (at + 8 <= wav.size()) {
    const uint32_t size = LE32(wav, at + 4);
    if (wav.compare(at, 4, "data") == 0) return wav.substr(at + 8, size);
    at += 8 + size + (size & 1);
  }
  return {};
}

// What FFmpeg's demuxer makes of a file: its audio stream's codec, rate and channels, and
// every packet's bytes in order.
struct ReadBack {
  bool opened = false;
  AVCodecID codec = AV_CODEC_ID_NONE;
  int rate = 0;
  int channels = 0;
  std::string data;
};

ReadBack ReadWithFfmpeg(const std::filesystem::path& path) {
  ReadBack r;
  AVFormatContext* fc = nullptr;
  if (avformat_open_input(&fc, path.string().c_str(), nullptr, nullptr) < 0) return r;
  if (avformat_find_stream_info(fc, nullptr) >= 0 && fc->nb_streams == 1) {
    r.opened = true;
    const AVCodecParameters* par = fc->streams[0]->codecpar;
    r.codec = par->codec_id;
    r.rate = par->sample_rate;
    r.channels = par->ch_layout.nb_channels;
    AVPacket* pkt = av_packet_alloc();
    while (av_read_frame(fc, pkt) >= 0) {
      r.data.append(reinterpret_cast<const char*>(pkt->data), static_cast<size_t>(pkt->size));
      av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
  }
  avformat_close_input(&fc);
  return r;
}

WAVEFORMATEX Pcm(DWORD rate, WORD channels) {
  WAVEFORMATEX wfx{};
  wfx.wFormatTag = WAVE_FORMAT_PCM;
  wfx.nChannels = channels;
  wfx.nSamplesPerSec = rate;
  wfx.wBitsPerSample = 16;
  wfx.nBlockAlign = static_cast<WORD>(channels * 2);
  wfx.nAvgBytesPerSec = rate * wfx.nBlockAlign;
  return wfx;
}

CMediaType AudioType(const void* format, ULONG size) {
  CMediaType mt(&MEDIATYPE_Audio);
  mt.SetSubtype(&MEDIASUBTYPE_PCM);
  mt.SetFormatType(&FORMAT_WaveFormatEx);
  mt.SetFormat(static_cast<const BYTE*>(format), size);
  mt.SetSampleSize(4);
  return mt;
}

CMediaType Extensible() {
  WAVEFORMATEXTENSIBLE x{};
  x.Format = Pcm(48000, 2);
  x.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
  x.Format.cbSize = 22;
  x.Samples.wValidBitsPerSample = 16;
  x.dwChannelMask = 3;
  x.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
  static_assert(sizeof(x) == 40, "extensible format block");
  return AudioType(&x, sizeof(x));
}

// Audio samples of the given sizes whose bytes differ from sample to sample.
std::vector<ScriptedSample> Chunks(std::vector<size_t> sizes) {
  std::vector<ScriptedSample> out;
  REFERENCE_TIME t = 0;
  for (size_t i = 0; i < sizes.size(); ++i) {
    ScriptedSample s;
    for (size_t b = 0; b < sizes[i]; ++b) s.bytes.push_back(static_cast<BYTE>(i * 31 + b * 7));
    s.start = t;
    s.stop = t += 100000;
    out.push_back(s);
  }
  return out;
}

std::string Concat(const std::vector<ScriptedSample>& samples) {
  std::string all;
  for (const auto& s : samples) all.append(s.bytes.begin(), s.bytes.end());
  return all;
}

std::string FormatOf(const CMediaType& mt) { return std::string(reinterpret_cast<const char*>(mt.Format()), mt.FormatLength()); }

class WavMuxerGraphTest : public GraphTest {
 protected:
  // muxer -> "File writer" onto path; the muxer's input is connected by the caller.
  void AddWriter(IBaseFilter* muxer, const std::filesystem::path& path) {
    writer_ = Create(CLSID_FileWriter);
    Add(writer_, L"File writer");
    ASSERT_EQ(S_OK, ConnectDirect(muxer, writer_));
    ATL::CComPtr<IFileSinkFilter> sink;
    ASSERT_EQ(S_OK, writer_->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&sink)));
    ASSERT_EQ(S_OK, sink->SetFileName(path.wstring().c_str(), nullptr));
  }

  void RunToCompletion() {
    ASSERT_GE(control_->Run(), 0);
    EXPECT_TRUE(WaitForEvent(EC_COMPLETE));
    control_->Stop();
  }

  ATL::CComPtr<IBaseFilter> writer_;
  TempDir dir_;
};

TEST_F(WavMuxerGraphTest, WavFromAFileComesOutByteForByte) {
  zel_test::AudioSpec audio;
  audio.samples = 30000;  // 120000 bytes, more than one read of the parser
  const zel_test::MediaFile in = zel_test::WritePcmWav(dir_.path(), "in.wav", audio);
  ASSERT_TRUE(in.written) << in.error;
  const std::string input = DataChunk(ReadFile(in.path));
  ASSERT_EQ(120000u, input.size());

  HRESULT hr = S_OK;
  auto muxer = Hold(new CWavMuxer(nullptr, &hr));
  ASSERT_EQ(S_OK, hr);
  ATL::CComPtr<IBaseFilter> source;
  ASSERT_EQ(S_OK, graph_->AddSourceFilter(in.path.wstring().c_str(), L"Source", &source));
  Add(muxer, L"zel_WavMuxer");
  // The parser between the file and the muxer is the graph manager's choice.
  ASSERT_GE(graph_->Connect(Pin(source, PINDIR_OUTPUT), Pin(muxer, PINDIR_INPUT)), 0);
  const auto out = dir_ / "out.wav";
  AddWriter(muxer, out);

  AM_MEDIA_TYPE connected{};
  ASSERT_EQ(S_OK, Pin(muxer, PINDIR_INPUT)->ConnectionMediaType(&connected));
  const CMediaType type(connected);
  FreeMediaType(connected);
  ASSERT_EQ(18u, type.FormatLength());  // a plain WAVEFORMATEX: a 46-byte header

  // Two runs: each writes the whole file afresh.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    RunToCompletion();
    const std::string file = ReadFile(out);
    EXPECT_EQ(46u + input.size(), file.size());
    EXPECT_TRUE(file == ExpectedWav(FormatOf(type), input)) << "the file differs from the layout";

    const ReadBack back = ReadWithFfmpeg(out);
    ASSERT_TRUE(back.opened);
    EXPECT_EQ(AV_CODEC_ID_PCM_S16LE, back.codec);
    EXPECT_EQ(44100, back.rate);
    EXPECT_EQ(2, back.channels);
    EXPECT_TRUE(back.data == input) << "FFmpeg reads other audio bytes";
  }
}

TEST_F(WavMuxerGraphTest, ScriptedAudioMakesTheLayout) {
  const WAVEFORMATEX plain = Pcm(44100, 2);
  struct Case {
    const char* name;
    CMediaType type;
    std::vector<size_t> sizes;
    size_t header;
    AVCodecID codec;
    int rate;
  };
  const Case cases[] = {
      {"extensible format, 68-byte header", Extensible(), {4000, 1000, 2, 4096}, 68, AV_CODEC_ID_PCM_S16LE, 48000},
      {"no samples: a header with data size 0", AudioType(&plain, sizeof(plain)), {}, 46, AV_CODEC_ID_PCM_S16LE, 44100},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewGraph();
    const auto samples = Chunks(c.sizes);
    HRESULT hr = S_OK;
    auto source = Hold(new ScriptedSource(c.type, samples));
    auto muxer = Hold(new CWavMuxer(nullptr, &hr));
    Add(source, L"Source");
    Add(muxer, L"zel_WavMuxer");
    ASSERT_EQ(S_OK, ConnectDirect(source, muxer));
    const auto out = dir_ / ("scripted" + std::to_string(n++) + ".wav");
    AddWriter(muxer, out);
    RunToCompletion();

    const std::string file = ReadFile(out);
    const std::string data = Concat(samples);
    EXPECT_EQ(c.header + data.size(), file.size());
    EXPECT_EQ(c.header - 28, LE32(file, 16));  // the fmt chunk holds the block as it is
    EXPECT_TRUE(file == ExpectedWav(FormatOf(c.type), data)) << "the file differs from the layout";
    const ReadBack back = ReadWithFfmpeg(out);
    ASSERT_TRUE(back.opened);
    EXPECT_EQ(c.codec, back.codec);
    EXPECT_EQ(c.rate, back.rate);
    EXPECT_TRUE(back.data == data);
  }
}

// A sample that the file writer refuses is not counted: the header's sizes match the bytes
// that reached the file, so it has no hole.
TEST_F(WavMuxerGraphTest, RefusedSampleLeavesNoHole) {
  const WAVEFORMATEX plain = Pcm(44100, 2);
  const CMediaType type = AudioType(&plain, sizeof(plain));
  auto samples = Chunks({400, 800, 1200});
  // An audio type change passes the muxer's input but not the file writer's byte stream.
  samples[1].typeChanged = true;
  HRESULT hr = S_OK;
  auto* script = new ScriptedSource(type, samples);
  auto source = Hold(script);
  auto muxer = Hold(new CWavMuxer(nullptr, &hr));
  Add(source, L"Source");
  Add(muxer, L"zel_WavMuxer");
  ASSERT_EQ(S_OK, ConnectDirect(source, muxer));
  const auto out = dir_ / "refused.wav";
  AddWriter(muxer, out);

  ASSERT_GE(control_->Run(), 0);
  const std::vector<HRESULT> results = script->stream()->AwaitDeliveries(2);
  ASSERT_EQ(2u, results.size());
  EXPECT_EQ(S_OK, results[0]);
  EXPECT_TRUE(FAILED(results[1]));
  control_->Stop();

  const std::string first(samples[0].bytes.begin(), samples[0].bytes.end());
  EXPECT_TRUE(ReadFile(out) == ExpectedWav(FormatOf(type), first));
}

TEST_F(WavMuxerGraphTest, ConnectionRules) {
  HRESULT hr = S_OK;
  auto* wav = new CWavMuxer(nullptr, &hr);
  auto muxer = Hold(wav);
  ASSERT_EQ(S_OK, hr);
  ATL::CComPtr<IPin> in = Pin(muxer, PINDIR_INPUT);
  ATL::CComPtr<IPin> out = Pin(muxer, PINDIR_OUTPUT);
  PIN_INFO info{};
  ASSERT_EQ(S_OK, in->QueryPinInfo(&info));
  EXPECT_EQ(std::wstring(L"In"), info.achName);
  info.pFilter->Release();
  ASSERT_EQ(S_OK, out->QueryPinInfo(&info));
  EXPECT_EQ(std::wstring(L"Out"), info.achName);
  info.pFilter->Release();
  CLSID clsid{};
  ASSERT_EQ(S_OK, muxer->GetClassID(&clsid));
  EXPECT_TRUE(IsEqualGUID(CLSID_WavMuxer, clsid));

  // The input: a WAVEFORMATEX block of any major type, nothing else.
  const WAVEFORMATEX plain = Pcm(8000, 1);
  CMediaType streamAudio = AudioType(&plain, sizeof(plain));
  streamAudio.SetType(&MEDIATYPE_Stream);
  CMediaType video(&MEDIATYPE_Video);
  video.SetFormatType(&FORMAT_VideoInfo);
  CMediaType noBlock(&MEDIATYPE_Audio);
  noBlock.SetFormatType(&FORMAT_WaveFormatEx);
  EXPECT_EQ(S_OK, wav->CheckInputType(&streamAudio));
  EXPECT_EQ(S_FALSE, wav->CheckInputType(&video));
  EXPECT_EQ(S_FALSE, wav->CheckInputType(&noBlock));  // no fmt chunk could be written
  EXPECT_EQ(S_OK, wav->CheckTransform(&streamAudio, &video));
  EXPECT_EQ(E_POINTER, wav->CheckInputType(nullptr));
  EXPECT_EQ(E_POINTER, wav->CheckTransform(nullptr, &video));

  // The output offers Stream/WAVE only.
  CMediaType offered;
  EXPECT_EQ(S_OK, wav->GetMediaType(0, &offered));
  EXPECT_TRUE(IsEqualGUID(MEDIATYPE_Stream, offered.majortype));
  EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_WAVE, offered.subtype));
  EXPECT_EQ(0u, offered.FormatLength());
  EXPECT_EQ(VFW_S_NO_MORE_ITEMS, wav->GetMediaType(1, &offered));
  EXPECT_EQ(E_POINTER, wav->GetMediaType(0, nullptr));

  // Unconnected, no buffers can be decided.
  ALLOCATOR_PROPERTIES props{};
  EXPECT_EQ(E_UNEXPECTED, wav->DecideBufferSize(nullptr, &props));

  // A scripted audio source connects; an output type other than Stream/WAVE is refused.
  auto source = Hold(new ScriptedSource(streamAudio, Chunks({4})));
  Add(source, L"Source");
  Add(muxer, L"zel_WavMuxer");
  ASSERT_EQ(S_OK, ConnectDirect(source, muxer));
  CMediaType avi(&MEDIATYPE_Stream);
  avi.SetSubtype(&MEDIASUBTYPE_Avi);
  EXPECT_EQ(S_FALSE, out->QueryAccept(&avi));
  EXPECT_EQ(S_OK, out->QueryAccept(&offered));
  auto writer = Create(CLSID_FileWriter);
  Add(writer, L"File writer");
  EXPECT_TRUE(FAILED(graph_->ConnectDirect(out, Pin(writer, PINDIR_INPUT), &avi)));
  EXPECT_EQ(S_OK, graph_->ConnectDirect(out, Pin(writer, PINDIR_INPUT), nullptr));
}

// The byte ranges at their limits, with the muxer's counters set by hand.
class WavMuxerProbe : public CWavMuxer {
 public:
  WavMuxerProbe() : CWavMuxer(nullptr, nullptr) {}
  void StartAt(ULONG delivered) {
    StartStreaming();  // unconnected: a format block of 0, header 28
    dataSize = delivered;
  }
  ULONG DataSize() const { return dataSize; }
};

class Samples {
 public:
  explicit Samples(LONG size) : allocator_(new CMemAllocator(NAME("samples"), nullptr, nullptr)) {
    allocator_->NonDelegatingAddRef();
    ALLOCATOR_PROPERTIES want{8, size, 1, 0}, got{};
    EXPECT_EQ(S_OK, allocator_->SetProperties(&want, &got));
    EXPECT_EQ(S_OK, allocator_->Commit());
  }
  ~Samples() {
    allocator_->Decommit();
    allocator_->NonDelegatingRelease();
  }
  ATL::CComPtr<IMediaSample> Get(LONG length, BYTE fill) {
    IMediaSample* s = nullptr;
    EXPECT_EQ(S_OK, allocator_->GetBuffer(&s, nullptr, nullptr, 0));
    BYTE* data = nullptr;
    s->GetPointer(&data);
    std::memset(data, fill, static_cast<size_t>(s->GetSize()));
    s->SetActualDataLength(length);
    ATL::CComPtr<IMediaSample> held;
    held.Attach(s);
    return held;
  }

 private:
  CMemAllocator* allocator_;
};

TEST(WavMuxerTransform, StampsByteRangesAndRefusesWhatCannotBeWritten) {
  WavMuxerProbe probe;
  probe.NonDelegatingAddRef();
  Samples big(64), small(16);
  REFERENCE_TIME start = 0, stop = 0;

  // The first sample lies right after the header.
  probe.StartAt(0);
  auto in = big.Get(10, 0xAB);
  auto out = big.Get(0, 0);
  ASSERT_EQ(S_OK, probe.Transform(in, out));
  ASSERT_EQ(S_OK, out->GetTime(&start, &stop));
  EXPECT_EQ(28, start);
  EXPECT_EQ(38, stop);
  EXPECT_EQ(10, out->GetActualDataLength());
  EXPECT_EQ(10u, probe.DataSize());

  // More than the output buffer holds: refused whole, nothing written past it.
  auto large = big.Get(40, 0xCD);
  auto tiny = small.Get(0, 0x11);
  EXPECT_EQ(E_FAIL, probe.Transform(large, tiny));
  BYTE* data = nullptr;
  tiny->GetPointer(&data);
  EXPECT_EQ(std::vector<BYTE>(16, 0x11), std::vector<BYTE>(data, data + 16));
  EXPECT_EQ(10u, probe.DataSize());

  // Up to the last byte a 32-bit size can say, and not one past it.
  probe.StartAt(0xFFFFFFFFu - 28 - 10);
  auto last = big.Get(10, 1);
  auto outLast = big.Get(0, 0);
  EXPECT_EQ(S_OK, probe.Transform(last, outLast));
  ASSERT_EQ(S_OK, outLast->GetTime(&start, &stop));
  EXPECT_EQ(0xFFFFFFFFLL - 10, start);
  EXPECT_EQ(0xFFFFFFFFLL, stop);
  auto over = big.Get(1, 2);
  auto outOver = big.Get(0, 0);
  EXPECT_EQ(E_FAIL, probe.Transform(over, outOver));
  EXPECT_EQ(0xFFFFFFFFu - 28, probe.DataSize());

  EXPECT_EQ(E_POINTER, probe.Transform(nullptr, outOver));
}

}  // namespace
}  // namespace own_filters_test
