// analog_pin.cpp — the pins of a capture card's analog connections (see analog_pin.h).
#include "devices/analog_pin.h"

#include <atlbase.h>

#include <cstring>

namespace zel_platform {

// Answers which medium a pin has, and lets two pins connect only if their answers match. A pin's
// Get and QuerySupported pass its fixed medium to the two property helpers at the top. When a
// connection is tried, CheckConnect puts the same question to the other pin through PinMedium and
// compares the reply with its own medium by SameMedium. The media type is settled apart from that,
// by major type alone.
HRESULT GetPinProperty(REFGUID set, DWORD asked, DWORD id, const void* value, DWORD size, LPVOID data, DWORD cbData,
                       DWORD* returned) {
  if (!IsEqualGUID(set, AMPROPSETID_Pin)) return E_PROP_SET_UNSUPPORTED;
  if (asked != id) return E_PROP_ID_UNSUPPORTED;
  if (data == nullptr && returned == nullptr) return E_POINTER;
  // The size is reported before the buffer is looked at, so a call without a buffer serves as a
  // size query, and a caller whose buffer is too small still learns how much is needed.
  if (returned != nullptr) *returned = size;
  if (data == nullptr) return S_OK;
  if (cbData < size) return E_UNEXPECTED;
  std::memcpy(data, value, size);
  return S_OK;
}

HRESULT QueryPinProperty(REFGUID set, DWORD asked, DWORD id, DWORD* support) {
  if (!IsEqualGUID(set, AMPROPSETID_Pin)) return E_PROP_SET_UNSUPPORTED;
  if (asked != id) return E_PROP_ID_UNSUPPORTED;
  if (support != nullptr) *support = KSPROPERTY_SUPPORT_GET;
  return S_OK;
}

bool PinMedium(IPin* pin, REGPINMEDIUM* medium) {
  if (pin == nullptr) return false;
  ATL::CComPtr<IKsPropertySet> props;
  if (FAILED(pin->QueryInterface(IID_IKsPropertySet, reinterpret_cast<void**>(&props))) || props == nullptr) {
    return false;
  }
  DWORD returned = 0;
  // A pin that reports success but returns a different number of bytes counts as having no medium,
  // so a partly filled structure is never compared.
  return SUCCEEDED(props->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_MEDIUM, nullptr, 0, medium, sizeof *medium, &returned)) &&
         returned == sizeof *medium;
}

bool SameMedium(const REGPINMEDIUM& a, const REGPINMEDIUM& b) {
  return IsEqualGUID(a.clsMedium, b.clsMedium) && a.dw1 == b.dw1 && a.dw2 == b.dw2;
}

AnalogPin::AnalogPin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr, PIN_DIRECTION direction,
                     const AnalogPinSpec& spec)
    : CBasePin(NAME("Analog Pin"), filter, lock, phr, spec.name.c_str(), direction), spec_(spec) {}

STDMETHODIMP AnalogPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  // The cast picks the IKsPropertySet base; with several bases its address differs from that of
  // the pin.
  if (riid == IID_IKsPropertySet) return GetInterface(static_cast<IKsPropertySet*>(this), ppv);
  return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT AnalogPin::CheckMediaType(const CMediaType* pmt) {
  if (pmt == nullptr) return E_POINTER;
  return IsEqualGUID(pmt->majortype, spec_.major) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT AnalogPin::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (iPosition < 0) return E_INVALIDARG;
  // Position 0 holds the pin's only type; any later position ends the enumeration.
  if (iPosition > 0) return VFW_S_NO_MORE_ITEMS;
  pMediaType->InitMediaType();
  pMediaType->SetType(&spec_.major);
  pMediaType->SetFormatType(&FORMAT_None);
  return S_OK;
}

HRESULT AnalogPin::CheckConnect(IPin* pPin) {
  // The base class's own checks come first, and a failure there is returned unchanged without
  // asking the other pin for its medium.
  HRESULT hr = CBasePin::CheckConnect(pPin);
  if (FAILED(hr)) return hr;
  // A wire joins two connectors of the same medium; anything else is not part of this card.
  REGPINMEDIUM other{};
  if (!PinMedium(pPin, &other) || !SameMedium(other, spec_.medium)) return VFW_E_NO_ACCEPTABLE_TYPES;
  return S_OK;
}

STDMETHODIMP AnalogPin::Get(REFGUID guidPropSet, DWORD dwPropID, LPVOID, DWORD, LPVOID pPropData, DWORD cbPropData,
                            DWORD* pcbReturned) {
  return GetPinProperty(guidPropSet, dwPropID, AMPROPERTY_PIN_MEDIUM, &spec_.medium, sizeof spec_.medium, pPropData,
                        cbPropData, pcbReturned);
}

STDMETHODIMP AnalogPin::QuerySupported(REFGUID guidPropSet, DWORD dwPropID, DWORD* pTypeSupport) {
  return QueryPinProperty(guidPropSet, dwPropID, AMPROPERTY_PIN_MEDIUM, pTypeSupport);
}

}  // namespace zel_platform
