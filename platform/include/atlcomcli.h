// atlcomcli.h — ATL's COM smart pointers: CComPtr and CComQIPtr.
//
// Header only, written against the COM basics alone (IUnknown, CoCreateInstance, __uuidof), so
// that the same smart pointers serve on Linux and in the Windows build, which has no ATL.
// atlbase.h includes this. Not thread-safe objects themselves (like ATL's): one thread at a
// time per CComPtr; the objects they point to handle their own reference counting.
// - CComPtr<T>(T*) and assignment from T* add a reference; Attach takes one over; Detach
//   hands it back; operator& asserts the pointer is empty (it is for out-parameters).
// - CComQIPtr<T> built or assigned from a pointer to any other interface queries it for T
//   (and stays empty when the object lacks T).
#pragma once

#include <objbase.h>

#include <cassert>
#include <cstddef>
#include <type_traits>
#include <utility>

#ifndef ATLASSERT
#define ATLASSERT(expr) assert(expr)
#endif

namespace ATL {

// ---- CComPtr ------------------------------------------------------------------------------

template <class T>
class CComPtr {
 public:
  typedef T _PtrClass;

  CComPtr() noexcept : p(nullptr) {}
  CComPtr(std::nullptr_t) noexcept : p(nullptr) {}
  CComPtr(T* lp) noexcept : p(lp) {
    if (p != nullptr) p->AddRef();
  }
  CComPtr(const CComPtr& other) noexcept : CComPtr(other.p) {}
  CComPtr(CComPtr&& other) noexcept : p(other.p) { other.p = nullptr; }
  ~CComPtr() {
    if (p != nullptr) p->Release();
  }

  T* operator=(T* lp) noexcept {
    if (p != lp) {
      if (lp != nullptr) lp->AddRef();
      T* old = p;
      p = lp;
      if (old != nullptr) old->Release();
    }
    return p;
  }
  T* operator=(const CComPtr& other) noexcept { return *this = other.p; }
  T* operator=(CComPtr&& other) noexcept {
    if (this != std::addressof(other)) {
      T* old = p;
      p = other.p;
      other.p = nullptr;
      if (old != nullptr) old->Release();
    }
    return p;
  }
  T* operator=(std::nullptr_t) noexcept {
    Release();
    return p;
  }

  operator T*() const noexcept { return p; }
  T& operator*() const {
    ATLASSERT(p != nullptr);
    return *p;
  }
  // For out-parameters only: the pointer must be empty, or its reference would leak.
  T** operator&() {
    ATLASSERT(p == nullptr);
    return &p;
  }
  T* operator->() const {
    ATLASSERT(p != nullptr);
    return p;
  }
  bool operator!() const noexcept { return p == nullptr; }
  bool operator<(T* pT) const noexcept { return p < pT; }
  bool operator==(T* pT) const noexcept { return p == pT; }
  bool operator!=(T* pT) const noexcept { return p != pT; }
  bool operator==(std::nullptr_t) const noexcept { return p == nullptr; }
  bool operator!=(std::nullptr_t) const noexcept { return p != nullptr; }

  void Release() noexcept {
    T* temp = p;
    if (temp != nullptr) {
      p = nullptr;
      temp->Release();
    }
  }

  // Whether this and pOther are the same object (compared through their IUnknown).
  bool IsEqualObject(IUnknown* pOther) const {
    if (p == nullptr && pOther == nullptr) return true;
    if (p == nullptr || pOther == nullptr) return false;
    IUnknown* mine = nullptr;
    IUnknown* theirs = nullptr;
    p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&mine));
    pOther->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&theirs));
    bool same = mine == theirs;
    if (mine != nullptr) mine->Release();
    if (theirs != nullptr) theirs->Release();
    return same;
  }

  // Takes over the caller's reference.
  void Attach(T* p2) noexcept {
    T* old = p;
    p = p2;
    if (old != nullptr && old != p2) old->Release();
  }
  // Hands the reference to the caller.
  T* Detach() noexcept {
    T* pt = p;
    p = nullptr;
    return pt;
  }
  HRESULT CopyTo(T** ppT) const noexcept {
    if (ppT == nullptr) return E_POINTER;
    *ppT = p;
    if (p != nullptr) p->AddRef();
    return S_OK;
  }

  HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter = nullptr, DWORD dwClsContext = CLSCTX_ALL) {
    ATLASSERT(p == nullptr);
    return ::CoCreateInstance(rclsid, pUnkOuter, dwClsContext, __uuidof(T), reinterpret_cast<void**>(&p));
  }

  template <class Q>
  HRESULT QueryInterface(Q** pp) const {
    ATLASSERT(pp != nullptr);
    if (p == nullptr) {
      *pp = nullptr;
      return E_POINTER;
    }
    return p->QueryInterface(__uuidof(Q), reinterpret_cast<void**>(pp));
  }

  T* p;
};

// ---- CComQIPtr ----------------------------------------------------------------------------

template <class T>
class CComQIPtr : public CComPtr<T> {
 public:
  CComQIPtr() noexcept {}
  CComQIPtr(std::nullptr_t) noexcept {}
  CComQIPtr(const CComQIPtr& other) noexcept : CComPtr<T>(other.p) {}
  CComQIPtr(CComQIPtr&& other) noexcept : CComPtr<T>(std::move(other)) {}
  template <class Q>
  CComQIPtr(Q* lp) {
    Acquire(lp);
  }
  template <class Q>
  CComQIPtr(const CComPtr<Q>& lp) {
    Acquire(lp.p);
  }

  T* operator=(const CComQIPtr& other) { return CComPtr<T>::operator=(other.p); }
  T* operator=(std::nullptr_t) { return CComPtr<T>::operator=(nullptr); }
  template <class Q>
  T* operator=(Q* lp) {
    CComQIPtr fresh(lp);
    return CComPtr<T>::operator=(std::move(fresh));
  }
  template <class Q>
  T* operator=(const CComPtr<Q>& lp) {
    return *this = lp.p;
  }

 private:
  template <class Q>
  void Acquire(Q* lp) {
    if (lp == nullptr) return;
    if constexpr (std::is_same_v<Q, T>) {
      this->p = lp;
      lp->AddRef();
    } else {
      lp->QueryInterface(__uuidof(T), reinterpret_cast<void**>(&this->p));
    }
  }
};

}  // namespace ATL
