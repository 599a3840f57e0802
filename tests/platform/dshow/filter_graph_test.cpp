// The graph manager as an object: its interfaces, the filter list, names, enumeration,
// connections and what releasing it frees.
#include "graph_fixture.h"

namespace zel_test {
namespace {

// Checks the graph manager through its public COM interfaces: filters are added, looked up,
// enumerated, connected and removed, and the answers are compared with what the fakes recorded.
// Filters whose exact AddFilter result matters are created and added by hand, since the fixture's
// Add accepts any success code. Whether two interface pointers belong to one object is decided by
// comparing their IUnknown pointers, which COM keeps constant for an object.
ATL::CComPtr<IUnknown> IdentityOf(IUnknown* p) {
  ATL::CComPtr<IUnknown> unk;
  p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unk));
  return unk;
}

TEST_F(GraphTest, AnswersEveryControlInterfaceWithOneIdentity) {
  struct Case {
    const char* name;
    const IID& iid;
  };
  const Case cases[] = {
      {"IFilterGraph", IID_IFilterGraph},   {"IGraphBuilder", IID_IGraphBuilder},
      {"IFilterGraph2", IID_IFilterGraph2}, {"IMediaControl", IID_IMediaControl},
      {"IMediaEvent", IID_IMediaEvent},     {"IMediaEventEx", IID_IMediaEventEx},
      {"IMediaSeeking", IID_IMediaSeeking}, {"IMediaPosition", IID_IMediaPosition},
      {"IMediaEventSink", IID_IMediaEventSink}, {"IMediaFilter", IID_IMediaFilter},
      {"IPersist", IID_IPersist},           {"IBasicAudio", IID_IBasicAudio},
      {"IVideoWindow", IID_IVideoWindow},   {"IBasicVideo", IID_IBasicVideo},
      {"IBasicVideo2", IID_IBasicVideo2},   {"IDispatch", IID_IDispatch},
  };
  ATL::CComPtr<IUnknown> identity = IdentityOf(graph_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ATL::CComPtr<IUnknown> face;
    ASSERT_EQ(S_OK, graph_->QueryInterface(c.iid, reinterpret_cast<void**>(&face)));
    ASSERT_NE(nullptr, face.p);
    EXPECT_EQ(identity.p, IdentityOf(face).p);
  }
  // Starts non-null so that the check below proves the failing call cleared it.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(E_NOINTERFACE, graph_->QueryInterface(IID_IBaseFilter, &none));
  EXPECT_EQ(nullptr, none);
}

// The first holder keeps the plain name and later ones get a space and a four-digit counter.
// VFW_S_DUPLICATE_NAME is a success code: the filter is in the graph, under a changed name.
TEST_F(GraphTest, DuplicateNamesGetNumberedSuffixes) {
  auto a = Add("a", Renderer(), L"Video Renderer");
  ATL::CComPtr<FakeFilter> b;
  // Attach takes over the reference the object is created with; constructing the pointer from the
  // raw address would add a second one and leak the filter.
  b.Attach(new FakeFilter("b", log_, Renderer()));
  ATL::CComPtr<FakeFilter> c;
  c.Attach(new FakeFilter("c", log_, Renderer()));
  EXPECT_EQ(VFW_S_DUPLICATE_NAME, graph_->AddFilter(b, L"Video Renderer"));
  EXPECT_EQ(VFW_S_DUPLICATE_NAME, graph_->AddFilter(c, L"Video Renderer"));
  EXPECT_EQ(L"Video Renderer", a->joinedName());
  EXPECT_EQ(L"Video Renderer 0001", b->joinedName());
  EXPECT_EQ(L"Video Renderer 0002", c->joinedName());

  const std::pair<const wchar_t*, FakeFilter*> lookups[] = {
      {L"Video Renderer", a}, {L"Video Renderer 0001", b}, {L"Video Renderer 0002", c}};
  for (const auto& [name, expected] : lookups) {
    ATL::CComPtr<IBaseFilter> found;
    ASSERT_EQ(S_OK, graph_->FindFilterByName(name, &found));
    EXPECT_EQ(static_cast<IBaseFilter*>(expected), found.p);
  }
  IBaseFilter* missing = reinterpret_cast<IBaseFilter*>(1);
  // This differs from a stored name only in case, so the lookup has to be case-sensitive.
  EXPECT_EQ(VFW_E_NOT_FOUND, graph_->FindFilterByName(L"video renderer", &missing));
  EXPECT_EQ(nullptr, missing);

  EXPECT_EQ(E_INVALIDARG, graph_->AddFilter(a, L"again"));  // already a member
  // The refused call must not reach JoinFilterGraph, which would have overwritten the name.
  EXPECT_EQ(a->joinedName(), L"Video Renderer");
}

