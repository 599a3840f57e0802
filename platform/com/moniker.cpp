// moniker.cpp — item monikers and bind contexts.
//
// An item moniker is immutable after creation (delimiter and item are fixed), so any thread
// may use it without a lock. A bind context keeps its bound objects, object parameters and
// bind options under `mutex_`; references are released after the lock is dropped, since a
// Release may run arbitrary code.
#include <windows.h>

#include <atlbase.h>

#include <algorithm>
#include <cwctype>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "com/com_object.h"
#include "com/runtime.h"

namespace {

// {00000304-0000-0000-C000-000000000046}
DEFINE_GUID(CLSID_ItemMoniker, 0x00000304, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

// Item names compare without regard to case.
bool SameNameIgnoringCase(const std::wstring& a, const std::wstring& b) {
  // Equal lengths also make it valid to index b with a's positions below.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::towupper(static_cast<wint_t>(a[i])) != std::towupper(static_cast<wint_t>(b[i]))) return false;
  }
  return true;
}

// A moniker that is nothing but its display name: equality, hash and text all derive from that one
// string, and the boundary between delimiter and item is not kept. Binding, composing and
// persistence answer failure codes, while running state and change time are looked up in the
// running object table reached through the caller's bind context.
class ItemMoniker : public zel_platform::ComObject<IMoniker> {
 public:
  ItemMoniker(std::wstring delimiter, std::wstring item) : displayName_(std::move(delimiter) + item) {}

