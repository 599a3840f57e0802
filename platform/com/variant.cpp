// variant.cpp — VARIANT lifetime and type conversion. No state; any thread.
//
// Conversions go through one intermediate value (a signed or unsigned 64-bit integer, a
// double, or text) so that each rule is written once: numbers keep their value or answer
// DISP_E_OVERFLOW, doubles round half to even on the way to an integer (as on Windows),
// booleans are 0 / -1 (VARIANT_TRUE), and text is parsed and written in the C locale.
#include <windows.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <limits>
#include <string>

namespace {

// The element types a VARIANT may hold directly (VT_VARIANT only by reference).
bool IsValidVariantType(VARTYPE vt) {
  const VARTYPE base = vt & VT_TYPEMASK;
  // Array types are judged by their element type alone, and an array must have one.
  if ((vt & VT_ARRAY) != 0) return base != VT_EMPTY && base != VT_NULL;
  switch (base) {
    case VT_EMPTY:
    case VT_NULL:
      return (vt & VT_BYREF) == 0;
    case VT_VARIANT:
      return (vt & VT_BYREF) != 0;
    case VT_I2:
    case VT_I4:
    case VT_R4:
    case VT_R8:
    case VT_CY:
    case VT_DATE:
    case VT_BSTR:
    case VT_DISPATCH:
    case VT_ERROR:
    case VT_BOOL:
    case VT_UNKNOWN:
    case VT_DECIMAL:
    case VT_I1:
    case VT_UI1:
    case VT_UI2:
    case VT_UI4:
    case VT_I8:
    case VT_UI8:
    case VT_INT:
    case VT_UINT:
    case VT_RECORD:
      // Any flag bit other than VT_BYREF, such as VT_VECTOR, makes the type invalid.
      return (vt & ~(VT_TYPEMASK | VT_BYREF | VT_ARRAY)) == 0;
    default:
      return false;
  }
}

// A null string stays null, so callers must look at the source as well to tell a null copy from a
// failed allocation.
BSTR CopyBstr(BSTR s) {
  if (s == nullptr) return nullptr;
  return SysAllocStringByteLen(reinterpret_cast<const char*>(s), SysStringByteLen(s));
}

// ---- the intermediate value of a conversion ------------------------------------------------

struct Value {
  // The kind says which member is valid: kSigned and kBool use i, kUnsigned uses u, kDouble uses d
  // and kText uses text. A boolean keeps its own kind because ToUnsigned and ToText treat it
  // differently from a number.
  enum Kind { kSigned, kUnsigned, kDouble, kText, kBool } kind = kSigned;
  int64_t i = 0;
  uint64_t u = 0;
  double d = 0;
  std::wstring text;
};

// The value held by a non-reference VARIANT; false for types that do not convert.
HRESULT ReadValue(const VARIANT& v, Value* out) {
  switch (v.vt) {
    // An empty variant counts as the number 0. Convert makes an exception when the target is text.
    case VT_EMPTY: out->kind = Value::kSigned; out->i = 0; return S_OK;
    case VT_I1: out->kind = Value::kSigned; out->i = static_cast<signed char>(v.cVal); return S_OK;
    case VT_I2: out->kind = Value::kSigned; out->i = v.iVal; return S_OK;
    case VT_I4:
    case VT_INT: out->kind = Value::kSigned; out->i = v.lVal; return S_OK;
    case VT_I8: out->kind = Value::kSigned; out->i = v.llVal; return S_OK;
    case VT_UI1: out->kind = Value::kUnsigned; out->u = v.bVal; return S_OK;
    case VT_UI2: out->kind = Value::kUnsigned; out->u = v.uiVal; return S_OK;
    case VT_UI4:
    case VT_UINT: out->kind = Value::kUnsigned; out->u = v.ulVal; return S_OK;
    case VT_UI8: out->kind = Value::kUnsigned; out->u = v.ullVal; return S_OK;
    case VT_R4: out->kind = Value::kDouble; out->d = v.fltVal; return S_OK;
    case VT_R8:
    case VT_DATE: out->kind = Value::kDouble; out->d = v.dblVal; return S_OK;
    // Currency is an integer count of ten-thousandths, so a stored 15000 reads as 1.5.
    case VT_CY: out->kind = Value::kDouble; out->d = static_cast<double>(v.cyVal.int64) / 10000.0; return S_OK;
    case VT_BOOL: out->kind = Value::kBool; out->i = v.boolVal != VARIANT_FALSE ? -1 : 0; return S_OK;
    case VT_BSTR:
      out->kind = Value::kText;
      // The length comes from the BSTR rather than from a terminator, so embedded null characters
      // survive into text.
      out->text.assign(v.bstrVal != nullptr ? v.bstrVal : L"", SysStringLen(v.bstrVal));
      return S_OK;
    default: return DISP_E_TYPEMISMATCH;
  }
}

std::wstring Trim(const std::wstring& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::iswspace(static_cast<wint_t>(s[b]))) ++b;
  while (e > b && std::iswspace(static_cast<wint_t>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

bool EqualsIgnoreCase(const std::wstring& a, const wchar_t* b) {
  size_t n = std::wcslen(b);
  // Comparing lengths first keeps the loop within both strings and rules out matching a mere
  // prefix.
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) return false;
  }
  return true;
}

// Text to a number: a whole decimal integer keeps its exact value, anything else goes
// through a double. Surrounding white space is allowed; nothing else is.
HRESULT ParseNumber(const std::wstring& raw, Value* out) {
  const std::wstring s = Trim(raw);
  // The wcsto* functions stop at a null character, so without this test text holding "12", a null
  // and more characters would pass as 12.
  if (s.empty() || s.find(L'\0') != std::wstring::npos) return DISP_E_TYPEMISMATCH;
  wchar_t* end = nullptr;
  errno = 0;
  // Negative text needs the signed parser, because wcstoull accepts a minus sign and wraps the
  // value. Everything else uses the unsigned one, which covers integers up to the top of VT_UI8.
  if (s[0] == L'-') {
    long long v = std::wcstoll(s.c_str(), &end, 10);
    if (*end == L'\0' && errno == 0) {
      out->kind = Value::kSigned;
      out->i = v;
      return S_OK;
    }
  } else {
    unsigned long long v = std::wcstoull(s.c_str(), &end, 10);
    if (*end == L'\0' && errno == 0) {
      out->kind = Value::kUnsigned;
      out->u = v;
      return S_OK;
    }
  }
  // Reached for fractions, exponents and integers too large for 64 bits. For example,
  // "99999999999999999999" sets ERANGE above and becomes the double 1e20, which the integer
  // targets then reject as overflow. The old errno has to be cleared for the test below.
  errno = 0;
  double d = std::wcstod(s.c_str(), &end);
  if (*end != L'\0' || end == s.c_str()) return DISP_E_TYPEMISMATCH;
  // ERANGE is also possible for results too small to represent. Those are kept, and only a result
  // that overflowed to infinity, as "1e400" does, is an error.
  if (errno == ERANGE && std::isinf(d)) return DISP_E_OVERFLOW;
  out->kind = Value::kDouble;
  out->d = d;
  return S_OK;
}

// Rounds half to even, as the automation conversions do.
double RoundHalfEven(double d) {
  double r = std::nearbyint(d);  // the default rounding mode is to nearest, ties to even
  return r;
}

// The value as a signed integer in [lo, hi].
HRESULT ToSigned(const Value& v, int64_t lo, int64_t hi, int64_t* out) {
  switch (v.kind) {
    case Value::kSigned:
    case Value::kBool:
      if (v.i < lo || v.i > hi) return DISP_E_OVERFLOW;
      *out = v.i;
      return S_OK;
    case Value::kUnsigned:
      // The cast needs hi to be non-negative, which holds for each range Convert passes.
      if (v.u > static_cast<uint64_t>(hi)) return DISP_E_OVERFLOW;
      *out = static_cast<int64_t>(v.u);
      return S_OK;
    case Value::kDouble: {
      if (std::isnan(v.d)) return DISP_E_OVERFLOW;
      // Rounding comes before the range test, so the rounded result decides. For VT_I1, 127.4
      // becomes 127 and fits, while 127.5 becomes 128 and overflows.
      const double r = RoundHalfEven(v.d);
      // 2^63 is exactly representable; anything at or above it overflows int64.
      if (r < static_cast<double>(lo) || r >= 9223372036854775808.0 || r > static_cast<double>(hi)) return DISP_E_OVERFLOW;
      *out = static_cast<int64_t>(r);
      if (*out < lo || *out > hi) return DISP_E_OVERFLOW;
      return S_OK;
    }
    case Value::kText: {
      Value n;
      HRESULT hr = ParseNumber(v.text, &n);
      // The recursion goes one level deep, because ParseNumber never produces kText.
      return FAILED(hr) ? hr : ToSigned(n, lo, hi, out);
    }
  }
  return DISP_E_TYPEMISMATCH;
}

// The value as an unsigned integer in [0, hi]. A boolean keeps its bits (VARIANT_TRUE is all
// ones), as the Windows conversions do.
HRESULT ToUnsigned(const Value& v, uint64_t hi, uint64_t* out) {
  switch (v.kind) {
    // True is stored as -1, so masking with hi gives 255 for VT_UI1 and 65535 for VT_UI2. Treated
    // as a number, it would fail as negative.
    case Value::kBool:
      *out = static_cast<uint64_t>(v.i) & hi;
      return S_OK;
    case Value::kSigned:
      if (v.i < 0 || static_cast<uint64_t>(v.i) > hi) return DISP_E_OVERFLOW;
      *out = static_cast<uint64_t>(v.i);
      return S_OK;
    case Value::kUnsigned:
      if (v.u > hi) return DISP_E_OVERFLOW;
      *out = v.u;
      return S_OK;
    case Value::kDouble: {
      if (std::isnan(v.d)) return DISP_E_OVERFLOW;
      const double r = RoundHalfEven(v.d);
      // A small negative can still round to zero: -0.4 converts to 0, but -0.6 rounds to -1 and
      // overflows. The constant is 2^64, the first value too large for uint64_t.
      if (r < 0 || r >= 18446744073709551616.0 || r > static_cast<double>(hi)) return DISP_E_OVERFLOW;
      *out = static_cast<uint64_t>(r);
      if (*out > hi) return DISP_E_OVERFLOW;
      return S_OK;
    }
    case Value::kText: {
      Value n;
      HRESULT hr = ParseNumber(v.text, &n);
      return FAILED(hr) ? hr : ToUnsigned(n, hi, out);
    }
  }
  return DISP_E_TYPEMISMATCH;
}

// Booleans become 0 or -1. Integers beyond 2^53 may be rounded to the nearest double.
HRESULT ToDouble(const Value& v, double* out) {
  switch (v.kind) {
    case Value::kSigned:
    case Value::kBool: *out = static_cast<double>(v.i); return S_OK;
    case Value::kUnsigned: *out = static_cast<double>(v.u); return S_OK;
    case Value::kDouble: *out = v.d; return S_OK;
    case Value::kText: {
      Value n;
      HRESULT hr = ParseNumber(v.text, &n);
      return FAILED(hr) ? hr : ToDouble(n, out);
    }
  }
  return DISP_E_TYPEMISMATCH;
}

// Any non-zero number is true; text may also be "True" / "False" in any case.
HRESULT ToBool(const Value& v, bool* out) {
  switch (v.kind) {
    case Value::kSigned:
    case Value::kBool: *out = v.i != 0; return S_OK;
    case Value::kUnsigned: *out = v.u != 0; return S_OK;
    case Value::kDouble: *out = v.d != 0; return S_OK;
    case Value::kText: {
      // The words are tried before numbers, since ParseNumber would reject them as a type
      // mismatch. Text such as "0.0" then goes through the double path and yields false.
      const std::wstring t = Trim(v.text);
      if (EqualsIgnoreCase(t, L"true")) {
        *out = true;
        return S_OK;
      }
      if (EqualsIgnoreCase(t, L"false")) {
        *out = false;
        return S_OK;
      }
      Value n;
      HRESULT hr = ParseNumber(v.text, &n);
      return FAILED(hr) ? hr : ToBool(n, out);
    }
  }
  return DISP_E_TYPEMISMATCH;
}

HRESULT ToText(const Value& v, USHORT flags, std::wstring* out) {
  wchar_t buffer[64];
  switch (v.kind) {
    // Only VARIANT_ALPHABOOL produces words; without it a boolean falls through and is written as
    // "-1" or "0".
    case Value::kBool:
      if (flags & VARIANT_ALPHABOOL) {
        *out = v.i != 0 ? L"True" : L"False";
        return S_OK;
      }
      [[fallthrough]];
    case Value::kSigned:
      std::swprintf(buffer, 64, L"%lld", static_cast<long long>(v.i));
      *out = buffer;
      return S_OK;
    case Value::kUnsigned:
      std::swprintf(buffer, 64, L"%llu", static_cast<unsigned long long>(v.u));
      *out = buffer;
      return S_OK;
    case Value::kDouble:
      // Fifteen significant digits, the precision of the Windows number-to-text conversion.
      std::swprintf(buffer, 64, L"%.15G", v.d);
      *out = buffer;
      return S_OK;
    case Value::kText: *out = v.text; return S_OK;
  }
  return DISP_E_TYPEMISMATCH;
}

// Converts a non-reference source into `out` (which starts VT_EMPTY).
HRESULT Convert(const VARIANT& src, USHORT flags, VARTYPE vt, VARIANT* out) {
  // Any source, VT_NULL included, converts to VT_EMPTY. This test has to precede the null rules
  // below, which would reject that case.
  if (vt == VT_EMPTY) return S_OK;
  if (src.vt == VT_NULL) return vt == VT_NULL ? (out->vt = VT_NULL, S_OK) : DISP_E_TYPEMISMATCH;
  if (vt == VT_NULL) return DISP_E_TYPEMISMATCH;

  if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
    if (src.vt != VT_UNKNOWN && src.vt != VT_DISPATCH) return DISP_E_TYPEMISMATCH;
    // Moving between the two interface types asks the object itself through QueryInterface. A null
    // pointer has no object to ask and simply takes the new type.
    IUnknown* unk = src.vt == VT_UNKNOWN ? src.punkVal : src.pdispVal;
    if (unk == nullptr) {
      out->vt = vt;
      out->punkVal = nullptr;
      return S_OK;
    }
    void* p = nullptr;
    HRESULT hr = unk->QueryInterface(vt == VT_UNKNOWN ? IID_IUnknown : IID_IDispatch, &p);
    if (FAILED(hr)) return DISP_E_TYPEMISMATCH;
    out->vt = vt;
    // The reference added by QueryInterface now belongs to the result, and VariantClear will
    // release it. The byref member shares its storage with punkVal and pdispVal.
    out->byref = p;
    return S_OK;
  }

