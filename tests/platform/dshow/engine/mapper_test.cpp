// The filter mapper (IFilterMapper2) and the system device enumerator (ICreateDevEnum) over the
// platform's filter registry and its device providers.
#include <ocidl.h>

#include "com/class_registry.h"
#include "control/dshow.h"
#include "dshow/device_moniker.h"
#include "engine_fixture.h"

namespace zel_test {
namespace {

// A category nobody registers anything in.
DEFINE_GUID(kEmptyCategory, 0x7A11CA7E, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01);
// Tests put their own entries in this category. Its last byte alone sets it apart from
// kEmptyCategory, which has to stay unused for the S_FALSE test to hold.
DEFINE_GUID(kDeviceCategory, 0x7A11CA7E, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02);

// Reads one moniker property as text and turns each way of failing into its own marker. A test can
// therefore expect "(missing)" for an absent property and still tell it from "(no bag)", where the
// storage itself could not be opened.
std::wstring Prop(IMoniker* m, const wchar_t* name) {
  ATL::CComPtr<IPropertyBag> bag;
  if (FAILED(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag)))) return L"(no bag)";
  VARIANT v;
  VariantInit(&v);
  if (FAILED(bag->Read(name, &v, nullptr))) return L"(missing)";
  // The text is copied into the string before VariantClear frees the BSTR it came from.
  std::wstring text = v.vt == VT_BSTR ? v.bstrVal : L"(not text)";
  VariantClear(&v);
  return text;
}

std::wstring DisplayName(IMoniker* m) {
  LPOLESTR name = nullptr;
  if (FAILED(m->GetDisplayName(nullptr, nullptr, &name))) return L"";
  std::wstring text = name;
  // GetDisplayName hands over a string from the COM task allocator, so the caller copies it and
  // frees it here.
  CoTaskMemFree(name);
  return text;
}

std::wstring GuidText(REFGUID g) {
  // A GUID in braces takes 38 characters plus the terminator, 39 in all, so 40 is enough for
  // StringFromGUID2.
  wchar_t text[40];
  StringFromGUID2(g, text, 40);
  return text;
}

// The friendly names an enumerator yields, in order.
std::vector<std::wstring> FriendlyNames(IEnumMoniker* e) {
  std::vector<std::wstring> names;
  for (;;) {
    // Declared inside the loop so that each Next writes into an empty pointer and the previous
    // moniker is released first.
    ATL::CComPtr<IMoniker> m;
    if (e->Next(1, &m, nullptr) != S_OK) break;
    names.push_back(Prop(m, L"FriendlyName"));
  }
  return names;
}

// Adds a filter mapper to the graph fixture. Match narrows its answers to the fakes, so that tests
// can compare whole ordered lists.
class MapperTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                     reinterpret_cast<void**>(&mapper_)));
  }
  void TearDown() override {
    // The mapper has to go before the base TearDown, which ends with CoUninitialize.
    mapper_ = nullptr;
    EngineTest::TearDown();
  }

  // The names EnumMatchingFilters answers for one input type (and optionally one output type).
  std::vector<std::wstring> Match(DWORD merit, GUID inMajor, GUID inSub, BOOL exact = FALSE, BOOL render = FALSE,
                                  const GUID* outMajor = nullptr) {
    // Types are passed as a flat array of major and subtype pairs, so two GUIDs make the single
    // type counted in the call below.
    GUID in[2] = {inMajor, inSub};
    GUID out[2] = {outMajor != nullptr ? *outMajor : GUID_NULL, GUID_NULL};
    ATL::CComPtr<IEnumMoniker> e;
    // Merit is a lower bound, and the TRUE after it says an input pin is required. The output
    // arguments are filled only when outMajor is given; otherwise the count is 0 and the array
    // null, so outputs play no part in the match.
    EXPECT_EQ(S_OK, mapper_->EnumMatchingFilters(&e, 0, exact, merit, TRUE, 1, in, nullptr, nullptr, render,
                                                 outMajor != nullptr, outMajor != nullptr ? 1 : 0,
                                                 outMajor != nullptr ? out : nullptr, nullptr, nullptr));
    // Stock filters with wildcard inputs (tees, the grabber) match too; look at the fakes only.
    std::vector<std::wstring> fakes;
    // EXPECT_EQ does not stop the function, so a failed call gets this far with no enumerator.
    if (e == nullptr) return fakes;
    for (const std::wstring& n : FriendlyNames(e)) {
      // rfind limited to position 0 is a prefix test. It is case sensitive: "fake D only" passes,
      // "Fake Camera" would not. A registration meant to be seen through Match needs a name that
      // starts this way.
      if (n.rfind(L"fake ", 0) == 0) fakes.push_back(n);
    }
    return fakes;
  }

  ATL::CComPtr<IFilterMapper2> mapper_;
};

