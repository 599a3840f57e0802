// Graphs that zel does not build from a media file, driven from Java through DSGraph: graph
// files saved by the graph manager and loaded again (played, their frames identified), damaged
// and foreign files, a graph Java builds filter by filter, and the Java-fed source
// "ZEL_JavaSourceFilter" written to AVI and Windows Media files that FFmpeg reads back with the
// pictures and times Java handed over.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <gsf/gsf.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atlbase.h>
#include <dshow.h>
#include <qedit.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "control/clock.h"
#include "control/devices.h"
#include "control/dshow.h"
#include "control/registry.h"
#include "control/ui.h"
#include "support/jvm.h"
#include "support/media_fixtures.h"
#include "support/idle_filter.h"
#include "support/media_readback.h"
#include "support/temp_dir.h"

namespace {

const char kScenarios[] = "de/tavrino/zel/testing/GraphScenarios";
constexpr int kBufferDelivery = 0x2;
constexpr int kKeepVideoRenderer = 0x10;
constexpr int kPixels32 = 0x1;
constexpr jint kEFail = static_cast<jint>(0x80004005);

std::vector<uint8_t> FileBytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A compound file holding one stream of that name (none for an empty name).
void WriteCompound(const std::filesystem::path& p, const wchar_t* streamName, const std::vector<uint8_t>& bytes) {
  CComPtr<IStorage> storage;
  ASSERT_EQ(S_OK, StgCreateDocfile(p.wstring().c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0,
                                   &storage));
  CComPtr<IStream> other;
  ASSERT_EQ(S_OK, storage->CreateStream(L"Notes", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &other));
  ASSERT_EQ(S_OK, other->Write("a note", 6, nullptr));
  if (*streamName != L'\0') {
    CComPtr<IStream> stream;
    ASSERT_EQ(S_OK, storage->CreateStream(streamName, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                          &stream));
    ASSERT_EQ(S_OK, stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr));
  }
  ASSERT_EQ(S_OK, storage->Commit(STGC_DEFAULT));
}

// The same through an independent compound-file writer (libgsf), with the stream in a sector
// chain of its own when it is large.
void WriteCompoundWithLibgsf(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
  gsf_init();
  GError* err = nullptr;
  GsfOutput* output = gsf_output_stdio_new(p.c_str(), &err);
  ASSERT_NE(nullptr, output);
  GsfOutfile* ole = gsf_outfile_msole_new(output);
  GsfOutput* child = gsf_outfile_new_child(ole, "ActiveMovieGraph", FALSE);
  ASSERT_TRUE(gsf_output_write(child, bytes.size(), bytes.data()));
  gsf_output_close(child);
  g_object_unref(child);
  gsf_output_close(GSF_OUTPUT(ole));  // closes the file under it
  g_object_unref(ole);
  g_object_unref(output);
}

// How the graph to save is made from a media file.
struct SavedGraph {
  const wchar_t* rendererName = L"Video Renderer";
  int spareFilters = 0;  // unconnected filters with long names, for a stream over 4096 bytes
};

// The graph manager's own saved form of a graph: the file's source connected to a video
// renderer by the graph manager (splitter and decoder as the file needs them).
std::vector<uint8_t> SavedGraphStream(const std::filesystem::path& media, const SavedGraph& how) {
  CComPtr<IGraphBuilder> graph;
  EXPECT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   reinterpret_cast<void**>(&graph)));
  if (graph == nullptr) return {};
  CComPtr<IBaseFilter> source, renderer;
  EXPECT_EQ(S_OK, graph->AddSourceFilter(media.wstring().c_str(), L"Source", &source));
  EXPECT_EQ(S_OK, CoCreateInstance(CLSID_VideoRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void**>(&renderer)));
  if (source == nullptr || renderer == nullptr) return {};
  EXPECT_EQ(S_OK, graph->AddFilter(renderer, how.rendererName));
  CComPtr<IEnumPins> pins;
  CComPtr<IPin> out, in;
  source->EnumPins(&pins);
  pins->Next(1, &out, nullptr);
  pins.Release();
  renderer->EnumPins(&pins);
  pins->Next(1, &in, nullptr);
  EXPECT_EQ(S_OK, graph->Connect(out, in));
  for (int i = 0; i < how.spareFilters; ++i) {
    CComPtr<IBaseFilter> spare;
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     reinterpret_cast<void**>(&spare)));
    const std::wstring name = L"A spare renderer with a name long enough to fill the stream " + std::to_wstring(i);
    EXPECT_EQ(S_OK, graph->AddFilter(spare, name.c_str()));
  }
  // Through a compound file of its own, to be written again under any name.
  const std::wstring scratch = (media.parent_path() / "scratch.grf").wstring();
  {
    CComPtr<IStorage> storage;
    CComPtr<IStream> stream;
    EXPECT_EQ(S_OK, StgCreateDocfile(scratch.c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &storage));
    if (storage == nullptr) return {};
    EXPECT_EQ(S_OK, storage->CreateStream(L"ActiveMovieGraph", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0,
                                          &stream));
    CComPtr<IPersistStream> persist;
    graph->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist));
    EXPECT_NE(nullptr, persist.p);
    if (persist == nullptr || stream == nullptr) return {};
    EXPECT_EQ(S_OK, persist->Save(stream, TRUE));
    EXPECT_EQ(S_OK, storage->Commit(STGC_DEFAULT));
  }
  CComPtr<IStorage> storage;
  CComPtr<IStream> stream;
  EXPECT_EQ(S_OK, StgOpenStorage(scratch.c_str(), nullptr, STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0, &storage));
  if (storage == nullptr) return {};
  EXPECT_EQ(S_OK, storage->OpenStream(L"ActiveMovieGraph", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream));
  if (stream == nullptr) return {};
  std::vector<uint8_t> bytes(1 << 20);
  ULONG n = 0;
  stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &n);
  bytes.resize(n);
  return bytes;
}

