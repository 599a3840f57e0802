// The DV graph's file pipelines from Java on the virtual devices, and the files they write read
// back with FFmpeg's libraries: the tape to an AVI as one interleaved DV stream or as DV video
// and separate audio, the camera to an AVI through the time remapper or to a Windows Media
// file from a profile without audio, refused paths, two captures in a row, and a DV file
// written onto the tape.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

#include <atlbase.h>
#include <dshow.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "control/clock.h"
#include "control/dv.h"
#include "control/registry.h"
#include "platform/wmf/profile_text.h"
#include "support/capture_stdout.inl"
#include "support/jvm.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace {

// Runs the DV pipelines through Java calls on virtual devices and judges them by what ends up in a
// file or on the tape. The test pictures carry a drawn number, which is read back from the decoded
// DV frames, so gaps, repeats and wrong order show. A test adds a device, opens the camera object,
// builds a pipeline, sends transport commands and closes the graph before it reads the result.
// Open also enters the graph in the Running Object Table, where the helpers find it to inspect its
// filters. Devices and clock are shared by the whole process, so TearDown puts them back.
const char kScenarios[] = "de/tavrino/zel/testing/DVScenarios";
// kRecord is a toggle: the same command starts the recording to the file and ends it, so a pair of
// them encloses what is recorded.
constexpr int kPlay = 6, kStop = 7, kRecord = 8;

// Asks the condition every 2 ms, and before it looks at the time, so one that already holds
// succeeds whatever the limit. A timeout gives false instead of ending the test, which lets the
// caller go on to stop and close the graph.
bool WaitFor(const std::function<bool()>& done, int timeoutMs = 20000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The index drawn into a decoded DV picture (its top band), -1 when unreadable.
int IndexOf(AVFrame* picture, SwsContext** scaler) {
  // Source and target size are equal, so the conversion changes only the pixel format, to the
  // packed BGR that FrameNumberOf takes, and the drawn number is not resampled. The context in
  // *scaler is reused from picture to picture and replaced when size or format change; the caller
  // frees it at the end.
  const int w = picture->width, h = picture->height;
  *scaler = sws_getCachedContext(*scaler, w, h, static_cast<AVPixelFormat>(picture->format), w, h, AV_PIX_FMT_BGR24,
                                 SWS_POINT, nullptr, nullptr, nullptr);
  std::vector<uint8_t> bgr(static_cast<size_t>(w) * h * 3);
  uint8_t* planes[4] = {bgr.data(), nullptr, nullptr, nullptr};
  // Rows lie directly behind one another, three bytes a pixel, which matches the buffer of w * h *
  // 3 bytes.
  int strides[4] = {w * 3, 0, 0, 0};
  sws_scale(*scaler, picture->data, picture->linesize, 0, h, planes, strides);
  return zel_test::FrameNumberOf(bgr.data(), w, h, w * 3);
}

// What a written file holds: the streams, each DV frame's drawn index and time stamp in order.
struct DvFileContents {
  // Stays false when the file cannot be opened or its streams cannot be read, which tells that
  // apart from a file without frames.
  bool opened = false;
  int dvStreams = 0, audioStreams = 0, otherStreams = 0;
  // One entry for each decoded picture, while pts gets one for each packet of the stream; a packet
  // that does not decode makes this list the shorter one.
  std::vector<int> indices;
  std::vector<int64_t> pts;  // in frames
};

// Counts the streams by kind, then decodes the first DV stream packet by packet. Packets of other
// streams are read and dropped.
DvFileContents ReadDvFile(const std::string& path) {
  DvFileContents out;
  AVFormatContext* in = nullptr;
  // avformat_open_input frees its context itself when it fails, so only the later returns have to
  // close the input.
  if (avformat_open_input(&in, path.c_str(), nullptr, nullptr) < 0) return out;
  if (avformat_find_stream_info(in, nullptr) < 0) {
    avformat_close_input(&in);
    return out;
  }
  out.opened = true;
  int video = -1;
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    const AVCodecParameters* p = in->streams[i]->codecpar;
    if (p->codec_id == AV_CODEC_ID_DVVIDEO) {
      ++out.dvStreams;
      // Keeps the first DV stream; further ones are counted but not decoded.
      if (video < 0) video = static_cast<int>(i);
    } else if (p->codec_type == AVMEDIA_TYPE_AUDIO) {
      ++out.audioStreams;
    } else {
      ++out.otherStreams;
    }
  }
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVVIDEO);
  AVCodecContext* dec = avcodec_alloc_context3(codec);
  // Without a DV stream, video stays -1, no packet matches it below, and both lists stay empty.
  if (video >= 0) avcodec_parameters_to_context(dec, in->streams[video]->codecpar);
  avcodec_open2(dec, codec, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* picture = av_frame_alloc();
  SwsContext* scaler = nullptr;
  while (av_read_frame(in, packet) >= 0) {
    if (packet->stream_index == video) {
      out.pts.push_back(packet->pts);
      // DV codes every frame on its own, so each packet gives its picture at once and the decoder
      // needs no draining after the loop.
      if (avcodec_send_packet(dec, packet) >= 0 && avcodec_receive_frame(dec, picture) >= 0) {
        out.indices.push_back(IndexOf(picture, &scaler));
      }
    }
    av_packet_unref(packet);
  }
  sws_freeContext(scaler);
  av_frame_free(&picture);
  av_packet_free(&packet);
  avcodec_free_context(&dec);
  avformat_close_input(&in);
  return out;
}

