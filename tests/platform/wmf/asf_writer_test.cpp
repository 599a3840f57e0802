// The "WM ASF Writer" in graphs that play a fixture AVI into it: the file it leaves is an ASF
// file that FFmpeg decodes with the profile's codecs, frame size, rate and bit rates; and the
// "WM ASF Reader" plays such a file again through the platform's decoders.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <dshowasf.h>
#include <servprov.h>
#include <uuids.h>

#include <gtest/gtest.h>

#include <atlbase.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/dshow/render/render_test_support.h"
#include "platform/dshow/source/source_graph.h"
#include "profile_text.h"
#include "support/media_fixtures.h"
#include "support/media_readback.h"
#include "support/temp_dir.h"

namespace {

using zel_test::AudioProfile;
using zel_test::MediaContents;
using zel_test::PinsOf;
using zel_test::VideoProfile;

// A new graph with a new filter of clsid in it under name.
void NewGraphWith(REFCLSID clsid, const wchar_t* name, ATL::CComPtr<IGraphBuilder>& graph,
                  ATL::CComPtr<IBaseFilter>& filter) {
  // The ASSERT macros need a function returning void, so the results come back through the two
  // references. Both pointers are to be empty on entry, which is why a test that calls Export
  // twice releases graph_ and writer_ in between.
  ASSERT_EQ(graph.CoCreateInstance(CLSID_FilterGraph), S_OK);
  ASSERT_EQ(filter.CoCreateInstance(clsid), S_OK);
  ASSERT_EQ(graph->AddFilter(filter, name), S_OK);
}

// Fixture shared by the writer, feed and reader tests. It holds COM open around each test body and
// offers Export as the one full path from an AVI to an ASF file. Tests that need several graphs,
// or a writer outside a graph, use local pointers instead of the members.
class AsfWriterTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))); }
  void TearDown() override { CoUninitialize(); }

  // Turns profile text into an IWMProfile and hands it to the writer. The first step that fails
  // decides the result, so a caller sees either the parser's error or the writer's own refusal.
  // The writer must be a filter that offers IConfigAsfWriter.
  static HRESULT Configure(IBaseFilter* writer, const std::wstring& text) {
    ATL::CComPtr<IWMProfileManager> manager;
    HRESULT hr = WMCreateProfileManager(&manager);
    ATL::CComPtr<IWMProfile> profile;
    if (SUCCEEDED(hr)) hr = manager->LoadProfileByData(text.c_str(), &profile);
    ATL::CComQIPtr<IConfigAsfWriter> config(writer);
    return SUCCEEDED(hr) ? config->ConfigureFilterUsingProfile(profile) : hr;
  }

  // Plays the fixture into a writer configured with `profile` ("" keeps the default one), each
  // splitter output connected (the graph manager places what is needed) to the writer input
  // of its kind, and waits for completion. The writer's file is `out`.
  // Without fileOutput the writer's sinks are all removed before the run.
  void Export(const zel_test::MediaFile& source, const std::wstring& profile, const std::filesystem::path& out,
              int* connected, bool fileOutput = true) {
    NewGraphWith(CLSID_WMAsfWriter, L"ASF Writer", graph_, writer_);
    // A profile replaces the writer's input pins, so it has to be in place before the pins are
    // listed and connected further down.
    if (!profile.empty()) {
      ASSERT_EQ(Configure(writer_, profile), S_OK);
    }
    ATL::CComQIPtr<IFileSinkFilter> sink(writer_);
    ASSERT_NE(sink, nullptr);
    // The name has to be set before the run: a writer without one fails Pause with
    // NS_E_NOT_CONFIGURED.
    ASSERT_EQ(sink->SetFileName(out.wstring().c_str(), nullptr), S_OK);
    ATL::CComPtr<IBaseFilter> src;
    ASSERT_EQ(graph_->AddSourceFilter(source.path.wstring().c_str(), L"Source", &src), S_OK);
    ATL::CComPtr<IBaseFilter> splitter;
    ASSERT_EQ(splitter.CoCreateInstance(CLSID_AviSplitter), S_OK);
    ASSERT_EQ(graph_->AddFilter(splitter, L"AVI Splitter"), S_OK);
    ASSERT_EQ(graph_->Connect(PinsOf(src, PINDIR_OUTPUT).at(0), PinsOf(splitter, PINDIR_INPUT).at(0)), S_OK);
    *connected = 0;
    // Each splitter output tries the writer's inputs in turn. An input of the wrong kind refuses
    // the connection and the next one is tried; the break keeps an output from being offered again
    // once it is placed. An output with no matching input stays open, so an AVI with both streams
    // against an audio-only profile gives a count of 1.
    for (auto& out : PinsOf(splitter, PINDIR_OUTPUT)) {
      for (auto& in : PinsOf(writer_, PINDIR_INPUT)) {
        ATL::CComPtr<IPin> peer;
        // S_OK means the input already has a peer from an earlier output, so it is passed over.
        if (in->ConnectedTo(&peer) == S_OK) continue;
        if (graph_->Connect(out, in) == S_OK) {
          ++*connected;
          break;
        }
      }
    }
    if (!fileOutput) {
      // The service id and the interface id differ here: the service is asked for as
      // IWMWriterAdvanced2, while the base interface is enough for RemoveSink. A null sink stands
      // for all of them.
      ATL::CComQIPtr<IServiceProvider> services(writer_);
      ATL::CComPtr<IWMWriterAdvanced> advanced;
      ASSERT_EQ(services->QueryService(IID_IWMWriterAdvanced2, IID_IWMWriterAdvanced,
                                       reinterpret_cast<void**>(&advanced)),
                S_OK);
      ASSERT_EQ(advanced->RemoveSink(nullptr), S_OK);
    }
    ATL::CComQIPtr<IMediaControl> control(graph_);
    ATL::CComQIPtr<IMediaEvent> events(graph_);
    // Run may answer S_FALSE while filters are still changing state, so success is tested rather
    // than S_OK.
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    LONG code = 0;
    // The limit of 60000 ms turns a graph that never completes into a failure instead of a hang.
    // These two checks are EXPECT, not ASSERT, so that Stop below still runs when they fail.
    EXPECT_EQ(events->WaitForCompletion(60000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    control->Stop();
  }

  // Declared first and therefore destroyed last, after the writer and the graph that work on files
  // in it have been released.
  zel_test::TempDir dir_;
  ATL::CComPtr<IGraphBuilder> graph_;
  ATL::CComPtr<IBaseFilter> writer_;
};

// One profile and what the finished file must show. With defaultProfile set, video and audio are
// not sent to the writer; they then hold just the values expected of its built-in profile.
struct ExportCase {
  const char* name;
  bool withVideo, withAudio;  // in the profile; "" below means the writer's default profile
  bool defaultProfile;
  VideoProfile video;
  AudioProfile audio;
  AVCodecID videoCodec, audioCodec;
  int frames;  // of the fixture's second of video at the profile's rate
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ExportCase. Without it a failure would print the struct as raw bytes.
void PrintTo(const ExportCase& c, std::ostream* os) { *os << c.name; }

class AsfExportTest : public AsfWriterTest, public testing::WithParamInterface<ExportCase> {};

// frameTime is in units of 100 ns, so 10,000,000 divided by it gives the frame rate: 400000 is 25
// frames a second, 500000 is 20 and 666667 is 15. The bitrate is in bits per second, unlike the
// audio helper's bytes per second.
VideoProfile Video(const wchar_t* fourcc, int w, int h, long long frameTime, int bitrate) {
  VideoProfile v;
  v.fourcc = fourcc;
  v.width = w;
  v.height = h;
  v.frameTime = frameTime;
  v.bitrate = bitrate;
  return v;
}

// The tag picks the codec: the cases below pair 352 with WMAV1 and 353 with WMAV2. bytesPerSecond
// is compared with FFmpeg's bit rate after multiplying by 8, so 8000 is expected back as 64000.
AudioProfile Audio(int tag, int rate, int channels, int bytesPerSecond) {
  AudioProfile a;
  a.tag = tag;
  a.rate = rate;
  a.channels = channels;
  a.bytesPerSecond = bytesPerSecond;
  return a;
}

// Exports the same AVI through each profile and reads the file back with FFmpeg, so the
// expectations rest on an independent reader and not on the writer's own account of what it did.
TEST_P(AsfExportTest, FFmpegDecodesWhatTheProfileAskedFor) {
  const ExportCase& c = GetParam();
  // One second of 25 frames and 44.1 kHz stereo.
  zel_test::MediaFile source =
      zel_test::WriteUncompressedAvi(dir_.path(), "source.avi", {64, 48, 25, 25}, true, {44100, 2, 44100});
  ASSERT_TRUE(source.written) << source.error;
  const std::filesystem::path out = dir_.path() / "out.wmv";
  // An empty text makes Export skip Configure. Otherwise a null pointer leaves that stream out of
  // the profile, and its input pin with it.
  const std::wstring text = c.defaultProfile ? L"" : zel_test::ProfileXml(c.withVideo ? &c.video : nullptr,
                                                                           c.withAudio ? &c.audio : nullptr);
  int connected = 0;
  Export(source, text, out, &connected);
  // The source has both streams in each case, so this count shows that the writer offered inputs
  // for the profile's streams and no others.
  EXPECT_EQ(connected, (c.withVideo ? 1 : 0) + (c.withAudio ? 1 : 0));

  MediaContents got;
  ASSERT_TRUE(zel_test::ReadBack(out.string(), &got));
  EXPECT_EQ(got.container, "asf");
  EXPECT_EQ(got.video, c.withVideo ? c.videoCodec : AV_CODEC_ID_NONE);
  EXPECT_EQ(got.audio, c.withAudio ? c.audioCodec : AV_CODEC_ID_NONE);
  if (c.withVideo) {
    // The source is 64x48 at 25 frames a second throughout. A result of 160x120 with 10 frames
    // therefore shows that the picture was scaled and the frame rate reduced on the way.
    EXPECT_EQ(got.width, c.video.width);
    EXPECT_EQ(got.height, c.video.height);
    EXPECT_EQ(got.decodedFrames, c.frames);
  }
  if (c.withAudio) {
    EXPECT_EQ(got.sampleRate, c.audio.rate);
    EXPECT_EQ(got.channels, c.audio.channels);
    EXPECT_EQ(got.audioBitRate, c.audio.bytesPerSecond * 8);
    // The second of audio, give or take the codec's frames at either end.
    EXPECT_GE(got.decodedSamples, c.audio.rate - 2048);
    // At 44100 Hz the accepted range is 42052 to 50244 samples. The upper side is wider, three
    // blocks of 2048 against one.
    EXPECT_LE(got.decodedSamples, c.audio.rate + 3 * 2048);
  }
}

// The last argument takes the test's name from the case, so each name must be unique and made of
// letters, digits and underscores. The order of the fields follows ExportCase; a stream missing
// from a profile gets a default-built profile that is not looked at.
INSTANTIATE_TEST_SUITE_P(
    Profiles, AsfExportTest,
    testing::Values(
        // The default: Windows Media Video 8 at 320x240 and 15 frames a second, audio 2 stereo.
        ExportCase{"default_profile", true, true, true, Video(L"WMV2", 320, 240, 666667, 300000),
                   Audio(353, 44100, 2, 8000), AV_CODEC_ID_WMV2, AV_CODEC_ID_WMAV2, 15},
        ExportCase{"wmv1_wmav1_small", true, true, false, Video(L"WMV1", 160, 120, 1000000, 100000),
                   Audio(352, 22050, 1, 3000), AV_CODEC_ID_WMV1, AV_CODEC_ID_WMAV1, 10},
        ExportCase{"wmv2_full_rate", true, true, false, Video(L"WMV2", 64, 48, 400000, 200000),
                   Audio(353, 44100, 2, 16000), AV_CODEC_ID_WMV2, AV_CODEC_ID_WMAV2, 25},
        ExportCase{"audio_only", false, true, false, VideoProfile(), Audio(353, 32000, 2, 4000), AV_CODEC_ID_NONE,
                   AV_CODEC_ID_WMAV2, 0},
        ExportCase{"video_only", true, false, false, Video(L"WMV2", 96, 64, 500000, 150000), AudioProfile(),
                   AV_CODEC_ID_WMV2, AV_CODEC_ID_NONE, 20}),
    [](const testing::TestParamInfo<ExportCase>& info) { return std::string(info.param.name); });

// Encodes one source twice with the target bit rate as the sole difference between the profiles,
// then compares the sizes of the compressed video.
TEST_F(AsfWriterTest, TheVideoBitRateOfTheProfileIsTheEncodersTarget) {
  zel_test::MediaFile source =
      zel_test::WriteUncompressedAvi(dir_.path(), "source.avi", {320, 240, 25, 100}, false);
  ASSERT_TRUE(source.written) << source.error;
  // Four seconds: long enough for the rate control to settle. This picture needs about 120
  // kbit/s at the coarsest quantiser, so the rates compared lie above that.
  int64_t bytes[2] = {};
  const int rates[2] = {60000, 240000};
  for (int i = 0; i < 2; ++i) {
    const VideoProfile video = Video(L"WMV2", 320, 240, 400000, rates[i]);
    const std::filesystem::path out = dir_.path() / ("rate" + std::to_string(i) + ".wmv");
    int connected = 0;
    Export(source, zel_test::ProfileXml(&video, nullptr), out, &connected);
    ASSERT_EQ(connected, 1);
    MediaContents got;
    ASSERT_TRUE(zel_test::ReadBack(out.string(), &got));
    bytes[i] = got.videoBytes;
    // Export creates a new graph and writer in these members, so they must be empty again before
    // the next round.
    graph_.Release();
    writer_.Release();
  }
  EXPECT_GT(bytes[1], bytes[0] * 3 / 2);
  // 100 frames at 25 a second last four seconds, so bytes * 8 / 4 is the bit rate. For the target
  // of 240000 the result must lie between 120000 and 480000 bit/s, which is 60000 to 240000 bytes
  // of video.
  EXPECT_GT(bytes[1] * 8 / 4, rates[1] / 2);
  EXPECT_LT(bytes[1] * 8 / 4, rates[1] * 2);
}

// Each refused profile has one fault and is otherwise usable, so the error can be traced to the
// bad stream. The tests of the kept profile come after all three refusals, and the good profile at
// the end shows that the writer can still be configured.
TEST_F(AsfWriterTest, AProfileThisFFmpegCannotEncodeIsRefusedAndTheOldOneStays) {
  ATL::CComPtr<IBaseFilter> writer;
  ASSERT_EQ(writer.CoCreateInstance(CLSID_WMAsfWriter), S_OK);
  ASSERT_EQ(PinsOf(writer, PINDIR_INPUT).size(), 2u);  // the default profile's video and audio
  const AudioProfile audio;
  const VideoProfile video;
  const VideoProfile wmv3 = Video(L"WMV3", 320, 240, 333667, 500000);
  const AudioProfile pro = Audio(0x162, 44100, 2, 16000);
  const VideoProfile oddSize = Video(L"WMV2", 33, 17, 333667, 500000);
  EXPECT_EQ(Configure(writer, zel_test::ProfileXml(&wmv3, &audio)), NS_E_VIDEO_CODEC_NOT_INSTALLED);
  EXPECT_EQ(Configure(writer, zel_test::ProfileXml(&video, &pro)), NS_E_AUDIO_CODEC_NOT_INSTALLED);
  // Any failure will do for the odd frame size of 33x17; no particular code is promised.
  EXPECT_TRUE(FAILED(Configure(writer, zel_test::ProfileXml(&oddSize, nullptr))));
  ATL::CComQIPtr<IConfigAsfWriter> config(writer);
  ATL::CComPtr<IWMProfile> current;
  ASSERT_EQ(config->GetCurrentProfile(&current), S_OK);
  DWORD streams = 0;
  ASSERT_EQ(current->GetStreamCount(&streams), S_OK);
  // The odd-sized profile has a single stream, so a count of 2 shows that it did not take over.
  EXPECT_EQ(streams, 2u);
  EXPECT_EQ(PinsOf(writer, PINDIR_INPUT).size(), 2u);

  // A good profile replaces the inputs, one per stream.
  ASSERT_EQ(Configure(writer, zel_test::ProfileXml(nullptr, &audio)), S_OK);
  auto inputs = PinsOf(writer, PINDIR_INPUT);
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(zel_test::PinName(inputs[0]), L"Audio Input 01");
}

TEST_F(AsfWriterTest, TheAdvancedWriterRecordsWhatAGraphSets) {
  ATL::CComPtr<IBaseFilter> writer;
  ASSERT_EQ(writer.CoCreateInstance(CLSID_WMAsfWriter), S_OK);
  ATL::CComQIPtr<IServiceProvider> services(writer);
  ASSERT_NE(services, nullptr);
  ATL::CComPtr<IWMWriterAdvanced2> advanced;
  ASSERT_EQ(services->QueryService(IID_IWMWriterAdvanced2, IID_IWMWriterAdvanced2,
                                   reinterpret_cast<void**>(&advanced)),
            S_OK);
  ATL::CComPtr<IUnknown> other;
  EXPECT_EQ(services->QueryService(IID_IConfigAsfWriter, IID_IUnknown, reinterpret_cast<void**>(&other)),
            E_NOINTERFACE);
  // Starts as the opposite of the expected answer, so the check fails if IsRealTime succeeds
  // without storing a value.
  BOOL live = TRUE;
  EXPECT_EQ(advanced->IsRealTime(&live), S_OK);
  EXPECT_FALSE(live);
  EXPECT_EQ(advanced->SetLiveSource(TRUE), S_OK);
  EXPECT_EQ(advanced->IsRealTime(&live), S_OK);
  EXPECT_TRUE(live);
  DWORD tolerance = 0;
  EXPECT_EQ(advanced->SetSyncTolerance(500), S_OK);
  EXPECT_EQ(advanced->GetSyncTolerance(&tolerance), S_OK);
  EXPECT_EQ(tolerance, 500u);
}

TEST_F(AsfWriterTest, WithoutItsFileOutputTheWriterWritesNoFileButStillCompletes) {
  // Five frames at 25 a second and 8820 samples at 44100 Hz both last 0.2 seconds, so the two
  // streams end together.
  zel_test::MediaFile source =
      zel_test::WriteUncompressedAvi(dir_.path(), "source.avi", {64, 48, 25, 5}, true, {44100, 2, 8820});
  ASSERT_TRUE(source.written) << source.error;
  const std::filesystem::path out = dir_.path() / "nothing.wmv";
  int connected = 0;
  Export(source, L"", out, &connected, false);
  EXPECT_EQ(connected, 2);
  // The name was given to the writer in Export, so this also shows that setting a name does not by
  // itself leave a file behind.
  EXPECT_FALSE(std::filesystem::exists(out));
}

// A name without a usable file: Pause fails at once, it never waits for a reader of a pipe.
TEST_F(AsfWriterTest, PauseFailsWithoutAFileItCanWrite) {
  zel_test::MediaFile source = zel_test::WriteUncompressedAvi(dir_.path(), "source.avi", {64, 48, 25, 5}, false);
  ASSERT_TRUE(source.written) << source.error;
  const std::filesystem::path pipe = dir_.path() / "pipe.wmv";
  // Opening a FIFO for writing normally blocks until something opens it for reading, and nothing
  // here ever does.
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::filesystem::path path;  // empty: none set
    HRESULT expected;
  } cases[] = {
      {"no_name", {}, NS_E_NOT_CONFIGURED},
      {"pipe", pipe, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)},
      {"directory", dir_.path(), HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)},
      {"missing_folder", dir_.path() / "no" / "such.wmv", HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ATL::CComPtr<IGraphBuilder> graph;
    ATL::CComPtr<IBaseFilter> writer;
    NewGraphWith(CLSID_WMAsfWriter, L"ASF Writer", graph, writer);
    if (!c.path.empty()) {
      // Even an unusable path is accepted at this point; the error is expected from Pause.
      ASSERT_EQ(ATL::CComQIPtr<IFileSinkFilter>(writer)->SetFileName(c.path.wstring().c_str(), nullptr), S_OK);
    }
    ATL::CComPtr<IBaseFilter> src;
    ASSERT_EQ(graph->AddSourceFilter(source.path.wstring().c_str(), L"Source", &src), S_OK);
    // Intelligent connection takes the writer, already in the graph, for the video.
    ASSERT_EQ(graph->Render(PinsOf(src, PINDIR_OUTPUT).at(0)), S_OK);
    // Makes sure the writer really takes part in the graph, so that the failure of Pause below
    // comes from the file and not from an unconnected input.
    bool videoConnected = false;
    for (auto& in : PinsOf(writer, PINDIR_INPUT)) {
      ATL::CComPtr<IPin> peer;
      if (zel_test::PinName(in) == L"Video Input 01") videoConnected = in->ConnectedTo(&peer) == S_OK;
    }
    EXPECT_TRUE(videoConnected);
    ATL::CComQIPtr<IMediaControl> control(graph);
    EXPECT_EQ(control->Pause(), c.expected);
    control->Stop();
  }
}

