// The registry natives of de.tavrino.zel.ext.Registry and de.tavrino.mirq.Registry, and
// OpenRegistryKey, which every registry user of the library goes through.
//
// Java gets plain access to the registry: every native opens what it needs with full access,
// does one registry operation, closes what it opened and answers 0 (or the value read) or the
// Win32 error negated. Texts go to and come from the wide registry functions as the Java
// String's UTF-16 units: an ANSI form would read them in the system's code page and garble
// whatever it lacks, and an unpaired surrogate is kept, never turned into "?", so it names
// its own value and its data come back as they went in. A key path or value name with a NUL
// inside is refused with ERROR_INVALID_PARAMETER: the registry functions take names up to
// their first NUL, and the name would silently be another one. Nothing is kept between calls,
// so any Java thread may call at any time.
#include <jni.h>
#include <windows.h>
#include <zel_text.h>

#include <cstring>
#include <string>
#include <vector>

#include "bridge/jni_helpers.h"
#include "bridge/registry.h"

namespace {

// What one read may hold: the data of a value, seen as bytes (below), up to this many.
constexpr DWORD kValueBufferBytes = 255;

jint Negated(LONG error) { return -static_cast<jint>(error); }

// A Java String as wide text for the registry functions. A null String gives a null text
// (which `isNull` tells apart from a conversion that failed).
class JavaText {
 public:
  JavaText(JNIEnv* env, jstring s) : isNull_(s == nullptr), ok_(isNull_ || JStringToWideString(env, s, &text_)) {}
  JavaText(const JavaText&) = delete;
  JavaText& operator=(const JavaText&) = delete;

  bool isNull() const { return isNull_; }
  // False when a non-null String could not be converted (an exception may be pending).
  bool ok() const { return ok_; }
  // A NUL inside: as a name it would end early and name something else.
  bool hasNul() const { return text_.find(L'\0') != std::wstring::npos; }
  const WCHAR* get() const { return isNull_ ? nullptr : text_.c_str(); }
  // In WCHAR elements, without the terminating NUL.
  size_t size() const { return text_.size(); }

 private:
  bool isNull_;
  std::wstring text_;
  bool ok_;
};

// Whether a text can serve as a key path or value name (ERROR_SUCCESS), else why not.
LONG CheckName(const JavaText& text) {
  if (!text.ok()) return ERROR_NOT_ENOUGH_MEMORY;
  return text.hasNul() ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
}

LONG CheckNames(const JavaText& path, const JavaText& name) {
  const LONG err = CheckName(path);
  return err != ERROR_SUCCESS ? err : CheckName(name);
}

// A root handle for one call; the current user's hive is opened for the call and closed after.
class RootKey {
 public:
  RootKey() = default;
  ~RootKey() {
    if (owned_) RegCloseKey(key_);
  }
  RootKey(const RootKey&) = delete;
  RootKey& operator=(const RootKey&) = delete;

