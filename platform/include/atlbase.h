// atlbase.h — the ATL helpers zel uses: CComPtr and CComQIPtr (from atlcomcli.h), CComBSTR,
// CComVariant and the critical-section lock helpers.
//
// Owned by the COM runtime (header only). Interface IIDs come from __uuidof(T) (guiddef.h).
// - CComBSTR owns m_str; CComVariant is a VARIANT that clears itself.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <atlconv.h>
#include <atlcomcli.h>

#include <cassert>
#include <cstddef>
#include <cwctype>
#include <memory>
#include <type_traits>
#include <utility>

#ifndef ATLASSERT
// A definition made before this header is included wins. With the default, NDEBUG removes the
// check together with its expression, so the expression must have no side effects.
#define ATLASSERT(expr) assert(expr)
#endif

namespace ATL {

// ---- CComBSTR -----------------------------------------------------------------------------

class CComBSTR {
 public:
  // Owned by this object and freed in the destructor. NULL is a valid state that reads as length
  // 0, but it stays distinct from an allocated empty string.
  BSTR m_str;

  CComBSTR() noexcept : m_str(nullptr) {}
  // Without this overload a literal nullptr would be ambiguous between the wide and narrow string
  // constructors.
  CComBSTR(std::nullptr_t) noexcept : m_str(nullptr) {}
  // nSize characters, uninitialised but NUL-terminated (zero characters: NULL).
  explicit CComBSTR(int nSize) : m_str(nSize > 0 ? ::SysAllocStringLen(nullptr, static_cast<UINT>(nSize)) : nullptr) {}
  // Takes nSize characters from sz without looking for a NUL, so sz must have that many. A
  // negative nSize counts as 0 rather than wrapping to a huge UINT. For example, (0, L"x") gives
  // an allocated empty string, while (0, nullptr) gives NULL.
  CComBSTR(int nSize, LPCOLESTR sz)
      : m_str(nSize > 0 || sz != nullptr ? ::SysAllocStringLen(sz, static_cast<UINT>(nSize < 0 ? 0 : nSize)) : nullptr) {}
  CComBSTR(LPCOLESTR pSrc) : m_str(pSrc != nullptr ? ::SysAllocString(pSrc) : nullptr) {}
  CComBSTR(LPCSTR pSrc) : m_str(nullptr) {
    if (pSrc != nullptr) m_str = ::SysAllocString(CA2W(pSrc));
  }
  CComBSTR(REFGUID guid) : m_str(nullptr) {
    // The text form of a GUID takes 38 characters and a NUL, so 64 is enough.
    OLECHAR text[64];
    if (::StringFromGUID2(guid, text, 64) > 0) m_str = ::SysAllocString(text);
  }
  CComBSTR(const CComBSTR& src) : m_str(src.Copy()) {}
  // The source gives up its pointer, otherwise both destructors would free the same string.
  CComBSTR(CComBSTR&& src) noexcept : m_str(src.m_str) { src.m_str = nullptr; }
  ~CComBSTR() { ::SysFreeString(m_str); }

  CComBSTR& operator=(const CComBSTR& src) {
    // Comparing the strings covers self-assignment as well as two NULLs; neither needs an
    // allocation.
    if (m_str != src.m_str) {
      BSTR copy = src.Copy();
      ::SysFreeString(m_str);
      m_str = copy;
    }
    return *this;
  }
  CComBSTR& operator=(CComBSTR&& src) noexcept {
    // The address must come from std::addressof, because operator& is overloaded below to return
    // the address of m_str.
    if (this != std::addressof(src)) {
      ::SysFreeString(m_str);
      m_str = src.m_str;
      src.m_str = nullptr;
    }
    return *this;
  }
  CComBSTR& operator=(LPCOLESTR pSrc) {
    if (pSrc != m_str) {
      // The copy is made before the old string is freed, so pSrc may point into the middle of this
      // object's own text.
      BSTR fresh = pSrc != nullptr ? ::SysAllocString(pSrc) : nullptr;
      ::SysFreeString(m_str);
      m_str = fresh;
    }
    return *this;
  }
  CComBSTR& operator=(LPCSTR pSrc) {
    // The CA2W temporary lives to the end of this full expression, by which time its text has been
    // copied.
    BSTR fresh = pSrc != nullptr ? ::SysAllocString(CA2W(pSrc)) : nullptr;
    ::SysFreeString(m_str);
    m_str = fresh;
    return *this;
  }
  CComBSTR& operator=(std::nullptr_t) {
    Empty();
    return *this;
  }

