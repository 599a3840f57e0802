// oaidl.h — automation types: VARIANT, SAFEARRAY, DISPPARAMS, EXCEPINFO, IDispatch and the
// automation enumerator and error interfaces.
//
// Owned by the COM runtime (platform/com). Declarations only; the functions that operate on
// these types (VariantInit, SafeArrayCreate, SysAllocString ...) are in oleauto.h.
// VARIANT has the Windows 64-bit layout: a 2-byte type code, three reserved words and an
// 8-byte value union, 24 bytes in all because a record value is two pointers; DECIMAL
// overlays the whole head. Members are reached by their plain names (v.vt, v.lVal) or
// through the V_* macros of oleauto.h.
#pragma once

#include <objidl.h>

// Declares the records and interfaces for calling objects by name at run time. A caller turns
// names into DISPIDs with GetIDsOfNames, packs the arguments as VARIANTs into DISPPARAMS, and
// passes both to Invoke, which answers through another VARIANT or describes a failure in
// EXCEPINFO. The forward declarations come first because VARIANT holds pointers to interfaces
// whose own methods take VARIANTs. ITypeInfo, ITypeLib and IRecordInfo get an IID constant here
// but no ZEL_DECLARE_IID, so this header alone does not make __uuidof work for them.
interface IDispatch;
interface ITypeInfo;  // opaque: the platform publishes no type libraries
interface ITypeLib;
interface IRecordInfo;
interface IEnumVARIANT;
interface IErrorInfo;

typedef IDispatch* LPDISPATCH;
typedef ITypeInfo* LPTYPEINFO;

DEFINE_GUID(IID_IDispatch, 0x00020400, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_ITypeInfo, 0x00020401, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_ITypeLib, 0x00020402, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IEnumVARIANT, 0x00020404, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IRecordInfo, 0x0000002F, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
DEFINE_GUID(IID_IErrorInfo, 0x1CF2B120, 0x547D, 0x101B, 0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19);
DEFINE_GUID(IID_ISupportErrorInfo, 0xDF0B3D60, 0x548F, 0x101B, 0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19);

// ---- SAFEARRAY ----------------------------------------------------------------------------

typedef struct tagSAFEARRAYBOUND {
  // Valid indices run from lLbound to lLbound + cElements - 1: five elements with lower bound 1
  // are indexed 1 to 5.
  ULONG cElements;
  LONG lLbound;
} SAFEARRAYBOUND, *LPSAFEARRAYBOUND;

typedef struct tagSAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  PVOID pvData;
  // Declared with one entry but used as a trailing array of cDims entries, so a descriptor takes
  // 32 + (cDims - 1) * 8 bytes, 48 for three dimensions. sizeof(SAFEARRAY) covers one dimension
  // only.
  SAFEARRAYBOUND rgsabound[1];
} SAFEARRAY, *LPSAFEARRAY;
static_assert(sizeof(SAFEARRAY) == 32, "SAFEARRAY layout");

#define FADF_AUTO 0x0001
#define FADF_STATIC 0x0002
#define FADF_EMBEDDED 0x0004
#define FADF_FIXEDSIZE 0x0010
#define FADF_RECORD 0x0020
#define FADF_HAVEIID 0x0040
#define FADF_HAVEVARTYPE 0x0080
#define FADF_BSTR 0x0100
#define FADF_UNKNOWN 0x0200
#define FADF_DISPATCH 0x0400
#define FADF_VARIANT 0x0800

// ---- VARIANT ------------------------------------------------------------------------------

struct tagVARIANT;
typedef struct tagVARIANT VARIANT;

