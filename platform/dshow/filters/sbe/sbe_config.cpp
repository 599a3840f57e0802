// sbe_config.cpp — the stream buffer configuration object (CLSID_StreamBufferConfig).
//
// IStreamBufferConfigure sets and reads the directory, the backing-file count and duration;
// IStreamBufferInitialize::SetHKEY names the registry key they live in, so the sink and source
// handed the same key later use them. Before SetHKEY the values stay in the object. The key is
// the caller's: it is used, never closed. One mutex guards the key and the values; any thread.
#include <sbe.h>

#include <mutex>

#include "com/class_registry.h"
#include "com/com_object.h"
#include "dshow/filters/sbe/sbe_settings.h"

namespace zel_platform {
namespace {

class StreamBufferConfig : public ComObject<IStreamBufferConfigure, IStreamBufferInitialize> {
 public:
  STDMETHODIMP SetHKEY(HKEY hkeyRoot) override {
    if (hkeyRoot == nullptr) return E_INVALIDARG;
    std::lock_guard<std::mutex> hold(lock_);
    key_ = hkeyRoot;
    return S_OK;
  }

  STDMETHODIMP SetSIDs(DWORD cSIDs, PSID* ppSID) override {
    // Access to the files is the file system's: the list is checked, not applied.
    if (cSIDs > 0 && ppSID == nullptr) return E_POINTER;
    return S_OK;
  }

  STDMETHODIMP SetDirectory(LPCWSTR pszDirectoryName) override {
    if (pszDirectoryName == nullptr) return E_POINTER;
    const DWORD attributes = GetFileAttributesW(pszDirectoryName);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    }
    return Store([&](HKEY k) { return WriteSbeDirectory(k, pszDirectoryName); },
                 [&](SbeSettings& s) { s.directory = pszDirectoryName; });
  }

  STDMETHODIMP GetDirectory(LPWSTR* ppszDirectoryName) override {
    if (ppszDirectoryName == nullptr) return E_POINTER;
    const std::wstring directory = SbeDirectoryOf(Current());
    const size_t bytes = (directory.size() + 1) * sizeof(wchar_t);
    *ppszDirectoryName = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (*ppszDirectoryName == nullptr) return E_OUTOFMEMORY;
    memcpy(*ppszDirectoryName, directory.c_str(), bytes);
    return S_OK;
  }

  STDMETHODIMP SetBackingFileCount(DWORD dwMin, DWORD dwMax) override {
    if (dwMax == 0 || dwMin > dwMax) return E_INVALIDARG;
    return Store([&](HKEY k) { return WriteSbeFileCount(k, dwMin, dwMax); },
                 [&](SbeSettings& s) {
                   s.minFiles = dwMin;
                   s.maxFiles = dwMax;
                 });
  }

  STDMETHODIMP GetBackingFileCount(DWORD* pdwMin, DWORD* pdwMax) override {
    if (pdwMin == nullptr || pdwMax == nullptr) return E_POINTER;
    const SbeSettings s = Current();
    *pdwMin = s.minFiles;
    *pdwMax = s.maxFiles;
    return S_OK;
  }

  STDMETHODIMP SetBackingFileDuration(DWORD dwSeconds) override {
    if (dwSeconds < SbeMinimumFileSeconds()) return E_INVALIDARG;
    return Store([&](HKEY k) { return WriteSbeFileSeconds(k, dwSeconds); },
                 [&](SbeSettings& s) { s.fileSeconds = dwSeconds; });
  }

  STDMETHODIMP GetBackingFileDuration(DWORD* pdwSeconds) override {
    if (pdwSeconds == nullptr) return E_POINTER;
    *pdwSeconds = Current().fileSeconds;
    return S_OK;
  }

 private:
  // Into the key when there is one, else into the object.
  template <class Write, class Keep>
  HRESULT Store(Write write, Keep keep) {
    std::lock_guard<std::mutex> hold(lock_);
    if (key_ != nullptr) return write(key_) ? S_OK : E_FAIL;
    keep(local_);
    return S_OK;
  }

  SbeSettings Current() {
    std::lock_guard<std::mutex> hold(lock_);
    return key_ != nullptr ? ReadSbeSettings(key_) : local_;
  }

  std::mutex lock_;
  HKEY key_ = nullptr;
  SbeSettings local_;
};

const ComClassRegistration kStreamBufferConfigClass(CLSID_StreamBufferConfig, L"Stream Buffer Configuration",
                                                    &CreateComInstance<StreamBufferConfig>);

}  // namespace
}  // namespace zel_platform
