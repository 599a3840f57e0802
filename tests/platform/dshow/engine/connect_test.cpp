// Intelligent connection: Connect, Render, RenderEx and RenderFile by the graph manager's rules,
// with typed fakes registered for the length of each test.
#include <windows.h>

#include "control/com.h"
#include "engine_fixture.h"
#include "support/temp_dir.h"

namespace zel_test {
namespace {

using Names = std::vector<std::wstring>;

// The outer list has one entry for each output pin, the inner one the types that pin offers. The
// empty list in the middle means no input pins, so pin(0) is the first output.
FakeSpec SourceOf(std::vector<std::vector<PinType>> outputs) { return {L"Src", {}, std::move(outputs)}; }
// One input and one output pin. Inputs are numbered first, so pin(0) takes the from type and
// pin(1) gives the to type.
FakeSpec Converter(const wchar_t* name, GUID from, GUID to) { return {name, {{{from, GUID_NULL}}}, {{{to, GUID_NULL}}}}; }
// A single input pin and no outputs, which makes it an end point for Render. A subtype is given
// only where the major type alone would not be specific enough.
FakeSpec Renderer(const wchar_t* name, GUID major, GUID sub = GUID_NULL) { return {name, {{{major, sub}}}, {}}; }

// The number passed to AddFake or FakeRegistration is also the key for CountersOf. There, created
// tells whether a kind was ever instantiated and alive how many instances still exist.
class ConnectTest : public EngineTest {};

TEST_F(ConnectTest, DirectConnectionNeedsNoIntermediate) {
  auto src = AddFake(0, SourceOf({{{kTypeA, GUID_NULL}}}));
  auto sink = AddFake(1, Renderer(L"Sink", kTypeA));
  ASSERT_EQ(S_OK, graph_->Connect(src->pin(0), sink->pin(0)));
  EXPECT_EQ(L"Sink", PeerFilterName(src->pin(0)));
  // FilterNames answers in sorted order, not in the order of adding, so the expected lists in
  // these tests are sorted too.
  EXPECT_EQ((Names{L"Sink", L"Src"}), FilterNames());
}

TEST_F(ConnectTest, FilterAlreadyInGraphIsTriedBeforeRegisteredOnes) {
  // The registered converter would do the same job and has a high merit, so merit cannot be what
  // makes the existing filter win.
  FakeRegistration registered(2, Converter(L"Registered A2C", kTypeA, kTypeC), MERIT_PREFERRED);
  auto src = AddFake(0, SourceOf({{{kTypeA, GUID_NULL}}}));
  auto sink = AddFake(1, Renderer(L"Sink", kTypeC));
  auto existing = AddFake(3, Converter(L"Existing A2C", kTypeA, kTypeC));
  ASSERT_EQ(S_OK, graph_->Connect(src->pin(0), sink->pin(0)));
  EXPECT_EQ(L"Existing A2C", PeerFilterName(src->pin(0)));
  EXPECT_EQ(L"Sink", PeerFilterName(existing->pin(1)));
  // Zero creations means the registered filter was not even tried, not merely tried and dropped.
  EXPECT_EQ(0, CountersOf(2).created.load());
}

TEST_F(ConnectTest, RegisteredFiltersByMeritHighestFirstAndFailuresTakenOut) {
  // The highest merit converts to a type the sink refuses: it is tried, then removed again.
  FakeRegistration wrong(2, Converter(L"A2B high", kTypeA, kTypeB), MERIT_PREFERRED + 1);
  // This one is registered before the preferred one although it must lose to it, so the order of
  // registration cannot produce the expected result.
  FakeRegistration low(3, Converter(L"A2C normal", kTypeA, kTypeC), MERIT_NORMAL);
  FakeRegistration mid(4, Converter(L"A2C preferred", kTypeA, kTypeC), MERIT_PREFERRED);
  auto src = AddFake(0, SourceOf({{{kTypeA, GUID_NULL}}}));
  auto sink = AddFake(1, Renderer(L"Sink", kTypeC));
  ASSERT_EQ(S_OK, graph_->Connect(src->pin(0), sink->pin(0)));
  EXPECT_EQ(L"A2C preferred", PeerFilterName(src->pin(0)));
  EXPECT_EQ((Names{L"A2C preferred", L"Sink", L"Src"}), FilterNames());
  // Created once but no longer alive: the misfit was really tried and then released. The normal
  // merit converter was never created, because the search ends at the first candidate that
  // completes the connection.
  EXPECT_EQ(1, CountersOf(2).created.load());
  EXPECT_EQ(0, CountersOf(2).alive.load());
  EXPECT_EQ(0, CountersOf(3).created.load());
}

TEST_F(ConnectTest, DoNotUseFiltersAreNeverPicked) {
  // MERIT_DO_NOT_USE itself and the value just below it are both excluded, so a filter must lie
  // strictly above that limit to be considered.
  for (DWORD merit : {static_cast<DWORD>(MERIT_DO_NOT_USE), static_cast<DWORD>(MERIT_DO_NOT_USE - 1)}) {
    SCOPED_TRACE(merit);
    FakeRegistration only(2, Converter(L"A2C unusable", kTypeA, kTypeC), merit);
    auto src = AddFake(0, SourceOf({{{kTypeA, GUID_NULL}}}));
    auto sink = AddFake(1, Renderer(L"Sink", kTypeC));
    EXPECT_EQ(VFW_E_CANNOT_CONNECT, graph_->Connect(src->pin(0), sink->pin(0)));
    EXPECT_EQ(0, CountersOf(2).created.load());
    // Both passes share one graph. Without the removal the second pass would start with the first
    // pair of fakes still in it.
    graph_->RemoveFilter(src);
    graph_->RemoveFilter(sink);
  }
}

TEST_F(ConnectTest, ChainOfRegisteredFiltersAndNothingLeftAfterAFailedSearch) {
  FakeRegistration a2b(2, Converter(L"A2B", kTypeA, kTypeB), MERIT_NORMAL);
  FakeRegistration b2c(3, Converter(L"B2C", kTypeB, kTypeC), MERIT_NORMAL);
  auto src = AddFake(0, SourceOf({{{kTypeA, GUID_NULL}}}));
  auto sinkC = AddFake(1, Renderer(L"SinkC", kTypeC));
  // No single registered filter turns A into C, so the search has to go on from the output of A2B
  // and put B2C behind it.
  ASSERT_EQ(S_OK, graph_->Connect(src->pin(0), sinkC->pin(0)));
  EXPECT_EQ((Names{L"A2B", L"B2C", L"SinkC", L"Src"}), FilterNames());

  // Nothing reaches D: every filter the search added goes again, and the existing converter it
  // tried is disconnected again.
  auto src2 = AddFake(4, {L"Src2", {}, {{{kTypeA, GUID_NULL}}}});
  auto sinkD = AddFake(5, Renderer(L"SinkD", kTypeD));
  auto existing = AddFake(6, Converter(L"Existing A2B", kTypeA, kTypeB));
  // From A the search can get to B through the existing or the registered A2B, and on to C through
  // B2C, but no filter gives D. It has to undo several partial chains before it can report
  // failure.
  EXPECT_EQ(VFW_E_CANNOT_CONNECT, graph_->Connect(src2->pin(0), sinkD->pin(0)));
  // A2B and B2C are listed once each. They belong to the first chain, which a later failed search
  // must leave alone.
  EXPECT_EQ((Names{L"A2B", L"B2C", L"Existing A2B", L"SinkC", L"SinkD", L"Src", L"Src2"}), FilterNames());
  EXPECT_FALSE(Connected(src2->pin(0)));
  // The existing converter remains in the graph because the search did not add it, but its input
  // must be free again.
  EXPECT_FALSE(Connected(existing->pin(0)));
  EXPECT_EQ(1, CountersOf(2).alive.load());  // only the one of the first chain
  EXPECT_EQ(1, CountersOf(3).alive.load());
}

TEST_F(ConnectTest, ConvertersThatGoRoundInACircleEndAtTheDepthLimit) {
  // Each converter accepts what the other gives, so A to B to A could be extended for ever without
  // a limit on the depth.
  FakeRegistration a2b(2, Converter(L"A2B", kTypeA, kTypeB), MERIT_NORMAL);
  FakeRegistration b2a(3, Converter(L"B2A", kTypeB, kTypeA), MERIT_NORMAL);
  auto src = AddFake(0, SourceOf({{{kTypeA, GUID_NULL}}}));
  auto sink = AddFake(1, Renderer(L"SinkD", kTypeD));
  EXPECT_EQ(VFW_E_CANNOT_CONNECT, graph_->Connect(src->pin(0), sink->pin(0)));
  // The same dead end is reached without a target pin. SinkD in the graph does not help since no
  // type on the circle is D, and Render reports its own error code.
  EXPECT_EQ(VFW_E_CANNOT_RENDER, graph_->Render(src->pin(0)));
  EXPECT_EQ((Names{L"SinkD", L"Src"}), FilterNames());
  EXPECT_EQ(0, CountersOf(2).alive.load());
  EXPECT_EQ(0, CountersOf(3).alive.load());
  EXPECT_GE(CountersOf(2).created.load(), 2);  // it did go round before it stopped
}

TEST_F(ConnectTest, RenderUsesARendererInTheGraphBeforeARegisteredOne) {
  // The registered renderer fits just as well and has a high merit, yet a renderer already in the
  // graph goes first.
  FakeRegistration registered(2, Renderer(L"Registered renderer", kTypeA), MERIT_PREFERRED);
  auto src = AddFake(0, SourceOf({{{kTypeA, GUID_NULL}}}));
  auto existing = AddFake(1, Renderer(L"Existing renderer", kTypeA));
  ASSERT_EQ(S_OK, graph_->Render(src->pin(0)));
  EXPECT_EQ(L"Existing renderer", PeerFilterName(src->pin(0)));
  EXPECT_EQ(0, CountersOf(2).created.load());
  // A pin that already has a peer is refused with a code of its own, not rendered a second time.
  EXPECT_EQ(VFW_E_ALREADY_CONNECTED, graph_->Render(src->pin(0)));
}

TEST_F(ConnectTest, RenderThroughDecoderToRegisteredRenderer) {
  FakeRegistration decoder(2, Converter(L"A2C decoder", kTypeA, kTypeC), MERIT_NORMAL);
  FakeRegistration renderer(3, Renderer(L"C renderer", kTypeC), MERIT_NORMAL);
  auto src = AddFake(0, SourceOf({{{kTypeA, GUID_NULL}}}));
  // Render names no target: it must follow the decoder's new output pin as well, until the chain
  // ends in a filter without outputs.
  ASSERT_EQ(S_OK, graph_->Render(src->pin(0)));
  EXPECT_EQ((Names{L"A2C decoder", L"C renderer", L"Src"}), FilterNames());
}

TEST_F(ConnectTest, RenderToExistingRenderersAddsNoRenderer) {
  FakeRegistration decoder(2, Converter(L"A2C decoder", kTypeA, kTypeC), MERIT_NORMAL);
  FakeRegistration renderer(3, Renderer(L"C renderer", kTypeC), MERIT_PREFERRED);
  ATL::CComPtr<IFilterGraph2> graph2;
  ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IFilterGraph2, reinterpret_cast<void**>(&graph2)));
  auto src = AddFake(0, SourceOf({{{kTypeA, GUID_NULL}}}));
  // The registered decoder and renderer could complete this chain, but the flag rules out a new
  // renderer. The decoder must not stay behind after the failure either.
  EXPECT_EQ(VFW_E_CANNOT_RENDER, graph2->RenderEx(src->pin(0), AM_RENDEREX_RENDERTOEXISTINGRENDERERS, nullptr));
  EXPECT_EQ((Names{L"Src"}), FilterNames());
  EXPECT_EQ(0, CountersOf(3).created.load());