// The drawn index of each whole DV frame.
std::vector<int> IndicesOfFrames(const std::vector<zel_control::DvFrameBytes>& frames) {
  std::vector<int> indices;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_DVVIDEO);
  AVCodecContext* dec = avcodec_alloc_context3(codec);
  // Opened without stream parameters, since a DV frame itself tells the decoder its format.
  avcodec_open2(dec, codec, nullptr);
  AVPacket* packet = av_packet_alloc();
  AVFrame* picture = av_frame_alloc();
  SwsContext* scaler = nullptr;
  for (const auto& f : frames) {
    // av_new_packet adds the padding behind the data that FFmpeg's decoders require, so the frame
    // is copied in and not just pointed to.
    av_new_packet(packet, static_cast<int>(f.size()));
    std::copy(f.begin(), f.end(), packet->data);
    if (avcodec_send_packet(dec, packet) >= 0 && avcodec_receive_frame(dec, picture) >= 0) {
      indices.push_back(IndexOf(picture, &scaler));
    } else {
      // Keeps the place of a frame that does not decode, so entry i belongs to frame i. ReadDvFile
      // leaves such a frame out instead.
      indices.push_back(-1);
    }
    av_packet_unref(packet);
  }
  sws_freeContext(scaler);
  av_frame_free(&picture);
  av_packet_free(&packet);
  avcodec_free_context(&dec);
  return indices;
}

// Whether the values go up by one each.
bool Consecutive(const std::vector<int64_t>& v) {
  // Empty lists and lists of one pass, so the callers check the length as well.
  for (size_t i = 1; i < v.size(); ++i) {
    if (v[i] != v[i - 1] + 1) return false;
  }
  return true;
}
// An unreadable picture within a run breaks it: 3, -1, 5 is not consecutive.
bool Consecutive(const std::vector<int>& v) { return Consecutive(std::vector<int64_t>(v.begin(), v.end())); }

// A recording's time stamps go up by one frame each. The remapper closes the wait before the
// first recorded frame down to one frame, so the second may come two frames after the first.
void ExpectContiguous(const std::vector<int64_t>& pts, const std::string& what) {
  // Stops here on a shorter list, as pts[0] and pts[1] are read next.
  ASSERT_GE(pts.size(), 2u) << what;
  EXPECT_TRUE(pts[1] - pts[0] == 1 || pts[1] - pts[0] == 2) << what << ": " << testing::PrintToString(pts);
  // Starts from the second stamp, so the wider first step is allowed once: 0, 2, 3, 4 passes,
  // while 0, 3, 4 and 0, 1, 3 fail.
  EXPECT_TRUE(Consecutive(std::vector<int64_t>(pts.begin() + 1, pts.end()))) << what << ": " << testing::PrintToString(pts);
}

// The filters of the one graph in the Running Object Table.
ATL::CComPtr<IFilterGraph> RotGraph() {
  ATL::CComPtr<IRunningObjectTable> rot;
  ATL::CComPtr<IEnumMoniker> entries;
  ATL::CComPtr<IFilterGraph> graph;
  if (FAILED(GetRunningObjectTable(0, &rot)) || FAILED(rot->EnumRunning(&entries))) return graph;
  ATL::CComPtr<IMoniker> moniker;
  ATL::CComPtr<IUnknown> object;
  // Looks at the first entry only, so it relies on the graph under test being the only object
  // registered.
  if (entries->Next(1, &moniker, nullptr) == S_OK && SUCCEEDED(rot->GetObject(moniker, &object))) {
    object->QueryInterface(IID_IFilterGraph, reinterpret_cast<void**>(&graph));
  }
  // Null when nothing was found. The reference keeps the graph alive, so the tests give it up
  // before Close.
  return graph;
}