  Value value;
  HRESULT hr = ReadValue(src, &value);
  if (FAILED(hr)) return hr;
  int64_t i = 0;
  uint64_t u = 0;
  double d = 0;
  // Each case stores into its union member and leaves any error in hr. The type tag is set only
  // after the switch, so after a failure out is still VT_EMPTY and clearing it releases nothing.
  switch (vt) {
    case VT_I1: hr = ToSigned(value, INT8_MIN, INT8_MAX, &i); out->cVal = static_cast<CHAR>(i); break;
    case VT_I2: hr = ToSigned(value, INT16_MIN, INT16_MAX, &i); out->iVal = static_cast<SHORT>(i); break;
    case VT_I4:
    case VT_INT: hr = ToSigned(value, INT32_MIN, INT32_MAX, &i); out->lVal = static_cast<LONG>(i); break;
    case VT_I8: hr = ToSigned(value, INT64_MIN, INT64_MAX, &i); out->llVal = i; break;
    case VT_UI1: hr = ToUnsigned(value, UINT8_MAX, &u); out->bVal = static_cast<BYTE>(u); break;
    case VT_UI2: hr = ToUnsigned(value, UINT16_MAX, &u); out->uiVal = static_cast<USHORT>(u); break;
    case VT_UI4:
    case VT_UINT: hr = ToUnsigned(value, UINT32_MAX, &u); out->ulVal = static_cast<ULONG>(u); break;
    case VT_UI8: hr = ToUnsigned(value, UINT64_MAX, &u); out->ullVal = u; break;
    case VT_R4:
      hr = ToDouble(value, &d);
      // Only finite values are tested against the float range, so an infinity or NaN already in
      // the source passes through.
      if (SUCCEEDED(hr) && std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) hr = DISP_E_OVERFLOW;
      out->fltVal = static_cast<FLOAT>(d);
      break;
    case VT_R8:
    case VT_DATE: hr = ToDouble(value, &d); out->dblVal = d; break;
    case VT_CY:
      hr = ToDouble(value, &d);
      if (SUCCEEDED(hr)) {
        // Scaling back to ten-thousandths rounds to four decimals: 1.23456 becomes 12345.6, then
        // 12346, which stands for 1.2346.
        const double scaled = RoundHalfEven(d * 10000.0);
        // Written as a negated range test so that NaN, for which both comparisons are false, also
        // ends as overflow.
        if (!(scaled >= -9223372036854775808.0 && scaled < 9223372036854775808.0)) hr = DISP_E_OVERFLOW;
        else out->cyVal.int64 = static_cast<LONGLONG>(scaled);
      }
      break;
    case VT_BOOL: {
      bool b = false;
      hr = ToBool(value, &b);
      out->boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
      break;
    }
    case VT_BSTR: {
      if (src.vt == VT_DATE) return DISP_E_TYPEMISMATCH;  // dates as text need a calendar: not supported
      std::wstring text;  // VT_EMPTY becomes the empty string
      // ToText is skipped for an empty source because ReadValue has already turned it into 0,
      // which would be written as "0".
      if (src.vt != VT_EMPTY) hr = ToText(value, flags, &text);
      if (SUCCEEDED(hr)) {
        out->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        if (out->bstrVal == nullptr) return E_OUTOFMEMORY;
      }
      break;
    }
    default: return DISP_E_TYPEMISMATCH;
  }
  if (FAILED(hr)) return hr;
  out->vt = vt;
  return S_OK;
}

}  // namespace