// Four registrations differ in merit, input subtype and outputs, and each query changes one
// condition to show which of them drop out.
TEST_F(MapperTest, EnumMatchingFiltersByMeritTypeRenderAndExactness) {
  FakeRegistration normal(0, {L"fake A any normal", {{{kTypeA, GUID_NULL}}}, {{{kTypeB, GUID_NULL}}}}, MERIT_NORMAL);
  FakeRegistration preferred(1, {L"fake A odd preferred", {{{kTypeA, kOddSubtype}}}, {{{kTypeC, GUID_NULL}}}},
                             MERIT_PREFERRED);
  FakeRegistration unusable(2, {L"fake A renderer unusable", {{{kTypeA, GUID_NULL}}}, {}}, MERIT_DO_NOT_USE);
  FakeRegistration other(3, {L"fake D only", {{{kTypeD, GUID_NULL}}}, {}}, MERIT_PREFERRED);

  // The expected order is by falling merit, not by registration, since the normal filter was
  // registered before the preferred one. A merit equal to the bound still counts, so the
  // MERIT_DO_NOT_USE filter is listed here and disappears when the bound rises by one. "fake D
  // only" has high merit but the wrong major type.
  EXPECT_EQ((std::vector<std::wstring>{L"fake A odd preferred", L"fake A any normal", L"fake A renderer unusable"}),
            Match(MERIT_DO_NOT_USE, kTypeA, kOddSubtype));
  EXPECT_EQ((std::vector<std::wstring>{L"fake A odd preferred", L"fake A any normal"}),
            Match(MERIT_DO_NOT_USE + 1, kTypeA, kOddSubtype));
  // A registered wildcard does not count when an exact match is asked for.
  EXPECT_EQ((std::vector<std::wstring>{L"fake A odd preferred"}), Match(MERIT_DO_NOT_USE + 1, kTypeA, kOddSubtype, TRUE));
  // A wildcard in the request matches any registered subtype.
  EXPECT_EQ((std::vector<std::wstring>{L"fake A odd preferred", L"fake A any normal", L"fake A renderer unusable"}),
            Match(0, kTypeA, GUID_NULL));
  // With render set, only the type A fake without output pins is left. "fake D only" has no
  // outputs either, but it does not take type A.
  EXPECT_EQ((std::vector<std::wstring>{L"fake A renderer unusable"}), Match(0, kTypeA, GUID_NULL, FALSE, TRUE));
  // Asking for output type C leaves one filter: the normal one puts out type B and the unusable
  // one has no output.
  EXPECT_EQ((std::vector<std::wstring>{L"fake A odd preferred"}), Match(0, kTypeA, GUID_NULL, FALSE, FALSE, &kTypeC));
  // Type B is registered only as an output, and an output type must not satisfy a request for an
  // input.
  EXPECT_TRUE(Match(0, kTypeB, GUID_NULL).empty());
}