  // Read from the BSTR's length prefix, so embedded NULs count and NULL gives 0.
  unsigned int Length() const noexcept { return ::SysStringLen(m_str); }
  unsigned int ByteLength() const noexcept { return ::SysStringByteLen(m_str); }
  // Lends the string without giving up ownership; the caller must not free it. Use Detach or Copy
  // to get one to keep.
  operator BSTR() const noexcept { return m_str; }
  // For out parameters. The string already held is not freed here, so call Empty first if there
  // may be one, or the callee's write will leak it.
  BSTR* operator&() noexcept { return &m_str; }
  bool operator!() const noexcept { return m_str == nullptr; }

  // A new BSTR with the same bytes (embedded NULs included); NULL for NULL.
  BSTR Copy() const {
    // Keeps NULL as NULL; allocating zero bytes instead would turn it into a non-null empty
    // string.
    if (m_str == nullptr) return nullptr;
    return ::SysAllocStringByteLen(reinterpret_cast<const char*>(m_str), ::SysStringByteLen(m_str));
  }
  HRESULT CopyTo(BSTR* pbstr) const {
    if (pbstr == nullptr) return E_POINTER;
    *pbstr = Copy();
    // A NULL result means failure only when there was a string to copy.
    return (*pbstr == nullptr && m_str != nullptr) ? E_OUTOFMEMORY : S_OK;
  }
  HRESULT CopyTo(VARIANT* pvarDest) const {
    if (pvarDest == nullptr) return E_POINTER;
    // The old contents are overwritten without being cleared, so pvarDest must not own anything on
    // entry.
    pvarDest->vt = VT_BSTR;
    pvarDest->bstrVal = Copy();
    return (pvarDest->bstrVal == nullptr && m_str != nullptr) ? E_OUTOFMEMORY : S_OK;
  }
  void Attach(BSTR src) noexcept {
    // Attaching the string already held would otherwise free it and keep a dangling pointer.
    if (m_str != src) {
      ::SysFreeString(m_str);
      m_str = src;
    }
  }
  // Ownership passes to the caller, who must release the result with SysFreeString.
  BSTR Detach() noexcept {
    BSTR s = m_str;
    m_str = nullptr;
    return s;
  }
  void Empty() noexcept {
    ::SysFreeString(m_str);
    m_str = nullptr;
  }

  // Builds a new string and swaps it in, leaving the old one untouched if allocation fails.
  // Appending "cde" to "ab" allocates 5 characters, copies 2, then writes 3 at offset 2;
  // SysAllocStringLen supplies the NUL. The old string is freed last, so lpsz may point into it,
  // which makes appending an object to itself work.
  HRESULT Append(LPCOLESTR lpsz, int nLen) {
    if (lpsz == nullptr || nLen <= 0) return S_OK;
    const UINT old = Length();
    BSTR grown = ::SysAllocStringLen(nullptr, old + static_cast<UINT>(nLen));
    if (grown == nullptr) return E_OUTOFMEMORY;
    // With length 0, m_str may be NULL, which must not be passed to wmemcpy.
    if (old > 0) std::wmemcpy(grown, m_str, old);
    std::wmemcpy(grown + old, lpsz, static_cast<size_t>(nLen));
    ::SysFreeString(m_str);
    m_str = grown;
    return S_OK;
  }
  HRESULT Append(const CComBSTR& bstrSrc) { return AppendBSTR(bstrSrc.m_str); }
  HRESULT Append(LPCOLESTR lpsz) { return lpsz == nullptr ? S_OK : Append(lpsz, static_cast<int>(std::wcslen(lpsz))); }
  HRESULT Append(LPCSTR lpsz) {
    if (lpsz == nullptr) return S_OK;
    // A named converter keeps the wide text alive throughout the call below.
    CA2W wide(lpsz);
    return Append(static_cast<LPCOLESTR>(wide));
  }
  // The explicit length means that L'\0' is appended as a real character, whereas '\0' through the
  // char overload converts to an empty string and adds nothing.
  HRESULT Append(wchar_t ch) { return Append(&ch, 1); }
  HRESULT Append(char ch) {
    const char text[2] = {ch, '\0'};
    return Append(static_cast<LPCSTR>(text));
  }
  // Uses the stored length, so embedded NULs are carried over; the LPCOLESTR overload stops at the
  // first one.
  HRESULT AppendBSTR(BSTR p) { return Append(p, static_cast<int>(::SysStringLen(p))); }
  // The HRESULT is dropped here; call Append where the caller has to notice a failed allocation.
  CComBSTR& operator+=(const CComBSTR& bstrSrc) {
    AppendBSTR(bstrSrc.m_str);
    return *this;
  }
  CComBSTR& operator+=(LPCOLESTR pszSrc) {
    Append(pszSrc);
    return *this;
  }

