#include "graph/filter_binding.h"

#include <atlbase.h>
#include <dmoreg.h>
#include <ocidl.h>
#include <oleauto.h>

#include <cwchar>
#include <string>

#include "graph/debug.h"

namespace {

// The moniker's property bag, or the failure of BindToStorage.
HRESULT PropertiesOf(IMoniker* moniker, IPropertyBag** bag) {
  *bag = nullptr;
  HRESULT hr = moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(bag));
  if (SUCCEEDED(hr) && *bag == nullptr) hr = E_NOINTERFACE;
  if (FAILED(hr)) *bag = nullptr;  // a failing bind owes us nothing
  return hr;
}

// One text property; a value that is not text counts as unreadable.
HRESULT ReadText(IPropertyBag* bag, const WCHAR* property, std::wstring* text) {
  text->clear();
  VARIANT value;
  VariantInit(&value);
  value.vt = VT_BSTR;
  HRESULT hr = bag->Read(property, &value, nullptr);
  if (SUCCEEDED(hr)) {
    if (value.vt == VT_BSTR && value.bstrVal != nullptr) {
      text->assign(value.bstrVal, SysStringLen(value.bstrVal));
    } else {
      hr = E_FAIL;
    }
  }
  VariantClear(&value);
  return hr;
}

// Reads a property straight from the moniker: the bag, then the value.
HRESULT ReadMonikerText(IMoniker* moniker, const WCHAR* property, std::wstring* text) {
  ATL::CComPtr<IPropertyBag> bag;
  HRESULT hr = PropertiesOf(moniker, &bag);
  if (FAILED(hr)) {
    text->clear();
    return hr;
  }
  return ReadText(bag, property, text);
}

HRESULT Bind(IMoniker* moniker, IBaseFilter** filter) {
  *filter = nullptr;
  HRESULT hr = moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter));
  if (SUCCEEDED(hr) && *filter == nullptr) hr = E_NOINTERFACE;
  if (FAILED(hr)) *filter = nullptr;  // a failing bind owes us nothing
  return hr;
}

// The next moniker of the walk (with a reference), or null at its end.
ATL::CComPtr<IMoniker> NextMoniker(IEnumMoniker* walk) {
  ATL::CComPtr<IMoniker> moniker;
  IMoniker* raw = nullptr;
  ULONG fetched = 0;
  if (walk->Next(1, &raw, &fetched) == S_OK && fetched == 1 && raw != nullptr) moniker.Attach(raw);
  return moniker;
}

// The system device enumerator's walk over a category. The creation failure of the
// enumerator, or the CreateClassEnumerator result (S_FALSE and no walk for an empty category).
HRESULT EnumerateCategory(REFCLSID category, IEnumMoniker** walk, HRESULT* createResult = nullptr) {
  *walk = nullptr;
  ATL::CComPtr<ICreateDevEnum> devices;
  HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                reinterpret_cast<void**>(&devices));
  if (createResult != nullptr) *createResult = hr;
  if (FAILED(hr)) return hr;
  if (devices == nullptr) {
    if (createResult != nullptr) *createResult = E_NOINTERFACE;
    return E_NOINTERFACE;
  }
  hr = devices->CreateClassEnumerator(category, walk, 0);
  if (hr == S_OK && *walk == nullptr) hr = S_FALSE;
  if (hr != S_OK && *walk != nullptr) {
    if (SUCCEEDED(hr)) (*walk)->Release();  // only an S_OK walk is used; a failure owes nothing
    *walk = nullptr;
  }
  return hr;
}

// The relaxed compressor-name rule: every FriendlyName character up to 'z' agrees with the
// requested character at the same position; characters above 'z' (non-ASCII, '{' to '~')
// count as agreeing; at least one character must have been compared. The requested name is
// read only up to its own end: a position past it holds no character and never agrees.
bool AgreesBelowZ(const std::wstring& friendlyName, const WCHAR* requested) {
  const size_t requestedLength = wcslen(requested);
  bool compared = false;
  for (size_t i = 0; i < friendlyName.size(); ++i) {
    const WCHAR c = friendlyName[i];
    if (c > L'z') continue;
    if (i >= requestedLength || requested[i] != c) return false;
    compared = true;
  }
  return compared;
}

}  // namespace

