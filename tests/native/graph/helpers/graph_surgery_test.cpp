/*
 * Tests the helpers that take filters out of a graph, find and render pins, apply capture formats
 * and move filters between graphs. Each case builds a small graph of scripted filters, runs one
 * helper, then compares the names left in the graph, the peers of the pins and the calls the
 * filters counted. Where a removal must fail or a render call must be observed, a RecordingGraph
 * stands in front of the real graph. Debug level and clock scale are global, so tests that change
 * them restore them at the end.
 */
#include "graph/graph_surgery.h"

#include <gtest/gtest.h>

#include <map>

#include "control/clock.h"
#include "graph/debug.h"
#include "helper_fixture.h"
#include "support/temp_dir.h"

namespace {

using namespace helpers_test;
using NameSet = std::set<std::wstring>;

const TypeList kVideo = {{MEDIATYPE_Video, MEDIASUBTYPE_RGB24}};
const TypeList kAudio = {{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}};
// No particular subtype, so these pins are neither video nor audio to a search by stream kind.
const TypeList kStream = {{MEDIATYPE_Stream, GUID_NULL}};

class Surgery : public HelperTest {
 protected:
  ATL::CComPtr<IGraphBuilder> NewGraph() {
    ATL::CComPtr<IGraphBuilder> g;
    EXPECT_EQ(g.CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER), S_OK);
    return g;
  }
  // Attach takes over the reference the new object starts with. Plain assignment would add a
  // second one that nobody releases.
  ATL::CComPtr<RecordingGraph> Recording(IGraphBuilder* inner) {
    ATL::CComPtr<RecordingGraph> r;
    r.Attach(new RecordingGraph(inner));
    return r;
  }

  // S -> A -> K -> B -> C on S's first output, S -> D on its second; added in that order.
  std::map<std::string, TestFilter*> BuildChain(IGraphBuilder* g) {
    // Pins are numbered with inputs first: S has outputs 0 and 1, A, K and B have input 0 and
    // output 1, and C and D have input 0 only. The tests rely on this numbering.
    std::map<std::string, TestFilter*> f;
    f["S"] = Add(MakeChainFilter(0, 2, kVideo), L"S", g);
    f["A"] = Add(MakeChainFilter(1, 1, kVideo), L"A", g);
    f["K"] = Add(MakeChainFilter(1, 1, kVideo), L"K", g);
    f["B"] = Add(MakeChainFilter(1, 1, kVideo), L"B", g);
    f["C"] = Add(MakeChainFilter(1, 0), L"C", g);
    f["D"] = Add(MakeChainFilter(1, 0), L"D", g);
    Connect(f["S"]->pin(0), f["A"]->pin(0));
    Connect(f["A"]->pin(1), f["K"]->pin(0));
    Connect(f["K"]->pin(1), f["B"]->pin(0));
    Connect(f["B"]->pin(1), f["C"]->pin(0));
    Connect(f["S"]->pin(1), f["D"]->pin(0));
    return f;
  }
};

// Each row gets a fresh graph because the helper alters it. The filter to keep and the filter to
// start from are separate arguments: with K and S, everything behind S goes except K, while
// starting from A leaves the branch to D alone.
TEST_F(Surgery, RemoveDownstreamRemovesExactlyWhatIsBehindTheStart) {
  struct Case {
    const char* keep;
    const char* start;
    int flag;
    NameSet remaining;
  };
  const Case cases[] = {
      {"S", "S", 1, {L"S"}},
      {"S", "S", 0, {L"S", L"A", L"K", L"B", L"C", L"D"}},
      {"K", "S", 1, {L"S", L"K"}},  // K is disconnected on both sides but stays
      {"A", "A", 1, {L"S", L"A", L"D"}},
  };
  for (const Case& c : cases) {
    ATL::CComPtr<IGraphBuilder> g = NewGraph();
    auto f = BuildChain(g);
    // Taken before the call to show that the helper balances its own references and does not
    // release the one the caller owns.
    const ULONG startRefs = Refs(f[c.start]->GetUnknown());
    EXPECT_EQ(RemoveDownstream(g, f[c.keep], f[c.start], c.flag), S_OK) << c.keep << c.start;
    EXPECT_EQ(Names(g), c.remaining) << c.keep << "," << c.start << "," << c.flag;
    EXPECT_EQ(Refs(f[c.start]->GetUnknown()), startRefs) << "the start filter given was not released";
    for (auto& [name, filter] : f) {
      // Copying char by char into a wide string works because the names are single ASCII letters.
      const bool stays = c.remaining.count(std::wstring(name.begin(), name.end())) != 0;
      // Removed filters were stopped first; the keep filter is never stopped.
      EXPECT_EQ(filter->stopCalls, stays ? 0 : 1) << name;
    }
    if (c.flag == 0) {
      EXPECT_NE(f["S"]->pin(0)->peer(), nullptr);
      EXPECT_NE(f["B"]->pin(1)->peer(), nullptr);
    } else {
      // The last pin is an output for both possible starts: pin 1 of two on S, and pin 1 of two on
      // A.
      EXPECT_EQ(f[c.start]->pin(f[c.start]->pinCount() - 1)->peer(), nullptr) << "start's output disconnected";
      // Holds whether K was removed or kept, since it lies behind the start in each flagged row.
      EXPECT_EQ(f["K"]->pin(0)->peer(), nullptr);
      EXPECT_EQ(f["K"]->pin(1)->peer(), nullptr);
    }
    if (std::string(c.start) == "A") {
      EXPECT_NE(f["S"]->pin(0)->peer(), nullptr) << "upstream of the start stays";
    }
  }
}

