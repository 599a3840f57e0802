// The virtual DV devices in real graphs: a deck's tape streaming out frame after frame while
// it plays, the camera's live picture recorded onto a deck's tape through "DV A/V In", a DV
// file with separate sound muxed onto a deck's tape by the capture graph builder, the seek
// command and the timecode read back, lost and back while streaming, and tapes loaded from
// damaged, cut and foreign files.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <dshow.h>
#include <ocidl.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "control/clock.h"
#include "control/dv.h"
#include "platform/dshow/graph_fixture.h"
#include "platform/dshow/source/test_sink.h"
#include "support/media_fixtures.h"
#include "support/media_readback.h"
#include "support/sound_probe.h"
#include "support/temp_dir.h"

namespace {

using zel_test::TestSink;

// Passed to IAMExtTransport::put_Mode. Running the graph alone does not move a deck's tape, so the
// tests that stream from a deck set play mode after Run.
constexpr long kModePlay = 4296, kModeStop = 4297, kModeFreeze = 4298;

// Walks the video input category and returns a filter for the first device whose friendly name
// equals the given one, or null when enumeration fails or no name matches. Two calls with one name
// give two filters on the same virtual device, which the recording test uses for its second
// camera.
ATL::CComPtr<IBaseFilter> BindDv(const std::wstring& name) {
  ATL::CComPtr<ICreateDevEnum> devEnum;
  ATL::CComPtr<IEnumMoniker> e;
  // CreateClassEnumerator answers S_FALSE with a null enumerator for an empty category. That is a
  // success code, so the test is against S_OK and not FAILED; otherwise the loop would call Next
  // on a null pointer.
  if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                              reinterpret_cast<void**>(&devEnum))) ||
      devEnum->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, &e, 0) != S_OK) {
    return nullptr;
  }
  // The release sits in the loop step so that it also runs after a continue. Next writes straight
  // into the pointer, so a moniker still held there would leak.
  for (ATL::CComPtr<IMoniker> m; e->Next(1, &m, nullptr) == S_OK; m.Release()) {
    ATL::CComPtr<IPropertyBag> bag;
    VARIANT v;
    VariantInit(&v);
    if (FAILED(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag))) ||
        FAILED(bag->Read(L"FriendlyName", &v, nullptr))) {
      continue;
    }
    // Compared before VariantClear, which frees the string that v.bstrVal points to.
    const bool match = name == v.bstrVal;
    VariantClear(&v);
    ATL::CComPtr<IBaseFilter> f;
    // Only a matching device is bound, so no other device's filter is created on the way. If the
    // bind fails, the search goes on with the next moniker.
    if (match && SUCCEEDED(m->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&f)))) return f;
  }
  return nullptr;
}

// Looks a pin up by its id. The HRESULT is dropped, so an id the filter does not have shows up as
// a null pointer. The filter itself must not be null.
ATL::CComPtr<IPin> PinOf(IBaseFilter* f, const wchar_t* id) {
  ATL::CComPtr<IPin> pin;
  f->FindPin(id, &pin);
  return pin;
}

// The virtual devices are held outside the fixture, behind free functions, so they are cleared
// both before and after each test. A deck or tape from one test would otherwise be enumerated in
// the next.
class DvDeviceTest : public zel_test::GraphTest {
 protected:
  void SetUp() override {
    zel_test::GraphTest::SetUp();
    zel_control::RemoveAllVirtualDvDevices();
  }
  void TearDown() override {
    zel_control::RemoveAllVirtualDvDevices();
    zel_test::GraphTest::TearDown();
  }
  // PAL is the default, and the frame sizes checked below depend on it. The seek test adds "Deck"
  // again for each case, with its own value of pal, and expects the latest call to count.
  void AddDevice(const std::wstring& name, zel_control::DvKind kind, bool pal = true) {
    zel_control::VirtualDvDevice d;
    d.name = name;
    d.kind = kind;
    d.pal = pal;
    zel_control::AddVirtualDvDevice(d);
  }
  zel_test::TempDir dir;
};

