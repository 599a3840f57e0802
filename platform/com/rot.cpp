// rot.cpp — the process-wide Running Object Table, and the moniker enumerator it hands out.
//
// One table for the process, created on first use and never destroyed (an object still
// registered at exit is simply not released, as when a process ends on Windows). `mutex_`
// guards `entries_` and `nextCookie_`. Monikers are compared (IMoniker::IsEqual) and
// references released only after the lock is dropped: both may run code that calls back
// into the table.
#include <windows.h>

#include <atlbase.h>

#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "com/com_object.h"
#include "com/runtime.h"

namespace {

// Enumerates a fixed list of monikers; clones share the list and copy the position.
class MonikerEnumerator : public zel_platform::ComObject<IEnumMoniker> {
 public:
  using List = std::vector<CComPtr<IMoniker>>;
  explicit MonikerEnumerator(std::shared_ptr<const List> list, size_t position = 0)
      : list_(std::move(list)), position_(position) {}

  STDMETHODIMP Next(ULONG celt, IMoniker** rgelt, ULONG* pceltFetched) override {
    if (rgelt == nullptr || (celt != 1 && pceltFetched == nullptr)) return E_POINTER;
    std::lock_guard<std::mutex> lock(mutex_);
    ULONG fetched = 0;
    while (fetched < celt && position_ < list_->size()) {
      (*list_)[position_++].CopyTo(&rgelt[fetched++]);
    }
    if (pceltFetched != nullptr) *pceltFetched = fetched;
    return fetched == celt ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG celt) override {
    std::lock_guard<std::mutex> lock(mutex_);
    const size_t left = list_->size() - position_;
    if (celt > left) {
      position_ = list_->size();
      return S_FALSE;
    }
    position_ += celt;
    return S_OK;
  }
  STDMETHODIMP Reset() override {
    std::lock_guard<std::mutex> lock(mutex_);
    position_ = 0;
    return S_OK;
  }
  STDMETHODIMP Clone(IEnumMoniker** ppenum) override {
    if (ppenum == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> lock(mutex_);
    *ppenum = new (std::nothrow) MonikerEnumerator(list_, position_);
    return *ppenum != nullptr ? S_OK : E_OUTOFMEMORY;
  }

 private:
  const std::shared_ptr<const List> list_;
  std::mutex mutex_;
  size_t position_;  // guarded by mutex_
};

class RunningObjectTable final : public IRunningObjectTable {
 public:
  // The table lives as long as the process: its reference count is not kept.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IRunningObjectTable)) {
      *ppv = static_cast<IRunningObjectTable*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }

  STDMETHODIMP Register(DWORD grfFlags, IUnknown* punkObject, IMoniker* pmkObjectName, DWORD* pdwRegister) override {
    if (pdwRegister == nullptr) return E_INVALIDARG;
    *pdwRegister = 0;
    if (punkObject == nullptr || pmkObjectName == nullptr) return E_INVALIDARG;
    if ((grfFlags & ~(ROTFLAGS_REGISTRATIONKEEPSALIVE | ROTFLAGS_ALLOWANYCLIENT)) != 0) return E_INVALIDARG;

    Entry entry;
    entry.displayName = DisplayNameOf(pmkObjectName);
    const bool already = FindEqual(pmkObjectName) != nullptr;
    entry.object = punkObject;
    entry.moniker = pmkObjectName;
    std::lock_guard<std::mutex> lock(mutex_);
    entry.cookie = NextCookie();
    *pdwRegister = entry.cookie;
    entries_.push_back(std::move(entry));
    return already ? MK_S_MONIKERALREADYREGISTERED : S_OK;
  }

  STDMETHODIMP Revoke(DWORD dwRegister) override {
    Entry removed;  // released when this goes out of scope, after the lock
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = FindCookie(dwRegister);
      if (it == entries_.end()) return E_INVALIDARG;
      removed = std::move(*it);
      entries_.erase(it);
    }
    return S_OK;
  }

  STDMETHODIMP IsRunning(IMoniker* pmkObjectName) override {
    if (pmkObjectName == nullptr) return E_INVALIDARG;
    return FindEqual(pmkObjectName) != nullptr ? S_OK : S_FALSE;
  }

  STDMETHODIMP GetObject(IMoniker* pmkObjectName, IUnknown** ppunkObject) override {
    if (ppunkObject == nullptr) return E_POINTER;
    *ppunkObject = nullptr;
    if (pmkObjectName == nullptr) return E_INVALIDARG;
    CComPtr<IUnknown> object = FindEqual(pmkObjectName);
    if (object == nullptr) return MK_E_UNAVAILABLE;
    *ppunkObject = object.Detach();
    return S_OK;
  }

