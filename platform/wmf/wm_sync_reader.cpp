// wm_sync_reader.cpp — WMCreateSyncReader and the reader's header interface.
#include "wmf/wm_sync_reader.h"

#include <zel_text.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

namespace zel_platform {
namespace {

// The header object is read whole; one larger than this is not a header a reader accepts.
constexpr uint64_t kMaxHeaderBytes = 64ull << 20;

// Reads the header of an ASF file once, in Open, and answers every later query from memory. Open
// takes the first 24 bytes, learns the header's size from them, reads the remainder and hands the
// whole to ParseAsfHeader; the file is closed again when Open returns. The list stays in
// attributes_ until Close, and open_ tells the query methods whether it may be used.
// GetAttributeByIndex copies the name itself and leaves type and value to CopyAttribute.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// The string shrinks to what fread delivered, so a short file or a read error shows up as fewer
// bytes, and n = 0 gives an empty string.
std::string ReadBytes(std::FILE* file, size_t n) {
  std::string bytes(n, '\0');
  bytes.resize(std::fread(bytes.data(), 1, n, file));
  return bytes;
}

// A value that a WORD length cannot describe is not handed out.
bool FitsWord(size_t n) { return n <= std::numeric_limits<WORD>::max(); }

}  // namespace

STDMETHODIMP WMSyncReader::Open(const WCHAR* pwszFilename) {
  if (pwszFilename == nullptr) return E_INVALIDARG;
  if (open_) return E_UNEXPECTED;  // one file at a time: Close first
  std::string path = WideToUtf8(pwszFilename, std::wcslen(pwszFilename));
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    return HRESULT_FROM_WIN32(errno == ENOENT || errno == ENOTDIR ? ERROR_FILE_NOT_FOUND : ERROR_ACCESS_DENIED);
  }
  std::string start = ReadBytes(file.get(), 24);
  uint64_t size = AsfHeaderObjectSize(start);
  if (size == 0 || size > kMaxHeaderBytes) return NS_E_INVALID_INPUT_FORMAT;
  // The first 24 bytes are already consumed: a size of 5000 reads 4976 more. The min keeps the
  // unsigned subtraction from wrapping when the stated size is below 24.
  std::string header = start + ReadBytes(file.get(), static_cast<size_t>(size) - std::min<size_t>(size, 24));
  AsfHeaderResult parsed = ParseAsfHeader(header);
  if (!parsed.ok) return NS_E_INVALID_INPUT_FORMAT;
  // State changes only after every check has passed, so a failed Open leaves the reader closed and
  // Open can be tried again.
  attributes_ = std::move(parsed.attributes);
  open_ = true;
  return S_OK;
}

STDMETHODIMP WMSyncReader::Close() {
  if (!open_) return E_UNEXPECTED;
  open_ = false;
  attributes_.clear();
  return S_OK;
}

STDMETHODIMP WMSyncReader::GetAttributeCount(WORD wStreamNum, WORD* pcAttributes) {
  if (pcAttributes == nullptr) return E_INVALIDARG;
  if (!open_) return E_UNEXPECTED;
  // Only file-level attributes are read; streams carry none here.
  size_t count = wStreamNum == 0 ? attributes_.size() : 0;
  *pcAttributes = static_cast<WORD>(std::min<size_t>(count, std::numeric_limits<WORD>::max()));
  return S_OK;
}

// *pcbLength is the buffer's capacity on entry and the value's size on return, so it must not be
// null; GetAttributeByIndex checks that. A null pValue just asks for the size. A 10-byte value
// with a capacity of 4 sets *pcbLength to 10, copies nothing and fails, though *pType is already
// written.
HRESULT WMSyncReader::CopyAttribute(const AsfAttribute& a, WMT_ATTR_DATATYPE* pType, BYTE* pValue, WORD* pcbLength) {
  if (!FitsWord(a.value.size())) return E_UNEXPECTED;
  if (pType != nullptr) *pType = a.type;
  if (pValue != nullptr) {
    if (*pcbLength < a.value.size()) {
      *pcbLength = static_cast<WORD>(a.value.size());
      return E_INVALIDARG;
    }
    std::memcpy(pValue, a.value.data(), a.value.size());
  }
  *pcbLength = static_cast<WORD>(a.value.size());
  return S_OK;
}

STDMETHODIMP WMSyncReader::GetAttributeByIndex(WORD wIndex, WORD* pwStreamNum, WCHAR* pwszName, WORD* pcchNameLen,
                                               WMT_ATTR_DATATYPE* pType, BYTE* pValue, WORD* pcbLength) {
  if (pwStreamNum == nullptr || pcchNameLen == nullptr || pcbLength == nullptr) return E_INVALIDARG;
  if (!open_) return E_UNEXPECTED;
  if (*pwStreamNum != 0 || wIndex >= attributes_.size()) return E_INVALIDARG;
  const AsfAttribute& a = attributes_[wIndex];
  // Lengths count the terminator, so "Title" needs 6. A name buffer that is too small ends the
  // call here, before *pcbLength is touched.
  size_t nameChars = a.name.size() + 1;  // with the terminator
  if (!FitsWord(nameChars)) return E_UNEXPECTED;
  if (pwszName != nullptr) {
    if (*pcchNameLen < nameChars) {
      *pcchNameLen = static_cast<WORD>(nameChars);
      return E_INVALIDARG;
    }
    std::wmemcpy(pwszName, a.name.c_str(), nameChars);
  }
  *pcchNameLen = static_cast<WORD>(nameChars);
  return CopyAttribute(a, pType, pValue, pcbLength);
}

}  // namespace zel_platform

STDAPI WMCreateSyncReader(IUnknown* pUnkCert, DWORD dwRights, IWMSyncReader** ppSyncReader) {
  (void)pUnkCert;
  (void)dwRights;
  if (ppSyncReader == nullptr) return E_POINTER;
  *ppSyncReader = new (std::nothrow) zel_platform::WMSyncReader();
  return *ppSyncReader != nullptr ? S_OK : E_OUTOFMEMORY;
}
