// The Win32 registry functions over the file store (store.h).
//
// An open key is a handle from a table of this process: a number (never reused) that maps
// to where the key lives and the access it was opened with. The predefined roots are handles
// every process has, with full access. The ANSI forms work in UTF-8 (the ANSI code page); the
// wide forms convert names and string data through zel_text.h and then share the same code.
// Names and string data are kept as UTF-8 that holds unpaired surrogates too (WTF-8), so
// text that came as UTF-16 (a Java String, through either form) comes back unit for unit;
// well-formed text is plain UTF-8 either way.
// The table has its own mutex, never held while the store works.
#include <windows.h>
#include <zel_text.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "registry/store.h"

using zel_registry::KeyLocation;
using zel_registry::Root;
using zel_registry::Value;

namespace {

// Rights that change a key or its values: refused below a read-only root.
constexpr REGSAM kWriteRights = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK | DELETE | WRITE_DAC | WRITE_OWNER;
// This bit names no right of its own; GrantedFor swaps it for a real mask. RegOpenKeyA,
// RegCreateKeyA and their wide twins pass it because their callers give no mask.
constexpr REGSAM kMaximumAllowed = 0x02000000;

// What a handle number stands for. Resolve hands out copies of it, so the implementations work on
// their own snapshot, and the access mask stays as it was fixed when the key was opened.
struct OpenKey {
  KeyLocation location;
  REGSAM access = 0;
};

// mu guards both keys and next. Every function that reads or changes either must hold it.
struct HandleTable {
  std::mutex mu;
  std::unordered_map<uintptr_t, OpenKey> keys;
  uintptr_t next = 0x1000;  // multiples of 4, as the system's handles are
};

// A function-local static is built on the first call, and the language makes that thread-safe, so
// registry calls work even from another file's static initialiser.
HandleTable& Handles() {
  static HandleTable table;
  return table;
}

// Allows compares specific KEY_ bits, so a generic right must be expanded before it is stored.
// GENERIC_READ becomes KEY_READ, which contains KEY_QUERY_VALUE; kept as it was, it would match no
// check. The generic bits are then cleared, and other bits such as kMaximumAllowed pass through.
REGSAM MapGenericRights(REGSAM sam) {
  if (sam & GENERIC_ALL) sam |= KEY_ALL_ACCESS;
  if (sam & GENERIC_READ) sam |= KEY_READ;
  if (sam & GENERIC_WRITE) sam |= KEY_WRITE;
  if (sam & GENERIC_EXECUTE) sam |= KEY_EXECUTE;
  return sam & ~(GENERIC_ALL | GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE);
}

// MAXIMUM_ALLOWED: everything, or reading only below a read-only root.
REGSAM GrantedFor(REGSAM sam, Root root) {
  sam = MapGenericRights(sam);
  // The maximum-allowed bit replaces the whole mask instead of adding to it, so the stored access
  // holds only real KEY_ rights.
  if (sam & kMaximumAllowed) sam = zel_registry::IsReadOnly(root) ? KEY_READ : KEY_ALL_ACCESS;
  return sam;
}

// Turns any handle a caller may pass into a location and an access mask. The table entry is copied
// under the lock, so the caller can go on to the store unlocked, and a RegCloseKey on another
// thread cannot pull the entry away meanwhile.
LONG Resolve(HKEY key, OpenKey* out) {
  Root root;
  // Predefined roots are tested first because NewHandle never puts them in the table; a lookup
  // there would answer ERROR_INVALID_HANDLE.
  if (zel_registry::RootOfPredefined(key, &root)) {
    out->access = KEY_ALL_ACCESS;
    return zel_registry::LocateRoot(root, &out->location);
  }
  HandleTable& t = Handles();
  std::lock_guard<std::mutex> lock(t.mu);
  auto it = t.keys.find(reinterpret_cast<uintptr_t>(key));
  if (it == t.keys.end()) return ERROR_INVALID_HANDLE;
  *out = it->second;
  return ERROR_SUCCESS;
}

// Registers an opened key and returns its number: the first is 0x1000, the next 0x1004. Callers do
// this as the last step, after every check has passed, so no failing path leaves an entry behind.
// The entry lives until RegCloseKey erases it.
HKEY NewHandle(const KeyLocation& location, REGSAM access) {
  HandleTable& t = Handles();
  std::lock_guard<std::mutex> lock(t.mu);
  uintptr_t id = t.next;
  t.next += 4;
  t.keys.emplace(id, OpenKey{location, access});
  return reinterpret_cast<HKEY>(id);
}

// Every needed bit must be present, not just one of them. A handle opened with KEY_READ passes for
// KEY_QUERY_VALUE and fails for KEY_SET_VALUE.
bool Allows(const OpenKey& k, REGSAM needed) { return (k.access & needed) == needed; }

// Only these types are converted between the stored text and WCHAR. Anything else, such as
// REG_DWORD or REG_BINARY, passes byte for byte in both forms.
bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// Null and the empty string both come out empty. That suits value names, where both mean the
// default value; callers for which a null subkey differs from an empty one must test the original
// pointer themselves.
std::string Utf8Of(LPCWSTR s) { return s == nullptr ? std::string() : zel_platform::WideToWtf8(s, wcslen(s)); }

// Stored string data is UTF-8 (WTF-8); the wide forms see it as WCHAR elements.
std::vector<BYTE> WideDataOf(const Value& v) {
  // The conversion goes by length, not up to a NUL, so the inner terminators of a REG_MULTI_SZ
  // survive. The result is counted in bytes: a stored "a" with its NUL is 2 bytes and becomes 2 *
  // sizeof(WCHAR).
  if (!IsStringType(v.type)) return v.data;
  std::wstring wide = zel_platform::Wtf8ToWide(reinterpret_cast<const char*>(v.data.data()), v.data.size());
  const auto* p = reinterpret_cast<const BYTE*>(wide.data());
  return std::vector<BYTE>(p, p + wide.size() * sizeof(WCHAR));
}

// The inverse of WideDataOf, used when a wide caller sets a value. No terminator is added or
// removed: the stored text ends in a NUL only if the caller counted one in size.
std::vector<BYTE> StoredDataOfWide(DWORD type, const BYTE* data, DWORD size) {
  if (data == nullptr) return {};
  if (!IsStringType(type)) return std::vector<BYTE>(data, data + size);
  // size is in bytes, and the division drops an incomplete last element: with a two-byte WCHAR, 7
  // bytes give 3 elements.
  const size_t count = size / sizeof(WCHAR);
  std::string utf8;
  // The caller's data is a BYTE pointer and may sit at any address. Reading WCHARs through a
  // misaligned pointer is undefined, so that case goes through an aligned copy.
  if (reinterpret_cast<uintptr_t>(data) % alignof(WCHAR) == 0) {
    // Read in place: a string near the store's limit is large, and a copy would double it.
    utf8 = zel_platform::WideToWtf8(reinterpret_cast<const WCHAR*>(data), count);
  } else {
    std::wstring wide(count, L'\0');
    memcpy(wide.data(), data, count * sizeof(WCHAR));
    utf8 = zel_platform::WideToWtf8(wide);
  }
  return std::vector<BYTE>(utf8.begin(), utf8.end());
}

// The common answer of every query: type, then the data when the buffer holds it, else the
// size it needs and ERROR_MORE_DATA.
LONG Deliver(const std::vector<BYTE>& data, DWORD type, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  // The type is written before the size is checked, so a caller that gets ERROR_MORE_DATA still
  // learns it.
  if (lpType != nullptr) *lpType = type;
  // Without a size pointer only the type can be answered. QueryValueImpl and EnumValueImpl have
  // already refused a data buffer that comes without one.
  if (lpcbData == nullptr) return ERROR_SUCCESS;
  const DWORD size = static_cast<DWORD>(data.size());
  // A null buffer is a question about the size and succeeds. For a 4-byte value, a null lpData
  // yields 4 and ERROR_SUCCESS, while a 2-byte buffer yields 4 and ERROR_MORE_DATA with nothing
  // copied.
  if (lpData != nullptr) {
    if (*lpcbData < size) {
      *lpcbData = size;
      return ERROR_MORE_DATA;
    }
    if (size > 0) memcpy(lpData, data.data(), size);
  }
  *lpcbData = size;
  return ERROR_SUCCESS;
}

// Names into a caller's buffer of `capacity` elements (NUL included); ERROR_MORE_DATA when
// it does not fit. Element is char (UTF-8) or WCHAR.
LONG DeliverName(const std::string& utf8, LPSTR out, LPDWORD capacity) {
  // Equality fails too, since the NUL needs a place: "abc" needs a capacity of 4 and then reports
  // 3. On failure neither the buffer nor the capacity is changed, so the needed length is not
  // reported here.
  if (*capacity <= utf8.size()) return ERROR_MORE_DATA;
  memcpy(out, utf8.c_str(), utf8.size() + 1);
  *capacity = static_cast<DWORD>(utf8.size());
  return ERROR_SUCCESS;
}

// The same contract counted in WCHAR elements. The size test must follow the conversion, because
// "é" is two bytes in UTF-8 but one wide element.
LONG DeliverName(const std::string& utf8, LPWSTR out, LPDWORD capacity) {
  std::wstring wide = zel_platform::Wtf8ToWide(utf8);
  if (*capacity <= wide.size()) return ERROR_MORE_DATA;
  wmemcpy(out, wide.c_str(), wide.size() + 1);
  *capacity = static_cast<DWORD>(wide.size());
  return ERROR_SUCCESS;
}

// Length in the units of the caller's form, without the NUL, so a caller sizing a name buffer from
// it must add one.
size_t NameLength(const std::string& utf8, bool wide) {
  return wide ? zel_platform::Wtf8ToWide(utf8).size() : utf8.size();
}

// Splits the 64-bit time into the two halves of a FILETIME: 0x0000000100000002 gives a low part of
// 2 and a high part of 1.
void PutFileTime(uint64_t t, PFILETIME out) {
  if (out == nullptr) return;
  out->dwLowDateTime = static_cast<DWORD>(t & 0xFFFFFFFFu);
  out->dwHighDateTime = static_cast<DWORD>(t >> 32);
}

// Shared by the RegOpenKey forms. The result is nulled before anything else can fail, so after an
// error the caller holds no stale handle.
LONG OpenKeyImpl(HKEY hKey, const char* subKey, REGSAM sam, PHKEY result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  OpenKey base;
  LONG err = Resolve(hKey, &base);
  if (err != ERROR_SUCCESS) return err;
  std::vector<std::string> names;
  if ((err = zel_registry::SplitSubkey(subKey, &names)) != ERROR_SUCCESS) return err;
  KeyLocation found;
  if ((err = zel_registry::OpenKey(base.location, names, &found)) != ERROR_SUCCESS) return err;
  // The mask is worked out from the root where the key was found, so this has to come after the
  // store's OpenKey.
  const REGSAM granted = GrantedFor(sam, found.root);
  // Only an explicit wish to write fails here. Below a read-only root KEY_SET_VALUE is denied,
  // whereas maximum-allowed has already become KEY_READ and passes.
  if ((granted & kWriteRights) && zel_registry::IsReadOnly(found.root)) return ERROR_ACCESS_DENIED;
  Root root;
  // A predefined key opened with no subkey is answered with itself, as the system does.
  if (names.empty() && zel_registry::RootOfPredefined(hKey, &root)) {
    *result = hKey;
    return ERROR_SUCCESS;
  }
  *result = NewHandle(found, granted);
  return ERROR_SUCCESS;
}

// Opens the key if it exists and creates it otherwise. A null subKey is refused here;
// RegCreateKeyA and RegCreateKeyW turn it into an empty string beforehand.
LONG CreateKeyImpl(HKEY hKey, const char* subKey, REGSAM sam, PHKEY result, LPDWORD disposition) {
  if (result == nullptr || subKey == nullptr) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (subKey[0] == '\\') return ERROR_BAD_PATHNAME;
  OpenKey base;
  LONG err = Resolve(hKey, &base);
  if (err != ERROR_SUCCESS) return err;
  std::vector<std::string> names;
  if ((err = zel_registry::SplitSubkey(subKey, &names)) != ERROR_SUCCESS) return err;
  const REGSAM granted = GrantedFor(sam, base.location.root);
  KeyLocation key;
  bool created = false;
  // Opening is tried first so that an existing key needs no KEY_CREATE_SUB_KEY on the parent
  // handle; that right is asked for only when something must be created.
  err = zel_registry::OpenKey(base.location, names, &key);
  if (err == ERROR_FILE_NOT_FOUND) {
    if (!Allows(base, KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
    err = zel_registry::CreateKey(base.location, names, &key, &created);
  }
  // Catches both a failed creation and any error of the first open other than
  // ERROR_FILE_NOT_FOUND.
  if (err != ERROR_SUCCESS) return err;
  if ((granted & kWriteRights) && zel_registry::IsReadOnly(key.root)) return ERROR_ACCESS_DENIED;
  if (disposition != nullptr) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = NewHandle(key, granted);
  return ERROR_SUCCESS;
}

LONG QueryValueImpl(HKEY hKey, const std::string& name, LPDWORD reserved, LPDWORD lpType, LPBYTE lpData,
                    LPDWORD lpcbData, bool wide) {
  // A buffer without a size cannot be filled within bounds, so it is refused before the handle is
  // even looked up.
  if (reserved != nullptr || (lpData != nullptr && lpcbData == nullptr)) return ERROR_INVALID_PARAMETER;
  OpenKey k;
  LONG err = Resolve(hKey, &k);
  if (err != ERROR_SUCCESS) return err;
  if (!Allows(k, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  Value v;
  if ((err = zel_registry::QueryValue(k.location, name, &v)) != ERROR_SUCCESS) return err;
  // Conversion comes before the size comparison, so the size is always in the caller's form. A
  // stored "é" with its NUL is 3 bytes for the ANSI form and two WCHARs for the wide one.
  return Deliver(wide ? WideDataOf(v) : v.data, v.type, lpType, lpData, lpcbData);
}

// Takes data already in stored form: the ANSI entry point passes its bytes unchanged, the wide one
// converts through StoredDataOfWide first. It is taken by value so that it can be moved into the
// Value.
LONG SetValueImpl(HKEY hKey, const std::string& name, DWORD type, std::vector<BYTE> data) {
  OpenKey k;
  LONG err = Resolve(hKey, &k);
  if (err != ERROR_SUCCESS) return err;
  if (!Allows(k, KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  Value v;
  v.name = name;
  v.type = type;
  v.data = std::move(data);
  return zel_registry::SetValue(k.location, v);
}

LONG DeleteValueImpl(HKEY hKey, const std::string& name) {
  OpenKey k;
  LONG err = Resolve(hKey, &k);
  if (err != ERROR_SUCCESS) return err;
  // Removing a value counts as changing the key's values, so it needs the same right as setting
  // one.
  if (!Allows(k, KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  return zel_registry::DeleteValue(k.location, name);
}

// The access mask of hKey is not consulted, as in Win32, where the parent handle's rights do not
// affect the deletion. The handle only supplies the location the names start from.
LONG DeleteKeyImpl(HKEY hKey, const char* subKey) {
  if (subKey == nullptr) return ERROR_INVALID_PARAMETER;
  OpenKey base;
  LONG err = Resolve(hKey, &base);
  if (err != ERROR_SUCCESS) return err;
  std::vector<std::string> names;
  if ((err = zel_registry::SplitSubkey(subKey, &names)) != ERROR_SUCCESS) return err;
  return zel_registry::DeleteKey(base.location, names);
}

// Char selects the DeliverName overload, so the name is measured and copied in the caller's units.
template <typename Char>
LONG EnumKeyImpl(HKEY hKey, DWORD index, Char* name, LPDWORD cchName, LPDWORD reserved, Char* cls, LPDWORD cchClass,
                 PFILETIME lastWrite) {
  if (name == nullptr || cchName == nullptr || reserved != nullptr) return ERROR_INVALID_PARAMETER;
  OpenKey k;
  LONG err = Resolve(hKey, &k);
  if (err != ERROR_SUCCESS) return err;
  if (!Allows(k, KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
  std::vector<std::string> names;
  // The subkeys are listed afresh on each call and index counts into that list, so keys added or
  // deleted between two calls can shift the positions.
  if ((err = zel_registry::ListSubkeys(k.location, &names)) != ERROR_SUCCESS) return err;
  if (index >= names.size()) return ERROR_NO_MORE_ITEMS;
  if ((err = DeliverName(names[index], name, cchName)) != ERROR_SUCCESS) return err;
  // Classes are not kept, so the answer is an empty string of length 0.
  if (cls != nullptr && cchClass != nullptr && *cchClass > 0) {
    cls[0] = 0;
    *cchClass = 0;
  }
  if (lastWrite != nullptr) {
    KeyLocation child;
    // t starts at 0, so a subkey that vanished after the listing reports a zero time instead of
    // failing the call.
    uint64_t t = 0;
    if (zel_registry::OpenKey(k.location, {names[index]}, &child) == ERROR_SUCCESS)
      zel_registry::LastWriteTime(child, &t);
    PutFileTime(t, lastWrite);
  }
  return ERROR_SUCCESS;
}

// Char governs the name and wide governs the data; the two must agree, so pass true with LPWSTR
// and false with LPSTR.
template <typename Char>
LONG EnumValueImpl(HKEY hKey, DWORD index, Char* name, LPDWORD cchName, LPDWORD reserved, LPDWORD lpType,
                   LPBYTE lpData, LPDWORD lpcbData, bool wide) {
  if (name == nullptr || cchName == nullptr || reserved != nullptr || (lpData != nullptr && lpcbData == nullptr))
    return ERROR_INVALID_PARAMETER;
  OpenKey k;
  LONG err = Resolve(hKey, &k);
  if (err != ERROR_SUCCESS) return err;
  if (!Allows(k, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  std::vector<Value> values;
  if ((err = zel_registry::ListValues(k.location, &values)) != ERROR_SUCCESS) return err;
  if (index >= values.size()) return ERROR_NO_MORE_ITEMS;
  const Value& v = values[index];
  // The name goes out before the data. If the data then does not fit, the call returns
  // ERROR_MORE_DATA with cchName already overwritten by the name's length, so a caller must reset
  // it to the buffer's capacity before retrying.
  if ((err = DeliverName(v.name, name, cchName)) != ERROR_SUCCESS) return err;
  return Deliver(wide ? WideDataOf(v) : v.data, v.type, lpType, lpData, lpcbData);
}

// Counts and maxima come from a full listing of subkeys and values, so the cost grows with the
// key's contents, including the conversion of all string data for a wide caller.
template <typename Char>
LONG QueryInfoImpl(HKEY hKey, Char* cls, LPDWORD cchClass, LPDWORD reserved, LPDWORD subKeys, LPDWORD maxSubKeyLen,
                   LPDWORD maxClassLen, LPDWORD valueCount, LPDWORD maxValueNameLen, LPDWORD maxValueLen,
                   LPDWORD securityDescriptor, PFILETIME lastWrite, bool wide) {
  if (reserved != nullptr) return ERROR_INVALID_PARAMETER;
  OpenKey k;
  LONG err = Resolve(hKey, &k);
  if (err != ERROR_SUCCESS) return err;
  if (!Allows(k, KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  std::vector<std::string> names;
  std::vector<Value> values;
  if ((err = zel_registry::ListSubkeys(k.location, &names)) != ERROR_SUCCESS) return err;
  if ((err = zel_registry::ListValues(k.location, &values)) != ERROR_SUCCESS) return err;
  if (cls != nullptr && cchClass != nullptr) {
    // Even an empty class needs room for its NUL. This return comes before any output is written.
    if (*cchClass < 1) return ERROR_MORE_DATA;
    cls[0] = 0;
  }
  if (cchClass != nullptr) *cchClass = 0;
  size_t maxKey = 0, maxName = 0, maxData = 0;
  for (const std::string& n : names) maxKey = std::max(maxKey, NameLength(n, wide));
  for (const Value& v : values) {
    maxName = std::max(maxName, NameLength(v.name, wide));
    // Measured after conversion, in bytes, so a buffer of the reported size fits what the matching
    // query form delivers.
    maxData = std::max(maxData, (wide ? WideDataOf(v) : v.data).size());
  }
  if (subKeys != nullptr) *subKeys = static_cast<DWORD>(names.size());
  if (maxSubKeyLen != nullptr) *maxSubKeyLen = static_cast<DWORD>(maxKey);
  if (maxClassLen != nullptr) *maxClassLen = 0;
  if (valueCount != nullptr) *valueCount = static_cast<DWORD>(values.size());
  if (maxValueNameLen != nullptr) *maxValueNameLen = static_cast<DWORD>(maxName);
  if (maxValueLen != nullptr) *maxValueLen = static_cast<DWORD>(maxData);
  if (securityDescriptor != nullptr) *securityDescriptor = 0;
  if (lastWrite != nullptr) {
    uint64_t t = 0;
    zel_registry::LastWriteTime(k.location, &t);
    PutFileTime(t, lastWrite);
  }
  return ERROR_SUCCESS;
}

// ANSI names are already in the stored encoding and need no conversion. Null becomes the empty
// name, as in Utf8Of.
std::string NameOf(LPCSTR s) { return s == nullptr ? std::string() : std::string(s); }

}  // namespace

LSTATUS RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD /*ulOptions*/, REGSAM samDesired, PHKEY phkResult) {
  return OpenKeyImpl(hKey, lpSubKey, samDesired, phkResult);
}

LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD /*ulOptions*/, REGSAM samDesired, PHKEY phkResult) {
  std::string sub = Utf8Of(lpSubKey);
  // sub must outlive the call because only its c_str is passed on. Null stays null, so the shared
  // code sees the same distinction as in the ANSI form.
  return OpenKeyImpl(hKey, lpSubKey ? sub.c_str() : nullptr, samDesired, phkResult);
}

LSTATUS RegOpenKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
  // Asking for the maximum lets this form succeed below a read-only root, with a handle that can
  // only read.
  return OpenKeyImpl(hKey, lpSubKey, kMaximumAllowed, phkResult);
}

LSTATUS RegOpenKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
  std::string sub = Utf8Of(lpSubKey);
  return OpenKeyImpl(hKey, lpSubKey ? sub.c_str() : nullptr, kMaximumAllowed, phkResult);
}

// Class, options and security attributes are ignored, so a key asked for with REG_OPTION_VOLATILE
// is created like any other.
LSTATUS RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD /*Reserved*/, LPSTR /*lpClass*/, DWORD /*dwOptions*/,
                        REGSAM samDesired, struct _SECURITY_ATTRIBUTES* /*lpSecurityAttributes*/, PHKEY phkResult,
                        LPDWORD lpdwDisposition) {
  return CreateKeyImpl(hKey, lpSubKey, samDesired, phkResult, lpdwDisposition);
}

LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD /*Reserved*/, LPWSTR /*lpClass*/, DWORD /*dwOptions*/,
                        REGSAM samDesired, struct _SECURITY_ATTRIBUTES* /*lpSecurityAttributes*/, PHKEY phkResult,
                        LPDWORD lpdwDisposition) {
  std::string sub = Utf8Of(lpSubKey);
  return CreateKeyImpl(hKey, lpSubKey ? sub.c_str() : nullptr, samDesired, phkResult, lpdwDisposition);
}

LSTATUS RegCreateKeyA(HKEY hKey, LPCSTR lpSubKey, PHKEY phkResult) {
  // A null subkey is allowed in this older form, so it becomes an empty path instead of meeting
  // the null check in CreateKeyImpl.
  return CreateKeyImpl(hKey, lpSubKey ? lpSubKey : "", kMaximumAllowed, phkResult, nullptr);
}

LSTATUS RegCreateKeyW(HKEY hKey, LPCWSTR lpSubKey, PHKEY phkResult) {
  std::string sub = Utf8Of(lpSubKey);
  // Utf8Of has already made a null subkey empty, which gives the same result as the ANSI form.
  return CreateKeyImpl(hKey, sub.c_str(), kMaximumAllowed, phkResult, nullptr);
}

// Returns a table handle, not the predefined constant. It therefore carries the granted mask,
// where the constant has full access, and it occupies an entry until RegCloseKey.
LSTATUS RegOpenCurrentUser(REGSAM samDesired, PHKEY phkResult) {
  if (phkResult == nullptr) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  const REGSAM granted = GrantedFor(samDesired, Root::CurrentUser);
  if ((granted & kWriteRights) && zel_registry::IsReadOnly(Root::CurrentUser)) return ERROR_ACCESS_DENIED;
  KeyLocation root;
  LONG err = zel_registry::LocateRoot(Root::CurrentUser, &root);
  if (err != ERROR_SUCCESS) return err;
  *phkResult = NewHandle(root, granted);
  return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY hKey) {
  Root root;
  // Predefined roots have no entry to free, so closing one succeeds and it stays usable.
  if (zel_registry::RootOfPredefined(hKey, &root)) return ERROR_SUCCESS;
  HandleTable& t = Handles();
  std::lock_guard<std::mutex> lock(t.mu);
  // erase returns how many entries it removed. Closing the same handle twice gives 0 the second
  // time and so ERROR_INVALID_HANDLE.
  return t.keys.erase(reinterpret_cast<uintptr_t>(hKey)) == 1 ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS RegFlushKey(HKEY hKey) {
  // Every write is on disk before it returns; only the handle is checked.
  OpenKey k;
  return Resolve(hKey, &k);
}

LSTATUS RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData) {
  return QueryValueImpl(hKey, NameOf(lpValueName), lpReserved, lpType, lpData, lpcbData, false);
}

LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType, LPBYTE lpData,
                         LPDWORD lpcbData) {
  return QueryValueImpl(hKey, Utf8Of(lpValueName), lpReserved, lpType, lpData, lpcbData, true);
}

LSTATUS RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD /*Reserved*/, DWORD dwType, const BYTE* lpData,
                       DWORD cbData) {
  // Null data with a zero size is valid and stores an empty value; only a null pointer that claims
  // bytes is refused.
  if (lpData == nullptr && cbData != 0) return ERROR_INVALID_PARAMETER;
  std::vector<BYTE> data;
  if (lpData != nullptr) data.assign(lpData, lpData + cbData);
  return SetValueImpl(hKey, NameOf(lpValueName), dwType, std::move(data));
}

LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD /*Reserved*/, DWORD dwType, const BYTE* lpData,
                       DWORD cbData) {
  if (lpData == nullptr && cbData != 0) return ERROR_INVALID_PARAMETER;
  // cbData counts bytes, not characters, in the wide form as well.
  return SetValueImpl(hKey, Utf8Of(lpValueName), dwType, StoredDataOfWide(dwType, lpData, cbData));
}

LSTATUS RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) { return DeleteValueImpl(hKey, NameOf(lpValueName)); }

LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) { return DeleteValueImpl(hKey, Utf8Of(lpValueName)); }

LSTATUS RegDeleteKeyA(HKEY hKey, LPCSTR lpSubKey) { return DeleteKeyImpl(hKey, lpSubKey); }

LSTATUS RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey) {
  std::string sub = Utf8Of(lpSubKey);
  // The null pointer is passed on so that DeleteKeyImpl can refuse it; an empty string would get
  // past that check.
  return DeleteKeyImpl(hKey, lpSubKey ? sub.c_str() : nullptr);
}

LSTATUS RegEnumKeyExA(HKEY hKey, DWORD dwIndex, LPSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved, LPSTR lpClass,
                      LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  return EnumKeyImpl(hKey, dwIndex, lpName, lpcchName, lpReserved, lpClass, lpcchClass, lpftLastWriteTime);
}

LSTATUS RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, LPDWORD lpcchName, LPDWORD lpReserved, LPWSTR lpClass,
                      LPDWORD lpcchClass, PFILETIME lpftLastWriteTime) {
  return EnumKeyImpl(hKey, dwIndex, lpName, lpcchName, lpReserved, lpClass, lpcchClass, lpftLastWriteTime);
}

LSTATUS RegEnumValueA(HKEY hKey, DWORD dwIndex, LPSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                      LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  return EnumValueImpl(hKey, dwIndex, lpValueName, lpcchValueName, lpReserved, lpType, lpData, lpcbData, false);
}

LSTATUS RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, LPDWORD lpcchValueName, LPDWORD lpReserved,
                      LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  return EnumValueImpl(hKey, dwIndex, lpValueName, lpcchValueName, lpReserved, lpType, lpData, lpcbData, true);
}