HRESULT FindMatchingFilter(IBaseFilter** filter, REFGUID majorType, REFGUID subtype, int skip, const WCHAR* name) {
  if (filter == nullptr) return E_POINTER;
  *filter = nullptr;
  ATL::CComPtr<IFilterMapper2> mapper;
  if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                              reinterpret_cast<void**>(&mapper))) ||
      mapper == nullptr) {
    return E_FAIL;
  }
  const GUID inputType[2] = {majorType, subtype};
  ATL::CComPtr<IEnumMoniker> walk;
  HRESULT hr = mapper->EnumMatchingFilters(&walk, 0, TRUE, MERIT_DO_NOT_USE, TRUE, 1, inputType, nullptr, nullptr,
                                           FALSE, TRUE, 0, nullptr, nullptr, nullptr);
  if (FAILED(hr) || walk == nullptr) return E_FAIL;

  // Candidates count from 1; every moniker counts, also one whose name cannot be read.
  long count = 0;
  for (ATL::CComPtr<IMoniker> moniker = NextMoniker(walk); moniker != nullptr; moniker = NextMoniker(walk)) {
    ++count;
    std::wstring friendlyName;
    const bool named = SUCCEEDED(ReadMonikerText(moniker, L"FriendlyName", &friendlyName));
    if (name != nullptr) {
      if (!named || friendlyName != name) continue;
      if (SUCCEEDED(Bind(moniker, filter))) {
        DebugPrint("desired filter found: ");
        DebugLineW(friendlyName.c_str());
        return S_OK;
      }
      DebugLine("FindMatchingFilter - error: can't bind\n");
      continue;
    }
    if (count <= skip) continue;
    if (named) {
      DebugPrint("testing: ");
      DebugLineW(friendlyName.c_str());
    }
    if (SUCCEEDED(Bind(moniker, filter))) return S_OK;
    DebugLine("FindMatchingFilter - error: can't bind\n");
    return E_FAIL;
  }
  return E_FAIL;
}

HRESULT BindCategoryFilter(IBaseFilter** filter, const WCHAR* name, REFCLSID category) {
  if (filter == nullptr) return E_POINTER;
  *filter = nullptr;
  ATL::CComPtr<IEnumMoniker> walk;
  HRESULT created = S_OK;
  EnumerateCategory(category, &walk, &created);
  if (FAILED(created)) return created;
  if (walk == nullptr || name == nullptr) return S_OK;
  for (ATL::CComPtr<IMoniker> moniker = NextMoniker(walk); moniker != nullptr; moniker = NextMoniker(walk)) {
    std::wstring friendlyName;
    if (FAILED(ReadMonikerText(moniker, L"FriendlyName", &friendlyName)) || friendlyName != name) continue;
    if (SUCCEEDED(Bind(moniker, filter))) break;
    DebugLine(" - error: can't bind\n");
  }
  return S_OK;
}

HRESULT BindCompressorByName(const WCHAR* name, int kind, IBaseFilter** filter) {
  if (filter == nullptr) return E_POINTER;
  *filter = nullptr;
  const CLSID& category = kind == kCompressorVideo ? CLSID_VideoCompressorCategory : CLSID_AudioCompressorCategory;
  ATL::CComPtr<IEnumMoniker> walk;
  HRESULT created = S_OK;
  EnumerateCategory(category, &walk, &created);
  if (FAILED(created)) return E_FAIL;
  if (walk == nullptr || name == nullptr) return S_OK;
  for (ATL::CComPtr<IMoniker> moniker = NextMoniker(walk); moniker != nullptr; moniker = NextMoniker(walk)) {
    std::wstring friendlyName;
    if (FAILED(ReadMonikerText(moniker, L"FriendlyName", &friendlyName))) continue;
    const bool exact = friendlyName == name;
    if (!exact && !AgreesBelowZ(friendlyName, name)) continue;
    if (FAILED(Bind(moniker, filter))) AlwaysPrint(exact ? "failed to bind compressor\n" : "failed to bind compressor");
    break;
  }
  return S_OK;
}