TEST_F(DvDeviceTest, APlayingDeckStreamsItsTapeFrameAfterFrame) {
  zel_control::SetClockScale(10);
  AddDevice(L"Deck", zel_control::DvKind::kDeck);
  // The tape must outlast what the test takes from it: 30 samples before the loss, 10 more after
  // it, and whatever the head passes over in between. 120 frames leave room for that.
  ASSERT_TRUE(zel_control::InsertMadeDvTape(L"Deck", 120));
  ATL::CComPtr<IBaseFilter> deck = BindDv(L"Deck");
  ASSERT_NE(nullptr, deck);
  // A raw pointer that takes no reference of its own. The filter it points into has to stay alive,
  // through sinkFilter or the graph, for as long as the samples are read.
  TestSink* sink = nullptr;
  ATL::CComPtr<IBaseFilter> sinkFilter = TestSink::Create(MEDIATYPE_Interleaved, &sink);
  ASSERT_EQ(S_OK, graph_->AddFilter(deck, L"Deck"));
  ASSERT_EQ(S_OK, graph_->AddFilter(sinkFilter, L"Sink"));
  ConnectPins(PinOf(deck, L"DV A/V Out"), sink->Input());
  ASSERT_EQ(S_OK, control_->Run());
  // Stopped, the deck sends nothing.
  ATL::CComPtr<IAMExtTransport> transport;
  ASSERT_EQ(S_OK, deck->QueryInterface(IID_IAMExtTransport, reinterpret_cast<void**>(&transport)));
  ASSERT_EQ(S_OK, transport->put_Mode(kModePlay));
  ASSERT_TRUE(sink->WaitForSamples(30));
  // Lost and back while streaming: nothing comes meanwhile, and it goes on after.
  zel_control::SetDvDeviceLost(L"Deck", true);
  // Counted after the loss is set, so the wait below asks for samples beyond those already
  // delivered: with 34 here, it waits until there are 44.
  const size_t atLoss = sink->Samples().size();
  zel_control::SetDvDeviceLost(L"Deck", false);
  ASSERT_TRUE(sink->WaitForSamples(atLoss + 10));
  transport->put_Mode(kModeFreeze);
  control_->Stop();

  // Tape and samples are both read after Stop, when streaming has ended, so the indexes below
  // refer to lists that no longer grow.
  const std::vector<zel_control::DvFrameBytes> tape = zel_control::DvTapeFrames(L"Deck");
  const auto samples = sink->Samples();
  // Each sample is the next frame of the tape, from where the head was.
  size_t first = 0;
  while (first < tape.size() && tape[first] != samples[0].bytes) ++first;
  // first is the offset between the two lists: if the first sample equals tape[4], sample i is
  // expected to equal tape[4 + i]. The match is by content, and the earliest equal frame wins.
  ASSERT_LT(first, tape.size()) << "the first sample is no frame of the tape";
  for (size_t i = 0; i < samples.size() && first + i < tape.size(); ++i) {
    if (samples[i].bytes != tape[first + i]) {
      // The loss may have let the head run ahead: the stream goes on from there, in order.
      size_t at = first + i;
      while (at < tape.size() && tape[at] != samples[i].bytes) ++at;
      // The search only goes forward from the expected frame. A frame that is repeated or comes
      // from earlier on the tape is therefore not found, unless an equal one lies ahead, and fails
      // here.
      ASSERT_LT(at, tape.size()) << "sample " << i;
      // Moves the offset to the place found. With first at 2, sample 30 is expected at tape[32];
      // if it is found at 45, first becomes 15 and sample 31 is compared with tape[46].
      first = at - i;
    }
    if (i > 0) {
      // Checked for each neighbouring pair, including the one across the loss: frames of the tape
      // may be skipped there, but the sample times must still leave no gap.
      EXPECT_EQ(samples[i - 1].stop, samples[i].start) << "sample " << i << ": time stamps follow on";
    }
  }
  events_->CancelDefaultHandling(EC_DEVICE_LOST);
  sinkFilter.Release();
  deck.Release();
}