  STDMETHODIMP NoteChangeTime(DWORD dwRegister, FILETIME* pfiletime) override {
    if (pfiletime == nullptr) return E_INVALIDARG;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = FindCookie(dwRegister);
    if (it == entries_.end()) return E_INVALIDARG;
    it->changed = *pfiletime;
    it->hasChangeTime = true;
    return S_OK;
  }

  STDMETHODIMP GetTimeOfLastChange(IMoniker* pmkObjectName, FILETIME* pfiletime) override {
    if (pmkObjectName == nullptr || pfiletime == nullptr) return E_INVALIDARG;
    DWORD cookie = 0;
    if (FindEqual(pmkObjectName, &cookie) == nullptr) return MK_E_UNAVAILABLE;
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = FindCookie(cookie);
    if (it == entries_.end() || !it->hasChangeTime) return MK_E_UNAVAILABLE;
    *pfiletime = it->changed;
    return S_OK;
  }

  STDMETHODIMP EnumRunning(IEnumMoniker** ppenumMoniker) override {
    if (ppenumMoniker == nullptr) return E_INVALIDARG;
    auto list = std::make_shared<MonikerEnumerator::List>();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (const Entry& entry : entries_) list->push_back(entry.moniker);
    }
    *ppenumMoniker = new (std::nothrow) MonikerEnumerator(std::move(list));
    return *ppenumMoniker != nullptr ? S_OK : E_OUTOFMEMORY;
  }

  std::vector<std::wstring> DisplayNames() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::wstring> names;
    names.reserve(entries_.size());
    for (const Entry& entry : entries_) names.push_back(entry.displayName);
    return names;
  }

 private:
  struct Entry {
    DWORD cookie = 0;
    CComPtr<IUnknown> object;   // the table's reference, dropped on Revoke
    CComPtr<IMoniker> moniker;
    std::wstring displayName;   // taken at registration, for the control surface
    FILETIME changed = {0, 0};
    bool hasChangeTime = false;
  };

  static std::wstring DisplayNameOf(IMoniker* moniker) {
    CComPtr<IBindCtx> context;
    LPOLESTR name = nullptr;
    std::wstring result;
    if (SUCCEEDED(CreateBindCtx(0, &context)) && SUCCEEDED(moniker->GetDisplayName(context, nullptr, &name)) &&
        name != nullptr) {
      result = name;
    }
    CoTaskMemFree(name);
    return result;
  }

  // Requires mutex_. Cookies are never 0 and never reused while registered.
  DWORD NextCookie() {
    for (;;) {
      DWORD cookie = nextCookie_++;
      if (cookie != 0 && FindCookie(cookie) == entries_.end()) return cookie;
    }
  }

  // Requires mutex_.
  std::vector<Entry>::iterator FindCookie(DWORD cookie) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->cookie == cookie) return it;
    }
    return entries_.end();
  }

  // The object of the first registration whose moniker equals `moniker` (and its cookie).
  // Takes a snapshot under the lock and compares outside it.
  CComPtr<IUnknown> FindEqual(IMoniker* moniker, DWORD* cookie = nullptr) {
    struct Candidate {
      DWORD cookie;
      CComPtr<IMoniker> moniker;
      CComPtr<IUnknown> object;
    };
    std::vector<Candidate> candidates;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (const Entry& entry : entries_) candidates.push_back({entry.cookie, entry.moniker, entry.object});
    }
    for (Candidate& candidate : candidates) {
      if (moniker->IsEqual(candidate.moniker) == S_OK) {
        if (cookie != nullptr) *cookie = candidate.cookie;
        return candidate.object;
      }
    }
    return nullptr;
  }

  std::mutex mutex_;
  std::vector<Entry> entries_;  // guarded by mutex_, in registration order
  DWORD nextCookie_ = 1;        // guarded by mutex_
};

RunningObjectTable& TheTable() {
  static RunningObjectTable* table = new RunningObjectTable;
  return *table;
}

}  // namespace

STDAPI GetRunningObjectTable(DWORD reserved, LPRUNNINGOBJECTTABLE* pprot) {
  if (pprot == nullptr) return E_INVALIDARG;
  *pprot = nullptr;
  if (reserved != 0) return E_INVALIDARG;
  if (!zel_platform::ComInitializedOnCurrentThread()) return CO_E_NOTINITIALIZED;
  *pprot = &TheTable();
  return S_OK;
}

namespace zel_platform {

std::vector<std::wstring> RotDisplayNames() { return TheTable().DisplayNames(); }

}  // namespace zel_platform
