// The virtual TV card: the capture graph builder joins its crossbars, tuner and TV audio in
// front of the capture filter when asked to look upstream; the crossbar routes as scripted; the
// tuner and TV audio answer as a card does; and the captured picture follows the channel and the
// input routed, its time stamps running on across each change.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <dshow.h>
#include <bdaiface.h>
#include <ocidl.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "control/devices.h"
#include "platform/devices/capture_device_fixture.h"
#include "platform/dshow/mpeg2/mpeg2_pin_types.h"

namespace {

using zel_test::CaptureDeviceTest;
using zel_test::TestSink;

// How many filters the graph holds.
size_t FilterCount(IGraphBuilder* graph) {
  size_t n = 0;
  ATL::CComPtr<IEnumFilters> e;
  graph->EnumFilters(&e);
  for (ATL::CComPtr<IBaseFilter> f; e->Next(1, &f, nullptr) == S_OK; f.Release()) ++n;
  return n;
}

// The colour of a bottom-up BGR24 picture's pixel (x, y from the top), as 0xRRGGBB.
unsigned PixelAt(const std::vector<BYTE>& dib, int width, int height, int x, int y) {
  const size_t stride = static_cast<size_t>((width * 3 + 3) & ~3);
  const BYTE* p = dib.data() + stride * static_cast<size_t>(height - 1 - y) + static_cast<size_t>(x) * 3;
  return static_cast<unsigned>(p[2]) << 16 | static_cast<unsigned>(p[1]) << 8 | p[0];
}

class TvCardTest : public CaptureDeviceTest {
 protected:
  ATL::CComPtr<IBaseFilter> AddCard(const zel_control::VirtualTvCard& card) {
    zel_control::AddVirtualTvCard(card);
    return AddDevice(CLSID_VideoInputDeviceCategory, card.name);
  }

  template <class I>
  ATL::CComPtr<I> Upstream(IBaseFilter* filter, REFIID iid, HRESULT* hr = nullptr) {
    ATL::CComPtr<I> found;
    HRESULT r = builder_->FindInterface(&LOOK_UPSTREAM_ONLY, nullptr, filter, iid, reinterpret_cast<void**>(&found));
    if (hr != nullptr) *hr = r;
    return found;
  }

  zel_control::TvCardStatus Status(const std::wstring& name) {
    zel_control::TvCardStatus s;
    EXPECT_TRUE(zel_control::GetTvCardStatus(name, &s));
    return s;
  }
};

TEST_F(TvCardTest, LookingUpstreamJoinsTheCardsFiltersInFrontOfItsCaptureFilter) {
  zel_control::VirtualTvCard card{L"TV One"};
  card.secondCrossbar = true;
  ATL::CComPtr<IBaseFilter> dev = AddCard(card);
  ASSERT_NE(nullptr, dev.p);
  EXPECT_EQ(1u, FilterCount(graph_));

  HRESULT hr = E_FAIL;
  ATL::CComPtr<IAMCrossbar> front = Upstream<IAMCrossbar>(dev, IID_IAMCrossbar, &hr);
  ASSERT_EQ(S_OK, hr);
  for (const wchar_t* n : {L"TV One", L"TV One Crossbar", L"TV One Crossbar 2", L"TV One TV Tuner", L"TV One TV Audio"}) {
    ATL::CComPtr<IBaseFilter> f;
    EXPECT_EQ(S_OK, graph_->FindFilterByName(n, &f)) << n;
  }
  EXPECT_EQ(5u, FilterCount(graph_));
  // The nearest crossbar answers first: five inputs, two outputs.
  LONG outputs = 0, inputs = 0;
  ASSERT_EQ(S_OK, front->get_PinCounts(&outputs, &inputs));
  EXPECT_EQ(2, outputs);
  EXPECT_EQ(5, inputs);

  // Asked again, nothing more is added; the second crossbar is upstream of the first.
  ATL::CComPtr<IAMTVTuner> tuner = Upstream<IAMTVTuner>(dev, IID_IAMTVTuner);
  ASSERT_NE(nullptr, tuner.p);
  EXPECT_EQ(5u, FilterCount(graph_));
  ATL::CComPtr<IBaseFilter> frontFilter;
  ASSERT_EQ(S_OK, graph_->FindFilterByName(L"TV One Crossbar", &frontFilter));
  ATL::CComPtr<IAMCrossbar> second = Upstream<IAMCrossbar>(frontFilter, IID_IAMCrossbar);
  ASSERT_NE(nullptr, second.p);
  ASSERT_EQ(S_OK, second->get_PinCounts(&outputs, &inputs));
  EXPECT_EQ(1, outputs);
  EXPECT_EQ(2, inputs);
  EXPECT_NE(nullptr, Upstream<IAMTVAudio>(dev, IID_IAMTVAudio).p);

  // A lookup by the capture pin's category reaches the card in front of the device too.
  ATL::CComPtr<IAMTVTuner> byPin;
  EXPECT_EQ(S_OK, builder_->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, dev, IID_IAMTVTuner,
                                          reinterpret_cast<void**>(&byPin)));
  EXPECT_EQ(static_cast<IUnknown*>(tuner.p), static_cast<IUnknown*>(byPin.p));