// MAX_FILTER_NAME is 128 with the terminator, so 200 characters are cut to 127. The duplicate has
// to fit the same limit, so the 5 characters of its suffix leave 122 for the base name.
TEST_F(GraphTest, NamesAreCutToTheLimitAndGeneratedWhenMissing) {
  const std::wstring longName(200, L'x');
  auto first = Add("first", Renderer(), longName.c_str());
  ATL::CComPtr<FakeFilter> second;
  second.Attach(new FakeFilter("second", log_, Renderer()));
  EXPECT_EQ(VFW_S_DUPLICATE_NAME, graph_->AddFilter(second, longName.c_str()));
  EXPECT_EQ(std::wstring(MAX_FILTER_NAME - 1, L'x'), first->joinedName());
  EXPECT_EQ(static_cast<size_t>(MAX_FILTER_NAME - 1), second->joinedName().size());
  EXPECT_EQ(L" 0001", second->joinedName().substr(second->joinedName().size() - 5));

  ATL::CComPtr<FakeFilter> unnamed;
  unnamed.Attach(new FakeFilter("unnamed", log_, Renderer()));
  // With no base name the counter stands alone, without the leading space, and the result is plain
  // S_OK.
  EXPECT_EQ(S_OK, graph_->AddFilter(unnamed, nullptr));
  EXPECT_EQ(L"0001", unnamed->joinedName());
}

TEST_F(GraphTest, JoinsAndLeavesWithTheGraphsIdentity) {
  auto f = Add("f", Renderer());
  ASSERT_NE(nullptr, f->joinedGraph());
  EXPECT_EQ(IdentityOf(graph_).p, IdentityOf(f->joinedGraph()).p);

  EXPECT_EQ(S_OK, graph_->RemoveFilter(f));
  EXPECT_EQ(nullptr, f->joinedGraph());
  EXPECT_EQ(VFW_E_NOT_FOUND, graph_->RemoveFilter(f));
  ATL::CComPtr<IBaseFilter> gone;
  EXPECT_EQ(VFW_E_NOT_FOUND, graph_->FindFilterByName(L"f", &gone));
  // The whole log is compared, so removal from a stopped graph must not call Stop, and the second,
  // failing removal must not call the filter at all.
  EXPECT_EQ((std::vector<std::string>{"f:Join", "f:Leave"}), *log_);
}

TEST_F(GraphTest, EnumeratesNewestFirstAndNoticesChanges) {
  auto a = Add("a", Source());
  auto b = Add("b", Transform());
  auto c = Add("c", Renderer());
  ATL::CComPtr<IEnumFilters> e;
  ASSERT_EQ(S_OK, graph_->EnumFilters(&e));
  IBaseFilter* got[4] = {};
  ULONG fetched = 0;
  // Four are asked for and three exist, so three slots are filled and the result is S_FALSE.
  EXPECT_EQ(S_FALSE, e->Next(4, got, &fetched));
  ASSERT_EQ(3u, fetched);
  EXPECT_EQ(static_cast<IBaseFilter*>(c), got[0]);
  EXPECT_EQ(static_cast<IBaseFilter*>(b), got[1]);
  EXPECT_EQ(static_cast<IBaseFilter*>(a), got[2]);
  for (ULONG i = 0; i < fetched; ++i) got[i]->Release();

  ASSERT_EQ(S_OK, e->Reset());
  auto d = Add("d", Renderer());
  IBaseFilter* one = nullptr;
  // Adding d changed the list after the reset, so the enumerator refuses until it is reset again,
  // and then starts with d.
  EXPECT_EQ(VFW_E_ENUM_OUT_OF_SYNC, e->Next(1, &one, nullptr));
  ASSERT_EQ(S_OK, e->Reset());
  ASSERT_EQ(S_OK, e->Next(1, &one, nullptr));
  EXPECT_EQ(static_cast<IBaseFilter*>(d), one);
  one->Release();
}

