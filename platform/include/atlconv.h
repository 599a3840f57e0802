// atlconv.h — the ATL text conversion classes and the USES_CONVERSION macros.
//
// Owned by the COM runtime (header only; no state, any thread). "ANSI" text is UTF-8
// (CP_ACP), and every conversion goes through MultiByteToWideChar / WideCharToMultiByte.
// - The classes (CW2A, CA2W, CW2T, CT2W, CA2T, CT2A ...) own their result; it lives as long
//   as the object, so `CW2A(name)` used in one expression is fine and a pointer kept from a
//   temporary is not. A NULL source gives a NULL result.
// - USES_CONVERSION declares a conversion arena in the current scope; W2A, A2W, OLE2A,
//   A2OLE, T2W, W2T ... allocate their results in it, and the results stay valid until the
//   scope that holds USES_CONVERSION ends (not only to the end of the expression).
// - OLE text is wide text, so OLE2W / W2OLE hand back their argument.
#pragma once

#include <windows.h>

#include <cstring>
#include <cwchar>
#include <list>
#include <string>

namespace ATL {

namespace conv_detail {
inline bool ToMultiByte(LPCWSTR src, UINT codePage, std::string* out) {
  int needed = WideCharToMultiByte(codePage, 0, src, -1, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return false;
  out->assign(static_cast<size_t>(needed), '\0');
  return WideCharToMultiByte(codePage, 0, src, -1, &(*out)[0], needed, nullptr, nullptr) > 0;
}
inline bool ToWide(LPCSTR src, UINT codePage, std::wstring* out) {
  int needed = MultiByteToWideChar(codePage, 0, src, -1, nullptr, 0);
  if (needed <= 0) return false;
  out->assign(static_cast<size_t>(needed), L'\0');
  return MultiByteToWideChar(codePage, 0, src, -1, &(*out)[0], needed) > 0;
}
}  // namespace conv_detail

template <int t_nBufferLength = 128>
class CW2AEX {
 public:
  CW2AEX(LPCWSTR psz, UINT nCodePage = CP_ACP) {
    if (psz != nullptr && conv_detail::ToMultiByte(psz, nCodePage, &buffer_)) m_psz = &buffer_[0];
  }
  CW2AEX(const CW2AEX&) = delete;
  CW2AEX& operator=(const CW2AEX&) = delete;
  operator LPSTR() const { return m_psz; }
  LPSTR m_psz = nullptr;

 private:
  std::string buffer_;
};

template <int t_nBufferLength = 128>
class CA2WEX {
 public:
  CA2WEX(LPCSTR psz, UINT nCodePage = CP_ACP) {
    if (psz != nullptr && conv_detail::ToWide(psz, nCodePage, &buffer_)) m_psz = &buffer_[0];
  }
  CA2WEX(const CA2WEX&) = delete;
  CA2WEX& operator=(const CA2WEX&) = delete;
  operator LPWSTR() const { return m_psz; }
  LPWSTR m_psz = nullptr;

 private:
  std::wstring buffer_;
};

template <int t_nBufferLength = 128>
class CW2WEX {
 public:
  CW2WEX(LPCWSTR psz, UINT nCodePage = CP_ACP) {
    (void)nCodePage;
    if (psz != nullptr) {
      buffer_.assign(psz, std::wcslen(psz) + 1);
      m_psz = &buffer_[0];
    }
  }
  CW2WEX(const CW2WEX&) = delete;
  CW2WEX& operator=(const CW2WEX&) = delete;
  operator LPWSTR() const { return m_psz; }
  LPWSTR m_psz = nullptr;

 private:
  std::wstring buffer_;
};

template <int t_nBufferLength = 128>
class CA2AEX {
 public:
  CA2AEX(LPCSTR psz, UINT nCodePage = CP_ACP) {
    (void)nCodePage;
    if (psz != nullptr) {
      buffer_.assign(psz, std::strlen(psz) + 1);
      m_psz = &buffer_[0];
    }
  }
  CA2AEX(const CA2AEX&) = delete;
  CA2AEX& operator=(const CA2AEX&) = delete;
  operator LPSTR() const { return m_psz; }
  LPSTR m_psz = nullptr;

