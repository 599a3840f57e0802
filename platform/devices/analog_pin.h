// analog_pin.h — a pin of an analog connection inside a capture card: the tuner's outputs, the
// crossbar's inputs and outputs, the capture filter's analog inputs. Nothing streams over it;
// a connection says how the card is wired. Each pin tells its medium (IKsPropertySet,
// AMPROPSETID_Pin / AMPROPERTY_PIN_MEDIUM), and two pins connect only when their mediums and
// major types (MEDIATYPE_AnalogVideo, MEDIATYPE_AnalogAudio) agree: that is how the capture
// graph builder finds the filters that belong in front of a device.
//
// Owned by its filter (references go to the filter); fixed once made, so any thread may ask
// it; connection state is the base pin's, under the filter lock.
#pragma once

#include <dshow.h>

#include <string>

#include "base/amfilter.h"

namespace zel_platform {

struct AnalogPinSpec {
  std::wstring name;
  GUID major = MEDIATYPE_AnalogVideo;
  REGPINMEDIUM medium{};
};

// A pin's read-only property of AMPROPSETID_Pin (IKsPropertySet::Get and QuerySupported):
// `value` (size bytes) when asked for the property `id`, the usual failures otherwise.
HRESULT GetPinProperty(REFGUID set, DWORD asked, DWORD id, const void* value, DWORD size, LPVOID data, DWORD cbData,
                       DWORD* returned);
HRESULT QueryPinProperty(REFGUID set, DWORD asked, DWORD id, DWORD* support);

// The medium a pin reports; false when it reports none.
bool PinMedium(IPin* pin, REGPINMEDIUM* medium);
bool SameMedium(const REGPINMEDIUM& a, const REGPINMEDIUM& b);

class AnalogPin : public CBasePin, public IKsPropertySet {
 public:
  AnalogPin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr, PIN_DIRECTION direction, const AnalogPinSpec& spec);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT CheckConnect(IPin* pPin) override;
  STDMETHODIMP BeginFlush() override { return S_OK; }
  STDMETHODIMP EndFlush() override { return S_OK; }

  // IKsPropertySet: AMPROPSETID_Pin / AMPROPERTY_PIN_MEDIUM, read-only.
  STDMETHODIMP Set(REFGUID, DWORD, LPVOID, DWORD, LPVOID, DWORD) override { return E_PROP_ID_UNSUPPORTED; }
  STDMETHODIMP Get(REFGUID guidPropSet, DWORD dwPropID, LPVOID, DWORD, LPVOID pPropData, DWORD cbPropData,
                   DWORD* pcbReturned) override;
  STDMETHODIMP QuerySupported(REFGUID guidPropSet, DWORD dwPropID, DWORD* pTypeSupport) override;

  const AnalogPinSpec& Spec() const { return spec_; }

 private:
  AnalogPinSpec spec_;
};

}  // namespace zel_platform
