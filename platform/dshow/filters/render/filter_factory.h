// filter_factory.h — the create function that the stock filter registrations hand to the class
// registry for filters built on the filter base classes (CUnknown), the merits they use, and
// the way back from an interface to the stock filter behind it (for the control surface).
//
// Header only, no state. The filters here do not aggregate: an outer unknown is refused.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <new>

namespace zel_platform {

// Filter merits as the registry orders them.
constexpr DWORD kMeritPreferred = 0x800000;
constexpr DWORD kMeritNormal = 0x600000;
constexpr DWORD kMeritUnlikely = 0x400000;
constexpr DWORD kMeritDoNotUse = 0x200000;

// T is constructed as T(LPUNKNOWN outer, HRESULT* phr) and handed out through riid.
template <class T>
HRESULT CreateBaseFilter(IUnknown* outer, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  HRESULT hr = S_OK;
  T* object = new (std::nothrow) T(nullptr, &hr);
  if (object == nullptr) return E_OUTOFMEMORY;
  object->NonDelegatingAddRef();
  if (SUCCEEDED(hr)) hr = object->NonDelegatingQueryInterface(riid, ppv);
  object->NonDelegatingRelease();
  return hr;
}

// The stock filter T behind any interface of one, found by its class ID: only T answers that
// ID, so the filter is one of ours. Null for anything else. T derives from CBaseFilter; no
// reference is kept for the caller.
template <class T, class Base>
T* StockFilterFromUnknown(IUnknown* unknown, REFCLSID clsid) {
  if (unknown == nullptr) return nullptr;
  IBaseFilter* filter = nullptr;
  if (FAILED(unknown->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter))) || filter == nullptr) {
    return nullptr;
  }
  CLSID actual = GUID_NULL;
  filter->GetClassID(&actual);
  T* object = IsEqualGUID(actual, clsid) ? static_cast<T*>(static_cast<Base*>(filter)) : nullptr;
  filter->Release();
  return object;
}

}  // namespace zel_platform
