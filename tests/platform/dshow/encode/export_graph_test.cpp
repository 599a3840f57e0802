// A playing graph written out again the way an export does it: the renderers unhooked, the
// capture graph builder's "AVI Mux" and "File writer", the streams rendered through
// compressors bound by name from the compressor categories. FFmpeg reads the file back.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <atlbase.h>
#include <dmodshow.h>
#include <wmcodecdsp.h>
#include <dshow.h>
#include <ocidl.h>
#include <olectl.h>
#include <qedit.h>

#include <cmath>
#include <string>
#include <vector>

#include "base/source.h"
#include "com/com_object.h"
#include "control/clock.h"
#include "control/ui.h"
#include "platform/dshow/source/test_sink.h"
#include "support/media_fixtures.h"
#include "support/media_readback.h"
#include "support/compressors.h"
#include "support/temp_dir.h"

namespace {

using Contents = zel_test::MediaContents;
using zel_test::ReadBack;

using zel_test::BindCompressor;

// Class id handed to the CSource base below. The device is built with new inside its test, so
// nothing here looks the id up or creates an object through it.
DEFINE_GUID(CLSID_ZelTestCaptureDevice, 0x5B0E4A31, 0x77C2, 0x4D0E, 0x9A, 0x61, 0x3C, 0x1F, 0x0B, 0x2E, 0x44, 0x21);

// A device with a capture pin and a preview pin of RGB24 video, each telling its category.
class CategoryDevice : public CSource {
 public:
  // The two pins are not stored here: a CSourceStream adds itself to the CSource it is given,
  // which then owns it. Capture is made first, so it is the first output to be enumerated, and the
  // category test relies on that when it asks for the second video pin without naming a category.
  CategoryDevice() : CSource(NAME("Category Device"), nullptr, CLSID_ZelTestCaptureDevice) {
    HRESULT hr = S_OK;
    new Pin(this, &hr, L"Capture", PIN_CATEGORY_CAPTURE);
    new Pin(this, &hr, L"Preview", PIN_CATEGORY_PREVIEW);
  }

 private:
  // An output pin that answers for its own category through IKsPropertySet, which is how a capture
  // graph builder tells a capture pin from a preview pin. Both pins offer the same media type, so
  // only the category and the name differ between them.
  class Pin : public CSourceStream, public IKsPropertySet {
   public:
    Pin(CategoryDevice* f, HRESULT* phr, LPCWSTR name, const GUID& category)
        : CSourceStream(NAME("Category Pin"), phr, f, name), category_(category) {}
    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
      // IKsPropertySet is not known to the base class, so it has to be answered here. Without this
      // line the pin would implement the interface but no caller could reach it, and no search by
      // category would match.
      if (IsEqualGUID(riid, IID_IKsPropertySet)) return GetInterface(static_cast<IKsPropertySet*>(this), ppv);
      return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
    }
    STDMETHODIMP Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP Get(REFGUID set, DWORD id, LPVOID, DWORD, LPVOID data, DWORD size, DWORD* returned) override {
      // Only one property exists: the category in the AMPROPSETID_Pin set. This check comes before
      // the buffer check, so an unknown property is reported as unsupported whatever buffer comes
      // with it.
      if (!IsEqualGUID(set, AMPROPSETID_Pin) || id != AMPROPERTY_PIN_CATEGORY) return E_PROP_ID_UNSUPPORTED;
      // A null or short buffer is an error and not a way to ask for the size. A larger buffer is
      // accepted, and just the 16 bytes of the GUID are written to it.
      if (data == nullptr || size < sizeof(GUID)) return E_UNEXPECTED;
      *static_cast<GUID*>(data) = category_;
      // The byte count is optional for the caller, so it is written only when a place for it was
      // given.
      if (returned != nullptr) *returned = sizeof(GUID);
      return S_OK;
    }
    // Reports read access alone, in keeping with Set, which answers E_NOTIMPL. The set and the id
    // are not looked at here; Get is what turns down other properties.
    STDMETHODIMP QuerySupported(REFGUID, DWORD, DWORD* support) override {
      *support = KSPROPERTY_SUPPORT_GET;
      return S_OK;
    }

   protected:
    HRESULT GetMediaType(CMediaType* mt) override {
      VIDEOINFOHEADER vih{};
      // UNITS is one second in 100 ns steps, so 10,000,000 / 25 = 400,000, or 40 ms for a frame.
      vih.AvgTimePerFrame = UNITS / 25;
      // 32 by 16 pixels of 3 bytes make 1536 bytes. A row is 96 bytes, already a multiple of four,
      // so no row padding has to be added to the image size.
      vih.bmiHeader = {sizeof(BITMAPINFOHEADER), 32, 16, 1, 24, BI_RGB, 32 * 16 * 3, 0, 0, 0, 0};
      mt->InitMediaType();
      mt->SetType(&MEDIATYPE_Video);
      mt->SetSubtype(&MEDIASUBTYPE_RGB24);
      mt->SetFormatType(&FORMAT_VideoInfo);
      // SetFormat copies the block into the media type, so the local header may go out of scope
      // when the method returns.
      mt->SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof vih);
      return S_OK;
    }
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
      // One buffer of one whole frame, 32 * 16 * 3 = 1536 bytes, the same size that GetMediaType
      // states. The two have to change together if the picture size does.
      props->cBuffers = 1;
      props->cbBuffer = 32 * 16 * 3;
      ALLOCATOR_PROPERTIES actual{};
      return alloc->SetProperties(props, &actual);
    }
    // S_FALSE tells the streaming loop that the stream is over, so this pin would deliver no frame
    // at all. That is enough here, because the device is only searched and connected and its graph
    // is never run.
    HRESULT FillBuffer(IMediaSample*) override { return S_FALSE; }

   private:
    const GUID category_;
  };
};