  void SetPredefined(HKEY key) { key_ = key; }
  LONG OpenCurrentUser() {
    LONG err = RegOpenCurrentUser(KEY_ALL_ACCESS, &key_);
    owned_ = err == ERROR_SUCCESS;
    return err;
  }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
  bool owned_ = false;
};

// The numbering of OpenRegistryKey (and of createKeyValue): 0, 1, 2, 4, 8.
LONG RootForOpenCode(int code, RootKey* root) {
  switch (code) {
    case 0:
      root->SetPredefined(HKEY_CLASSES_ROOT);
      return ERROR_SUCCESS;
    case 1:
      return root->OpenCurrentUser();
    case 2:
      root->SetPredefined(HKEY_LOCAL_MACHINE);
      return ERROR_SUCCESS;
    case 3:
      return ERROR_PATH_NOT_FOUND;  // a code this numbering keeps free; Java knows it as -3
    case 4:
      root->SetPredefined(HKEY_USERS);
      return ERROR_SUCCESS;
    case 8:
      root->SetPredefined(HKEY_CURRENT_CONFIG);
      return ERROR_SUCCESS;
    default:
      // Never the code itself: a negative code would come back as a positive "value".
      return ERROR_INVALID_PARAMETER;
  }
}

// The numbering of createKey and deleteKey: 0 to 4 in the order of the roots. Code 1 is the
// user's hive opened for the call when creating, HKEY_CURRENT_USER itself when deleting.
LONG RootForKeyCode(int code, bool forDelete, RootKey* root) {
  switch (code) {
    case 0:
      root->SetPredefined(HKEY_CLASSES_ROOT);
      return ERROR_SUCCESS;
    case 1:
      if (forDelete) {
        root->SetPredefined(HKEY_CURRENT_USER);
        return ERROR_SUCCESS;
      }
      return root->OpenCurrentUser();
    case 2:
      root->SetPredefined(HKEY_LOCAL_MACHINE);
      return ERROR_SUCCESS;
    case 3:
      root->SetPredefined(HKEY_USERS);
      return ERROR_SUCCESS;
    case 4:
      root->SetPredefined(HKEY_CURRENT_CONFIG);
      return ERROR_SUCCESS;
    default:
      return ERROR_INVALID_PARAMETER;  // not "success, nothing done"
  }
}

// Opens root\key, runs op(openKey, valueName) and closes the key: the shape of every native
// of the OpenRegistryKey family. A null key String answers -87; a null value name is the
// default value.
template <typename Op>
jint WithOpenKey(JNIEnv* env, jint root, jstring key, jstring valueName, Op op) {
  if (key == nullptr) return Negated(ERROR_INVALID_PARAMETER);
  JavaText path(env, key);
  JavaText name(env, valueName);
  LONG err = CheckNames(path, name);
  if (err != ERROR_SUCCESS) return Negated(err);
  HKEY opened = nullptr;
  err = OpenRegistryKey(root, path.get(), &opened);
  if (err != ERROR_SUCCESS) return Negated(err);
  jint result = op(opened, name.get());
  RegCloseKey(opened);
  return result;
}

bool IsStringType(DWORD type) { return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ; }

// One value as the natives read it. Its size limits and its int view count bytes: non-string
// data as stored, string data as their text in UTF-8 (an unpaired surrogate as its three
// bytes), whatever the machine's code page, so every machine answers alike.
struct ValueRead {
  DWORD type = 0;
  std::wstring text;        // string data as the wide query gave them (string types only)
  std::vector<BYTE> bytes;  // the data as bytes, at most the limit of the read
};

// Reads the value into *out when its bytes are at most `limit`, else ERROR_MORE_DATA (with
// the type, as the query leaves it). Every WCHAR of a string makes at least one UTF-8 byte,
// so a buffer of `limit` WCHARs holds whatever can pass.
LONG ReadValue(HKEY key, const WCHAR* name, DWORD limit, ValueRead* out) {
  std::vector<BYTE> buffer(static_cast<size_t>(limit) * sizeof(WCHAR));
  DWORD size = static_cast<DWORD>(buffer.size());
  LONG err = RegQueryValueExW(key, name, nullptr, &out->type, buffer.data(), &size);
  if (err != ERROR_SUCCESS) return err;
  buffer.resize(size);
  if (IsStringType(out->type)) {
    out->text.resize(size / sizeof(WCHAR));
    memcpy(&out->text[0], buffer.data(), out->text.size() * sizeof(WCHAR));
    const std::string utf8 = zel_platform::WideToWtf8(out->text);
    out->bytes.assign(utf8.begin(), utf8.end());
  } else {
    out->bytes = std::move(buffer);
  }
  return out->bytes.size() > limit ? ERROR_MORE_DATA : ERROR_SUCCESS;
}

// What getSubKeyValueString gives Java: the data up to their first NUL, string data as their
// UTF-16 units, other data read as UTF-8 bytes.
jstring ValueToJString(JNIEnv* env, const ValueRead& v) {
  if (IsStringType(v.type)) return WideToJString(env, v.text.c_str(), wcslen(v.text.c_str()));
  const char* bytes = reinterpret_cast<const char*>(v.bytes.data());
  const void* nul = memchr(bytes, '\0', v.bytes.size());
  const size_t length = nul ? static_cast<size_t>(static_cast<const char*>(nul) - bytes) : v.bytes.size();
  return Wtf8ToJString(env, bytes, length);
}

LONG SetDword(HKEY key, const WCHAR* name, jint value) {
  DWORD data = static_cast<DWORD>(value);
  return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data);
}

