// safearray.cpp — SAFEARRAY creation, element access and destruction. No state; any thread
// (a SAFEARRAY itself is not locked against concurrent writers, as on Windows).
//
// Layout as on Windows: the descriptor is preceded by a DWORD holding the element VARTYPE
// (FADF_HAVEVARTYPE), its bounds are stored rightmost dimension first, and the data is one
// block in which the leftmost index varies fastest.
#include <windows.h>

#include <cstdlib>
#include <cstring>

namespace {

// The file's own free and slot arithmetic depend on this gap: SafeArrayCreate places the
// descriptor 16 bytes into the block, VartypeSlot reads the 4 bytes at offset 12, and
// SafeArrayDestroy steps back by the same amount to find the pointer to free.
constexpr size_t kHeader = 16;  // keeps the descriptor 16-aligned; the VARTYPE is in its last 4 bytes

// Bytes per element, or 0 for a type that cannot be an array element here. SafeArrayCreate takes
// the 0 as its signal to refuse the type, so a type added here must also get its ownership flag in
// FeaturesFor if its elements own something.
ULONG ElementSize(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1: return 1;
    case VT_I2:
    case VT_UI2:
    case VT_BOOL: return 2;
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR: return 4;
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_CY:
    case VT_DATE: return 8;
    case VT_BSTR:
    case VT_UNKNOWN:
    case VT_DISPATCH: return sizeof(void*);
    case VT_DECIMAL: return sizeof(DECIMAL);
    case VT_VARIANT: return sizeof(VARIANT);
    default: return 0;
  }
}

// These flags later select how elements are copied and released. A type that falls to the default
// is treated as plain bytes by the clear, copy, get and put paths.
USHORT FeaturesFor(VARTYPE vt) {
  switch (vt) {
    case VT_BSTR: return FADF_BSTR | FADF_HAVEVARTYPE;
    case VT_UNKNOWN: return FADF_UNKNOWN | FADF_HAVEVARTYPE;
    case VT_DISPATCH: return FADF_DISPATCH | FADF_HAVEVARTYPE;
    case VT_VARIANT: return FADF_VARIANT | FADF_HAVEVARTYPE;
    default: return FADF_HAVEVARTYPE;
  }
}

// Meaningful only when FADF_HAVEVARTYPE is set, since it reads the DWORD just before the
// descriptor.
DWORD* VartypeSlot(SAFEARRAY* psa) { return reinterpret_cast<DWORD*>(psa) - 1; }

// Product of all the dimensions: bounds of 2 and 3 elements give 6, and one empty dimension makes
// the whole count 0.
size_t ElementCount(const SAFEARRAY* psa) {
  size_t n = 1;
  for (USHORT i = 0; i < psa->cDims; ++i) n *= psa->rgsabound[i].cElements;
  return n;
}

// Releases what each element owns (strings, references, variants) and zeroes it.
void ClearElements(SAFEARRAY* psa) {
  if (psa->pvData == nullptr) return;
  const size_t n = ElementCount(psa);
  if (psa->fFeatures & FADF_BSTR) {
    auto* items = static_cast<BSTR*>(psa->pvData);
    for (size_t i = 0; i < n; ++i) SysFreeString(items[i]);
  } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
    auto* items = static_cast<IUnknown**>(psa->pvData);
    for (size_t i = 0; i < n; ++i) {
      if (items[i] != nullptr) items[i]->Release();
    }
  } else if (psa->fFeatures & FADF_VARIANT) {
    auto* items = static_cast<VARIANT*>(psa->pvData);
    for (size_t i = 0; i < n; ++i) VariantClear(&items[i]);
  }
  // Zero bytes mean a null string, a null reference or a VT_EMPTY variant, so a cleared element
  // holds nothing that could be released twice.
  std::memset(psa->pvData, 0, n * psa->cbElements);
}