  HRESULT ToLower() {
    for (UINT i = 0, n = Length(); i < n; ++i) m_str[i] = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(m_str[i])));
    return S_OK;
  }
  HRESULT ToUpper() {
    for (UINT i = 0, n = Length(); i < n; ++i) m_str[i] = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(m_str[i])));
    return S_OK;
  }

  // Equality compares the characters exactly; NULL equals the empty string.
  bool operator==(const CComBSTR& other) const noexcept { return Equal(other.m_str, other.Length()); }
  bool operator!=(const CComBSTR& other) const noexcept { return !(*this == other); }
  bool operator==(LPCOLESTR psz) const noexcept {
    return Equal(psz, psz == nullptr ? 0 : static_cast<UINT>(std::wcslen(psz)));
  }
  bool operator!=(LPCOLESTR psz) const noexcept { return !(*this == psz); }
  // Tests the pointer, not the length: an allocated empty string equals L"" but not nullptr.
  bool operator==(std::nullptr_t) const noexcept { return m_str == nullptr; }
  bool operator!=(std::nullptr_t) const noexcept { return m_str != nullptr; }
  // Compares the common prefix, then lets the shorter string sort first. For "ab" and "abc" the
  // first 2 characters tie, and 2 < 3 makes "ab" the smaller. An empty side skips wmemcmp, since
  // its pointer may be NULL.
  bool operator<(const CComBSTR& other) const noexcept {
    const UINT a = Length(), b = other.Length();
    const int c = a == 0 || b == 0 ? 0 : std::wmemcmp(m_str, other.m_str, a < b ? a : b);
    return c < 0 || (c == 0 && a < b);
  }

 private:
  bool Equal(const OLECHAR* s, UINT n) const noexcept {
    const UINT mine = Length();
    return mine == n && (n == 0 || std::wmemcmp(m_str, s, n) == 0);
  }
};

// ---- CComVariant --------------------------------------------------------------------------

class CComVariant : public tagVARIANT {
 public:
  CComVariant() noexcept { ::VariantInit(this); }
  ~CComVariant() { Clear(); }
  CComVariant(const VARIANT& varSrc) {
    ::VariantInit(this);
    // VariantCopy clears its destination first, so vt has to be initialised before this call or it
    // would try to release garbage.
    Copy(&varSrc);
  }
  CComVariant(const CComVariant& varSrc) {
    ::VariantInit(this);
    Copy(&varSrc);
  }
  // Goes through the assignment operator, so a null pointer yields an empty VT_BSTR, not VT_EMPTY.
  // VariantInit must come first because that operator calls Clear.
  CComVariant(LPCOLESTR lpszSrc) {
    ::VariantInit(this);
    *this = lpszSrc;
  }
  CComVariant(LPCSTR lpszSrc) {
    ::VariantInit(this);
    *this = lpszSrc;
  }
  CComVariant(const CComBSTR& bstrSrc) {
    ::VariantInit(this);
    vt = VT_BSTR;
    bstrVal = bstrSrc.Copy();
  }
  CComVariant(bool bSrc) {
    vt = VT_BOOL;
    // VARIANT_TRUE is -1, not 1, so a C++ bool cannot be stored directly.
    boolVal = bSrc ? VARIANT_TRUE : VARIANT_FALSE;
  }
  // VT_I4 (or VT_INT, VT_ERROR) from a 32-bit integer; LONG is int here.
  CComVariant(int nSrc, VARTYPE vtSrc = VT_I4) {
    ATLASSERT(vtSrc == VT_I4 || vtSrc == VT_INT || vtSrc == VT_ERROR);
    vt = vtSrc;
    lVal = nSrc;
  }
  // LONGLONG (int64_t) is `long` on this platform, so `long` is a 64-bit VT_I8 here.
  CComVariant(long nSrc) {
    vt = VT_I8;
    llVal = nSrc;
  }
  CComVariant(unsigned int nSrc, VARTYPE vtSrc = VT_UI4) {
    ATLASSERT(vtSrc == VT_UI4 || vtSrc == VT_UINT);
    vt = vtSrc;
    ulVal = nSrc;
  }
  CComVariant(unsigned long nSrc) {
    vt = VT_UI8;
    ullVal = nSrc;
  }
  CComVariant(BYTE nSrc) {
    vt = VT_UI1;
    bVal = nSrc;
  }
  CComVariant(char cSrc) {
    vt = VT_I1;
    cVal = cSrc;
  }
  CComVariant(short nSrc) {
    vt = VT_I2;
    iVal = nSrc;
  }
  CComVariant(unsigned short nSrc) {
    vt = VT_UI2;
    uiVal = nSrc;
  }
  CComVariant(long long nSrc) {
    vt = VT_I8;
    llVal = nSrc;
  }
  CComVariant(unsigned long long nSrc) {
    vt = VT_UI8;
    ullVal = nSrc;
  }
  CComVariant(float fltSrc) {
    vt = VT_R4;
    fltVal = fltSrc;
  }
  CComVariant(double dblSrc, VARTYPE vtSrc = VT_R8) {
    ATLASSERT(vtSrc == VT_R8 || vtSrc == VT_DATE);
    vt = vtSrc;
    dblVal = dblSrc;
  }
  CComVariant(CY cySrc) {
    vt = VT_CY;
    cyVal = cySrc;
  }
  CComVariant(IDispatch* pSrc) {
    vt = VT_DISPATCH;
    pdispVal = pSrc;
    // This reference is balanced by the Release that VariantClear makes for a VT_DISPATCH value.
    if (pdispVal != nullptr) pdispVal->AddRef();
  }
  CComVariant(IUnknown* pSrc) {
    vt = VT_UNKNOWN;
    punkVal = pSrc;
    if (punkVal != nullptr) punkVal->AddRef();
  }