TEST_F(Surgery, PinAndSourceRemovals) {
  {
    ATL::CComPtr<IGraphBuilder> g = NewGraph();
    auto f = BuildChain(g);
    // Works on one output only: A, K, B and C go, while D on the other output keeps its
    // connection.
    EXPECT_EQ(RemoveDownstreamOfPin(g, f["S"]->pin(0)), S_OK);
    EXPECT_EQ(Names(g), (NameSet{L"S", L"D"}));
    EXPECT_EQ(f["S"]->pin(0)->peer(), nullptr);
    EXPECT_NE(f["S"]->pin(1)->peer(), nullptr);
    EXPECT_EQ(RemoveDownstreamOfPin(g, f["S"]->pin(0)), S_OK) << "an open pin changes nothing";
    EXPECT_EQ(RemoveDownstreamOfPin(g, f["D"]->pin(0)), S_OK) << "a peer that is an output changes nothing";
    EXPECT_EQ(Names(g), (NameSet{L"S", L"D"}));
    EXPECT_EQ(RemoveDownstreamOfPin(g, nullptr), E_FAIL);
  }
  {
    // From a pin in the middle: the whole chain, upstream included, with the branch at S.
    ATL::CComPtr<IGraphBuilder> g = NewGraph();
    auto f = BuildChain(g);
    Add(MakeChainFilter(1, 0), L"Alone", g);
    // Starts at K's input, yet S goes as well, and with it D, which hangs on S's second output.
    // Only the filter with no connection to the chain survives.
    EXPECT_EQ(RemoveChainFromPin(g, f["K"]->pin(0)), S_OK);
    EXPECT_EQ(Names(g), (NameSet{L"Alone"}));
  }
  {
    ATL::CComPtr<IGraphBuilder> g = NewGraph();
    auto f = BuildChain(g);
    Add(MakeChainFilter(1, 0), L"Later", g);
    // Later was added last and has no connections. It stays, while S goes together with everything
    // connected behind it. On an empty graph there is no source to find, hence E_FAIL.
    EXPECT_EQ(RemoveSourceFilter(g), S_OK);
    EXPECT_EQ(Names(g), (NameSet{L"Later"}));
    ATL::CComPtr<IGraphBuilder> empty = NewGraph();
    EXPECT_EQ(RemoveSourceFilter(empty), E_FAIL);
  }
}