// vt decides which member of the value union is meaningful; the members share the same bytes, so
// writing a value without setting the matching vt leaves it to be misread.
struct tagVARIANT {
  union {
    struct {
      VARTYPE vt;
      WORD wReserved1;
      WORD wReserved2;
      WORD wReserved3;
      union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        // True is -1 (all bits set), not 1, so test against zero rather than comparing with TRUE.
        VARIANT_BOOL boolVal;
        SCODE scode;
        CY cyVal;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        // The pointer members from here on go with VT_BYREF in vt, except for the plain values
        // among them; they refer to storage that the VARIANT does not own.
        BYTE* pbVal;
        SHORT* piVal;
        LONG* plVal;
        LONGLONG* pllVal;
        FLOAT* pfltVal;
        DOUBLE* pdblVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        CY* pcyVal;
        DATE* pdate;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        SAFEARRAY** pparray;
        VARIANT* pvarVal;
        PVOID byref;
        CHAR cVal;
        USHORT uiVal;
        ULONG ulVal;
        ULONGLONG ullVal;
        INT intVal;
        UINT uintVal;
        DECIMAL* pdecVal;
        CHAR* pcVal;
        USHORT* puiVal;
        ULONG* pulVal;
        ULONGLONG* pullVal;
        INT* pintVal;
        UINT* puintVal;
        // These two pointers make the value union 16 bytes wide, which with the 8-byte head gives
        // the asserted 24.
        struct {
          PVOID pvRecord;
          IRecordInfo* pRecInfo;
        };
      };
    };
    // The first WORD of DECIMAL lies on top of vt, so store the decimal first and set vt
    // afterwards; the other order overwrites the type code.
    DECIMAL decVal;
  };
};
typedef VARIANT VARIANTARG;
typedef VARIANT* LPVARIANT;
typedef VARIANT* LPVARIANTARG;
static_assert(sizeof(VARIANT) == 24, "VARIANT layout (64-bit)");
static_assert(offsetof(VARIANT, llVal) == 8, "VARIANT value offset");

// ---- IDispatch ----------------------------------------------------------------------------

#define DISPID_UNKNOWN (-1)
#define DISPID_VALUE (0)
// Names the new value in a property put: it goes into rgdispidNamedArgs with cNamedArgs set to 1.
#define DISPID_PROPERTYPUT (-3)
#define DISPID_NEWENUM (-4)
#define DISPID_EVALUATE (-5)
#define DISPID_CONSTRUCTOR (-6)
#define DISPID_DESTRUCTOR (-7)
#define DISPID_COLLECT (-8)

#define DISPATCH_METHOD 0x1
#define DISPATCH_PROPERTYGET 0x2
#define DISPATCH_PROPERTYPUT 0x4
#define DISPATCH_PROPERTYPUTREF 0x8

typedef struct tagDISPPARAMS {
  // Arguments are stored last to first: for f(a, b, c), rgvarg[0] is c and rgvarg[2] is a. Named
  // arguments come before the positional ones.
  VARIANTARG* rgvarg;
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
} DISPPARAMS;

typedef struct tagEXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  PVOID pvReserved;
  // When not null, the caller runs this before reading the strings, which the callee may have left
  // unfilled. The caller frees the BSTRs.
  HRESULT(STDAPICALLTYPE* pfnDeferredFillIn)(struct tagEXCEPINFO*);
  SCODE scode;
} EXCEPINFO, *LPEXCEPINFO;

interface IDispatch : public IUnknown {
  STDMETHOD(GetTypeInfoCount)(UINT* pctinfo) PURE;
  STDMETHOD(GetTypeInfo)(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) PURE;
  STDMETHOD(GetIDsOfNames)(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) PURE;
  STDMETHOD(Invoke)(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                    VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) PURE;
};
ZEL_DECLARE_IID(IDispatch, IID_IDispatch);

interface IEnumVARIANT : public IUnknown {
  STDMETHOD(Next)(ULONG celt, VARIANT* rgVar, ULONG* pCeltFetched) PURE;
  STDMETHOD(Skip)(ULONG celt) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumVARIANT** ppEnum) PURE;
};
ZEL_DECLARE_IID(IEnumVARIANT, IID_IEnumVARIANT);

interface IErrorInfo : public IUnknown {
  STDMETHOD(GetGUID)(GUID* pGUID) PURE;
  STDMETHOD(GetSource)(BSTR* pBstrSource) PURE;
  STDMETHOD(GetDescription)(BSTR* pBstrDescription) PURE;
  STDMETHOD(GetHelpFile)(BSTR* pBstrHelpFile) PURE;
  STDMETHOD(GetHelpContext)(DWORD* pdwHelpContext) PURE;
};
ZEL_DECLARE_IID(IErrorInfo, IID_IErrorInfo);

interface ISupportErrorInfo : public IUnknown {
  STDMETHOD(InterfaceSupportsErrorInfo)(REFIID riid) PURE;
};
ZEL_DECLARE_IID(ISupportErrorInfo, IID_ISupportErrorInfo);
