// The digital-TV source chain without Java: the channel table, the video type it sets, its
// event face, and the front end it builds over catalogues of virtual BDA devices.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <bdaiface.h>
#include <bdamedia.h>
#include <dshow.h>
#include <dvdmedia.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "control/bda.h"
#include "control/com.h"
#include "control/version.h"
#include "graph/bda_source_chain.h"
#include "graph/debug.h"
#include "support/capture_stdout.inl"
#include "support/stop_stress.h"

namespace {

using zel_control::BdaCategory;
using zel_control::BdaDevice;
using zel_control::BdaPinType;

// The cases fix both the grid and its edges. From 474000 to 858000 is 384000, or 48 steps of 8000,
// which leads from channel 21 to 69; from 177500 to 226500 is 7 steps of 7000, from channel 6 to
// 13. A frequency off the grid is not rounded: 226499 is one below channel 13 and gives -1. The
// text pads the channel to three characters, sign included, so -1 is written "-01".
TEST(BdaChannelTable, FrequenciesGiveTheirChannelAndIdText) {
  const struct {
    int frequency;
    int channel;
    const char* id;
  } kCases[] = {{474000, 21, "021,474000"}, {858000, 69, "069,858000"}, {177500, 6, "006,177500"},
                {610500, -1, "-01,610500"}, {174000, 5, "005,174000"}, {226500, 13, "013,226500"},
                {226499, -1, "-01,226499"}};
  for (const auto& c : kCases) {
    EXPECT_EQ(FrequencyToChannel(c.frequency), c.channel) << c.frequency;
    char id[32];
    ChannelIdText(c.frequency, id, sizeof id);
    EXPECT_STREQ(id, c.id);
  }
}

// Reads the format block back by byte offset, not through the structure, so a change in packing or
// field order is noticed as well as a wrong value. The type itself is not initialized before the
// call, hence every field checked here must have been set by MakeBdaVideoType.
TEST(BdaVideoType, IsTheFixed218ByteMpeg2Block) {
  AM_MEDIA_TYPE mt;
  MakeBdaVideoType(&mt);
  ASSERT_NE(mt.pbFormat, nullptr);
  EXPECT_EQ(mt.cbFormat, 218u);
  EXPECT_TRUE(IsEqualGUID(mt.majortype, MEDIATYPE_Video));
  EXPECT_TRUE(IsEqualGUID(mt.subtype, MEDIASUBTYPE_MPEG2_VIDEO));
  EXPECT_TRUE(IsEqualGUID(mt.formattype, FORMAT_MPEG2Video));
  EXPECT_EQ(mt.bFixedSizeSamples, TRUE);
  EXPECT_EQ(mt.bTemporalCompression, FALSE);
  EXPECT_EQ(mt.lSampleSize, 1u);
  // Copies four bytes out of the block, which avoids reading a DWORD through a BYTE pointer.
  auto dword = [&](size_t at) {
    DWORD v;
    std::memcpy(&v, mt.pbFormat + at, 4);
    return v;
  };
  EXPECT_EQ(dword(8), 720u);        // rcSource.right
  EXPECT_EQ(dword(12), 576u);       // rcSource.bottom
  EXPECT_EQ(dword(32), 15000000u);  // dwBitRate
  LONGLONG frame;
  std::memcpy(&frame, mt.pbFormat + 40, 8);
  // The frame time is in units of 100 ns: 400000 is 40 ms, or 25 frames per second. It is a 64-bit
  // field, so it takes offsets 40 to 47 and the dword helper cannot read it whole.
  EXPECT_EQ(frame, 400000);
  EXPECT_EQ(dword(72), 40u);     // biSize
  EXPECT_EQ(dword(76), 720u);    // biWidth
  EXPECT_EQ(dword(80), 576u);    // biHeight
  EXPECT_EQ(dword(96), 2000u);   // biXPelsPerMeter
  EXPECT_EQ(dword(100), 55362u); // biYPelsPerMeter
  EXPECT_EQ(dword(116), 76u);    // cbSequenceHeader
  const BYTE kStart[] = {0x00, 0x00, 0x01, 0xB3, 0x2D, 0x02, 0x40, 0x24, 0x09, 0xC4, 0x23, 0x81, 0x10};
  EXPECT_EQ(std::memcmp(mt.pbFormat + 132, kStart, sizeof kStart), 0);
  const BYTE kEnd[] = {0x1F, 0x21, 0x00, 0x00, 0x01, 0xB5, 0x14, 0x82, 0x00, 0x01, 0x00, 0x00};
  // The tail is found from the end of the block: 12 bytes before 218 is offset 206. Together with
  // the size check this ensures that the sequence header was copied up to the last byte.
  EXPECT_EQ(std::memcmp(mt.pbFormat + 218 - sizeof kEnd, kEnd, sizeof kEnd), 0);
  // Everything between the named fields is zero.
  for (size_t at : {16u, 20u, 24u, 28u, 36u, 48u, 52u, 56u, 60u, 64u, 68u, 84u, 88u, 92u, 104u, 108u, 112u, 120u,
                    124u, 128u}) {
    EXPECT_EQ(dword(at), 0u) << "offset " << at;
  }
  // The format block comes from the COM task allocator and belongs to the caller.
  CoTaskMemFree(mt.pbFormat);
}

// The chain starts with one reference, which belongs to whoever created it. The two successful
// queries raise the count to 3, while the failed query and the one with a null out pointer add
// nothing, so the first two releases answer 2 and 1. The last Release brings it to 0 and closes
// the chain, which is why it is never deleted directly.
TEST(BdaEventFace, AnswersOnlyItsInterfacesAndCountsFromTheOwnersReference) {
  auto* chain = new CBDASourceChain(nullptr);
  void* p = nullptr;
  EXPECT_EQ(chain->QueryInterface(IID_IGuideDataEvent, &p), S_OK);
  EXPECT_EQ(p, static_cast<IGuideDataEvent*>(chain));
  EXPECT_EQ(chain->QueryInterface(IID_IUnknown, &p), S_OK);
  EXPECT_EQ(chain->QueryInterface(IID_IBaseFilter, &p), E_NOINTERFACE);
  // The pointer still held the answer of the previous query, so this shows that a refused query
  // overwrites it with null.
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(chain->QueryInterface(IID_IGuideDataEvent, nullptr), E_POINTER);
  // The owner's reference and the two the queries added.
  EXPECT_EQ(chain->Release(), 2u);
  EXPECT_EQ(chain->Release(), 1u);
  // A passing AddRef and Release leave the owner's reference alone.
  EXPECT_EQ(chain->AddRef(), 2u);
  EXPECT_EQ(chain->Release(), 1u);
  // The flag is static and thus shared by all chains, so it is reset before each group of calls.
  // Of the events called here only ServiceChanged and ScheduleEntryChanged raise it; the other
  // three return S_OK and leave it as it was.
  CBDASourceChain::guideDataChanged = 0;
  VARIANT v;
  VariantInit(&v);
  EXPECT_EQ(chain->GuideDataAcquired(), S_OK);
  EXPECT_EQ(CBDASourceChain::guideDataChanged, 0);
  EXPECT_EQ(chain->ServiceChanged(v), S_OK);
  EXPECT_EQ(CBDASourceChain::guideDataChanged, 1);
  CBDASourceChain::guideDataChanged = 0;
  EXPECT_EQ(chain->ScheduleEntryChanged(v), S_OK);
  EXPECT_EQ(CBDASourceChain::guideDataChanged, 1);
  CBDASourceChain::guideDataChanged = 0;
  EXPECT_EQ(chain->ProgramDeleted(v), S_OK);
  EXPECT_EQ(chain->ServiceDeleted(v), S_OK);
  EXPECT_EQ(CBDASourceChain::guideDataChanged, 0);
  // The closing message is written during the final Release, so the capture has to surround that
  // call.
  const std::string out = zel_test::CaptureStdout([&] { EXPECT_EQ(chain->Release(), 0u); });
  EXPECT_EQ(out, "bda source closed");
}

// ---- Building over catalogues ---------------------------------------------------------------------

BdaDevice Device(BdaCategory category, const wchar_t* name, BdaPinType in, BdaPinType out) {
  // Fills in what identifies a device and how it can be connected. The remaining fields keep their
  // defaults; tests that need a failing device copy one of the constants below and set its failure
  // flag.
  BdaDevice d;
  d.category = category;
  d.name = name;
  d.input = in;
  d.output = out;
  return d;
}

// The output type decides how much hardware a build needs. This tuner already delivers the
// transport stream that the demultiplexer takes, whereas the next one gives only an IF signal and
// needs a demodulator behind it.
const BdaDevice kTunerTs = Device(BdaCategory::NetworkTuner, L"Tuner TS", BdaPinType::Antenna, BdaPinType::Transport);
const BdaDevice kTunerIf = Device(BdaCategory::NetworkTuner, L"Tuner IF", BdaPinType::Antenna, BdaPinType::IfSignal);
// Without an antenna input there is nothing the network provider can be connected to, although the
// output would suit the demultiplexer.
const BdaDevice kDeaf = Device(BdaCategory::NetworkTuner, L"Deaf Tuner", BdaPinType::Nothing, BdaPinType::Transport);
const BdaDevice kMpe = Device(BdaCategory::ReceiverComponent, L"BDA MPE Filter", BdaPinType::Sections,
                              BdaPinType::IpPackets);
// Differs from the previous device only by the hyphen in its name, which makes it the test for
// skipping by name.
const BdaDevice kMpeDash = Device(BdaCategory::ReceiverComponent, L"BDA MPE-Filter", BdaPinType::Sections,
                                  BdaPinType::IpPackets);
const BdaDevice kDemodTs = Device(BdaCategory::ReceiverComponent, L"Demodulator TS", BdaPinType::IfSignal,
                                  BdaPinType::Transport);
// Takes and gives an IF signal, so another receiver component must follow before there is a
// transport stream.
const BdaDevice kDemodIf = Device(BdaCategory::ReceiverComponent, L"Demodulator IF", BdaPinType::IfSignal,
                                  BdaPinType::IfSignal);
const BdaDevice kCapture = Device(BdaCategory::ReceiverComponent, L"Capture", BdaPinType::IfSignal,
                                  BdaPinType::Transport);
const BdaDevice kTif = Device(BdaCategory::TransportInformation, L"BDA MPEG2 Transport Information Filter",
                              BdaPinType::Sections, BdaPinType::Nothing);
const BdaDevice kIpSink = Device(BdaCategory::IpSink, L"BDA IP Sink", BdaPinType::IpPackets, BdaPinType::Nothing);

// Builds a source chain over a chosen catalogue of virtual devices and inspects the graph that
// results. The catalogue, the Windows version, the recorded tunes and the broadcast live outside
// the fixture, so SetUp and TearDown put them back between tests. Tests with several cases call
// TearDown and SetUp themselves, so both must work repeatedly.
class BdaChainBuild : public testing::Test {
 protected:
  void SetUp() override {
    CoInitialize(nullptr);
    ASSERT_EQ(graph.CoCreateInstance(CLSID_FilterGraph), S_OK);
    zel_control::ClearSubmittedTunes();
    zel_control::ClearBroadcast();
  }
  // The graph has to go first: if a filter in it still held the chain, the Release below would not
  // reach 0. Clearing the pointer afterwards lets TearDown run again on a fixture without a chain.
  void TearDown() override {
    graph.Release();  // the transport information filter leaves it and lets go of the chain
    // The owner's reference: the chain goes with it.
    if (chain != nullptr) zel_test::CaptureStdout([&] { EXPECT_EQ(chain->Release(), 0u); });
    chain = nullptr;
    zel_control::SetBdaCatalogue(zel_control::StandardBdaCatalogue());
    zel_control::ResetWindowsVersion();
    CoUninitialize();
  }