  auto existing = AddFake(1, Renderer(L"Existing C renderer", kTypeC));
  ASSERT_EQ(S_OK, graph2->RenderEx(src->pin(0), AM_RENDEREX_RENDERTOEXISTINGRENDERERS, nullptr));
  // The flag limits renderers only: the decoder is still taken from the registered filters to
  // reach the renderer that is now in the graph.
  EXPECT_EQ((Names{L"A2C decoder", L"Existing C renderer", L"Src"}), FilterNames());
  EXPECT_EQ(0, CountersOf(3).created.load());
  // An unknown flag bit is an invalid argument. The pin is connected by now, so this also shows
  // that the flags are checked before the state of the pin.
  EXPECT_EQ(E_INVALIDARG, graph2->RenderEx(src->pin(0), 0x2, nullptr));
}

// RenderFile through a fake source opened by its extension; each case gives the source's
// output pins and the registered renderers.
struct ResultCase {
  // This becomes the suffix of the test name, so it must be unique and may hold only letters,
  // digits and underscores.
  const char* name;
  std::vector<std::vector<PinType>> outputs;
  HRESULT expected;
};

class RenderFileResultTest : public EngineTest, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(RenderFileResultTest, ResultCodeTellsWhatDidNotRender) {
  const ResultCase& c = GetParam();
  // The source is found through the .fakesrc extension alone. It is a fake, so the path given to
  // RenderFile need not exist.
  FakeRegistration source(0, {L"Fake source", {}, c.outputs}, MERIT_UNLIKELY, CLSID_LegacyAmFilterCategory, {L".fakesrc"});
  FakeRegistration renderA(1, Renderer(L"A renderer", kTypeA), MERIT_NORMAL);
  FakeSpec noAudio = Renderer(L"Broken audio renderer", MEDIATYPE_Audio, kOddSubtype);
  // The type of this renderer matches the audio pin, but creating it fails, so that pin is left
  // without a renderer. The video renderer below fails in the same way with a general error.
  noAudio.createResult = VFW_E_NO_AUDIO_HARDWARE;
  FakeRegistration audio(2, noAudio, MERIT_PREFERRED, CLSID_AudioRendererCategory);
  FakeSpec noVideo = Renderer(L"Broken video renderer", MEDIATYPE_Video, kOddSubtype);
  noVideo.createResult = E_FAIL;
  FakeRegistration video(3, noVideo, MERIT_PREFERRED + 1);

