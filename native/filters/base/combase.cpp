/*
 * Implements COM reference counting with optional aggregation: ordinary interface calls are meant
 * to go through m_pUnknown, while the NonDelegating methods act on the object's own count.
 */
#include "base/combase.h"

#include <atomic>
#include <cstring>
#include <cwchar>

namespace {
std::atomic<LONG> g_objectsActive{0};
}  // namespace

CBaseObject::CBaseObject(LPCTSTR pName) : m_pName(pName) { ++g_objectsActive; }

CBaseObject::~CBaseObject() { --g_objectsActive; }

LONG CBaseObject::ObjectsActive() { return g_objectsActive.load(); }

CUnknown::CUnknown(LPCTSTR pName, LPUNKNOWN pUnk)
    : CBaseObject(pName),
      m_pUnknown(pUnk != nullptr ? pUnk : reinterpret_cast<LPUNKNOWN>(static_cast<PNDUNKNOWN>(this))) {}

CUnknown::CUnknown(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* /*phr*/) : CUnknown(pName, pUnk) {}

STDMETHODIMP CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IUnknown) {
    // Hands out the non-delegating face, so an aggregating owner holds this object's own count
    // rather than its own.
    return GetInterface(reinterpret_cast<LPUNKNOWN>(static_cast<PNDUNKNOWN>(this)), ppv);
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingAddRef() { return static_cast<ULONG>(InterlockedIncrement(&m_cRef)); }

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingRelease() {
  LONG ref = InterlockedDecrement(&m_cRef);
  if (ref == 0) {
    // A destructor that AddRefs and Releases itself (through a face it hands to a helper)
    // must not come back here a second time.
    m_cRef = 1;
    delete this;
    return 0;
  }
  // Uses the local value, since another thread's release may already have deleted the object.
  return static_cast<ULONG>(ref);
}

HRESULT GetInterface(LPUNKNOWN pUnk, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = pUnk;
  pUnk->AddRef();
  return S_OK;
}

HRESULT AMGetWideString(LPCWSTR psz, LPWSTR* ppszReturn) {
  if (ppszReturn == nullptr) return E_POINTER;
  *ppszReturn = nullptr;
  if (psz == nullptr) psz = L"";
  // Includes the terminator: L"In" takes (2 + 1) * 2 = 6 bytes, and null, treated as empty, takes
  // 2.
  size_t bytes = (std::wcslen(psz) + 1) * sizeof(WCHAR);
  auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (copy == nullptr) return E_OUTOFMEMORY;
  std::memcpy(copy, psz, bytes);
  *ppszReturn = copy;
  return S_OK;
}
