/*
 * Runs the pin finders, the device tests and the filter adders on TestFilters wired up by hand,
 * with no real device. The PinFinders fixture puts a six-pin filter between two neighbours so that
 * one set of pins serves the lookups by direction, connection, type and name. Reference counts are
 * read before and after calls, so a finder that keeps or drops a reference shows up at the case
 * that did it. Filters used only for device tests stay outside the graph, while those for the
 * renderer, first-added and CLSID checks go into it.
 */
#include "graph/pin_lookup.h"

#include <gtest/gtest.h>

#include "com/class_registry.h"
#include "com/com_object.h"
#include "helper_fixture.h"

namespace {

using namespace helpers_test;

// Passed as the subtype when any subtype will do, so that only the major type decides.
constexpr GUID kNoSub = GUID_NULL;
// The FOURCC subtype "DVSD" (upper case), beside MEDIASUBTYPE_dvsd.
constexpr GUID kSubtypeDVSD = {0x44535644, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// A filter whose pins cover every case of the finders, in this enumeration order:
//   0 In0  input,  no types,           unconnected
//   1 In1  input,  video RGB24,        connected
//   2 Out0 output, audio PCM,          connected
//   3 Out1 output, video RGB24 + YUY2, unconnected
//   4 Out2 output, video RGB24,        connected
//   5 Out3 output, no types,           unconnected
class PinFinders : public HelperTest {
 protected:
  // The base SetUp has to run first, because Add needs the graph it creates. The six-pin filter
  // must also be added before its neighbours: FilterTests expects it to be the first filter added.
  void SetUp() override {
    HelperTest::SetUp();
    filter_ = Add(MakeFilter({{PINDIR_INPUT, L"In0", {}},
                              {PINDIR_INPUT, L"In1", {{MEDIATYPE_Video, MEDIASUBTYPE_RGB24}}},
                              {PINDIR_OUTPUT, L"Out0", {{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}}},
                              {PINDIR_OUTPUT, L"Out1", {{MEDIATYPE_Video, MEDIASUBTYPE_RGB24},
                                                        {MEDIATYPE_Video, MEDIASUBTYPE_YUY2}}},
                              {PINDIR_OUTPUT, L"Out2", {{MEDIATYPE_Video, MEDIASUBTYPE_RGB24}}},
                              {PINDIR_OUTPUT, L"Out3", {}}}),
                  L"Middle");
    upstream_ = Add(MakeChainFilter(0, 1), L"Up");
    downstream_ = Add(MakeChainFilter(2, 0), L"Down");
    // These three connections give pins 1, 2 and 4 their connected state and leave 0, 3 and 5
    // open. The expected pin numbers in the tests rest on exactly this split.
    Connect(upstream_->pin(0), filter_->pin(1));
    Connect(filter_->pin(2), downstream_->pin(0));
    Connect(filter_->pin(4), downstream_->pin(1));
  }
  // Borrowed pointers: the references are held in made_ until TearDown.
  TestFilter* filter_ = nullptr;
  TestFilter* upstream_ = nullptr;
  TestFilter* downstream_ = nullptr;
};

// Table-driven: each case calls one finder through a function pointer, then checks the result, the
// pin handed out and the counts of the filter and all its pins. Where several pins pass, the
// lowest position wins: pins 2 and 4 are both connected outputs, and 2 is expected.
TEST_F(PinFinders, EachFinderTakesTheFirstPinThatPassesAndHandsOutOneReference) {
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture; whatever they need
    // must be a constant or a parameter.
    HRESULT (*find)(IBaseFilter*, IPin**);
    int expectedPin;  // -1: nothing passes
  };
  const Case cases[] = {
      {"connected input", [](IBaseFilter* f, IPin** p) { return GetConnectedPin(f, PINDIR_INPUT, p); }, 1},
      {"unconnected input", [](IBaseFilter* f, IPin** p) { return GetUnconnectedPin(f, PINDIR_INPUT, p); }, 0},
      {"connected output", [](IBaseFilter* f, IPin** p) { return GetConnectedPin(f, PINDIR_OUTPUT, p); }, 2},
      {"unconnected output", [](IBaseFilter* f, IPin** p) { return GetUnconnectedPin(f, PINDIR_OUTPUT, p); }, 3},
      {"connected video, any subtype",
       [](IBaseFilter* f, IPin** p) { return GetConnectedPinByType(f, PINDIR_OUTPUT, p, MEDIATYPE_Video, kNoSub); }, 4},
      {"connected YUY2: the only YUY2 pin is open",
       [](IBaseFilter* f, IPin** p) {
         return GetConnectedPinByType(f, PINDIR_OUTPUT, p, MEDIATYPE_Video, MEDIASUBTYPE_YUY2);
       },
       -1},
      {"open YUY2 matches the second type of a pin",
       [](IBaseFilter* f, IPin** p) {
         // Pin 3 lists RGB24 first and YUY2 second. A finder that looked only at the first type
         // would pass it over and end at the untyped pin 5.
         return GetUnconnectedPinByType(f, PINDIR_OUTPUT, p, MEDIATYPE_Video, MEDIASUBTYPE_YUY2);
       },
       3},
      {"open audio: the PCM pin is connected, the untyped pin is taken",
       [](IBaseFilter* f, IPin** p) { return GetUnconnectedPinByType(f, PINDIR_OUTPUT, p, MEDIATYPE_Audio, kNoSub); },
       5},
      {"open input of any type: the untyped input",
       [](IBaseFilter* f, IPin** p) { return GetUnconnectedPinByType(f, PINDIR_INPUT, p, MEDIATYPE_Video, kNoSub); },
       0},
      {"connected stream: an untyped pin never counts as connected by type",
       [](IBaseFilter* f, IPin** p) { return GetConnectedPinByType(f, PINDIR_OUTPUT, p, MEDIATYPE_Stream, kNoSub); },
       -1},
      {"by name, any direction", [](IBaseFilter* f, IPin** p) { return GetPinByName(f, p, L"Out2"); }, 4},
      {"by name is case-sensitive", [](IBaseFilter* f, IPin** p) { return GetPinByName(f, p, L"out2"); }, -1},
      {"by name is the whole name", [](IBaseFilter* f, IPin** p) { return GetPinByName(f, p, L"Out"); }, -1},
  };
  // Baselines are taken before any finder runs. Every case is compared with the same numbers, so
  // the cases must leave the counts as they found them.
  const ULONG filterRefs = Refs(filter_->GetUnknown());
  std::vector<ULONG> pinRefs;
  for (size_t i = 0; i < filter_->pinCount(); ++i) pinRefs.push_back(Refs(filter_->pin(i)->GetUnknown()));

  for (const Case& c : cases) {
    IPin* found = reinterpret_cast<IPin*>(0x1);  // must be overwritten on every path
    const HRESULT hr = c.find(filter_, &found);
    if (c.expectedPin < 0) {
      EXPECT_EQ(hr, E_FAIL) << c.what;
      EXPECT_EQ(found, nullptr) << c.what;
    } else {
      // Must stop the test on failure: found could still hold the 0x1 marker, and the Release
      // below would then call through it.
      ASSERT_EQ(hr, S_OK) << c.what;
      IPin* expected = filter_->pin(c.expectedPin);
      EXPECT_EQ(found, expected) << c.what;
      EXPECT_EQ(Refs(expected), pinRefs[c.expectedPin] + 1) << c.what << ": one reference for the caller";
      // Gives back the caller's reference, which brings the pin to its baseline again for the loop
      // below.
      if (found != nullptr) found->Release();
    }
    EXPECT_EQ(Refs(filter_->GetUnknown()), filterRefs) << c.what << ": the filter given was not released";
    // All pins are compared, not just the one found, because a finder also obtains the pins it
    // walks past and has to release them.
    for (size_t i = 0; i < filter_->pinCount(); ++i) {
      EXPECT_EQ(Refs(filter_->pin(i)->GetUnknown()), pinRefs[i]) << c.what << ": pin " << i;
    }
  }
}

// A failed enumeration comes back as its own error code, distinct from the E_FAIL that means no
// pin passed. A null filter or null result pointer gives E_POINTER.
TEST_F(PinFinders, EnumerationFailureAndNullArguments) {
  filter_->enumPinsResult = E_OUTOFMEMORY;
  IPin* found = nullptr;
  EXPECT_EQ(GetConnectedPin(filter_, PINDIR_OUTPUT, &found), E_OUTOFMEMORY);
  EXPECT_EQ(GetUnconnectedPinByType(filter_, PINDIR_INPUT, &found, MEDIATYPE_Video, kNoSub), E_OUTOFMEMORY);
  EXPECT_EQ(found, nullptr);
  // Enumeration works again from here, so the E_POINTER results below cannot be mixed up with the
  // forced failure.
  filter_->enumPinsResult = S_OK;
  EXPECT_EQ(GetUnconnectedPin(nullptr, PINDIR_OUTPUT, &found), E_POINTER);
  EXPECT_EQ(GetConnectedPin(filter_, PINDIR_OUTPUT, nullptr), E_POINTER);
}

TEST_F(PinFinders, FilterTests) {
  // The output offers only the upper-case subtype and the lower-case one sits on the input, so a
  // positive answer proves that the upper-case spelling is accepted on an output.
  auto dv = Keep(MakeFilter({{PINDIR_INPUT, L"In", {{MEDIATYPE_Video, MEDIASUBTYPE_dvsd}}},
                             {PINDIR_OUTPUT, L"Out", {{MEDIATYPE_Video, kSubtypeDVSD}}}}));
  auto dvInputOnly = Keep(MakeFilter({{PINDIR_INPUT, L"In", {{MEDIATYPE_Video, MEDIASUBTYPE_dvsd}}},
                                      {PINDIR_OUTPUT, L"Out", {{MEDIATYPE_Video, MEDIASUBTYPE_RGB24}}}}));
  EXPECT_TRUE(IsDVDevice(dv));
  EXPECT_FALSE(IsDVDevice(dvInputOnly)) << "only output pins count";
  EXPECT_FALSE(IsDVDevice(nullptr));

  // Pin V offers MPEG-2 as its second type, under the stream major type, so the whole type list
  // has to be searched.
  auto mpeg = Keep(MakeFilter({{PINDIR_OUTPUT, L"V", {{MEDIATYPE_Video, MEDIASUBTYPE_RGB24},
                                                      {MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM}}},
                               {PINDIR_OUTPUT, L"A", {{MEDIATYPE_Audio, MEDIASUBTYPE_MPEG2_VIDEO}}}}));
  EXPECT_TRUE(PinOffersMpeg2(mpeg->pin(0)));
  EXPECT_FALSE(PinOffersMpeg2(mpeg->pin(1))) << "MPEG-2 video under an audio major type";
  EXPECT_FALSE(PinOffersMpeg2(nullptr));
  // A device offers MPEG-2 through an output pin only; the audio pin alone does not count.
  EXPECT_EQ(FilterOffersMpeg2(mpeg), S_OK);
  auto mpegInputOnly = Keep(MakeFilter({{PINDIR_INPUT, L"In", {{MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM}}},
                                        {PINDIR_OUTPUT, L"A", {{MEDIATYPE_Audio, MEDIASUBTYPE_MPEG2_VIDEO}}}}));
  EXPECT_EQ(FilterOffersMpeg2(mpegInputOnly), E_FAIL);
  EXPECT_EQ(FilterOffersMpeg2(nullptr), E_FAIL);
  // Unlike the pin finders, this test does not pass the enumeration error on but folds it into
  // E_FAIL.
  mpeg->enumPinsResult = E_OUTOFMEMORY;
  EXPECT_EQ(FilterOffersMpeg2(mpeg), E_FAIL) << "pins that cannot be enumerated offer nothing";

  EXPECT_FALSE(HasVideoRenderer(graph_));
  // Contains the words Video Renderer but does not begin with them; a search anywhere in the name
  // would count it.
  Add(MakeChainFilter(1, 0), L"Enhanced Video Renderer");
  EXPECT_FALSE(HasVideoRenderer(graph_));
  // Begins with the words and carries a number after them, so comparing the whole name would miss
  // it.
  Add(MakeChainFilter(1, 0), L"Video Renderer 0002");
  EXPECT_TRUE(HasVideoRenderer(graph_));

  // Filters went in as Middle, Up, Down, ...: the first added is Middle.
  const ULONG refs = Refs(filter_->GetUnknown());
  // The result is a raw pointer with a reference of its own, which the caller must release. The
  // filters added since then do not change the answer.
  IBaseFilter* first = GetFirstAddedFilter(graph_);
  EXPECT_EQ(first, static_cast<IBaseFilter*>(filter_));
  EXPECT_EQ(Refs(filter_->GetUnknown()), refs + 1);
  if (first != nullptr) first->Release();
  EXPECT_EQ(GetFilterName(upstream_), L"Up");

  ATL::CComPtr<IGraphBuilder> empty;
  ASSERT_EQ(empty.CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER), S_OK);
  EXPECT_EQ(GetFirstAddedFilter(empty), nullptr);
}