// Holds the playback graph and the filters whose outputs came free when the renderers were
// removed. A test calls PlaybackGraph first, then builds its own branch from upstream_ and runs
// it. A test that loops over cases must clear graph_ and upstream_ before each call, since
// PlaybackGraph creates into graph_ and appends to upstream_.
class ExportGraphTest : public testing::Test {
 protected:
  void SetUp() override {
    // Any success code will do: S_FALSE means that COM was already initialised on this thread, and
    // that too has to be balanced by the CoUninitialize in TearDown.
    ASSERT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), 0);
    zel_control::SetClockScale(50.0);
  }
  void TearDown() override {
    zel_control::ResetClock();
    CoUninitialize();
  }

  // A playback graph of the fixture, then its renderers taken out: the output pins that fed
  // them (video first) are what an export connects.
  // With `grabber` the video goes through a "Grabber" (RGB24) into a "Null Renderer" instead,
  // the frame-delivery chain of a playback graph.
  void PlaybackGraph(const zel_test::MediaFile& file, bool grabber = false) {
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     reinterpret_cast<void**>(&graph_)));
    // RenderFile may succeed with a positive code, such as the one for a partly rendered file, so
    // the check is for no failure instead of for S_OK.
    ASSERT_GE(graph_->RenderFile(file.path.wstring().c_str(), nullptr), 0);
    if (grabber) GrabberChain();
    // The order of the names fixes the order of upstream_: video at index 0 and sound after it.
    // With the grabber the "Video Renderer" is already gone and the "Null Renderer" stands in its
    // place; without it there is no "Null Renderer" to find.
    for (const wchar_t* renderer : {L"Null Renderer", L"Video Renderer", L"Default DirectSound Device"}) {
      ATL::CComPtr<IBaseFilter> f;
      // A renderer that is not in the graph is passed over, so a file with one stream leaves a
      // single entry in upstream_, at index 0 even if it is sound. The tests check the size before
      // they index.
      if (graph_->FindFilterByName(renderer, &f) != S_OK) continue;
      ATL::CComPtr<IPin> out;
      // An ASSERT inside the helper returns from the helper alone. This wrapper stops here as
      // well, so that the empty pin left by a failed removal is not used below.
      ASSERT_NO_FATAL_FAILURE(RemoveRenderer(f, out));
      // QueryPinInfo hands back the filter with a reference already added. Attach takes that
      // reference over without adding another, so the count stays even. What is kept is the
      // filter, not the pin, and RenderStream later looks for the free output on it.
      PIN_INFO info{};
      out->QueryPinInfo(&info);
      upstream_.emplace_back();
      upstream_.back().Attach(info.pFilter);
    }
  }

  // Takes a renderer out of the graph; upstream becomes the output pin that fed it.
  void RemoveRenderer(IBaseFilter* renderer, ATL::CComPtr<IPin>& upstream) {
    ATL::CComPtr<IEnumPins> pins;
    ATL::CComPtr<IPin> in;
    ASSERT_EQ(S_OK, renderer->EnumPins(&pins));
    // Takes the first pin as the renderer's input, which suits the renderers used here. Another
    // kind of filter with an output listed first would need a search by direction.
    ASSERT_EQ(S_OK, pins->Next(1, &in, nullptr));
    // The peer has to be asked for while the connection still stands; once the pins are
    // disconnected, ConnectedTo has nothing to return.
    ASSERT_EQ(S_OK, in->ConnectedTo(&upstream));
    // The graph's Disconnect breaks only the side of the pin it is given, so both ends are
    // disconnected, one after the other.
    ASSERT_EQ(S_OK, graph_->Disconnect(upstream));
    ASSERT_EQ(S_OK, graph_->Disconnect(in));
    ASSERT_EQ(S_OK, graph_->RemoveFilter(renderer));
  }

  // Replaces the "Video Renderer" with a sample grabber followed by a null renderer. PlaybackGraph
  // then removes that null renderer in turn, which leaves the grabber as the filter with the free
  // video output.
  void GrabberChain() {
    ATL::CComPtr<IBaseFilter> video, grab, null;
    ASSERT_EQ(S_OK, graph_->FindFilterByName(L"Video Renderer", &video));
    ATL::CComPtr<IPin> out;
    ASSERT_NO_FATAL_FAILURE(RemoveRenderer(video, out));
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     reinterpret_cast<void**>(&grab)));
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     reinterpret_cast<void**>(&null)));
    // Only the major type and the subtype are filled in, so the grabber insists on RGB24 but
    // leaves the picture size and frame rate to the connection. This is set before the chain is
    // connected, because it decides which types the grabber's input takes.
    AM_MEDIA_TYPE rgb{};
    rgb.majortype = MEDIATYPE_Video;
    rgb.subtype = MEDIASUBTYPE_RGB24;
    ATL::CComQIPtr<ISampleGrabber>(grab)->SetMediaType(&rgb);
    ASSERT_EQ(S_OK, graph_->AddFilter(grab, L"Grabber"));
    // PlaybackGraph looks this filter up by exactly this name, so the two strings have to stay the
    // same.
    ASSERT_EQ(S_OK, graph_->AddFilter(null, L"Null Renderer"));
    ATL::CComPtr<ICaptureGraphBuilder2> builder;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_ICaptureGraphBuilder2, reinterpret_cast<void**>(&builder)));
    ASSERT_EQ(S_OK, builder->SetFiltergraph(graph_));
    // The source is already a single output pin, so no category or type is needed to choose one.
    // The grabber goes in the middle and the null renderer is the end of the chain.
    ASSERT_EQ(S_OK, builder->RenderStream(nullptr, nullptr, out, grab, null));
  }

  // Runs the graph without a clock until it completes.
  void RunToCompletion() {
    ATL::CComQIPtr<IMediaFilter> filter(graph_);
    ATL::CComQIPtr<IMediaControl> control(graph_);
    ATL::CComQIPtr<IMediaEvent> events(graph_);
    // With no reference clock nothing waits for a sample's presentation time, and the graph goes
    // as fast as its filters can work.
    ASSERT_EQ(S_OK, filter->SetSyncSource(nullptr));
    // Run may answer S_FALSE while filters are still on their way to the running state, and that
    // counts as success.
    ASSERT_GE(control->Run(), 0);
    LONG code = 0;
    // Waits at most 20 seconds. A graph that never completes fails this assertion instead of
    // hanging the test.
    ASSERT_EQ(S_OK, events->WaitForCompletion(20000, &code));
    // The wait also ends when the graph is aborted by an error or by the user, so the event code
    // is checked too. EXPECT is used so that the graph is still stopped after a wrong code.
    EXPECT_EQ(EC_COMPLETE, code);
    control->Stop();
  }

  // Declared first and so destroyed last, after the filters and the graph that may still have
  // files in this directory open.
  zel_test::TempDir dir_;
  ATL::CComPtr<IGraphBuilder> graph_;
  // One filter for each renderer removed, in the order in which PlaybackGraph looks for them: the
  // picture, if there is one, comes before the sound.
  std::vector<ATL::CComPtr<IBaseFilter>> upstream_;
};

