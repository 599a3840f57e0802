// dmo_registry.cpp — the registered DirectX Media Objects (dmoreg.h): one process-wide table in
// registration order, guarded by one mutex; enumerators work on a snapshot. Encoders are also
// offered to the system device enumerator in the matching compressor category, as monikers
// without a "CLSID" property whose bind makes the DMO wrapper filter around the DMO.
#include <dmodshow.h>
#include <dshow.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "com/com_object.h"
#include "dshow/device_moniker.h"

namespace zel_platform {

namespace {

// One registration. The pair of clsid and category identifies it, so the same DMO may appear once
// per category.
struct RegisteredDmo {
  std::wstring name;
  CLSID clsid;
  GUID category;
  bool keyed;
  std::vector<DMO_PARTIAL_MEDIATYPE> inputs;
  std::vector<DMO_PARTIAL_MEDIATYPE> outputs;
};

struct DmoTable {
  std::mutex lock;
  std::vector<RegisteredDmo> dmos;
};

// Built on first use, so a registration made during static initialization finds a constructed
// table.
DmoTable& Table() {
  static DmoTable table;
  return table;
}

// Copies the table so that callers can filter, allocate and call out without holding the lock;
// later registrations do not show in the copy.
std::vector<RegisteredDmo> Snapshot() {
  DmoTable& t = Table();
  std::lock_guard<std::mutex> hold(t.lock);
  return t.dmos;
}

// GUID_NULL is a wildcard on both sides: a DMO registered with a null subtype fits a request for
// any subtype, and a null request fits any registration.
bool GuidFits(REFGUID have, REFGUID want) {
  return IsEqualGUID(want, GUID_NULL) || IsEqualGUID(have, GUID_NULL) || IsEqualGUID(have, want);
}

// No wanted types: anything goes; else one registered type must fit one wanted type.
bool TypesFit(const std::vector<DMO_PARTIAL_MEDIATYPE>& have, DWORD count, const DMO_PARTIAL_MEDIATYPE* want) {
  if (count == 0 || want == nullptr) return true;
  // Type and subtype must match within the same pair; a type from one entry and a subtype from
  // another do not add up to a fit. A DMO registered without types never fits a request that names
  // some.
  for (const auto& h : have) {
    for (DWORD i = 0; i < count; ++i) {
      if (GuidFits(h.type, want[i].type) && GuidFits(h.subtype, want[i].subtype)) return true;
    }
  }
  return false;
}

struct Found {
  CLSID clsid;
  std::wstring name;
};

// Walks a private list of matches, so registering or removing DMOs does not disturb a running
// enumeration. pos_ stays between 0 and found_.size().
class DmoEnumerator : public ComObject<IEnumDMO> {
 public:
  explicit DmoEnumerator(std::vector<Found> found, size_t pos = 0) : found_(std::move(found)), pos_(pos) {}

