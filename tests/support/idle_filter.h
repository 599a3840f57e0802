// idle_filter.h — the parts of a test's fake filter that do nothing of their own: an
// IBaseFilter that never changes state and has no clock, no pins, no name and no graph (a fake
// derives from it and overrides just what its test looks at; Extra names further interfaces it
// answers), and the pin enumerator a fake hands out over its own pins.
#pragma once

#include <dshow.h>

#include <atlbase.h>

#include <utility>
#include <vector>

#include "com/com_object.h"

namespace zel_test {

template <class... Extra>
class IdleFilter : public zel_platform::ComObject<IBaseFilter, Extra...> {
 public:
  STDMETHODIMP GetClassID(CLSID* c) override {
    *c = GUID_NULL;
    return S_OK;
  }
  STDMETHODIMP Stop() override { return S_OK; }
  STDMETHODIMP Pause() override { return S_OK; }
  STDMETHODIMP Run(REFERENCE_TIME) override { return S_OK; }
  STDMETHODIMP GetState(DWORD, FILTER_STATE* s) override {
    *s = State_Stopped;
    return S_OK;
  }
  STDMETHODIMP SetSyncSource(IReferenceClock*) override { return S_OK; }
  STDMETHODIMP GetSyncSource(IReferenceClock** c) override {
    *c = nullptr;
    return S_OK;
  }
  STDMETHODIMP EnumPins(IEnumPins**) override { return E_NOTIMPL; }
  STDMETHODIMP FindPin(LPCWSTR, IPin**) override { return VFW_E_NOT_FOUND; }
  STDMETHODIMP QueryFilterInfo(FILTER_INFO*) override { return E_NOTIMPL; }
  STDMETHODIMP JoinFilterGraph(IFilterGraph*, LPCWSTR) override { return S_OK; }
  STDMETHODIMP QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }
};

// Enumerates a fixed list of pins; each pin handed out carries a reference for the caller.
class PinEnumerator : public zel_platform::ComObject<IEnumPins> {
 public:
  explicit PinEnumerator(std::vector<ATL::CComPtr<IPin>> pins) : pins_(std::move(pins)) {}
  STDMETHODIMP Next(ULONG c, IPin** pp, ULONG* fetched) override {
    ULONG n = 0;
    while (n < c && pos_ < pins_.size()) {
      pp[n] = pins_[pos_++];
      pp[n++]->AddRef();
    }
    if (fetched != nullptr) *fetched = n;
    return n == c ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG c) override {
    pos_ += c;
    return pos_ <= pins_.size() ? S_OK : S_FALSE;
  }
  STDMETHODIMP Reset() override {
    pos_ = 0;
    return S_OK;
  }
  STDMETHODIMP Clone(IEnumPins**) override { return E_NOTIMPL; }

 private:
  std::vector<ATL::CComPtr<IPin>> pins_;
  size_t pos_ = 0;
};

}  // namespace zel_test