// The audio stream's packets, as FFmpeg reads them from the file, follow one another in time
// and the stream lasts as long as the samples it decodes to (within one codec frame).
void ExpectAudioTimedBySamples(const std::string& path, int64_t decodedSamples) {
  // Opens the finished file anew and checks the timing that the container gives, without decoding.
  // The caller passes the decoded sample count, not the source's count, because the priming and
  // padding of a codec take up time in the file as well.
  AVFormatContext* fc = nullptr;
  ASSERT_EQ(0, avformat_open_input(&fc, path.c_str(), nullptr, nullptr));
  ASSERT_GE(avformat_find_stream_info(fc, nullptr), 0);
  const int audio = av_find_best_stream(fc, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  ASSERT_GE(audio, 0);
  const AVStream* st = fc->streams[audio];
  const AVCodecID codec = st->codecpar->codec_id;
  // av_cmp_q compares the values of the fractions, so it does not matter that FFmpeg may reduce
  // them: 1152/44100 and 32/1225 are equal.
  if (codec == AV_CODEC_ID_MP3 || codec == AV_CODEC_ID_MP2) {
    // One tick per codec frame (1152 samples at 44.1 kHz), not a byte rate: packets of
    // varying length keep their times only so.
    EXPECT_EQ(0, av_cmp_q(st->time_base, AVRational{1152, st->codecpar->sample_rate}))
        << st->time_base.num << "/" << st->time_base.den;
  }
  if (codec == AV_CODEC_ID_WMAV1 || codec == AV_CODEC_ID_WMAV2) {
    // Each block is one frame of 2048 samples at 44.1 kHz: timed so, not by the nominal bit
    // rate, which only nears the blocks' real length.
    EXPECT_EQ(0, av_cmp_q(st->time_base, AVRational{2048, st->codecpar->sample_rate}))
        << st->time_base.num << "/" << st->time_base.den;
  }
  AVPacket* pkt = av_packet_alloc();
  // AV_NOPTS_VALUE marks that no audio packet has been seen yet, so the first one is not compared
  // with a predecessor.
  int64_t last = AV_NOPTS_VALUE, end = 0;
  int packets = 0;
  while (av_read_frame(fc, pkt) >= 0) {
    if (pkt->stream_index == audio) {
      ASSERT_NE(AV_NOPTS_VALUE, pkt->dts);
      if (last != AV_NOPTS_VALUE) {
        // Times must strictly increase. Two packets with the same time fail just as a step
        // backwards does.
        EXPECT_GT(pkt->dts, last) << "packet " << packets;
      }
      last = pkt->dts;
      // Overwritten by each audio packet, so after the loop it holds the end of the last one. It
      // is counted from zero and not from the first packet, so a late start would show up as extra
      // length.
      end = pkt->dts + pkt->duration;
      ++packets;
    }
    // Every packet is released, those of the other streams too, before the next read fills the
    // same structure.
    av_packet_unref(pkt);
  }
  av_packet_free(&pkt);
  EXPECT_GT(packets, 1);
  // Turns stream ticks into samples. With a time base of 1152/44100, for example, an end of 16
  // ticks becomes 16 * 1152 = 18432 samples.
  const int64_t lasting = av_rescale_q(end, st->time_base, AVRational{1, st->codecpar->sample_rate});
  // The tolerance is one codec frame. Where the stream states no frame size, 1152 samples are
  // allowed instead.
  const int frame = st->codecpar->frame_size > 0 ? st->codecpar->frame_size : 1152;
  EXPECT_NEAR(static_cast<double>(decodedSamples), static_cast<double>(lasting), frame);
  avformat_close_input(&fc);
}

TEST_F(ExportGraphTest, StreamsReachTheFileThroughNamedCompressors) {
  // A case names both compressors or neither: the loop tests only the video name before it binds
  // the two of them.
  struct Case {
    const char* name;
    const wchar_t* video;  // null: the decoded frames as they are
    const wchar_t* audio;
    AVCodecID videoCodec;
    AVCodecID audioCodec;
    bool grabber;  // the video comes from a frame grabber's chain
  };
  const Case cases[] = {
      {"uncompressed", nullptr, nullptr, AV_CODEC_ID_RAWVIDEO, AV_CODEC_ID_PCM_S16LE, false},
      {"uncompressed from a grabber", nullptr, nullptr, AV_CODEC_ID_RAWVIDEO, AV_CODEC_ID_PCM_S16LE, true},
      {"mjpeg and wma2", L"MJPEG Compressor", L"WMA v2 Audio Compressor", AV_CODEC_ID_MJPEG, AV_CODEC_ID_WMAV2, true},
      {"mpeg-4 and wma1", L"MPEG-4 Video Compressor", L"WMA v1 Audio Compressor", AV_CODEC_ID_MPEG4,
       AV_CODEC_ID_WMAV1, false},
      {"wmv7 and wma1", L"WMV7 Video Compressor", L"WMA v1 Audio Compressor", AV_CODEC_ID_WMV1, AV_CODEC_ID_WMAV1,
       true},
      {"wmv8 and wma2", L"WMV8 Video Compressor", L"WMA v2 Audio Compressor", AV_CODEC_ID_WMV2, AV_CODEC_ID_WMAV2,
       false},
      // MPEG audio packets vary in length: the file is timed by their frames.
      {"mjpeg and mp3", L"MJPEG Compressor", L"MP3 Audio Compressor", AV_CODEC_ID_MJPEG, AV_CODEC_ID_MP3, false},
      {"mpeg-4 and mp2", L"MPEG-4 Video Compressor", L"MP2 Audio Compressor", AV_CODEC_ID_MPEG4, AV_CODEC_ID_MP2,
       true},
  };
  const zel_test::VideoSpec video{64, 48, 25, 10};
  const zel_test::AudioSpec audio{44100, 2, 17640};  // 0.4 s
  const zel_test::MediaFile source = zel_test::WriteUncompressedAvi(dir_.path(), "source.avi", video, true, audio);
  ASSERT_TRUE(source.written) << source.error;
  // Gives each case a file of its own, so a case that writes nothing cannot pass on the output of
  // the one before.
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // PlaybackGraph needs an empty graph pointer and appends to upstream_. Without this reset, the
    // indexes 0 and 1 would still point at filters of the previous case's graph.
    graph_ = nullptr;
    upstream_.clear();
    PlaybackGraph(source, c.grabber);
    ASSERT_EQ(2u, upstream_.size());

    ATL::CComPtr<ICaptureGraphBuilder2> builder;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_ICaptureGraphBuilder2, reinterpret_cast<void**>(&builder)));
    ASSERT_EQ(S_OK, builder->SetFiltergraph(graph_));
    const std::string target = (dir_ / ("out" + std::to_string(n++) + ".avi")).string();
    const std::wstring wideTarget(target.begin(), target.end());
    ATL::CComPtr<IBaseFilter> mux;
    ATL::CComPtr<IFileSinkFilter> sink;
    // Puts the multiplexer and the file writer into the graph, connected to each other, and hands
    // out both. The lookups by name that follow check that they are really in this graph, under
    // the names an export expects.
    ASSERT_EQ(S_OK, builder->SetOutputFileName(&MEDIASUBTYPE_Avi, wideTarget.c_str(), &mux, &sink));
    ATL::CComPtr<IBaseFilter> found;
    EXPECT_EQ(S_OK, graph_->FindFilterByName(L"AVI Mux", &found));
    EXPECT_EQ(mux.p, found.p);
    // Emptied before it is used again, because the address operator of CComPtr expects a null
    // pointer.
    found = nullptr;
    EXPECT_EQ(S_OK, graph_->FindFilterByName(L"File writer", &found));

    // Both stay null in the uncompressed cases, and RenderStream then connects the source to the
    // multiplexer with no compressor between.
    ATL::CComPtr<IBaseFilter> vc, ac;
    if (c.video != nullptr) {
      vc = BindCompressor(CLSID_VideoCompressorCategory, c.video);
      ac = BindCompressor(CLSID_AudioCompressorCategory, c.audio);
      ASSERT_NE(nullptr, vc.p);
      ASSERT_NE(nullptr, ac.p);
      // RenderStream works with filters that are already in the graph, so the compressors are
      // added before it is called.
      ASSERT_EQ(S_OK, graph_->AddFilter(vc, c.video));
      ASSERT_EQ(S_OK, graph_->AddFilter(ac, c.audio));
    }
    // Source filters are passed here, so the media type picks the output to use. Each call takes
    // up one more input of the same multiplexer.
    ASSERT_EQ(S_OK, builder->RenderStream(nullptr, &MEDIATYPE_Video, upstream_[0], vc, mux));
    ASSERT_EQ(S_OK, builder->RenderStream(nullptr, &MEDIATYPE_Audio, upstream_[1], ac, mux));
    RunToCompletion();
    builder = nullptr;
    mux = nullptr;
    sink = nullptr;
    vc = ac = nullptr;
    upstream_.clear();
    graph_ = nullptr;  // the file is closed with the writer

    Contents got;
    ASSERT_TRUE(ReadBack(target, &got));
    EXPECT_EQ("avi", got.container);
    EXPECT_EQ(c.videoCodec, got.video);
    EXPECT_EQ(c.audioCodec, got.audio);
    EXPECT_EQ(64, got.width);
    EXPECT_EQ(48, got.height);
    EXPECT_EQ(10, got.decodedFrames);
    EXPECT_EQ(44100, got.sampleRate);
    EXPECT_EQ(2, got.channels);
    // Lossy codecs add their priming and pad the last frame, but lose nothing.
    EXPECT_GE(got.decodedSamples, audio.samples);
    // For 17640 samples in, between 17640 and 21736 may come out.
    EXPECT_LE(got.decodedSamples, audio.samples + 4096);
    ExpectAudioTimedBySamples(target, got.decodedSamples);
  }
}

// An audio-only export of a film: the video branch ends in an unconnected output and a
// renderer with nothing connected stays in the graph; the writer alone decides completion.
TEST_F(ExportGraphTest, TheWriterCompletesTheGraphWhateverIsLeftUnconnected) {
  const zel_test::MediaFile source =
      zel_test::WriteUncompressedAvi(dir_.path(), "film.avi", {32, 16, 25, 5}, true, {22050, 1, 4410});
  ASSERT_TRUE(source.written) << source.error;
  PlaybackGraph(source);
  ASSERT_EQ(2u, upstream_.size());
  // Added after PlaybackGraph has removed its renderers, so nothing feeds it and it never sees an
  // end of stream. If the graph waited for it, RunToCompletion would reach its time limit and
  // fail.
  ATL::CComPtr<IBaseFilter> idle;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void**>(&idle)));
  ASSERT_EQ(S_OK, graph_->AddFilter(idle, L"Null Renderer"));
  ATL::CComPtr<ICaptureGraphBuilder2> builder;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                                   reinterpret_cast<void**>(&builder)));
  ASSERT_EQ(S_OK, builder->SetFiltergraph(graph_));
  const std::string target = (dir_ / "audio.avi").string();
  ATL::CComPtr<IBaseFilter> mux;
  // The file sink interface is not needed here, and null is passed for it; the multiplexer alone
  // is enough to render into.
  ASSERT_EQ(S_OK, builder->SetOutputFileName(&MEDIASUBTYPE_Avi, std::wstring(target.begin(), target.end()).c_str(),
                                             &mux, nullptr));
  // Only the sound at index 1 is rendered. The output of upstream_[0] is left unconnected on
  // purpose while the graph runs.
  ASSERT_EQ(S_OK, builder->RenderStream(nullptr, &MEDIATYPE_Audio, upstream_[1], nullptr, mux));
  RunToCompletion();
  // The references that this test holds into the graph are all dropped before the file is opened
  // again for reading.
  builder = nullptr;
  mux = nullptr;
  idle = nullptr;
  upstream_.clear();
  graph_ = nullptr;
  Contents got;
  ASSERT_TRUE(ReadBack(target, &got));
  EXPECT_EQ(AV_CODEC_ID_NONE, got.video);
  EXPECT_EQ(AV_CODEC_ID_PCM_S16LE, got.audio);
  // PCM has neither priming nor padding, so the count has to match exactly, unlike the range
  // allowed for the lossy codecs.
  EXPECT_EQ(4410, got.decodedSamples);
}