// The state of the graph in the Running Object Table, and whether it has a reference clock.
struct RotGraph {
  bool found = false;
  OAFilterState state = State_Stopped;
  bool hasClock = false;
};
RotGraph GraphInRot() {
  RotGraph out;
  CComPtr<IRunningObjectTable> rot;
  CComPtr<IEnumMoniker> entries;
  if (FAILED(GetRunningObjectTable(0, &rot)) || FAILED(rot->EnumRunning(&entries))) return out;
  IMoniker* moniker = nullptr;
  while (!out.found && entries->Next(1, &moniker, nullptr) == S_OK) {
    CComPtr<IUnknown> object;
    CComPtr<IMediaControl> control;
    CComPtr<IMediaFilter> filter;
    if (SUCCEEDED(rot->GetObject(moniker, &object)) && object != nullptr &&
        SUCCEEDED(object->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control))) &&
        SUCCEEDED(object->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&filter)))) {
      out.found = true;
      control->GetState(1000, &out.state);
      CComPtr<IReferenceClock> clock;
      out.hasClock = SUCCEEDED(filter->GetSyncSource(&clock)) && clock != nullptr;
    }
    moniker->Release();
  }
  return out;
}

// A file's video as FFmpeg decodes it: each frame as BGR24 rows packed tight, with its time
// stamp in frames (the stream's time base is one frame), and whether an audio stream is there.
struct DecodedVideo {
  std::string error;
  bool hasAudio = false;
  int width = 0, height = 0;
  std::vector<std::vector<uint8_t>> frames;
  std::vector<int64_t> pts;
};
DecodedVideo DecodeVideo(const std::string& path) {
  DecodedVideo out;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) {
    out.error = "cannot open";
    return out;
  }
  avformat_find_stream_info(format, nullptr);
  int video = -1;
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVMediaType type = format->streams[i]->codecpar->codec_type;
    if (type == AVMEDIA_TYPE_VIDEO && video < 0) video = static_cast<int>(i);
    if (type == AVMEDIA_TYPE_AUDIO) out.hasAudio = true;
  }
  const AVCodec* codec = video >= 0 ? avcodec_find_decoder(format->streams[video]->codecpar->codec_id) : nullptr;
  AVCodecContext* ctx = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
  if (ctx == nullptr || avcodec_parameters_to_context(ctx, format->streams[video]->codecpar) < 0 ||
      avcodec_open2(ctx, codec, nullptr) < 0) {
    out.error = "no video decoder";
    avcodec_free_context(&ctx);
    avformat_close_input(&format);
    return out;
  }
  const AVRational frameBase = av_inv_q(format->streams[video]->avg_frame_rate);
  const AVRational timeBase = format->streams[video]->time_base;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto take = [&]() {
    while (avcodec_receive_frame(ctx, frame) == 0) {
      out.width = frame->width;
      out.height = frame->height;
      std::vector<uint8_t> bgr(static_cast<size_t>(frame->width) * frame->height * 3);
      SwsContext* sws = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
                                       frame->width, frame->height, AV_PIX_FMT_BGR24, SWS_POINT, nullptr, nullptr,
                                       nullptr);
      uint8_t* dst[4] = {bgr.data()};
      int dstStride[4] = {frame->width * 3};
      sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, dstStride);
      sws_freeContext(sws);
      out.frames.push_back(std::move(bgr));
      const int64_t ts = frame->best_effort_timestamp;
      out.pts.push_back(ts == AV_NOPTS_VALUE ? -1 : av_rescale_q(ts, timeBase, frameBase));
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == video && avcodec_send_packet(ctx, packet) == 0) take();
    av_packet_unref(packet);
  }
  avcodec_send_packet(ctx, nullptr);
  take();
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&ctx);
  avformat_close_input(&format);
  return out;
}