TEST_F(Surgery, FailuresEndTheWalksInsteadOfRepeatingThem) {
  SetDebugLevel(1);
  {
    ATL::CComPtr<IGraphBuilder> g = NewGraph();
    auto f = BuildChain(g);
    EXPECT_EQ(RemoveDownstream(g, nullptr, nullptr, 1), E_FAIL);
    // The walk needs K's pin details to learn which filter lies behind A. When they cannot be read
    // it gives up with E_FAIL, and K must still be in the graph.
    f["K"]->pin(0)->failPinInfo = true;
    EXPECT_EQ(RemoveDownstream(g, f["S"], f["S"], 1), E_FAIL);
    EXPECT_EQ(Names(g).count(L"K"), 1u);
  }
  {
    // X -> Y -> X, Y outside the graph and refusing to let go of X: the walk neither loops
    // round the cycle nor retries the removal.
    ATL::CComPtr<IGraphBuilder> g = NewGraph();
    TestFilter* x = Add(MakeChainFilter(1, 1, kVideo), L"X", g);
    // Kept alive by the fixture but not added to the graph, so a request to remove it has to fail.
    TestFilter* y = Keep(MakeChainFilter(1, 1, kVideo));
    Connect(x->pin(1), y->pin(0));
    Connect(y->pin(1), x->pin(0));
    y->pin(0)->refuseDisconnect = true;
    HRESULT hr = E_UNEXPECTED;
    const std::string out = zel_test::CaptureStdout([&] { hr = RemoveDownstream(g, x, x, 1); });
    EXPECT_EQ(hr, S_OK);
    // One message means one attempt. Walking round the cycle again or retrying would print it more
    // than once, and the failed removal does not change the S_OK.
    EXPECT_EQ(out, "cant remove: ");
    EXPECT_EQ(Names(g), (NameSet{L"X"}));
  }
  {
    // U -> F -> G with F refusing to leave the graph: the chain walk still ends.
    ATL::CComPtr<IGraphBuilder> inner = NewGraph();
    ATL::CComPtr<RecordingGraph> g = Recording(inner);
    TestFilter* u = Add(MakeChainFilter(0, 1, kVideo), L"U", g);
    TestFilter* mid = Add(MakeChainFilter(1, 1, kVideo), L"F", g);
    TestFilter* last = Add(MakeChainFilter(1, 0), L"G", g);
    Connect(u->pin(0), mid->pin(0));
    Connect(mid->pin(1), last->pin(0));
    // The wrapper turns down the removal of this filter, while the others still leave the inner
    // graph.
    g->refuseRemoval.insert(mid);
    HRESULT hr = E_UNEXPECTED;
    const std::string out = zel_test::CaptureStdout([&] { hr = RemoveChainFromPin(g, last->pin(0)); });
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(out, "cant remove: cant remove: ") << "F was tried once as the chain's filter, once behind U";
    // Names are read from the inner graph, the one that really holds the filters.
    EXPECT_EQ(Names(inner), (NameSet{L"F"}));
  }
  {
    // A filter whose middle output refuses: the others come off on both ends, the refusal is
    // reported, the input side is not touched.
    TestFilter* tee = Keep(MakeChainFilter(1, 3, kVideo));
    TestFilter* up = Keep(MakeChainFilter(0, 1, kVideo));
    std::vector<TestFilter*> sinks;
    Connect(up->pin(0), tee->pin(0));
    for (int i = 0; i < 3; ++i) {
      sinks.push_back(Keep(MakeChainFilter(1, 0)));
      Connect(tee->pin(1 + i), sinks.back()->pin(0));
    }
    tee->pin(2)->refuseDisconnect = true;
    // The refusal does not stop the loop: output 3 comes after the refusing output 2 and is still
    // disconnected, and the error is returned at the end.
    EXPECT_EQ(DisconnectPins(tee, PINDIR_OUTPUT), VFW_E_NOT_STOPPED);
    EXPECT_EQ(tee->pin(1)->peer(), nullptr);
    EXPECT_EQ(sinks[0]->pin(0)->peer(), nullptr);
    EXPECT_NE(tee->pin(2)->peer(), nullptr);
    EXPECT_EQ(tee->pin(3)->peer(), nullptr);
    EXPECT_EQ(sinks[2]->pin(0)->peer(), nullptr);
    EXPECT_NE(tee->pin(0)->peer(), nullptr) << "inputs are another direction";
    tee->pin(2)->refuseDisconnect = false;
    // A second pass with outputs 1 and 3 already open succeeds, so open pins do not count as
    // errors.
    EXPECT_EQ(DisconnectPins(tee, PINDIR_OUTPUT), S_OK);
    EXPECT_EQ(tee->pin(2)->peer(), nullptr);
  }
  SetDebugLevel(0);
}