  EXPECT_EQ(c.expected, graph_->RenderFile(L"/nowhere/movie.fakesrc", nullptr));
  const Names names = FilterNames();
  if (FAILED(c.expected)) {
    EXPECT_TRUE(names.empty());  // the source went again
  } else {
    ASSERT_EQ(1, std::count(names.begin(), names.end(), L"/nowhere/movie.fakesrc"));  // named after the file
    // A success code, even a partial one, requires that the pin of type A was rendered and that
    // its renderer stayed.
    EXPECT_EQ(1, std::count(names.begin(), names.end(), L"A renderer"));
  }
}

// Type A is the only one with a working renderer. If just the audio or just the video pin fails,
// the result names that kind. In audio_and_unknown the audio pin and the D pin both fail, so
// neither specific code would be true and the answer is the general partial one. With no pin
// rendered at all, the call fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenderFileResultTest,
    ::testing::Values(
        ResultCase{"complete", {{{kTypeA, GUID_NULL}}}, S_OK},
        ResultCase{"partial", {{{kTypeA, GUID_NULL}}, {{kTypeD, GUID_NULL}}}, VFW_S_PARTIAL_RENDER},
        ResultCase{"audio", {{{kTypeA, GUID_NULL}}, {{MEDIATYPE_Audio, kOddSubtype}}}, VFW_S_AUDIO_NOT_RENDERED},
        ResultCase{"video", {{{kTypeA, GUID_NULL}}, {{MEDIATYPE_Video, kOddSubtype}}}, VFW_S_VIDEO_NOT_RENDERED},
        ResultCase{"audio_and_unknown",
                   {{{kTypeA, GUID_NULL}}, {{MEDIATYPE_Audio, kOddSubtype}}, {{kTypeD, GUID_NULL}}},
                   VFW_S_PARTIAL_RENDER},
        ResultCase{"nothing", {{{kTypeD, GUID_NULL}}}, VFW_E_CANNOT_RENDER}),
    [](const ::testing::TestParamInfo<ResultCase>& info) { return std::string(info.param.name); });