  // Each filter shows its own page.
  struct Page {
    const wchar_t* filter;
    CLSID page;
  } pages[] = {{L"TV One Crossbar", CLSID_CrossbarFilterPropertyPage},
               {L"TV One Crossbar 2", CLSID_CrossbarFilterPropertyPage},
               {L"TV One TV Tuner", CLSID_TVTunerFilterPropertyPage},
               {L"TV One TV Audio", CLSID_TVAudioFilterPropertyPage}};
  for (const auto& p : pages) {
    ATL::CComPtr<IBaseFilter> f;
    ASSERT_EQ(S_OK, graph_->FindFilterByName(p.filter, &f)) << p.filter;
    ATL::CComQIPtr<ISpecifyPropertyPages> spp(f);
    ASSERT_NE(nullptr, spp.p) << p.filter;
    CAUUID got{};
    ASSERT_EQ(S_OK, spp->GetPages(&got));
    ASSERT_EQ(1u, got.cElems) << p.filter;
    EXPECT_TRUE(IsEqualGUID(p.page, got.pElems[0])) << p.filter;
    CoTaskMemFree(got.pElems);
  }
}

TEST_F(TvCardTest, DevicesWithoutACardInFrontFindNothingUpstream) {
  zel_control::AddVirtualWebcam({L"Plain Cam"});
  ATL::CComPtr<IBaseFilter> cam = AddDevice(CLSID_VideoInputDeviceCategory, L"Plain Cam");
  zel_control::VirtualTvCard bare{L"TV Bare"};
  bare.crossbar = {};
  bare.tuner = false;
  ATL::CComPtr<IBaseFilter> card = AddCard(bare);
  // A card of another name is on the machine: its filters belong to its own capture filter.
  zel_control::AddVirtualTvCard({L"TV Other"});
  for (IBaseFilter* f : {cam.p, card.p}) {
    HRESULT hr = S_OK;
    EXPECT_EQ(nullptr, Upstream<IAMCrossbar>(f, IID_IAMCrossbar, &hr).p);
    EXPECT_EQ(E_NOINTERFACE, hr);
    EXPECT_EQ(nullptr, Upstream<IAMTVTuner>(f, IID_IAMTVTuner).p);
  }
  EXPECT_EQ(2u, FilterCount(graph_));
}