TEST_F(Surgery, FindStreamOutputPin) {
  struct Case {
    const char* what;
    bool sourceHasVideo;  // else: file source -> splitter(video, audio) -> decoder -> renderer
    int kind;
    bool flag;
    const char* expectedFilter;  // nullptr: E_FAIL
    int expectedPin;
    NameSet remaining;
  };
  // The flag decides whether what hangs behind the found pin is removed. A pin on the source
  // itself is the exception: its renderer goes with either flag value. When nothing fits and the
  // flag is false, the graph is left as it was.
  const Case cases[] = {
      {"splitter video, chain kept", false, kStreamVideo, false, "Split", 1, {L"File", L"Split", L"Dec", L"Rend"}},
      {"splitter video, chain removed", false, kStreamVideo, true, "Split", 1, {L"File", L"Split"}},
      {"splitter's open audio", false, kStreamAudio, true, "Split", 2, {L"File", L"Split"}},
      {"source's own video, flag false", true, kStreamVideo, false, "Src", 0, {L"Src"}},
      {"source's own video, flag true", true, kStreamVideo, true, "Src", 0, {L"Src"}},
      {"no audio anywhere", true, kStreamAudio, false, nullptr, 0, {L"Src", L"Rend"}},
  };
  for (const Case& c : cases) {
    ATL::CComPtr<IGraphBuilder> g = NewGraph();
    std::map<std::string, TestFilter*> f;
    if (c.sourceHasVideo) {
      f["Src"] = Add(MakeChainFilter(0, 1, kVideo), L"Src", g);
      f["Rend"] = Add(MakeChainFilter(1, 0), L"Rend", g);
      Connect(f["Src"]->pin(0), f["Rend"]->pin(0));
    } else {
      f["File"] = Add(MakeChainFilter(0, 1, kStream), L"File", g);
      // Pin 0 is the input, 1 the video output and 2 the audio output, the numbers used in
      // expectedPin. Audio stays unconnected, so the search must also accept open pins.
      f["Split"] = Add(MakeFilter({{PINDIR_INPUT, L"In", kStream},
                                   {PINDIR_OUTPUT, L"Video", kVideo},
                                   {PINDIR_OUTPUT, L"Audio", kAudio}}),
                       L"Split", g);
      f["Dec"] = Add(MakeChainFilter(1, 1, kVideo), L"Dec", g);
      f["Rend"] = Add(MakeChainFilter(1, 0), L"Rend", g);
      Connect(f["File"]->pin(0), f["Split"]->pin(0));
      Connect(f["Split"]->pin(1), f["Dec"]->pin(0));
      Connect(f["Dec"]->pin(1), f["Rend"]->pin(0));
    }
    // A junk start value, so the null check in the failing row proves the helper wrote the output.
    IPin* pin = reinterpret_cast<IPin*>(0x1);
    const HRESULT hr = FindStreamOutputPin(g, c.kind, &pin, c.flag);
    if (c.expectedFilter == nullptr) {
      EXPECT_EQ(hr, E_FAIL) << c.what;
      EXPECT_EQ(pin, nullptr) << c.what;
    } else {
      EXPECT_EQ(hr, S_OK) << c.what;
      EXPECT_EQ(pin, static_cast<IPin*>(f[c.expectedFilter]->pin(c.expectedPin))) << c.what;
      // The found pin comes with a reference that belongs to the caller.
      if (pin != nullptr) pin->Release();
    }
    EXPECT_EQ(Names(g), c.remaining) << c.what;
  }
}

TEST_F(Surgery, RenderAudioBranchFollowsTheChain) {
  ATL::CComPtr<RecordingGraph> g = Recording(graph_);
  // A success code other than S_OK, so it can be recognised when the helper passes the render
  // result through.
  g->renderResult = VFW_S_PARTIAL_RENDER;
  // An open pin is rendered itself.
  TestFilter* lone = Add(MakeChainFilter(0, 1, kAudio), L"Lone", g);
  EXPECT_EQ(RenderAudioBranch(g, 0, lone->pin(0)), VFW_S_PARTIAL_RENDER);
  ASSERT_EQ(g->rendered.size(), 1u);
  EXPECT_EQ(g->rendered[0].p, static_cast<IPin*>(lone->pin(0)));

  // File -> Split; Split's audio -> Dec; Dec's audio open: Dec's output is rendered, result 4.
  TestFilter* file = Add(MakeChainFilter(0, 1, kStream), L"File", g);
  TestFilter* split = Add(MakeFilter({{PINDIR_INPUT, L"In", kStream}, {PINDIR_OUTPUT, L"Audio", kAudio}}), L"Split", g);
  // Both pins carry audio, so the walk can go on through this decoder to its open output.
  TestFilter* dec = Add(MakeFilter({{PINDIR_INPUT, L"In", kAudio}, {PINDIR_OUTPUT, L"Out", kAudio}}), L"Dec", g);
  Connect(file->pin(0), split->pin(0));
  Connect(split->pin(1), dec->pin(0));
  g->rendered.clear();
  // Reaching the pin behind a decoder returns the helper's own value 4 and not the graph's render
  // result, which tells this path from the direct one below.
  EXPECT_EQ(RenderAudioBranch(g, 7, file->pin(0)), 4);
  ASSERT_EQ(g->rendered.size(), 1u);
  EXPECT_EQ(g->rendered[0].p, static_cast<IPin*>(dec->pin(1)));

  // Split's own audio open: rendered directly, its result passed on.
  split->pin(1)->Disconnect();
  // A connection is held by each pin separately, so both ends have to be disconnected for it to be
  // gone.
  dec->pin(0)->Disconnect();
  g->rendered.clear();
  EXPECT_EQ(RenderAudioBranch(g, 7, file->pin(0)), VFW_S_PARTIAL_RENDER);
  ASSERT_EQ(g->rendered.size(), 1u);
  EXPECT_EQ(g->rendered[0].p, static_cast<IPin*>(split->pin(1)));
}

