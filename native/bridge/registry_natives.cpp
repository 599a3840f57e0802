// The registry natives of de.tavrino.zel.ext.Registry and de.tavrino.mirq.Registry, and
// OpenRegistryKey, which every registry user of the library goes through.
//
// Java gets plain access to the registry: every native opens what it needs with full access,
// does one registry operation, closes what it opened and answers 0 (or the value read) or the
// Win32 error negated. Texts from Java become UTF-8 (the ANSI code page here) unit for unit:
// an unpaired surrogate is kept in UTF-8's extended form (JStringToWtf8), never turned into
// "?", so it names its own value and its data come back as they went in. A key path or value
// name with a NUL inside is refused with ERROR_INVALID_PARAMETER: the registry functions take
// names up to their first NUL, and the name would silently be another one. Strings read back
// reach Java as the same UTF-16 units. Nothing is kept between calls, so any Java thread may
// call at any time.
#include <jni.h>
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "bridge/jni_helpers.h"
#include "bridge/registry.h"

namespace {

// Reads of one value go through a buffer of this size; larger data answer ERROR_MORE_DATA.
constexpr DWORD kValueBufferBytes = 255;

jint Negated(LONG error) { return -static_cast<jint>(error); }

// A Java String as UTF-8 for the ANSI registry functions. A null String gives a null text
// (which `isNull` tells apart from a conversion that failed).
class JavaText {
 public:
  JavaText(JNIEnv* env, jstring s) : isNull_(s == nullptr), ok_(isNull_ || JStringToWtf8(env, s, &text_)) {}
  JavaText(const JavaText&) = delete;
  JavaText& operator=(const JavaText&) = delete;

  bool isNull() const { return isNull_; }
  // False when a non-null String could not be converted (an exception may be pending).
  bool ok() const { return ok_; }
  // A NUL inside: as a name it would end early and name something else.
  bool hasNul() const { return text_.find('\0') != std::string::npos; }
  const char* get() const { return isNull_ ? nullptr : text_.c_str(); }
  size_t size() const { return text_.size(); }

 private:
  bool isNull_;
  std::string text_;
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

// One query of a value into the 255-byte buffer; *size is what the registry returned.
LONG QueryIntoBuffer(HKEY key, const char* name, DWORD* type, BYTE* buffer, DWORD* size) {
  *size = kValueBufferBytes;
  return RegQueryValueExA(key, name, nullptr, type, buffer, size);
}

LONG SetDword(HKEY key, const char* name, jint value) {
  DWORD data = static_cast<DWORD>(value);
  return RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data), sizeof data);
}

// Exactly the text (all of it, a NUL inside included) and its terminating NUL. Data the
// store cannot hold are refused whole (ERROR_NO_SYSTEM_RESOURCES), never cut.
LONG SetString(HKEY key, const char* name, const JavaText& text) {
  if (text.size() >= 0xFFFFFFFFu) return ERROR_NO_SYSTEM_RESOURCES;  // more than a DWORD can count
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.get()),
                        static_cast<DWORD>(text.size() + 1));
}

LONG SetEmptyString(HKEY key, const char* name) {
  static const BYTE kEmpty[1] = {0};
  return RegSetValueExA(key, name, 0, REG_SZ, kEmpty, 1);
}

// Registry bytes (UTF-8, up to the first NUL within `size`) as a Java String.
jstring BytesToJString(JNIEnv* env, const BYTE* bytes, DWORD size) {
  const char* text = reinterpret_cast<const char*>(bytes);
  const void* nul = memchr(text, '\0', size);
  const size_t length = nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : size;
  return Wtf8ToJString(env, text, length);
}

}  // namespace