  CComVariant& operator=(const CComVariant& varSrc) {
    if (this != &varSrc) Copy(&varSrc);
    return *this;
  }
  CComVariant& operator=(const VARIANT& varSrc) {
    if (static_cast<const VARIANT*>(this) != &varSrc) Copy(&varSrc);
    return *this;
  }
  CComVariant& operator=(LPCOLESTR lpszSrc) {
    // Allocated before Clear, since lpszSrc may be this variant's own bstrVal.
    BSTR fresh = ::SysAllocString(lpszSrc != nullptr ? lpszSrc : L"");
    Clear();
    vt = VT_BSTR;
    bstrVal = fresh;
    return *this;
  }
  CComVariant& operator=(LPCSTR lpszSrc) {
    BSTR fresh = ::SysAllocString(lpszSrc != nullptr ? static_cast<LPCOLESTR>(CA2W(lpszSrc)) : L"");
    Clear();
    vt = VT_BSTR;
    bstrVal = fresh;
    return *this;
  }
  // Picks the VARTYPE by overload resolution among the constructors, then copies the temporary in.
  // For an interface pointer the temporary and the copy each add a reference, and the temporary's
  // destructor drops one, leaving one held.
  template <class V, class = std::enable_if_t<std::is_arithmetic_v<V> || std::is_pointer_v<V>>>
  CComVariant& operator=(V value) {
    CComVariant fresh(value);
    return *this = fresh;
  }

  HRESULT Clear() { return ::VariantClear(this); }
  HRESULT Copy(const VARIANT* pSrc) { return ::VariantCopy(this, pSrc); }
  // Takes over *pSrc (which is left VT_EMPTY).
  HRESULT Attach(VARIANT* pSrc) {
    if (pSrc == nullptr) return E_INVALIDARG;
    HRESULT hr = Clear();
    if (FAILED(hr)) return hr;
    *static_cast<VARIANT*>(this) = *pSrc;
    // The struct copy above duplicated any pointer bitwise, so the source must be emptied or both
    // variants would release it.
    pSrc->vt = VT_EMPTY;
    return S_OK;
  }
  // Hands this value to *pDest (cleared first); this is left VT_EMPTY.
  HRESULT Detach(VARIANT* pDest) {
    if (pDest == nullptr) return E_POINTER;
    HRESULT hr = ::VariantClear(pDest);
    if (FAILED(hr)) return hr;
    *pDest = *static_cast<VARIANT*>(this);
    // Stops this destructor from releasing what pDest now owns.
    vt = VT_EMPTY;
    return S_OK;
  }
  HRESULT ChangeType(VARTYPE vtNew, const VARIANT* pSrc = nullptr) {
    // With no pSrc the value is converted in place.
    return ::VariantChangeType(this, pSrc != nullptr ? pSrc : this, 0, vtNew);
  }
  HRESULT CopyTo(BSTR* pstrDest) const {
    if (pstrDest == nullptr) return E_POINTER;
    *pstrDest = nullptr;
    // No conversion is attempted: a number, for instance, needs ChangeType(VT_BSTR) first.
    if (vt != VT_BSTR) return DISP_E_TYPEMISMATCH;
    *pstrDest = ::SysAllocStringByteLen(reinterpret_cast<const char*>(bstrVal), ::SysStringByteLen(bstrVal));
    return S_OK;
  }