// Follows one moniker from the query through its properties and display name to a live filter of
// the right class.
TEST_F(MapperTest, MatchingMonikerDescribesAndCreatesTheFilter) {
  FakeRegistration fake(0, {L"A renderer", {{{kTypeA, kOddSubtype}}}, {}}, MERIT_NORMAL);
  GUID in[2] = {kTypeA, kOddSubtype};
  ATL::CComPtr<IEnumMoniker> e;
  // The exact flag keeps wildcard registrations out of the answer. The fake is then the only
  // match, which the first Next and the closing S_FALSE both rely on.
  ASSERT_EQ(S_OK, mapper_->EnumMatchingFilters(&e, 0, TRUE, 0, TRUE, 1, in, nullptr, nullptr, FALSE, FALSE, 0,
                                               nullptr, nullptr, nullptr));
  ATL::CComPtr<IMoniker> m;
  ASSERT_EQ(S_OK, e->Next(1, &m, nullptr));
  EXPECT_EQ(L"A renderer", Prop(m, L"FriendlyName"));
  EXPECT_EQ(GuidText(ClsidOf(0)), Prop(m, L"CLSID"));
  EXPECT_EQ(L"(missing)", Prop(m, L"DevicePath"));
  // A software filter's display name is built from its category and its class, both in braces,
  // with a backslash between them.
  EXPECT_EQ(L"@device:sw:" + GuidText(CLSID_LegacyAmFilterCategory) + L"\\" + GuidText(ClsidOf(0)), DisplayName(m));
  ATL::CComPtr<IBaseFilter> filter;
  ASSERT_EQ(S_OK, m->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter)));
  CLSID clsid{};
  // The class of the created object is compared with the registered one, because a successful bind
  // alone would not show that the right filter was made.
  filter->GetClassID(&clsid);
  EXPECT_TRUE(IsEqualGUID(ClsidOf(0), clsid));
  ATL::CComPtr<IMoniker> none;
  EXPECT_EQ(S_FALSE, e->Next(1, &none, nullptr));
}

// Registers a filter by hand through the mapper, finds it by the category of its output pin, then
// removes it and checks that it is gone.
TEST_F(MapperTest, RegisterFilterAndUnregisterFilterChangeWhatIsFound) {
  SpecOf(5) = {L"Capture-ish", {}, {{{kTypeC, GUID_NULL}}}};
  ASSERT_TRUE(zel_platform::RegisterComClass(ClsidOf(5), L"Capture-ish", CreateFnOf(5)));
  // The registration structures only point at each other, from reg to pin to types, so all three
  // must stay alive until RegisterFilter returns.
  const REGPINTYPES types[] = {{&kTypeC, &GUID_NULL}};
  REGFILTERPINS2 pin{};
  pin.dwFlags = REG_PINFLAG_B_OUTPUT;
  pin.nMediaTypes = 1;
  pin.lpMediaType = types;
  pin.clsPinCategory = &PIN_CATEGORY_CAPTURE;
  REGFILTER2 reg{};
  // Version 2 selects the cPins2 and rgPins2 members of the union, the form that can carry a pin
  // category.
  reg.dwVersion = 2;
  reg.dwMerit = MERIT_NORMAL;
  reg.cPins2 = 1;
  reg.rgPins2 = &pin;
  ATL::CComPtr<IMoniker> registered;
  // The pointer goes in null and comes back as the moniker of the new entry, whose properties can
  // be read at once.
  ASSERT_EQ(S_OK, mapper_->RegisterFilter(ClsidOf(5), L"Capture-ish", &registered, &CLSID_LegacyAmFilterCategory,
                                          nullptr, &reg));
  EXPECT_EQ(L"Capture-ish", Prop(registered, L"FriendlyName"));

  // Both searches ask for the same output type C, so a different answer can come only from the pin
  // category.
  auto findByOutputCategory = [&](const GUID& category) {
    GUID out[2] = {kTypeC, GUID_NULL};
    ATL::CComPtr<IEnumMoniker> e;
    // No match still means S_OK with an enumerator that yields nothing, which FriendlyNames needs
    // because it calls Next directly. CreateClassEnumerator differs: it answers S_FALSE and a null
    // pointer.
    EXPECT_EQ(S_OK, mapper_->EnumMatchingFilters(&e, 0, FALSE, 0, FALSE, 0, nullptr, nullptr, nullptr, FALSE, TRUE, 1,
                                                 out, nullptr, &category));
    return FriendlyNames(e);
  };
  EXPECT_EQ((std::vector<std::wstring>{L"Capture-ish"}), findByOutputCategory(PIN_CATEGORY_CAPTURE));
  EXPECT_TRUE(findByOutputCategory(PIN_CATEGORY_PREVIEW).empty());

  EXPECT_EQ(S_OK, mapper_->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, ClsidOf(5)));
  EXPECT_TRUE(findByOutputCategory(PIN_CATEGORY_CAPTURE).empty());
  // Removing the same filter twice must fail, which shows that the first call really took the
  // entry away.
  EXPECT_LT(mapper_->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, ClsidOf(5)), 0);
  // The class itself stays creatable: the mapper only registered the filter.
  EXPECT_TRUE(zel_platform::UnregisterComClass(ClsidOf(5)));
}

class DeviceEnumTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                     reinterpret_cast<void**>(&devices_)));
  }
  void TearDown() override {
    // Released ahead of the base TearDown for the same reason as the mapper: COM is shut down
    // there.
    devices_ = nullptr;
    EngineTest::TearDown();
  }
  ATL::CComPtr<ICreateDevEnum> devices_;
};

TEST_F(DeviceEnumTest, EmptyCategoryAnswersSFalseAndNoEnumerator) {
  // The pointer starts with a junk value so that the null check below proves the call cleared it,
  // not that it was never touched.
  IEnumMoniker* e = reinterpret_cast<IEnumMoniker*>(0x1);
  EXPECT_EQ(S_FALSE, devices_->CreateClassEnumerator(kEmptyCategory, &e, 0));
  EXPECT_EQ(nullptr, e);
  EXPECT_EQ(E_POINTER, devices_->CreateClassEnumerator(kEmptyCategory, nullptr, 0));
}

// One category is fed from two sources, a registered filter and a device provider, and both must
// come out of a single enumerator as monikers.
TEST_F(DeviceEnumTest, RegisteredFiltersAndProviderDevicesWithTheirProperties) {
  FakeRegistration compressor(0, {L"Fake Compressor", {{{kTypeA, GUID_NULL}}}, {{{kTypeB, GUID_NULL}}}},
                              MERIT_DO_NOT_USE, kDeviceCategory);
  // Only the spec is set for kind 1, with no FakeRegistration, so the camera can reach the
  // category through the provider alone.
  SpecOf(1) = {L"Fake Camera", {}, {{{kTypeC, GUID_NULL}}}};
  int binds = 0;
  // The provider and the bind function inside it refer to the local counter, so the provider must
  // be unregistered before this test returns.
  const int cookie = zel_platform::RegisterDeviceProvider(kDeviceCategory, [&binds] {
    zel_platform::DeviceEntry camera;
    camera.displayName = L"@device:pnp:\\\\?\\fake#cam#1";
    camera.friendlyName = L"Fake Camera";
    camera.clsid = ClsidOf(1);
    camera.devicePath = L"\\\\?\\fake#cam#1";
    camera.merit = MERIT_NORMAL;
    camera.bind = [&binds](REFIID riid, void** ppv) {
      ++binds;
      return MakeFake(1)->QueryInterface(riid, ppv);
    };
    return std::vector<zel_platform::DeviceEntry>{camera};
  });

  ATL::CComPtr<IEnumMoniker> e;
  ASSERT_EQ(S_OK, devices_->CreateClassEnumerator(kDeviceCategory, &e, 0));
  ATL::CComPtr<IMoniker> first, second, third;
  // Registered filters come before provider devices, and the checks below depend on that order.
  ASSERT_EQ(S_OK, e->Next(1, &first, nullptr));
  ASSERT_EQ(S_OK, e->Next(1, &second, nullptr));
  EXPECT_EQ(S_FALSE, e->Next(1, &third, nullptr));

  EXPECT_EQ(L"Fake Compressor", Prop(first, L"FriendlyName"));
  EXPECT_EQ(GuidText(ClsidOf(0)), Prop(first, L"CLSID"));
  EXPECT_EQ(L"(missing)", Prop(first, L"DevicePath"));
  EXPECT_EQ(L"@device:sw:" + GuidText(kDeviceCategory) + L"\\" + GuidText(ClsidOf(0)), DisplayName(first));

  EXPECT_EQ(L"Fake Camera", Prop(second, L"FriendlyName"));
  EXPECT_EQ(L"\\\\?\\fake#cam#1", Prop(second, L"DevicePath"));
  EXPECT_EQ(L"@device:pnp:\\\\?\\fake#cam#1", DisplayName(second));
  ATL::CComPtr<IBaseFilter> camera;
  ASSERT_EQ(S_OK, second->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&camera)));
  // Exactly one bind: listing the devices and reading their names and properties must not create a
  // filter, only BindToObject does.
  EXPECT_EQ(1, binds);

  // Only what is above MERIT_DO_NOT_USE when asked so.
  ATL::CComPtr<IEnumMoniker> usable;
  // The compressor sits exactly at MERIT_DO_NOT_USE and is left out, while the camera at
  // MERIT_NORMAL stays.
  ASSERT_EQ(S_OK, devices_->CreateClassEnumerator(kDeviceCategory, &usable, CDEF_MERIT_ABOVE_DO_NOT_USE));
  EXPECT_EQ((std::vector<std::wstring>{L"Fake Camera"}), FriendlyNames(usable));

  zel_platform::UnregisterDeviceProvider(cookie);
}