LONG OpenRegistryKey(int rootCode, const char* path, HKEY* key) {
  *key = nullptr;
  RootKey root;
  LONG err = RootForOpenCode(rootCode, &root);
  if (err != ERROR_SUCCESS) return err;
  if (path == nullptr) return ERROR_INVALID_PARAMETER;
  return RegOpenKeyExA(root.get(), path, 0, KEY_ALL_ACCESS, key);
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
  err = RegCreateKeyExA(base.get(), path.get(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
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
  return Negated(RegDeleteKeyA(base.get(), path.get()));
}

JNIEXPORT jint JNICALL Java_de_tavrino_zel_ext_Registry_isKeyAccessible(JNIEnv* env, jclass, jint root,
                                                                        jstring key) {
  return WithOpenKey(env, root, key, nullptr, [](HKEY, const char*) { return 0; });
}

JNIEXPORT jint JNICALL Java_de_tavrino_zel_ext_Registry_isSubKeyAccessible(JNIEnv* env, jclass, jint root,
                                                                           jstring key, jstring valueName) {
  return WithOpenKey(env, root, key, valueName, [](HKEY k, const char* name) {
    BYTE buffer[kValueBufferBytes];
    DWORD type = 0, size = 0;
    return Negated(QueryIntoBuffer(k, name, &type, buffer, &size));
  });
}

JNIEXPORT jint JNICALL Java_de_tavrino_zel_ext_Registry_getReturnType(JNIEnv* env, jclass, jint root, jstring key,
                                                                      jstring valueName) {
  return WithOpenKey(env, root, key, valueName, [](HKEY k, const char* name) {
    BYTE buffer[kValueBufferBytes];
    DWORD type = 0, size = 0;
    LONG err = QueryIntoBuffer(k, name, &type, buffer, &size);
    return err == ERROR_SUCCESS ? static_cast<jint>(type) : Negated(err);
  });
}

JNIEXPORT jint JNICALL Java_de_tavrino_zel_ext_Registry_getSubKeyValueInt(JNIEnv* env, jclass, jint root,
                                                                          jstring key, jstring valueName) {
  return WithOpenKey(env, root, key, valueName, [](HKEY k, const char* name) {
    jint value = 0;  // a value shorter than four bytes fills only its low bytes
    DWORD size = sizeof value;
    LONG err = RegQueryValueExA(k, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    return err == ERROR_SUCCESS ? value : Negated(err);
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
  BYTE buffer[kValueBufferBytes];
  DWORD type = 0, size = 0;
  LONG err = QueryIntoBuffer(opened, name.get(), &type, buffer, &size);
  RegCloseKey(opened);
  if (err != ERROR_SUCCESS) return nullptr;
  return BytesToJString(env, buffer, size);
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
  err = RegCreateKeyExA(base.get(), path.get(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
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
  return WithOpenKey(env, root, key, valueName, [&](HKEY k, const char* name) {
    // The value must exist; its type decides how it is rewritten. Only the type is asked
    // for, so a value of any length can be rewritten.
    DWORD type = 0, size = 0;
    LONG err = RegQueryValueExA(k, name, nullptr, &type, nullptr, &size);
    if (err != ERROR_SUCCESS) return Negated(err);
    if (type == REG_DWORD) return Negated(SetDword(k, name, intValue));
    if (text.isNull()) return Negated(ERROR_INVALID_PARAMETER);
    return Negated(SetString(k, name, text));
  });
}

JNIEXPORT jint JNICALL Java_de_tavrino_zel_ext_Registry_deleteKeyValue(JNIEnv* env, jclass, jint root, jstring key,
                                                                       jstring valueName) {
  return WithOpenKey(env, root, key, valueName,
                     [](HKEY k, const char* name) { return Negated(RegDeleteValueA(k, name)); });
}

JNIEXPORT jint JNICALL Java_de_tavrino_mirq_Registry_nativeSetSubKeyValueInt(JNIEnv* env, jclass, jint root,
                                                                             jstring key, jstring valueName,
                                                                             jint value) {
  return WithOpenKey(env, root, key, valueName,
                     [&](HKEY k, const char* name) { return Negated(SetDword(k, name, value)); });
}

JNIEXPORT jint JNICALL Java_de_tavrino_mirq_Registry_nativeSetSubKeyValueString(JNIEnv* env, jclass, jint root,
                                                                                jstring key, jstring valueName,
                                                                                jstring value) {
  if (value == nullptr) return Negated(ERROR_INVALID_PARAMETER);
  JavaText text(env, value);
  if (!text.ok()) return Negated(ERROR_NOT_ENOUGH_MEMORY);
  return WithOpenKey(env, root, key, valueName,
                     [&](HKEY k, const char* name) { return Negated(SetString(k, name, text)); });
}

}  // extern "C"
