// idle_filter.h — the IBaseFilter of a test's fake filter that does nothing: it never changes
// state, has no clock, no pins, no name and no graph. A fake derives from it and overrides just
// what its test looks at; Extra names further interfaces the fake answers.
#pragma once

#include <dshow.h>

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

}  // namespace zel_test
