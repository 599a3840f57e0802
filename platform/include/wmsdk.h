// wmsdk.h — the Windows Media Format interfaces zel uses: reading a file's attributes through
// a synchronous reader's header interface.
//
// Header only; implemented in platform/wmf. The interfaces are declared as far as zel calls
// them: each declaration is the leading part of the published method table, in its order, so
// an implementation of the full interface serves the same calls.
#pragma once

#include <objbase.h>

typedef unsigned long long QWORD;

// Results of the Windows Media runtime (nserror.h).
#define NS_E_INVALID_INPUT_FORMAT _HRESULT_TYPEDEF_(0xC00D0BB8L)

// The type of an attribute value. Numbers come little-endian in their natural width (a BOOL
// as 4 bytes); a string is WCHAR text with its terminator.
typedef enum WMT_ATTR_DATATYPE {
  WMT_TYPE_DWORD = 0,
  WMT_TYPE_STRING = 1,
  WMT_TYPE_BINARY = 2,
  WMT_TYPE_BOOL = 3,
  WMT_TYPE_QWORD = 4,
  WMT_TYPE_WORD = 5,
  WMT_TYPE_GUID = 6,
} WMT_ATTR_DATATYPE;

// The attributes of an open file, by stream (0: the file-level attributes).
// GetAttributeByIndex with a null name or value buffer answers the length it needs (name in
// characters, terminator included; value in bytes).
DEFINE_GUID(IID_IWMHeaderInfo, 0x96406BDA, 0x2B2B, 0x11D3, 0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF);
interface IWMHeaderInfo : public IUnknown {
  STDMETHOD(GetAttributeCount)(WORD wStreamNum, WORD* pcAttributes) PURE;
  STDMETHOD(GetAttributeByIndex)(WORD wIndex, WORD* pwStreamNum, WCHAR* pwszName, WORD* pcchNameLen,
                                 WMT_ATTR_DATATYPE* pType, BYTE* pValue, WORD* pcbLength) PURE;
};
ZEL_DECLARE_IID(IWMHeaderInfo, IID_IWMHeaderInfo);

// A reader that opens an ASF file by name; it answers IWMHeaderInfo once a file is open.
DEFINE_GUID(IID_IWMSyncReader, 0x9397F121, 0x7705, 0x4DC9, 0xB0, 0x49, 0x98, 0xB6, 0x98, 0x18, 0x84, 0x14);
interface IWMSyncReader : public IUnknown {
  STDMETHOD(Open)(const WCHAR* pwszFilename) PURE;
  STDMETHOD(Close)() PURE;
};
ZEL_DECLARE_IID(IWMSyncReader, IID_IWMSyncReader);

// Makes a synchronous reader. No certificate and no rights are needed for unprotected files.
STDAPI WMCreateSyncReader(IUnknown* pUnkCert, DWORD dwRights, IWMSyncReader** ppSyncReader);
