// Pin connection: which type two pins agree on, refusals leaving both pins free, and what a
// connected pair reports (pins, types, allocator, enumeration).
#include "test_filters.h"

namespace {

using dsbase_test::Held;
using dsbase_test::OfferFilter;
using dsbase_test::SinkFilter;
using dsbase_test::VideoType;

// Connects a source filter's output pin to a sink filter's input pin and checks the type agreed
// on, the refusals and what the connected pins report. The filters are configured by lists of
// types they offer and accept, and Connect on the output pin does the negotiating. Interface
// pointers returned by the pins and enumerators carry a reference that the test must release. One
// test counts live objects around a whole connection to show that none is left over.
const GUID& A = MEDIASUBTYPE_RGB24;
const GUID& B = MEDIASUBTYPE_RGB32;
const GUID& C = MEDIASUBTYPE_YUY2;
const GUID& D = MEDIASUBTYPE_UYVY;

// One negotiation: what each side offers and accepts, the type passed to Connect, and the outcome.
// chosen matters only when connects is true.
struct NegotiationCase {
  const char* name;
  std::vector<GUID> offered;      // the output's types, in order
  std::vector<GUID> outAccepts;   // empty: the output takes any type
  std::vector<GUID> sinkOffers;   // the input's types, in order
  std::vector<GUID> sinkAccepts;
  const AM_MEDIA_TYPE* wanted;    // what Connect is asked for
  bool connects;
  GUID chosen;
};

TEST(ConnectionTest, NegotiationPicksTheFirstAcceptableType) {
  CMediaType partialC(&MEDIATYPE_Video);
  partialC.SetSubtype(&C);  // no format type: a pattern
  CMediaType fullB = VideoType(B);
  // With no type asked for, the input's offers are tried before the output's own list. In the
  // second row the input offers C, B and takes both, so C wins although the output lists A, B, C.
  // In the third D fails at the output and B follows. The pattern passes over A and B, leaving C.
  // The full type B connects although the output offers only A.
  const NegotiationCase cases[] = {
      {"own list, first the input takes", {A, B, C}, {}, {}, {B, C}, nullptr, true, B},
      {"the input's list comes first", {A, B, C}, {}, {C, B}, {B, C}, nullptr, true, C},
      {"input types the output refuses are skipped", {A, B}, {A, B}, {D, B}, {B, D}, nullptr, true, B},
      {"a pattern narrows the choice", {A, B, C}, {}, {}, {A, B, C}, &partialC, true, C},
      {"a full type is tried as it is", {A}, {}, {}, {A, B}, &fullB, true, B},
      {"nothing acceptable", {A, B}, {A, B}, {C}, {C, D}, nullptr, false, GUID_NULL},
  };
  for (const NegotiationCase& c : cases) {
    std::vector<CMediaType> offered;
    for (const GUID& g : c.offered) offered.push_back(VideoType(g));
    Held<OfferFilter> source(new OfferFilter(offered));
    source->accepts_ = c.outAccepts;
    Held<SinkFilter> sink(new SinkFilter());
    // The sink otherwise takes all types, so this must be cleared for its accept list to count.
    sink->acceptsAll_ = false;
    sink->accepts_ = c.sinkAccepts;
    for (const GUID& g : c.sinkOffers) sink->offers_.push_back(VideoType(g));

    HRESULT hr = source->Out()->Connect(sink->In(), c.wanted);
    ASSERT_EQ(SUCCEEDED(hr), c.connects) << c.name << " hr=" << std::hex << hr;
    if (!c.connects) {
      EXPECT_EQ(hr, VFW_E_NO_ACCEPTABLE_TYPES) << c.name;
      EXPECT_FALSE(source->Out()->IsConnected()) << c.name;
      EXPECT_FALSE(sink->In()->IsConnected()) << c.name;
      // A refused attempt must not leave an allocator behind on the output pin.
      EXPECT_EQ(source->Out()->PeekAllocator(), nullptr) << c.name;
      continue;
    }
    AM_MEDIA_TYPE mt{};
    ASSERT_EQ(sink->In()->ConnectionMediaType(&mt), S_OK);
    EXPECT_TRUE(mt.subtype == c.chosen) << c.name;
    // ConnectionMediaType fills mt with a copy. Only its format block is freed, since mt itself is
    // on the stack.
    FreeMediaType(mt);
    EXPECT_TRUE(*source->Out()->CurrentMediaType().Subtype() == c.chosen) << c.name;
    dsbase_test::Unlink(source->Out(), sink->In());
  }
}

TEST(ConnectionTest, ConnectedPinsReportEachOtherAndShareTheAllocator) {
  // Counted before the inner scope opens. The filters are destroyed where that scope closes, so
  // the comparison after it sees whatever outlived them.
  LONG baseline = CBaseObject::ObjectsActive();
  {
    Held<OfferFilter> source(new OfferFilter({VideoType(A)}));
    Held<SinkFilter> sink(new SinkFilter());
    IPin* out = source->Out();
    IPin* in = sink->In();

    // Connections are made from the output side only.
    EXPECT_EQ(in->Connect(out, nullptr), VFW_E_INVALID_DIRECTION);
    EXPECT_EQ(out->ReceiveConnection(in, &source->Out()->CurrentMediaType()), VFW_E_INVALID_DIRECTION);
    // Succeeds only if the two refused attempts above left both pins free.
    ASSERT_EQ(out->Connect(in, nullptr), S_OK);
    EXPECT_EQ(out->Connect(in, nullptr), VFW_E_ALREADY_CONNECTED);

    IPin* peer = nullptr;
    ASSERT_EQ(out->ConnectedTo(&peer), S_OK);
    EXPECT_EQ(peer, in);
    peer->Release();
    EXPECT_EQ(source->Out()->PeekAllocator(), sink->In()->PeekAllocator());  // the input's own pool

    PIN_INFO info{};
    ASSERT_EQ(in->QueryPinInfo(&info), S_OK);
    EXPECT_EQ(info.dir, PINDIR_INPUT);
    EXPECT_STREQ(info.achName, L"In");
    // The cast gives the IBaseFilter address of the sink, which is the interface pointer that
    // QueryPinInfo returns.
    EXPECT_EQ(info.pFilter, static_cast<IBaseFilter*>(sink.get()));
    // pFilter comes with a reference, and keeping it would hold the sink alive past the scope.
    info.pFilter->Release();

    IEnumPins* pins = nullptr;
    ASSERT_EQ(sink->EnumPins(&pins), S_OK);
    IPin* first = nullptr;
    ULONG fetched = 0;
    EXPECT_EQ(pins->Next(1, &first, &fetched), S_OK);
    EXPECT_EQ(first, in);
    first->Release();
    // The sink has one pin, so the second call is at the end: S_FALSE with nothing fetched. first
    // was already released and is not released again.
    EXPECT_EQ(pins->Next(1, &first, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    pins->Release();

    IPin* found = nullptr;
    ASSERT_EQ(sink->FindPin(L"In", &found), S_OK);
    EXPECT_EQ(found, in);
    found->Release();

    // Connections only change while stopped.
    ASSERT_EQ(sink->Pause(), S_OK);
    EXPECT_EQ(in->Disconnect(), VFW_E_NOT_STOPPED);
    ASSERT_EQ(sink->Stop(), S_OK);
    dsbase_test::Unlink(source->Out(), sink->In());
    EXPECT_EQ(out->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
    // The failed call also clears the pointer, which still held the earlier peer.
    EXPECT_EQ(peer, nullptr);
  }
  EXPECT_EQ(CBaseObject::ObjectsActive(), baseline);  // filters, pins, allocator all gone
}

TEST(ConnectionTest, MediaTypeEnumeratorWalksThePinsTypes) {
  Held<OfferFilter> source(new OfferFilter({VideoType(A), VideoType(B), VideoType(C)}));
  IEnumMediaTypes* types = nullptr;
  ASSERT_EQ(source->Out()->EnumMediaTypes(&types), S_OK);
  AM_MEDIA_TYPE* got[4] = {};
  ULONG fetched = 0;
  // Asking for four of three types gives S_FALSE but still delivers the three. Those belong to the
  // caller, and the loop below frees just the fetched ones.
  EXPECT_EQ(types->Next(4, got, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 3u);
  EXPECT_TRUE(got[0]->subtype == A);
  EXPECT_TRUE(got[2]->subtype == C);
  for (ULONG i = 0; i < fetched; ++i) DeleteMediaType(got[i]);
  EXPECT_EQ(types->Reset(), S_OK);
  // Skipping exactly to the end still succeeds. Only the step beyond it, on the next line, gives
  // S_FALSE.
  EXPECT_EQ(types->Skip(3), S_OK);
  EXPECT_EQ(types->Skip(1), S_FALSE);
  types->Release();
}

}  // namespace