// Frame k of the Java-fed tests as Java hands it over: 32-bit pixels alpha, blue, green, red,
// or 24-bit blue, green, red rows padded to four bytes. Every pixel differs by frame, row and
// column, so a stale, shifted or flipped picture never matches.
std::vector<uint8_t> JavaFrame(int k, int width, int height, bool pixels32) {
  const int row = pixels32 ? width * 4 : (width * 3 + 3) & ~3;
  std::vector<uint8_t> f(static_cast<size_t>(row) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &f[static_cast<size_t>(y) * row + static_cast<size_t>(x) * (pixels32 ? 4 : 3)];
      const uint8_t b = static_cast<uint8_t>(k * 5 + x * 9), g = static_cast<uint8_t>(y * 17 + k), r = static_cast<uint8_t>(200 - k * 3 + x);
      if (pixels32) {
        p[0] = 0xA0;
        p[1] = b;
        p[2] = g;
        p[3] = r;
      } else {
        p[0] = b;
        p[1] = g;
        p[2] = r;
      }
    }
  }
  return f;
}

// What FFmpeg shows of frame k: BGR24 packed tight.
std::vector<uint8_t> ShownFrame(int k, int width, int height, bool pixels32) {
  const std::vector<uint8_t> given = JavaFrame(k, width, height, pixels32);
  const int row = pixels32 ? width * 4 : (width * 3 + 3) & ~3;
  std::vector<uint8_t> bgr;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = &given[static_cast<size_t>(y) * row + static_cast<size_t>(x) * (pixels32 ? 4 : 3)];
      const uint8_t* b = pixels32 ? p + 1 : p;
      bgr.insert(bgr.end(), b, b + 3);
    }
  }
  return bgr;
}

// Which of the first `fed` frames a decoded picture is; -1 for none (the empty picture the
// source sends before Java's first frame, say). Exact, or through a codec: off by less than a
// quarter of the frame's distance from the empty picture.
int FedFrameOf(const std::vector<uint8_t>& picture, int fed, int width, int height, bool pixels32, bool lossy) {
  for (int k = 0; k < fed; ++k) {
    const std::vector<uint8_t> want = ShownFrame(k, width, height, pixels32);
    if (picture.size() != want.size()) return -1;
    long error = 0;
    long fromEmpty = 0;
    for (size_t i = 0; i < want.size(); ++i) {
      error += std::abs(want[i] - picture[i]);
      fromEmpty += want[i];
    }
    if (lossy ? error * 4 < fromEmpty : error == 0) return k;
  }
  return -1;
}