// The name of the filter an output pin of `filter` (named `pin`) feeds; empty when none.
std::wstring Feeds(IFilterGraph* graph, const wchar_t* filter, const wchar_t* pin) {
  ATL::CComPtr<IBaseFilter> f;
  ATL::CComPtr<IPin> out, peer;
  PIN_INFO info = {};
  // Each step needs the result of the one before: filter by name, its pin, the connected pin, the
  // filter that pin belongs to. The first failure ends the chain with an empty name.
  if (FAILED(graph->FindFilterByName(filter, &f)) || FAILED(f->FindPin(pin, &out)) || FAILED(out->ConnectedTo(&peer)) ||
      FAILED(peer->QueryPinInfo(&info))) {
    return L"";
  }
  FILTER_INFO fi = {};
  info.pFilter->QueryFilterInfo(&fi);
  // QueryFilterInfo and QueryPinInfo hand out counted references in plain structs, so graph and
  // filter have to be released by hand or they would outlive Close.
  if (fi.pGraph != nullptr) fi.pGraph->Release();
  info.pFilter->Release();
  return fi.achName;
}

// Cuts each character down to one byte, which is right for ASCII text only.
std::string Narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }

// Holds one open camera object at a time. A null cam means none is open, so a test can close early
// to read its file and TearDown can close again without harm.
class DVPipelines : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(CoInitialize(nullptr), 0);
    zel_control::SetRegistryDirectory((dir / "registry").string());
    zel_control::RemoveAllVirtualDvDevices();
  }
  void TearDown() override {
    // The graph goes before the devices it uses and before COM ends. This also cleans up after a
    // test that an ASSERT ended early.
    Close();
    zel_control::RemoveAllVirtualDvDevices();
    zel_control::ResetClock();
    CoUninitialize();
  }

  // A positive tapeFrames inserts a tape with that many prepared frames, 0 a blank tape, and a
  // negative number none at all.
  void AddDevice(zel_control::DvKind kind, int tapeFrames) {
    zel_control::VirtualDvDevice d;
    d.kind = kind;
    zel_control::AddVirtualDvDevice(d);
    if (tapeFrames > 0) {
      ASSERT_TRUE(zel_control::InsertMadeDvTape(name, tapeFrames));
    } else if (tapeFrames == 0) {
      ASSERT_TRUE(zel_control::InsertBlankDvTape(name));
    }
  }
  int Open() {
    JNIEnv* env = zel_test::Env();
    jintArray result = env->NewIntArray(1);
    jobject local = zel_test::CallStaticObject(kScenarios, "open", "(Ljava/lang/String;I[I)Lde/tavrino/zel/DSDVCam;",
                                               nullptr, 0x2, result);
    // The global reference keeps the Java object valid until Close, whatever becomes of the local
    // one.
    cam = env->NewGlobalRef(local);
    jint answer = 0;
    env->GetIntArrayRegion(result, 0, 1, &answer);
    // Without this entry RotGraph, and MasterStream through it, would find no graph.
    zel_test::CallBoolean(cam, "addToRot", "()Z");
    // 0x100 for a deck and 0 for a camera. The pipeline calls answer with the same upper part plus
    // their own number: 1 tape to file, 2 file to tape, 3 camera to file.
    return answer;
  }
  void Close() {
    if (cam == nullptr) return;
    zel_test::CallStaticVoid(kScenarios, "close", "(Lde/tavrino/zel/DSDVCam;)V", cam);
    zel_test::Env()->DeleteGlobalRef(cam);
    cam = nullptr;
  }
  // The name "none" stands for no compressor. With "WMProfile" the second string carries the text
  // of the profile, not the path of a file.
  static jobject Info(const std::string& name, const std::string& path = "none") {
    return zel_test::CallStaticObject(kScenarios, "info", "(Ljava/lang/String;Ljava/lang/String;I)Lde/tavrino/zel/DSFilterInfo;",
                                      zel_test::NewString(name), zel_test::NewString(path), -1);
  }
  // Type 1 writes one interleaved DV stream and 2 writes the video on its own, with a separate
  // sound stream when audio is set.
  int TapeToFile(const std::string& path, bool audio, int type) {
    return zel_test::CallInt(cam, "tapeToFile", "(Ljava/lang/String;Lde/tavrino/zel/DSFilterInfo;ZZI)I",
                             zel_test::NewString(path), Info("none"), JNI_FALSE, audio ? JNI_TRUE : JNI_FALSE, type);
  }
  int CamToFile(const std::string& path, jobject compressor) {
    return zel_test::CallInt(cam, "cameraToFile", "(Ljava/lang/String;Lde/tavrino/zel/DSFilterInfo;ZZ)I",
                             zel_test::NewString(path), compressor, JNI_FALSE, JNI_TRUE);
  }
  int Command(int command, int argument = 0) { return zel_test::CallInt(cam, "transport", "(II)I", command, argument); }
  LONG MasterStream() {
    ATL::CComPtr<IFilterGraph> graph = RotGraph();
    ATL::CComPtr<IBaseFilter> mux;
    ATL::CComPtr<IConfigAviMux> config;
    // -2 remains when the graph or its mux cannot be found. The mux itself answers -1 for no
    // master stream, so the two cannot be confused.
    LONG master = -2;
    if (graph != nullptr && SUCCEEDED(graph->FindFilterByName(L"AVI Mux", &mux)) &&
        SUCCEEDED(mux->QueryInterface(IID_IConfigAviMux, reinterpret_cast<void**>(&config)))) {
      config->GetMasterStream(&master);
    }
    return master;
  }

  // Plays the tape, records at least `frames` of it, stops; the head's positions when the
  // toggle went on and off.
  std::pair<int64_t, int64_t> RecordTape(int frames) {
    EXPECT_EQ(0, Command(kPlay, 1));
    // Recording starts only once the tape is seen to move.
    EXPECT_TRUE(WaitFor([&] { return zel_control::DvTapePosition(name) >= 5; }));
    EXPECT_EQ(0, Command(kRecord));
    // Read after the toggle, while the tape runs on, so the first recorded frame can lie a little
    // to either side of it.
    const int64_t from = zel_control::DvTapePosition(name);
    // Two frames more than asked for, as some at the edges may not reach the file: with from = 6
    // and 40 frames it waits for position 48.
    EXPECT_TRUE(WaitFor([&] { return zel_control::DvTapePosition(name) >= from + frames + 2; }));
    EXPECT_EQ(0, Command(kRecord));
    const int64_t to = zel_control::DvTapePosition(name);
    EXPECT_EQ(0, Command(kStop));
    return {from, to};
  }

  // Destroyed with the fixture, after TearDown has closed the graph that writes into it.
  zel_test::TempDir dir;
  jobject cam = nullptr;
  // Has to equal the default name of VirtualDvDevice: AddDevice leaves d.name as it is but reaches
  // the tape by this name.
  const std::wstring name = L"DV Camcorder";
};