TEST_F(ConnectTest, RenderFileOfAMissingFileAnswersTheFileError) {
  TempDir dir;
  const std::wstring missing = (dir.path() / "missing.avi").wstring();
  // The folder exists and only the file is missing. In the next case the folder itself is missing,
  // which has to give the path error instead.
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), graph_->RenderFile(missing.c_str(), nullptr));
  const std::wstring noDir = (dir.path() / "no" / "dir.avi").wstring();
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), graph_->RenderFile(noDir.c_str(), nullptr));
  EXPECT_TRUE(FilterNames().empty());
  EXPECT_EQ(E_POINTER, graph_->RenderFile(nullptr, nullptr));
}

TEST_F(ConnectTest, AddSourceFilterUsesTheGivenNameOrTheFileName) {
  FakeRegistration source(0, {L"Fake source", {}, {{{kTypeA, GUID_NULL}}}}, MERIT_UNLIKELY, CLSID_LegacyAmFilterCategory,
                          {L".fakesrc"});
  ATL::CComPtr<IBaseFilter> named;
  // The extension is registered in lower case and given here in upper case, so the lookup must
  // ignore case.
  ASSERT_EQ(S_OK, graph_->AddSourceFilter(L"/x/one.FAKESRC", L"My Source", &named));
  ATL::CComPtr<IBaseFilter> unnamed;
  ASSERT_EQ(S_OK, graph_->AddSourceFilter(L"/x/two.fakesrc", nullptr, &unnamed));
  EXPECT_EQ((Names{L"/x/two.fakesrc", L"My Source"}), FilterNames());
  // The cast is valid only because the registered fake made this filter. The source must have been
  // given the path exactly as written, although the filter itself carries the other name.
  EXPECT_EQ(L"/x/one.FAKESRC", static_cast<FakeTypedFilter*>(named.p)->loaded());
  ATL::CComPtr<IBaseFilter> none;
  // No source is registered for this scheme. The failed call must leave the out pointer null and
  // no filter behind.
  EXPECT_EQ(VFW_E_UNKNOWN_FILE_TYPE, graph_->AddSourceFilter(L"nosuchscheme://host/x", nullptr, &none));
  EXPECT_EQ(nullptr, none.p);
}