TEST_F(DvDeviceTest, TheCameraRecordsOntoADecksTape) {
  zel_control::SetClockScale(10);
  AddDevice(L"Camera", zel_control::DvKind::kCamera);
  AddDevice(L"Deck", zel_control::DvKind::kDeck);
  ASSERT_TRUE(zel_control::InsertBlankDvTape(L"Deck"));
  ATL::CComPtr<IBaseFilter> camera = BindDv(L"Camera"), deck = BindDv(L"Deck");
  ASSERT_NE(nullptr, camera);
  ASSERT_NE(nullptr, deck);
  ASSERT_EQ(S_OK, graph_->AddFilter(camera, L"Camera"));
  ASSERT_EQ(S_OK, graph_->AddFilter(deck, L"Deck"));
  ConnectPins(PinOf(camera, L"DV A/V Out"), PinOf(deck, L"DV A/V In"));
  // A deck that records does not play out at once: its output takes no connection back in.
  TestSink* sink = nullptr;
  ATL::CComPtr<IBaseFilter> sinkFilter = TestSink::Create(MEDIATYPE_Interleaved, &sink);
  ASSERT_EQ(S_OK, graph_->AddFilter(sinkFilter, L"Sink"));
  ATL::CComPtr<IBaseFilter> third = BindDv(L"Camera");
  ASSERT_EQ(S_OK, graph_->AddFilter(third, L"Second camera"));
  ConnectPins(PinOf(deck, L"DV A/V Out"), sink->Input());
  // The deck's input already holds the first camera's connection, so a second source must be
  // turned away even though it offers the same kind of stream.
  EXPECT_TRUE(FAILED(graph_->ConnectDirect(PinOf(third, L"DV A/V Out"), PinOf(deck, L"DV A/V In"), nullptr)));
  // Taken out before Run, so that only the connected camera takes part in the recording.
  graph_->RemoveFilter(third);
  ASSERT_EQ(S_OK, control_->Run());
  // One deadline serves both waiting loops. If the first recording takes 25 seconds, 5 are left
  // for the second. Running out of time does not fail by itself; the checks after the loops do
  // that.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (zel_control::DvTapeFrames(L"Deck").size() < 20 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  control_->Stop();
  const auto tape = zel_control::DvTapeFrames(L"Deck");
  ASSERT_GE(tape.size(), 20u);
  // A PAL DV frame is 12 sequences of 150 blocks of 80 bytes: 12 * 150 * 80 = 144000.
  for (const auto& f : tape) EXPECT_EQ(144000u, f.size());
  // Back to the start: what is recorded now replaces the first frames, the rest stays.
  const size_t length = tape.size();
  ASSERT_TRUE(zel_control::SeekDvTape(L"Deck", 0));
  ASSERT_EQ(S_OK, control_->Run());
  // Waits on the head and not on the frame count: the tape already holds at least 20 frames, so
  // its size says nothing about how much has been written over.
  while (zel_control::DvTapePosition(L"Deck") < 3 && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  control_->Stop();
  const auto again = zel_control::DvTapeFrames(L"Deck");
  // Not an exact match, because recording goes on until Stop takes effect and may run past the old
  // end. A tape cut off at the head would be shorter and fail here.
  EXPECT_GE(again.size(), length);
  EXPECT_NE(tape[0], again[0]);
  third.Release();
  sinkFilter.Release();
  camera.Release();
  deck.Release();
}

// A file of DV video and separate PCM: the capture graph builder's second RenderStream from
// the file's source takes the splitter's next stream, the sound, into "DV Muxer", and every
// frame reaches the tape with its sound; where the sound ends early the rest goes with silence.
TEST_F(DvDeviceTest, ADvFileWithSeparateSoundIsMuxedOntoTheTape) {
  zel_control::SetClockScale(10);
  // One PAL frame lasts 1/25 second, which at 48000 Hz is 48000 / 25 = 1920 samples per channel.
  constexpr int kFrames = 30, kFrameSamples = 1920;
  // The first pass has sound for all 30 frames, the second for only 15, so that the muxer has to
  // fill the rest.
  for (const int soundFrames : {kFrames, kFrames / 2}) {
    SCOPED_TRACE(soundFrames);
    zel_test::VideoSpec spec{720, 576, 25, kFrames};
    const std::string name = "sound" + std::to_string(soundFrames) + ".avi";
    // The sound length follows from the frame count: 48000 * 30 / 25 = 57600 samples for the full
    // pass and 28800 for the half one.
    const zel_test::MediaFile file = zel_test::WriteCompressed(
        dir.path(), name, "avi", "dvvideo", "pcm_s16le", spec, zel_test::AudioSpec{48000, 2, 48000 * soundFrames / 25});
    // The skip returns from the whole test, so the second sound length is not tried either.
    if (file.skipped) GTEST_SKIP() << file.error;
    ASSERT_TRUE(file.written) << file.error;
    AddDevice(L"Deck", zel_control::DvKind::kDeck);
    ASSERT_TRUE(zel_control::InsertBlankDvTape(L"Deck"));
    ATL::CComPtr<IBaseFilter> deck = BindDv(L"Deck"), source, muxer;
    ASSERT_EQ(S_OK, graph_->AddFilter(deck, L"Deck"));
    ASSERT_EQ(S_OK, graph_->AddSourceFilter(file.path.wstring().c_str(), L"Source", &source));
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_DVMux, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     reinterpret_cast<void**>(&muxer)));
    ASSERT_EQ(S_OK, graph_->AddFilter(muxer, L"DV Muxer"));
    ATL::CComPtr<ICaptureGraphBuilder2> builder;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                                     reinterpret_cast<void**>(&builder)));
    // Must come before RenderStream. Without a graph set, the builder creates one of its own, and
    // the filters added above would not be in it.
    ASSERT_EQ(S_OK, builder->SetFiltergraph(graph_));
    ASSERT_EQ(S_OK, builder->RenderStream(nullptr, nullptr, source, nullptr, muxer));
    ASSERT_EQ(S_OK, builder->RenderStream(nullptr, nullptr, source, nullptr, muxer));
    // Nothing is left to take: the source's streams are all in the muxer.
    EXPECT_TRUE(FAILED(builder->RenderStream(nullptr, nullptr, source, nullptr, muxer)));
    ATL::CComPtr<IPin> peer;
    // The muxer's second input must be the one connected, which shows that the second RenderStream
    // call really brought the sound in.
    EXPECT_EQ(S_OK, PinOf(muxer, L"Stream 1")->ConnectedTo(&peer));
    // Only now is the muxer's output joined to the deck, once both of its inputs are connected.
    ASSERT_EQ(S_OK, builder->RenderStream(nullptr, nullptr, muxer, nullptr, deck));
    ASSERT_EQ(S_OK, control_->Run());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (zel_control::DvTapeFrames(L"Deck").size() < static_cast<size_t>(kFrames) &&
           std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    control_->Stop();
    const std::vector<zel_control::DvFrameBytes> tape = zel_control::DvTapeFrames(L"Deck");
    EXPECT_EQ(static_cast<size_t>(kFrames), tape.size());
    const std::vector<int16_t> sound = zel_test::SoundOfDvFrames(tape);
    ASSERT_EQ(tape.size() * kFrameSamples, sound.size());
    // The tone while the file has sound (its first and last frames aside), silence after.
    const size_t toneEnd = static_cast<size_t>(soundFrames - 1) * kFrameSamples;
    EXPECT_GT(zel_test::LevelDb(sound, kFrameSamples, toneEnd), -20.0);
    EXPECT_NEAR(441.0, zel_test::FrequencyHz(sound, kFrameSamples, toneEnd), 441.0 * 0.02);
    if (soundFrames < kFrames) {
      // Starts one frame after the sound ends: 26880 + 3840 = 30720 is the start of frame 16,
      // while the sound stops at 28800. With sound for all 30 frames the start would lie beyond
      // the end of the data, hence the condition.
      EXPECT_LT(zel_test::LevelDb(sound, toneEnd + 2 * kFrameSamples, sound.size()), -90.0);
    }
    // Frees the names for the next pass. AddFilter reports a name already in use with a success
    // code other than S_OK, which would fail the assertions above.
    for (auto* f : {source.p, muxer.p, deck.p}) graph_->RemoveFilter(f);
  }
}