TEST_F(TvCardTest, TheCrossbarRoutesWhatTheCardCanAndRefusesTheRest) {
  ATL::CComPtr<IBaseFilter> dev = AddCard({L"TV Route"});
  ASSERT_NE(nullptr, dev.p);
  ASSERT_TRUE(zel_control::SetTvRouteRefused(L"TV Route", 0, 0, 2, true));  // no S-Video on this card
  ATL::CComPtr<IAMCrossbar> x = Upstream<IAMCrossbar>(dev, IID_IAMCrossbar);
  ASSERT_NE(nullptr, x.p);

  // Pin info as the card describes it.
  const LONG inputTypes[] = {PhysConn_Video_Tuner, PhysConn_Video_Composite, PhysConn_Video_SVideo,
                             PhysConn_Audio_Tuner, PhysConn_Audio_Line};
  const LONG inputRelated[] = {3, 4, 4, 0, 1};
  for (LONG i = 0; i < 5; ++i) {
    LONG related = -9, type = -9;
    ASSERT_EQ(S_OK, x->get_CrossbarPinInfo(TRUE, i, &related, &type));
    EXPECT_EQ(inputTypes[i], type) << i;
    EXPECT_EQ(inputRelated[i], related) << i;
  }
  LONG related = 0, type = 0;
  EXPECT_EQ(E_INVALIDARG, x->get_CrossbarPinInfo(TRUE, 5, &related, &type));
  ASSERT_EQ(S_OK, x->get_CrossbarPinInfo(FALSE, 1, &related, &type));
  EXPECT_EQ(PhysConn_Audio_AudioDecoder, type);
  EXPECT_EQ(0, related);

  // Each output starts on the first input of its kind.
  LONG routed = -9;
  ASSERT_EQ(S_OK, x->get_IsRoutedTo(0, &routed));
  EXPECT_EQ(0, routed);
  ASSERT_EQ(S_OK, x->get_IsRoutedTo(1, &routed));
  EXPECT_EQ(3, routed);

  struct Case {
    LONG output, input;
    HRESULT canRoute, route;
  } cases[] = {
      {0, 1, S_OK, S_OK},                // composite onto the video decoder
      {1, 4, S_OK, S_OK},                // line sound onto the audio decoder
      {0, 3, S_FALSE, E_FAIL},           // sound onto video
      {0, 2, S_FALSE, E_FAIL},           // refused by the card
      {5, 0, S_FALSE, E_INVALIDARG},     // no such output
      {0, 9, S_FALSE, E_INVALIDARG},     // no such input
      {1, -1, S_FALSE, S_OK},            // the audio decoder hears nothing
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.canRoute, x->CanRoute(c.output, c.input)) << c.output << "," << c.input;
    EXPECT_EQ(c.route, x->Route(c.output, c.input)) << c.output << "," << c.input;
  }
  EXPECT_EQ((std::vector<int>{1, -1}), Status(L"TV Route").routes);
  EXPECT_EQ(7u, Status(L"TV Route").routeCalls.size());

  // A scripted failure of the crossbar's driver.
  ASSERT_TRUE(zel_control::SetTvCallFails(L"TV Route", "Route", true));
  EXPECT_EQ(E_FAIL, x->Route(0, 0));
  ASSERT_TRUE(zel_control::SetTvCallFails(L"TV Route", "Route", false));
  EXPECT_EQ(S_OK, x->Route(0, 0));
  EXPECT_EQ(0, Status(L"TV Route").routes[0]);
}