// Overwrites without releasing anything, so it is meant for fresh storage or for a VARIANT whose
// contents have been moved elsewhere. Use VariantClear on one that still owns a value.
STDAPI_(void) VariantInit(VARIANTARG* pvarg) {
  if (pvarg != nullptr) std::memset(static_cast<void*>(pvarg), 0, sizeof(VARIANT));
}

STDAPI VariantClear(VARIANTARG* pvarg) {
  if (pvarg == nullptr) return E_INVALIDARG;
  const VARTYPE vt = pvarg->vt;
  // An unknown tag usually means the VARIANT was never initialised, so it is left untouched rather
  // than having its bits treated as a pointer.
  if (!IsValidVariantType(vt)) return DISP_E_BADVARTYPE;
  // A VT_BYREF variant only borrows what it points to; clearing it drops the pointer and leaves
  // the referenced value to its owner.
  if ((vt & VT_BYREF) == 0) {
    if ((vt & VT_ARRAY) != 0) {
      HRESULT hr = SafeArrayDestroy(pvarg->parray);
      // The tag has not been reset yet, so a locked array stays attached and can be cleared again
      // after it is unlocked.
      if (FAILED(hr)) return hr;
    } else if (vt == VT_BSTR) {
      SysFreeString(pvarg->bstrVal);
    } else if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
      if (pvarg->punkVal != nullptr) pvarg->punkVal->Release();
    }
  }
  pvarg->vt = VT_EMPTY;
  pvarg->llVal = 0;
  return S_OK;
}