  STDMETHODIMP Next(DWORD cItemsToFetch, CLSID* pCLSID, WCHAR** Names, DWORD* pcItemsFetched) override {
    if (pCLSID == nullptr) return E_POINTER;
    // Only a fetch of at most one item may omit the count, since S_OK or S_FALSE then tells
    // whether it arrived.
    if (cItemsToFetch > 1 && pcItemsFetched == nullptr) return E_INVALIDARG;
    std::lock_guard<std::mutex> hold(lock_);
    DWORD n = 0;
    while (n < cItemsToFetch && pos_ < found_.size()) {
      const Found& f = found_[pos_++];
      pCLSID[n] = f.clsid;
      if (Names != nullptr) {
        // The size includes the terminator. Each name is a separate task-memory block that the
        // caller releases with CoTaskMemFree.
        const size_t bytes = (f.name.size() + 1) * sizeof(WCHAR);
        Names[n] = static_cast<WCHAR*>(CoTaskMemAlloc(bytes));
        if (Names[n] != nullptr) memcpy(Names[n], f.name.c_str(), bytes);
      }
      ++n;
    }
    if (pcItemsFetched != nullptr) *pcItemsFetched = n;
    // With three entries and pos_ at 2, a request for two returns one, moves pos_ to 3 and answers
    // S_FALSE. A request for zero answers S_OK.
    return n == cItemsToFetch ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(DWORD cItemsToSkip) override {
    std::lock_guard<std::mutex> hold(lock_);
    // Cannot wrap, because pos_ never passes the end. With five entries and pos_ at 3, skipping
    // four finds two left, stops at 5 and answers S_FALSE.
    const size_t left = found_.size() - pos_;
    pos_ += std::min<size_t>(cItemsToSkip, left);
    return cItemsToSkip <= left ? S_OK : S_FALSE;
  }
  STDMETHODIMP Reset() override {
    std::lock_guard<std::mutex> hold(lock_);
    pos_ = 0;
    return S_OK;
  }
  STDMETHODIMP Clone(IEnumDMO** ppEnum) override {
    if (ppEnum == nullptr) return E_POINTER;
    // Held so that the copied position is consistent; the clone then moves on its own, with its
    // own lock.
    std::lock_guard<std::mutex> hold(lock_);
    *ppEnum = new DmoEnumerator(found_, pos_);
    return S_OK;
  }

 private:
  std::mutex lock_;  // guards pos_
  const std::vector<Found> found_;
  size_t pos_;
};

// The braced text form takes 38 characters and a terminator, which fits the 40 reserved.
std::wstring GuidText(REFGUID g) {
  wchar_t text[40] = {};
  StringFromGUID2(g, text, 40);
  return text;
}

// The encoders of a DMO category as devices of the compressor category of the same GUID.
std::vector<DeviceEntry> EncoderDevices(REFGUID category) {
  std::vector<DeviceEntry> devices;
  for (const RegisteredDmo& d : Snapshot()) {
    // Keyed DMOs are left out here altogether, while DMOEnum can list them on request.
    if (!IsEqualGUID(d.category, category) || d.keyed) continue;
    DeviceEntry e;
    e.displayName = L"@device:dmo:" + GuidText(d.clsid) + GuidText(category);
    e.friendlyName = d.name;
    e.clsid = d.clsid;
    e.clsidProperty = false;
    e.merit = MERIT_NORMAL;
    // Copied by value because the bind function outlives both the snapshot element d and the
    // category reference.
    const CLSID dmo = d.clsid;
    const GUID cat = category;
    e.bind = [dmo, cat](REFIID riid, void** ppv) -> HRESULT {
      ATL::CComPtr<IBaseFilter> wrapper;
      HRESULT hr = CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                    reinterpret_cast<void**>(&wrapper));
      if (FAILED(hr)) return hr;
      ATL::CComPtr<IDMOWrapperFilter> init;
      hr = wrapper->QueryInterface(IID_IDMOWrapperFilter, reinterpret_cast<void**>(&init));
      // The wrapper must be told which DMO to host before anyone gets it. If this fails, the smart
      // pointers release the half-made filter and the caller sees the error.
      if (SUCCEEDED(hr)) hr = init->Init(dmo, cat);
      if (FAILED(hr)) return hr;
      // Adds the caller's own reference, which keeps the filter alive when wrapper goes out of
      // scope.
      return wrapper->QueryInterface(riid, ppv);
    };
    devices.push_back(std::move(e));
  }
  return devices;
}

// The compressor categories list the registered encoders from the start.
const int kVideoEncoderDevices =
    RegisterDeviceProvider(CLSID_VideoCompressorCategory, [] { return EncoderDevices(DMOCATEGORY_VIDEO_ENCODER); });
// The lambda runs again at each enumeration, so an encoder registered later still appears although
// the provider is added only once, during static initialization.
const int kAudioEncoderDevices =
    RegisterDeviceProvider(CLSID_AudioCompressorCategory, [] { return EncoderDevices(DMOCATEGORY_AUDIO_ENCODER); });

}  // namespace

}  // namespace zel_platform

using zel_platform::DmoEnumerator;
using zel_platform::DmoTable;
using zel_platform::RegisteredDmo;