TEST_F(DVPipelines, TapeToAviHoldsTheRecordedTapeFramesInOrder) {
  struct Case {
    const char* name;
    int type;
    bool audio;
    int audioStreams;
  };
  const Case cases[] = {
      {"one interleaved stream", 1, true, 0},
      {"separate video and audio", 2, true, 1},
      {"separate, without audio", 2, false, 0},
  };
  zel_control::SetClockScale(2);
  for (const Case& c : cases) {
    // The tape must outlast the recording, which ends no sooner than 5 + 40 + 2 = 47 frames in.
    AddDevice(zel_control::DvKind::kDeck, 150);
    ASSERT_EQ(0x100, Open());
    zel_test::CallInt(cam, "start", "()I");
    // Gives tape1a.avi, tape2a.avi and tape2.avi, so no case can read the file of another.
    const std::string path = (dir / (std::string("tape") + std::to_string(c.type) + (c.audio ? "a" : "") + ".avi")).string();
    ASSERT_EQ(0x101, TapeToFile(path, c.audio, c.type)) << c.name;
    const auto [from, to] = RecordTape(40);
    // Closing ends the graph's hold on the file, so it is read only afterwards.
    Close();
    DvFileContents file = ReadDvFile(path);
    ASSERT_TRUE(file.opened) << c.name;
    EXPECT_EQ(1, file.dvStreams) << c.name;
    EXPECT_EQ(c.audioStreams, file.audioStreams) << c.name;
    // The frames of the tape while the toggle was on, in order, none twice: from about where
    // the head stood when it went on to about where it stood when it went off (a frame on its
    // way either side of a toggle may fall in or out).
    ASSERT_FALSE(file.indices.empty()) << c.name;
    EXPECT_TRUE(Consecutive(file.indices)) << c.name;
    // With from = 10 and to = 52, the first index may be 9 to 12 and the last 49 to 54.
    EXPECT_GE(file.indices.front(), from - 1) << c.name;
    EXPECT_LE(file.indices.front(), from + 2) << c.name;
    EXPECT_GE(file.indices.back(), to - 3) << c.name;
    EXPECT_LE(file.indices.back(), to + 2) << c.name;
    // RecordTape waited for 42 frames, so two may be lost at the edges.
    EXPECT_GE(file.indices.size(), 40u) << c.name;
    ExpectContiguous(file.pts, c.name);
  }
}