TEST_F(ExportGraphTest, RenderStreamAnswersSuccessOnlyWhenTheSinkIsReached) {
  const zel_test::MediaFile source =
      zel_test::WriteUncompressedAvi(dir_.path(), "video.avi", {32, 16, 25, 3}, false);
  ASSERT_TRUE(source.written) << source.error;
  PlaybackGraph(source);
  ASSERT_EQ(1u, upstream_.size());
  ATL::CComPtr<ICaptureGraphBuilder2> builder;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                                   reinterpret_cast<void**>(&builder)));
  ASSERT_EQ(S_OK, builder->SetFiltergraph(graph_));
  // The graph of a builder can be set only once. Even the same graph is refused the second time,
  // and the builder goes on with the first.
  EXPECT_EQ(E_UNEXPECTED, builder->SetFiltergraph(graph_));
  ATL::CComPtr<IGraphBuilder> same;
  ASSERT_EQ(S_OK, builder->GetFiltergraph(&same));
  EXPECT_EQ(graph_.p, same.p);

  const std::wstring target = (dir_ / "x.avi").wstring();
  ATL::CComPtr<IBaseFilter> nothing;
  // A major type names no output container, so the call is refused and the out pointer stays null.
  EXPECT_EQ(E_INVALIDARG, builder->SetOutputFileName(&MEDIATYPE_Video, target.c_str(), &nothing, nullptr));
  EXPECT_EQ(nullptr, nothing.p);

  ATL::CComPtr<IBaseFilter> mux;
  ASSERT_EQ(S_OK, builder->SetOutputFileName(&MEDIASUBTYPE_Avi, target.c_str(), &mux, nullptr));
  // No audio to render; an audio compressor cannot take video on the way to the sink.
  EXPECT_EQ(E_FAIL, builder->RenderStream(nullptr, &MEDIATYPE_Audio, upstream_[0], nullptr, mux));
  ATL::CComPtr<IBaseFilter> audioOnly = BindCompressor(CLSID_AudioCompressorCategory, L"MP3 Audio Compressor");
  ASSERT_NE(nullptr, audioOnly.p);
  ASSERT_EQ(S_OK, graph_->AddFilter(audioOnly, L"MP3"));
  // Any failure code is accepted here. The attempt must also leave the video output free, since
  // the search and the rendering that follow use that same pin.
  EXPECT_LT(builder->RenderStream(nullptr, &MEDIATYPE_Video, upstream_[0], audioOnly, mux), 0);

  // The free video output is found by type and by position, then reaches the multiplexer.
  ATL::CComPtr<IPin> pin;
  EXPECT_EQ(S_OK, builder->FindPin(upstream_[0], PINDIR_OUTPUT, nullptr, &MEDIATYPE_Video, TRUE, 0, &pin));
  ATL::CComPtr<IPin> second;
  // The index counts matching pins from zero. With a single free video output, index 0 succeeds
  // and index 1 finds nothing.
  EXPECT_EQ(E_FAIL, builder->FindPin(upstream_[0], PINDIR_OUTPUT, nullptr, &MEDIATYPE_Video, TRUE, 1, &second));
  ASSERT_EQ(S_OK, builder->RenderStream(nullptr, nullptr, pin, nullptr, mux));
  // The mux's settings are found from the source, downstream.
  ATL::CComPtr<IConfigAviMux> config;
  // The search starts at the source filter and follows the connections made just above, so it can
  // succeed only after RenderStream has joined the source to the multiplexer.
  EXPECT_EQ(S_OK, builder->FindInterface(&LOOK_DOWNSTREAM_ONLY, nullptr, upstream_[0], IID_IConfigAviMux,
                                         reinterpret_cast<void**>(&config)));
  ATL::CComPtr<IFileSinkFilter> upstreamSink;
  // The writer lies downstream of the multiplexer, so a search that may only look upstream must
  // not find it.
  EXPECT_EQ(E_NOINTERFACE, builder->FindInterface(&LOOK_UPSTREAM_ONLY, nullptr, mux, IID_IFileSinkFilter,
                                                  reinterpret_cast<void**>(&upstreamSink)));
}

// What a compressed audio stream decodes to, with FFmpeg's decoder for the wave format tag.
struct Decoded {
  int sampleRate = 0, channels = 0;
  int64_t samples = 0;
};
// Feeds the packets that the sink received straight to a decoder, with no container between, and
// adds up what comes out. The result is independent of the filters under test.
Decoded DecodeAudio(AVCodecID id, const WAVEFORMATEX& wfx, const std::vector<zel_test::ReceivedSample>& packets) {
  Decoded out;
  const AVCodec* codec = avcodec_find_decoder(id);
  AVCodecContext* d = avcodec_alloc_context3(codec);
  // There is no container to read these from, so the rate and the channel layout come from the
  // wave format, and they have to be set before the decoder is opened.
  d->sample_rate = static_cast<int>(wfx.nSamplesPerSec);
  av_channel_layout_default(&d->ch_layout, wfx.nChannels);
  if (avcodec_open2(d, codec, nullptr) < 0) {
    avcodec_free_context(&d);
    return out;
  }
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  for (const auto& p : packets) {
    // av_new_packet allocates the padding that FFmpeg's decoders need behind the data; the
    // received bytes are therefore copied into it and not pointed at.
    av_new_packet(pkt, static_cast<int>(p.bytes.size()));
    std::copy(p.bytes.begin(), p.bytes.end(), pkt->data);
    // A packet that the decoder refuses is skipped and adds no samples. One that it takes may give
    // no frame or several, so the inner loop goes on until the decoder has no more.
    if (avcodec_send_packet(d, pkt) >= 0) {
      while (avcodec_receive_frame(d, frame) >= 0) {
        // nb_samples counts samples per channel, so the total can be compared with a length in
        // time, whatever the number of channels.
        out.samples += frame->nb_samples;
        out.sampleRate = frame->sample_rate;
        out.channels = frame->ch_layout.nb_channels;
        av_frame_unref(frame);
      }
    }
    av_packet_unref(pkt);
  }
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&d);
  return out;
}