  // Installs the catalogue, replaces the chain and runs buildGraph with its output captured. The
  // chain is kept whatever the result, so a test can go on to use it after a failed build. The
  // name "none" stands for no particular decoder. With out set, the caller also gets the printed
  // text, which some tests search for messages.
  HRESULT Build(const std::vector<BdaDevice>& catalogue, int type = 0, const wchar_t* video = L"none",
                const wchar_t* audio = L"none", std::string* out = nullptr) {
    zel_control::SetBdaCatalogue(catalogue);
    // A chain from an earlier build gives up its owner's reference first, with its closing message
    // kept out of the test output. Without this, the pointer would be overwritten and the old
    // chain would stay alive.
    if (chain != nullptr) zel_test::CaptureStdout([&] { chain->Release(); });
    chain = new CBDASourceChain(graph);
    HRESULT hr = E_FAIL;
    const std::string printed = zel_test::CaptureStdout([&] { hr = chain->buildGraph(type, false, video, audio); });
    if (out != nullptr) *out = printed;
    return hr;
  }

  std::vector<std::wstring> FilterNames() {
    std::vector<std::wstring> names;
    CComPtr<IEnumFilters> e;
    graph->EnumFilters(&e);
    CComPtr<IBaseFilter> f;
    while (e->Next(1, &f, nullptr) == S_OK) {
      FILTER_INFO info;
      f->QueryFilterInfo(&info);
      // QueryFilterInfo adds a reference to the graph it returns. Left unreleased, it would keep
      // the graph alive beyond TearDown.
      if (info.pGraph != nullptr) info.pGraph->Release();
      names.push_back(info.achName);
      // Next writes through the address of f without releasing what is there, so f has to be empty
      // before every round.
      f.Release();
    }
    return names;
  }
  bool Has(const wchar_t* name) {
    const auto names = FilterNames();
    return std::find(names.begin(), names.end(), name) != names.end();
  }
  // The filter upstream of the demultiplexer.
  std::wstring DemuxSource() {
    CComPtr<IBaseFilter> demux;
    graph->FindFilterByName(L"MPEG-2 Demultiplexer", &demux);
    if (demux == nullptr) return L"";
    CComPtr<IPin> in, peer;
    demux->FindPin(L"MPEG-2 Stream", &in);
    if (in == nullptr || FAILED(in->ConnectedTo(&peer))) return L"";
    PIN_INFO info;
    peer->QueryPinInfo(&info);
    FILTER_INFO f;
    info.pFilter->QueryFilterInfo(&f);
    if (f.pGraph != nullptr) f.pGraph->Release();
    // Drops the reference that QueryPinInfo added. It comes last because the filter is still
    // needed for its name.
    info.pFilter->Release();
    return f.achName;
  }
  // The defaults describe a pin that does not exist, which is also the answer when the graph has
  // no demultiplexer.
  struct PinState {
    bool present = false, connected = false;
    ULONG formatBytes = 0;
  };
  PinState DemuxPin(const wchar_t* name) {
    PinState s;
    CComPtr<IBaseFilter> demux;
    graph->FindFilterByName(L"MPEG-2 Demultiplexer", &demux);
    CComPtr<IPin> pin;
    if (demux == nullptr || FAILED(demux->FindPin(name, &pin))) return s;
    s.present = true;
    CComPtr<IPin> peer;
    // ConnectedTo fails on an open pin, so its result is all that is needed here.
    s.connected = SUCCEEDED(pin->ConnectedTo(&peer));
    CComPtr<IEnumMediaTypes> types;
    AM_MEDIA_TYPE* mt = nullptr;
    // Only the first type the pin offers is looked at. A format size of 218 marks it as the block
    // that MakeBdaVideoType fills in. Both the structure and its format block are the caller's to
    // free.
    if (SUCCEEDED(pin->EnumMediaTypes(&types)) && types->Next(1, &mt, nullptr) == S_OK) {
      s.formatBytes = mt->cbFormat;
      if (mt->pbFormat != nullptr) CoTaskMemFree(mt->pbFormat);
      CoTaskMemFree(mt);
    }
    return s;
  }

