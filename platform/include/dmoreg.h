// dmoreg.h — registering and enumerating DirectX Media Objects (DMOs): the categories, the
// partial media types a DMO registers, and DMOEnum / DMORegister / DMOUnregister / DMOGetName.
//
// Header only; implemented in platform/dmo (one process-wide table of registered DMOs under one
// mutex, any thread). Registered encoders also appear in the system device enumerator's
// compressor categories.
#pragma once

#include <objbase.h>

// Categories. The encoder categories are the device enumerator's compressor categories.
DEFINE_GUID(DMOCATEGORY_AUDIO_DECODER, 0x57F2DB8B, 0xE6BB, 0x4513, 0x9D, 0x43, 0xDC, 0xD2, 0xA6, 0x59, 0x31, 0x25);
DEFINE_GUID(DMOCATEGORY_AUDIO_ENCODER, 0x33D9A761, 0x90C8, 0x11D0, 0xBD, 0x43, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86);
DEFINE_GUID(DMOCATEGORY_VIDEO_DECODER, 0x4A69B442, 0x28BE, 0x4991, 0x96, 0x9C, 0xB5, 0x00, 0xAD, 0xF5, 0xD8, 0xA8);
DEFINE_GUID(DMOCATEGORY_VIDEO_ENCODER, 0x33D9A760, 0x90C8, 0x11D0, 0xBD, 0x43, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86);
DEFINE_GUID(DMOCATEGORY_AUDIO_EFFECT, 0xF3602B3F, 0x0592, 0x48DF, 0xA4, 0xCD, 0x67, 0x47, 0x21, 0xE7, 0xEB, 0xEB);
DEFINE_GUID(DMOCATEGORY_VIDEO_EFFECT, 0xD990EE14, 0x776C, 0x4723, 0xBE, 0x46, 0x3D, 0xA2, 0xF5, 0x6F, 0x10, 0xB9);
DEFINE_GUID(DMOCATEGORY_AUDIO_CAPTURE_EFFECT, 0xF665AABA, 0x3E09, 0x4920, 0xAA, 0x5F, 0x21, 0x98, 0x11, 0x14, 0x8F, 0x09);

typedef struct _DMO_PARTIAL_MEDIATYPE {
  GUID type;     // major type; GUID_NULL: any
  GUID subtype;  // GUID_NULL: any
} DMO_PARTIAL_MEDIATYPE, *PDMO_PARTIAL_MEDIATYPE;

// DMORegister flags
enum DMO_REGISTER_FLAGS { DMO_REGISTERF_IS_KEYED = 0x00000001 };
// DMOEnum flags: keyed DMOs are left out unless asked for.
enum DMO_ENUM_FLAGS { DMO_ENUMF_INCLUDE_KEYED = 0x00000001 };

// Next hands out CLSIDs and, when Names is not null, CoTaskMemAlloc'ed names the caller frees.
DEFINE_GUID(IID_IEnumDMO, 0x2C3CD98A, 0x2BFA, 0x4A53, 0x9C, 0x27, 0x52, 0x49, 0xBA, 0x64, 0xBA, 0x0F);
interface IEnumDMO : public IUnknown {
  STDMETHOD(Next)(DWORD cItemsToFetch, CLSID* pCLSID, WCHAR** Names, DWORD* pcItemsFetched) PURE;
  STDMETHOD(Skip)(DWORD cItemsToSkip) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumDMO** ppEnum) PURE;
};
ZEL_DECLARE_IID(IEnumDMO, IID_IEnumDMO);

// A DMO of the category (GUID_NULL: every category) that takes one of the input types and gives
// one of the output types (no types: any), in registration order.
STDAPI DMOEnum(REFGUID guidCategory, DWORD dwFlags, DWORD cInTypes, const DMO_PARTIAL_MEDIATYPE* pInTypes,
               DWORD cOutTypes, const DMO_PARTIAL_MEDIATYPE* pOutTypes, IEnumDMO** ppEnum);
// Registers (or re-registers) a DMO in one category. The DMO's class must be creatable.
STDAPI DMORegister(LPCWSTR szName, REFCLSID clsidDMO, REFGUID guidCategory, DWORD dwFlags, DWORD cInTypes,
                   const DMO_PARTIAL_MEDIATYPE* pInTypes, DWORD cOutTypes, const DMO_PARTIAL_MEDIATYPE* pOutTypes);
// Removes a DMO from a category (GUID_NULL: from every category); S_FALSE when it was not there.
STDAPI DMOUnregister(REFCLSID clsidDMO, REFGUID guidCategory);
// The name a DMO was registered with (at most 80 characters with the terminator).
STDAPI DMOGetName(REFCLSID clsidDMO, WCHAR szName[80]);
