// device_moniker.h — the monikers through which the system device enumerator and the filter
// mapper hand out filters and devices, and the extension point through which virtual devices
// join a device category.
//
// A device moniker names one filter: its display name ("@device:sw:{category}\{clsid}" for a
// registered filter, whatever a device provider chooses for its devices), a property bag with
// "FriendlyName", "CLSID" and, for devices that have one, "DevicePath" (all VT_BSTR), and a
// bind that creates the filter (IMoniker::BindToObject). Monikers are immutable once made, so
// any thread may use them without a lock.
//
// Device providers: a folder that adds devices of its own (platform/devices: capture devices)
// registers one provider per category. CreateClassEnumerator asks every provider of the
// category for its devices at that moment, after the registered filters of the category, in
// registration order. The provider table has its own mutex; providers are called outside it.
#pragma once

#include <atlbase.h>
#include <dshow.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zel_platform {

struct DeviceEntry {
  std::wstring displayName;   // empty: "@device:sw:{category}\{clsid}"
  std::wstring friendlyName;
  CLSID clsid = GUID_NULL;
  std::wstring devicePath;    // empty: the property bag has no "DevicePath"
  bool clsidProperty = true;  // false: the property bag has no "CLSID" (DMOs: the wrapper binds them)
  bool propertiesFail = false;  // true: BindToStorage fails (a device whose registry entry is broken)
  DWORD merit = MERIT_DO_NOT_USE;
  // Creates the device's filter for riid; null: CoCreateInstance of clsid.
  std::function<HRESULT(REFIID riid, void** ppv)> bind;
};

using DeviceProvider = std::function<std::vector<DeviceEntry>()>;

// The bind of a device entry whose filter is a base-class filter made anew: Filter(args...,
// HRESULT*), handed out as riid (null and the failure when it could not be made).
template <class Filter, class... Args>
HRESULT BindNewFilter(REFIID riid, void** ppv, Args&&... args) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  HRESULT hr = S_OK;
  auto* filter = new Filter(std::forward<Args>(args)..., &hr);
  filter->NonDelegatingAddRef();
  if (SUCCEEDED(hr)) hr = filter->NonDelegatingQueryInterface(riid, ppv);
  filter->NonDelegatingRelease();
  return hr;
}

// Adds a provider for a category; the answer is the cookie that removes it again.
WINBASEAPI int RegisterDeviceProvider(REFCLSID category, DeviceProvider provider);
WINBASEAPI void UnregisterDeviceProvider(int cookie);

// The entries of a category now: the registered filters of that category (registration
// order), then what each provider of the category answers.
std::vector<DeviceEntry> DevicesOf(REFCLSID category);

// "@device:sw:{category}\{clsid}".
std::wstring SoftwareDisplayName(REFCLSID category, REFCLSID clsid);

// A moniker for one entry; the entry's empty display name is filled in from the category.
ATL::CComPtr<IMoniker> MakeDeviceMoniker(REFCLSID category, DeviceEntry entry);
// An enumerator over monikers (it holds a reference to each).
ATL::CComPtr<IEnumMoniker> MakeMonikerEnumerator(std::vector<ATL::CComPtr<IMoniker>> monikers);

}  // namespace zel_platform