// The destination must be an initialised VARIANT, because its old value is released. The new value
// is fully built beforehand, so a failed copy leaves the destination unchanged.
STDAPI VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
  if (pvargDest == nullptr || pvargSrc == nullptr) return E_INVALIDARG;
  // Copying onto itself would otherwise make a needless duplicate and then release the original.
  if (pvargDest == pvargSrc) return S_OK;
  const VARTYPE vt = pvargSrc->vt;
  if (!IsValidVariantType(vt)) return DISP_E_BADVARTYPE;
  // Starts as a bitwise copy, which suffices for plain numbers and for VT_BYREF, where the copy
  // shares the same pointer. The branches below replace or add a reference to the members that are
  // owned.
  VARIANT copy = *pvargSrc;
  if ((vt & VT_BYREF) == 0) {
    if ((vt & VT_ARRAY) != 0) {
      copy.parray = nullptr;
      if (pvargSrc->parray != nullptr) {
        HRESULT hr = SafeArrayCopy(pvargSrc->parray, &copy.parray);
        if (FAILED(hr)) return hr;
      }
    } else if (vt == VT_BSTR) {
      copy.bstrVal = CopyBstr(pvargSrc->bstrVal);
      if (copy.bstrVal == nullptr && pvargSrc->bstrVal != nullptr) return E_OUTOFMEMORY;
    } else if (vt == VT_UNKNOWN || vt == VT_DISPATCH) {
      if (copy.punkVal != nullptr) copy.punkVal->AddRef();
    }
  }
  HRESULT hr = VariantClear(pvargDest);
  if (FAILED(hr)) {
    // The destination could not be cleared, for instance because it holds a locked array, so the
    // duplicate just made is released instead.
    VariantClear(&copy);
    return hr;
  }
  *pvargDest = copy;
  return S_OK;
}

