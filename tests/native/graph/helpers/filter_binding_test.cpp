/*
 * Drives the filter-lookup helpers against devices the tests describe as data, and checks the
 * returned code, the filter, its reference count and the printed text. A test fills the current
 * World with DeviceSpecs; the fixture registers a device enumerator and a filter mapper that read
 * that World. The helpers reach these through COM, walk monikers over the specs, read names from
 * property bags and bind, and each bind leaves its trace in the shared spec. World must therefore
 * be set before a helper runs. A second fixture repeats part of this through the platform's own
 * enumerator, and DMO lookup is tested alone.
 */
#include "graph/filter_binding.h"

#include <gtest/gtest.h>

#include <dmoreg.h>
#include <oleauto.h>
#include <wmcodecdsp.h>

#include <map>
#include <memory>

#include "com/class_registry.h"
#include "dshow/device_moniker.h"
#include "graph/debug.h"
#include "helper_fixture.h"
#include "support/temp_dir.h"

namespace {

using namespace helpers_test;
using zel_test::CaptureStdout;

// ---- A device world of our own --------------------------------------------------------------
// The helpers are tested against a device enumerator and filter mapper that this file puts in
// place of the platform's for the length of each test, so every matching and binding rule can
// be driven: devices without a DevicePath, devices that will not bind, property bags that
// cannot be had.

struct DeviceSpec {
  // What the property bag can answer, such as FriendlyName or DevicePath. A name left out here
  // makes Read fail, which is how a device without a DevicePath is made.
  std::map<std::wstring, std::wstring> properties;
  // False makes BindToObject fail, as for a device that is listed but in use.
  bool binds = true;
  bool storage = true;  // BindToStorage succeeds
  // What happened to it.
  int bindCalls = 0;
  IBaseFilter* bound = nullptr;  // identity of the last filter handed out (no reference)
};
using Devices = std::vector<std::shared_ptr<DeviceSpec>>;

// The property store of one device, read straight from its spec.
class PropertyBag : public ComObject<IPropertyBag> {
 public:
  explicit PropertyBag(std::shared_ptr<DeviceSpec> d) : device_(std::move(d)) {}
  STDMETHODIMP Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override {
    auto it = device_->properties.find(name);
    if (it == device_->properties.end()) return E_FAIL;
    value->vt = VT_BSTR;
    // The string is a fresh BSTR that passes to the caller with the VARIANT, so the spec's own
    // text is not touched when the caller clears it.
    value->bstrVal = SysAllocString(it->second.c_str());
    return S_OK;
  }
  STDMETHODIMP Write(LPCOLESTR, VARIANT*) override { return E_NOTIMPL; }