 private:
  std::string buffer_;
};

typedef CW2AEX<> CW2A;
typedef CA2WEX<> CA2W;
typedef CW2WEX<> CW2W;
typedef CA2AEX<> CA2A;
typedef CW2A CW2CA;
typedef CA2W CA2CW;

#ifdef UNICODE
typedef CA2W CA2T;
typedef CW2A CT2A;
typedef CW2W CW2T;
typedef CW2W CT2W;
#else
typedef CA2A CA2T;
typedef CA2A CT2A;
typedef CW2A CW2T;
typedef CA2W CT2W;
#endif
typedef CA2T CA2CT;
typedef CT2A CT2CA;
typedef CW2T CW2CT;
typedef CT2W CT2CW;
typedef CW2T COLE2T;
typedef CW2CT COLE2CT;
typedef CT2W CT2OLE;
typedef CT2CW CT2COLE;

// The arena behind USES_CONVERSION: every result stays until the arena goes out of scope.
class AtlConversionArena {
 public:
  LPSTR ToA(LPCWSTR w) {
    if (w == nullptr) return nullptr;
    narrow_.emplace_back();
    if (!conv_detail::ToMultiByte(w, CP_ACP, &narrow_.back())) narrow_.back().assign(1, '\0');
    return &narrow_.back()[0];
  }
  LPWSTR ToW(LPCSTR a) {
    if (a == nullptr) return nullptr;
    wide_.emplace_back();
    if (!conv_detail::ToWide(a, CP_ACP, &wide_.back())) wide_.back().assign(1, L'\0');
    return &wide_.back()[0];
  }

 private:
  std::list<std::string> narrow_;
  std::list<std::wstring> wide_;
};

}  // namespace ATL

#define USES_CONVERSION            \
  ::ATL::AtlConversionArena _atlConversionArena; \
  (void)_atlConversionArena
#define USES_CONVERSION_EX USES_CONVERSION

#define W2A(lpw) (_atlConversionArena.ToA(lpw))
#define A2W(lpa) (_atlConversionArena.ToW(lpa))
#define W2CA(lpw) (static_cast<LPCSTR>(W2A(lpw)))
#define A2CW(lpa) (static_cast<LPCWSTR>(A2W(lpa)))
#define OLE2W(lpo) (lpo)
#define W2OLE(lpw) (lpw)
#define OLE2CW(lpo) (lpo)
#define W2COLE(lpw) (lpw)
#define OLE2A(lpo) W2A(lpo)
#define A2OLE(lpa) A2W(lpa)
#define OLE2CA(lpo) W2CA(lpo)
#define A2COLE(lpa) A2CW(lpa)
#ifdef UNICODE
#define T2W(lpt) (lpt)
#define W2T(lpw) (lpw)
#define T2A(lpt) W2A(lpt)
#define A2T(lpa) A2W(lpa)
#else
#define T2W(lpt) A2W(lpt)
#define W2T(lpw) W2A(lpw)
#define T2A(lpt) (lpt)
#define A2T(lpa) (lpa)
#endif
#define T2CW(lpt) (static_cast<LPCWSTR>(T2W(lpt)))
#define W2CT(lpw) (static_cast<LPCTSTR>(W2T(lpw)))
#define T2CA(lpt) (static_cast<LPCSTR>(T2A(lpt)))
#define A2CT(lpa) (static_cast<LPCTSTR>(A2T(lpa)))
#define T2OLE(lpt) T2W(lpt)
#define OLE2T(lpo) W2T(lpo)
#define T2COLE(lpt) T2CW(lpt)
#define OLE2CT(lpo) W2CT(lpo)

#ifndef _ATL_NO_AUTOMATIC_NAMESPACE
using namespace ATL;
#endif