// The rows show that a missing capability is not fatal: the message is printed, SetFormat is still
// called, with no media type, and the result is S_OK. Only a pin without a stream configuration
// fails, before anything is set.
TEST_F(Surgery, ConnectPinWithFormatAppliesTheChosenCapability) {
  zel_control::SetClockScale(1000);  // the two 50 ms waits pass in a fraction of a millisecond
  SetDebugLevel(1);
  struct Case {
    const char* what;
    int kind;
    int index;
    bool reconnect;
    bool hasConfig;
    int reportedSize;
    HRESULT expected;
    const char* printed;
    GUID format;  // what SetFormat received (GUID_NULL: no media type)
  };
  const int video = sizeof(VIDEO_STREAM_CONFIG_CAPS);
  const Case cases[] = {
      {"second capability", kStreamVideo, 1, false, true, video, S_OK, "", MEDIASUBTYPE_YUY2},
      {"second capability, reconnected", kStreamVideo, 1, true, true, video, S_OK, "", MEDIASUBTYPE_YUY2},
      {"index past the list", kStreamVideo, 5, false, true, video, S_OK,
       "ConnectPinWithFormat: Failed to get ConfigCap.\n", GUID_NULL},
      {"audio index past the list", kStreamAudio, -1, false, true, video, S_OK,
       "ConnectPinWithFormat: Failed to get audio ConfigCap.\n", GUID_NULL},
      {"capability larger than any published one", kStreamVideo, 0, false, true, 1 << 20, S_OK,
       "ConnectPinWithFormat: Failed to get ConfigCap.\n", GUID_NULL},
      {"no stream configuration", kStreamVideo, 0, false, false, video, E_FAIL,
       "ConnectPinWithFormat: Failed to get a stream config for the requested pin.\n", GUID_NULL},
  };
  for (const Case& c : cases) {
    ATL::CComPtr<IGraphBuilder> g = NewGraph();
    TestFilter* cap = Add(MakeChainFilter(0, 1, kVideo), L"Capture", g);
    TestFilter* sink = Add(MakeChainFilter(1, 0), L"Sink", g);
    TestPin* pin = cap->pin(0);
    pin->streamConfig = c.hasConfig;
    // Index 1 picks the second entry, YUY2. The pin connects as RGB24, so a change to YUY2 can be
    // told from the original connection.
    pin->capSubtypes = {MEDIASUBTYPE_RGB24, MEDIASUBTYPE_YUY2};
    pin->reportedCapsSize = c.reportedSize;
    ASSERT_EQ(g->ConnectDirect(pin, sink->pin(0), nullptr), S_OK);
    const int64_t before = zel_control::ClockNowMs();
    HRESULT hr = E_UNEXPECTED;
    const std::string out =
        zel_test::CaptureStdout([&] { hr = ConnectPinWithFormat(g, c.kind, pin, c.index, c.reconnect); });
    EXPECT_EQ(hr, c.expected) << c.what;
    EXPECT_EQ(out, c.printed) << c.what;
    if (!c.hasConfig) {
      EXPECT_EQ(pin->setFormatCalls, 0) << c.what;
      continue;
    }
    // Measured on the scaled clock, where the two waits of 50 ms add up to at least 100.
    EXPECT_GE(zel_control::ClockNowMs() - before, 100) << c.what << ": waited before and after SetFormat";
    EXPECT_EQ(pin->setFormatCalls, 1) << c.what;
    EXPECT_EQ(pin->lastSetFormatNull, IsEqualGUID(c.format, GUID_NULL)) << c.what;
    if (!IsEqualGUID(c.format, GUID_NULL)) {
      EXPECT_TRUE(IsEqualGUID(pin->format, c.format)) << c.what;
    }
    // Only the row reporting 1 << 20 bytes passes this limit. Reading a capability of that size
    // would overrun a buffer meant for the published structures, so the helper must not ask for
    // it.
    if (c.reportedSize > 4096) {
      EXPECT_EQ(pin->getStreamCapsCalls, 0) << c.what << ": nothing read into a buffer";
    }
    // A reconnect makes the new format the connection's; without one the old connection stays.
    EXPECT_NE(pin->peer(), nullptr) << c.what;
    // The subtype is YUY2 exactly in the reconnect row. In the row with the same index and no
    // reconnect, SetFormat received YUY2 but the connection still has its old type.
    EXPECT_EQ(IsEqualGUID(pin->connectedSubtype, MEDIASUBTYPE_YUY2), c.reconnect) << c.what;
  }
  SetDebugLevel(0);
  // The scale would otherwise carry over into later tests in the same process.
  zel_control::ResetClock();
}

