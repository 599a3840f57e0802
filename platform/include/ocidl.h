// ocidl.h — control interfaces: property bags and their error log, property-page
// specification, property-bag persistence.
//
// Owned by the COM runtime (platform/com). Declarations only: device monikers implement
// IPropertyBag (platform/dshow), filters implement ISpecifyPropertyPages. A CAUUID handed
// out by GetPages holds a CoTaskMemAlloc'ed array the caller frees with CoTaskMemFree.
#pragma once

#include <oaidl.h>

DEFINE_GUID(IID_IPropertyBag, 0x55272A00, 0x42CB, 0x11CE, 0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51);
DEFINE_GUID(IID_IErrorLog, 0x3127CA40, 0x446E, 0x11CE, 0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51);
DEFINE_GUID(IID_IPersistPropertyBag, 0x37D84F60, 0x42CB, 0x11CE, 0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51);
DEFINE_GUID(IID_ISpecifyPropertyPages, 0xB196B28B, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
DEFINE_GUID(IID_IPersistStreamInit, 0x7FD52380, 0x4E07, 0x101B, 0xAE, 0x2D, 0x08, 0x00, 0x2B, 0x2E, 0xC7, 0x13);

interface IErrorLog : public IUnknown {
  STDMETHOD(AddError)(LPCOLESTR pszPropName, EXCEPINFO* pExcepInfo) PURE;
};
typedef IErrorLog* LPERRORLOG;
ZEL_DECLARE_IID(IErrorLog, IID_IErrorLog);

// Read: pVar->vt names the wanted type (VT_EMPTY: the stored type); the caller owns what it
// receives and clears it with VariantClear.
interface IPropertyBag : public IUnknown {
  STDMETHOD(Read)(LPCOLESTR pszPropName, VARIANT* pVar, IErrorLog* pErrorLog) PURE;
  STDMETHOD(Write)(LPCOLESTR pszPropName, VARIANT* pVar) PURE;
};
typedef IPropertyBag* LPPROPERTYBAG;
ZEL_DECLARE_IID(IPropertyBag, IID_IPropertyBag);

interface IPersistPropertyBag : public IPersist {
  STDMETHOD(InitNew)() PURE;
  STDMETHOD(Load)(IPropertyBag* pPropBag, IErrorLog* pErrorLog) PURE;
  STDMETHOD(Save)(IPropertyBag* pPropBag, BOOL fClearDirty, BOOL fSaveAllProperties) PURE;
};
ZEL_DECLARE_IID(IPersistPropertyBag, IID_IPersistPropertyBag);
ZEL_DECLARE_INTERFACE_BASES(IPersistPropertyBag, IPersist);

interface IPersistStreamInit : public IPersist {
  STDMETHOD(IsDirty)() PURE;
  STDMETHOD(Load)(LPSTREAM pStm) PURE;
  STDMETHOD(Save)(LPSTREAM pStm, BOOL fClearDirty) PURE;
  STDMETHOD(GetSizeMax)(ULARGE_INTEGER* pCbSize) PURE;
  STDMETHOD(InitNew)() PURE;
};
ZEL_DECLARE_IID(IPersistStreamInit, IID_IPersistStreamInit);
ZEL_DECLARE_INTERFACE_BASES(IPersistStreamInit, IPersist);

interface ISpecifyPropertyPages : public IUnknown {
  STDMETHOD(GetPages)(CAUUID* pPages) PURE;
};
ZEL_DECLARE_IID(ISpecifyPropertyPages, IID_ISpecifyPropertyPages);

// Connection points: an object that fires events (the transport information filter's guide
// data) hands out one IConnectionPoint per event interface; Advise keeps a reference to the
// sink until Unadvise with the cookie. The enumerators are not implemented by the platform.
DEFINE_GUID(IID_IConnectionPointContainer, 0xB196B284, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
DEFINE_GUID(IID_IConnectionPoint, 0xB196B286, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);

interface IConnectionPointContainer;
interface IEnumConnections;
interface IEnumConnectionPoints;

interface IConnectionPoint : public IUnknown {
  STDMETHOD(GetConnectionInterface)(IID* pIID) PURE;
  STDMETHOD(GetConnectionPointContainer)(IConnectionPointContainer** ppCPC) PURE;
  STDMETHOD(Advise)(IUnknown* pUnkSink, DWORD* pdwCookie) PURE;
  STDMETHOD(Unadvise)(DWORD dwCookie) PURE;
  STDMETHOD(EnumConnections)(IEnumConnections** ppEnum) PURE;
};
ZEL_DECLARE_IID(IConnectionPoint, IID_IConnectionPoint);

interface IConnectionPointContainer : public IUnknown {
  STDMETHOD(EnumConnectionPoints)(IEnumConnectionPoints** ppEnum) PURE;
  STDMETHOD(FindConnectionPoint)(REFIID riid, IConnectionPoint** ppCP) PURE;
};
ZEL_DECLARE_IID(IConnectionPointContainer, IID_IConnectionPointContainer);
