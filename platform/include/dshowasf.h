// dshowasf.h — IConfigAsfWriter: how a graph configures the "WM ASF Writer" filter
// (CLSID_WMAsfWriter, uuids.h) with a Windows Media profile.
//
// Header only; implemented by the platform's ASF writer (platform/wmf).
// ConfigureFilterUsingProfile rebuilds the writer's inputs, one per profile stream; it fails
// while the filter is not stopped or when a stream's codec cannot be encoded.
#pragma once

#include <dshow.h>
#include <wmsdk.h>

DEFINE_GUID(IID_IConfigAsfWriter, 0x45086030, 0xF7E4, 0x486A, 0xB5, 0x04, 0x82, 0x6B, 0xB5, 0x79, 0x2A, 0x3B);
interface IConfigAsfWriter : public IUnknown {
  STDMETHOD(ConfigureFilterUsingProfileId)(DWORD dwProfileId) PURE;
  STDMETHOD(GetCurrentProfileId)(DWORD* pdwProfileId) PURE;
  STDMETHOD(ConfigureFilterUsingProfileGuid)(REFGUID guidProfile) PURE;
  STDMETHOD(GetCurrentProfileGuid)(GUID* pProfileGuid) PURE;
  STDMETHOD(ConfigureFilterUsingProfile)(IWMProfile* pProfile) PURE;
  STDMETHOD(GetCurrentProfile)(IWMProfile** ppProfile) PURE;
  STDMETHOD(SetIndexMode)(BOOL bIndexFile) PURE;
  STDMETHOD(GetIndexMode)(BOOL* pbIndexFile) PURE;
};
ZEL_DECLARE_IID(IConfigAsfWriter, IID_IConfigAsfWriter);