class GraphKind : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(CoInitialize(nullptr), 0);
    zel_control::SetRegistryDirectory((dir / "registry").string());
    zel_control::RemoveAllVirtualDevices();
  }
  void TearDown() override {
    for (jobject g : graphs) {
      zel_test::CallStaticVoid(kScenarios, "close", "(Lde/tavrino/zel/DSFiltergraph;)V", g);
      zel_test::Env()->DeleteGlobalRef(g);
    }
    zel_control::RemoveAllVirtualDevices();
    zel_control::ResetClock();
    CoUninitialize();
  }

  // A graph the test closes (torn down twice: release, then dispose) at its end.
  jobject Keep(jobject local) {
    if (local == nullptr) return nullptr;
    jobject g = zel_test::Env()->NewGlobalRef(local);
    zel_test::Env()->DeleteLocalRef(local);
    graphs.push_back(g);
    return g;
  }
  void Close(jobject g) {
    zel_test::CallStaticVoid(kScenarios, "close", "(Lde/tavrino/zel/DSFiltergraph;)V", g);
    graphs.erase(std::find(graphs.begin(), graphs.end(), g));
    zel_test::Env()->DeleteGlobalRef(g);
  }
  jobject NewGraph() { return Keep(zel_test::CallStaticObject(kScenarios, "graph", "()Lde/tavrino/zel/DSGraph;")); }
  jobject Fed(int width, int height, float fps, int flags) {
    return Keep(zel_test::CallStaticObject(kScenarios, "fed", "(IIFI)Lde/tavrino/zel/DSGraph;", width, height, fps,
                                           flags));
  }
  static int Setup(jobject g, const std::filesystem::path& p, int flags) {
    return zel_test::CallInt(g, "setup", "(Ljava/lang/String;I)I", zel_test::NewString(p.string()), flags);
  }
  // format is the compressor description's preferredFormat (-2: its property pages).
  static int Render(jobject g, const std::filesystem::path& p, const char* compressor, bool preview = false,
                    int format = -1) {
    return zel_test::CallStaticInt(kScenarios, "render",
                                   "(Lde/tavrino/zel/DSGraph;Ljava/lang/String;Ljava/lang/String;IZ)I", g,
                                   zel_test::NewString(p.string()),
                                   compressor != nullptr ? zel_test::NewString(compressor) : nullptr, format,
                                   preview ? JNI_TRUE : JNI_FALSE);
  }
  static jbyteArray Array(const std::vector<uint8_t>& bytes) {
    jbyteArray a = zel_test::Env()->NewByteArray(static_cast<jsize>(bytes.size()));
    zel_test::Env()->SetByteArrayRegion(a, 0, static_cast<jsize>(bytes.size()), reinterpret_cast<const jbyte*>(bytes.data()));
    return a;
  }
  static std::vector<uint8_t> Bytes(jbyteArray a) {
    std::vector<uint8_t> out(static_cast<size_t>(zel_test::Env()->GetArrayLength(a)));
    zel_test::Env()->GetByteArrayRegion(a, 0, static_cast<jsize>(out.size()), reinterpret_cast<jbyte*>(out.data()));
    return out;
  }
  static int Feed(jobject g, jbyteArray pixels) {
    return zel_test::CallStaticInt(kScenarios, "feed", "(Lde/tavrino/zel/DSGraph;[B)I", g, pixels);
  }
  static int Start(jobject g) { return zel_test::CallInt(g, "start", "()I"); }
  static bool AddToRot(jobject g) { return zel_test::CallBoolean(g, "addToRot", "()Z") == JNI_TRUE; }
  // The first frame fillBuffer hands over after a start, BGR top-down; empty when none came.
  static std::vector<uint8_t> FirstFrame(jobject g) {
    auto a = static_cast<jbyteArray>(zel_test::CallStaticObject(kScenarios, "firstFrame",
                                                                 "(Lde/tavrino/zel/DSFiltergraph;J)[B", g, jlong{10000}));
    return a != nullptr ? Bytes(a) : std::vector<uint8_t>();
  }

  // Feeds `frames` frames one by one with the clock in manual mode: each frame is handed over
  // while the source's worker waits for it, and the worker is let go only then, so every frame
  // becomes exactly one sample.
  void FeedInStep(jobject g, int frames, int width, int height, bool pixels32) {
    for (int k = 0; k < frames; ++k) {
      ASSERT_TRUE(zel_control::WaitForClockSleepers(sleepersBefore + 1)) << "frame " << k;
      jbyteArray a = Array(JavaFrame(k, width, height, pixels32));
      ASSERT_EQ(0, Feed(g, a)) << "frame " << k;
      if (pixels32 && k == 0) {
        // Java's array holds what was delivered: each pixel rotated by one byte.
        std::vector<uint8_t> rotated = JavaFrame(k, width, height, true);
        for (size_t i = 0; i + 3 < rotated.size(); i += 4) std::rotate(&rotated[i], &rotated[i + 1], &rotated[i + 4]);
        EXPECT_EQ(rotated, Bytes(a));
      }
      zel_test::Env()->DeleteLocalRef(a);
      zel_control::AdvanceClockMs(10);
    }
    ASSERT_TRUE(zel_control::WaitForClockSleepers(sleepersBefore + 1));
  }

  // Feeds frames in real time, each given `ms` to be taken by the source's worker.
  void FeedPaced(jobject g, int frames, int width, int height, bool pixels32, int ms) {
    for (int k = 0; k < frames; ++k) {
      jbyteArray a = Array(JavaFrame(k, width, height, pixels32));
      ASSERT_EQ(0, Feed(g, a)) << "frame " << k;
      zel_test::Env()->DeleteLocalRef(a);
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
  }

  zel_test::TempDir dir;
  std::vector<jobject> graphs;
  int sleepersBefore = 0;
};

// ---- graph files ------------------------------------------------------------------------------