TEST_F(TvCardTest, TheTunerAndTvAudioAnswerAsACardDoes) {
  zel_control::VirtualTvCard card{L"TV Tune"};
  card.stations = {5, 49};
  ATL::CComPtr<IBaseFilter> dev = AddCard(card);
  ASSERT_NE(nullptr, dev.p);
  ATL::CComPtr<IAMTVTuner> t = Upstream<IAMTVTuner>(dev, IID_IAMTVTuner);
  ASSERT_NE(nullptr, t.p);

  LONG lo = 0, hi = 0;
  ASSERT_EQ(S_OK, t->ChannelMinMax(&lo, &hi));
  EXPECT_EQ(2, lo);
  EXPECT_EQ(69, hi);
  struct Channel {
    LONG channel;
    HRESULT put;
    LONG found;  // AutoTune's answer
    LONG videoHz;
  } channels[] = {{1, E_INVALIDARG, -1, 0}, {70, E_INVALIDARG, -1, 0}, {5, S_OK, 1, 175250000},
                  {6, S_OK, 0, 182250000}, {49, S_OK, 1, 695250000}, {2, S_OK, 0, 48250000}};
  for (const auto& c : channels) {
    SCOPED_TRACE(c.channel);
    EXPECT_EQ(c.put, t->put_Channel(c.channel, AMTUNER_SUBCHAN_DEFAULT, AMTUNER_SUBCHAN_DEFAULT));
    LONG found = -1;
    EXPECT_EQ(c.put, t->AutoTune(c.channel, &found));
    EXPECT_EQ(c.found, found);
    if (c.put != S_OK) continue;
    LONG ch = 0, v = 0, a = 0, signal = -5, hz = 0;
    ASSERT_EQ(S_OK, t->get_Channel(&ch, &v, &a));
    EXPECT_EQ(c.channel, ch);
    ASSERT_EQ(S_OK, t->SignalPresent(&signal));
    EXPECT_EQ(c.found == 1 ? AMTUNER_SIGNALPRESENT : AMTUNER_NOSIGNAL, signal);
    ASSERT_EQ(S_OK, t->get_VideoFrequency(&hz));
    EXPECT_EQ(c.videoHz, hz);
    ASSERT_EQ(S_OK, t->get_AudioFrequency(&hz));
    EXPECT_EQ(c.videoHz + 5500000, hz);
  }
  EXPECT_EQ(4, Status(L"TV Tune").autoTunes);

  // Country and tuning space; a query the driver fails.
  EXPECT_EQ(S_OK, t->put_CountryCode(49));
  EXPECT_EQ(E_INVALIDARG, t->put_CountryCode(0));
  EXPECT_EQ(S_OK, t->put_TuningSpace(1));
  LONG country = 0, space = 0;
  ASSERT_EQ(S_OK, t->get_CountryCode(&country));
  ASSERT_EQ(S_OK, t->get_TuningSpace(&space));
  EXPECT_EQ(49, country);
  EXPECT_EQ(1, space);
  ASSERT_TRUE(zel_control::SetTvCallFails(L"TV Tune", "get_CountryCode", true));
  EXPECT_EQ(E_FAIL, t->get_CountryCode(&country));
  EXPECT_EQ(S_OK, t->get_TuningSpace(&space));

  // The sound: languages only of a station, one mode at a time.
  ATL::CComPtr<IAMTVAudio> audio = Upstream<IAMTVAudio>(dev, IID_IAMTVAudio);
  ASSERT_NE(nullptr, audio.p);
  LONG modes = 0;
  ASSERT_EQ(S_OK, t->put_Channel(6, -1, -1));
  ASSERT_EQ(S_OK, audio->GetAvailableTVAudioModes(&modes));
  EXPECT_EQ(AMTVAUDIO_MODE_MONO, modes);
  ASSERT_EQ(S_OK, t->put_Channel(5, -1, -1));
  ASSERT_EQ(S_OK, audio->GetAvailableTVAudioModes(&modes));
  EXPECT_EQ(AMTVAUDIO_MODE_MONO | AMTVAUDIO_MODE_STEREO | AMTVAUDIO_MODE_LANG_A | AMTVAUDIO_MODE_LANG_B, modes);
  EXPECT_EQ(S_OK, audio->put_TVAudioMode(AMTVAUDIO_MODE_LANG_B));
  EXPECT_EQ(E_INVALIDARG, audio->put_TVAudioMode(AMTVAUDIO_MODE_LANG_C));
  EXPECT_EQ(E_INVALIDARG, audio->put_TVAudioMode(AMTVAUDIO_MODE_MONO | AMTVAUDIO_MODE_STEREO | 0x8000));
  EXPECT_EQ(AMTVAUDIO_MODE_LANG_B, Status(L"TV Tune").audioMode);
}