TEST_F(ConnectTest, EveryStepGoesToTheLog) {
  TempDir dir;
  const std::string path = (dir.path() / "log.txt").string();
  // The file is opened without sharing, so it has to be closed before the test can read it back.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, file);
  ASSERT_EQ(S_OK, graph_->SetLogFile(reinterpret_cast<DWORD_PTR>(file)));
  // The higher merit makes the search try this dead end first, so the log must show a filter being
  // tried and removed as well as the chain that works.
  FakeRegistration wrong(2, Converter(L"A2B", kTypeA, kTypeB), MERIT_PREFERRED);
  FakeRegistration decoder(3, Converter(L"A2C", kTypeA, kTypeC), MERIT_NORMAL);
  FakeRegistration renderer(4, Renderer(L"C renderer", kTypeC), MERIT_NORMAL);
  auto src = AddFake(0, SourceOf({{{kTypeA, GUID_NULL}}}));
  ASSERT_EQ(S_OK, graph_->Render(src->pin(0)));
  // The graph must let go of the handle before it is closed, or a later step would write to a
  // closed handle.
  graph_->SetLogFile(0);
  CloseHandle(file);
  const std::string log = ReadFile(path);
  // Each text is searched for from the start of the log, so the test asks only that the steps are
  // present, not in which order.
  for (const char* expected : {"Render \"Src\".\"Out0\"", "trying \"A2B\"", "remove \"A2B\"", "trying \"A2C\"",
                               "trying \"C renderer\"", "Render \"Src\".\"Out0\": 0x00000000"}) {
    EXPECT_NE(std::string::npos, log.find(expected)) << expected << "\n" << log;
  }
}