LSTATUS RegQueryInfoKeyA(HKEY hKey, LPSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                         LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                         LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                         PFILETIME lpftLastWriteTime) {
  return QueryInfoImpl(hKey, lpClass, lpcchClass, lpReserved, lpcSubKeys, lpcbMaxSubKeyLen, lpcbMaxClassLen,
                       lpcValues, lpcbMaxValueNameLen, lpcbMaxValueLen, lpcbSecurityDescriptor, lpftLastWriteTime,
                       false);
}

// Name lengths come back in WCHAR elements, but the largest value length is in bytes.
LSTATUS RegQueryInfoKeyW(HKEY hKey, LPWSTR lpClass, LPDWORD lpcchClass, LPDWORD lpReserved, LPDWORD lpcSubKeys,
                         LPDWORD lpcbMaxSubKeyLen, LPDWORD lpcbMaxClassLen, LPDWORD lpcValues,
                         LPDWORD lpcbMaxValueNameLen, LPDWORD lpcbMaxValueLen, LPDWORD lpcbSecurityDescriptor,
                         PFILETIME lpftLastWriteTime) {
  return QueryInfoImpl(hKey, lpClass, lpcchClass, lpReserved, lpcSubKeys, lpcbMaxSubKeyLen, lpcbMaxClassLen,
                       lpcValues, lpcbMaxValueNameLen, lpcbMaxValueLen, lpcbSecurityDescriptor, lpftLastWriteTime,
                       true);
}
