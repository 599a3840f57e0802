// engine_fakes.h — filters with typed pins for the graph-building tests, and their
// registration in the platform's filter registry for the length of one test.
//
// A fake's output pins offer their media types in order and connect with the first one the
// peer accepts; its input pins accept what their types name (GUID_NULL: any). Kinds are
// described by a FakeSpec; FakeRegistration puts a kind into the registry (so intelligent
// connection and the mapper can find it) and takes it out again when it goes. The calls each
// fake receives are counted per kind so a test can see what was created and what stayed.
#pragma once

#include <atlbase.h>
#include <dshow.h>

#include <array>
#include <atomic>
#include <string>
#include <vector>

#include "com/com_object.h"
#include "dshow/filter_registry.h"
#include "support/idle_filter.h"

namespace zel_test {

// Major types no stock filter takes, so only the fakes of a test can match them.
DEFINE_GUID(kTypeA, 0x7A11A001, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01);
DEFINE_GUID(kTypeB, 0x7A11A001, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02);
DEFINE_GUID(kTypeC, 0x7A11A001, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03);
DEFINE_GUID(kTypeD, 0x7A11A001, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04);
// A subtype that no stock decoder or renderer takes.
DEFINE_GUID(kOddSubtype, 0x7A11A001, 0x0000, 0x4000, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10);

struct PinType {
  GUID major;
  GUID sub;
};

struct FakeSpec {
  std::wstring name;
  std::vector<std::vector<PinType>> inputs;   // one entry per input pin: the types it accepts
  std::vector<std::vector<PinType>> outputs;  // one entry per output pin: the types it offers
  HRESULT createResult = S_OK;                // a failure: creation fails with it
  bool abortOnConnect = false;                // an input pin calls IGraphBuilder::Abort as it connects
};

// Per kind: how many instances were created and how many are alive.
struct FakeCounters {
  std::atomic<int> created{0};
  std::atomic<int> alive{0};
};

constexpr int kMaxFakeKinds = 12;
FakeSpec& SpecOf(int kind);
FakeCounters& CountersOf(int kind);
CLSID ClsidOf(int kind);
// The create function of a kind (a CreateInstanceFn for the COM class registry).
zel_platform::CreateInstanceFn CreateFnOf(int kind);

class FakeTypedFilter;

class FakeTypedPin : public zel_platform::ComObject<IPin> {
 public:
  FakeTypedPin(FakeTypedFilter* owner, PIN_DIRECTION dir, std::wstring name, std::vector<PinType> types)
      : owner_(owner), dir_(dir), name_(std::move(name)), types_(std::move(types)) {}

  bool Accepts(const AM_MEDIA_TYPE& mt) const {
    for (const PinType& t : types_) {
      const bool major = IsEqualGUID(t.major, GUID_NULL) || IsEqualGUID(t.major, mt.majortype);
      const bool sub = IsEqualGUID(t.sub, GUID_NULL) || IsEqualGUID(t.sub, mt.subtype);
      if (major && sub) return true;
    }
    return false;
  }

