// servprov.h — IServiceProvider: an object hands out a service (an interface of another
// object it owns) by the service's GUID. The ASF writer answers its advanced writer this way.
//
// Header only; each object that offers services implements it.
#pragma once

#include <objbase.h>

DEFINE_GUID(IID_IServiceProvider, 0x6D5140C1, 0x7436, 0x11CE, 0x80, 0x34, 0x00, 0xAA, 0x00, 0x60, 0x09, 0xFA);
interface IServiceProvider : public IUnknown {
  STDMETHOD(QueryService)(REFGUID guidService, REFIID riid, void** ppvObject) PURE;
};
ZEL_DECLARE_IID(IServiceProvider, IID_IServiceProvider);