TEST_F(ConnectTest, AbortStopsTheBuildAndTakesItBack) {
  FakeSpec aborting = Converter(L"A2C aborting", kTypeA, kTypeC);
  aborting.abortOnConnect = true;
  FakeRegistration decoder(2, aborting, MERIT_PREFERRED);
  FakeRegistration renderer(3, Renderer(L"C renderer", kTypeC), MERIT_NORMAL);
  // This converter would complete the chain. An ordinary failure would move on to it, so its zero
  // count below tells an abort from a failed attempt.
  FakeRegistration other(4, Converter(L"A2C other", kTypeA, kTypeC), MERIT_NORMAL);
  FakeRegistration source(5, {L"Fake source", {}, {{{kTypeA, GUID_NULL}}, {{kTypeA, GUID_NULL}}}}, MERIT_UNLIKELY,
                          CLSID_LegacyAmFilterCategory, {L".fakesrc"});
  auto src = AddFake(0, SourceOf({{{kTypeA, GUID_NULL}}}));
  EXPECT_EQ(E_ABORT, graph_->Render(src->pin(0)));
  // The graph still reports the abort after Render has returned.
  EXPECT_EQ(S_FALSE, graph_->ShouldOperationContinue());
  EXPECT_EQ((Names{L"Src"}), FilterNames());
  EXPECT_EQ(0, CountersOf(3).created.load());  // nothing was tried after the abort
  EXPECT_EQ(0, CountersOf(4).created.load());

  // Here the source was added by the call itself, so taking the build back has to remove it too.
  // Only the filter the test added remains.
  EXPECT_EQ(E_ABORT, graph_->RenderFile(L"/x/a.fakesrc", nullptr));
  EXPECT_EQ((Names{L"Src"}), FilterNames());
  EXPECT_EQ(0, CountersOf(2).alive.load());
}

TEST_F(ConnectTest, NothingIsLeftAliveAfterSearchesThatBackedOut) {
  // Taken before the fakes are registered and the second graph exists, so the last check covers
  // all objects made in the block.
  const long before = zel_control::LiveComObjectCount();
  {
    FakeRegistration wrong(2, Converter(L"A2B", kTypeA, kTypeB), MERIT_PREFERRED);
    FakeRegistration decoder(3, Converter(L"A2C", kTypeA, kTypeC), MERIT_NORMAL);
    FakeRegistration renderer(4, Renderer(L"C renderer", kTypeC), MERIT_NORMAL);
    FakeRegistration source(5, {L"Fake source", {}, {{{kTypeA, GUID_NULL}}, {{kTypeD, GUID_NULL}}}}, MERIT_UNLIKELY,
                            CLSID_LegacyAmFilterCategory, {L".fakesrc"});
    // The test needs a graph it can destroy itself, since the fixture's graph_ outlives the test
    // body. Declared after the registrations, it is released before they are undone.
    ATL::CComPtr<IGraphBuilder> graph;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     reinterpret_cast<void**>(&graph)));
    // The A pin is rendered through A2C while the D pin finds nothing, so one call covers both a
    // kept chain and a search that backed out.
    ASSERT_EQ(VFW_S_PARTIAL_RENDER, graph->RenderFile(L"/x/a.fakesrc", nullptr));
    EXPECT_EQ(0, CountersOf(2).alive.load());
    EXPECT_EQ(1, CountersOf(3).alive.load());
  }
  // The graph is gone at this point, so even the filters that were rightly kept in it must have
  // been released.
  for (int kind : {2, 3, 4, 5}) EXPECT_EQ(0, CountersOf(kind).alive.load()) << kind;
  EXPECT_EQ(before, zel_control::LiveComObjectCount());
}

}  // namespace
}  // namespace zel_test
