// compressors.h — binding a compressor from its category by friendly name, as an export does,
// for tests that look at the compressor itself. Header only; COM on the calling thread.
#pragma once

#include <atlbase.h>
#include <dshow.h>
#include <ocidl.h>

#include <string>

namespace zel_test {

// The first moniker of the category whose FriendlyName is name, bound; null when none is.
inline ATL::CComPtr<IBaseFilter> BindCompressor(REFCLSID category, const std::wstring& name) {
  ATL::CComPtr<ICreateDevEnum> devices;
  ATL::CComPtr<IEnumMoniker> monikers;
  if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                              reinterpret_cast<void**>(&devices))) ||
      devices->CreateClassEnumerator(category, &monikers, 0) != S_OK) {
    return nullptr;
  }
  for (;;) {
    ATL::CComPtr<IMoniker> m;
    if (monikers->Next(1, &m, nullptr) != S_OK) return nullptr;
    ATL::CComPtr<IPropertyBag> bag;
    m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag));
    VARIANT v;
    VariantInit(&v);
    if (bag != nullptr && SUCCEEDED(bag->Read(L"FriendlyName", &v, nullptr)) && name == v.bstrVal) {
      VariantClear(&v);
      ATL::CComPtr<IBaseFilter> f;
      m->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&f));
      return f;
    }
    VariantClear(&v);
  }
}

// The filter's pin at position index (in enumeration order); null when there is none.
inline ATL::CComPtr<IPin> PinAt(IBaseFilter* filter, int index) {
  ATL::CComPtr<IEnumPins> pins;
  ATL::CComPtr<IPin> pin;
  if (filter == nullptr || FAILED(filter->EnumPins(&pins)) || (index > 0 && pins->Skip(static_cast<ULONG>(index)) != S_OK) ||
      pins->Next(1, &pin, nullptr) != S_OK) {
    pin.Release();
  }
  return pin;
}

}  // namespace zel_test