// The captured picture is the channel's plain colour; a tuned channel without a station is
// black, another input is the test pattern; frames keep their stream times and numbers across
// each change, as a card's do.
TEST_F(TvCardTest, ThePictureFollowsTheChannelAndTheInputRouted) {
  zel_control::VirtualTvCard card{L"TV Pic"};
  card.formats = {{160, 120, 10}};
  card.channel = 5;
  card.stations = {5, 21};
  ATL::CComPtr<IBaseFilter> dev = AddCard(card);
  ASSERT_NE(nullptr, dev.p);
  TestSink* sink = nullptr;
  ATL::CComPtr<IBaseFilter> sf = AddSink(MEDIATYPE_Video, &sink, L"Capture Sink");
  ASSERT_EQ(S_OK, builder_->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, dev, nullptr, sf));
  ATL::CComPtr<IAMTVTuner> tuner = Upstream<IAMTVTuner>(dev, IID_IAMTVTuner);
  ATL::CComPtr<IAMCrossbar> crossbar = Upstream<IAMCrossbar>(dev, IID_IAMCrossbar);
  ASSERT_NE(nullptr, tuner.p);
  ASSERT_NE(nullptr, crossbar.p);
  ASSERT_GE(control_->Run(), 0);

  // Each step: change the card, then the frames after it show the new picture.
  struct Step {
    const char* what;
    std::function<void()> change;
    bool plain;
    unsigned colour;
  };
  const Step steps[] = {
      {"channel 5", [] {}, true, zel_control::TvChannelColour(5)},
      {"channel 21", [&] { tuner->put_Channel(21, -1, -1); }, true, zel_control::TvChannelColour(21)},
      {"channel 6, no station", [&] { tuner->put_Channel(6, -1, -1); }, true, 0x000000},
      {"composite input", [&] { crossbar->Route(0, 1); }, false, 0},
      {"tuner again", [&] { crossbar->Route(0, 0); tuner->put_Channel(5, -1, -1); }, true,
       zel_control::TvChannelColour(5)},
  };
  size_t seen = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    // A frame already being read may still show the old picture: look two frames on.
    ASSERT_TRUE(StepUntil(sink, seen + 3));
    const auto frames = sink->Samples();
    const auto& frame = frames[seen + 2];
    seen = frames.size();
    // Away from the frame number drawn at the top left.
    const unsigned a = PixelAt(frame.bytes, 160, 120, 150, 110);
    const unsigned b = PixelAt(frame.bytes, 160, 120, 80, 60);
    if (step.plain) {
      EXPECT_EQ(step.colour, a);
      EXPECT_EQ(step.colour, b);
    } else {
      EXPECT_NE(a, b);  // the test pattern is not one colour
    }
  }
  control_->Stop();
  // One stream throughout: contiguous times, the first frame at 0.
  const auto frames = sink->Samples();
  const REFERENCE_TIME interval = zel_test::kSecond / 10;
  for (size_t i = 0; i < frames.size(); ++i) {
    ASSERT_TRUE(frames[i].timed);
    EXPECT_EQ(static_cast<REFERENCE_TIME>(i) * interval, frames[i].start) << i;
  }
}

}  // namespace

namespace {

// The MPEG-2 card's stream goes through the MPEG-2 demultiplexer (its "Video" pin of the fixed
// type a capture graph gives it) and the platform's decoder into RGB pictures, frame after
// frame, on the stream clock, at the card's own size: the standard-definition one the pins
// agree on at connection, and wider ones that only the stream's sequence headers say.
TEST_F(TvCardTest, TheMpeg2CardsProgramStreamIsDemultiplexedAndDecoded) {
  for (const zel_control::VideoFormat format :
       {zel_control::VideoFormat{720, 576, 25}, zel_control::VideoFormat{768, 576, 25},
        zel_control::VideoFormat{800, 600, 25}, zel_control::VideoFormat{1920, 1080, 25}}) {
    SCOPED_TRACE(testing::Message() << format.width << "x" << format.height);
    const std::wstring name = L"MPEG Card " + std::to_wstring(format.width);
    zel_control::AddVirtualMpeg2Card({name, format});
    ATL::CComPtr<IBaseFilter> card = AddDevice(CLSID_VideoInputDeviceCategory, name);
    ASSERT_NE(nullptr, card.p);
    ATL::CComPtr<IPin> out;
    ASSERT_EQ(S_OK, builder_->FindPin(card, PINDIR_OUTPUT, &PIN_CATEGORY_CAPTURE, &MEDIATYPE_Stream, TRUE, 0, &out));
    ATL::CComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(S_OK, out->EnumMediaTypes(&types));
    AM_MEDIA_TYPE* mt = nullptr;
    ASSERT_EQ(S_OK, types->Next(1, &mt, nullptr));
    EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_MPEG2_PROGRAM, mt->subtype));
    DeleteMediaType(mt);

