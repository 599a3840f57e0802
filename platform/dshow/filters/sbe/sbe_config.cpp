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
    std::lock_guard<std::mutex> hold(lock_);
    if (key_ != nullptr) return WriteSbeDirectory(key_, pszDirectoryName) ? S_OK : E_FAIL;
    local_.directory = pszDirectoryName;
    return S_OK;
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
    std::lock_guard<std::mutex> hold(lock_);
    if (key_ != nullptr) return WriteSbeFileCount(key_, dwMin, dwMax) ? S_OK : E_FAIL;
    local_.minFiles = dwMin;
    local_.maxFiles = dwMax;
    return S_OK;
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
    std::lock_guard<std::mutex> hold(lock_);
    if (key_ != nullptr) return WriteSbeFileSeconds(key_, dwSeconds) ? S_OK : E_FAIL;
    local_.fileSeconds = dwSeconds;
    return S_OK;
  }

  STDMETHODIMP GetBackingFileDuration(DWORD* pdwSeconds) override {
    if (pdwSeconds == nullptr) return E_POINTER;
    *pdwSeconds = Current().fileSeconds;
    return S_OK;
  }

 private:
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