// Exactly the text (all of it, a NUL inside included) and its terminating NUL. Data the
// store cannot hold are refused whole (ERROR_NO_SYSTEM_RESOURCES), never cut.
LONG SetString(HKEY key, const WCHAR* name, const JavaText& text) {
  if (text.size() >= 0xFFFFFFFFu / sizeof(WCHAR)) return ERROR_NO_SYSTEM_RESOURCES;  // more than a DWORD counts
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.get()),
                        static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
}

LONG SetEmptyString(HKEY key, const WCHAR* name) {
  static const WCHAR kEmpty[1] = {0};
  return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(kEmpty), sizeof kEmpty);
}

}  // namespace

LONG OpenRegistryKey(int rootCode, const WCHAR* path, HKEY* key) {
  *key = nullptr;
  RootKey root;
  LONG err = RootForOpenCode(rootCode, &root);
  if (err != ERROR_SUCCESS) return err;
  if (path == nullptr) return ERROR_INVALID_PARAMETER;
  return RegOpenKeyExW(root.get(), path, 0, KEY_ALL_ACCESS, key);
}

extern "C" {

JNIEXPORT jint JNICALL Java_de_tavrino_zel_ext_Registry_createKey(JNIEnv* env, jclass, jint root, jstring key) {
  if (key == nullptr) return Negated(ERROR_INVALID_PARAMETER);
  JavaText path(env, key);
  LONG err = CheckName(path);
  if (err != ERROR_SUCCESS) return Negated(err);
  RootKey base;
  err = RootForKeyCode(root, /*forDelete=*/false, &base);
  if (err != ERROR_SUCCESS) return Negated(err);
  HKEY created = nullptr;
  err = RegCreateKeyExW(base.get(), path.get(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        &created, nullptr);
  if (err != ERROR_SUCCESS) return Negated(err);
  RegCloseKey(created);
  return 0;
}

JNIEXPORT jint JNICALL Java_de_tavrino_zel_ext_Registry_deleteKey(JNIEnv* env, jclass, jint root, jstring key) {
  if (key == nullptr) return Negated(ERROR_INVALID_PARAMETER);
  JavaText path(env, key);
  LONG err = CheckName(path);
  if (err != ERROR_SUCCESS) return Negated(err);
  RootKey base;
  err = RootForKeyCode(root, /*forDelete=*/true, &base);
  if (err != ERROR_SUCCESS) return Negated(err);
  return Negated(RegDeleteKeyW(base.get(), path.get()));
}

JNIEXPORT jint JNICALL Java_de_tavrino_zel_ext_Registry_isKeyAccessible(JNIEnv* env, jclass, jint root,
                                                                        jstring key) {
  return WithOpenKey(env, root, key, nullptr, [](HKEY, const WCHAR*) { return 0; });
}

JNIEXPORT jint JNICALL Java_de_tavrino_zel_ext_Registry_isSubKeyAccessible(JNIEnv* env, jclass, jint root,
                                                                           jstring key, jstring valueName) {
  return WithOpenKey(env, root, key, valueName, [](HKEY k, const WCHAR* name) {
    ValueRead v;
    return Negated(ReadValue(k, name, kValueBufferBytes, &v));
  });
}

JNIEXPORT jint JNICALL Java_de_tavrino_zel_ext_Registry_getReturnType(JNIEnv* env, jclass, jint root, jstring key,
                                                                      jstring valueName) {
  return WithOpenKey(env, root, key, valueName, [](HKEY k, const WCHAR* name) {
    ValueRead v;
    LONG err = ReadValue(k, name, kValueBufferBytes, &v);
    return err == ERROR_SUCCESS ? static_cast<jint>(v.type) : Negated(err);
  });
}

JNIEXPORT jint JNICALL Java_de_tavrino_zel_ext_Registry_getSubKeyValueInt(JNIEnv* env, jclass, jint root,
                                                                          jstring key, jstring valueName) {
  return WithOpenKey(env, root, key, valueName, [](HKEY k, const WCHAR* name) {
    ValueRead v;
    LONG err = ReadValue(k, name, sizeof(jint), &v);
    if (err != ERROR_SUCCESS) return Negated(err);
    jint value = 0;  // a value shorter than four bytes fills only its low bytes
    if (!v.bytes.empty()) memcpy(&value, v.bytes.data(), v.bytes.size());
    return value;
  });
}

// Null when the key cannot be opened or the value cannot be read.
JNIEXPORT jstring JNICALL Java_de_tavrino_zel_ext_Registry_getSubKeyValueString(JNIEnv* env, jclass, jint root,
                                                                                jstring key, jstring valueName) {
  if (key == nullptr) return nullptr;
  JavaText path(env, key);
  JavaText name(env, valueName);
  if (CheckNames(path, name) != ERROR_SUCCESS) return nullptr;
  HKEY opened = nullptr;
  if (OpenRegistryKey(root, path.get(), &opened) != ERROR_SUCCESS) return nullptr;
  ValueRead v;
  LONG err = ReadValue(opened, name.get(), kValueBufferBytes, &v);
  RegCloseKey(opened);
  if (err != ERROR_SUCCESS) return nullptr;
  return ValueToJString(env, v);
}

JNIEXPORT jint JNICALL Java_de_tavrino_zel_ext_Registry_createKeyValue(JNIEnv* env, jclass, jint root, jstring key,
                                                                       jstring valueName, jint asString) {
  if (key == nullptr) return Negated(ERROR_INVALID_PARAMETER);
  JavaText path(env, key);
  JavaText name(env, valueName);
  LONG err = CheckNames(path, name);
  if (err != ERROR_SUCCESS) return Negated(err);
  RootKey base;
  err = RootForOpenCode(root, &base);
  if (err != ERROR_SUCCESS) return Negated(err);
  HKEY created = nullptr;
  err = RegCreateKeyExW(base.get(), path.get(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                        &created, nullptr);
  if (err != ERROR_SUCCESS) return Negated(err);
  RegFlushKey(created);
  err = asString == 0 ? SetDword(created, name.get(), 0) : SetEmptyString(created, name.get());
  RegFlushKey(created);
  RegCloseKey(created);
  return Negated(err);
}

JNIEXPORT jint JNICALL Java_de_tavrino_zel_ext_Registry_nativeSetSubKeyValue(JNIEnv* env, jclass, jint root,
                                                                             jstring key, jstring valueName,
                                                                             jint intValue, jstring stringValue) {
  JavaText text(env, stringValue);
  if (!text.ok()) return Negated(ERROR_NOT_ENOUGH_MEMORY);
  return WithOpenKey(env, root, key, valueName, [&](HKEY k, const WCHAR* name) {
    // The value must exist; its type decides how it is rewritten. Only the type is asked
    // for, so a value of any length can be rewritten.
    DWORD type = 0, size = 0;
    LONG err = RegQueryValueExW(k, name, nullptr, &type, nullptr, &size);
    if (err != ERROR_SUCCESS) return Negated(err);
    if (type == REG_DWORD) return Negated(SetDword(k, name, intValue));
    if (text.isNull()) return Negated(ERROR_INVALID_PARAMETER);
    return Negated(SetString(k, name, text));
  });
}

JNIEXPORT jint JNICALL Java_de_tavrino_zel_ext_Registry_deleteKeyValue(JNIEnv* env, jclass, jint root, jstring key,
                                                                       jstring valueName) {
  return WithOpenKey(env, root, key, valueName,
                     [](HKEY k, const WCHAR* name) { return Negated(RegDeleteValueW(k, name)); });
}

JNIEXPORT jint JNICALL Java_de_tavrino_mirq_Registry_nativeSetSubKeyValueInt(JNIEnv* env, jclass, jint root,
                                                                             jstring key, jstring valueName,
                                                                             jint value) {
  return WithOpenKey(env, root, key, valueName,
                     [&](HKEY k, const WCHAR* name) { return Negated(SetDword(k, name, value)); });
}

JNIEXPORT jint JNICALL Java_de_tavrino_mirq_Registry_nativeSetSubKeyValueString(JNIEnv* env, jclass, jint root,
                                                                                jstring key, jstring valueName,
                                                                                jstring value) {
  if (value == nullptr) return Negated(ERROR_INVALID_PARAMETER);
  JavaText text(env, value);
  if (!text.ok()) return Negated(ERROR_NOT_ENOUGH_MEMORY);
  return WithOpenKey(env, root, key, valueName,
                     [&](HKEY k, const WCHAR* name) { return Negated(SetString(k, name, text)); });
}

}  // extern "C"