TEST_F(DVPipelines, APipelineAfterACaptureStartsClean) {
  zel_control::SetClockScale(2);
  AddDevice(zel_control::DvKind::kDeck, 200);
  ASSERT_EQ(0x100, Open());
  zel_test::CallInt(cam, "start", "()I");
  // A tape capture with separate audio, left recording.
  ASSERT_EQ(0x101, TapeToFile((dir / "first.avi").string(), true, 2));
  EXPECT_EQ(0, Command(kPlay, 1));
  // Not toggled off again. If this state carried over, the single kRecord for the second file
  // would end a recording instead of starting one.
  EXPECT_EQ(0, Command(kRecord));
  // The next file has one stream: no master stream from the one before, and its first toggle
  // starts it.
  ASSERT_EQ(0x103, CamToFile((dir / "second.avi").string(), Info("none")));
  EXPECT_EQ(-1, MasterStream());
  EXPECT_EQ(0, Command(kPlay, 1));
  EXPECT_TRUE(WaitFor([&] { return zel_control::DvTapePosition(name) >= 5; }));
  EXPECT_EQ(0, Command(kRecord));
  const int64_t from = zel_control::DvTapePosition(name);
  // A few frames past the twenty: those still on their way to the file when the graph stops
  // are dropped with the stop.
  EXPECT_TRUE(WaitFor([&] { return zel_control::DvTapePosition(name) >= from + 24; }));
  EXPECT_EQ(0, Command(kStop));
  Close();
  // Only the second file is examined; the first serves to leave state behind in the graph.
  DvFileContents file = ReadDvFile((dir / "second.avi").string());
  EXPECT_EQ(1, file.dvStreams);
  EXPECT_EQ(0, file.audioStreams);
  EXPECT_GE(file.indices.size(), 20u);
  EXPECT_TRUE(Consecutive(file.indices));
}

TEST_F(DVPipelines, CameraToAviGoesThroughTheTimeRemapper) {
  // A camera without a tape, so what gets recorded is its live picture.
  AddDevice(zel_control::DvKind::kCamera, -1);
  ASSERT_EQ(0x000, Open());
  zel_test::CallInt(cam, "start", "()I");
  const std::string path = (dir / "camera.avi").string();
  ASSERT_EQ(0x003, CamToFile(path, Info("none")));
  ATL::CComPtr<IFilterGraph> graph = RotGraph();
  ASSERT_NE(nullptr, graph);
  EXPECT_EQ(L"zel_TimeRemapper", Feeds(graph, L"DV_Cam", L"DV A/V Out"));
  EXPECT_EQ(L"AVI Mux", Feeds(graph, L"zel_TimeRemapper", L"Out"));
  EXPECT_EQ(-1, MasterStream());
  // Given up before Close, so that the graph can really go.
  graph.Release();
  EXPECT_EQ(0, Command(kRecord));
  EXPECT_TRUE(WaitFor([&] {
    std::error_code ec;
    // One PAL DV frame is 144000 bytes, so this waits for about 30 frames, 4320000 bytes. Only 20
    // are demanded below, since some may still be on their way when recording ends.
    return std::filesystem::file_size(path, ec) > 30 * 144000u;
  }));
  EXPECT_EQ(0, Command(kRecord));
  EXPECT_EQ(0, Command(kStop));
  Close();
  DvFileContents file = ReadDvFile(path);
  EXPECT_EQ(1, file.dvStreams);
  EXPECT_GE(file.indices.size(), 20u);
  EXPECT_TRUE(Consecutive(file.indices)) << "the live picture, frame after frame";
  ExpectContiguous(file.pts, "camera");
}

