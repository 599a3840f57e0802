// The stream configurations a graph kind applies before it connects: the MPEG-2
// demultiplexer's pins (their types byte for byte, and a program stream that plays through
// them), an audio capture pin's PCM format and buffers, and a device's interleaved format.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <bdaiface.h>
#include <dshow.h>
#include <dvdmedia.h>
#include <mmreg.h>
#include <qedit.h>

#include <cstring>
#include <vector>

#include "control/clock.h"
#include "graph/stream_config.h"
#include "helper_fixture.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace helpers_test {
namespace {

// Adds nothing to the base; it gives these tests their own suite name.
class StreamConfig : public HelperTest {};

// The bytes of a pin's connection or first offered type's format block.
std::vector<BYTE> FormatOf(const AM_MEDIA_TYPE& mt) {
  // Copies the block, so two formats can be compared by length and content in one step. A type
  // without a format block gives an empty vector.
  return std::vector<BYTE>(mt.pbFormat, mt.pbFormat + mt.cbFormat);
}

// Reads the first type each configured pin offers and compares it field by field; nothing is
// connected or run.
TEST_F(StreamConfig, TheDemultiplexerGetsItsTwoProgramStreamPins) {
  ATL::CComPtr<IBaseFilter> demux;
  ASSERT_EQ(S_OK, demux.CoCreateInstance(CLSID_MPEG2Demultiplexer, nullptr, CLSCTX_INPROC_SERVER));
  ASSERT_EQ(S_OK, ConfigureMpeg2Demux(graph_, demux));
  ATL::CComPtr<IBaseFilter> found;
  // The test never adds the demultiplexer itself, so finding it here shows that
  // ConfigureMpeg2Demux put it into the graph under this name.
  ASSERT_EQ(S_OK, graph_->FindFilterByName(L"MPEG2 Demux", &found));
  EXPECT_EQ(demux.p, found.p);

  MPEG2VIDEOINFO video{};
  video.hdr.dwBitRate = 24000;
  MPEG1WAVEFORMAT audio{};
  // Kept as raw bytes so that the comparison covers every byte of the block. The audio variable
  // above serves only to tie the array's length to the structure's size.
  const BYTE audioBytes[40] = {0x50, 0x00, 0x02, 0x00, 0x44, 0xAC, 0x00, 0x00, 0, 0, 0, 0, 0x04, 0x00,
                               0x10, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0xE8, 0x03, 0x00, 0x01, 0x00,
                               0x01, 0x00, 0x01, 0x00, 0x1C, 0x00, 0, 0, 0, 0, 0, 0, 0, 0};
  static_assert(sizeof audio == sizeof audioBytes, "MPEG1WAVEFORMAT is 40 bytes");
  struct Case {
    const wchar_t* pin;
    GUID major, subtype, format;
    BOOL temporal;
    std::vector<BYTE> block;
  };
  const Case cases[] = {
      {L"Video", MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video, TRUE,
       std::vector<BYTE>(reinterpret_cast<BYTE*>(&video), reinterpret_cast<BYTE*>(&video) + sizeof video)},
      {L"Audio", MEDIATYPE_Audio, MEDIASUBTYPE_MPEG2_AUDIO, FORMAT_WaveFormatEx, FALSE,
       std::vector<BYTE>(audioBytes, audioBytes + sizeof audioBytes)},
  };
  for (const Case& c : cases) {
    ATL::CComPtr<IPin> pin;
    ASSERT_EQ(S_OK, demux->FindPin(c.pin, &pin)) << c.pin;
    ATL::CComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(S_OK, pin->EnumMediaTypes(&types));
    AM_MEDIA_TYPE* mt = nullptr;
    // The fetched count may be null because just one type is asked for.
    ASSERT_EQ(S_OK, types->Next(1, &mt, nullptr));
    EXPECT_TRUE(IsEqualGUID(c.major, mt->majortype)) << c.pin;
    EXPECT_TRUE(IsEqualGUID(c.subtype, mt->subtype)) << c.pin;
    EXPECT_TRUE(IsEqualGUID(c.format, mt->formattype)) << c.pin;
    EXPECT_EQ(FALSE, mt->bFixedSizeSamples) << c.pin;
    EXPECT_EQ(c.temporal, mt->bTemporalCompression) << c.pin;
    EXPECT_EQ(0u, mt->lSampleSize) << c.pin;
    EXPECT_EQ(c.block, FormatOf(*mt)) << c.pin;
    // The format block goes first, since its address is stored in the structure freed next.
    CoTaskMemFree(mt->pbFormat);
    CoTaskMemFree(mt);
  }
}

// Builds source, demultiplexer, then a grabber and a null renderer for each of the two pins, runs
// the graph to its end and checks that data reached both grabbers.
TEST_F(StreamConfig, AProgramStreamPlaysThroughTheConfiguredDemultiplexer) {
  zel_test::TempDir dir;
  const zel_test::MediaFile file = zel_test::WriteCompressed(dir.path(), "program.mpg", "mpeg", "mpeg2video", "mp2");
  // Looked at before written, so a file reported as skipped ends the test as skipped and not as
  // failed.
  if (file.skipped) GTEST_SKIP() << file.error;
  ASSERT_TRUE(file.written) << file.error;
  // The scale is set outside the graph objects, so TearDown does not undo it; ResetClock at the
  // end does.
  zel_control::SetClockScale(20);
  ATL::CComPtr<IBaseFilter> demux;
  ASSERT_EQ(S_OK, demux.CoCreateInstance(CLSID_MPEG2Demultiplexer, nullptr, CLSCTX_INPROC_SERVER));
  ASSERT_EQ(S_OK, ConfigureMpeg2Demux(graph_, demux));
  ATL::CComPtr<IBaseFilter> source;
  ASSERT_EQ(S_OK, graph_->AddSourceFilter(file.path.wstring().c_str(), L"program", &source));
  ATL::CComPtr<IEnumPins> pins;
  ATL::CComPtr<IPin> out;
  ATL::CComPtr<IPin> in;
  ASSERT_EQ(S_OK, source->EnumPins(&pins));
  ASSERT_EQ(S_OK, pins->Next(1, &out, nullptr));
  // CComPtr expects to be empty when its address is taken, so the source's enumerator is let go
  // before the variable is reused.
  pins.Release();
  ASSERT_EQ(S_OK, demux->EnumPins(&pins));
  // Stops at the first input pin. Releasing p in the loop step empties it before Next writes to it
  // again; a pin worth keeping has been copied to in by then.
  for (ATL::CComPtr<IPin> p; in == nullptr && pins->Next(1, &p, nullptr) == S_OK; p.Release()) {
    PIN_DIRECTION d;
    p->QueryDirection(&d);
    if (d == PINDIR_INPUT) in = p;
  }
  ASSERT_NE(nullptr, in.p);
  // Connect may put other filters between the two pins, whereas ConnectDirect, used for the
  // branches below, joins exactly the pins given.
  ASSERT_EQ(S_OK, graph_->Connect(out, in));
  // Each configured pin into a grabber that keeps its last sample.
  std::vector<ATL::CComPtr<ISampleGrabber>> grabbers;
  for (const wchar_t* name : {L"Video", L"Audio"}) {
    ATL::CComPtr<IBaseFilter> grabber;
    ATL::CComPtr<IBaseFilter> null;
    ASSERT_EQ(S_OK, grabber.CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER));
    ASSERT_EQ(S_OK, null.CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER));
    ASSERT_EQ(S_OK, graph_->AddFilter(grabber, (std::wstring(name) + L" grabber").c_str()));
    ASSERT_EQ(S_OK, graph_->AddFilter(null, (std::wstring(name) + L" end").c_str()));
    ATL::CComQIPtr<ISampleGrabber> sg(grabber);
    // Without buffering, GetCurrentBuffer would have no sample to report after the run.
    sg->SetBufferSamples(TRUE);
    grabbers.push_back(sg);
    ATL::CComPtr<IPin> pin;
    ATL::CComPtr<IPin> grabberIn;
    ATL::CComPtr<IPin> grabberOut;
    ATL::CComPtr<IPin> nullIn;
    ASSERT_EQ(S_OK, demux->FindPin(name, &pin));
    ATL::CComPtr<IEnumPins> gp;
    ASSERT_EQ(S_OK, grabber->EnumPins(&gp));
    // Relies on the grabber listing its input pin before its output pin.
    ASSERT_EQ(S_OK, gp->Next(1, &grabberIn, nullptr));
    ASSERT_EQ(S_OK, gp->Next(1, &grabberOut, nullptr));
    ATL::CComPtr<IEnumPins> np;
    ASSERT_EQ(S_OK, null->EnumPins(&np));
    ASSERT_EQ(S_OK, np->Next(1, &nullIn, nullptr));
    // The grabber's input has to be connected first, because its output offers the type agreed
    // there.
    ASSERT_EQ(S_OK, graph_->ConnectDirect(pin, grabberIn, nullptr)) << name;
    ASSERT_EQ(S_OK, graph_->ConnectDirect(grabberOut, nullIn, nullptr)) << name;
  }
  ATL::CComQIPtr<IMediaControl> control(graph_);
  ATL::CComQIPtr<IMediaEvent> events(graph_);
  // Run can return S_FALSE while the graph is still getting under way, so any non-negative result
  // is accepted.
  ASSERT_GE(control->Run(), 0);
  LONG code = 0;
  // Waits at most 20 seconds. The graph reports completion once both null renderers have seen the
  // end of their streams; the code check tells that from an abort.
  EXPECT_EQ(S_OK, events->WaitForCompletion(20000, &code));
  EXPECT_EQ(EC_COMPLETE, code);
  control->Stop();
  for (auto& g : grabbers) {
    LONG size = 0;
    // A null buffer asks for the size only, and a size above zero means that a sample came through
    // this branch.
    EXPECT_EQ(S_OK, g->GetCurrentBuffer(&size, nullptr));
    EXPECT_GT(size, 0);
  }
  zel_control::ResetClock();
}