// The address of the element at rgIndices (rgIndices[0] is the rightmost dimension, like
// the stored bounds); nullptr when an index is out of range.
void* ElementAt(SAFEARRAY* psa, const LONG* rgIndices) {
  // The stride starts at 1 for rgIndices[0], which is paired with the last stored bound, the first
  // one given to SafeArrayCreate. With bounds of 2 and 3 elements, both starting at 0, indices {1,
  // 2} give 1*1 + 2*2 = element 5.
  size_t offset = 0, stride = 1;
  for (int d = psa->cDims - 1, i = 0; d >= 0; --d, ++i) {
    const SAFEARRAYBOUND& bound = psa->rgsabound[d];
    // Widened to 64 bits because subtracting a negative lower bound from a large index can exceed
    // a LONG.
    const int64_t index = static_cast<int64_t>(rgIndices[i]) - bound.lLbound;
    if (index < 0 || index >= static_cast<int64_t>(bound.cElements)) return nullptr;
    offset += static_cast<size_t>(index) * stride;
    stride *= bound.cElements;
  }
  return static_cast<char*>(psa->pvData) + offset * psa->cbElements;
}

// Dimensions are numbered from 1 to cDims in the calls that take nDim, so 0 is a bad index.
HRESULT CheckDim(SAFEARRAY* psa, UINT nDim) {
  if (psa == nullptr) return E_INVALIDARG;
  if (nDim < 1 || nDim > psa->cDims) return DISP_E_BADINDEX;
  return S_OK;
}

}  // namespace

// Builds the array in two allocations, one for header plus descriptor and one for the data. Any
// refused argument, overflow or failed allocation is reported only as nullptr. The caller owns the
// result and releases it with SafeArrayDestroy.
STDAPI_(SAFEARRAY*) SafeArrayCreate(VARTYPE vt, UINT cDims, SAFEARRAYBOUND* rgsabound) {
  const ULONG cb = ElementSize(vt);
  if (cb == 0 || cDims == 0 || cDims > 0xFFFF || rgsabound == nullptr) return nullptr;
  size_t count = 1;
  for (UINT i = 0; i < cDims; ++i) {
    const size_t n = rgsabound[i].cElements;
    // Dividing instead of multiplying keeps the check itself from overflowing, and including cb
    // makes sure the byte size fits too. An empty dimension is skipped because it would divide by
    // zero.
    if (n != 0 && count > SIZE_MAX / n / cb) return nullptr;
    count *= n;
  }
  // SAFEARRAY already contains one bound, so only the other cDims - 1 need extra room.
  const size_t descriptor = sizeof(SAFEARRAY) + (cDims - 1) * sizeof(SAFEARRAYBOUND);
  char* block = static_cast<char*>(std::calloc(1, kHeader + descriptor));
  if (block == nullptr) return nullptr;
  auto* psa = reinterpret_cast<SAFEARRAY*>(block + kHeader);
  *VartypeSlot(psa) = vt;
  psa->cDims = static_cast<USHORT>(cDims);
  psa->fFeatures = FeaturesFor(vt);
  psa->cbElements = cb;
  // Reverses the caller's order: bounds {A, B} are stored as {B, A}. SafeArrayCopy, ElementAt and
  // the bound getters all count back from cDims to undo this.
  for (UINT i = 0; i < cDims; ++i) psa->rgsabound[cDims - 1 - i] = rgsabound[i];
  // The zero fill gives every element a valid empty state, which ClearElements relies on when a
  // half-filled copy is destroyed. An empty array still gets one element's worth of memory, so a
  // null pvData here can only mean failure.
  psa->pvData = std::calloc(count == 0 ? 1 : count, cb);
  if (psa->pvData == nullptr) {
    std::free(block);
    return nullptr;
  }
  return psa;
}

STDAPI_(SAFEARRAY*) SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
  SAFEARRAYBOUND bound = {cElements, lLbound};
  return SafeArrayCreate(vt, 1, &bound);
}

STDAPI SafeArrayDestroy(SAFEARRAY* psa) {
  if (psa == nullptr) return S_OK;
  // Each SafeArrayLock or SafeArrayAccessData must be undone first. VariantClear passes this error
  // on, so a VARIANT holding a locked array stays as it was.
  if (psa->cLocks > 0) return DISP_E_ARRAYISLOCKED;
  // Must come before the data block is freed, because the strings and references to release are
  // found through it.
  ClearElements(psa);
  std::free(psa->pvData);
  std::free(reinterpret_cast<char*>(psa) - kHeader);
  return S_OK;
}