TEST_F(DVPipelines, ANonAsciiFileNameIsTheFileWritten) {
  AddDevice(zel_control::DvKind::kCamera, -1);
  ASSERT_EQ(0x000, Open());
  zel_test::CallInt(cam, "start", "()I");
  // Mixes umlauts with Japanese characters, so a name forced through a Western code page on its
  // way to the file writer would not come out as this one.
  const std::filesystem::path path = dir / u8"Aufnahme \u00e4\u00f6 \u65e5\u672c.avi";
  ASSERT_EQ(0x003, CamToFile(path.string(), Info("none")));
  EXPECT_EQ(0, Command(kRecord));
  EXPECT_TRUE(WaitFor([&] {
    std::error_code ec;
    // Five frames are enough here, as only the presence of the DV stream under this name is
    // checked.
    return std::filesystem::file_size(path, ec) > 5 * 144000u;
  }));
  EXPECT_EQ(0, Command(kStop));
  Close();
  EXPECT_EQ(1, ReadDvFile(path.string()).dvStreams);
}

TEST_F(DVPipelines, CameraToWindowsMediaFromAProfileWithoutAudio) {
  AddDevice(zel_control::DvKind::kCamera, -1);
  ASSERT_EQ(0x000, Open());
  zel_test::CallInt(cam, "start", "()I");
  zel_test::VideoProfile video;
  video.width = 360;
  video.height = 288;
  // In units of 100 ns: 400000 is 40 ms, or 25 frames a second.
  video.frameTime = 400000;
  // The null pointer leaves audio out of the profile, which the stream count at the end confirms
  // in the file.
  const std::string profile = Narrow(zel_test::ProfileXml(&video, nullptr));
  const std::string path = (dir / "camera.wmv").string();
  ASSERT_EQ(0x003, CamToFile(path, Info("WMProfile", profile)));
  EXPECT_EQ(0, Command(kRecord));
  EXPECT_TRUE(WaitFor([&] {
    std::error_code ec;
    // Compressed frames vary in size, so this is no frame count, just a sign that encoded data has
    // reached the file.
    return std::filesystem::file_size(path, ec) > 20000u;
  }));
  EXPECT_EQ(0, Command(kRecord));
  EXPECT_EQ(0, Command(kStop));
  Close();
  // Opened directly because ReadDvFile knows only DV as video and would count this stream among
  // the others.
  AVFormatContext* in = nullptr;
  ASSERT_EQ(0, avformat_open_input(&in, path.c_str(), nullptr, nullptr));
  ASSERT_GE(avformat_find_stream_info(in, nullptr), 0);
  int videoStreams = 0, audioStreams = 0;
  for (unsigned i = 0; i < in->nb_streams; ++i) {
    if (in->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) ++videoStreams;
    if (in->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) ++audioStreams;
  }
  avformat_close_input(&in);
  EXPECT_EQ(1, videoStreams);
  EXPECT_EQ(0, audioStreams) << "the profile has no audio stream";
}

TEST_F(DVPipelines, AFileKindItCannotWriteIsRefused) {
  AddDevice(zel_control::DvKind::kCamera, -1);
  ASSERT_EQ(0x000, Open());
  // A path longer than a Windows path is refused, not cut into the name of another file.
  const std::string tooLong = (dir / (std::string(270, 'x') + ".avi")).string();
  EXPECT_EQ(-1, CamToFile(tooLong, Info("none")));
  EXPECT_EQ(-1, TapeToFile(tooLong, false, 1));
  EXPECT_EQ(-1, zel_test::CallInt(cam, "fileToTape", "(Ljava/lang/String;I)I", zel_test::NewString(tooLong), 2));
  // The second name differs from accepted ones by its capitals only, so the extension is compared
  // exactly as written.
  for (const char* file : {"clip.mpg", "CLIP.AVI"}) {
    const std::string said = zel_test::CaptureStdout([&] { EXPECT_EQ(-1, CamToFile((dir / file).string(), Info("none"))) << file; });
    EXPECT_NE(std::string::npos, said.find("unsupported file type\n")) << file;
  }
}