TEST_F(DvDeviceTest, TheSeekCommandPositionsTheTapeAndTheTimecodeReadsIt) {
  // track is what the command asks for, frame where the head must end up, and timecode the
  // expected reading with two decimal digits per byte: hours, minutes, seconds, frames.
  struct Case {
    bool pal;
    long track;
    int64_t frame;
    DWORD timecode;
  };
  // A frame counts 24 tracks in PAL and 20 in NTSC: 6000 / 24 = 250 and 3200 / 20 = 160. Frame 37
  // is one second of 25 and 12 more, so 0x0112; frame 160 is five times 30 and 10 more, so 0x0510.
  // The last case asks for frame 5000 of 300 and must stop at 299, which is 11 seconds and 24
  // frames.
  const Case cases[] = {
      {true, 6000, 250, 0x00001000},   // 00:00:10:00
      {true, 24 * 37, 37, 0x00000112},  // 00:00:01:12
      {false, 3200, 160, 0x00000510},  // 00:00:05:10 at 29.97
      {true, 24 * 5000, 299, 0x00001124},  // past the end: the last frame
  };
  for (const Case& c : cases) {
    AddDevice(L"Deck", zel_control::DvKind::kDeck, c.pal);
    ASSERT_TRUE(zel_control::InsertMadeDvTape(L"Deck", 300));
    ATL::CComPtr<IBaseFilter> deck = BindDv(L"Deck");
    ATL::CComPtr<IAMExtTransport> transport;
    ATL::CComPtr<IAMTimecodeReader> reader;
    ASSERT_EQ(S_OK, deck->QueryInterface(IID_IAMExtTransport, reinterpret_cast<void**>(&transport)));
    ASSERT_EQ(S_OK, deck->QueryInterface(IID_IAMTimecodeReader, reinterpret_cast<void**>(&reader)));
    // The track number goes into bytes 4 to 6, lowest byte first: 6000 is 0x1770 and becomes 70 17
    // 00. The last case, 120000 or 0x01D4C0, is the one that needs the third byte.
    BYTE command[8] = {0x00, 0x20, 0x52, 0x20, static_cast<BYTE>(c.track), static_cast<BYTE>(c.track >> 8),
                       static_cast<BYTE>(c.track >> 16), 0xFF};
    LONG length = 8;
    // The parameter is declared as a string pointer for output, but here it carries the command
    // bytes in, with length giving their number. Hence the cast.
    EXPECT_EQ(S_OK, transport->GetTransportBasicParameters(5016, &length, reinterpret_cast<LPOLESTR*>(command)));
    // Read straight after the call, without waiting: the head must already be in place when the
    // command returns.
    EXPECT_EQ(c.frame, zel_control::DvTapePosition(L"Deck"));
    TIMECODE_SAMPLE sample = {};
    EXPECT_EQ(S_OK, reader->GetTimecode(&sample));
    EXPECT_EQ(c.timecode, sample.timecode.dwFrames) << std::hex << c.timecode;
  }
  // A command it does not know, a length it cannot hold: refused, the head stays.
  ATL::CComPtr<IBaseFilter> deck = BindDv(L"Deck");
  ATL::CComPtr<IAMExtTransport> transport;
  ASSERT_EQ(S_OK, deck->QueryInterface(IID_IAMExtTransport, reinterpret_cast<void**>(&transport)));
  // Differs from the accepted seek to track 0 in its first byte alone, so that byte must be what
  // gets it refused.
  BYTE other[8] = {0x01, 0x20, 0x52, 0x20, 0, 0, 0, 0xFF};
  LONG length = 8;
  EXPECT_TRUE(FAILED(transport->GetTransportBasicParameters(5016, &length, reinterpret_cast<LPOLESTR*>(other))));
  length = -1;
  EXPECT_TRUE(FAILED(transport->GetTransportBasicParameters(5016, &length, reinterpret_cast<LPOLESTR*>(other))));
  // Claims about a billion bytes while the buffer holds 8, so the length has to be refused before
  // anything is read by it.
  length = 1 << 30;
  EXPECT_TRUE(FAILED(transport->GetTransportBasicParameters(5016, &length, reinterpret_cast<LPOLESTR*>(other))));
  EXPECT_EQ(299, zel_control::DvTapePosition(L"Deck"));
  // Without a tape: no medium, and the seek has nothing to move.
  zel_control::EjectDvTape(L"Deck");
  LONG medium = 0;
  // The query itself succeeds without a tape; the state is told by the value it fills in, not by
  // the HRESULT.
  EXPECT_EQ(S_OK, transport->GetStatus(0x11FF, &medium));
  EXPECT_EQ(5023, medium);
  BYTE seek[8] = {0x00, 0x20, 0x52, 0x20, 0, 0, 0, 0xFF};
  length = 8;
  // The same form of command succeeded in the loop above, so the absent tape is the only reason
  // left for it to fail.
  EXPECT_TRUE(FAILED(transport->GetTransportBasicParameters(5016, &length, reinterpret_cast<LPOLESTR*>(seek))));
  EXPECT_EQ(S_OK, transport->put_Mode(kModeStop)) << "a mode without a tape is recorded, nothing more";
}