// Makes a deep copy with its own strings, references and variants. A null source succeeds with a
// null result. The lock count is not carried over, so a copy of a locked array starts unlocked.
STDAPI SafeArrayCopy(SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
  if (ppsaOut == nullptr) return E_INVALIDARG;
  *ppsaOut = nullptr;
  if (psa == nullptr) return S_OK;
  VARTYPE vt = VT_EMPTY;
  HRESULT hr = SafeArrayGetVartype(psa, &vt);
  if (FAILED(hr)) return hr;
  SAFEARRAYBOUND bounds[64];
  if (psa->cDims > 64) return E_INVALIDARG;
  // Turns the stored order back into the caller's order, since SafeArrayCreate will reverse it
  // again.
  for (USHORT i = 0; i < psa->cDims; ++i) bounds[i] = psa->rgsabound[psa->cDims - 1 - i];
  SAFEARRAY* copy = SafeArrayCreate(vt, psa->cDims, bounds);
  if (copy == nullptr) return E_OUTOFMEMORY;
  const size_t n = ElementCount(psa);
  if (psa->fFeatures & FADF_BSTR) {
    auto* from = static_cast<BSTR*>(psa->pvData);
    auto* to = static_cast<BSTR*>(copy->pvData);
    for (size_t i = 0; i < n; ++i) {
      if (from[i] == nullptr) continue;
      // Copying by byte length keeps embedded null characters and odd byte counts.
      to[i] = SysAllocStringByteLen(reinterpret_cast<const char*>(from[i]), SysStringByteLen(from[i]));
      if (to[i] == nullptr) {
        // Elements not reached yet are still zero, so destroying the partial copy releases just
        // what was duplicated so far.
        SafeArrayDestroy(copy);
        return E_OUTOFMEMORY;
      }
    }
  } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
    auto* from = static_cast<IUnknown**>(psa->pvData);
    auto* to = static_cast<IUnknown**>(copy->pvData);
    for (size_t i = 0; i < n; ++i) {
      to[i] = from[i];
      if (to[i] != nullptr) to[i]->AddRef();
    }
  } else if (psa->fFeatures & FADF_VARIANT) {
    auto* from = static_cast<VARIANT*>(psa->pvData);
    auto* to = static_cast<VARIANT*>(copy->pvData);
    for (size_t i = 0; i < n; ++i) {
      hr = VariantCopy(&to[i], &from[i]);
      if (FAILED(hr)) {
        SafeArrayDestroy(copy);
        return hr;
      }
    }
  } else {
    std::memcpy(copy->pvData, psa->pvData, n * psa->cbElements);
  }
  *ppsaOut = copy;
  return S_OK;
}

STDAPI SafeArrayLock(SAFEARRAY* psa) {
  if (psa == nullptr) return E_INVALIDARG;
  ++psa->cLocks;
  return S_OK;
}

STDAPI SafeArrayUnlock(SAFEARRAY* psa) {
  if (psa == nullptr) return E_INVALIDARG;
  // An unlock without a matching lock is refused, as the unsigned count would otherwise wrap and
  // leave the array permanently locked.
  if (psa->cLocks == 0) return E_UNEXPECTED;
  --psa->cLocks;
  return S_OK;
}

// The pointer stays under a lock until SafeArrayUnaccessData, and SafeArrayDestroy refuses the
// array in the meantime.
STDAPI SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
  if (psa == nullptr || ppvData == nullptr) return E_INVALIDARG;
  HRESULT hr = SafeArrayLock(psa);
  *ppvData = SUCCEEDED(hr) ? psa->pvData : nullptr;
  return hr;
}

STDAPI SafeArrayUnaccessData(SAFEARRAY* psa) { return SafeArrayUnlock(psa); }

STDAPI SafeArrayGetLBound(SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
  HRESULT hr = CheckDim(psa, nDim);
  if (FAILED(hr)) return hr;
  if (plLbound == nullptr) return E_INVALIDARG;
  *plLbound = psa->rgsabound[psa->cDims - nDim].lLbound;
  return S_OK;
}

STDAPI SafeArrayGetUBound(SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
  HRESULT hr = CheckDim(psa, nDim);
  if (FAILED(hr)) return hr;
  if (plUbound == nullptr) return E_INVALIDARG;
  // Dimension 1 is the first bound given at creation and therefore the last one stored, at index
  // cDims - 1. Lower bound 1 with 5 elements gives 5, while an empty dimension gives one less than
  // its lower bound.
  const SAFEARRAYBOUND& bound = psa->rgsabound[psa->cDims - nDim];
  *plUbound = static_cast<LONG>(static_cast<int64_t>(bound.lLbound) + bound.cElements - 1);
  return S_OK;
}

