// vfw_compressor.cpp — the compressors the control surface adds (see vfw_compressor.h).
#include "dshow/filters/encode/vfw_compressor.h"

#include <algorithm>
#include <cstring>

#include "devices/vfw_dialogs.h"
#include "dshow/device_moniker.h"

namespace zel_platform {

namespace {

// A function-local static is built on first use, so the lock and the table exist even when another
// file's static initializer calls in early.
std::mutex& TableLock() {
  static std::mutex lock;
  return lock;
}
// In the order added; guarded by TableLock().
std::vector<VirtualCompressorSpec>& Table() {
  static std::vector<VirtualCompressorSpec> table;
  return table;
}

// Builds one category's entries from a pass over the table under its lock. A row whose codesAs no
// longer resolves, or which codes the other kind of media, is left out.
std::vector<DeviceEntry> Compressors(bool video) {
  std::vector<DeviceEntry> entries;
  std::lock_guard<std::mutex> hold(TableLock());
  for (const auto& c : Table()) {
    const EncoderSpec* base = EncoderSpecNamed(c.codesAs);
    if (base == nullptr || base->video != video) continue;
    DeviceEntry e;
    // The codec manager's names, as a Video for Windows or ACM codec has.
    e.displayName = std::wstring(L"@device:cm:") + (video ? L"video\\" : L"audio\\") + c.name;
    e.friendlyName = c.name;
    e.clsid = base->clsid;
    e.merit = MERIT_DO_NOT_USE;
    // The closure owns a copy of the row, so an entry handed out earlier still binds after
    // RemoveAllVirtualCompressors has cleared the table.
    const VirtualCompressorSpec spec = c;
    e.bind = [spec, base](REFIID riid, void** ppv) -> HRESULT {
      if (ppv == nullptr) return E_POINTER;
      *ppv = nullptr;
      // Tested before vfwDialogs: a row with both flags set fails to bind.
      if (spec.bindFails) return E_FAIL;  // a driver that does not load
      if (spec.vfwDialogs) return BindNewFilter<VfwDialogCompressor>(riid, ppv, *base, spec.name);
      return CoCreateInstance(base->clsid, nullptr, CLSCTX_INPROC_SERVER, riid, ppv);
    };
    entries.push_back(std::move(e));
  }
  return entries;
}

// The initializers register both providers when the module loads; the constants exist only to make
// that happen.
const int kVideoProvider = RegisterDeviceProvider(CLSID_VideoCompressorCategory, [] { return Compressors(true); });
const int kAudioProvider = RegisterDeviceProvider(CLSID_AudioCompressorCategory, [] { return Compressors(false); });

}  // namespace

// The codec name is checked first, so a refused spec leaves the table as it was. A replaced name
// moves to the end: with A, B in the table, adding A again gives B, A.
bool AddVirtualCompressor(const VirtualCompressorSpec& spec) {
  if (EncoderSpecNamed(spec.codesAs) == nullptr) return false;
  std::lock_guard<std::mutex> hold(TableLock());
  auto& t = Table();
  t.erase(std::remove_if(t.begin(), t.end(), [&](const VirtualCompressorSpec& c) { return c.name == spec.name; }),
          t.end());
  t.push_back(spec);
  return true;
}

void RemoveAllVirtualCompressors() {
  std::lock_guard<std::mutex> hold(TableLock());
  Table().clear();
}

VfwDialogCompressor::VfwDialogCompressor(const EncoderSpec& spec, std::wstring name, HRESULT* phr)
    : MediaEncoder(nullptr, phr, spec), name_(std::move(name)) {}

// Adds the dialogs interface and hides the pages interface that the base class would answer.
STDMETHODIMP VfwDialogCompressor::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualGUID(riid, IID_IAMVfwCompressDialogs)) return GetInterface(static_cast<IAMVfwCompressDialogs*>(this), ppv);
  // A driver's dialogs only: no property pages.
  if (IsEqualGUID(riid, IID_ISpecifyPropertyPages)) {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  return MediaEncoder::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP VfwDialogCompressor::ShowDialog(int iDialog, HWND hwnd) {
  switch (iDialog) {
    case VfwCompressDialog_QueryConfig:
    case VfwCompressDialog_QueryAbout:
      return S_OK;
    case VfwCompressDialog_Config:
    case VfwCompressDialog_About:
      RecordDriverDialog(VfwDialogRecord{name_, iDialog, hwnd, true});
      return S_OK;
    default:
      return E_INVALIDARG;
  }
}

// Works in two calls: with a null pState it reports the size needed, then it copies. For a 12-byte
// state, a count of 8 gets E_INVALIDARG and stays 8, while a count of 20 succeeds and becomes 12.
STDMETHODIMP VfwDialogCompressor::GetState(LPVOID pState, int* pcbState) {
  if (pcbState == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(stateLock_);
  if (pState == nullptr) {
    *pcbState = static_cast<int>(state_.size());
    return S_OK;
  }
  if (*pcbState < static_cast<int>(state_.size())) return E_INVALIDARG;
  std::memcpy(pState, state_.data(), state_.size());
  *pcbState = static_cast<int>(state_.size());
  return S_OK;
}

// Replaces the whole block. A null pointer with a count of 0 is accepted and empties the state.
STDMETHODIMP VfwDialogCompressor::SetState(LPVOID pState, int cbState) {
  if (cbState < 0 || (pState == nullptr && cbState > 0)) return E_POINTER;
  std::lock_guard<std::mutex> hold(stateLock_);
  const BYTE* p = static_cast<const BYTE*>(pState);
  state_.assign(p, p + cbState);
  return S_OK;
}

}  // namespace zel_platform