TEST_F(GraphKind, GraphFilesLoadPausedOrAnswerTheirError) {
  const zel_test::VideoSpec spec{32, 16, 25, 12};
  const zel_test::MediaFile raw = zel_test::WriteUncompressedAvi(dir.path(), "raw.avi", spec, false);
  ASSERT_TRUE(raw.written) << raw.error;
  zel_test::MediaFile mjpeg = zel_test::WriteCompressed(dir.path(), "mjpeg.avi", "avi", "mjpeg", "", spec);
  ASSERT_TRUE(mjpeg.written || mjpeg.skipped) << mjpeg.error;

  const std::vector<uint8_t> small = SavedGraphStream(raw.path, {});
  const std::vector<uint8_t> large = SavedGraphStream(raw.path, {L"Video Renderer", 30});
  const std::vector<uint8_t> renamed = SavedGraphStream(raw.path, {L"My Renderer", 0});
  // The rows below need a stream in the mini stream and one in whole sectors.
  ASSERT_LT(small.size(), 4096u);
  ASSERT_GT(large.size(), 4096u);

  WriteCompound(dir / "small.grf", L"ActiveMovieGraph", small);
  WriteCompound(dir / "large.grf", L"ActiveMovieGraph", large);
  WriteCompound(dir / "lower.grf", L"activemoviegraph", small);
  WriteCompound(dir / "renamed.grf", L"ActiveMovieGraph", renamed);
  WriteCompound(dir / "nostream.grf", L"", {});
  WriteCompoundWithLibgsf(dir / "gsf.grf", large);
  const std::string foreign = "\xFF\xFE" "0003\r\nFILTERS\r\n0001 \"x\" {nonsense";
  WriteCompound(dir / "foreign.grf", L"ActiveMovieGraph", std::vector<uint8_t>(foreign.begin(), foreign.end()));
  if (mjpeg.written) WriteCompound(dir / "decoder.grf", L"ActiveMovieGraph", SavedGraphStream(mjpeg.path, {}));
  { std::ofstream(dir / "text.grf") << "0003\r\nFILTERS\r\nEND\r\n"; }
  ASSERT_EQ(0, mkfifo((dir / "pipe.grf").c_str(), 0600));  // a named pipe no one writes

  // Damaged copies of the small file: cut short, the directory past the end, the graph stream
  // claiming two gigabytes.
  const std::vector<uint8_t> good = FileBytes(dir / "small.grf");
  ASSERT_GT(good.size(), 1536u);
  WriteBytes(dir / "cut.grf", std::vector<uint8_t>(good.begin(), good.begin() + 1536));
  std::vector<uint8_t> farDirectory = good;
  const uint32_t far = 0x00FFFFF0;
  std::memcpy(&farDirectory[0x30], &far, 4);
  WriteBytes(dir / "far.grf", farDirectory);
  std::vector<uint8_t> oversize = good;
  const std::u16string entry = u"ActiveMovieGraph";
  auto at = std::search(oversize.begin(), oversize.end(), reinterpret_cast<const uint8_t*>(entry.data()),
                        reinterpret_cast<const uint8_t*>(entry.data() + entry.size()));
  ASSERT_NE(at, oversize.end());
  const uint32_t huge = 0x7FFFFFF0;
  std::memcpy(&*(at + 0x78), &huge, 4);
  WriteBytes(dir / "oversize.grf", oversize);

  struct Case {
    const char* file;
    int flags;
    int result;
    int plays;  // -1: nothing played; 0: exact frames of the pattern; 1: frames through a codec
  };
  std::vector<Case> cases = {
      {"text.grf", kBufferDelivery, -1, -1},
      {"missing.grf", kBufferDelivery, -1, -1},
      {"pipe.grf", kBufferDelivery, -1, -1},
      {"nostream.grf", kBufferDelivery, -2, -1},
      {"nostream.grf", kKeepVideoRenderer, 0, -1},
      {"small.grf", kBufferDelivery, 0, 0},
      {"large.grf", kBufferDelivery, 0, 0},
      {"lower.grf", kBufferDelivery, 0, 0},
      {"gsf.grf", kBufferDelivery, 0, 0},
      {"renamed.grf", kBufferDelivery, -2, -1},
      {"foreign.grf", kBufferDelivery, -2, -1},
      {"cut.grf", kBufferDelivery, -1, -1},
      {"far.grf", kBufferDelivery, -1, -1},
      {"oversize.grf", kBufferDelivery, -1, -1},
  };
  if (mjpeg.written) cases.push_back({"decoder.grf", kBufferDelivery, 0, 1});
  for (const Case& c : cases) {
    jobject g = NewGraph();
    ASSERT_NE(nullptr, g);
    ASSERT_TRUE(AddToRot(g));
    EXPECT_EQ(c.result, Setup(g, dir / c.file, c.flags)) << c.file;
    if (c.result == 0) {
      const RotGraph seen = GraphInRot();
      EXPECT_TRUE(seen.found) << c.file;
      EXPECT_EQ(State_Paused, seen.state) << c.file;
    }
    if (c.plays >= 0) {
      const std::vector<uint8_t> frame = FirstFrame(g);
      ASSERT_EQ(frame.size(), 32u * 16u * 3u) << c.file;
      EXPECT_GE(zel_test::PatternFrameOf(frame.data(), 32, 16, spec.frames, c.plays == 1), 0) << c.file;
    }
    Close(g);
  }
}

// ---- a graph Java builds ------------------------------------------------------------------------