// A creatable filter for the CLSID-based adders, reporting its own name.
constexpr CLSID kNamedFilterClsid = {0x6A1B3C2D, 0x41F0, 0x4E7B, {0x9A, 0x11, 0x5C, 0x0E, 0x7D, 0x2B, 0x60, 0x01}};
// Gives a name before it joins a graph, which lets the test see where AddFilterFromClsid, which is
// passed no name, takes one from.
class NamedFilter : public TestFilter {
 public:
  NamedFilter() : TestFilter({{PINDIR_INPUT, L"In", {}}}) {}
  STDMETHODIMP QueryFilterInfo(FILTER_INFO* info) override {
    HRESULT hr = TestFilter::QueryFilterInfo(info);
    // Written after the base call so that the base cannot overwrite it. Once the filter is in a
    // graph the base's answer stands, which is how the name Chosen can be read back.
    if (!inGraph()) wcscpy(info->achName, L"Self Named");
    return hr;
  }
};

TEST_F(PinFinders, AddingFiltersByClsid) {
  // The class must be registered before either adder can create it by CLSID.
  ASSERT_TRUE(zel_platform::RegisterComClass(kNamedFilterClsid, L"Self Named",
                                             &zel_platform::CreateComInstance<NamedFilter>));
  IBaseFilter* added = nullptr;
  EXPECT_EQ(AddFilterByCLSID(graph_, L"Chosen", kNamedFilterClsid, &added), S_OK);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(GetFilterName(added), L"Chosen");
  added->Release();

  added = nullptr;
  // The string spells kNamedFilterClsid, so this creates the same class as above, now under its
  // own name.
  EXPECT_EQ(AddFilterFromClsid(graph_, L"{6A1B3C2D-41F0-4E7B-9A11-5C0E7D2B6001}", &added), S_OK);
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(GetFilterName(added), L"Self Named");
  added->Release();

  // The word none counts as success with nothing added, and the result pointer is not written. A
  // caller must therefore initialise it and not rely on S_OK alone.
  IBaseFilter* untouched = reinterpret_cast<IBaseFilter*>(0x1);
  EXPECT_EQ(AddFilterFromClsid(graph_, L"none", &untouched), S_OK);
  EXPECT_EQ(untouched, reinterpret_cast<IBaseFilter*>(0x1));

  // A malformed string, by contrast, fails and clears the result pointer.
  added = reinterpret_cast<IBaseFilter*>(0x1);
  EXPECT_EQ(AddFilterFromClsid(graph_, L"not a clsid", &added), CO_E_CLASSSTRING);
  EXPECT_EQ(added, nullptr);
  EXPECT_EQ(AddFilterByCLSID(graph_, L"x", GUID_NULL, &added), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(added, nullptr);
  // Both filters are still there although the test has released its references, since the graph
  // holds its own.
  EXPECT_TRUE(Names().count(L"Chosen") == 1 && Names().count(L"Self Named") == 1);
  zel_platform::UnregisterComClass(kNamedFilterClsid);
}

}  // namespace
