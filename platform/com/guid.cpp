// guid.cpp — GUIDs as text ("{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}") and new random GUIDs.
// No state; any thread.
#include <windows.h>

#include <random>

#include "com/runtime.h"

namespace {

// Converts GUIDs to and from their braced text form and generates random ones. Formatting goes
// through FormatGuid, which writes fixed-width hex fields with PutHex; parsing goes through
// ParseGuid, which checks length and punctuation before ReadHex decodes the fields. The exported
// functions add argument checks, allocation and their own error codes around these helpers. The
// only state that outlives a call is CoCreateGuid's random engine, one per thread, so no lock is
// needed.
constexpr int kGuidTextLength = 38;  // without the NUL

// Writes `digits` upper-case hex digits of value, most significant first.
OLECHAR* PutHex(OLECHAR* out, uint32_t value, int digits) {
  static const char kHex[] = "0123456789ABCDEF";
  // The shift picks one nibble per pass, so leading zeros are kept: value 0x4F with 2 digits gives
  // '4' (shift 4), then 'F' (shift 0).
  for (int i = digits - 1; i >= 0; --i) *out++ = static_cast<OLECHAR>(kHex[(value >> (4 * i)) & 0xF]);
  return out;
}

void FormatGuid(REFGUID g, OLECHAR* out) {
  *out++ = L'{';
  out = PutHex(out, g.Data1, 8);
  *out++ = L'-';
  out = PutHex(out, g.Data2, 4);
  *out++ = L'-';
  out = PutHex(out, g.Data3, 4);
  *out++ = L'-';
  for (int i = 0; i < 8; ++i) {
    // Data4 is split 2 + 6 bytes in the text, so the dash falls before its third byte.
    if (i == 2) *out++ = L'-';
    out = PutHex(out, g.Data4[i], 2);
  }
  *out++ = L'}';
  *out = L'\0';
}

int HexValue(OLECHAR c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// Reads `digits` hex digits at s; false on anything else.
bool ReadHex(const OLECHAR* s, int digits, uint32_t* value) {
  uint32_t v = 0;
  for (int i = 0; i < digits; ++i) {
    const int d = HexValue(s[i]);
    if (d < 0) return false;
    // Each digit moves the earlier ones up a nibble: "1F" gives 1, then 0x1F. Eight digits fill
    // the 32 bits exactly, so callers must not ask for more.
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  *value = v;
  return true;
}

// Parses exactly the braced 38-character form; anything shorter, longer or misplaced fails.
bool ParseGuid(const OLECHAR* s, GUID* out) {
  // Stops at the first NUL, so a short string is never read past its end. The fixed-index checks
  // below rely on this.
  for (int i = 0; i < kGuidTextLength; ++i) {
    if (s[i] == L'\0') return false;
  }
  if (s[kGuidTextLength] != L'\0') return false;
  if (s[0] != L'{' || s[37] != L'}' || s[9] != L'-' || s[14] != L'-' || s[19] != L'-' || s[24] != L'-') return false;
  uint32_t v;
  // Filled locally, so a parse that fails halfway leaves *out as the caller preset it (GUID_NULL).
  GUID g;
  if (!ReadHex(s + 1, 8, &v)) return false;
  g.Data1 = v;
  if (!ReadHex(s + 10, 4, &v)) return false;
  g.Data2 = static_cast<uint16_t>(v);
  if (!ReadHex(s + 15, 4, &v)) return false;
  g.Data3 = static_cast<uint16_t>(v);
  // Text offset of each Data4 byte; the jump from 22 to 25 steps over the dash at 24.
  static const int kByteOffsets[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(s + kByteOffsets[i], 2, &v)) return false;
    g.Data4[i] = static_cast<uint8_t>(v);
  }
  *out = g;
  return true;
}

// On success the caller owns the text and frees it with CoTaskMemFree.
HRESULT StringFromGuidAlloc(REFGUID g, LPOLESTR* out) {
  if (out == nullptr) return E_INVALIDARG;
  *out = static_cast<LPOLESTR>(CoTaskMemAlloc((kGuidTextLength + 1) * sizeof(OLECHAR)));
  if (*out == nullptr) return E_OUTOFMEMORY;
  FormatGuid(g, *out);
  return S_OK;
}

}  // namespace

STDAPI_(int) StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax) {
  // cchMax counts characters including the NUL, so 39 is the smallest size accepted; a smaller
  // buffer is left untouched.
  if (lpsz == nullptr || cchMax < kGuidTextLength + 1) return 0;
  FormatGuid(rguid, lpsz);
  return kGuidTextLength + 1;
}

STDAPI StringFromCLSID(REFCLSID rclsid, LPOLESTR* lplpsz) { return StringFromGuidAlloc(rclsid, lplpsz); }

STDAPI StringFromIID(REFIID rclsid, LPOLESTR* lplpsz) { return StringFromGuidAlloc(rclsid, lplpsz); }

STDAPI CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid) {
  if (pclsid == nullptr) return E_INVALIDARG;
  *pclsid = GUID_NULL;
  if (lpsz == nullptr) return S_OK;  // as on Windows: no text is CLSID_NULL
  return ParseGuid(lpsz, pclsid) ? S_OK : CO_E_CLASSSTRING;
}

STDAPI IIDFromString(LPCOLESTR lpsz, LPIID lpiid) {
  if (lpiid == nullptr) return E_INVALIDARG;
  *lpiid = GUID_NULL;
  if (lpsz == nullptr) return S_OK;
  // Bad text answers E_INVALIDARG here, but CO_E_CLASSSTRING from CLSIDFromString.
  return ParseGuid(lpsz, lpiid) ? S_OK : E_INVALIDARG;
}

STDAPI CoCreateGuid(GUID* pguid) {
  if (pguid == nullptr) return E_INVALIDARG;
  // Seeded once per thread, on that thread's first call; later calls only advance the engine.
  static thread_local std::mt19937_64 engine = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }();
  const uint64_t hi = engine();
  const uint64_t lo = engine();
  pguid->Data1 = static_cast<uint32_t>(hi >> 32);
  pguid->Data2 = static_cast<uint16_t>(hi >> 16);
  // Keeps 12 random bits and forces the top nibble to 4: 0xABCD becomes 0x4BCD.
  pguid->Data3 = static_cast<uint16_t>((hi & 0x0FFF) | 0x4000);  // version 4: random
  for (int i = 0; i < 8; ++i) pguid->Data4[i] = static_cast<uint8_t>(lo >> (8 * i));
  // Must follow the loop, which would overwrite it. The top two bits become binary 10, so 0xFF
  // becomes 0xBF.
  pguid->Data4[0] = static_cast<uint8_t>((pguid->Data4[0] & 0x3F) | 0x80);  // RFC 4122 variant
  return S_OK;
}