 private:
  std::shared_ptr<DeviceSpec> device_;
};

// One device as the enumerator or mapper lists it. A new moniker is made on each walk, but all of
// them share the spec, so bind counts add up across calls and the test can read them afterwards.
class DeviceMoniker : public ComObject<IMoniker> {
 public:
  explicit DeviceMoniker(std::shared_ptr<DeviceSpec> d) : device_(std::move(d)) {}
  STDMETHODIMP BindToObject(IBindCtx*, IMoniker*, REFIID riid, void** ppv) override {
    // Counted before the refusal below, so a device that will not bind still shows that it was
    // tried.
    ++device_->bindCalls;
    *ppv = nullptr;
    if (!device_->binds) return E_FAIL;
    // The local pointer drops its reference on return, leaving the caller with the one
    // QueryInterface added. ExpectBound's count of 1 depends on this.
    ATL::CComPtr<TestFilter> filter = MakeChainFilter(0, 1);
    HRESULT hr = filter->QueryInterface(riid, ppv);
    if (SUCCEEDED(hr)) device_->bound = static_cast<IBaseFilter*>(filter.p);
    return hr;
  }
  STDMETHODIMP BindToStorage(IBindCtx*, IMoniker*, REFIID riid, void** ppv) override {
    *ppv = nullptr;
    // A device with storage set to false is listed but has no readable name or path, which is a
    // different case from a bag that lacks a property.
    if (!device_->storage || !IsEqualGUID(riid, IID_IPropertyBag)) return E_FAIL;
    *ppv = static_cast<IPropertyBag*>(new PropertyBag(device_));
    return S_OK;
  }
  // The helpers need just the two Bind methods. The rest answer E_NOTIMPL, so a helper that starts
  // to use one of them gets an error and not a made-up result.
  STDMETHODIMP GetClassID(CLSID*) override { return E_NOTIMPL; }
  STDMETHODIMP IsDirty() override { return E_NOTIMPL; }
  STDMETHODIMP Load(IStream*) override { return E_NOTIMPL; }
  STDMETHODIMP Save(IStream*, BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
  STDMETHODIMP Reduce(IBindCtx*, DWORD, IMoniker**, IMoniker**) override { return E_NOTIMPL; }
  STDMETHODIMP ComposeWith(IMoniker*, BOOL, IMoniker**) override { return E_NOTIMPL; }
  STDMETHODIMP Enum(BOOL, IEnumMoniker**) override { return E_NOTIMPL; }
  STDMETHODIMP IsEqual(IMoniker*) override { return E_NOTIMPL; }
  STDMETHODIMP Hash(DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP IsRunning(IBindCtx*, IMoniker*, IMoniker*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTimeOfLastChange(IBindCtx*, IMoniker*, FILETIME*) override { return E_NOTIMPL; }
  STDMETHODIMP Inverse(IMoniker**) override { return E_NOTIMPL; }
  STDMETHODIMP CommonPrefixWith(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
  STDMETHODIMP RelativePathTo(IMoniker*, IMoniker**) override { return E_NOTIMPL; }
  STDMETHODIMP GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR*) override { return E_NOTIMPL; }
  STDMETHODIMP ParseDisplayName(IBindCtx*, IMoniker*, LPOLESTR, ULONG*, IMoniker**) override { return E_NOTIMPL; }
  STDMETHODIMP IsSystemMoniker(DWORD*) override { return E_NOTIMPL; }

 private:
  std::shared_ptr<DeviceSpec> device_;
};

// Enumerates a list of specs in the order given, which lets the tests say which device comes first
// and where a walk has to stop.
class MonikerWalk : public ComObject<IEnumMoniker> {
 public:
  explicit MonikerWalk(Devices devices) : devices_(std::move(devices)) {}
  STDMETHODIMP Next(ULONG c, IMoniker** out, ULONG* fetched) override {
    ULONG n = 0;
    while (n < c && pos_ < devices_.size()) out[n++] = new DeviceMoniker(devices_[pos_++]);
    if (fetched != nullptr) *fetched = n;
    // S_FALSE means fewer items than asked for. With two devices and c = 1, the first two calls
    // answer S_OK and the third answers S_FALSE with nothing fetched.
    return n == c ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG c) override {
    // May move past the end. Next compares the position with the size before it reads, so it then
    // returns no items.
    pos_ += c;
    return S_OK;
  }
  STDMETHODIMP Reset() override {
    pos_ = 0;
    return S_OK;
  }
  STDMETHODIMP Clone(IEnumMoniker**) override { return E_NOTIMPL; }

 private:
  Devices devices_;
  size_t pos_ = 0;
};

// Everything the two test doubles answer from, plus a record of how the mapper was last asked.
struct World {
  // GUID has no ordering of its own, so the map compares raw bytes. Any consistent order will do,
  // since the map is used for lookup by key.
  std::map<GUID, Devices, bool (*)(const GUID&, const GUID&)> categories{
      [](const GUID& a, const GUID& b) { return memcmp(&a, &b, sizeof(GUID)) < 0; }};
  // Given back for every mapper query whatever types are asked for. Whether the helper asked the
  // right question is checked through the fields below.
  Devices mapperAnswer;
  // EnumMatchingFilters' arguments, as last seen.
  BOOL exact = FALSE;
  DWORD merit = 0;
  BOOL inputNeeded = FALSE;
  // Starts as TRUE because the helper is expected to pass FALSE. The other flags start as FALSE
  // and are expected TRUE, so a query that never arrives fails the check.
  BOOL render = TRUE;
  BOOL outputNeeded = FALSE;
  DWORD inputTypeCount = 0;
  GUID inputType[2] = {};
};
// COM creates the enumerator and the mapper without arguments, so they can find the test's data
// just through this global.
World* world = nullptr;  // the world of the running test

class DeviceEnumerator : public ComObject<ICreateDevEnum> {
 public:
  STDMETHODIMP CreateClassEnumerator(REFCLSID category, IEnumMoniker** out, DWORD) override {
    *out = nullptr;
    auto it = world->categories.find(category);
    // A category with no devices answers S_FALSE with a null enumerator, as the platform's
    // enumerator does. A helper that tests only for failure would go on to use the null pointer.
    if (it == world->categories.end() || it->second.empty()) return S_FALSE;
    *out = new MonikerWalk(it->second);
    return S_OK;
  }
};

class Mapper : public ComObject<IFilterMapper2> {
 public:
  STDMETHODIMP CreateCategory(REFCLSID, DWORD, LPCWSTR) override { return E_NOTIMPL; }
  STDMETHODIMP UnregisterFilter(const CLSID*, LPCOLESTR, REFCLSID) override { return E_NOTIMPL; }
  STDMETHODIMP RegisterFilter(REFCLSID, LPCWSTR, IMoniker**, const CLSID*, LPCOLESTR, const REGFILTER2*) override {
    return E_NOTIMPL;
  }
  STDMETHODIMP EnumMatchingFilters(IEnumMoniker** out, DWORD, BOOL exact, DWORD merit, BOOL inputNeeded,
                                   DWORD inputTypes, const GUID* types, const REGPINMEDIUM*, const CLSID*,
                                   BOOL render, BOOL outputNeeded, DWORD, const GUID*, const REGPINMEDIUM*,
                                   const CLSID*) override {
    world->exact = exact;
    world->merit = merit;
    world->inputNeeded = inputNeeded;
    world->render = render;
    world->outputNeeded = outputNeeded;
    world->inputTypeCount = inputTypes;
    // Input types come as pairs of major type and subtype, so a count of 1 means two GUIDs, and
    // types[1] is the subtype of the first pair.
    if (inputTypes >= 1 && types != nullptr) {
      world->inputType[0] = types[0];
      world->inputType[1] = types[1];
    }
    *out = new MonikerWalk(world->mapperAnswer);
    return S_OK;
  }
};

// Returns a shared spec so that the test keeps hold of the same object the monikers change, and
// can read bindCalls and bound after the helper returns.
std::shared_ptr<DeviceSpec> Device(std::map<std::wstring, std::wstring> props, bool binds = true,
                                   bool storage = true) {
  auto d = std::make_shared<DeviceSpec>();
  d->properties = std::move(props);
  d->binds = binds;
  d->storage = storage;
  return d;
}

// Puts our enumerator and mapper in place of whatever the platform registered, and back.
class SwappedClass {
 public:
  SwappedClass(REFCLSID clsid, zel_platform::CreateInstanceFn fake) : clsid_(clsid) {
    original_ = zel_platform::FindComClass(clsid);
    // The friendly name has to be copied before the class is unregistered, because the destructor
    // needs it to register the original again.
    for (const auto& c : zel_platform::RegisteredComClasses()) {
      if (IsEqualGUID(c.clsid, clsid)) name_ = c.friendlyName;
    }
    zel_platform::UnregisterComClass(clsid);
    // A null creator leaves the class unregistered for the life of this object, which is how a
    // system without that class is played.
    if (fake != nullptr) zel_platform::RegisterComClass(clsid, L"test double", fake);
  }
  ~SwappedClass() {
    zel_platform::UnregisterComClass(clsid_);
    // If the class was not registered to begin with, it is left unregistered.
    if (original_ != nullptr) zel_platform::RegisterComClass(clsid_, name_.c_str(), original_);
  }

 private:
  CLSID clsid_;
  zel_platform::CreateInstanceFn original_ = nullptr;
  std::wstring name_;
};

// Swaps in both doubles around each test. GoogleTest builds a new fixture per test, so every test
// starts with an empty World.
class FilterBinding : public HelperTest {
 protected:
  void SetUp() override {
    HelperTest::SetUp();
    world = &world_;
    devices_ = std::make_unique<SwappedClass>(CLSID_SystemDeviceEnum, &zel_platform::CreateComInstance<DeviceEnumerator>);
    mapper_ = std::make_unique<SwappedClass>(CLSID_FilterMapper2, &zel_platform::CreateComInstance<Mapper>);
    // Several tests compare printed text, so debug output is on by default. Tests that want
    // silence, or messages that appear at any level, set it to 0 themselves.
    SetDebugLevel(1);
  }
  void TearDown() override {
    SetDebugLevel(0);
    mapper_.reset();
    devices_.reset();
    // Cleared after both doubles are unregistered, as they use the pointer without checking it.
    world = nullptr;
    HelperTest::TearDown();
  }

  World world_;
  std::unique_ptr<SwappedClass> devices_;
  std::unique_ptr<SwappedClass> mapper_;
};

// Runs a binding helper and checks its answer: the code, the bound device (null: no filter) and
// that the caller holds the one reference there is.
struct Outcome {
  HRESULT hr;
  IBaseFilter* filter;
  std::string printed;
};
template <class Fn>
Outcome Invoke(Fn fn) {
  // Neither start value is a valid answer. A helper that leaves the out pointer untouched keeps
  // 0x1 and fails the null checks, and a forgotten code would show as E_UNEXPECTED.
  Outcome o{E_UNEXPECTED, reinterpret_cast<IBaseFilter*>(0x1), ""};
  o.printed = CaptureStdout([&] { o.hr = fn(&o.filter); });
  return o;
}
void ExpectBound(const Outcome& o, const std::shared_ptr<DeviceSpec>& d, const char* what) {
  EXPECT_EQ(o.hr, S_OK) << what;
  ASSERT_NE(o.filter, nullptr) << what;
  // Compared before the release below. Once the only reference is gone, bound is a stale address
  // and must not be dereferenced.
  EXPECT_EQ(o.filter, d->bound) << what;
  EXPECT_EQ(Refs(o.filter), 1u) << what << ": the caller owns the only reference";
  o.filter->Release();
}

TEST_F(FilterBinding, GetDeviceFindsVideoByPathAndAudioByName) {
  auto cam = Device({{L"FriendlyName", L"USB Camera"}, {L"DevicePath", L"\\\\?\\usb#cam1"}});
  auto old = Device({{L"FriendlyName", L"Old Camera"}});
  auto busy = Device({{L"FriendlyName", L"Busy Camera"}}, false);
  // Placed last in the video list, so its message shows that a walk went through the whole
  // category. A walk that ends at an earlier match prints nothing about it.
  auto sealed = Device({{L"FriendlyName", L"Sealed"}}, true, false);
  auto mic = Device({{L"FriendlyName", L"Mic"}, {L"DevicePath", L"\\\\?\\mic"}}, false);
  auto line = Device({{L"FriendlyName", L"Line In"}});
  world_.categories[CLSID_VideoInputDeviceCategory] = {cam, old, busy, sealed};
  world_.categories[CLSID_AudioInputDeviceCategory] = {mic, line};

  ExpectBound(Invoke([](IBaseFilter** f) { return GetDevice(kDeviceVideo, L"\\\\?\\usb#cam1", f); }), cam, "by path");
  ExpectBound(Invoke([](IBaseFilter** f) { return GetDevice(kDeviceVideo, L"Old Camera", f); }), old, "no path");
  ExpectBound(Invoke([](IBaseFilter** f) { return GetDevice(kDeviceAudio, L"Line In", f); }), line, "audio");

  struct Case {
    const char* what;
    int kind;
    const wchar_t* name;
    HRESULT expected;
    std::string printed;
  };
  const std::string sealedLine = "GetDevice: Failed to retrieve device properties.\n";
  // A miss may come back as S_FALSE or as S_OK, so a caller has to look at the filter pointer and
  // not just at the code. E_FAIL is kept for a device that matched but would not bind.
  const Case misses[] = {
      {"a device with a path is not found by name", kDeviceVideo, L"USB Camera", S_FALSE, sealedLine},
      {"matched but busy", kDeviceVideo, L"Busy Camera", E_FAIL,
       "GetDevice: device not ready or busy - can't get Filter: \nBusy Camera\n"},
      {"audio ignores the path", kDeviceAudio, L"\\\\?\\mic", S_OK, ""},
      {"audio that will not bind", kDeviceAudio, L"Mic", E_FAIL,
       "GetDevice: device not ready or busy - can't get Filter: \nMic\n"},
      {"kinds other than 1 are video", 7, L"Line In", S_FALSE, sealedLine},
  };
  for (const Case& c : misses) {
    Outcome o = Invoke([&](IBaseFilter** f) { return GetDevice(c.kind, c.name, f); });
    EXPECT_EQ(o.hr, c.expected) << c.what;
    EXPECT_EQ(o.filter, nullptr) << c.what;
    EXPECT_EQ(o.printed, c.printed) << c.what;
  }
  // One bind each from the three successful lookups above. The misses must not have bound any of
  // these devices in passing.
  EXPECT_EQ(cam->bindCalls + old->bindCalls + line->bindCalls, 3);

  // The first audio device that binds; each refusal is reported whatever the debug level.
  SetDebugLevel(0);
  Outcome first = Invoke([](IBaseFilter** f) { return GetFirstAudioInputDevice(f); });
  // Mic comes first and refuses, giving this one message, and the walk goes on to Line In.
  // GetDevice, in contrast, gives up when its match will not bind.
  EXPECT_EQ(first.printed, "device not ready or busy - can't get dummy audio for asf ");
  ExpectBound(first, line, "first audio");
  world_.categories[CLSID_AudioInputDeviceCategory] = {};
  Outcome none = Invoke([](IBaseFilter** f) { return GetFirstAudioInputDevice(f); });
  EXPECT_EQ(none.hr, S_FALSE);
  EXPECT_EQ(none.filter, nullptr);
  Outcome empty = Invoke([](IBaseFilter** f) { return GetDevice(kDeviceAudio, L"Line In", f); });
  EXPECT_EQ(empty.hr, S_FALSE);
  EXPECT_EQ(empty.filter, nullptr);
}

TEST_F(FilterBinding, BindCompressorByNameAcceptsNamesGarbledAboveAscii) {
  auto broken = Device({{L"FriendlyName", L"Broken"}}, false);
  auto dv = Device({{L"FriendlyName", L"DV Video Encoder"}});
  auto accented = Device({{L"FriendlyName", L"Kodak\u00e9 Codec"}});
  auto allHigh = Device({{L"FriendlyName", L"\u00e9\u00e8"}});
  world_.categories[CLSID_VideoCompressorCategory] = {broken, dv, accented, allHigh};
  struct Case {
    const char* what;
    const wchar_t* name;
    int kind;
    std::shared_ptr<DeviceSpec> expected;  // null: nothing bound
  };
  // Characters above ASCII are skipped and the rest must agree over the length of the
  // FriendlyName. "Kodak? Codec" passes because only the sixth character differs and the device
  // has a non-ASCII one there. "xy" has the length of the two-accent name, but every position is
  // skipped, and no compared character means no match.
  const Case cases[] = {
      {"exact", L"DV Video Encoder", kCompressorVideo, dv},
      {"longer than the FriendlyName", L"DV Video Encoder (extra)", kCompressorVideo, dv},
      {"non-ASCII garbled in transit", L"Kodak? Codec", kCompressorVideo, accented},
      {"one ASCII character differs", L"DV Video Encodex", kCompressorVideo, nullptr},
      {"shorter than the FriendlyName", L"Kodak", kCompressorVideo, nullptr},
      {"nothing to compare is no match", L"xy", kCompressorVideo, nullptr},
      {"all above 'z', exact", L"\u00e9\u00e8", kCompressorVideo, allHigh},
      {"audio category is empty", L"DV Video Encoder", 1, nullptr},
  };
  SetDebugLevel(0);
  for (const Case& c : cases) {
    Outcome o = Invoke([&](IBaseFilter** f) { return BindCompressorByName(c.name, c.kind, f); });
    if (c.expected != nullptr) {
      ExpectBound(o, c.expected, c.what);
    } else {
      // No match is still S_OK here, so the null filter is the sole sign of it.
      EXPECT_EQ(o.hr, S_OK) << c.what;
      EXPECT_EQ(o.filter, nullptr) << c.what;
    }
    EXPECT_EQ(o.printed, "") << c.what;
  }
  // A compressor that will not bind ends the walk; the failure is printed at any level.
  Outcome o = Invoke([](IBaseFilter** f) { return BindCompressorByName(L"Broken", kCompressorVideo, f); });
  EXPECT_EQ(o.hr, S_OK);
  EXPECT_EQ(o.filter, nullptr);
  EXPECT_EQ(o.printed, "failed to bind compressor\n");
  // "Brokenness" matches "Broken" by the looser rule, as it is longer than the FriendlyName. The
  // message then lacks the newline it has for an exact match, which tells the two paths apart.
  Outcome relaxed = Invoke([](IBaseFilter** f) { return BindCompressorByName(L"Brokenness", kCompressorVideo, f); });
  EXPECT_EQ(relaxed.printed, "failed to bind compressor");
  // The two binds come from the exact name and the "(extra)" name in the table.
  EXPECT_EQ(dv->bindCalls, 2) << "the walk ended at the broken one both times";
}

TEST_F(FilterBinding, BindCategoryFilterAndFindMatchingFilter) {
  auto old = Device({{L"FriendlyName", L"Old Camera"}});
  auto busy = Device({{L"FriendlyName", L"Busy"}}, false);
  world_.categories[CLSID_VideoInputDeviceCategory] = {busy, old};
  ExpectBound(Invoke([](IBaseFilter** f) { return BindCategoryFilter(f, L"Old Camera", CLSID_VideoInputDeviceCategory); }),
              old, "category");
  // A matched device that refuses still gives S_OK. The printed error and the null filter carry
  // the failure.
  Outcome b = Invoke([](IBaseFilter** f) { return BindCategoryFilter(f, L"Busy", CLSID_VideoInputDeviceCategory); });
  EXPECT_EQ(b.hr, S_OK);
  EXPECT_EQ(b.filter, nullptr);
  EXPECT_EQ(b.printed, " - error: can't bind\n\n");
  Outcome e = Invoke([](IBaseFilter** f) { return BindCategoryFilter(f, L"Old Camera", CLSID_AudioCompressorCategory); });
  EXPECT_EQ(e.hr, S_OK);
  EXPECT_EQ(e.filter, nullptr);

  auto one = Device({{L"FriendlyName", L"Decoder One"}});
  auto two = Device({{L"FriendlyName", L"Decoder Two"}}, false);
  auto three = Device({{L"FriendlyName", L"Decoder Three"}});
  // Its name cannot be read, yet it takes a place in the count: the candidates are 0 to 3 in list
  // order, so skip 3 reaches this one and skip 4 runs off the end.
  auto nameless = Device({}, true, false);
  world_.mapperAnswer = {one, two, three, nameless};
  struct Case {
    const char* what;
    const wchar_t* name;
    int skip;
    std::shared_ptr<DeviceSpec> expected;
    std::string printed;
  };
  const std::string cantBind = "FindMatchingFilter - error: can't bind\n\n";
  // With a name, the name decides and skip has no effect. With a null name, skip picks the
  // candidate by position, and a refusal there ends the search without falling through to the
  // next.
  const Case cases[] = {
      {"by name, skip ignored", L"Decoder Three", 5, three, "desired filter found: Decoder Three\n"},
      {"by name, will not bind", L"Decoder Two", 0, nullptr, cantBind},
      {"first candidate", nullptr, 0, one, "testing: Decoder One\n"},
      {"second candidate will not bind", nullptr, 1, nullptr, "testing: Decoder Two\n" + cantBind},
      {"a nameless candidate counts and binds", nullptr, 3, nameless, ""},
      {"past the last candidate", nullptr, 4, nullptr, ""},
  };
  for (const Case& c : cases) {
    Outcome o = Invoke([&](IBaseFilter** f) { return FindMatchingFilter(f, MEDIATYPE_Video, MEDIASUBTYPE_RGB24, c.skip, c.name); });
    if (c.expected != nullptr) {
      ExpectBound(o, c.expected, c.what);
    } else {
      // Unlike the category helpers, this one reports every miss as a failure code.
      EXPECT_EQ(o.hr, E_FAIL) << c.what;
      EXPECT_EQ(o.filter, nullptr) << c.what;
    }
    EXPECT_EQ(o.printed, c.printed) << c.what;
  }
  EXPECT_EQ(three->bindCalls, 1) << "skip 1 stopped at the second candidate without trying the third";
  EXPECT_TRUE(world_.exact && world_.inputNeeded && world_.outputNeeded && !world_.render);
  // The merit passed to the mapper is a lower bound, so filters registered with this low merit are
  // candidates as well.
  EXPECT_EQ(world_.merit, static_cast<DWORD>(MERIT_DO_NOT_USE));
  EXPECT_EQ(world_.inputTypeCount, 1u);
  EXPECT_TRUE(IsEqualGUID(world_.inputType[0], MEDIATYPE_Video) && IsEqualGUID(world_.inputType[1], MEDIASUBTYPE_RGB24));
}

TEST_F(FilterBinding, WithoutADeviceEnumeratorOrMapper) {
  // Put the platform's own classes back first, then take them away.
  mapper_.reset();
  // Both resets must come before the assignments below. In an assignment the new SwappedClass is
  // built first and would save the test double as the original; then the old one's destructor
  // would register the platform's class again and undo the removal.
  devices_.reset();
  devices_ = std::make_unique<SwappedClass>(CLSID_SystemDeviceEnum, nullptr);
  mapper_ = std::make_unique<SwappedClass>(CLSID_FilterMapper2, nullptr);
  struct Case {
    const char* what;
    HRESULT (*call)(IBaseFilter**);
    HRESULT expected;
  };
  // GetDevice is the odd one out: without an enumerator it still answers a success code, while the
  // others fail, some with COM's own error and some with a plain E_FAIL.
  const Case cases[] = {
      {"compressor", [](IBaseFilter** f) { return BindCompressorByName(L"x", 0, f); }, E_FAIL},
      {"device: still a success code", [](IBaseFilter** f) { return GetDevice(0, L"x", f); }, S_FALSE},
      {"category", [](IBaseFilter** f) { return BindCategoryFilter(f, L"x", CLSID_VideoCompressorCategory); },
       REGDB_E_CLASSNOTREG},
      {"first audio", [](IBaseFilter** f) { return GetFirstAudioInputDevice(f); }, REGDB_E_CLASSNOTREG},
      {"mapper", [](IBaseFilter** f) { return FindMatchingFilter(f, MEDIATYPE_Video, GUID_NULL, 0, nullptr); }, E_FAIL},
  };
  for (const Case& c : cases) {
    Outcome o = Invoke(c.call);
    EXPECT_EQ(o.hr, c.expected) << c.what;
    EXPECT_EQ(o.filter, nullptr) << c.what;
  }
}

// The same helpers through the platform's own device enumerator, with devices joined through
// its provider extension point (as the virtual capture devices join).
class PlatformDevices : public HelperTest {};

TEST_F(PlatformDevices, GetDeviceAndCompressorsThroughThePlatformEnumerator) {
  // Precondition for the test: no double is swapped in here, so the platform's class has to be
  // registered.
  ASSERT_NE(zel_platform::FindComClass(CLSID_SystemDeviceEnum), nullptr);
  int binds = 0;
  // Counts through a reference to the test's local variable, so it may be called only while this
  // test is running.
  auto bindTestFilter = [&binds](REFIID riid, void** ppv) {
    ++binds;
    return MakeChainFilter(0, 1, {{MEDIATYPE_Video, MEDIASUBTYPE_RGB24}})->QueryInterface(riid, ppv);
  };
  auto refuse = [](REFIID, void** ppv) {
    *ppv = nullptr;
    return E_FAIL;
  };
  const int cameras = zel_platform::RegisterDeviceProvider(CLSID_VideoInputDeviceCategory, [&] {
    zel_platform::DeviceEntry a;
    a.friendlyName = L"Helper Cam";
    a.devicePath = L"\\\\?\\helper#cam#1";
    a.bind = bindTestFilter;
    zel_platform::DeviceEntry b;
    b.friendlyName = L"Helper Busy Cam";
    b.bind = refuse;
    return std::vector<zel_platform::DeviceEntry>{a, b};
  });
  const int codecs = zel_platform::RegisterDeviceProvider(CLSID_VideoCompressorCategory, [&] {
    zel_platform::DeviceEntry c;
    c.friendlyName = L"Helper Codec \u00e9";
    c.bind = bindTestFilter;
    return std::vector<zel_platform::DeviceEntry>{c};
  });

  IBaseFilter* f = nullptr;
  EXPECT_EQ(GetDevice(kDeviceVideo, L"\\\\?\\helper#cam#1", &f), S_OK);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(Refs(f), 1u);
  f->Release();
  // A non-null marker, so that the null check after the next call proves the helper cleared the
  // pointer itself.
  f = reinterpret_cast<IBaseFilter*>(0x1);
  EXPECT_TRUE(SUCCEEDED(GetDevice(kDeviceVideo, L"Helper Cam", &f))) << "a device with a path is known by it alone";
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(GetDevice(kDeviceVideo, L"Helper Busy Cam", &f), E_FAIL);
  EXPECT_EQ(f, nullptr);
  // The question mark stands where the registered name has its accented letter, so the looser name
  // match has to work on platform monikers too.
  EXPECT_EQ(BindCompressorByName(L"Helper Codec ?", kCompressorVideo, &f), S_OK);
  ASSERT_NE(f, nullptr);
  f->Release();
  // One for the camera found by path and one for the codec. The lookup by name of a camera with a
  // path must not bind it, and the busy camera has its own refusing function.
  EXPECT_EQ(binds, 2);

  zel_platform::UnregisterDeviceProvider(codecs);
  zel_platform::UnregisterDeviceProvider(cameras);
}

// A DMO is found by the beginning of its registered name, in its own category only.
TEST(FindDMOByName, MatchesAPrefixOfTheNameInTheCategory) {
  // No fixture prepares COM for this test. Any non-negative result is accepted, including S_FALSE
  // when the thread was already initialised, and each success needs the matching CoUninitialize at
  // the end.
  ASSERT_GE(CoInitializeEx(nullptr, COINIT_MULTITHREADED), 0);
  struct Case {
    const WCHAR* name;
    const GUID* category;
    const CLSID* expected;
  };
  // GUID_NULL stands for not found. The name asked for may be shorter than the registered one but
  // not longer, the reverse of BindCompressorByName, and case counts: "wmaudio encoder" finds
  // nothing. A null name is a miss, not an error.
  const Case cases[] = {
      {L"WMAudio Encoder DMO", &DMOCATEGORY_AUDIO_ENCODER, &CLSID_CWMAEncMediaObject},
      {L"WMAudio Encoder", &DMOCATEGORY_AUDIO_ENCODER, &CLSID_CWMAEncMediaObject},
      {L"WMAudio Decoder DMO", &DMOCATEGORY_AUDIO_DECODER, &CLSID_CWMADecMediaObject},
      {L"wmaudio encoder", &DMOCATEGORY_AUDIO_ENCODER, &GUID_NULL},
      {L"WMAudio Encoder DMO 2", &DMOCATEGORY_AUDIO_ENCODER, &GUID_NULL},
      {L"WMAudio Decoder DMO", &DMOCATEGORY_AUDIO_ENCODER, &GUID_NULL},
      {nullptr, &DMOCATEGORY_AUDIO_ENCODER, &GUID_NULL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name != nullptr ? c.name : L"(null)");
    EXPECT_TRUE(IsEqualGUID(*c.expected, FindDMOByName(c.name, *c.category)));
  }
  CoUninitialize();
}

}  // namespace
