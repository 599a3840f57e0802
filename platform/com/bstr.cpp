// bstr.cpp — BSTR allocation. A BSTR block is [DWORD byte length][characters][NUL WCHAR],
// allocated from the task allocator; the BSTR points just past the length (see oleauto.h).
// No state; any thread.
#include <windows.h>

#include <climits>
#include <cstring>

namespace {

constexpr size_t kPrefix = sizeof(DWORD);
// The terminator is a whole NUL character after the bytes, plus padding so that a string of
// an odd byte length still ends in a NUL character at an aligned position.
constexpr size_t kTail = 2 * sizeof(WCHAR);

DWORD* PrefixOf(BSTR s) { return reinterpret_cast<DWORD*>(reinterpret_cast<char*>(s) - kPrefix); }

// A BSTR of `bytes` bytes copied from src (or left uninitialised when src is NULL).
BSTR AllocBytes(const void* src, size_t bytes) {
  if (bytes > UINT_MAX - kPrefix - kTail) return nullptr;
  char* block = static_cast<char*>(CoTaskMemAlloc(kPrefix + bytes + kTail));
  if (block == nullptr) return nullptr;
  *reinterpret_cast<DWORD*>(block) = static_cast<DWORD>(bytes);
  char* chars = block + kPrefix;
  if (src != nullptr) std::memcpy(chars, src, bytes);
  std::memset(chars + bytes, 0, kTail);
  return reinterpret_cast<BSTR>(chars);
}

}  // namespace

STDAPI_(BSTR) SysAllocString(const OLECHAR* psz) {
  if (psz == nullptr) return nullptr;
  return AllocBytes(psz, std::wcslen(psz) * sizeof(OLECHAR));
}

STDAPI_(BSTR) SysAllocStringLen(const OLECHAR* strIn, UINT ui) {
  if (ui > (UINT_MAX - kPrefix - kTail) / sizeof(OLECHAR)) return nullptr;
  return AllocBytes(strIn, static_cast<size_t>(ui) * sizeof(OLECHAR));
}

STDAPI_(BSTR) SysAllocStringByteLen(LPCSTR psz, UINT len) { return AllocBytes(psz, len); }

STDAPI_(INT) SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT len) {
  if (pbstr == nullptr) return FALSE;
  // Allocate before freeing: psz may point into the old string.
  BSTR fresh = SysAllocStringLen(psz, len);
  if (fresh == nullptr) return FALSE;
  SysFreeString(*pbstr);
  *pbstr = fresh;
  return TRUE;
}

STDAPI_(INT) SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
  return SysReAllocStringLen(pbstr, psz, psz != nullptr ? static_cast<UINT>(std::wcslen(psz)) : 0);
}

STDAPI_(void) SysFreeString(BSTR bstrString) {
  if (bstrString != nullptr) CoTaskMemFree(PrefixOf(bstrString));
}

STDAPI_(UINT) SysStringByteLen(BSTR bstr) { return bstr == nullptr ? 0 : *PrefixOf(bstr); }

STDAPI_(UINT) SysStringLen(BSTR pbstr) { return SysStringByteLen(pbstr) / sizeof(OLECHAR); }