TEST_F(ExportGraphTest, AudioCompressorsListWhatTheyEncodeAndReconnectOnANewFormat) {
  struct Case {
    const wchar_t* name;
    WORD tag;
    AVCodecID codec;
  };
  const Case cases[] = {{L"MP3 Audio Compressor", 0x55, AV_CODEC_ID_MP3}, {L"MP2 Audio Compressor", 0x50, AV_CODEC_ID_MP2}};
  const zel_test::AudioSpec audio{44100, 2, 17640};
  const zel_test::MediaFile source = zel_test::WritePcmWav(dir_.path(), "tone.wav", audio);
  ASSERT_TRUE(source.written) << source.error;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name, c.name + wcslen(c.name)));
    graph_ = nullptr;
    upstream_.clear();
    ATL::CComPtr<IBaseFilter> compressor = BindCompressor(CLSID_AudioCompressorCategory, c.name);
    ASSERT_NE(nullptr, compressor.p);
    ATL::CComPtr<ISpecifyPropertyPages> pages;
    CAUUID ids{};
    ASSERT_EQ(S_OK, compressor->QueryInterface(IID_ISpecifyPropertyPages, reinterpret_cast<void**>(&pages)));
    ASSERT_EQ(S_OK, pages->GetPages(&ids));
    ASSERT_EQ(1u, ids.cElems);
    // The pages are what a settings dialog for the compressor is asked to show.
    zel_control::ClearPropertyFramesShown();
    IUnknown* objects[] = {compressor.p};
    ASSERT_EQ(S_OK, OleCreatePropertyFrame(nullptr, 0, 0, c.name, 1, objects, ids.cElems, ids.pElems, 0, 0, nullptr));
    const auto shown = zel_control::PropertyFramesShown();
    ASSERT_EQ(1u, shown.size());
    ASSERT_EQ(1u, shown[0].pages.size());
    EXPECT_TRUE(IsEqualGUID(ids.pElems[0], shown[0].pages[0]));
    // GetPages allocates the array for its caller. It is freed here, after the last comparison
    // that reads from it.
    CoTaskMemFree(ids.pElems);

    // The formats are there before anything is connected: one 22050 Hz mono one is taken.
    ATL::CComPtr<IEnumPins> pins;
    ATL::CComPtr<IPin> in, out;
    ASSERT_EQ(S_OK, compressor->EnumPins(&pins));
    // The compressor lists its input before its output. The configuration interface is asked of
    // the second pin, so this order matters.
    ASSERT_EQ(S_OK, pins->Next(1, &in, nullptr));
    ASSERT_EQ(S_OK, pins->Next(1, &out, nullptr));
    ATL::CComQIPtr<IAMStreamConfig> config(out);
    ASSERT_NE(nullptr, config.p);
    int count = 0, size = 0;
    ASSERT_EQ(S_OK, config->GetNumberOfCapabilities(&count, &size));
    EXPECT_EQ(static_cast<int>(sizeof(AUDIO_STREAM_CONFIG_CAPS)), size);
    AM_MEDIA_TYPE* mono = nullptr;
    for (int i = 0; i < count; ++i) {
      // Each format returned by GetStreamCaps belongs to the caller. The first one that is 22050
      // Hz mono is kept for SetFormat and the others are deleted at once.
      AM_MEDIA_TYPE* mt = nullptr;
      AUDIO_STREAM_CONFIG_CAPS caps{};
      ASSERT_EQ(S_OK, config->GetStreamCaps(i, &mt, reinterpret_cast<BYTE*>(&caps)));
      const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(mt->pbFormat);
      EXPECT_EQ(c.tag, wfx->wFormatTag);
      EXPECT_EQ(caps.MinimumSampleFrequency, wfx->nSamplesPerSec);
      if (mono == nullptr && wfx->nSamplesPerSec == 22050 && wfx->nChannels == 1) {
        mono = mt;
      } else {
        DeleteMediaType(mt);
      }
    }
    ASSERT_NE(nullptr, mono);

    PlaybackGraph(source);
    ASSERT_EQ(1u, upstream_.size());
    // A plain pointer to the object that sinkFilter holds, for the test's own methods. It may be
    // used only while a reference to that filter is alive.
    zel_test::TestSink* sink = nullptr;
    ATL::CComPtr<IBaseFilter> sinkFilter = zel_test::TestSink::Create(MEDIATYPE_Audio, &sink);
    ASSERT_EQ(S_OK, graph_->AddFilter(compressor, c.name));
    ASSERT_EQ(S_OK, graph_->AddFilter(sinkFilter, L"Sink"));
    ATL::CComPtr<ICaptureGraphBuilder2> builder;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_ICaptureGraphBuilder2, reinterpret_cast<void**>(&builder)));
    ASSERT_EQ(S_OK, builder->SetFiltergraph(graph_));
    ASSERT_EQ(S_OK, builder->RenderStream(nullptr, &MEDIATYPE_Audio, upstream_[0], compressor, sinkFilter));
    // Before a format is chosen, the connection follows the 44100 Hz source. This is what makes
    // the 22050 Hz seen afterwards a proof of the change.
    EXPECT_EQ(44100u, sink->Connection().FormatAs<WAVEFORMATEX>()->nSamplesPerSec);

    // The compressor is already connected, so the new format has to reach the sink through a new
    // connection. The sink's type is therefore read again after this call.
    ASSERT_EQ(S_OK, config->SetFormat(mono));
    // A copy of the type, which the test goes on using for the decoder and the bit rate after the
    // graph has stopped.
    const CMediaType connected = sink->Connection();
    ASSERT_NE(nullptr, connected.FormatAs<WAVEFORMATEX>());
    EXPECT_EQ(22050u, connected.FormatAs<WAVEFORMATEX>()->nSamplesPerSec);
    EXPECT_EQ(1, connected.FormatAs<WAVEFORMATEX>()->nChannels);
    DeleteMediaType(mono);

    ATL::CComQIPtr<IMediaFilter> filter(graph_);
    ATL::CComQIPtr<IMediaControl> control(graph_);
    ASSERT_EQ(S_OK, filter->SetSyncSource(nullptr));
    ASSERT_GE(control->Run(), 0);
    // The format is fixed while the graph runs. This has to be asked before Stop, or the same call
    // would be made in a state where it is allowed.
    EXPECT_EQ(VFW_E_NOT_STOPPED, config->SetFormat(nullptr));
    ASSERT_TRUE(sink->WaitForEndOfStream());
    control->Stop();
    const Decoded d = DecodeAudio(c.codec, *connected.FormatAs<WAVEFORMATEX>(), sink->Samples());
    // The chosen format's bit rate is what the codec spent (0.4 s of sound).
    size_t bytes = 0;
    for (const auto& p : sink->Samples()) bytes += p.bytes.size();
    // At 4000 bytes per second, for example, 0.4 s is expected to take 1600 bytes, and anything
    // between 960 and 2560 passes. Codec frames are whole, so so short a sound cannot meet the
    // rate exactly.
    const double expected = connected.FormatAs<WAVEFORMATEX>()->nAvgBytesPerSec * 0.4;
    EXPECT_GT(bytes, expected * 0.6);
    EXPECT_LT(bytes, expected * 1.6);
    EXPECT_EQ(22050, d.sampleRate);
    EXPECT_EQ(1, d.channels);
    // Half the rate leaves half the samples: 17640 at 44100 Hz become 8820 at 22050 Hz. The
    // accepted range is 8756 to 12916.
    EXPECT_GE(d.samples, 8820 - 64);  // the resampler keeps a few samples of its filter
    EXPECT_LE(d.samples, 8820 + 4096);
    sinkFilter = nullptr;
    config.Release();
    in = out = nullptr;
    pins = nullptr;
    builder = nullptr;
    compressor = nullptr;
  }
}

// Walks the whole category and creates each filter listed, so a list entry whose class id differs
// from that of its filter is caught. After that, the settings of one compressor are examined
// without connecting it.
TEST_F(ExportGraphTest, VideoCompressorsAreListedWithTheirClassAndSettings) {
  ATL::CComPtr<ICreateDevEnum> devices;
  ATL::CComPtr<IEnumMoniker> monikers;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                   reinterpret_cast<void**>(&devices)));
  ASSERT_EQ(S_OK, devices->CreateClassEnumerator(CLSID_VideoCompressorCategory, &monikers, 0));
  int listed = 0;
  for (;;) {
    // Declared inside the loop, so each round starts with an empty pointer and releases its
    // moniker at the end.
    ATL::CComPtr<IMoniker> m;
    if (monikers->Next(1, &m, nullptr) != S_OK) break;
    ATL::CComPtr<IPropertyBag> bag;
    ASSERT_EQ(S_OK, m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag)));
    VARIANT clsidText;
    VariantInit(&clsidText);
    // The class id is stored as text. The string in the VARIANT belongs to the caller and is freed
    // by VariantClear once it has been parsed.
    ASSERT_EQ(S_OK, bag->Read(L"CLSID", &clsidText, nullptr));
    CLSID listedClass = GUID_NULL;
    ASSERT_EQ(S_OK, CLSIDFromString(clsidText.bstrVal, &listedClass));
    VariantClear(&clsidText);
    ATL::CComPtr<IBaseFilter> f;
    ASSERT_EQ(S_OK, m->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&f)));
    CLSID actual = GUID_NULL;
    f->GetClassID(&actual);
    EXPECT_TRUE(IsEqualGUID(listedClass, actual));
    ++listed;
  }
  // A lower bound, so that further compressors can be added without touching this test.
  EXPECT_GE(listed, 4);

  ATL::CComPtr<IBaseFilter> mjpeg = BindCompressor(CLSID_VideoCompressorCategory, L"MJPEG Compressor");
  ASSERT_NE(nullptr, mjpeg.p);
  ATL::CComPtr<IEnumPins> pins;
  ATL::CComPtr<IPin> in, out;
  ASSERT_EQ(S_OK, mjpeg->EnumPins(&pins));
  ASSERT_EQ(S_OK, pins->Next(1, &in, nullptr));
  ASSERT_EQ(S_OK, pins->Next(1, &out, nullptr));
  ATL::CComQIPtr<IAMVideoCompression> compression(out);
  ASSERT_NE(nullptr, compression.p);
  int versionBytes = 0, descriptionBytes = 0;
  LONG keyFrames = 0, pFrames = 0, caps = 0;
  double quality = 0;
  // GetInfo is called twice. The first call passes no text buffers and learns their sizes, which
  // are in bytes; the second fills a buffer of descriptionBytes / sizeof(WCHAR) characters.
  ASSERT_EQ(S_OK, compression->GetInfo(nullptr, &versionBytes, nullptr, &descriptionBytes, &keyFrames, &pFrames,
                                       &quality, &caps));
  EXPECT_GT(versionBytes, 2);
  std::vector<WCHAR> description(static_cast<size_t>(descriptionBytes) / sizeof(WCHAR));
  ASSERT_EQ(S_OK, compression->GetInfo(nullptr, nullptr, description.data(), &descriptionBytes, nullptr, nullptr,
                                       nullptr, nullptr));
  EXPECT_NE(std::wstring(description.data()).find(L"JPEG"), std::wstring::npos);
  EXPECT_EQ(CompressionCaps_CanQuality | CompressionCaps_CanKeyFrame, caps);
  ASSERT_EQ(S_OK, compression->put_Quality(0.25));
  ASSERT_EQ(S_OK, compression->get_Quality(&quality));
  EXPECT_DOUBLE_EQ(0.25, quality);
  // Quality runs from 0 to 1. A value beyond that is refused and not cut down to the limit.
  EXPECT_EQ(E_INVALIDARG, compression->put_Quality(1.5));
  // The video format follows the input: nothing to list before it is connected.
  ATL::CComQIPtr<IAMStreamConfig> config(out);
  // Starts at -1, so that a zero afterwards shows the call wrote it.
  int count = -1, size = 0;
  ASSERT_EQ(S_OK, config->GetNumberOfCapabilities(&count, &size));
  EXPECT_EQ(0, count);
  // A format is asked for by the codec's own subtype; another codec's is refused.
  VIDEOINFOHEADER vih{};
  vih.dwBitRate = 500000;
  vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih.bmiHeader.biWidth = 64;
  vih.bmiHeader.biHeight = 48;
  CMediaType asked(&MEDIATYPE_Video);
  asked.SetFormatType(&FORMAT_VideoInfo);
  asked.SetFormat(reinterpret_cast<const BYTE*>(&vih), sizeof vih);
  // A subtype made from a four-character code has the code in Data1 and a fixed tail. Stored low
  // byte first, 0x47504A4D reads 4D 4A 50 47, the letters M, J, P, G. The change to another codec
  // below thus needs only a new Data1.
  GUID subtype = {0x47504A4D, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};  // "MJPG"
  asked.SetSubtype(&subtype);
  EXPECT_EQ(S_OK, config->SetFormat(&asked));
  subtype.Data1 = 0x32564D57;  // "WMV2"
  // The media type keeps its own copy of the subtype, so changing the local GUID has no effect
  // until it is set again.
  asked.SetSubtype(&subtype);
  EXPECT_EQ(VFW_E_INVALIDMEDIATYPE, config->SetFormat(&asked));
}