    ATL::CComPtr<IBaseFilter> demux;
    ASSERT_EQ(S_OK, demux.CoCreateInstance(CLSID_MPEG2Demultiplexer, nullptr, CLSCTX_INPROC_SERVER));
    ASSERT_EQ(S_OK, graph_->AddFilter(demux, L"MPEG2 Demux"));
    ATL::CComQIPtr<IMpeg2Demultiplexer> config(demux);
    CMediaType videoType = zel_test::VideoPinType();
    ATL::CComPtr<IPin> video, in;
    ASSERT_EQ(S_OK, config->CreateOutputPin(&videoType, const_cast<LPWSTR>(L"Video"), &video));
    ATL::CComQIPtr<IMPEG2StreamIdMap> map(video);
    ASSERT_EQ(S_OK, map->MapStreamId(0xE0, MPEG2_PROGRAM_ELEMENTARY_STREAM, 0, 0));
    ASSERT_EQ(S_OK, demux->FindPin(L"MPEG-2 Stream", &in));
    ASSERT_EQ(S_OK, graph_->ConnectDirect(out, in, nullptr));
    TestSink* sink = nullptr;
    ATL::CComPtr<IBaseFilter> sf = TestSink::Create(MEDIATYPE_Video, &sink, MEDIASUBTYPE_RGB24);
    ASSERT_EQ(S_OK, graph_->AddFilter(sf, L"Picture Sink"));
    // The graph finds the decoder between them.
    ASSERT_EQ(S_OK, graph_->Connect(video, sink->Input()));

    ASSERT_GE(control_->Run(), 0);
    ASSERT_TRUE(StepUntil(sink, 8, 20));
    control_->Stop();
    const auto frames = sink->Samples();
    const size_t bytes = static_cast<size_t>((format.width * 3 + 3) & ~3) * static_cast<size_t>(format.height);
    // A size other than the agreed one comes with the first picture's type.
    EXPECT_EQ(format.width != 720 || format.height != 576, frames[0].newType);
    for (size_t i = 0; i < frames.size(); ++i) {
      EXPECT_EQ(bytes, frames[i].bytes.size()) << i;
      if (i > 0) {
        EXPECT_NE(frames[i - 1].bytes, frames[i].bytes) << i;  // each frame's number is drawn in
        EXPECT_GT(frames[i].start, frames[i - 1].start) << i;
      }
    }
    // The next size starts from an empty graph (the decoder the graph found included).
    std::vector<ATL::CComPtr<IBaseFilter>> all;
    ATL::CComPtr<IEnumFilters> e;
    graph_->EnumFilters(&e);
    for (ATL::CComPtr<IBaseFilter> f; e->Next(1, &f, nullptr) == S_OK; f.Release()) all.push_back(f);
    for (const auto& f : all) EXPECT_EQ(S_OK, graph_->RemoveFilter(f));
  }
}

}  // namespace