  CComPtr<IGraphBuilder> graph;
  // Holds the owner's reference as a plain pointer, so it must be released by hand exactly once,
  // either in Build or in TearDown.
  CBDASourceChain* chain = nullptr;
};

// The order of devices in each catalogue matters. The MPE filter belongs to the same category as
// the demodulators, so the cases that expect it to be skipped list it before the demodulator. In
// the capture case it comes after both receivers and the message is not expected. In every case
// the source of the demultiplexer shows which device ended up delivering the stream.
TEST_F(BdaChainBuild, LoadsWhatTheHardwareNeeds) {
  const struct {
    const char* what;
    std::vector<BdaDevice> catalogue;
    const wchar_t* source;                // upstream of the demultiplexer
    std::vector<const wchar_t*> present;  // loaded
    std::vector<const wchar_t*> absent;   // not loaded
    bool skipsMpe;
  } kCases[] = {
      {"a tuner with the transport stream loads no demodulator", {kTunerTs, kDemodTs, kMpe, kTif, kIpSink},
       L"Tuner TS", {L"Microsoft DVBT Network Provider", L"BDA MPE Filter", L"BDA IP Sink",
                     L"BDA MPEG2 Transport Information Filter"}, {L"Demodulator TS"}, false},
      {"the MPE filter is skipped on the way to the demodulator", {kTunerIf, kMpe, kDemodTs, kTif, kIpSink},
       L"Demodulator TS", {L"BDA MPE Filter"}, {}, true},
      {"the other spelling of the MPE filter is skipped too", {kTunerIf, kMpeDash, kDemodTs, kTif, kIpSink},
       L"Demodulator TS", {L"BDA MPE-Filter"}, {}, true},
      {"a demodulator without the stream takes a capture filter", {kTunerIf, kDemodIf, kCapture, kMpe, kTif, kIpSink},
       L"Capture", {L"Demodulator IF"}, {}, false},
      {"a tuner that does not connect is removed", {kDeaf, kTunerTs, kMpe, kTif, kIpSink}, L"Tuner TS", {},
       {L"Deaf Tuner"}, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    std::string out;
    ASSERT_EQ(Build(c.catalogue, 0, L"none", L"none", &out), S_OK) << out;
    EXPECT_EQ(DemuxSource(), c.source);
    for (const wchar_t* name : c.present) EXPECT_TRUE(Has(name)) << std::string(name, name + wcslen(name));
    for (const wchar_t* name : c.absent) EXPECT_FALSE(Has(name)) << std::string(name, name + wcslen(name));
    // Compares in both directions: the message must appear where the MPE filter is skipped and
    // must not appear elsewhere.
    EXPECT_EQ(out.find("skipping MPE \n") != std::string::npos, c.skipsMpe) << out;
  }
}

// Two ways for the first tuner to fail, each with a working tuner right behind it. If binding
// fails, the search moves on and the second tuner feeds the demultiplexer. If the properties
// cannot be read, the search ends there, the build fails and the second tuner is never loaded.
TEST_F(BdaChainBuild, ADeviceThatWillNotBindIsPassedOverOneWithoutPropertiesEndsTheSearch) {
  BdaDevice busy = kTunerTs;
  busy.name = L"Busy Tuner";
  busy.bindFails = true;
  std::string out;
  ASSERT_EQ(Build({busy, kTunerTs, kMpe, kTif, kIpSink}, 0, L"none", L"none", &out), S_OK);
  EXPECT_NE(out.find("cant't bind"), std::string::npos) << out;
  EXPECT_EQ(DemuxSource(), L"Tuner TS");
  EXPECT_FALSE(Has(L"Busy Tuner"));
  TearDown();
  SetUp();
  BdaDevice broken = kTunerTs;
  broken.name = L"Broken Tuner";
  broken.propertiesFail = true;
  EXPECT_TRUE(FAILED(Build({broken, kTunerTs, kMpe, kTif, kIpSink})));
  EXPECT_FALSE(Has(L"Tuner TS"));
}

TEST_F(BdaChainBuild, AnEmptyCategoryIsUnexpected) {
  zel_control::SetBdaCatalogue({kMpe, kTif, kIpSink});
  chain = new CBDASourceChain(graph);
  CComPtr<IBaseFilter> tuner;
  // Called directly to see the loader's own answer: the catalogue has no tuner, so it gives
  // E_UNEXPECTED and leaves the out pointer null. The Build below then shows that buildGraph
  // passes this code on unchanged.
  EXPECT_EQ(chain->LoadFilter(KSCATEGORY_BDA_NETWORK_TUNER, &tuner, nullptr, true), E_UNEXPECTED);
  EXPECT_EQ(tuner, nullptr);
  EXPECT_EQ(Build({kMpe, kTif, kIpSink}), E_UNEXPECTED);
}

// Version 6 adds the EPG output to the demultiplexer, and the IP sink decides whether the first
// free output may be used. With version 6 and a sink, EPG is left alone and Video gets the type.
// With version 5 and a sink, Video comes first and is typed. With version 5 and no sink, Video is
// passed over and the type lands on Audio.
TEST_F(BdaChainBuild, TheVideoTypeGoesOnTheOutputTheVersionAndIpSinkLeaveFree) {
  const struct {
    const char* what;
    int major;
    bool ipSink;
    const wchar_t* videoTyped;  // the pin that got the 218-byte type
    const wchar_t* leftFree;    // the first free output, not rendered
  } kCases[] = {
      {"version 6 leaves its extra pin alone", 6, true, L"Video", L"EPG"},
      {"version 5 types the first free output", 5, true, L"Video", nullptr},
      {"no IP sink leaves the first free output alone", 5, false, L"Audio", L"Video"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    // Must follow SetUp, because the TearDown before it resets the version.
    zel_control::SetWindowsVersion(c.major);
    std::vector<BdaDevice> catalogue = {kTunerTs, kMpe, kTif};
    if (c.ipSink) catalogue.push_back(kIpSink);
    std::string out;
    ASSERT_EQ(Build(catalogue, 0, L"none", L"none", &out), S_OK) << out;
    EXPECT_TRUE(DemuxPin(L"PSI").connected);
    EXPECT_TRUE(DemuxPin(L"MPE").connected);
    EXPECT_EQ(DemuxPin(L"EPG").present, c.major >= 6);
    EXPECT_EQ(DemuxPin(c.videoTyped).formatBytes, 218u);
    if (c.leftFree != nullptr) {
      EXPECT_FALSE(DemuxPin(c.leftFree).connected);
    }
    // With the type set, the graph finds a decoder for the video pin itself.
    if (std::wcscmp(c.videoTyped, L"Video") == 0) {
      // Checked only when Video received the type; in the last case Video is the output that stays
      // open.
      EXPECT_TRUE(DemuxPin(L"Video").connected);
    }
  }
}

// A decoder name replaces the graph's own choice, so each named filter must be present and its pin
// connected. An unknown name is an error and does not fall back to automatic selection.
TEST_F(BdaChainBuild, NamedDecodersAreAddedAndANameThatBindsNothingFails) {
  ASSERT_EQ(Build(zel_control::StandardBdaCatalogue(), 0, L"Media Video Decoder", L"Media Audio Decoder"), S_OK);
  EXPECT_TRUE(Has(L"Media Video Decoder"));
  EXPECT_TRUE(Has(L"Media Audio Decoder"));
  EXPECT_TRUE(DemuxPin(L"Video").connected);
  EXPECT_TRUE(DemuxPin(L"Audio").connected);
  TearDown();
  SetUp();
  EXPECT_TRUE(FAILED(Build(zel_control::StandardBdaCatalogue(), 0, L"No Such Decoder", L"none")));
}

// Each successful build submits exactly one tune request of its own, and its values depend on the
// network type. Only the low four bits of the argument count, so 16 acts as 0. Types 3 and 2 both
// fail, but at different points: the first gets no provider, while the second gets one that
// rejects the missing request.
TEST_F(BdaChainBuild, NetworkTypesAndTheirFirstRequests) {
  // 16 & 15 is DVB-T: its first request is 174000 kHz, bandwidth 7, no service.
  ASSERT_EQ(Build(zel_control::StandardBdaCatalogue(), 16), S_OK);
  EXPECT_EQ(chain->getNetworkType(), 0);
  auto tunes = zel_control::SubmittedTunes();
  ASSERT_EQ(tunes.size(), 1u);
  EXPECT_TRUE(tunes[0].dvb);
  EXPECT_EQ(tunes[0].frequency, 174000);
  EXPECT_EQ(tunes[0].bandwidth, 7);
  // -1 stands for an identifier that was not given. The same holds for the channel numbers in the
  // ATSC request further down.
  EXPECT_EQ(tunes[0].sid, -1);
  EXPECT_EQ(tunes[0].onid, -1);
  EXPECT_EQ(tunes[0].tsid, -1);
  TearDown();
  SetUp();
  ASSERT_EQ(Build(zel_control::StandardBdaCatalogue(), 1), S_OK);
  tunes = zel_control::SubmittedTunes();
  ASSERT_EQ(tunes.size(), 1u);
  EXPECT_TRUE(Has(L"Microsoft DVBS Network Provider"));
  EXPECT_EQ(tunes[0].frequency, 11720000);
  EXPECT_EQ(tunes[0].symbolRate, 27500000);
  EXPECT_EQ(tunes[0].innerFec, BDA_FEC_VITERBI);
  EXPECT_EQ(tunes[0].innerFecRate, BDA_BCC_RATE_3_4);
  EXPECT_EQ(tunes[0].modulation, BDA_MOD_QPSK);
  EXPECT_EQ(tunes[0].outerFec, BDA_FEC_RS_204_188);
  EXPECT_EQ(tunes[0].outerFecRate, BDA_BCC_RATE_NOT_SET);
  TearDown();
  SetUp();
  // ATSC: the first request's values are not set by anything.
  ASSERT_EQ(Build(zel_control::StandardBdaCatalogue(), 8), S_OK);
  tunes = zel_control::SubmittedTunes();
  ASSERT_EQ(tunes.size(), 1u);
  EXPECT_TRUE(tunes[0].atsc);
  EXPECT_EQ(tunes[0].channel, -1);
  EXPECT_EQ(tunes[0].minorChannel, -1);
  EXPECT_EQ(tunes[0].physicalChannel, -1);
  TearDown();
  SetUp();
  // 3 has no network type: no provider can be made.
  EXPECT_TRUE(FAILED(Build(zel_control::StandardBdaCatalogue(), 3)));
  EXPECT_TRUE(zel_control::SubmittedTunes().empty());
  TearDown();
  SetUp();
  // DVB-C builds no request and the provider refuses the null one.
  EXPECT_TRUE(FAILED(Build(zel_control::StandardBdaCatalogue(), 2)));
}

// Each row pairs a COM class with a network type that needs it: 0 for DVB-T, 1 for DVB-S and 8 for
// ATSC. Whichever one is missing, the build must fail before any request reaches the provider.
TEST_F(BdaChainBuild, AMissingTuningSpaceOrLocatorFailsTheBuild) {
  const struct {
    const char* what;
    const GUID* missing;
    int type;
  } kCases[] = {{"no DVB tuning space", &CLSID_DVBTuningSpace, 0},
                {"no ATSC tuning space", &CLSID_ATSCTuningSpace, 8},
                {"no DVB-T locator", &CLSID_DVBTLocator, 0},
                {"no DVB-S locator", &CLSID_DVBSLocator, 1},
                {"no ATSC locator", &CLSID_ATSCLocator, 8}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    zel_control::FailClassCreation(*c.missing, REGDB_E_CLASSNOTREG);
    const HRESULT hr = Build(zel_control::StandardBdaCatalogue(), c.type);
    // The failure setting applies beyond this fixture, so it is lifted before any check and before
    // the next case. The result is stored first for that reason.
    zel_control::FailClassCreation(*c.missing, S_OK);
    EXPECT_TRUE(FAILED(hr));
    EXPECT_TRUE(zel_control::SubmittedTunes().empty());
  }
}

TEST_F(BdaChainBuild, TuningFillsTheRequestAndFailsAfterTeardown) {
  ASSERT_EQ(Build(zel_control::StandardBdaCatalogue(), 0), S_OK);
  // Removes the request that the build itself submitted, so that the count of 1 below belongs to
  // tuneToChannel.
  zel_control::ClearSubmittedTunes();
  const int values[3] = {506000, 1, 8};
  EXPECT_EQ(chain->tuneToChannel(values), S_OK);
  auto tunes = zel_control::SubmittedTunes();
  ASSERT_EQ(tunes.size(), 1u);
  EXPECT_EQ(tunes[0].frequency, 506000);
  // The service id is 0 here, whereas the build's first request carries -1. Of the three values,
  // 506000 comes back as the frequency and 8 as the bandwidth.
  EXPECT_EQ(tunes[0].sid, 0);
  EXPECT_EQ(tunes[0].bandwidth, 8);
  // The owner's teardown drops the tuning space: nothing is tuned any more.
  chain->release();
  // The lower-case release only takes the chain's parts down; the owner's reference is still held,
  // so the call is valid and TearDown can drop the reference later. The count stays at 1 because
  // the failed call submits nothing.
  EXPECT_TRUE(FAILED(chain->tuneToChannel(values)));
  EXPECT_EQ(zel_control::SubmittedTunes().size(), 1u);
}

// The built front end run and stopped round after round, tuned to a multiplex that streams:
// the graph holds its lock while it stops the device, which waits for the device's worker, so
// a worker that asks the graph for anything (the tuner, for each sample) hangs the stop.
TEST_F(BdaChainBuild, TheFrontEndStopsWhileItStreamsRoundAfterRound) {
  // The frequency has to match the one tuned below, 506000, or the multiplex would not be the one
  // received and no samples would flow while the graph is stopped.
  zel_control::Multiplex mux;
  mux.frequencyKHz = 506000;
  mux.event = zel_control::GuideEvent::None;
  mux.streamSeconds = 2;
  mux.services.push_back(zel_control::BroadcastService{});
  zel_control::LoadBroadcast(zel_control::Broadcast{{mux}});
  ASSERT_EQ(Build(zel_control::StandardBdaCatalogue(), 0), S_OK);
  const int values[3] = {506000, 1, 8};
  ASSERT_EQ(chain->tuneToChannel(values), S_OK);
  CComQIPtr<IMediaControl> control(graph);
  ASSERT_NE(control, nullptr);
  // Stopped as soon as it runs: the worker is then at its first samples.
  EXPECT_TRUE(zel_test::RunAndStopRounds(control, 200, [] { return true; }));
}

// 9 lies within the four bits that are kept, so it is not folded onto a known type as 16 is. The
// build fails but the chain remains usable: tuneToChannel answers S_OK without submitting
// anything, unlike the failure it gives after release.
TEST_F(BdaChainBuild, NetworkTypeAboveAtscBuildsNothingAndTunesNothing) {
  EXPECT_TRUE(FAILED(Build(zel_control::StandardBdaCatalogue(), 9)));
  zel_control::ClearSubmittedTunes();
  const int values[3] = {506000, 1, 8};
  EXPECT_EQ(chain->tuneToChannel(values), S_OK);
  EXPECT_TRUE(zel_control::SubmittedTunes().empty());
}

}  // namespace