TEST_F(GraphKind, GraphBuiltFromJavaPlaysOrKeepsItsRenderer) {
  const zel_test::VideoSpec spec{32, 16, 25, 12};
  const zel_test::MediaFile raw = zel_test::WriteUncompressedAvi(dir.path(), "raw.avi", spec, false);
  ASSERT_TRUE(raw.written) << raw.error;
  for (int flags : {kBufferDelivery, kKeepVideoRenderer}) {
    jobject g = NewGraph();
    ASSERT_EQ(0, zel_test::CallInt(g, "initBuilder", "(I)I", flags));
    ASSERT_TRUE(AddToRot(g));
    const struct {
      const char* name;
      const char* clsid;
    } filters[] = {{"Source", "{E436EBB5-524F-11CE-9F53-0020AF0BA770}"},
                   {"AVI Splitter", "{1B544C20-FD0B-11CE-8C63-00AA0044B51E}"},
                   {"Video Renderer", "{70E102B0-5556-11CE-97C0-00AA0055595A}"}};
    for (const auto& f : filters) {
      EXPECT_GT(zel_test::CallLong(g, "addFilter", "(Ljava/lang/String;Ljava/lang/String;)J",
                                   zel_test::NewString(f.name), zel_test::NewString(f.clsid)),
                0)
          << f.name;
    }
    ASSERT_EQ(0, zel_test::CallInt(g, "setFilterParameter", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)I",
                                   zel_test::NewString("Source"), zel_test::NewString("src"),
                                   zel_test::NewString(raw.path.string())));
    const char* connectSig = "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Z)I";
    ASSERT_EQ(0, zel_test::CallInt(g, "connect", connectSig, zel_test::NewString("Source"), zel_test::NewString("Output"),
                                   zel_test::NewString("AVI Splitter"), zel_test::NewString("input pin"), JNI_FALSE));
    ASSERT_EQ(0, zel_test::CallInt(g, "connect", connectSig, zel_test::NewString("AVI Splitter"),
                                   zel_test::NewString("Stream 00"), zel_test::NewString("Video Renderer"),
                                   zel_test::NewString("In"), JNI_FALSE));
    const bool finished = zel_test::CallBoolean(g, "finishGraph", "()Z") == JNI_TRUE;
    const RotGraph seen = GraphInRot();
    if (flags == kBufferDelivery) {
      EXPECT_TRUE(finished);
      EXPECT_EQ(State_Paused, seen.state);
      const std::vector<uint8_t> frame = FirstFrame(g);
      ASSERT_EQ(frame.size(), 32u * 16u * 3u);
      EXPECT_GE(zel_test::PatternFrameOf(frame.data(), 32, 16, spec.frames, false), 0);
    } else {
      // The renderer is kept: nothing paused the graph.
      EXPECT_FALSE(finished);
      EXPECT_EQ(State_Stopped, seen.state);
    }
    Close(g);
  }
}

// ---- the Java-fed source ----------------------------------------------------------------------

// 50 frames of 32-bit pixels and a few of 24-bit ones with rows that need padding, each fed
// while the running graph waits for it: the AVI file holds exactly those pictures from its
// first frame on, one frame apart, and Java's array holds the rotated pixels afterwards.
// Without a reference clock the graph runs as fast as the frames come.
TEST_F(GraphKind, FedFramesReachTheFileWithTheirPicturesAndTimes) {
  struct Case {
    int flags, width, height, frames;
  };
  for (const Case& c : {Case{kPixels32, 32, 16, 50}, Case{0, 7, 5, 8}}) {
    const bool pixels32 = c.flags == kPixels32;
    const std::filesystem::path out = dir / ("fed" + std::to_string(c.flags) + ".avi");
    jobject g = Fed(c.width, c.height, 25.0f, c.flags);
    ASSERT_NE(nullptr, g);
    ASSERT_TRUE(AddToRot(g));
    ASSERT_EQ(JNI_TRUE, zel_test::CallBoolean(g, "setClocked", "(Z)Z", JNI_TRUE));
    EXPECT_TRUE(GraphInRot().hasClock);
    ASSERT_EQ(JNI_TRUE, zel_test::CallBoolean(g, "setClocked", "(Z)Z", JNI_FALSE));
    EXPECT_FALSE(GraphInRot().hasClock);
    ASSERT_EQ(2, Render(g, out, "none"));

    // Before the graph runs a frame is dropped, and Java's array is left alone.
    const std::vector<uint8_t> first = JavaFrame(0, c.width, c.height, pixels32);
    jbyteArray early = Array(first);
    EXPECT_EQ(0, Feed(g, early));
    EXPECT_EQ(first, Bytes(early));

    zel_control::SetClockManual(true);
    sleepersBefore = zel_control::ClockSleepers();
    ASSERT_EQ(0, Start(g));
    FeedInStep(g, c.frames, c.width, c.height, pixels32);
    zel_control::SetClockManual(false);
    Close(g);

    const DecodedVideo v = DecodeVideo(out.string());
    ASSERT_TRUE(v.error.empty()) << v.error;
    EXPECT_EQ(c.width, v.width);
    EXPECT_EQ(c.height, v.height);
    ASSERT_GE(v.frames.size(), static_cast<size_t>(c.frames));
    for (int k = 0; k < c.frames; ++k) {
      EXPECT_EQ(ShownFrame(k, c.width, c.height, pixels32), v.frames[static_cast<size_t>(k)]) << "frame " << k;
      EXPECT_EQ(k, v.pts[static_cast<size_t>(k)]) << "frame " << k;
    }
    // Afterwards the source sends its newest frame again until the graph stops.
    const std::vector<uint8_t> last = ShownFrame(c.frames - 1, c.width, c.height, pixels32);
    for (size_t k = static_cast<size_t>(c.frames); k < v.frames.size(); ++k) EXPECT_EQ(last, v.frames[k]) << k;
    zel_test::Env()->DeleteLocalRef(early);
  }
}