// The WMA encoder and decoder DMOs, each in a DMO wrapper filter as the ASF export connects
// them: the tone comes out of the decoder as loud as it went into the encoder.
TEST_F(ExportGraphTest, WmaDmosEncodeAndDecodeThroughTheirWrappers) {
  // Goes through the category to its end and returns the class id registered under the name, or
  // GUID_NULL if there is none. The comparisons with the known class ids below therefore also fail
  // when a name is missing.
  auto dmoNamed = [](REFGUID category, const std::wstring& name) {
    ATL::CComPtr<IEnumDMO> e;
    CLSID found = GUID_NULL;
    if (DMOEnum(category, DMO_ENUMF_INCLUDE_KEYED, 0, nullptr, 0, nullptr, &e) != S_OK) return found;
    for (;;) {
      CLSID clsid{};
      WCHAR* text = nullptr;
      DWORD got = 0;
      if (e->Next(1, &clsid, &text, &got) != S_OK || got != 1) return found;
      if (name == text) found = clsid;
      // The enumerator allocates the name for its caller, so it is freed in every round, whether
      // it matched or not.
      CoTaskMemFree(text);
    }
  };
  const CLSID encoderClass = dmoNamed(DMOCATEGORY_AUDIO_ENCODER, L"WMAudio Encoder DMO");
  const CLSID decoderClass = dmoNamed(DMOCATEGORY_AUDIO_DECODER, L"WMAudio Decoder DMO");
  ASSERT_TRUE(IsEqualGUID(CLSID_CWMAEncMediaObject, encoderClass));
  ASSERT_TRUE(IsEqualGUID(CLSID_CWMADecMediaObject, decoderClass));
  // The encoder is an audio compressor too, bound as a wrapper around itself.
  ATL::CComPtr<IBaseFilter> listed = BindCompressor(CLSID_AudioCompressorCategory, L"WMAudio Encoder DMO");
  ASSERT_NE(nullptr, listed.p);
  CLSID listedClass = GUID_NULL;
  listed->GetClassID(&listedClass);
  // The filter reports the class of the wrapper and not that of the DMO inside it.
  EXPECT_TRUE(IsEqualGUID(CLSID_DMOWrapperFilter, listedClass));

  const zel_test::AudioSpec audio{44100, 2, 44100};
  const zel_test::MediaFile source = zel_test::WritePcmWav(dir_.path(), "tone.wav", audio);
  ASSERT_TRUE(source.written) << source.error;
  PlaybackGraph(source);
  ASSERT_EQ(1u, upstream_.size());
  // Init tells the wrapper which DMO to host and must come before the filter is used, because its
  // pins follow from the streams of that DMO. EXPECT is used because an ASSERT cannot return from
  // a lambda that has a result.
  auto wrapper = [&](REFCLSID dmo, REFGUID category, const wchar_t* name) {
    ATL::CComPtr<IBaseFilter> f;
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     reinterpret_cast<void**>(&f)));
    ATL::CComQIPtr<IDMOWrapperFilter> init(f);
    EXPECT_EQ(S_OK, init->Init(dmo, category));
    EXPECT_EQ(S_OK, graph_->AddFilter(f, name));
    return f;
  };
  ATL::CComPtr<IBaseFilter> encoder = wrapper(encoderClass, DMOCATEGORY_AUDIO_ENCODER, L"WMAudio Encoder DMO");
  ATL::CComPtr<IBaseFilter> decoder = wrapper(decoderClass, DMOCATEGORY_AUDIO_DECODER, L"WMAudio Decoder DMO");
  zel_test::TestSink* sink = nullptr;
  ATL::CComPtr<IBaseFilter> sinkFilter = zel_test::TestSink::Create(MEDIATYPE_Audio, &sink);
  ASSERT_EQ(S_OK, graph_->AddFilter(sinkFilter, L"Sink"));
  // Returns the first pin in the wanted direction that is not connected yet, or an empty pointer
  // when there is none. A failing ConnectedTo is the sign that a pin is free.
  auto pinOf = [](IBaseFilter* f, PIN_DIRECTION want) {
    ATL::CComPtr<IEnumPins> pins;
    f->EnumPins(&pins);
    for (;;) {
      ATL::CComPtr<IPin> p;
      if (pins->Next(1, &p, nullptr) != S_OK) return ATL::CComPtr<IPin>();
      PIN_DIRECTION dir;
      p->QueryDirection(&dir);
      ATL::CComPtr<IPin> peer;
      if (dir == want && FAILED(p->ConnectedTo(&peer))) return p;
    }
  };
  ASSERT_EQ(S_OK, graph_->Connect(pinOf(upstream_[0], PINDIR_OUTPUT), pinOf(encoder, PINDIR_INPUT)));
  // Kept in a variable because pinOf passes over connected pins: once it is joined to the decoder,
  // this output could no longer be found that way to read its connection type.
  ATL::CComPtr<IPin> encoded = pinOf(encoder, PINDIR_OUTPUT);
  ASSERT_EQ(S_OK, graph_->Connect(encoded, pinOf(decoder, PINDIR_INPUT)));
  ASSERT_EQ(S_OK, graph_->Connect(pinOf(decoder, PINDIR_OUTPUT), pinOf(sinkFilter, PINDIR_INPUT)));
  AM_MEDIA_TYPE mt{};
  ASSERT_EQ(S_OK, encoded->ConnectionMediaType(&mt));
  EXPECT_EQ(WAVE_FORMAT_WMAUDIO2, reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat)->wFormatTag);
  FreeMediaType(mt);
  const WAVEFORMATEX pcm = *sink->Connection().FormatAs<WAVEFORMATEX>();
  EXPECT_EQ(WAVE_FORMAT_PCM, pcm.wFormatTag);
  EXPECT_EQ(44100u, pcm.nSamplesPerSec);
  EXPECT_EQ(2, pcm.nChannels);
  EXPECT_EQ(16, pcm.wBitsPerSample);

  ATL::CComQIPtr<IMediaFilter> filter(graph_);
  ATL::CComQIPtr<IMediaControl> control(graph_);
  ASSERT_EQ(S_OK, filter->SetSyncSource(nullptr));
  ASSERT_GE(control->Run(), 0);
  ASSERT_TRUE(sink->WaitForEndOfStream());
  control->Stop();
  std::vector<int16_t> decoded;
  for (const auto& s : sink->Samples()) {
    const auto* p = reinterpret_cast<const int16_t*>(s.bytes.data());
    // Two bytes make one 16-bit sample, and the two channels stay interleaved.
    decoded.insert(decoded.end(), p, p + s.bytes.size() / 2);
  }
  // Every sample arrives (after the codec's priming), and the tone keeps its loudness.
  const int64_t frames = static_cast<int64_t>(decoded.size()) / 2;
  EXPECT_GE(frames, audio.samples);
  EXPECT_LE(frames, audio.samples + 3 * 2048);
  double in = 0, out = 0;
  // Compares half a second from the middle, samples 8192 to 30241 of 44100, well away from the
  // priming at the start. The codec may shift the tone in time, so the energy of both signals is
  // summed instead of comparing sample by sample.
  for (int64_t n = 8192; n < 8192 + 22050; ++n) {
    const double a = zel_test::PatternSample(n, 0, 44100);
    // The left channel sits at the even positions of the interleaved data, hence the factor of
    // two.
    const double b = decoded[static_cast<size_t>(n) * 2];
    in += a * a;
    out += b * b;
  }
  // The square root of the energy ratio is the ratio of the RMS levels; it may lie between 0.8 and
  // 1.2.
  EXPECT_NEAR(1.0, std::sqrt(out / in), 0.2);
}