  // Same type and same value (BSTRs by their characters, objects by pointer).
  bool operator==(const VARIANT& other) const {
    // Types are not coerced, so a VT_I2 of 5 differs from a VT_I4 of 5.
    if (vt != other.vt) return false;
    switch (vt) {
      case VT_EMPTY:
      case VT_NULL: return true;
      case VT_BSTR: {
        const UINT a = ::SysStringLen(bstrVal), b = ::SysStringLen(other.bstrVal);
        return a == b && (a == 0 || std::wmemcmp(bstrVal, other.bstrVal, a) == 0);
      }
      case VT_I1:
      // Signed and unsigned members of one width share the same union bytes, so one comparison
      // serves both.
      case VT_UI1: return bVal == other.bVal;
      case VT_I2:
      case VT_UI2:
      case VT_BOOL: return iVal == other.iVal;
      case VT_I4:
      case VT_UI4:
      case VT_INT:
      case VT_UINT:
      case VT_ERROR:
      case VT_HRESULT: return lVal == other.lVal;
      case VT_R4: return fltVal == other.fltVal;
      case VT_R8:
      case VT_DATE: return dblVal == other.dblVal;
      default: return llVal == other.llVal;
    }
  }
  bool operator!=(const VARIANT& other) const { return !(*this == other); }
};

// ---- Critical sections --------------------------------------------------------------------

class CComCriticalSection {
 public:
  // Zeroing does not make the section usable: Init must run before the first Lock, and Term after
  // the last Unlock.
  CComCriticalSection() noexcept { std::memset(&m_sec, 0, sizeof(m_sec)); }
  HRESULT Init() {
    ::InitializeCriticalSection(&m_sec);
    return S_OK;
  }
  HRESULT Term() {
    ::DeleteCriticalSection(&m_sec);
    return S_OK;
  }
  HRESULT Lock() {
    ::EnterCriticalSection(&m_sec);
    return S_OK;
  }
  HRESULT Unlock() {
    ::LeaveCriticalSection(&m_sec);
    return S_OK;
  }
  CRITICAL_SECTION m_sec;
};

// Ties Init and Term to the object's lifetime, so it can be locked as soon as it is constructed.
class CComAutoCriticalSection : public CComCriticalSection {
 public:
  CComAutoCriticalSection() { CComCriticalSection::Init(); }
  ~CComAutoCriticalSection() { CComCriticalSection::Term(); }
  CComAutoCriticalSection(const CComAutoCriticalSection&) = delete;
  CComAutoCriticalSection& operator=(const CComAutoCriticalSection&) = delete;

 private:
  // Redeclaring these as private hides the public base versions, so calling them on this type
  // fails to compile instead of initialising or deleting the section twice.
  HRESULT Init();  // initialised by the constructor
  HRESULT Term();  // deleted by the destructor
};

// Scoped lock for any TLock with Lock and Unlock, where Lock returns an HRESULT. It keeps a
// reference, so the lock object must outlive it.
template <class TLock>
class CComCritSecLock {
 public:
  explicit CComCritSecLock(TLock& cs, bool bInitialLock = true) : m_cs(cs), m_bLocked(false) {
    if (bInitialLock) Lock();
  }
  ~CComCritSecLock() {
    // The flag allows an early Unlock, or a guard built with bInitialLock false, without releasing
    // a lock that is not held.
    if (m_bLocked) Unlock();
  }
  CComCritSecLock(const CComCritSecLock&) = delete;
  CComCritSecLock& operator=(const CComCritSecLock&) = delete;
  HRESULT Lock() {
    // A critical section can be re-entered by its owner, but the flag records a single level; a
    // second Lock here would leave one level unreleased.
    ATLASSERT(!m_bLocked);
    HRESULT hr = m_cs.Lock();
    if (SUCCEEDED(hr)) m_bLocked = true;
    return hr;
  }
  void Unlock() {
    ATLASSERT(m_bLocked);
    m_cs.Unlock();
    m_bLocked = false;
  }

 private:
  TLock& m_cs;
  bool m_bLocked;
};

}  // namespace ATL

#ifndef _ATL_NO_AUTOMATIC_NAMESPACE
using namespace ATL;
#endif