HRESULT GetDevice(int kind, const WCHAR* name, IBaseFilter** filter) {
  if (filter == nullptr) return E_POINTER;
  *filter = nullptr;
  const bool audio = kind == kDeviceAudio;
  ATL::CComPtr<IEnumMoniker> walk;
  EnumerateCategory(audio ? CLSID_AudioInputDeviceCategory : CLSID_VideoInputDeviceCategory, &walk);
  // Nothing to walk (an empty category, or no device enumerator): no device, and by this
  // helper's contract a success code; the null filter tells the caller.
  if (walk == nullptr) return S_FALSE;
  HRESULT lastRead = S_OK;
  for (ATL::CComPtr<IMoniker> moniker = NextMoniker(walk); moniker != nullptr; moniker = NextMoniker(walk)) {
    ATL::CComPtr<IPropertyBag> bag;
    lastRead = PropertiesOf(moniker, &bag);
    if (FAILED(lastRead)) {
      DebugLine("GetDevice: Failed to retrieve device properties.");
      continue;
    }
    // A video device that has a DevicePath is known by it alone.
    std::wstring key;
    lastRead = audio ? E_FAIL : ReadText(bag, L"DevicePath", &key);
    if (FAILED(lastRead)) lastRead = ReadText(bag, L"FriendlyName", &key);
    if (FAILED(lastRead) || name == nullptr || key != name) continue;
    if (SUCCEEDED(Bind(moniker, filter))) {
      walk->Reset();
      return S_OK;
    }
    DebugLine("GetDevice: device not ready or busy - can't get Filter: ");
    DebugLineW(name);
    walk->Reset();
    return E_FAIL;
  }
  walk->Reset();
  // The last read decides, but a failed read of the last device still means "no match", never
  // an error: the promised answer for finding nothing is a success code.
  return SUCCEEDED(lastRead) ? S_OK : S_FALSE;
}

HRESULT GetFirstAudioInputDevice(IBaseFilter** filter) {
  if (filter == nullptr) return E_POINTER;
  *filter = nullptr;
  ATL::CComPtr<IEnumMoniker> walk;
  HRESULT hr = EnumerateCategory(CLSID_AudioInputDeviceCategory, &walk);
  if (FAILED(hr)) return hr;
  if (walk == nullptr) return S_FALSE;
  HRESULT last = S_FALSE;
  for (ATL::CComPtr<IMoniker> moniker = NextMoniker(walk); moniker != nullptr; moniker = NextMoniker(walk)) {
    last = Bind(moniker, filter);
    if (SUCCEEDED(last)) return S_OK;
    AlwaysPrint("device not ready or busy - can't get dummy audio for asf ");
  }
  return last;
}

CLSID FindDMOByName(const WCHAR* name, REFGUID category) {
  CLSID found = GUID_NULL;
  if (name == nullptr) return found;
  ATL::CComPtr<IEnumDMO> dmos;
  if (FAILED(DMOEnum(category, DMO_ENUMF_INCLUDE_KEYED, 0, nullptr, 0, nullptr, &dmos)) || dmos == nullptr) {
    return found;
  }
  dmos->Reset();
  const size_t length = wcslen(name);
  for (;;) {
    CLSID clsid = GUID_NULL;
    WCHAR* dmoName = nullptr;
    DWORD fetched = 0;
    if (dmos->Next(1, &clsid, &dmoName, &fetched) != S_OK || fetched != 1) break;
    const bool match = dmoName != nullptr && wcsncmp(dmoName, name, length) == 0;
    CoTaskMemFree(dmoName);
    if (match) {
      found = clsid;
      break;
    }
  }
  return found;
}