  // IPersist / IPersistStream. The persistent form is not written: nothing reads it back.
  STDMETHODIMP GetClassID(CLSID* pClassID) override {
    if (pClassID == nullptr) return E_POINTER;
    *pClassID = CLSID_ItemMoniker;
    return S_OK;
  }
  // Never dirty, because the name cannot change after construction.
  STDMETHODIMP IsDirty() override { return S_FALSE; }
  STDMETHODIMP Load(IStream* pStm) override {
    (void)pStm;
    return E_NOTIMPL;
  }
  STDMETHODIMP Save(IStream* pStm, BOOL fClearDirty) override {
    (void)pStm;
    (void)fClearDirty;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetSizeMax(ULARGE_INTEGER* pcbSize) override {
    (void)pcbSize;
    return E_NOTIMPL;
  }

  // Binding an item needs the container to its left (IOleItemContainer), which the platform
  // does not provide: without one the bind is an invalid request, as on Windows.
  STDMETHODIMP BindToObject(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riidResult, void** ppvResult) override {
    (void)pbc;
    (void)riidResult;
    if (ppvResult == nullptr) return E_POINTER;
    *ppvResult = nullptr;
    // A missing left moniker is the caller's error; with one present, the bind is merely
    // unsupported.
    return pmkToLeft == nullptr ? E_INVALIDARG : E_NOTIMPL;
  }
  STDMETHODIMP BindToStorage(IBindCtx* pbc, IMoniker* pmkToLeft, REFIID riid, void** ppvObj) override {
    return BindToObject(pbc, pmkToLeft, riid, ppvObj);
  }
  STDMETHODIMP Reduce(IBindCtx* pbc, DWORD dwReduceHowFar, IMoniker** ppmkToLeft, IMoniker** ppmkReduced) override {
    (void)pbc;
    (void)dwReduceHowFar;
    (void)ppmkToLeft;
    if (ppmkReduced == nullptr) return E_POINTER;
    // The returned pointer carries its own reference, which the caller releases.
    AddRef();
    *ppmkReduced = this;
    return MK_S_REDUCED_TO_SELF;
  }
  // Composite monikers are not part of the platform.
  STDMETHODIMP ComposeWith(IMoniker* pmkRight, BOOL fOnlyIfNotGeneric, IMoniker** ppmkComposite) override {
    (void)pmkRight;
    (void)fOnlyIfNotGeneric;
    if (ppmkComposite == nullptr) return E_POINTER;
    *ppmkComposite = nullptr;
    return E_NOTIMPL;
  }
  // A simple moniker has no parts to enumerate.
  STDMETHODIMP Enum(BOOL fForward, IEnumMoniker** ppenumMoniker) override {
    (void)fForward;
    if (ppenumMoniker == nullptr) return E_POINTER;
    *ppenumMoniker = nullptr;
    // Success with a NULL enumerator means "no parts", so callers must test the pointer and not
    // only the result.
    return S_OK;
  }
  STDMETHODIMP IsEqual(IMoniker* pmkOtherMoniker) override {
    if (pmkOtherMoniker == nullptr) return S_FALSE;
    DWORD kind = MKSYS_NONE;
    // The other moniker may be a different implementation, so it is asked for its kind and name
    // through IMoniker and never cast to ItemMoniker. Any failure along the way counts as "not
    // equal", not as an error.
    if (pmkOtherMoniker->IsSystemMoniker(&kind) != S_OK || kind != MKSYS_ITEMMONIKER) return S_FALSE;
    LPOLESTR other = nullptr;
    if (FAILED(pmkOtherMoniker->GetDisplayName(nullptr, nullptr, &other)) || other == nullptr) return S_FALSE;
    const bool same = SameNameIgnoringCase(displayName_, other);
    // GetDisplayName allocated this text for us; it is freed only after the comparison has used
    // it.
    CoTaskMemFree(other);
    return same ? S_OK : S_FALSE;
  }
  STDMETHODIMP Hash(DWORD* pdwHash) override {
    if (pdwHash == nullptr) return E_POINTER;
    DWORD h = 0;
    // Folds case exactly as SameNameIgnoringCase does, so monikers that compare equal hash equal;
    // change both together. For "!a" and "!A" alike the result is 33 * 31 + 65 = 1088. Overflow
    // simply wraps, as DWORD is unsigned.
    for (wchar_t c : displayName_) h = h * 31 + static_cast<DWORD>(std::towupper(static_cast<wint_t>(c)));
    *pdwHash = h;
    return S_OK;
  }
  STDMETHODIMP IsRunning(IBindCtx* pbc, IMoniker* pmkToLeft, IMoniker* pmkNewlyRunning) override {
    // Checked first because it needs neither the table nor a bind context: a match answers S_OK
    // even when pbc is NULL.
    if (pmkNewlyRunning != nullptr && IsEqual(pmkNewlyRunning) == S_OK) return S_OK;
    if (pmkToLeft != nullptr) return E_NOTIMPL;  // needs the item container
    if (pbc == nullptr) return E_INVALIDARG;
    CComPtr<IRunningObjectTable> rot;
    HRESULT hr = pbc->GetRunningObjectTable(&rot);
    if (FAILED(hr)) return hr;
    // The table's answer is passed through unchanged, including a "not running" result.
    return rot->IsRunning(this);
  }
  STDMETHODIMP GetTimeOfLastChange(IBindCtx* pbc, IMoniker* pmkToLeft, FILETIME* pFileTime) override {
    if (pFileTime == nullptr) return E_POINTER;
    // Same preconditions as IsRunning: no moniker to the left, and a bind context to reach the
    // table through.
    if (pmkToLeft != nullptr) return E_NOTIMPL;
    if (pbc == nullptr) return E_INVALIDARG;
    CComPtr<IRunningObjectTable> rot;
    HRESULT hr = pbc->GetRunningObjectTable(&rot);
    if (FAILED(hr)) return hr;
    return rot->GetTimeOfLastChange(this, pFileTime);
  }
  STDMETHODIMP Inverse(IMoniker** ppmk) override {
    if (ppmk == nullptr) return E_POINTER;
    *ppmk = nullptr;
    return E_NOTIMPL;  // would be an anti-moniker: composites are not part of the platform
  }
  STDMETHODIMP CommonPrefixWith(IMoniker* pmkOther, IMoniker** ppmkPrefix) override {
    (void)pmkOther;
    if (ppmkPrefix == nullptr) return E_POINTER;
    *ppmkPrefix = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP RelativePathTo(IMoniker* pmkOther, IMoniker** ppmkRelPath) override {
    (void)pmkOther;
    if (ppmkRelPath == nullptr) return E_POINTER;
    *ppmkRelPath = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP GetDisplayName(IBindCtx* pbc, IMoniker* pmkToLeft, LPOLESTR* ppszDisplayName) override {
    (void)pbc;
    (void)pmkToLeft;
    // The caller receives a fresh copy to free with CoTaskMemFree, never a pointer into
    // displayName_.
    if (ppszDisplayName == nullptr) return E_POINTER;
    *ppszDisplayName = zel_platform::CoTaskStrDup(displayName_);
    return *ppszDisplayName != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  STDMETHODIMP ParseDisplayName(IBindCtx* pbc, IMoniker* pmkToLeft, LPOLESTR pszDisplayName, ULONG* pchEaten,
                                IMoniker** ppmkOut) override {
    (void)pbc;
    (void)pmkToLeft;
    (void)pszDisplayName;
    // pchEaten is optional, and is zeroed before the ppmkOut check so that it is set on every
    // path.
    if (pchEaten != nullptr) *pchEaten = 0;
    if (ppmkOut == nullptr) return E_POINTER;
    *ppmkOut = nullptr;
    return MK_E_SYNTAX;
  }
  STDMETHODIMP IsSystemMoniker(DWORD* pdwMksys) override {
    if (pdwMksys == nullptr) return E_POINTER;
    *pdwMksys = MKSYS_ITEMMONIKER;
    return S_OK;
  }

 private:
  // Being const is what lets every method read it without a lock.
  const std::wstring displayName_;  // delimiter + item
};

// Holds references on behalf of a bind operation: a list of bound objects and a map of named
// parameters, plus the options. Each stored pointer owns one reference, taken before it is stored
// and given back when it is revoked, replaced or the context is destroyed. Methods that remove a
// pointer take it out under the lock and release it afterwards.
class BindContext : public zel_platform::ComObject<IBindCtx> {
 public:
  BindContext() {
    options_.cbStruct = sizeof(BIND_OPTS);
    options_.grfFlags = 0;
    // Until SetBindOptions is called, binds are read/write and a deadline of 0 means no time
    // limit.
    options_.grfMode = STGM_READWRITE;
    options_.dwTickCountDeadline = 0;
  }
  ~BindContext() override {
    ReleaseBoundObjects();
    // No lock is needed here: the last reference is gone, so no other caller can legally be using
    // the map.
    for (auto& param : params_) param.second->Release();
  }

  STDMETHODIMP RegisterObjectBound(IUnknown* punk) override {
    if (punk == nullptr) return E_INVALIDARG;
    punk->AddRef();
    std::lock_guard<std::mutex> lock(mutex_);
    // Duplicates are kept: an object registered twice holds two references and needs two revokes.
    bound_.push_back(punk);
    return S_OK;
  }
  STDMETHODIMP RevokeObjectBound(IUnknown* punk) override {
    if (punk == nullptr) return E_INVALIDARG;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Compares raw pointers, so the caller must pass the same interface pointer it registered.
      // Only the first match is removed.
      auto it = std::find(bound_.begin(), bound_.end(), punk);
      if (it == bound_.end()) return MK_E_NOTBOUND;
      bound_.erase(it);
    }
    // Outside the block because mutex_ is not recursive: a destructor that called back into this
    // context would deadlock.
    punk->Release();
    return S_OK;
  }
  STDMETHODIMP ReleaseBoundObjects() override {
    std::vector<IUnknown*> released;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Swapping empties the list in one step. An object registered while the releases below run
      // goes into the new list and stays bound.
      released.swap(bound_);
    }
    for (IUnknown* unk : released) unk->Release();
    return S_OK;
  }
  STDMETHODIMP SetBindOptions(BIND_OPTS* pbindopts) override {
    // Larger, extended structures are accepted, but only the BIND_OPTS part is read.
    if (pbindopts == nullptr || pbindopts->cbStruct < sizeof(BIND_OPTS)) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(mutex_);
    options_ = *pbindopts;
    // The size is reset to what is really stored, not the possibly larger size the caller passed.
    options_.cbStruct = sizeof(BIND_OPTS);
    return S_OK;
  }
  STDMETHODIMP GetBindOptions(BIND_OPTS* pbindopts) override {
    if (pbindopts == nullptr || pbindopts->cbStruct < sizeof(BIND_OPTS)) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(mutex_);
    // Saved because the structure copy overwrites cbStruct; a caller with an extended structure
    // gets its own size back, and its extra fields stay untouched.
    const DWORD callerSize = pbindopts->cbStruct;
    *pbindopts = options_;
    pbindopts->cbStruct = callerSize;
    return S_OK;
  }
  // The leading :: selects the global function; without it the name would resolve to this method.
  STDMETHODIMP GetRunningObjectTable(IRunningObjectTable** pprot) override { return ::GetRunningObjectTable(0, pprot); }
  STDMETHODIMP RegisterObjectParam(LPOLESTR pszKey, IUnknown* punk) override {
    if (pszKey == nullptr || punk == nullptr) return E_INVALIDARG;
    // Taken before the old value is released, so registering the same object again under its key
    // cannot drop it to zero references.
    punk->AddRef();
    IUnknown* replaced = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // operator[] inserts a NULL slot for a new key, so `replaced` stays NULL on first
      // registration. Keys are copied and, unlike item names, are case-sensitive.
      IUnknown*& slot = params_[pszKey];
      replaced = slot;
      slot = punk;
    }
    if (replaced != nullptr) replaced->Release();
    return S_OK;
  }
  STDMETHODIMP GetObjectParam(LPOLESTR pszKey, IUnknown** ppunk) override {
    if (ppunk == nullptr) return E_POINTER;
    *ppunk = nullptr;
    if (pszKey == nullptr) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = params_.find(pszKey);
    if (it == params_.end()) return E_FAIL;
    // AddRef must happen under the lock; otherwise another thread could revoke the parameter and
    // free the object between the lookup and this call.
    it->second->AddRef();
    *ppunk = it->second;
    return S_OK;
  }
  // As on Windows, object parameters cannot be enumerated.
  STDMETHODIMP EnumObjectParam(IEnumString** ppenum) override {
    if (ppenum == nullptr) return E_POINTER;
    *ppenum = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP RevokeObjectParam(LPOLESTR pszKey) override {
    if (pszKey == nullptr) return E_INVALIDARG;
    IUnknown* removed = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = params_.find(pszKey);
      if (it == params_.end()) return E_FAIL;
      // Read before the erase, which invalidates the iterator. The map's reference passes to this
      // local.
      removed = it->second;
      params_.erase(it);
    }
    removed->Release();
    return S_OK;
  }

 private:
  std::mutex mutex_;
  std::vector<IUnknown*> bound_;               // guarded by mutex_; one reference each
  std::map<std::wstring, IUnknown*> params_;   // guarded by mutex_; one reference each
  BIND_OPTS options_;                          // guarded by mutex_
};

}  // namespace

STDAPI CreateItemMoniker(LPCOLESTR lpszDelim, LPCOLESTR lpszItem, LPMONIKER* ppmk) {
  if (ppmk == nullptr) return E_INVALIDARG;
  *ppmk = nullptr;
  // NULL for either text counts as empty, so two NULLs give a moniker with an empty name.
  auto* moniker = new (std::nothrow) ItemMoniker(lpszDelim != nullptr ? lpszDelim : L"", lpszItem != nullptr ? lpszItem : L"");
  if (moniker == nullptr) return E_OUTOFMEMORY;
  *ppmk = moniker;  // the creation reference goes to the caller
  return S_OK;
}

STDAPI CreateBindCtx(DWORD reserved, LPBC* ppbc) {
  if (ppbc == nullptr) return E_INVALIDARG;
  *ppbc = nullptr;
  // Tested after *ppbc is cleared, so a rejected call still leaves the caller a NULL pointer.
  if (reserved != 0) return E_INVALIDARG;
  // Starts with one reference, which passes to the caller through *ppbc.
  auto* context = new (std::nothrow) BindContext;
  if (context == nullptr) return E_OUTOFMEMORY;
  *ppbc = context;
  return S_OK;
}