// With a microphone the file gets the dummy audio, connected before the video: the hold still
// falls on the video, whose first frame in the file is the first one fed.
TEST_F(GraphKind, VideoIsHeldBesideTheDummyAudio) {
  zel_control::VirtualMicrophone mic;
  mic.name = L"Test Microphone";
  zel_control::AddVirtualMicrophone(mic);
  const std::filesystem::path out = dir / "with audio.avi";
  jobject g = Fed(16, 8, 25.0f, kPixels32);
  ASSERT_NE(nullptr, g);
  ASSERT_EQ(2, Render(g, out, "none"));
  ASSERT_EQ(0, Start(g));
  // Real time, each frame given time to be taken: the first comes after the source has sent its
  // empty picture a while.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  FeedPaced(g, 5, 16, 8, true, 60);
  Close(g);
  const DecodedVideo v = DecodeVideo(out.string());
  ASSERT_TRUE(v.error.empty()) << v.error;
  EXPECT_TRUE(v.hasAudio);
  ASSERT_FALSE(v.frames.empty());
  EXPECT_GE(FedFrameOf(v.frames[0], 5, 16, 8, true, false), 0) << "the file starts with a fed frame";
}

// A compressor that no graph takes: joining one fails.
class UnjoinableCompressor : public zel_test::IdleFilter<> {
 public:
  STDMETHODIMP JoinFilterGraph(IFilterGraph*, LPCWSTR) override { return E_FAIL; }
};

TEST_F(GraphKind, RenderToFileAnswers) {
  CComPtr<UnjoinableCompressor> unjoinable;
  unjoinable.Attach(new UnjoinableCompressor());
  zel_control::CategoryMoniker moniker;
  moniker.friendlyName = L"Unjoinable Compressor";
  moniker.bind = [&unjoinable](REFIID riid, void** ppv) { return unjoinable->QueryInterface(riid, ppv); };
  const int cookie = zel_control::RegisterCategoryMoniker(CLSID_VideoCompressorCategory, moniker);

  jobject bare = NewGraph();
  zel_test::CallInt(bare, "initBuilder", "(I)I", 0);
  EXPECT_EQ(kEFail, Render(bare, dir / "none.avi", "none")) << "no Java-fed source";

  jobject g = Fed(16, 8, 25.0f, kPixels32);
  ASSERT_NE(nullptr, g);
  struct Case {
    const char* path;
    const char* compressor;
    int result;
  };
  const Case cases[] = {
      {"clip.mov", "none", kEFail},  {"CLIP.AVI", "none", kEFail},   {"clip.avi", "NoSuch", -10},
      {"clip.avi", "Unjoinable Compressor", -12}, {"clip.avi", nullptr, 2}, {"clip.wmv", "none", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, Render(g, dir / c.path, c.compressor)) << c.path;
  EXPECT_FALSE(std::filesystem::exists(dir / "clip.mov"));
  zel_control::UnregisterCategoryMoniker(cookie);

  // A path too long for the library's path buffers is refused whole: cut, it would name
  // another file.
  EXPECT_EQ(kEFail, Render(g, dir / (std::string(300, 'x') + ".avi"), "none"));
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_NE(0u, entry.path().filename().string().rfind("xxxxxxxx", 0)) << entry.path();
  }

  // A size or rate the source refuses adds no source: none, negative, a frame of 16 GB, a
  // rate below one frame a second or none at all.
  for (auto [w, h, fps] : {std::tuple{0, 8, 25.0f}, std::tuple{16, -1, 25.0f}, std::tuple{65536, 65536, 25.0f},
                           std::tuple{16, 8, 0.5f}, std::tuple{16, 8, std::numeric_limits<float>::quiet_NaN()}}) {
    EXPECT_EQ(nullptr, Fed(w, h, fps, kPixels32)) << w << "x" << h << " at " << fps;
  }
}