// Both graphs are wrapped: the source to make one removal fail, the destination to record which
// pins were rendered and by which call.
TEST_F(Surgery, MoveFiltersAndRender) {
  struct Case {
    const char* what;
    bool destinationOffersGraph2;
    bool decoderRefusesToLeave;
  };
  const Case cases[] = {
      {"render into existing renderers", true, false},
      {"plain render", false, false},
      {"a filter that will not leave", true, true},
  };
  for (const Case& c : cases) {
    ATL::CComPtr<IGraphBuilder> fromInner = NewGraph();
    ATL::CComPtr<RecordingGraph> from = Recording(fromInner);
    ATL::CComPtr<IGraphBuilder> toInner = NewGraph();
    ATL::CComPtr<RecordingGraph> to = Recording(toInner);
    // Decides which way of rendering the helper can use: RenderEx needs the extended graph
    // interface, without it only Render is left.
    to->offerGraph2 = c.destinationOffersGraph2;
    TestFilter* src = Add(MakeFilter({{PINDIR_OUTPUT, L"Video", kVideo}, {PINDIR_OUTPUT, L"Audio", kAudio}}), L"Src", from);
    TestFilter* dec = Add(MakeChainFilter(1, 1, kVideo), L"Dec", from);
    TestFilter* rend = Add(MakeChainFilter(1, 0), L"Rend", from);
    Connect(src->pin(0), dec->pin(0));
    Connect(dec->pin(1), rend->pin(0));
    if (c.decoderRefusesToLeave) from->refuseRemoval.insert(dec);

    EXPECT_EQ(moveFiltersAndRender(from, to), S_OK) << c.what;
    // One filter that refuses stays behind alone; the others still move and the call still returns
    // S_OK.
    EXPECT_EQ(Names(fromInner), c.decoderRefusesToLeave ? NameSet{L"Dec"} : NameSet{}) << c.what;
    EXPECT_EQ(Names(toInner), c.decoderRefusesToLeave ? (NameSet{L"Src", L"Rend"}) : (NameSet{L"Src", L"Dec", L"Rend"}))
        << c.what;
    std::vector<IPin*> rendered;
    // Plain pointers are copied out so the list can be compared with a vector of pins; they add no
    // references.
    for (auto& p : to->rendered) rendered.push_back(p);
    if (c.destinationOffersGraph2) {
      ASSERT_EQ(to->renderedEx.size(), 1u) << c.what;
      EXPECT_EQ(to->renderedEx[0].p, static_cast<IPin*>(src->pin(0))) << c.what;
      EXPECT_EQ(to->renderExFlags[0], static_cast<DWORD>(AM_RENDEREX_RENDERTOEXISTINGRENDERERS)) << c.what;
      // Only the source's first output goes through RenderEx with the existing-renderers flag. The
      // audio output is rendered the ordinary way even when the extended interface is there.
      EXPECT_EQ(rendered, (std::vector<IPin*>{src->pin(1)})) << c.what;
    } else {
      EXPECT_TRUE(to->renderedEx.empty()) << c.what;
      EXPECT_EQ(rendered, (std::vector<IPin*>{src->pin(0), src->pin(1)})) << c.what;
    }
  }
  // A filter is a valid COM object but not a graph, so the helper has to fail when it asks for the
  // graph interface.
  TestFilter* notAGraph = Keep(MakeChainFilter(0, 1));
  EXPECT_EQ(moveFiltersAndRender(notAGraph->GetUnknown(), graph_), E_FAIL);
}

}  // namespace