STDAPI VariantCopyInd(VARIANT* pvarDest, const VARIANTARG* pvargSrc) {
  if (pvarDest == nullptr || pvargSrc == nullptr) return E_INVALIDARG;
  if ((pvargSrc->vt & VT_BYREF) == 0) return VariantCopy(pvarDest, pvargSrc);
  if (!IsValidVariantType(pvargSrc->vt)) return DISP_E_BADVARTYPE;
  if (pvargSrc->byref == nullptr) return E_INVALIDARG;
  // Only the reference bit is removed, so a reference to an array keeps VT_ARRAY and takes the
  // parray route below.
  const VARTYPE base = pvargSrc->vt & ~VT_BYREF;
  if (base == VT_VARIANT) {
    const VARIANT* inner = pvargSrc->pvarVal;
    if ((inner->vt & VT_BYREF) != 0) return E_INVALIDARG;  // a reference to a reference
    VARIANT copy;
    VariantInit(&copy);
    // Copied to a temporary first because pvarDest may be the very VARIANT referred to, and
    // clearing it first would destroy the source.
    HRESULT hr = VariantCopy(&copy, inner);
    if (FAILED(hr)) return hr;
    VariantClear(pvarDest);
    *pvarDest = copy;
    return S_OK;
  }
  VARIANT direct;
  VariantInit(&direct);
  direct.vt = base;
  if ((base & VT_ARRAY) != 0) {
    direct.parray = *pvargSrc->pparray;
  } else {
    // Loading goes by size, not meaning: VT_R4, for example, is moved as the four bytes of a LONG,
    // and the bits arrive unchanged in the shared union storage.
    switch (base) {
      case VT_I1:
      case VT_UI1: direct.bVal = *pvargSrc->pbVal; break;
      case VT_I2:
      case VT_UI2:
      case VT_BOOL: direct.iVal = *pvargSrc->piVal; break;
      case VT_I4:
      case VT_UI4:
      case VT_INT:
      case VT_UINT:
      case VT_R4:
      case VT_ERROR: direct.lVal = *pvargSrc->plVal; break;
      case VT_DECIMAL: {
        DECIMAL dec = *pvargSrc->pdecVal;
        direct.decVal = dec;
        // A DECIMAL occupies the whole VARIANT, including the bytes of vt, so the assignment above
        // overwrote the tag and it has to be set again.
        direct.vt = VT_DECIMAL;
        break;
      }
      default: direct.llVal = *pvargSrc->pllVal; break;  // 8-byte values and pointers
    }
  }
  // `direct` borrows the referenced value; VariantCopy makes the owned copy.
  return VariantCopy(pvarDest, &direct);
}