TEST_F(DVPipelines, ADvFileWrittenOntoTheTape) {
  zel_test::VideoSpec spec{720, 576, 25, 30};
  spec.numbered = true;
  // 48000 * 30 / 25 = 57600 samples are 1.2 seconds of sound, as long as the 30 pictures at 25 a
  // second.
  zel_test::MediaFile source = zel_test::WriteCompressed(dir.path(), "source.avi", "avi", "dvvideo", "pcm_s16le", spec,
                                                         zel_test::AudioSpec{48000, 2, 48000 * 30 / 25});
  // A source that cannot be made on this machine skips the test, while one that failed in the
  // making is an error.
  if (source.skipped) GTEST_SKIP() << source.error;
  ASSERT_TRUE(source.written) << source.error;
  struct Case {
    int type;
    const wchar_t* feedsDevice;  // the filter in front of the device
    const wchar_t* before;       // and the one in front of that
  };
  // For type 1 the splitter's stream reaches the device through the tee. For type 2 a muxer joins
  // the streams first, and the null means that nothing is checked about what stands in front of
  // it.
  const Case cases[] = {{1, L"Infinite Tee", L"AVI Splitter"}, {2, L"DV Muxer", nullptr}};
  for (const Case& c : cases) {
    AddDevice(zel_control::DvKind::kDeck, 0);
    ASSERT_EQ(0x100, Open());
    ASSERT_EQ(0x102, zel_test::CallInt(cam, "fileToTape", "(Ljava/lang/String;I)I",
                                       zel_test::NewString(source.path.string()), c.type));
    ATL::CComPtr<IFilterGraph> graph = RotGraph();
    ASSERT_NE(nullptr, graph);
    std::wstring front;
    ATL::CComPtr<IEnumFilters> filters;
    // The filter whose output feeds the device, found by walking the graph.
    ASSERT_EQ(S_OK, graph->EnumFilters(&filters));
    // Next needs an empty pointer, so f is released in the loop's own step; the pin loop does the
    // same, and its continue passes through that step too.
    for (ATL::CComPtr<IBaseFilter> f; filters->Next(1, &f, nullptr) == S_OK; f.Release()) {
      ATL::CComPtr<IEnumPins> pins;
      f->EnumPins(&pins);
      for (ATL::CComPtr<IPin> p; pins->Next(1, &p, nullptr) == S_OK; p.Release()) {
        ATL::CComPtr<IPin> peer;
        PIN_INFO info = {};
        PIN_DIRECTION dir = PINDIR_INPUT;
        p->QueryDirection(&dir);
        // Leaves connected output pins only, so each connection is seen once, from its feeding
        // side.
        if (dir != PINDIR_OUTPUT || FAILED(p->ConnectedTo(&peer)) || FAILED(peer->QueryPinInfo(&info))) continue;
        FILTER_INFO to = {}, from = {};
        info.pFilter->QueryFilterInfo(&to);
        f->QueryFilterInfo(&from);
        if (std::wstring(to.achName) == L"DV_Cam") front = from.achName;
        // Every filter that feeds the tee or the muxer is compared, not just the first one found.
        if (c.before != nullptr && std::wstring(to.achName) == c.feedsDevice) {
          EXPECT_EQ(std::wstring(c.before), from.achName) << c.type;
        }
        // Counted references in plain structs again; one left over would keep the graph alive past
        // Close.
        if (to.pGraph != nullptr) to.pGraph->Release();
        if (from.pGraph != nullptr) from.pGraph->Release();
        info.pFilter->Release();
      }
    }
    EXPECT_EQ(std::wstring(c.feedsDevice), front) << c.type;
    filters.Release();
    graph.Release();
    zel_test::CallInt(cam, "play", "(F)I", 1.0f);
    // The frames on the tape are counted, not those sent, so the graph is closed only after the
    // last one has arrived.
    EXPECT_TRUE(WaitFor([&] { return zel_control::DvTapeFrames(name).size() >= 30u; })) << c.type;
    Close();
    std::vector<int> want(30);
    for (int i = 0; i < 30; ++i) want[i] = i;
    // Compares the whole list, so a lost, repeated, swapped or extra frame fails, and so does one
    // that cannot be decoded. The tape belongs to the virtual device and is still readable after
    // Close.
    EXPECT_EQ(want, IndicesOfFrames(zel_control::DvTapeFrames(name))) << c.type;
  }
}

}  // namespace