namespace {

// Zero crossings of the left channel of interleaved 16-bit stereo PCM.
int LeftCrossings(const std::vector<int16_t>& pcm) {
  int crossings = 0;
  for (size_t i = 2; i < pcm.size(); i += 2) crossings += (pcm[i - 2] < 0) != (pcm[i] < 0);
  return crossings;
}

// The card's sound on its "Audio" capture pin: the station's tone, silence without a station,
// the line input's tone once routed; TV audio is found from that pin too.
TEST_F(TvCardTest, TheSoundFollowsTheChannelAndTheAudioInputRouted) {
  zel_control::VirtualTvCard card{L"TV Sound"};
  card.channel = 5;
  card.stations = {5, 21};
  ATL::CComPtr<IBaseFilter> dev = AddCard(card);
  ASSERT_NE(nullptr, dev.p);
  TestSink* sink = nullptr;
  ATL::CComPtr<IBaseFilter> sf = AddSink(MEDIATYPE_Audio, &sink, L"Sound Sink");
  ASSERT_EQ(S_OK, builder_->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, dev, nullptr, sf));
  ATL::CComPtr<IAMTVAudio> tvAudio;
  ASSERT_EQ(S_OK, builder_->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, dev, IID_IAMTVAudio,
                                          reinterpret_cast<void**>(&tvAudio)));
  ATL::CComPtr<IAMTVTuner> tuner = Upstream<IAMTVTuner>(dev, IID_IAMTVTuner);
  ATL::CComPtr<IAMCrossbar> crossbar = Upstream<IAMCrossbar>(dev, IID_IAMCrossbar);
  ASSERT_NE(nullptr, tuner.p);
  ASSERT_NE(nullptr, crossbar.p);
  const CMediaType connection = sink->Connection();
  const auto* wfx = connection.FormatAs<WAVEFORMATEX>();
  ASSERT_NE(nullptr, wfx);
  EXPECT_EQ(44100u, wfx->nSamplesPerSec);
  EXPECT_EQ(2, wfx->nChannels);
  ASSERT_GE(control_->Run(), 0);

  const struct {
    const char* what;
    std::function<void()> change;
    int hz;  // 0: silence
  } steps[] = {
      {"channel 5", [] {}, zel_control::TvChannelToneHz(5)},
      {"channel 21", [&] { tuner->put_Channel(21, -1, -1); }, zel_control::TvChannelToneHz(21)},
      {"channel 6, no station", [&] { tuner->put_Channel(6, -1, -1); }, 0},
      {"line input", [&] { crossbar->Route(1, 4); }, 1000},
  };
  size_t seen = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    // Blocks of 20 ms: skip what may have been read before the change, then 0.2 s.
    ASSERT_TRUE(StepUntil(sink, seen + 13, 20));
    const auto blocks = sink->Samples();
    std::vector<int16_t> pcm;
    for (size_t i = seen + 3; i < seen + 13; ++i) {
      const auto* v = reinterpret_cast<const int16_t*>(blocks[i].bytes.data());
      pcm.insert(pcm.end(), v, v + blocks[i].bytes.size() / 2);
    }
    seen = blocks.size();
    ASSERT_EQ(8820u * 2, pcm.size());
    if (step.hz == 0) {
      EXPECT_TRUE(std::all_of(pcm.begin(), pcm.end(), [](int16_t v) { return v == 0; }));
    } else {
      EXPECT_NEAR(2.0 * step.hz * 0.2, LeftCrossings(pcm), 4);
    }
  }
  control_->Stop();
  // One stream throughout: each block starts where the one before stopped.
  const auto blocks = sink->Samples();
  for (size_t i = 1; i < blocks.size(); ++i) EXPECT_EQ(blocks[i - 1].stop, blocks[i].start) << i;
}

}  // namespace

