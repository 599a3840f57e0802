// device_moniker.cpp — see device_moniker.h.
#include "dshow/device_moniker.h"

#include <ocidl.h>

#include <map>
#include <mutex>
#include <utility>

#include "com/com_object.h"
#include "dshow/filter_registry.h"

namespace zel_platform {

namespace {

// Turns registered filters and the devices of provider callbacks into COM monikers. DevicesOf
// gathers plain entries for a category, MakeDeviceMoniker wraps one entry in a moniker, and
// MakeMonikerEnumerator walks a list of them. Work is put off until a client asks: BindToObject
// creates the filter, and BindToStorage builds a fresh property bag from the entry. The shared
// mutable state is the provider table and each enumerator's position, both under a mutex; monikers
// and bags hold const data and need none.
struct ProviderTable {
  std::mutex lock;
  int nextCookie = 1;
  struct Entry {
    int cookie;
    CLSID category;
    DeviceProvider provider;
  };
  std::vector<Entry> entries;  // registration order
};

// The table is built on first call, which C++ makes thread-safe, so a provider can register even
// during static initialisation of another source file.
ProviderTable& Providers() {
  static ProviderTable table;
  return table;
}

std::wstring GuidText(REFGUID guid) {
  // A GUID in braces takes 38 characters plus the terminator, 39 in all, so 40 is enough.
  wchar_t text[40] = {};
  StringFromGUID2(guid, text, 40);
  return text;
}

// A read-only bag of text properties.
class DevicePropertyBag : public ComObject<IPropertyBag> {
 public:
  explicit DevicePropertyBag(std::map<std::wstring, std::wstring> values) : values_(std::move(values)) {}

  STDMETHODIMP Read(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog*) override {
    if (pszPropName == nullptr || pVar == nullptr) return E_POINTER;
    // Names match exactly, case included.
    auto it = values_.find(pszPropName);
    // The value is not there: what the registry answers for a missing value.
    if (it == values_.end()) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    // The caller must set vt before the call: VT_EMPTY accepts what is stored, VT_BSTR asks for
    // text, and other types are refused without conversion.
    if (pVar->vt != VT_EMPTY && pVar->vt != VT_BSTR) return E_INVALIDARG;  // only text is kept
    // The caller owns this copy and frees it, for example with VariantClear.
    BSTR text = SysAllocString(it->second.c_str());
    if (text == nullptr) return E_OUTOFMEMORY;
    pVar->vt = VT_BSTR;
    pVar->bstrVal = text;
    return S_OK;
  }
  STDMETHODIMP Write(LPCOLESTR, VARIANT*) override { return E_ACCESSDENIED; }

 private:
  const std::map<std::wstring, std::wstring> values_;
};

class DeviceMoniker : public ComObject<IMoniker> {
 public:
  explicit DeviceMoniker(DeviceEntry entry) : entry_(std::move(entry)) {}

  // IPersist / IPersistStream: a device moniker is not saved.
  STDMETHODIMP GetClassID(CLSID* pClassID) override {
    if (pClassID == nullptr) return E_POINTER;
    *pClassID = GUID_NULL;
    return E_NOTIMPL;
  }
  STDMETHODIMP IsDirty() override { return S_FALSE; }
  STDMETHODIMP Load(IStream*) override { return E_NOTIMPL; }
  STDMETHODIMP Save(IStream*, BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }

  STDMETHODIMP BindToObject(IBindCtx*, IMoniker*, REFIID riidResult, void** ppvResult) override {
    if (ppvResult == nullptr) return E_POINTER;
    *ppvResult = nullptr;
    // An entry's own bind takes full charge of creation; its clsid then matters only for the
    // property bag and a default display name.
    if (entry_.bind) return entry_.bind(riidResult, ppvResult);
    return CoCreateInstance(entry_.clsid, nullptr, CLSCTX_INPROC_SERVER, riidResult, ppvResult);
  }
  // Each call makes a new, independent bag. FriendlyName is present even when it is empty text,
  // while CLSID and DevicePath are left out altogether, so that reading them reports a missing
  // value.
  STDMETHODIMP BindToStorage(IBindCtx*, IMoniker*, REFIID riid, void** ppvObj) override {
    if (ppvObj == nullptr) return E_POINTER;
    *ppvObj = nullptr;
    if (entry_.propertiesFail) return E_FAIL;
    std::map<std::wstring, std::wstring> values{{L"FriendlyName", entry_.friendlyName}};
    if (entry_.clsidProperty) values[L"CLSID"] = GuidText(entry_.clsid);
    if (!entry_.devicePath.empty()) values[L"DevicePath"] = entry_.devicePath;
    ATL::CComPtr<IPropertyBag> bag;
    // Attach adds no reference: the new object is expected to start with one, which the smart
    // pointer takes over. If QueryInterface then fails, that last reference goes at the end of the
    // scope and the bag is freed.
    bag.Attach(new DevicePropertyBag(std::move(values)));
    return bag->QueryInterface(riid, ppvObj);
  }
  STDMETHODIMP Reduce(IBindCtx*, DWORD, IMoniker** ppmkToLeft, IMoniker** ppmkReduced) override {
    if (ppmkToLeft != nullptr) *ppmkToLeft = nullptr;
    if (ppmkReduced == nullptr) return E_POINTER;
    // The reference for the caller, who releases the returned pointer.
    AddRef();
    *ppmkReduced = this;
    return MK_S_REDUCED_TO_SELF;
  }
  STDMETHODIMP ComposeWith(IMoniker*, BOOL, IMoniker** ppmkComposite) override {
    if (ppmkComposite != nullptr) *ppmkComposite = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP Enum(BOOL, IEnumMoniker** ppenumMoniker) override {
    if (ppenumMoniker == nullptr) return E_POINTER;
    *ppenumMoniker = nullptr;
    // Success with a null enumerator means there are no component monikers, so callers must test
    // the pointer as well as the result.
    return S_OK;
  }
  // Identity is the display name, not the object, so two monikers made separately from the same
  // entry are equal, and the other one may be any IMoniker implementation that can give its name.
  STDMETHODIMP IsEqual(IMoniker* other) override {
    if (other == nullptr) return S_FALSE;
    LPOLESTR name = nullptr;
    if (FAILED(other->GetDisplayName(nullptr, nullptr, &name)) || name == nullptr) return S_FALSE;
    const bool same = entry_.displayName == name;
    CoTaskMemFree(name);
    return same ? S_OK : S_FALSE;
  }
  STDMETHODIMP Hash(DWORD* pdwHash) override {
    if (pdwHash == nullptr) return E_POINTER;
    DWORD h = 0;
    // Uses the same name as IsEqual, so equal monikers hash equally. "AB" gives 65 * 31 + 66 =
    // 2081; long names simply wrap around, as DWORD arithmetic is unsigned.
    for (wchar_t c : entry_.displayName) h = h * 31 + static_cast<DWORD>(c);
    *pdwHash = h;
    return S_OK;
  }
  STDMETHODIMP IsRunning(IBindCtx*, IMoniker*, IMoniker*) override { return S_FALSE; }
  STDMETHODIMP GetTimeOfLastChange(IBindCtx*, IMoniker*, FILETIME*) override { return E_NOTIMPL; }
  STDMETHODIMP Inverse(IMoniker** ppmk) override {
    if (ppmk != nullptr) *ppmk = nullptr;
    return MK_E_NOINVERSE;
  }
  STDMETHODIMP CommonPrefixWith(IMoniker*, IMoniker** ppmkPrefix) override {
    if (ppmkPrefix != nullptr) *ppmkPrefix = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP RelativePathTo(IMoniker*, IMoniker** ppmkRelPath) override {
    if (ppmkRelPath != nullptr) *ppmkRelPath = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* ppszDisplayName) override {
    if (ppszDisplayName == nullptr) return E_POINTER;
    // The extra character is the terminator, which memcpy copies along. The caller frees the block
    // with CoTaskMemFree, as IsEqual does.
    const size_t bytes = (entry_.displayName.size() + 1) * sizeof(wchar_t);
    auto* text = static_cast<LPOLESTR>(CoTaskMemAlloc(bytes));
    if (text == nullptr) return E_OUTOFMEMORY;
    memcpy(text, entry_.displayName.c_str(), bytes);
    *ppszDisplayName = text;
    return S_OK;
  }
  STDMETHODIMP ParseDisplayName(IBindCtx*, IMoniker*, LPOLESTR, ULONG* pchEaten, IMoniker** ppmkOut) override {
    if (pchEaten != nullptr) *pchEaten = 0;
    if (ppmkOut != nullptr) *ppmkOut = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP IsSystemMoniker(DWORD* pdwMksys) override {
    if (pdwMksys == nullptr) return E_POINTER;
    *pdwMksys = MKSYS_NONE;
    return S_FALSE;
  }

 private:
  const DeviceEntry entry_;
};

class MonikerEnumerator : public ComObject<IEnumMoniker> {
 public:
  explicit MonikerEnumerator(std::vector<ATL::CComPtr<IMoniker>> monikers, size_t pos = 0)
      : monikers_(std::move(monikers)), pos_(pos) {}

  STDMETHODIMP Next(ULONG celt, IMoniker** rgelt, ULONG* pceltFetched) override {
    if (rgelt == nullptr) return E_POINTER;
    // The count may be omitted only when at most one moniker is asked for, as the result code
    // alone then tells whether it came.
    if (celt > 1 && pceltFetched == nullptr) return E_INVALIDARG;
    ULONG n = 0;
    std::lock_guard<std::mutex> hold(lock_);
    // With three monikers, position 2 and celt 2, one is handed out, n is 1 and the answer is
    // S_FALSE. A celt of 0 gives S_OK.
    while (n < celt && pos_ < monikers_.size()) {
      rgelt[n] = monikers_[pos_++];
      // The array holds raw pointers, so each needs a reference of its own for the caller.
      rgelt[n++]->AddRef();
    }
    if (pceltFetched != nullptr) *pceltFetched = n;
    return n == celt ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG celt) override {
    std::lock_guard<std::mutex> hold(lock_);
    const size_t left = monikers_.size() - pos_;
    // Stopping at the end keeps pos_ within the size, so the subtraction above cannot wrap. With
    // five monikers at position 3, Skip(4) moves to 5 and returns S_FALSE.
    pos_ += std::min<size_t>(celt, left);
    return celt <= left ? S_OK : S_FALSE;
  }
  STDMETHODIMP Reset() override {
    std::lock_guard<std::mutex> hold(lock_);
    pos_ = 0;
    return S_OK;
  }
  // The copy starts at the current position, then moves independently; copying the vector adds a
  // reference to each moniker.
  STDMETHODIMP Clone(IEnumMoniker** ppenum) override {
    if (ppenum == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> hold(lock_);
    *ppenum = new MonikerEnumerator(monikers_, pos_);
    return S_OK;
  }

 private:
  std::mutex lock_;  // guards pos_ (an enumerator may be shared between threads)
  const std::vector<ATL::CComPtr<IMoniker>> monikers_;
  size_t pos_;
};

}  // namespace

int RegisterDeviceProvider(REFCLSID category, DeviceProvider provider) {
  ProviderTable& t = Providers();
  std::lock_guard<std::mutex> hold(t.lock);
  const int cookie = t.nextCookie++;
  t.entries.push_back({cookie, category, std::move(provider)});
  return cookie;
}

// An unknown cookie is ignored. A DevicesOf call that has already copied the provider can still
// call it after this returns, so what the provider uses must outlive such calls.
void UnregisterDeviceProvider(int cookie) {
  ProviderTable& t = Providers();
  std::lock_guard<std::mutex> hold(t.lock);
  for (auto it = t.entries.begin(); it != t.entries.end(); ++it) {
    if (it->cookie == cookie) {
      t.entries.erase(it);
      return;
    }
  }
}

std::wstring SoftwareDisplayName(REFCLSID category, REFCLSID clsid) {
  return L"@device:sw:" + GuidText(category) + L"\\" + GuidText(clsid);
}

std::vector<DeviceEntry> DevicesOf(REFCLSID category) {
  std::vector<DeviceEntry> devices;
  for (const RegisteredFilter& f : RegisteredFilters()) {
    if (!IsEqualGUID(f.category, category)) continue;
    DeviceEntry e;
    e.displayName = SoftwareDisplayName(category, f.clsid);
    e.friendlyName = f.name;
    e.clsid = f.clsid;
    e.merit = f.merit;
    devices.push_back(std::move(e));
  }
  // Providers are copied under the lock and called after it is released. The mutex is not
  // recursive, so a provider that registered another or called DevicesOf would deadlock if it were
  // still held.
  std::vector<DeviceProvider> providers;
  {
    ProviderTable& t = Providers();
    std::lock_guard<std::mutex> hold(t.lock);
    for (const auto& p : t.entries) {
      if (IsEqualGUID(p.category, category)) providers.push_back(p.provider);
    }
  }
  for (const DeviceProvider& p : providers) {
    for (DeviceEntry& e : p()) devices.push_back(std::move(e));
  }
  return devices;
}

ATL::CComPtr<IMoniker> MakeDeviceMoniker(REFCLSID category, DeviceEntry entry) {
  // The name must be filled in before the entry moves into the moniker, where it is const. Entries
  // of one category that share a clsid and leave the name empty get the same name, and so compare
  // equal.
  if (entry.displayName.empty()) entry.displayName = SoftwareDisplayName(category, entry.clsid);
  ATL::CComPtr<IMoniker> moniker;
  moniker.Attach(new DeviceMoniker(std::move(entry)));
  return moniker;
}

ATL::CComPtr<IEnumMoniker> MakeMonikerEnumerator(std::vector<ATL::CComPtr<IMoniker>> monikers) {
  ATL::CComPtr<IEnumMoniker> e;
  e.Attach(new MonikerEnumerator(std::move(monikers)));
  return e;
}

}  // namespace zel_platform