// Types a damaged file or a careless filter could offer: the compressors refuse them at the
// pin instead of failing later in the codec.
TEST_F(ExportGraphTest, CompressorsRefuseBrokenInputTypes) {
  // The length of the format block is a parameter of its own, so a case can cut the header short.
  // It must not exceed the size of the header, since that many bytes are copied from it. The
  // subtype is fixed to RGB24, and a depth of 32 therefore contradicts it.
  auto video = [](LONG width, LONG height, WORD bits, ULONG cbFormat) {
    VIDEOINFOHEADER vih{};
    vih.AvgTimePerFrame = UNITS / 25;
    vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih.bmiHeader.biWidth = width;
    vih.bmiHeader.biHeight = height;
    vih.bmiHeader.biPlanes = 1;
    vih.bmiHeader.biBitCount = bits;
    CMediaType mt(&MEDIATYPE_Video);
    mt.SetSubtype(&MEDIASUBTYPE_RGB24);
    mt.SetFormatType(&FORMAT_VideoInfo);
    mt.SetFormat(reinterpret_cast<const BYTE*>(&vih), cbFormat);
    return mt;
  };
  // The byte rate is worked out from the block size passed in, as in 44100 * 4 = 176400, so the
  // two agree even when the block size itself is wrong.
  auto audio = [](WORD channels, DWORD rate, WORD bits, WORD blockAlign) {
    WAVEFORMATEX wfx{WAVE_FORMAT_PCM, channels, rate, rate * blockAlign, blockAlign, bits, 0};
    CMediaType mt(&MEDIATYPE_Audio);
    mt.SetSubtype(&MEDIASUBTYPE_PCM);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    mt.SetFormat(reinterpret_cast<const BYTE*>(&wfx), sizeof wfx);
    return mt;
  };
  struct Case {
    const char* name;
    const wchar_t* compressor;
    CMediaType type;
    bool accepted;
  };
  // The accepted rows show that the plain types pass, so a refusal comes from what was changed.
  // The huge picture would need 3 * 2^40 bytes, far beyond 32 bits. The 24-bit sound is consistent
  // in itself, 2 * 3 = 6 bytes, and is refused for its depth; in the last row 2 * 2 = 4 disagrees
  // with 3.
  const Case cases[] = {
      {"plain rgb24", L"MJPEG Compressor", video(64, 48, 24, sizeof(VIDEOINFOHEADER)), true},
      {"huge picture", L"MJPEG Compressor", video(1 << 20, 1 << 20, 24, sizeof(VIDEOINFOHEADER)), false},
      {"no height", L"WMV8 Video Compressor", video(64, 0, 24, sizeof(VIDEOINFOHEADER)), false},
      {"bits disagree", L"MJPEG Compressor", video(64, 48, 32, sizeof(VIDEOINFOHEADER)), false},
      {"short format block", L"MJPEG Compressor", video(64, 48, 24, sizeof(VIDEOINFOHEADER) - 8), false},
      {"plain pcm", L"MP3 Audio Compressor", audio(2, 44100, 16, 4), true},
      {"no channels", L"MP3 Audio Compressor", audio(0, 44100, 16, 0), false},
      {"24-bit pcm", L"WMA v2 Audio Compressor", audio(2, 44100, 24, 6), false},
      {"block disagrees", L"MP2 Audio Compressor", audio(2, 44100, 16, 3), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool isVideo = IsEqualGUID(c.type.majortype, MEDIATYPE_Video);
    ATL::CComPtr<IBaseFilter> f =
        BindCompressor(isVideo ? CLSID_VideoCompressorCategory : CLSID_AudioCompressorCategory, c.compressor);
    ASSERT_NE(nullptr, f.p);
    ATL::CComPtr<IEnumPins> pins;
    ATL::CComPtr<IPin> in;
    ASSERT_EQ(S_OK, f->EnumPins(&pins));
    ASSERT_EQ(S_OK, pins->Next(1, &in, nullptr));
    // A refusal is S_FALSE, which is itself a success code, so the exact value is compared and not
    // just success or failure.
    EXPECT_EQ(c.accepted ? S_OK : S_FALSE, in->QueryAccept(&c.type));
  }
}

// The decoder DMO on bytes that are no WMA at all: nothing is made of them, and nothing breaks.
TEST_F(ExportGraphTest, WmaDecoderDmoSurvivesGarbage) {
  ATL::CComPtr<IMediaObject> encoder, decoder;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_CWMAEncMediaObject, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaObject,
                                   reinterpret_cast<void**>(&encoder)));
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_CWMADecMediaObject, nullptr, CLSCTX_INPROC_SERVER, IID_IMediaObject,
                                   reinterpret_cast<void**>(&decoder)));
  // A real WMA type, as the encoder states it for 44.1 kHz stereo.
  WAVEFORMATEX pcm{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
  CMediaType in(&MEDIATYPE_Audio);
  in.SetSubtype(&MEDIASUBTYPE_PCM);
  in.SetFormatType(&FORMAT_WaveFormatEx);
  in.SetFormat(reinterpret_cast<const BYTE*>(&pcm), sizeof pcm);
  // The input type is set first, because the output types that the encoder offers are derived from
  // it. The decoder below follows the same order.
  ASSERT_EQ(S_OK, encoder->SetInputType(0, &in, 0));
  AM_MEDIA_TYPE wma{};
  ASSERT_EQ(S_OK, encoder->GetOutputType(0, 0, &wma));
  ASSERT_EQ(S_OK, decoder->SetInputType(0, &wma, 0));
  AM_MEDIA_TYPE out{};
  ASSERT_EQ(S_OK, decoder->GetOutputType(0, 0, &out));
  ASSERT_EQ(S_OK, decoder->SetOutputType(0, &out, 0));
  // Read before FreeMediaType releases the format block that holds it.
  const DWORD block = reinterpret_cast<const WAVEFORMATEX*>(wma.pbFormat)->nBlockAlign;
  FreeMediaType(wma);
  FreeMediaType(out);

  // One buffer that holds three blocks of noise.
  class Bytes : public zel_platform::ComObject<IMediaBuffer> {
   public:
    // Members are initialised in the order they are declared. The vector comes before the length,
    // so its size is read after the bytes have been moved in; swapping the two declarations would
    // break this.
    explicit Bytes(std::vector<BYTE> b) : b_(std::move(b)), length_(static_cast<DWORD>(b_.size())) {}
    // The length may move only within the memory that was allocated at the start. A larger value
    // is refused and the old length stays.
    STDMETHODIMP SetLength(DWORD n) override {
      if (n > b_.size()) return E_INVALIDARG;
      length_ = n;
      return S_OK;
    }
    STDMETHODIMP GetMaxLength(DWORD* n) override {
      *n = static_cast<DWORD>(b_.size());
      return S_OK;
    }
    // Either pointer may be null, for a caller that wants only the address or only the length.
    STDMETHODIMP GetBufferAndLength(BYTE** p, DWORD* n) override {
      if (p != nullptr) *p = b_.data();
      if (n != nullptr) *n = length_;
      return S_OK;
    }

   private:
    std::vector<BYTE> b_;
    DWORD length_;
  };
  std::vector<BYTE> noise(block * 3);
  uint32_t x = 12345;
  // A linear congruential generator with a fixed seed, so every run sees the same bytes. The top
  // byte is taken because the low bits of such a generator repeat after short periods. Unsigned
  // overflow wraps and is intended.
  for (BYTE& b : noise) b = static_cast<BYTE>((x = x * 1103515245u + 12345u) >> 24);
  ATL::CComPtr<IMediaBuffer> input;
  input.Attach(new Bytes(noise));
  // Accepting the noise is no error. The decoder only has to avoid failing here, and what it makes
  // of the bytes is left open.
  EXPECT_GE(decoder->ProcessInput(0, input, 0, 0, 0), 0);
  // Says that no more input follows on from this, so the decoder can work off what it holds
  // without waiting for a further buffer.
  EXPECT_EQ(S_OK, decoder->Discontinuity(0));
  ATL::CComPtr<IMediaBuffer> output;
  output.Attach(new Bytes(std::vector<BYTE>(256 * 1024)));
  // At most 16 rounds, so a decoder that goes on answering S_OK cannot keep the test in this loop.
  for (int i = 0; i < 16; ++i) {
    // The same buffer is used in every round, so its length is set back to zero before the decoder
    // writes to it again.
    output->SetLength(0);
    DMO_OUTPUT_DATA_BUFFER b{output, 0, 0, 0};
    DWORD status = 0;
    if (decoder->ProcessOutput(0, 1, &b, &status) != S_OK) break;
  }
  EXPECT_EQ(S_OK, decoder->Flush());
}

