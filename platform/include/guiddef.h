// guiddef.h — GUIDs, and how an interface type names its IID.
//
// On Windows an interface type carries its IID through __declspec(uuid); here each interface
// is associated with its IID by ZEL_DECLARE_IID right after its declaration, and
// __uuidof(Type) reads that association. __uuidof takes a type name only.
// DEFINE_GUID makes an inline constant, so a GUID defined in a header is the same value in
// every library that includes it (compare GUIDs by value, never by address).
#pragma once

#include <cstring>
#include <type_traits>

#include <windef.h>

typedef struct _GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
} GUID;
static_assert(sizeof(GUID) == 16, "GUID layout");

typedef GUID IID;
typedef GUID CLSID;
typedef GUID FMTID;
typedef IID* LPIID;
typedef CLSID* LPCLSID;
typedef GUID* LPGUID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;
typedef const FMTID& REFFMTID;

#define DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
  inline constexpr GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
#define IsEqualIID(a, b) IsEqualGUID(a, b)
#define IsEqualCLSID(a, b) IsEqualGUID(a, b)
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
inline bool operator!=(REFGUID a, REFGUID b) { return !IsEqualGUID(a, b); }

inline constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
#define IID_NULL GUID_NULL
#define CLSID_NULL GUID_NULL

namespace zel_platform {
template <typename T>
struct InterfaceId;  // specialised by ZEL_DECLARE_IID for every interface type
}  // namespace zel_platform

#define ZEL_DECLARE_IID(Type, iidConstant)           \
  template <>                                        \
  struct zel_platform::InterfaceId<Type> {           \
    static const IID& get() { return iidConstant; }  \
  }

#define __uuidof(Type) (::zel_platform::InterfaceId<Type>::get())