TEST_F(DeviceEnumTest, StockFiltersAreInTheirCategories) {
  ATL::CComPtr<IEnumMoniker> legacy;
  ASSERT_EQ(S_OK, devices_->CreateClassEnumerator(CLSID_LegacyAmFilterCategory, &legacy, 0));
  const auto names = FriendlyNames(legacy);
  for (const wchar_t* stock : {L"File Source (Async)", L"AVI Splitter", L"Sample Grabber", L"Null Renderer",
                               L"Video Renderer"}) {
    // The count must be exactly one, so a filter registered twice fails as surely as a missing
    // one. The comparison is of text, since the list holds std::wstring.
    EXPECT_EQ(1, std::count(names.begin(), names.end(), stock)) << stock;
  }
  ATL::CComPtr<IEnumMoniker> audio;
  ASSERT_EQ(S_OK, devices_->CreateClassEnumerator(CLSID_AudioRendererCategory, &audio, 0));
  const auto renderers = FriendlyNames(audio);
  EXPECT_EQ(1, std::count(renderers.begin(), renderers.end(), L"Default DirectSound Device"));
}

// Uses monikers added through the control surface, one ordinary and one whose property bag fails,
// and walks them twice with the same enumerator.
TEST_F(DeviceEnumTest, ControlSurfaceMonikersAndASecondPassAfterReset) {
  zel_control::CategoryMoniker plain;
  plain.friendlyName = L"Test Device";
  plain.devicePath = L"test-path";
  zel_control::CategoryMoniker broken;
  broken.friendlyName = L"Broken Device";
  broken.failingPropertyBag = true;
  const int a = zel_control::RegisterCategoryMoniker(kDeviceCategory, plain);
  const int b = zel_control::RegisterCategoryMoniker(kDeviceCategory, broken);

  ATL::CComPtr<IEnumMoniker> e;
  ASSERT_EQ(S_OK, devices_->CreateClassEnumerator(kDeviceCategory, &e, 0));
  std::vector<std::wstring> first;
  // The first pass records what was seen and rewinds; the second must see the same entries in the
  // same order. The comparison means something only in the second pass, because in the first both
  // lists are equal by assignment.
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<std::wstring> seen;
    // The moniker is released after each round because CComPtr expects to be empty when its
    // address is passed to Next.
    for (ATL::CComPtr<IMoniker> m; e->Next(1, &m, nullptr) == S_OK; m.Release()) {
      ATL::CComPtr<IPropertyBag> bag;
      const HRESULT hr = m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag));
      // The display name is read even when the bag fails, so the broken device still shows up by
      // name in the expected list.
      seen.push_back(DisplayName(m) + L"=" + (SUCCEEDED(hr) ? Prop(m, L"FriendlyName") + L"|" + Prop(m, L"CLSID") +
                                                                  L"|" + Prop(m, L"DevicePath")
                                                            : L"no bag"));
    }
    if (pass == 0) {
      first = seen;
      ASSERT_EQ(S_OK, e->Reset());
    }
    EXPECT_EQ(seen, first) << "pass " << pass;
  }
  EXPECT_EQ(first, (std::vector<std::wstring>{L"@device:test:Test Device=Test Device|(missing)|test-path",
                                              L"@device:test:Broken Device=no bag"}));
  // Without a CLSID or a bind, the moniker binds to nothing.
  ASSERT_EQ(S_OK, e->Reset());
  ATL::CComPtr<IMoniker> m;
  ASSERT_EQ(S_OK, e->Next(1, &m, nullptr));
  ATL::CComPtr<IBaseFilter> f;
  EXPECT_TRUE(FAILED(m->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&f))));
  zel_control::UnregisterCategoryMoniker(a);
  zel_control::UnregisterCategoryMoniker(b);
  IEnumMoniker* none = nullptr;
  // With both monikers unregistered the category is empty again and answers as one that never had
  // entries.
  EXPECT_EQ(S_FALSE, devices_->CreateClassEnumerator(kDeviceCategory, &none, 0));
}

}  // namespace
}  // namespace zel_test