STDAPI DMOEnum(REFGUID guidCategory, DWORD dwFlags, DWORD cInTypes, const DMO_PARTIAL_MEDIATYPE* pInTypes,
               DWORD cOutTypes, const DMO_PARTIAL_MEDIATYPE* pOutTypes, IEnumDMO** ppEnum) {
  if (ppEnum == nullptr) return E_POINTER;
  *ppEnum = nullptr;
  // A null type array is accepted only with a count of zero, which means no restriction on that
  // side.
  if ((cInTypes != 0 && pInTypes == nullptr) || (cOutTypes != 0 && pOutTypes == nullptr)) return E_POINTER;
  std::vector<zel_platform::Found> found;
  for (const RegisteredDmo& d : zel_platform::Snapshot()) {
    // GUID_NULL as the category asks for all of them.
    if (!IsEqualGUID(guidCategory, GUID_NULL) && !IsEqualGUID(d.category, guidCategory)) continue;
    if (d.keyed && (dwFlags & DMO_ENUMF_INCLUDE_KEYED) == 0) continue;
    if (!zel_platform::TypesFit(d.inputs, cInTypes, pInTypes)) continue;
    if (!zel_platform::TypesFit(d.outputs, cOutTypes, pOutTypes)) continue;
    // A DMO in several categories is listed once when all categories are asked for.
    if (std::any_of(found.begin(), found.end(), [&](const auto& f) { return IsEqualGUID(f.clsid, d.clsid); })) continue;
    found.push_back({d.clsid, d.name});
  }
  *ppEnum = new DmoEnumerator(std::move(found));
  return S_OK;
}

STDAPI DMORegister(LPCWSTR szName, REFCLSID clsidDMO, REFGUID guidCategory, DWORD dwFlags, DWORD cInTypes,
                   const DMO_PARTIAL_MEDIATYPE* pInTypes, DWORD cOutTypes, const DMO_PARTIAL_MEDIATYPE* pOutTypes) {
  if (szName == nullptr) return E_POINTER;
  if ((cInTypes != 0 && pInTypes == nullptr) || (cOutTypes != 0 && pOutTypes == nullptr)) return E_POINTER;
  // The record is built before the lock is taken, which keeps the string and vector allocations
  // outside it. A null array with count 0 gives an empty range.
  RegisteredDmo d{szName, clsidDMO, guidCategory, (dwFlags & DMO_REGISTERF_IS_KEYED) != 0,
                  std::vector<DMO_PARTIAL_MEDIATYPE>(pInTypes, pInTypes + cInTypes),
                  std::vector<DMO_PARTIAL_MEDIATYPE>(pOutTypes, pOutTypes + cOutTypes)};
  if (d.name.size() > 79) d.name.resize(79);  // names are kept in 80 characters
  DmoTable& t = zel_platform::Table();
  std::lock_guard<std::mutex> hold(t.lock);
  for (RegisteredDmo& existing : t.dmos) {
    if (IsEqualGUID(existing.clsid, clsidDMO) && IsEqualGUID(existing.category, guidCategory)) {
      // Registering the same pair again replaces name, flag and types but keeps the place in the
      // order, so enumeration never lists it twice.
      existing = std::move(d);
      return S_OK;
    }
  }
  t.dmos.push_back(std::move(d));
  return S_OK;
}

STDAPI DMOUnregister(REFCLSID clsidDMO, REFGUID guidCategory) {
  DmoTable& t = zel_platform::Table();
  std::lock_guard<std::mutex> hold(t.lock);
  // The size before the erase tells afterwards whether anything matched: S_FALSE means nothing was
  // removed.
  const size_t before = t.dmos.size();
  t.dmos.erase(std::remove_if(t.dmos.begin(), t.dmos.end(),
                              [&](const RegisteredDmo& d) {
                                // GUID_NULL as the category removes the DMO from every category it
                                // is in.
                                return IsEqualGUID(d.clsid, clsidDMO) &&
                                       (IsEqualGUID(guidCategory, GUID_NULL) || IsEqualGUID(d.category, guidCategory));
                              }),
               t.dmos.end());
  return t.dmos.size() != before ? S_OK : S_FALSE;
}

STDAPI DMOGetName(REFCLSID clsidDMO, WCHAR szName[80]) {
  if (szName == nullptr) return E_POINTER;
  for (const RegisteredDmo& d : zel_platform::Snapshot()) {
    // The first registration wins when the DMO is in several categories under different names.
    if (IsEqualGUID(d.clsid, clsidDMO)) {
      // wcsncpy fills all 79 places, padding with zeros, so the caller's buffer must really hold
      // 80 characters even for a short name.
      wcsncpy(szName, d.name.c_str(), 79);
      szName[79] = 0;
      return S_OK;
    }
  }
  szName[0] = 0;
  return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}
