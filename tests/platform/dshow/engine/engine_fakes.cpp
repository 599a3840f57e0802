// engine_fakes.cpp — see engine_fakes.h.
#include "engine_fakes.h"

#include <utility>

namespace zel_test {

namespace {

// Specs last for the whole process: a kind keeps its spec from test to test until something
// overwrites it, and a kind never described has an empty spec and so no pins.
std::array<FakeSpec, kMaxFakeKinds>& Specs() {
  static std::array<FakeSpec, kMaxFakeKinds> specs;
  return specs;
}

std::array<FakeCounters, kMaxFakeKinds>& Counters() {
  static std::array<FakeCounters, kMaxFakeKinds> counters;
  return counters;
}

class TypeEnum : public zel_platform::ComObject<IEnumMediaTypes> {
 public:
  explicit TypeEnum(std::vector<PinType> types, size_t pos = 0) : types_(std::move(types)), pos_(pos) {}
  // Each entry is a separate CoTaskMemAlloc block without a format block, which the caller frees.
  // Asking for 3 when 2 are left returns 2 and S_FALSE.
  STDMETHODIMP Next(ULONG c, AM_MEDIA_TYPE** pp, ULONG* fetched) override {
    ULONG n = 0;
    while (n < c && pos_ < types_.size()) {
      auto* mt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
      *mt = AM_MEDIA_TYPE{};
      mt->majortype = types_[pos_].major;
      mt->subtype = types_[pos_].sub;
      mt->formattype = FORMAT_None;
      ++pos_;
      pp[n++] = mt;
    }
    if (fetched != nullptr) *fetched = n;
    return n == c ? S_OK : S_FALSE;
  }
  // The position may pass the end: skipping 3 of 2 types leaves it at 3 with S_FALSE, and Next
  // then returns nothing until Reset.
  STDMETHODIMP Skip(ULONG c) override {
    pos_ += c;
    return pos_ <= types_.size() ? S_OK : S_FALSE;
  }
  STDMETHODIMP Reset() override {
    pos_ = 0;
    return S_OK;
  }
  STDMETHODIMP Clone(IEnumMediaTypes** pp) override {
    *pp = new TypeEnum(types_, pos_);
    return S_OK;
  }