namespace {

// KSDATAFORMAT_SUBTYPE_RAW8: eight-bit samples of the raw lines.
DEFINE_GUID(kRaw8, 0xCA20D9A0, 0x3E3E, 0x11D1, 0x9B, 0xF9, 0x00, 0xC0, 0x4F, 0xBB, 0xDE, 0xBF);

// The characters of caption pairs (parity stripped, null pairs left out), checking that each
// byte has odd parity as line 21 wants.
std::string CaptionText(const std::vector<std::vector<BYTE>>& pairs) {
  std::string text;
  for (const auto& pair : pairs) {
    EXPECT_EQ(2u, pair.size());
    for (BYTE b : pair) {
      int ones = 0;
      for (int i = 0; i < 8; ++i) ones += (b >> i) & 1;
      EXPECT_EQ(1, ones % 2) << static_cast<int>(b);
      if ((b & 0x7F) != 0) text += static_cast<char>(b & 0x7F);
    }
  }
  return text;
}

// The caption pair line 21 of raw VBI lines carries: the data bits after the run-in and the
// start bits, sampled in the middle of each.
std::vector<BYTE> PairOnLine21(const std::vector<BYTE>& lines, ULONG samplesPerLine, ULONG lineCount) {
  const BYTE* line21 = lines.data() + (lineCount - 1) * samplesPerLine;
  std::vector<BYTE> pair(2, 0);
  for (int bit = 0; bit < 16; ++bit) {
    const size_t at = 14 * 25 + static_cast<size_t>(3 + bit) * 50 + 25;
    if (line21[at] > 0x80) pair[static_cast<size_t>(bit / 8)] |= static_cast<BYTE>(1 << (bit % 8));
  }
  return pair;
}

TEST_F(TvCardTest, TheBlankingIntervalCarriesTheStationsCaptions) {
  zel_control::VirtualTvCard card{L"TV Lines"};
  card.formats = {{160, 120, 25}};
  card.channel = 5;
  card.stations = {5};
  ATL::CComPtr<IBaseFilter> dev = AddCard(card);
  ASSERT_NE(nullptr, dev.p);
  TestSink* vbi = nullptr;
  TestSink* cc = nullptr;
  ATL::CComPtr<IBaseFilter> vf = AddSink(MEDIATYPE_VBI, &vbi, L"VBI Sink");
  ATL::CComPtr<IBaseFilter> cf = AddSink(MEDIATYPE_AUXLine21Data, &cc, L"CC Sink");
  // Only the blanking interval is taken: the VBI pin reads the card.
  ASSERT_EQ(S_OK, builder_->RenderStream(&PIN_CATEGORY_VBI, &MEDIATYPE_VBI, dev, nullptr, vf));
  ASSERT_EQ(S_OK, builder_->RenderStream(&PIN_CATEGORY_CC, &MEDIATYPE_AUXLine21Data, dev, nullptr, cf));
  const CMediaType vbiType = vbi->Connection();
  ASSERT_TRUE(IsEqualGUID(kRaw8, vbiType.subtype));
  ASSERT_GE(vbiType.cbFormat, 44u);
  const ULONG* info = reinterpret_cast<const ULONG*>(vbiType.pbFormat);
  const ULONG startLine = info[0], endLine = info[1], samplesPerLine = info[8], bufferSize = info[10];
  EXPECT_EQ(samplesPerLine * (endLine - startLine + 1), bufferSize);
  EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_Line21_BytePair, cc->Connection().subtype));
  ATL::CComPtr<IAMTVTuner> tuner = Upstream<IAMTVTuner>(dev, IID_IAMTVTuner);
  ASSERT_NE(nullptr, tuner.p);
  ASSERT_GE(control_->Run(), 0);

  ASSERT_TRUE(StepUntil(cc, 8));
  ASSERT_TRUE(StepUntil(vbi, 8));
  std::vector<std::vector<BYTE>> pairs, linePairs;
  for (const auto& s : cc->Samples()) pairs.push_back(s.bytes);
  for (const auto& s : vbi->Samples()) {
    ASSERT_EQ(bufferSize, s.bytes.size());
    ASSERT_TRUE(s.timed);
    linePairs.push_back(PairOnLine21(s.bytes, samplesPerLine, endLine - startLine + 1));
  }
  EXPECT_NE(std::string::npos, CaptionText(pairs).find("CH5"));
  EXPECT_NE(std::string::npos, CaptionText(linePairs).find("CH5"));

  // Without a station: null pairs only.
  ASSERT_EQ(S_OK, tuner->put_Channel(6, -1, -1));
  const size_t seen = cc->Samples().size();
  ASSERT_TRUE(StepUntil(cc, seen + 6));
  control_->Stop();
  const auto after = cc->Samples();
  for (size_t i = seen + 2; i < after.size(); ++i) {
    EXPECT_EQ((std::vector<BYTE>{0x80, 0x80}), after[i].bytes) << i;
  }
}

}  // namespace