STDAPI_(UINT) SafeArrayGetDim(SAFEARRAY* psa) { return psa == nullptr ? 0 : psa->cDims; }

STDAPI_(UINT) SafeArrayGetElemsize(SAFEARRAY* psa) { return psa == nullptr ? 0 : psa->cbElements; }

STDAPI SafeArrayGetVartype(SAFEARRAY* psa, VARTYPE* pvt) {
  if (psa == nullptr || pvt == nullptr) return E_INVALIDARG;
  // The slot is the only source that tells plain types such as VT_I4 and VT_R4 apart. Without it,
  // the type can be inferred only from an ownership flag.
  if (psa->fFeatures & FADF_HAVEVARTYPE) *pvt = static_cast<VARTYPE>(*VartypeSlot(psa));
  else if (psa->fFeatures & FADF_BSTR) *pvt = VT_BSTR;
  else if (psa->fFeatures & FADF_UNKNOWN) *pvt = VT_UNKNOWN;
  else if (psa->fFeatures & FADF_DISPATCH) *pvt = VT_DISPATCH;
  else if (psa->fFeatures & FADF_VARIANT) *pvt = VT_VARIANT;
  else return E_INVALIDARG;
  return S_OK;
}

// Hands the caller an independent copy: a new string, an added reference or a copied variant,
// which the caller must release. Whatever pv pointed to before is overwritten without being
// released.
STDAPI SafeArrayGetElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  if (psa == nullptr || rgIndices == nullptr || pv == nullptr) return E_INVALIDARG;
  void* cell = ElementAt(psa, rgIndices);
  if (cell == nullptr) return DISP_E_BADINDEX;
  if (psa->fFeatures & FADF_BSTR) {
    BSTR s = *static_cast<BSTR*>(cell);
    BSTR copy = s == nullptr ? nullptr : SysAllocStringByteLen(reinterpret_cast<const char*>(s), SysStringByteLen(s));
    if (copy == nullptr && s != nullptr) return E_OUTOFMEMORY;
    *static_cast<BSTR*>(pv) = copy;
  } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
    IUnknown* unk = *static_cast<IUnknown**>(cell);
    if (unk != nullptr) unk->AddRef();
    *static_cast<IUnknown**>(pv) = unk;
  } else if (psa->fFeatures & FADF_VARIANT) {
    VariantInit(static_cast<VARIANT*>(pv));
    return VariantCopy(static_cast<VARIANT*>(pv), static_cast<VARIANT*>(cell));
  } else {
    std::memcpy(pv, cell, psa->cbElements);
  }
  return S_OK;
}

STDAPI SafeArrayPutElement(SAFEARRAY* psa, LONG* rgIndices, void* pv) {
  if (psa == nullptr || rgIndices == nullptr) return E_INVALIDARG;
  void* cell = ElementAt(psa, rgIndices);
  if (cell == nullptr) return DISP_E_BADINDEX;
  if (psa->fFeatures & FADF_BSTR) {
    // pv is the BSTR itself (not its address), as on Windows.
    BSTR s = static_cast<BSTR>(pv);
    // The new string is made before the old one is freed, so running out of memory leaves the
    // element unchanged.
    BSTR copy = s == nullptr ? nullptr : SysAllocStringByteLen(reinterpret_cast<const char*>(s), SysStringByteLen(s));
    if (copy == nullptr && s != nullptr) return E_OUTOFMEMORY;
    SysFreeString(*static_cast<BSTR*>(cell));
    *static_cast<BSTR*>(cell) = copy;
  } else if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH)) {
    // pv is the interface pointer itself.
    auto* unk = static_cast<IUnknown*>(pv);
    // The new reference is taken before the old one is dropped. Storing the pointer an element
    // already holds could otherwise destroy the object in between.
    if (unk != nullptr) unk->AddRef();
    IUnknown*& slot = *static_cast<IUnknown**>(cell);
    if (slot != nullptr) slot->Release();
    slot = unk;
  } else if (psa->fFeatures & FADF_VARIANT) {
    if (pv == nullptr) return E_INVALIDARG;
    // VariantCopy clears the element's old value itself, so no release is needed here.
    return VariantCopy(static_cast<VARIANT*>(cell), static_cast<VARIANT*>(pv));
  } else {
    if (pv == nullptr) return E_INVALIDARG;
    std::memcpy(cell, pv, psa->cbElements);
  }
  return S_OK;
}