// Covers the success path with two formats, then the refusals: a block that is too short, and a
// pin lacking one of the two interfaces.
TEST_F(StreamConfig, AnAudioCapturePinGetsItsPcmFormatAndSmallBuffers) {
  // A capture pin reporting a PCM format block of `bytes` (48 kHz stereo when it holds one).
  auto capturePin = [this](size_t bytes, bool negotiation, bool config) {
    // Keep holds the filter until TearDown, so the pin stays valid after the lambda returns.
    TestPin* pin = Keep(MakeChainFilter(0, 1))->pin(0);
    pin->formatBlock.assign(bytes, 0);
    // The tag is 1 and stored low byte first, so setting one byte of the zeroed block is enough.
    pin->formatBlock[0] = WAVE_FORMAT_PCM;
    if (bytes >= sizeof(WAVEFORMATEX)) {
      auto* wfx = reinterpret_cast<WAVEFORMATEX*>(pin->formatBlock.data());
      wfx->nChannels = 2;
      wfx->nSamplesPerSec = 48000;
    }
    // These flags choose which of the two interfaces the pin offers.
    pin->bufferNegotiation = negotiation;
    pin->streamConfig = config;
    return pin;
  };
  struct Case {
    int rate, channels, bytes;
    LONG buffer, align;
  };
  // The buffer is a twentieth of a second of sound, rounded down, and the alignment is one sample
  // frame. 44100 * 2 * 2 is 176400 bytes a second, giving 8820 with alignment 4; 11025 / 20 is
  // 551.25, giving 551 with alignment 1.
  const Case cases[] = {{44100, 2, 2, 8820, 4}, {11025, 1, 1, 551, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    // The pin starts out at 48 kHz stereo, so the rate checks below can only pass if the format
    // was really replaced.
    TestPin* pin = capturePin(sizeof(WAVEFORMATEX), true, true);
    ASSERT_EQ(S_OK, SetAudioCaptureFormat(pin, c.rate, c.channels, c.bytes));
    EXPECT_EQ(6, pin->suggested.cBuffers);
    EXPECT_EQ(c.buffer, pin->suggested.cbBuffer);
    EXPECT_EQ(c.align, pin->suggested.cbAlign);
    EXPECT_EQ(0, pin->suggested.cbPrefix);
    ASSERT_EQ(1, pin->setFormatCalls);
    const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(pin->formatBlock.data());
    EXPECT_EQ(WAVE_FORMAT_PCM, wfx->wFormatTag);
    EXPECT_EQ(c.channels, wfx->nChannels);
    EXPECT_EQ(static_cast<DWORD>(c.rate), wfx->nSamplesPerSec);
    // The derived fields must follow the new values: for 44100, 2, 2 they are 176400 bytes a
    // second, 16 bits and a block of 4.
    EXPECT_EQ(static_cast<DWORD>(c.rate * c.channels * c.bytes), wfx->nAvgBytesPerSec);
    EXPECT_EQ(8 * c.bytes, wfx->wBitsPerSample);
    EXPECT_EQ(c.channels * c.bytes, wfx->nBlockAlign);
  }

  // A format block too short for a WAVEFORMATEX is not written into, and not set.
  TestPin* shortBlock = capturePin(16, true, true);
  // WAVEFORMATEX takes 18 bytes and this block has 16. The copy lets the test show that not one
  // byte was changed.
  const std::vector<BYTE> before = shortBlock->formatBlock;
  EXPECT_EQ(E_FAIL, SetAudioCaptureFormat(shortBlock, 44100, 2, 2));
  EXPECT_EQ(0, shortBlock->setFormatCalls);
  EXPECT_EQ(before, shortBlock->formatBlock);

  // Without either interface nothing is set.
  for (bool negotiation : {false, true}) {
    // The second flag is the opposite of the first, so each round offers exactly one interface. A
    // pin that could take a format but not a buffer suggestion is refused too.
    TestPin* pin = capturePin(sizeof(WAVEFORMATEX), negotiation, !negotiation);
    EXPECT_EQ(E_FAIL, SetAudioCaptureFormat(pin, 44100, 2, 2)) << negotiation;
    EXPECT_EQ(0, pin->setFormatCalls);
  }
}

// Two answers are checked: the return value, 1 only when the interleaved type comes first on a
// pin, and the index, its position within that pin's types.
TEST_F(StreamConfig, TheInterleavedFormatOfADevice) {
  const GUID video = MEDIATYPE_Video;
  const GUID dv = MEDIATYPE_Interleaved;
  struct Case {
    const char* name;
    std::vector<TypeList> outputs;  // the device's output pins and their types
    int expected;
    int index;  // after the call, from -1
  };
  // In the first case the interleaved type stands at positions 1 and 3; neither is the first, so
  // the result is 0 while the index ends at 3. In the third case pin 0 has no match and the search
  // goes on to pin 1, where position 0 gives 1.
  const Case cases[] = {
      {"later positions: the last wins", {{{video, GUID_NULL}, {dv, GUID_NULL}, {video, GUID_NULL}, {dv, GUID_NULL}}}, 0, 3},
      {"the default type", {{{dv, GUID_NULL}, {video, GUID_NULL}}}, 1, 0},
      {"an interleaved pin after a video pin", {{{video, GUID_NULL}}, {{dv, GUID_NULL}}}, 1, 0},
      {"no interleaved type", {{{video, GUID_NULL}}}, 0, -1},
      {"a pin without types", {{}}, 0, -1},
      {"no output", {}, 0, -1},
  };
  for (const Case& c : cases) {
    std::vector<PinSpec> pins;
    for (size_t i = 0; i < c.outputs.size(); ++i) pins.push_back({PINDIR_OUTPUT, L"Out" + std::to_wstring(i), c.outputs[i]});
    TestFilter* device = Keep(MakeFilter(pins));
    // Starts at -1 so that nothing found can be told from a match at position 0.
    int index = -1;
    EXPECT_EQ(c.expected, FindInterleavedFormat(device, &index)) << c.name;
    EXPECT_EQ(c.index, index) << c.name;
  }
  int index = -1;
  // A null device counts as having no interleaved type, and the index keeps its starting value.
  EXPECT_EQ(0, FindInterleavedFormat(nullptr, &index));
  EXPECT_EQ(-1, index);
}

}  // namespace
}  // namespace helpers_test
