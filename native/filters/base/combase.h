// combase.h — the COM object base of every filter, pin and allocator: CBaseObject (a named,
// counted object), CUnknown (reference counting and the non-delegating IUnknown that makes
// aggregation work), GetInterface and DECLARE_IUNKNOWN.
//
// An object built on CUnknown has two IUnknowns: the non-delegating one (its own reference
// count and QueryInterface) and the owner's, which every interface face it hands out
// delegates to through DECLARE_IUNKNOWN. Without an outer unknown the owner is the object
// itself. NonDelegatingQueryInterface is overridden by each class to answer its interfaces
// and ends with its base class's; GetInterface hands out a face with a reference added.
//
// Threads: reference counts are atomic; anything else is the derived class's business.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <strmif.h>

// Object names are only kept for a debugger; filters pass NAME("...") or nothing.
#ifndef NAME
#define NAME(x) TEXT(x)
#endif

// The IUnknown of the object itself, as opposed to the owner's. Its slots are laid out like
// IUnknown's, so a pointer to it can be handed out as the object's IUnknown.
struct INonDelegatingUnknown {
  virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) = 0;
  virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;
};
typedef INonDelegatingUnknown* PNDUNKNOWN;

// A named object. The count of live objects lets tests check that nothing leaked.
class CBaseObject {
 public:
  explicit CBaseObject(LPCTSTR pName);
  CBaseObject(const CBaseObject&) = delete;
  CBaseObject& operator=(const CBaseObject&) = delete;
  virtual ~CBaseObject();

  static LONG ObjectsActive();

 protected:
  LPCTSTR m_pName;  // not owned; a literal or null
};

class CUnknown : public INonDelegatingUnknown, public CBaseObject {
 public:
  CUnknown(LPCTSTR pName, LPUNKNOWN pUnk);
  CUnknown(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
  ~CUnknown() override = default;

  // The IUnknown every interface face delegates to: the outer unknown, or ourselves.
  LPUNKNOWN GetOwner() const { return m_pUnknown; }

  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
  STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

 protected:
  volatile LONG m_cRef = 0;

 private:
  LPUNKNOWN const m_pUnknown;
};

// Hands out pUnk through ppv with a reference added. E_POINTER for a null ppv.
HRESULT GetInterface(LPUNKNOWN pUnk, void** ppv);

// A copy of psz in task memory (CoTaskMemAlloc), for out-parameters such as IPin::QueryId.
HRESULT AMGetWideString(LPCWSTR psz, LPWSTR* ppszReturn);

// The three IUnknown methods of an interface face, delegating to the owner.
#define DECLARE_IUNKNOWN                                          \
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) {          \
    return GetOwner()->QueryInterface(riid, ppv);                 \
  }                                                               \
  STDMETHODIMP_(ULONG) AddRef() { return GetOwner()->AddRef(); }  \
  STDMETHODIMP_(ULONG) Release() { return GetOwner()->Release(); }