 private:
  std::vector<PinType> types_;
  size_t pos_;
};


// The create signature has no parameter for the kind, so the kind is a template argument and each
// kind gets its own function.
template <int Kind>
HRESULT CreateFake(IUnknown* outer, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  // Failing before construction leaves both counters untouched.
  if (FAILED(SpecOf(Kind).createResult)) return SpecOf(Kind).createResult;
  FakeTypedFilter* f = new FakeTypedFilter(Kind);
  HRESULT hr = f->QueryInterface(riid, ppv);
  // Drops the creation reference. If the query failed this destroys the filter, so alive falls
  // back while created stays raised.
  f->Release();
  return hr;
}

template <int... K>
constexpr std::array<zel_platform::CreateInstanceFn, sizeof...(K)> CreateTable(std::integer_sequence<int, K...>) {
  return {&CreateFake<K>...};
}

// Indexed by kind: entry 3 is CreateFake<3>.
const auto kCreate = CreateTable(std::make_integer_sequence<int, kMaxFakeKinds>{});

}  // namespace

// A kind outside 0 to 11 throws std::out_of_range, here and in the other lookups by kind.
FakeSpec& SpecOf(int kind) { return Specs().at(kind); }
zel_platform::CreateInstanceFn CreateFnOf(int kind) { return kCreate.at(kind); }
FakeCounters& CountersOf(int kind) { return Counters().at(kind); }

CLSID ClsidOf(int kind) {
  CLSID c = {0x5A11F000, 0x1234, 0x4321, {0x9A, 0xBC, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}};
  // The last byte alone tells the kinds apart.
  c.Data4[7] = static_cast<unsigned char>(kind);
  return c;
}

STDMETHODIMP FakeTypedPin::QueryPinInfo(PIN_INFO* pInfo) {
  pInfo->pFilter = owner_;
  owner_->AddRef();
  pInfo->dir = dir_;
  wcsncpy(pInfo->achName, name_.c_str(), MAX_PIN_NAME - 1);
  // wcsncpy adds no terminator when the name fills the buffer.
  pInfo->achName[MAX_PIN_NAME - 1] = 0;
  return S_OK;
}

// ReceiveConnection calls this after accepting the type but before storing the peer, so the abort
// lands in mid-connection and the connection itself still succeeds.
void FakeTypedPin::AbortIfAsked() {
  if (!SpecOf(owner_->kind()).abortOnConnect || owner_->graph() == nullptr) return;
  ATL::CComPtr<IGraphBuilder> builder;
  if (SUCCEEDED(owner_->graph()->QueryInterface(IID_IGraphBuilder, reinterpret_cast<void**>(&builder)))) builder->Abort();
}

STDMETHODIMP FakeTypedPin::EnumMediaTypes(IEnumMediaTypes** ppEnum) {
  // Input pins offer nothing, as most do.
  *ppEnum = new TypeEnum(dir_ == PINDIR_OUTPUT ? types_ : std::vector<PinType>{});
  return S_OK;
}

// Pins are fixed here from the spec as it stands, so a spec must be set before its fake is made.
// abortOnConnect is read later, at each connection.
FakeTypedFilter::FakeTypedFilter(int kind) : kind_(kind) {
  const FakeSpec& spec = SpecOf(kind);
  int i = 0;
  for (const auto& types : spec.inputs) {
    pins_.emplace_back(new FakeTypedPin(this, PINDIR_INPUT, L"In" + std::to_wstring(i++), types));
    // The vector's pointer added its own reference; this drops the one from creation.
    pins_.back()->Release();
  }
  i = 0;
  for (const auto& types : spec.outputs) {
    pins_.emplace_back(new FakeTypedPin(this, PINDIR_OUTPUT, L"Out" + std::to_wstring(i++), types));
    pins_.back()->Release();
  }
  ++CountersOf(kind).created;
  ++CountersOf(kind).alive;
}

FakeTypedFilter::~FakeTypedFilter() { --CountersOf(kind_).alive; }

STDMETHODIMP FakeTypedFilter::EnumPins(IEnumPins** pp) {
  *pp = new zel_test::PinEnumerator(std::vector<ATL::CComPtr<IPin>>(pins_.begin(), pins_.end()));
  return S_OK;
}

ATL::CComPtr<FakeTypedFilter> MakeFake(int kind) {
  ATL::CComPtr<FakeTypedFilter> f;
  // Attach takes over the creation reference; plain assignment would add another and keep the fake
  // alive.
  f.Attach(new FakeTypedFilter(kind));
  return f;
}

FakeRegistration::FakeRegistration(int kind, FakeSpec spec, DWORD merit, REFCLSID category,
                                   std::vector<std::wstring> extensions)
    : kind_(kind) {
  // Only created restarts; alive still counts fakes left from earlier.
  CountersOf(kind).created = 0;
  zel_platform::RegisteredFilter f{ClsidOf(kind), spec.name, merit, category, {}, kCreate.at(kind), std::move(extensions), {}};
  for (const auto& in : spec.inputs) {
    zel_platform::RegisteredPin pin{false, spec.outputs.empty(), false, {}};
    for (const PinType& t : in) pin.types.push_back({t.major, t.sub});
    f.pins.push_back(pin);
  }
  for (const auto& out : spec.outputs) {
    zel_platform::RegisteredPin pin{true, false, false, {}};
    for (const PinType& t : out) pin.types.push_back({t.major, t.sub});
    f.pins.push_back(pin);
  }
  // Moved only after the name and pins were read, and before registering, so a fake created
  // through the registry finds its spec.
  SpecOf(kind) = std::move(spec);
  zel_platform::RegisterStockFilter(f);
}

// Spec and counters stay readable afterwards.
FakeRegistration::~FakeRegistration() { zel_platform::UnregisterStockFilter(ClsidOf(kind_)); }

}  // namespace zel_test