// The compression settings act on what the codec makes: the key-frame rate on the sync
// points, the quality on the size.
TEST_F(ExportGraphTest, VideoCompressionSettingsShapeTheStream) {
  const zel_test::MediaFile source =
      zel_test::WriteUncompressedAvi(dir_.path(), "frames.avi", {64, 48, 25, 20}, false);
  ASSERT_TRUE(source.written) << source.error;
  struct Run {
    LONG keyFrames;
    double quality;
    std::vector<bool> sync;
    size_t bytes = 0;
  };
  // Neighbouring runs differ in one setting only: the first two in the key-frame rate, the last
  // two in the quality. The size comparisons at the end depend on this.
  Run runs[] = {{5, 0.9, {}}, {10, 0.9, {}}, {10, 0.1, {}}};
  for (Run& r : runs) {
    graph_ = nullptr;
    upstream_.clear();
    PlaybackGraph(source);
    ATL::CComPtr<IBaseFilter> compressor = BindCompressor(CLSID_VideoCompressorCategory, L"MPEG-4 Video Compressor");
    ASSERT_NE(nullptr, compressor.p);
    ASSERT_EQ(S_OK, graph_->AddFilter(compressor, L"MPEG-4"));
    zel_test::TestSink* sink = nullptr;
    ATL::CComPtr<IBaseFilter> sinkFilter = zel_test::TestSink::Create(MEDIATYPE_Video, &sink);
    ASSERT_EQ(S_OK, graph_->AddFilter(sinkFilter, L"Sink"));
    ATL::CComPtr<ICaptureGraphBuilder2> builder;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_ICaptureGraphBuilder2, reinterpret_cast<void**>(&builder)));
    ASSERT_EQ(S_OK, builder->SetFiltergraph(graph_));
    ATL::CComPtr<IAMVideoCompression> compression;
    // The compression interface belongs to the compressor's output pin, and the builder finds it
    // starting from the filter. Both values are set before the stream is rendered and run.
    ASSERT_EQ(S_OK, builder->FindInterface(nullptr, nullptr, compressor, IID_IAMVideoCompression,
                                           reinterpret_cast<void**>(&compression)));
    ASSERT_EQ(S_OK, compression->put_KeyFrameRate(r.keyFrames));
    ASSERT_EQ(S_OK, compression->put_Quality(r.quality));
    ASSERT_EQ(S_OK, builder->RenderStream(nullptr, &MEDIATYPE_Video, upstream_[0], compressor, sinkFilter));
    ATL::CComQIPtr<IMediaFilter> filter(graph_);
    ATL::CComQIPtr<IMediaControl> control(graph_);
    ASSERT_EQ(S_OK, filter->SetSyncSource(nullptr));
    ASSERT_GE(control->Run(), 0);
    ASSERT_TRUE(sink->WaitForEndOfStream());
    control->Stop();
    for (const auto& sample : sink->Samples()) {
      r.sync.push_back(sample.sync);
      r.bytes += sample.bytes.size();
    }
    ASSERT_EQ(20u, r.sync.size());
    // A key frame is expected at each multiple of the rate and nowhere else: frames 0, 5, 10 and
    // 15 of the 20 for a rate of 5, and frames 0 and 10 for a rate of 10.
    for (size_t i = 0; i < r.sync.size(); ++i) EXPECT_EQ(i % r.keyFrames == 0, r.sync[i]) << i;
  }
  EXPECT_GT(runs[0].bytes, runs[1].bytes);  // more key frames
  EXPECT_GT(runs[1].bytes, runs[2].bytes);  // finer quantising
}

// Pins found by their category, and the interfaces of the pin of a category, as the capture
// kinds ask for them.
TEST_F(ExportGraphTest, CaptureGraphBuilderFindsPinsByCategory) {
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   reinterpret_cast<void**>(&graph_)));
  ATL::CComPtr<IBaseFilter> device;
  device.Attach(new CategoryDevice());
  device->AddRef();  // CBaseFilter starts without a reference
  ASSERT_EQ(S_OK, graph_->AddFilter(device, L"Device"));
  ATL::CComPtr<ICaptureGraphBuilder2> builder;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                                   reinterpret_cast<void**>(&builder)));
  ASSERT_EQ(S_OK, builder->SetFiltergraph(graph_));
  auto nameOf = [](IPin* p) {
    PIN_INFO info{};
    p->QueryPinInfo(&info);
    // QueryPinInfo returns the filter with a reference added, which has to be given back here
    // because only the name is used.
    if (info.pFilter != nullptr) info.pFilter->Release();
    return std::wstring(info.achName);
  };
  // The number counts the pins that match the other conditions, from zero. Without a category both
  // video outputs match, and number 1 is Preview, made second; with the capture category only one
  // pin matches, so number 1 fails.
  struct Case {
    const GUID* category;
    const GUID* type;
    int num;
    HRESULT expected;
    const wchar_t* pin;
  };
  const Case cases[] = {
      {&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, 0, S_OK, L"Capture"},
      {&PIN_CATEGORY_PREVIEW, nullptr, 0, S_OK, L"Preview"},
      {nullptr, &MEDIATYPE_Video, 1, S_OK, L"Preview"},
      {&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, 0, E_FAIL, nullptr},
      {&PIN_CATEGORY_CAPTURE, nullptr, 1, E_FAIL, nullptr},
  };
  for (const Case& c : cases) {
    ATL::CComPtr<IPin> pin;
    EXPECT_EQ(c.expected, builder->FindPin(device, PINDIR_OUTPUT, c.category, c.type, FALSE, c.num, &pin));
    if (c.pin != nullptr && pin != nullptr) {
      EXPECT_EQ(std::wstring(c.pin), nameOf(pin));
    }
  }
  // The capture pin's own interface, found through its category.
  ATL::CComPtr<IKsPropertySet> props;
  ASSERT_EQ(S_OK, builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, device, IID_IKsPropertySet,
                                         reinterpret_cast<void**>(&props)));
  GUID category = GUID_NULL;
  DWORD got = 0;
  // Confirms that the interface came from the pin of the right category and not merely from the
  // first pin that supports property sets, since both pins do.
  ASSERT_EQ(S_OK, props->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, sizeof category, &got));
  EXPECT_TRUE(IsEqualGUID(PIN_CATEGORY_CAPTURE, category));
  ATL::CComPtr<IAMStreamConfig> none;
  // The pin is found by its category, but it does not implement this interface, so the search ends
  // with E_NOINTERFACE.
  EXPECT_EQ(E_NOINTERFACE, builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, device, IID_IAMStreamConfig,
                                                  reinterpret_cast<void**>(&none)));
  // Rendered through the capture pin into a compressor and a sink.
  ATL::CComPtr<IBaseFilter> compressor = BindCompressor(CLSID_VideoCompressorCategory, L"MJPEG Compressor");
  ASSERT_EQ(S_OK, graph_->AddFilter(compressor, L"MJPEG"));
  zel_test::TestSink* sink = nullptr;
  ATL::CComPtr<IBaseFilter> sinkFilter = zel_test::TestSink::Create(MEDIATYPE_Video, &sink);
  ASSERT_EQ(S_OK, graph_->AddFilter(sinkFilter, L"Sink"));
  // The category chooses the output of the device here, where the earlier tests relied on the
  // media type alone. Both pins offer video, so the type could not tell them apart.
  ASSERT_EQ(S_OK, builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, device, compressor, sinkFilter));
  ATL::CComPtr<IPin> capture, peer;
  ASSERT_EQ(S_OK, builder->FindPin(device, PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, nullptr, FALSE, 0, &capture));
  EXPECT_EQ(S_OK, capture->ConnectedTo(&peer));
  ATL::CComPtr<IPin> freePreview;
  // Searching only among unconnected pins shows that the rendering used the capture pin and left
  // the preview pin free.
  EXPECT_EQ(S_OK, builder->FindPin(device, PINDIR_OUTPUT, &PIN_CATEGORY_PREVIEW, nullptr, TRUE, 0, &freePreview));
}

}  // namespace
