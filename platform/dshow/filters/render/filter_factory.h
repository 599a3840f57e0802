// filter_factory.h — the create function that the stock filter registrations hand to the class
// registry for filters built on the filter base classes (CUnknown), and the merits they use.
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

}  // namespace zel_platform