// Works in three stages: an owned copy of the source without its reference, the conversion into a
// separate result, then the replacement of the destination. A failure in any stage returns with
// the destination's old value still in place.
STDAPI VariantChangeTypeEx(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, LCID lcid, USHORT wFlags, VARTYPE vt) {
  (void)lcid;  // numbers and booleans are written and read the same way in every locale
  if (pvargDest == nullptr || pvarSrc == nullptr) return E_INVALIDARG;
  if (!IsValidVariantType(pvarSrc->vt)) return DISP_E_BADVARTYPE;
  // There is no conversion between array types. An array target passes only if the source has
  // exactly that type, and the result is then a copy.
  if ((vt & (VT_BYREF | VT_ARRAY | VT_VECTOR)) != 0 && vt != pvarSrc->vt) return DISP_E_TYPEMISMATCH;

  VARIANT source;  // the source without a reference
  VariantInit(&source);
  HRESULT hr = VariantCopyInd(&source, pvarSrc);
  if (FAILED(hr)) return hr;
  VARIANT result;
  VariantInit(&result);
  if (source.vt == vt) {
    result = source;  // ownership moves to result
    // Without this reset, the clear below would free the string, array or object that result now
    // owns.
    VariantInit(&source);
  } else {
    hr = Convert(source, wFlags, vt, &result);
  }
  VariantClear(&source);
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  // The destination may be the source: it is replaced only now.
  hr = VariantClear(pvargDest);
  if (FAILED(hr)) {
    VariantClear(&result);
    return hr;
  }
  *pvargDest = result;
  return S_OK;
}

STDAPI VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags, VARTYPE vt) {
  // Passing 0 as the locale has no effect on the result, since VariantChangeTypeEx ignores that
  // argument.
  return VariantChangeTypeEx(pvargDest, pvarSrc, 0, wFlags, vt);
}