// Through a compressor, and with a preview through a Smart Tee into a "Video Renderer": the
// file still starts with a frame fed, never with the empty picture sent before the first.
TEST_F(GraphKind, CompressorAndPreviewKeepTheHold) {
  struct Case {
    const char* compressor;
    bool preview;
    std::vector<std::string> added;  // filters the render put into the graph
  };
  const Case cases[] = {{"none", true, {"Smart Tee", "Video Renderer"}}, {"MJPEG Compressor", false, {"MJPEG Compressor"}}};
  for (const Case& c : cases) {
    const std::filesystem::path out = dir / (std::string(c.compressor) + ".avi");
    jobject g = Fed(32, 16, 25.0f, 0);
    ASSERT_NE(nullptr, g);
    ASSERT_EQ(2, Render(g, out, c.compressor, c.preview)) << c.compressor;
    jobject list = zel_test::NewObject("java/util/ArrayList", "()V");
    ASSERT_EQ(JNI_TRUE, zel_test::CallBoolean(g, "getFilters", "(Ljava/util/List;)Z", list));
    const std::vector<std::string> filters = zel_test::StringList(list);
    for (const std::string& name : c.added) {
      EXPECT_NE(std::find(filters.begin(), filters.end(), name), filters.end()) << name;
    }
    ASSERT_EQ(0, Start(g));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    FeedPaced(g, 4, 32, 16, false, 60);
    Close(g);
    const DecodedVideo v = DecodeVideo(out.string());
    ASSERT_TRUE(v.error.empty()) << c.compressor << ": " << v.error;
    ASSERT_FALSE(v.frames.empty()) << c.compressor;
    EXPECT_GE(FedFrameOf(v.frames[0], 4, 32, 16, false, strcmp(c.compressor, "none") != 0), 0) << c.compressor;
  }
}

TEST_F(GraphKind, CompressorPagesOpenOnlyWhenAsked) {
  for (int format : {-2, -1}) {
    jobject g = Fed(32, 16, 25.0f, 0);
    ASSERT_NE(nullptr, g);
    zel_control::ClearPropertyFramesShown();
    EXPECT_EQ(2, Render(g, dir / ("pages" + std::to_string(-format) + ".avi"), "MJPEG Compressor", false, format));
    std::vector<std::wstring> captions;
    for (const auto& shown : zel_control::PropertyFramesShown()) captions.push_back(shown.caption);
    EXPECT_EQ(format == -2 ? std::vector<std::wstring>{L"MJPEG Compressor"} : std::vector<std::wstring>{}, captions)
        << format;
    Close(g);
  }
}

TEST_F(GraphKind, WindowsMediaFileHoldsTheFedFrames) {
  const std::filesystem::path out = dir / "fed.wmv";
  jobject g = Fed(32, 16, 25.0f, 0);
  ASSERT_NE(nullptr, g);
  ASSERT_EQ(0, Render(g, out, "none"));
  ASSERT_EQ(0, Start(g));
  FeedPaced(g, 10, 32, 16, false, 20);
  Close(g);
  zel_test::MediaContents got;
  ASSERT_TRUE(zel_test::ReadBack(out.string(), &got));
  EXPECT_EQ("asf", got.container);
  EXPECT_GT(got.decodedFrames, 0);
}

// Frames that do not fit are refused while running, before anything is rotated; another
// graph's teardown leaves the feeding graph's source alone; a graph without a source refuses.
TEST_F(GraphKind, SourceBufferRefusals) {
  const std::filesystem::path out = dir / "kept.avi";
  jobject g = Fed(16, 8, 25.0f, kPixels32);
  ASSERT_NE(nullptr, g);
  ASSERT_EQ(2, Render(g, out, "none"));
  ASSERT_EQ(0, Start(g));

  const std::vector<uint8_t> frame = JavaFrame(0, 16, 8, true);
  jbyteArray shortArray = Array(std::vector<uint8_t>(frame.begin(), frame.end() - 1));
  EXPECT_EQ(kEFail, Feed(g, shortArray));
  EXPECT_EQ(std::vector<uint8_t>(frame.begin(), frame.end() - 1), Bytes(shortArray)) << "nothing rotated";
  EXPECT_EQ(kEFail, Feed(g, nullptr));

  jobject other = NewGraph();
  zel_test::CallInt(other, "initBuilder", "(I)I", 0);
  ASSERT_GT(zel_test::CallLong(other, "addFilter", "(Ljava/lang/String;Ljava/lang/String;)J",
                               zel_test::NewString("Null Renderer"),
                               zel_test::NewString("{C1F400A4-3F08-11D3-9F0B-006008039E37}")),
            0);
  ASSERT_EQ(0, Start(other));
  EXPECT_EQ(kEFail, Feed(other, Array(frame))) << "not the graph that added the source";
  Close(other);

  // After another graph's teardown.
  FeedPaced(g, 3, 16, 8, true, 50);
  Close(g);
  const DecodedVideo v = DecodeVideo(out.string());
  ASSERT_TRUE(v.error.empty()) << v.error;
  ASSERT_FALSE(v.frames.empty());
  EXPECT_GE(FedFrameOf(v.frames[0], 3, 16, 8, true, false), 0) << "the file starts with a fed frame";
}

}  // namespace