// Straight from a source of the test's own into the writer's video input.
struct FeedCase {
  const char* name;
  bool timeStamps;
  bool shortFrames;  // each sample a row shorter than its type says
  LONG expectedEvent;
  int frames;  // in the file afterwards (-1: not looked at)
};

void PrintTo(const FeedCase& c, std::ostream* os) { *os << c.name; }

class AsfWriterFeedTest : public AsfWriterTest, public testing::WithParamInterface<FeedCase> {};

// Feeds the writer from a scripted source, which makes time stamps and sample sizes controllable
// in a way that a played AVI does not. The expected outcome is the graph event that ends the run,
// plus the frame count where a finished file is expected.
TEST_P(AsfWriterFeedTest, WhatTheWriterMakesOfItsInput) {
  const FeedCase& c = GetParam();
  zel_test::SourceScript script = zel_test::VideoScript(12, 32, 16);
  script.timeStamps = c.timeStamps;
  if (c.shortFrames) {
    // One row is 32 pixels of 3 bytes, so each sample lacks 96 bytes. The lambda below copies size
    // because the script calls it long after this block has ended.
    const LONG size = script.sampleBytes - 32 * 3;
    script.fill = [size](int i) { return zel_test::FramePattern(i, size); };
  }
  ASSERT_EQ(graph_.CoCreateInstance(CLSID_FilterGraph), S_OK);
  ASSERT_EQ(writer_.CoCreateInstance(CLSID_WMAsfWriter), S_OK);
  const VideoProfile video = Video(L"WMV2", 32, 16, 400000, 100000);
  ASSERT_EQ(Configure(writer_, zel_test::ProfileXml(&video, nullptr)), S_OK);
  const std::filesystem::path out = dir_.path() / "fed.wmv";
  ASSERT_EQ(ATL::CComQIPtr<IFileSinkFilter>(writer_)->SetFileName(out.wstring().c_str(), nullptr), S_OK);
  ATL::CComPtr<IBaseFilter> source = zel_test::MakeSource(script);
  ASSERT_EQ(graph_->AddFilter(source, L"Source"), S_OK);
  ASSERT_EQ(graph_->AddFilter(writer_, L"ASF Writer"), S_OK);
  // A direct connection lets the graph manager put no converter in between, so the writer receives
  // the samples exactly as the script makes them.
  ASSERT_EQ(graph_->ConnectDirect(PinsOf(source, PINDIR_OUTPUT).at(0), PinsOf(writer_, PINDIR_INPUT).at(0), nullptr),
            S_OK);
  ATL::CComQIPtr<IMediaControl> control(graph_);
  ATL::CComQIPtr<IMediaEvent> events(graph_);
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  // The first frame may be refused while the graph still pauses, before Run; so the events
  // are read one by one rather than through WaitForCompletion.
  LONG code = 0;
  // Events other than completion and abort are read and dropped. The bound of 100 ends the loop if
  // neither arrives, and the comparison below then fails on the last code seen.
  for (int i = 0; i < 100 && code != EC_COMPLETE && code != EC_ERRORABORT; ++i) {
    LONG_PTR p1 = 0, p2 = 0;
    if (events->GetEvent(&code, &p1, &p2, 60000) != S_OK) break;
    // Event parameters can own strings or interface references, so they are freed after each
    // successful GetEvent.
    events->FreeEventParams(code, p1, p2);
  }
  EXPECT_EQ(code, c.expectedEvent);
  control->Stop();
  if (c.frames >= 0) {
    MediaContents got;
    ASSERT_TRUE(zel_test::ReadBack(out.string(), &got));
    EXPECT_EQ(got.decodedFrames, c.frames);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Feeds, AsfWriterFeedTest,
    testing::Values(FeedCase{"timed", true, false, EC_COMPLETE, 12},
                    // Untimed frames take the profile's frame slots one after the other.
                    FeedCase{"untimed", false, false, EC_COMPLETE, 12},
                    // A frame shorter than its type is refused, never read past.
                    FeedCase{"short_frames", true, true, EC_ERRORABORT, -1}),
    [](const testing::TestParamInfo<FeedCase>& info) { return std::string(info.param.name); });

// ---- The reader ---------------------------------------------------------------------------------

class AsfReaderTest : public AsfWriterTest {};

// Writes a file with known streams, then checks the reader in two steps: first the compressed
// types on its pins, then the decoded amount that reaches the sinks.
TEST_F(AsfReaderTest, PlaysAWrittenFileThroughThePlatformsDecoders) {
  zel_test::MediaFile source =
      zel_test::WriteUncompressedAvi(dir_.path(), "source.avi", {64, 48, 25, 25}, true, {44100, 2, 44100});
  ASSERT_TRUE(source.written) << source.error;
  const std::filesystem::path file = dir_.path() / "written.wmv";
  const VideoProfile video = Video(L"WMV2", 64, 48, 400000, 200000);
  const AudioProfile audio = Audio(353, 44100, 2, 16000);
  int connected = 0;
  Export(source, zel_test::ProfileXml(&video, &audio), file, &connected);
  ASSERT_EQ(connected, 2);
  // Lets go of the writing graph before the reader opens the same file.
  graph_.Release();
  writer_.Release();

  ATL::CComPtr<IGraphBuilder> graph;
  ATL::CComPtr<IBaseFilter> reader;
  NewGraphWith(CLSID_WMAsfReader, file.wstring().c_str(), graph, reader);
  ATL::CComQIPtr<IFileSourceFilter> load(reader);
  ASSERT_NE(load, nullptr);
  ASSERT_EQ(load->Load(file.wstring().c_str(), nullptr), S_OK);
  // A reader takes one file in its lifetime; a second Load is refused, even for the same path.
  EXPECT_EQ(load->Load(file.wstring().c_str(), nullptr), E_UNEXPECTED);
  EXPECT_TRUE(PinsOf(reader, PINDIR_INPUT).empty());
  auto outputs = PinsOf(reader, PINDIR_OUTPUT);
  ASSERT_EQ(outputs.size(), 2u);

  // Compressed as stored: the subtype and biCompression name the codec, the audio keeps its tag.
  CMediaType videoType, audioType;
  for (auto& pin : outputs) {
    ATL::CComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(pin->EnumMediaTypes(&types), S_OK);
    AM_MEDIA_TYPE* mt = nullptr;
    ULONG n = 0;
    ASSERT_EQ(types->Next(1, &mt, &n), S_OK);
    (IsEqualGUID(mt->majortype, MEDIATYPE_Video) ? videoType : audioType) = *mt;
    // The assignment above made a deep copy, so the enumerator's type and its format block can be
    // freed here.
    DeleteMediaType(mt);
  }
  EXPECT_TRUE(IsEqualGUID(*videoType.Subtype(), WMMEDIASUBTYPE_WMV2));
  ASSERT_NE(videoType.FormatAs<VIDEOINFOHEADER>(), nullptr);
  // A FOURCC keeps its first letter in the lowest byte: W, M, V, 2 are 0x57, 0x4D, 0x56, 0x32 and
  // give 0x32564D57.
  EXPECT_EQ(videoType.FormatAs<VIDEOINFOHEADER>()->bmiHeader.biCompression,
            static_cast<DWORD>('W' | 'M' << 8 | 'V' << 16 | '2' << 24));
  EXPECT_TRUE(IsEqualGUID(*audioType.Subtype(), WMMEDIASUBTYPE_WMAudioV2));

  zel_test::TestSink *videoSink = nullptr, *audioSink = nullptr;
  // The sinks take decoded media only: the graph manager must place the decoders.
  auto videoSinkFilter = zel_test::TestSink::Create(MEDIATYPE_Video, &videoSink, MEDIASUBTYPE_RGB24);
  auto audioSinkFilter = zel_test::TestSink::Create(MEDIATYPE_Audio, &audioSink, MEDIASUBTYPE_PCM);
  ASSERT_EQ(graph->AddFilter(videoSinkFilter, L"Video Sink"), S_OK);
  ASSERT_EQ(graph->AddFilter(audioSinkFilter, L"Audio Sink"), S_OK);
  for (auto& pin : outputs) {
    const bool isVideo = zel_test::PinName(pin) == L"Video";
    ASSERT_EQ(graph->Connect(pin, isVideo ? videoSink->Input() : audioSink->Input()), S_OK);
  }
  ATL::CComQIPtr<IMediaControl> control(graph);
  ATL::CComQIPtr<IMediaFilter>(graph)->SetSyncSource(nullptr);  // as fast as it decodes
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  // Both streams must end before Stop, which would otherwise cut off samples still on their way to
  // a sink.
  EXPECT_TRUE(videoSink->WaitForEndOfStream());
  EXPECT_TRUE(audioSink->WaitForEndOfStream());
  control->Stop();
  EXPECT_EQ(static_cast<int>(videoSink->Samples().size()), 25);
  size_t audioBytes = 0;
  for (const auto& s : audioSink->Samples()) audioBytes += s.bytes.size();
  // Stereo samples of 16 bits take 4 bytes per sample frame, so a second is 176400 bytes. The
  // accepted range is 168208 to 200976, the same codec allowance as in the export test.
  const size_t second = 44100 * 4;
  EXPECT_GE(audioBytes, second - 2048 * 4);
  EXPECT_LE(audioBytes, second + 3 * 2048 * 4);

  LPOLESTR name = nullptr;
  ASSERT_EQ(load->GetCurFile(&name, nullptr), S_OK);
  EXPECT_EQ(std::wstring(name), file.wstring());
  // GetCurFile hands over a string from the COM task allocator, which the caller has to free.
  CoTaskMemFree(name);
}

// What a graph does with the reader's pins when it swaps sources: Render puts the platform's
// decoders behind them.
TEST_F(AsfReaderTest, RenderPutsTheDecodersBehindItsPins) {
  zel_test::MediaFile file = zel_test::WriteCompressed(dir_.path(), "clip.wmv", "asf", "wmv2", "wmav2");
  // A fixture that could not be made in this environment skips the test; one that was attempted
  // and failed is an error.
  if (file.skipped) GTEST_SKIP() << file.error;
  ASSERT_TRUE(file.written) << file.error;
  ATL::CComPtr<IGraphBuilder> graph;
  ATL::CComPtr<IBaseFilter> reader;
  NewGraphWith(CLSID_WMAsfReader, file.path.wstring().c_str(), graph, reader);
  ASSERT_EQ(ATL::CComQIPtr<IFileSourceFilter>(reader)->Load(file.path.wstring().c_str(), nullptr), S_OK);
  for (auto& pin : PinsOf(reader, PINDIR_OUTPUT)) {
    SCOPED_TRACE(zel_test::PinName(pin));
    ASSERT_EQ(graph->Render(pin), S_OK);
    ATL::CComPtr<IPin> peer;
    ASSERT_EQ(pin->ConnectedTo(&peer), S_OK);
    PIN_INFO info{};
    ASSERT_EQ(peer->QueryPinInfo(&info), S_OK);
    CLSID clsid{};
    info.pFilter->GetClassID(&clsid);
    // QueryPinInfo returns the filter with a reference added, so it is released here, after its
    // class id has been read.
    info.pFilter->Release();
    EXPECT_TRUE(IsEqualGUID(clsid, CLSID_MediaVideoDecoder) || IsEqualGUID(clsid, CLSID_MediaAudioDecoder));
  }
}

// Derives damaged copies from one good file. Those that must not load have to fail cleanly with no
// output pins; the others may be refused at Load or Run, but once running each connected stream
// must reach its end.
TEST_F(AsfReaderTest, DamagedFilesAreRefusedOrEndWithoutHanging) {
  zel_test::MediaFile good = zel_test::WriteCompressed(dir_.path(), "good.wmv", "asf", "wmv2", "wmav2");
  if (good.skipped) GTEST_SKIP() << good.error;
  ASSERT_TRUE(good.written) << good.error;
  std::ifstream in(good.path, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto write = [&](const char* name, const std::string& content) {
    const std::filesystem::path p = dir_.path() / name;
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // its path is returned.
    std::ofstream(p, std::ios::binary) << content;
    return p;
  };
  std::string flipped = bytes;
  // Inverts every seventh byte from offset 40 up to 397. The first 40 bytes stay whole, so the
  // file still begins as ASF and the damage meets the parser further in.
  for (size_t i = 40; i < flipped.size() && i < 400; i += 7) flipped[i] = static_cast<char>(~flipped[i]);
  struct Case {
    const char* name;
    std::filesystem::path path;
    bool mayLoad;  // a file whose header is whole loads and must then play to an end
  } cases[] = {
      {"missing", dir_.path() / "missing.wmv", false},
      {"empty", write("empty.wmv", ""), false},
      {"zeros", write("zeros.wmv", std::string(4096, '\0')), false},
      {"header_cut", write("header_cut.wmv", bytes.substr(0, 200)), false},
      {"header_flipped", write("flipped.wmv", flipped), true},
      {"data_cut", write("data_cut.wmv", bytes.substr(0, bytes.size() / 2)), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ATL::CComPtr<IGraphBuilder> graph;
    ATL::CComPtr<IBaseFilter> reader;
    NewGraphWith(CLSID_WMAsfReader, L"ASFReader", graph, reader);
    HRESULT hr = ATL::CComQIPtr<IFileSourceFilter>(reader)->Load(c.path.wstring().c_str(), nullptr);
    if (!c.mayLoad) {
      EXPECT_TRUE(FAILED(hr));
      EXPECT_TRUE(PinsOf(reader, PINDIR_OUTPUT).empty());
      continue;
    }
    // mayLoad permits a load but does not require it, so a refusal here also counts as a proper
    // outcome.
    if (FAILED(hr)) continue;
    std::vector<ATL::CComPtr<IBaseFilter>> sinks;
    std::vector<zel_test::TestSink*> connected;
    for (auto& pin : PinsOf(reader, PINDIR_OUTPUT)) {
      zel_test::TestSink* sink = nullptr;
      sinks.push_back(zel_test::TestSink::Create(GUID_NULL, &sink));
      ASSERT_EQ(graph->AddFilter(sinks.back(), nullptr), S_OK);
      // A damaged stream type may find no connection. Only connected sinks are remembered, because
      // an unconnected one would never see an end of stream and the wait below would fail.
      if (graph->Connect(pin, sink->Input()) == S_OK) connected.push_back(sink);
    }
    ATL::CComQIPtr<IMediaFilter>(graph)->SetSyncSource(nullptr);
    ATL::CComQIPtr<IMediaControl> control(graph);
    if (FAILED(control->Run())) continue;
    for (zel_test::TestSink* sink : connected) EXPECT_TRUE(sink->WaitForEndOfStream());
    control->Stop();
  }
}

}  // namespace