TEST_F(DvDeviceTest, TapesFromDamagedCutAndForeignFiles) {
  AddDevice(L"Deck", zel_control::DvKind::kDeck, true);
  std::string error;
  const auto frames = zel_control::MakeDvFrames(true, 0, 3, &error);
  ASSERT_EQ(3u, frames.size()) << error;
  const auto ntsc = zel_control::MakeDvFrames(false, 0, 2, &error);
  ASSERT_EQ(2u, ntsc.size()) << error;
  // Joins the frames, drops cut bytes from the end and returns the path. cut must not exceed the
  // total size, or the subtraction wraps around. The stream closes when the lambda returns, so the
  // data is on disk before the path is used.
  auto write = [&](const std::string& file, const std::vector<zel_control::DvFrameBytes>& fs, size_t cut) {
    std::ofstream out(dir / file, std::ios::binary);
    std::vector<uint8_t> all;
    for (const auto& f : fs) all.insert(all.end(), f.begin(), f.end());
    all.resize(all.size() - cut);
    out.write(reinterpret_cast<const char*>(all.data()), static_cast<std::streamsize>(all.size()));
    return (dir / file).string();
  };
  // A raw DV file, and the same cut inside its last frame: only whole frames reach the tape.
  EXPECT_TRUE(zel_control::InsertDvTapeFromFile(L"Deck", write("whole.dv", frames, 0), &error)) << error;
  EXPECT_EQ(frames, zel_control::DvTapeFrames(L"Deck"));
  EXPECT_TRUE(zel_control::InsertDvTapeFromFile(L"Deck", write("cut.dv", frames, 1000), &error)) << error;
  // 3 * 144000 - 1000 = 431000 bytes hold two whole frames and 143000 bytes of a third, which is
  // dropped.
  EXPECT_EQ(2u, zel_control::DvTapeFrames(L"Deck").size());
  // Refused, each with a reason, and the tape in the deck stays as it was.
  std::vector<uint8_t> garbage(300000);
  // A fixed formula, so each run gets the same bytes. At 300000 bytes the file is longer than two
  // PAL frames, so its size alone is no ground for refusing it.
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 7919 >> 3);
  {
    std::ofstream out(dir / "garbage.dv", std::ios::binary);
    out.write(reinterpret_cast<const char*>(garbage.data()), static_cast<std::streamsize>(garbage.size()));
  }
  std::ofstream(dir / "empty.dv").close();
  // Noise, an empty file, a path that does not exist, NTSC frames for a PAL deck, and a file cut
  // down to its first 100 bytes, which is less than one frame.
  for (const std::string& bad : {(dir / "garbage.dv").string(), (dir / "empty.dv").string(), (dir / "none.dv").string(),
                                 write("ntsc.dv", ntsc, 0), write("short.dv", frames, 3 * 144000 - 100)}) {
    // Emptied each time, so that a reason found afterwards must come from this call and not from
    // the one before.
    error.clear();
    EXPECT_FALSE(zel_control::InsertDvTapeFromFile(L"Deck", bad, &error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
    // Still the two frames loaded from cut.dv: a refused file must not clear or replace the tape.
    EXPECT_EQ(2u, zel_control::DvTapeFrames(L"Deck").size()) << bad;
  }
}

TEST_F(DvDeviceTest, DamagedFramesThroughTheSplitterAndDecoderKeepThePictureComing) {
  zel_control::SetClockScale(10);
  AddDevice(L"Deck", zel_control::DvKind::kDeck);
  std::string error;
  auto frames = zel_control::MakeDvFrames(true, 0, 30, &error);
  ASSERT_EQ(30u, frames.size()) << error;
  // Every other frame has its picture and audio blocks scrambled; its header stays.
  for (size_t i = 0; i < frames.size(); i += 2) {
    // Changes every third byte from offset 6000 on and leaves the first 6000 alone. Frames 0, 2,
    // up to 28 are hit, so 15 of the 30 remain whole.
    for (size_t b = 6000; b < frames[i].size(); b += 3) frames[i][b] ^= static_cast<uint8_t>(0x5A + b);
  }
  {
    std::ofstream out(dir / "damaged.dv", std::ios::binary);
    for (const auto& f : frames) out.write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
  }
  ASSERT_TRUE(zel_control::InsertDvTapeFromFile(L"Deck", (dir / "damaged.dv").string(), &error)) << error;
  ATL::CComPtr<IBaseFilter> deck = BindDv(L"Deck"), splitter, decoder;
  ASSERT_NE(nullptr, deck);
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_DVSplitter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void**>(&splitter)));
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_DVVideoCodec, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void**>(&decoder)));
  TestSink* video = nullptr;
  TestSink* audio = nullptr;
  // The sink is held to RGB24 so that the picture size checked at the end is fixed, whatever else
  // the decoder could offer.
  ATL::CComPtr<IBaseFilter> videoSink = TestSink::Create(MEDIATYPE_Video, &video, MEDIASUBTYPE_RGB24);
  ATL::CComPtr<IBaseFilter> audioSink = TestSink::Create(MEDIATYPE_Audio, &audio);
  // The first element spells out the pair type; the element type of the list is deduced from it,
  // and the bare braces after it convert to that type.
  for (auto [f, n] : {std::pair<IBaseFilter*, const wchar_t*>{deck, L"Deck"}, {splitter, L"DV Splitter"},
                      {decoder, L"DV Video Decoder"}, {videoSink, L"Video"}, {audioSink, L"Audio"}}) {
    ASSERT_EQ(S_OK, graph_->AddFilter(f, n));
  }
  // Connected from the deck downwards, because the decoder can offer output types only once its
  // input has one.
  ConnectPins(PinOf(deck, L"DV A/V Out"), PinOf(splitter, L"Input"));
  ConnectPins(PinOf(splitter, L"DVVidOut0"), PinOf(decoder, L"XForm In"));
  ConnectPins(PinOf(decoder, L"XForm Out"), video->Input());
  ConnectPins(PinOf(splitter, L"AudOut00"), audio->Input());
  ASSERT_EQ(S_OK, control_->Run());
  ATL::CComPtr<IAMExtTransport> transport;
  ASSERT_EQ(S_OK, deck->QueryInterface(IID_IAMExtTransport, reinterpret_cast<void**>(&transport)));
  ASSERT_EQ(S_OK, transport->put_Mode(kModePlay));
  // The whole frames all come out as pictures with their sound; the scrambled ones at worst
  // as a broken picture or none.
  EXPECT_TRUE(video->WaitForSamples(15));
  EXPECT_TRUE(audio->WaitForSamples(15));
  control_->Stop();
  for (const auto& s : video->Samples()) EXPECT_EQ(720u * 576 * 3, s.bytes.size());
  // 1920 samples of two channels with two bytes each make 7680 bytes for the sound of one frame.
  for (const auto& s : audio->Samples()) EXPECT_EQ(1920u * 4, s.bytes.size());
  videoSink.Release();
  audioSink.Release();
  decoder.Release();
  splitter.Release();
  deck.Release();
}