TEST_F(GraphTest, ConnectDirectChecksAndRemovalDisconnects) {
  auto source = Add("source", Source());
  auto renderer = Add("renderer", Renderer());
  ATL::CComPtr<FakeFilter> outsider;
  outsider.Attach(new FakeFilter("outsider", log_, Renderer()));

  EXPECT_EQ(VFW_E_NOT_IN_GRAPH, graph_->ConnectDirect(source->pin(0), outsider->pin(0), nullptr));
  EXPECT_EQ(VFW_E_INVALID_DIRECTION, graph_->ConnectDirect(renderer->pin(0), source->pin(0), nullptr));
  ConnectPins(source->pin(0), renderer->pin(0));
  EXPECT_EQ(VFW_E_ALREADY_CONNECTED, graph_->Connect(source->pin(0), renderer->pin(0)));

  ATL::CComPtr<IPin> peer;
  ASSERT_EQ(S_OK, source->pin(0)->ConnectedTo(&peer));
  EXPECT_EQ(renderer->pin(0), peer.p);
  // Emptied first because the address-of operator below gives out the raw slot; writing over a
  // held pointer would lose its reference.
  peer = nullptr;

  EXPECT_EQ(S_OK, graph_->RemoveFilter(renderer));
  // A fake pin clears only its own side, so this passes only if the graph also disconnected the
  // pin of the filter that stayed.
  EXPECT_EQ(VFW_E_NOT_CONNECTED, source->pin(0)->ConnectedTo(&peer));
}

TEST_F(GraphTest, ConnectDirectRefusedWhileRunning) {
  auto source = Add("source", Source());
  auto renderer = Add("renderer", Renderer());
  ASSERT_GE(control_->Run(), 0);
  EXPECT_EQ(VFW_E_NOT_STOPPED, graph_->ConnectDirect(source->pin(0), renderer->pin(0), nullptr));
}

TEST_F(GraphTest, DispatchHasNoTypeLibrary) {
  ATL::CComPtr<IDispatch> dispatch;
  ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)));
  // The non-zero start shows that the count is zeroed even though the call fails.
  UINT count = 7;
  EXPECT_EQ(E_NOTIMPL, dispatch->GetTypeInfoCount(&count));
  EXPECT_EQ(0u, count);
}

TEST_F(GraphTest, AudioAndVideoControlWithoutRenderers) {
  ATL::CComPtr<IBasicAudio> audio;
  ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IBasicAudio, reinterpret_cast<void**>(&audio)));
  EXPECT_EQ(S_OK, audio->put_Volume(-2000));
  LONG volume = 0;
  EXPECT_EQ(S_OK, audio->get_Volume(&volume));
  EXPECT_EQ(-2000, volume);
  // Volume runs from -10000 to 0 in hundredths of a decibel, so -2000 is -20 dB, and 1 and -10001
  // lie just outside. A refused value must leave the stored one as it was.
  EXPECT_EQ(E_INVALIDARG, audio->put_Volume(1));
  EXPECT_EQ(E_INVALIDARG, audio->put_Volume(-10001));
  EXPECT_EQ(E_INVALIDARG, audio->put_Balance(10001));
  EXPECT_EQ(S_OK, audio->get_Volume(&volume));
  EXPECT_EQ(-2000, volume);

  ATL::CComPtr<IVideoWindow> window;
  ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&window)));
  LONG width = 0;
  // The graph answers the interface itself, but without a video renderer the calls on it fail.
  EXPECT_EQ(E_NOINTERFACE, window->get_Width(&width));
  ATL::CComPtr<IBasicVideo> video;
  ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IBasicVideo, reinterpret_cast<void**>(&video)));
  EXPECT_EQ(E_NOINTERFACE, video->GetVideoSize(&width, &width));
}

TEST_F(GraphTest, ReleaseFreesFiltersConnectionsAndQueuedEvents) {
  {
    // The enclosing scope drops the test's own filter references, so what remains are those of the
    // graph, of the connected pins on each other and of the queued event.
    auto source = Add("source", Source());
    auto renderer = Add("renderer", Renderer());
    ConnectPins(source->pin(0), renderer->pin(0));
    ASSERT_GE(control_->Run(), 0);
    // An event that holds a reference on a device is still queued when the graph goes.
    ASSERT_EQ(S_OK, zel_control::PostGraphEvent(graph_, EC_DEVICE_LOST,
                                                reinterpret_cast<LONG_PTR>(static_cast<IUnknown*>(static_cast<IBaseFilter*>(source.p))), 0));
    EXPECT_EQ(1, zel_control::PendingGraphEvents(graph_));
    EXPECT_EQ(liveGraphsAtStart_ + 1, zel_control::LiveFilterGraphCount());
  }
  ExpectAllReleased();
  // The last four entries are the teardown: both filters are stopped, renderer first, before
  // either leaves. The fixture's share of the log keeps it readable after the filters are gone.
  EXPECT_EQ((std::vector<std::string>{"renderer:Stop", "source:Stop", "renderer:Leave", "source:Leave"}),
            std::vector<std::string>(log_->end() - 4, log_->end()));
}

}  // namespace
}  // namespace zel_test