  STDMETHODIMP Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override {
    if (pReceivePin == nullptr) return E_POINTER;
    if (peer_ != nullptr) return VFW_E_ALREADY_CONNECTED;
    for (const PinType& t : types_) {
      AM_MEDIA_TYPE mt{};
      mt.majortype = t.major;
      mt.subtype = t.sub;
      mt.formattype = FORMAT_None;
      if (pmt != nullptr && (!IsEqualGUID(pmt->majortype, mt.majortype) || !IsEqualGUID(pmt->subtype, mt.subtype))) continue;
      if (SUCCEEDED(pReceivePin->ReceiveConnection(this, &mt))) {
        peer_ = pReceivePin;
        connected_ = mt;
        return S_OK;
      }
    }
    return VFW_E_NO_ACCEPTABLE_TYPES;
  }
  STDMETHODIMP ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override {
    if (pConnector == nullptr || pmt == nullptr) return E_POINTER;
    if (peer_ != nullptr) return VFW_E_ALREADY_CONNECTED;
    if (!Accepts(*pmt)) return VFW_E_TYPE_NOT_ACCEPTED;
    AbortIfAsked();
    peer_ = pConnector;
    connected_ = *pmt;
    return S_OK;
  }
  STDMETHODIMP Disconnect() override {
    if (peer_ == nullptr) return S_FALSE;
    peer_ = nullptr;
    return S_OK;
  }
  STDMETHODIMP ConnectedTo(IPin** pPin) override {
    if (pPin == nullptr) return E_POINTER;
    *pPin = peer_;
    if (peer_ == nullptr) return VFW_E_NOT_CONNECTED;
    peer_->AddRef();
    return S_OK;
  }
  STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* pmt) override {
    if (peer_ == nullptr) return VFW_E_NOT_CONNECTED;
    *pmt = connected_;
    return S_OK;
  }
  STDMETHODIMP QueryPinInfo(PIN_INFO* pInfo) override;
  void AbortIfAsked();
  STDMETHODIMP QueryDirection(PIN_DIRECTION* pPinDir) override {
    *pPinDir = dir_;
    return S_OK;
  }
  STDMETHODIMP QueryId(LPWSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* pmt) override { return Accepts(*pmt) ? S_OK : S_FALSE; }
  STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
  STDMETHODIMP QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
  STDMETHODIMP EndOfStream() override { return S_OK; }
  STDMETHODIMP BeginFlush() override { return S_OK; }
  STDMETHODIMP EndFlush() override { return S_OK; }
  STDMETHODIMP NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

 private:
  FakeTypedFilter* owner_;
  PIN_DIRECTION dir_;
  std::wstring name_;
  std::vector<PinType> types_;
  ATL::CComPtr<IPin> peer_;
  AM_MEDIA_TYPE connected_{};
};

class FakeTypedFilter : public zel_test::IdleFilter<IFileSourceFilter> {
 public:
  explicit FakeTypedFilter(int kind);
  ~FakeTypedFilter() override;

  IPin* pin(size_t i) { return pins_.at(i); }
  int kind() const { return kind_; }
  IFilterGraph* graph() const { return graph_; }

  STDMETHODIMP GetClassID(CLSID* c) override {
    *c = ClsidOf(kind_);
    return S_OK;
  }
  STDMETHODIMP EnumPins(IEnumPins** pp) override;
  STDMETHODIMP FindPin(LPCWSTR, IPin**) override { return E_NOTIMPL; }
  STDMETHODIMP QueryFilterInfo(FILTER_INFO* info) override {
    wcsncpy(info->achName, name_.c_str(), MAX_FILTER_NAME - 1);
    info->achName[MAX_FILTER_NAME - 1] = 0;
    info->pGraph = graph_;
    if (graph_ != nullptr) graph_->AddRef();
    return S_OK;
  }
  STDMETHODIMP JoinFilterGraph(IFilterGraph* g, LPCWSTR name) override {
    graph_ = g;
    name_ = name != nullptr ? name : L"";
    return S_OK;
  }
  STDMETHODIMP QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }

  // IFileSourceFilter: a fake source "opens" any name.
  STDMETHODIMP Load(LPCOLESTR name, const AM_MEDIA_TYPE*) override {
    loaded_ = name != nullptr ? name : L"";
    return S_OK;
  }
  STDMETHODIMP GetCurFile(LPOLESTR*, AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  const std::wstring& loaded() const { return loaded_; }

 private:
  std::wstring loaded_;
  int kind_;
  std::vector<ATL::CComPtr<FakeTypedPin>> pins_;
  IFilterGraph* graph_ = nullptr;
  std::wstring name_;
};

// A fake of `kind` made directly (not through the registry), with the test's reference.
ATL::CComPtr<FakeTypedFilter> MakeFake(int kind);

// Puts a kind into the registry under its spec's name and merit; takes it out on destruction.
class FakeRegistration {
 public:
  FakeRegistration(int kind, FakeSpec spec, DWORD merit, REFCLSID category = CLSID_LegacyAmFilterCategory,
                   std::vector<std::wstring> extensions = {});
  ~FakeRegistration();
  FakeRegistration(const FakeRegistration&) = delete;
  FakeRegistration& operator=(const FakeRegistration&) = delete;

 private:
  int kind_;
};

}  // namespace zel_test