TEST_F(DvDeviceTest, AUsbDeviceListsVideoAndInterleavedAndConnectsWithTheOneChosen) {
  zel_control::SetClockScale(10);
  // Built by hand because AddDevice has no parameter for the usb flag.
  zel_control::VirtualDvDevice usb;
  usb.name = L"USB Camera";
  usb.kind = zel_control::DvKind::kCamera;
  usb.usb = true;
  zel_control::AddVirtualDvDevice(usb);
  AddDevice(L"FireWire Camera", zel_control::DvKind::kCamera);
  ATL::CComPtr<IBaseFilter> firewire = BindDv(L"FireWire Camera");
  ATL::CComPtr<IAMStreamConfig> none;
  // Only the USB device offers a choice of types; the other camera's pin must not expose the
  // interface at all.
  EXPECT_EQ(E_NOINTERFACE, PinOf(firewire, L"DV A/V Out")->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void**>(&none)));

  // -1 matches no index, so SetFormat is not called and the default shows. 3 is the last
  // interleaved type, 0 the first video type.
  for (int chosen : {-1, 3, 0}) {
    ATL::CComPtr<IBaseFilter> camera = BindDv(L"USB Camera");
    ATL::CComPtr<IAMStreamConfig> config;
    ASSERT_EQ(S_OK, PinOf(camera, L"DV A/V Out")->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void**>(&config)));
    int count = 0, size = 0;
    ASSERT_EQ(S_OK, config->GetNumberOfCapabilities(&count, &size));
    ASSERT_EQ(4, count);
    // GetStreamCaps writes this many bytes into the caller's buffer, so the size must equal that
    // of the structure passed below.
    ASSERT_EQ(static_cast<int>(sizeof(VIDEO_STREAM_CONFIG_CAPS)), size);
    std::vector<GUID> majors;
    AM_MEDIA_TYPE* pick = nullptr;
    for (int i = 0; i < count; ++i) {
      AM_MEDIA_TYPE* mt = nullptr;
      VIDEO_STREAM_CONFIG_CAPS caps{};
      // Each call allocates a media type that the caller has to free. The chosen one is kept in
      // pick until SetFormat is done, the others are freed at once.
      ASSERT_EQ(S_OK, config->GetStreamCaps(i, &mt, reinterpret_cast<BYTE*>(&caps)));
      majors.push_back(mt->majortype);
      EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_dvsd, mt->subtype));
      EXPECT_EQ(720, caps.MaxOutputSize.cx);
      if (i == chosen) {
        pick = mt;
      } else {
        DeleteMediaType(mt);
      }
    }
    EXPECT_EQ((std::vector<GUID>{MEDIATYPE_Video, MEDIATYPE_Interleaved, MEDIATYPE_Video, MEDIATYPE_Interleaved}), majors);
    if (pick != nullptr) {
      EXPECT_EQ(S_OK, config->SetFormat(pick));
      DeleteMediaType(pick);
    }
    TestSink* sink = nullptr;
    // GUID_NULL names no major type, so the sink does not decide between video and interleaved and
    // the camera's own choice shows in the connection.
    ATL::CComPtr<IBaseFilter> sinkFilter = TestSink::Create(GUID_NULL, &sink);
    ASSERT_EQ(S_OK, graph_->AddFilter(camera, L"Camera"));
    ASSERT_EQ(S_OK, graph_->AddFilter(sinkFilter, L"Sink"));
    ConnectPins(PinOf(camera, L"DV A/V Out"), sink->Input());
    // Without a choice the first type listed; else the one chosen.
    const GUID want = chosen == 3 ? MEDIATYPE_Interleaved : MEDIATYPE_Video;
    EXPECT_TRUE(IsEqualGUID(want, *sink->Connection().Type())) << chosen;
    ASSERT_EQ(S_OK, control_->Run());
    // A camera delivers as soon as the graph runs; unlike the deck it needs no play command.
    EXPECT_TRUE(sink->WaitForSamples(3));
    control_->Stop();
    for (const auto& sample : sink->Samples()) EXPECT_EQ(144000u, sample.bytes.size());
    graph_->RemoveFilter(camera);
    graph_->RemoveFilter(sinkFilter);
  }
}

}  // namespace
