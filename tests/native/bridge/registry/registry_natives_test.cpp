// The registry natives driven through their Java classes, checked against the store the
// platform keeps (each test has its own).
#include <gtest/gtest.h>
#include <windows.h>

#include <climits>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "control/registry.h"
#include "registry/store_files.h"
#include "support/jvm.h"
#include "support/temp_dir.h"

namespace {

using zel_control::ReadRegistryValue;
using zel_control::RegistryKeyExists;
using zel_control::SeedRegistryDword;
using zel_control::SeedRegistryString;
using zel_control::SeedRegistryValue;

// Calls the natives of two Java Registry classes through thin wrappers and checks both the int
// they answer and the store behind them. The store is seeded and read directly through
// zel_control, so a writer is not judged only by its matching reader. One int carries everything:
// 0, a type or a value on success, a negated Win32 error on failure. Roots are passed as codes in
// two numberings, one for createKey and deleteKey and one for the other natives. The fixture gives
// a test its own store directory and JNI local frame.
const char kExt[] = "de/tavrino/zel/ext/Registry";
const char kMirq[] = "de/tavrino/mirq/Registry";
const char kSig2[] = "(ILjava/lang/String;)I";
const char kSig3[] = "(ILjava/lang/String;Ljava/lang/String;)I";

// A null C string becomes a Java null, which is how the tests pass a missing key or name; "" stays
// an empty Java string.
jstring J(const char* s) { return s != nullptr ? zel_test::NewString(s) : nullptr; }

// Takes its root from kKeyCodes, as DeleteKey does: HKEY_USERS is 3 here but 4 for the other
// wrappers.
int CreateKey(int root, const char* key) { return zel_test::CallStaticInt(kExt, "createKey", kSig2, root, J(key)); }
int DeleteKey(int root, const char* key) { return zel_test::CallStaticInt(kExt, "deleteKey", kSig2, root, J(key)); }
int IsKeyAccessible(int root, const char* key) {
  return zel_test::CallStaticInt(kExt, "isKeyAccessible", kSig2, root, J(key));
}
int IsSubKeyAccessible(int root, const char* key, const char* name) {
  return zel_test::CallStaticInt(kExt, "isSubKeyAccessible", kSig3, root, J(key), J(name));
}
// Answers the registry type of the value, such as REG_SZ, or a negated error.
int GetReturnType(int root, const char* key, const char* name) {
  return zel_test::CallStaticInt(kExt, "getReturnType", kSig3, root, J(key), J(name));
}
// Value and error share the int. A stored DWORD of -5 reads the same as -ERROR_ACCESS_DENIED, so
// tests that expect a negative value have to know what was stored.
int GetInt(int root, const char* key, const char* name) {
  return zel_test::CallStaticInt(kExt, "getSubKeyValueInt", kSig3, root, J(key), J(name));
}
// The string read, and whether Java got null.
std::string GetString(int root, const char* key, const char* name, bool* isNull) {
  // This native has no error code to give, so null is its one sign of failure, and isNull keeps
  // that apart from an empty string.
  auto s = static_cast<jstring>(zel_test::CallStaticObject(
      kExt, "getSubKeyValueString", "(ILjava/lang/String;Ljava/lang/String;)Ljava/lang/String;", root, J(key),
      J(name)));
  *isNull = s == nullptr;
  return zel_test::ToUtf8(s);
}
// asString 0 makes a REG_DWORD and 1 a REG_SZ.
int CreateKeyValue(int root, const char* key, const char* name, int asString) {
  return zel_test::CallStaticInt(kExt, "createKeyValue", "(ILjava/lang/String;Ljava/lang/String;I)I", root, J(key),
                                 J(name), asString);
}
// Passes a number and a text together; the type already stored decides which is used. A REG_DWORD
// takes the number, the other types tested take the text.
int SetExisting(int root, const char* key, const char* name, int intValue, const char* text) {
  return zel_test::CallStaticInt(kExt, "nativeSetSubKeyValue",
                                 "(ILjava/lang/String;Ljava/lang/String;ILjava/lang/String;)I", root, J(key), J(name),
                                 intValue, J(text));
}
int DeleteValue(int root, const char* key, const char* name) {
  return zel_test::CallStaticInt(kExt, "deleteKeyValue", kSig3, root, J(key), J(name));
}
// Unlike SetExisting, this and SetString belong to the other Java class and create a value that is
// not there yet.
int SetInt(int root, const char* key, const char* name, int value) {
  return zel_test::CallStaticInt(kMirq, "nativeSetSubKeyValueInt", "(ILjava/lang/String;Ljava/lang/String;I)I", root,
                                 J(key), J(name), value);
}
int SetString(int root, const char* key, const char* name, const char* text) {
  return zel_test::CallStaticInt(kMirq, "nativeSetSubKeyValueString",
                                 "(ILjava/lang/String;Ljava/lang/String;Ljava/lang/String;)I", root, J(key), J(name),
                                 J(text));
}

// The name also serves as a key name in the numbering tests, so a key found under a root tells
// which root it was made for.
struct RootCode {
  int code;
  HKEY root;
  const char* name;
};
// The numbering of every native but createKey and deleteKey...
const RootCode kOpenCodes[] = {{0, HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},
                               {1, HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
                               {2, HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"},
                               {4, HKEY_USERS, "HKEY_USERS"},
                               {8, HKEY_CURRENT_CONFIG, "HKEY_CURRENT_CONFIG"}};
// ...and theirs.
const RootCode kKeyCodes[] = {{0, HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},
                              {1, HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
                              {2, HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"},
                              {3, HKEY_USERS, "HKEY_USERS"},
                              {4, HKEY_CURRENT_CONFIG, "HKEY_CURRENT_CONFIG"}};
// Code 3 is left out because it has an answer of its own. The negative codes include -3 and -87,
// which would look like real errors if merely echoed, and INT_MIN, which has no positive
// counterpart in an int.
const int kUnknownOpenCodes[] = {5, 6, 7, 9, -1, -3, -87, INT_MIN, INT_MAX};
// 8 is a valid root in the other numbering and must be refused in this one.
const int kUnknownKeyCodes[] = {5, 8, -1, -3, INT_MIN};

class RegistryNatives : public ::testing::Test {
 protected:
  void SetUp() override {
    // Local references made by the calls of one test are given back at its end.
    ASSERT_EQ(zel_test::Env()->PushLocalFrame(64), 0);
    // Comes before any key is touched, so that seeding and natives alike work on this test's
    // directory.
    zel_control::SetRegistryDirectory((dir_ / "registry").string());
  }
  void TearDown() override {
    // The store moves off the test's directory here, while dir_ still exists; members are
    // destroyed only after TearDown.
    zel_control::SetRegistryDirectory((dir_ / "after").string());
    // Null because no reference has to outlive the frame.
    zel_test::Env()->PopLocalFrame(nullptr);
  }

  // Which roots hold the key.
  static std::vector<std::string> RootsWith(const std::string& path) {
    // Names come in the order of kKeyCodes, and an empty result means that no root holds the key.
    std::vector<std::string> out;
    for (const RootCode& r : kKeyCodes)
      if (RegistryKeyExists(r.root, path)) out.push_back(r.name);
    return out;
  }

  zel_test::TempDir dir_;
};

TEST_F(RegistryNatives, OpenFamilyRootNumbering) {
  // Each root gets a key named after itself. The loops then ask every code for every name, 25
  // pairs, and only the five matching ones may find the value 7. A swapped root would show up as a
  // 7 in the wrong pair.
  for (const RootCode& r : kOpenCodes) ASSERT_TRUE(SeedRegistryDword(r.root, std::string("Probe\\") + r.name, "v", 7));
  for (const RootCode& r : kOpenCodes) {
    SCOPED_TRACE(r.name);
    for (const RootCode& other : kOpenCodes) {
      const std::string key = std::string("Probe\\") + other.name;
      const int expected = other.code == r.code ? 0 : -ERROR_FILE_NOT_FOUND;
      EXPECT_EQ(IsKeyAccessible(r.code, key.c_str()), expected) << key;
      EXPECT_EQ(GetInt(r.code, key.c_str(), "v"), other.code == r.code ? 7 : -ERROR_FILE_NOT_FOUND) << key;
    }
  }
  // Code 3 names no root in this numbering; unknown codes are a bad parameter, never the
  // code itself (a negative code would read as a value).
  EXPECT_EQ(IsKeyAccessible(3, "Probe"), -3);
  EXPECT_EQ(GetInt(3, "Probe\\HKEY_USERS", "v"), -3);
  for (int code : kUnknownOpenCodes) {
    SCOPED_TRACE(code);
    EXPECT_EQ(IsKeyAccessible(code, "Probe"), -ERROR_INVALID_PARAMETER);
    EXPECT_EQ(GetInt(code, "Probe\\HKEY_USERS", "v"), -ERROR_INVALID_PARAMETER);
    EXPECT_EQ(GetReturnType(code, "Probe\\HKEY_USERS", "v"), -ERROR_INVALID_PARAMETER);
  }
}

TEST_F(RegistryNatives, CreateAndDeleteKeyRootNumbering) {
  for (const RootCode& r : kKeyCodes) {
    SCOPED_TRACE(r.name);
    const std::string key = std::string("Made\\") + r.name;
    EXPECT_EQ(CreateKey(r.code, key.c_str()), 0);
    // Compares the full list of roots, so a key made under a second root fails as well as one made
    // under the wrong root.
    EXPECT_EQ(RootsWith(key), std::vector<std::string>{r.name});
  }
  for (int code : kUnknownKeyCodes) {
    SCOPED_TRACE(code);
    EXPECT_EQ(CreateKey(code, "Unknown"), -ERROR_INVALID_PARAMETER);
    // "Made" exists under all five roots at this point, so a code mapped to some root by mistake
    // would get a different answer.
    EXPECT_EQ(DeleteKey(code, "Made"), -ERROR_INVALID_PARAMETER);
  }
  EXPECT_EQ(RootsWith("Unknown"), std::vector<std::string>{});
  for (const RootCode& r : kKeyCodes) {
    SCOPED_TRACE(r.name);
    const std::string key = std::string("Made\\") + r.name;
    EXPECT_EQ(DeleteKey(r.code, key.c_str()), 0);
    EXPECT_EQ(RootsWith(key), std::vector<std::string>{});
    // Deleting is not repeatable: the second call reports the key as missing instead of answering
    // 0.
    EXPECT_EQ(DeleteKey(r.code, key.c_str()), -ERROR_FILE_NOT_FOUND);
  }
}

TEST_F(RegistryNatives, DeleteKeyLeavesKeysWithSubkeys) {
  // One call makes the missing levels above the key too.
  ASSERT_EQ(CreateKey(1, "Software\\Outer\\Inner"), 0);
  // The parent is refused while Inner exists and can be deleted two lines further on, once Inner
  // is gone. The child is deleted under another spelling, since key names match without regard to
  // case.
  EXPECT_EQ(DeleteKey(1, "Software\\Outer"), -ERROR_ACCESS_DENIED);
  EXPECT_TRUE(RegistryKeyExists(HKEY_CURRENT_USER, "Software\\Outer\\Inner"));
  EXPECT_EQ(DeleteKey(1, "software\\OUTER\\inner"), 0);
  EXPECT_EQ(DeleteKey(1, "Software\\Outer"), 0);
  EXPECT_EQ(DeleteKey(1, nullptr), -ERROR_INVALID_PARAMETER);
  EXPECT_EQ(CreateKey(1, nullptr), -ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryNatives, ReadsByValueType) {
  const std::string at255(254, 's');   // 254 characters and the NUL: exactly the buffer
  const std::string at256(255, 's');   // one byte too many
  const std::vector<uint8_t> raw255(255, 'r');  // no NUL at all
  // Limits count the text's UTF-8 bytes, not its characters, on every machine.
  std::string e127, e128;
  // Each character takes two bytes, so e127 is 254 bytes and 255 with its NUL, which fits. One
  // character more makes 257 with the NUL, which does not.
  for (int i = 0; i < 127; ++i) e127 += "\xc3\xa9";
  e128 = e127 + "\xc3\xa9";
  // 63 times 4 bytes plus "ab" is 254, and the NUL makes 255. The case that appends "c" reaches
  // 256 and is too long, although it has only 66 characters.
  const std::string smiles63 = [] {
    std::string s;
    for (int i = 0; i < 63; ++i) s += "\xf0\x9f\x98\x80";
    return s + "ab";
  }();  // 254 bytes in 65 characters (128 UTF-16 units)
  struct Case {
    const char* name;
    DWORD type;
    std::vector<uint8_t> data;
    int type_answer;      // getReturnType (and isSubKeyAccessible 0 unless negative)
    int int_answer;       // getSubKeyValueInt
    bool string_null;     // getSubKeyValueString gives null
    std::string text;     // ... else this
  };
  // Appends the NUL that registry strings are stored with; it counts towards the size limits.
  auto sz = [](const std::string& s) {
    std::vector<uint8_t> b(s.begin(), s.end());
    b.push_back(0);
    return b;
  };
  // The int answer takes up to four bytes, lowest first, with zeros for missing ones: "ab" and its
  // NUL, 61 62 00, read as 0x6261, and no bytes read as 0. More than four bytes give
  // -ERROR_MORE_DATA. The text answer ignores the type and stops at the first NUL, so 'a', 0, 'b',
  // 0, 0 reads as "a". Bytes that are not valid UTF-8 become U+FFFD, four of them for FB FF FF FF.
  const std::vector<Case> cases = {
      {"sz", REG_SZ, sz("hello"), REG_SZ, -ERROR_MORE_DATA, false, "hello"},
      {"short sz", REG_SZ, sz("ab"), REG_SZ, 0x6261, false, "ab"},
      {"expand", REG_EXPAND_SZ, sz("%TMP%"), REG_EXPAND_SZ, -ERROR_MORE_DATA, false, "%TMP%"},
      {"binary", REG_BINARY, {0x41, 0x42, 0x43}, REG_BINARY, 0x434241, false, "ABC"},
      {"one byte", REG_BINARY, {0x7F}, REG_BINARY, 0x7F, false, "\x7f"},
      {"empty", REG_BINARY, {}, REG_BINARY, 0, false, ""},
      {"dword", REG_DWORD, {0x78, 0x56, 0x34, 0x12}, REG_DWORD, 0x12345678, false, "xV4\x12"},
      {"negative", REG_DWORD, {0xFB, 0xFF, 0xFF, 0xFF}, REG_DWORD, -5, false, "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"multi", REG_MULTI_SZ, {'a', 0, 'b', 0, 0}, REG_MULTI_SZ, -ERROR_MORE_DATA, false, "a"},
      {"qword", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}, REG_QWORD, -ERROR_MORE_DATA, false, "\x01"},
      {"255 bytes", REG_SZ, sz(at255), REG_SZ, -ERROR_MORE_DATA, false, at255},
      {"255 bytes, no NUL", REG_BINARY, raw255, REG_BINARY, -ERROR_MORE_DATA, false, std::string(255, 'r')},
      {"256 bytes", REG_SZ, sz(at256), -ERROR_MORE_DATA, -ERROR_MORE_DATA, true, ""},
      {"255 bytes of two-byte text", REG_SZ, sz(e127), REG_SZ, -ERROR_MORE_DATA, false, e127},
      {"256 bytes of two-byte text", REG_SZ, sz(e128), -ERROR_MORE_DATA, -ERROR_MORE_DATA, true, ""},
      {"255 bytes with pairs", REG_SZ, sz(smiles63), REG_SZ, -ERROR_MORE_DATA, false, smiles63},
      {"256 bytes with pairs", REG_EXPAND_SZ, sz(smiles63 + "c"), -ERROR_MORE_DATA, -ERROR_MORE_DATA, true, ""},
      {"short two-byte sz", REG_SZ, sz("\xc3\xa9"), REG_SZ, 0xa9c3, false, "\xc3\xa9"},
  };
  for (const Case& c : cases) ASSERT_TRUE(SeedRegistryValue(HKEY_CURRENT_USER, "Software\\Types", c.name, c.type, c.data));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GetReturnType(1, "Software\\Types", c.name), c.type_answer);
    // Reports 0 instead of the type, but passes on the same error for a value too long for the
    // buffer.
    EXPECT_EQ(IsSubKeyAccessible(1, "Software\\Types", c.name), c.type_answer < 0 ? c.type_answer : 0);
    EXPECT_EQ(GetInt(1, "Software\\Types", c.name), c.int_answer);
    bool isNull = false;
    const std::string text = GetString(1, "Software\\Types", c.name, &isNull);
    EXPECT_EQ(isNull, c.string_null);
    if (!c.string_null) {
      EXPECT_EQ(text, c.text);
    }
  }
}

// What every native of the open family answers for each way it can fail.
TEST_F(RegistryNatives, FailuresOfEveryNative) {
  struct Native {
    const char* name;
    std::function<int(int, const char*, const char*)> call;
    int missingValue;  // the answer for an existing key without the value
  };
  // The answer for a missing value splits the natives. isKeyAccessible does not look at the name
  // and the three creating ones make the value, so these answer 0; the others report it as not
  // found.
  const std::vector<Native> natives = {
      {"isKeyAccessible", [](int r, const char* k, const char*) { return IsKeyAccessible(r, k); }, 0},
      {"isSubKeyAccessible", IsSubKeyAccessible, -ERROR_FILE_NOT_FOUND},
      {"getReturnType", GetReturnType, -ERROR_FILE_NOT_FOUND},
      {"getSubKeyValueInt", GetInt, -ERROR_FILE_NOT_FOUND},
      {"createKeyValue", [](int r, const char* k, const char* n) { return CreateKeyValue(r, k, n, 0); }, 0},
      {"nativeSetSubKeyValue", [](int r, const char* k, const char* n) { return SetExisting(r, k, n, 1, "x"); },
       -ERROR_FILE_NOT_FOUND},
      {"deleteKeyValue", DeleteValue, -ERROR_FILE_NOT_FOUND},
      {"nativeSetSubKeyValueInt", [](int r, const char* k, const char* n) { return SetInt(r, k, n, 1); }, 0},
      {"nativeSetSubKeyValueString", [](int r, const char* k, const char* n) { return SetString(r, k, n, "x"); }, 0},
  };
  for (const Native& n : natives) {
    SCOPED_TRACE(n.name);
    // Seeded again for each native, so that each starts from an existing key; the delete at the
    // end of the loop has removed the value by then.
    ASSERT_TRUE(zel_control::SeedRegistryKey(HKEY_CURRENT_USER, "Software\\Fail"));
    EXPECT_EQ(n.call(1, nullptr, "v"), -ERROR_INVALID_PARAMETER);
    EXPECT_EQ(n.call(5, "Software\\Fail", "v"), -ERROR_INVALID_PARAMETER);
    EXPECT_EQ(n.call(-2, "Software\\Fail", "v"), -ERROR_INVALID_PARAMETER);
    // Code 3 gets the path error, while 5 and -2 are bad parameters.
    EXPECT_EQ(n.call(3, "Software\\Fail", "v"), -ERROR_PATH_NOT_FOUND);
    // createKeyValue makes missing keys, so for it this call would succeed.
    if (std::string(n.name) != "createKeyValue") {
      EXPECT_EQ(n.call(1, "Software\\Missing", "v"), -ERROR_FILE_NOT_FOUND);
      EXPECT_FALSE(RegistryKeyExists(HKEY_CURRENT_USER, "Software\\Missing"));
    }
    EXPECT_EQ(n.call(1, "Software\\Fail", "v"), n.missingValue);
    // A root that may not be written to: full access is refused, so every native is denied.
    zel_control::SetRegistryRootReadOnly(HKEY_CURRENT_USER, true);
    // Seeding goes past the read-only mark, which binds the natives only. With the value present,
    // a reader cannot fail merely for lack of it, and the 9 shows on the check below that no
    // writer or deleter got through.
    ASSERT_TRUE(SeedRegistryDword(HKEY_CURRENT_USER, "Software\\Fail", "v", 9));
    EXPECT_EQ(n.call(1, "Software\\Fail", "v"), -ERROR_ACCESS_DENIED);
    EXPECT_EQ(ReadRegistryValue(HKEY_CURRENT_USER, "Software\\Fail", "v")->Dword(), 9u);
    // Lifted before the clean-up, because DeleteValue is a native itself and would be denied too.
    zel_control::SetRegistryRootReadOnly(HKEY_CURRENT_USER, false);
    ASSERT_EQ(DeleteValue(1, "Software\\Fail", "v"), 0);
  }
  bool isNull = false;
  // Four different failures, a null key, an unknown root, a missing key and a missing value, look
  // alike to Java: null.
  GetString(1, nullptr, "v", &isNull);
  EXPECT_TRUE(isNull);
  GetString(5, "Software\\Fail", "v", &isNull);
  EXPECT_TRUE(isNull);
  GetString(1, "Software\\Missing", "v", &isNull);
  EXPECT_TRUE(isNull);
  GetString(1, "Software\\Fail", "missing", &isNull);
  EXPECT_TRUE(isNull);
}

TEST_F(RegistryNatives, ProtectedMachineHive) {
  ASSERT_TRUE(zel_control::SeedRegistryKey(HKEY_LOCAL_MACHINE, "SOFTWARE"));
  // Establishes that the key opens while the root is writable, so the refusals that follow come
  // from the read-only mark.
  EXPECT_EQ(IsKeyAccessible(2, "SOFTWARE"), 0);
  zel_control::SetRegistryRootReadOnly(HKEY_LOCAL_MACHINE, true);
  EXPECT_EQ(IsKeyAccessible(2, "SOFTWARE"), -ERROR_ACCESS_DENIED);
  EXPECT_EQ(CreateKey(2, "SOFTWARE\\tavrino"), -ERROR_ACCESS_DENIED);
  EXPECT_EQ(DeleteKey(2, "SOFTWARE"), -ERROR_ACCESS_DENIED);
  EXPECT_EQ(CreateKeyValue(2, "SOFTWARE\\tavrino", "v", 0), -ERROR_ACCESS_DENIED);
  // A refused create must leave no part of the path behind.
  EXPECT_EQ(zel_control::RegistrySubkeys(HKEY_LOCAL_MACHINE, "SOFTWARE"), std::vector<std::string>{});
}

TEST_F(RegistryNatives, CreateKeyValueMakesEveryLevelAndTheValue) {
  EXPECT_EQ(CreateKeyValue(1, "Software\\New\\Level", "flag", 0), 0);
  auto v = ReadRegistryValue(HKEY_CURRENT_USER, "Software\\New\\Level", "flag");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->type, static_cast<DWORD>(REG_DWORD));
  // A new number starts as four zero bytes, and a new string, checked below, as a lone NUL of one
  // byte.
  EXPECT_EQ(v->data, (std::vector<uint8_t>{0, 0, 0, 0}));
  EXPECT_EQ(CreateKeyValue(1, "Software\\New\\Level", "text", 1), 0);
  v = ReadRegistryValue(HKEY_CURRENT_USER, "Software\\New\\Level", "text");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(v->data, std::vector<uint8_t>{0});
  // The roots by the numbering of the open family.
  for (const RootCode& r : kOpenCodes) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(CreateKeyValue(r.code, "Made", "v", 0), 0);
    EXPECT_TRUE(ReadRegistryValue(r.root, "Made", "v").has_value());
  }
  // Five roots hold the key only if the five codes led to five different roots; two codes sharing
  // one would give a smaller count.
  EXPECT_EQ(RootsWith("Made").size(), 5u);
}

TEST_F(RegistryNatives, RewritingAnExistingValueKeepsOrChangesItsType) {
  ASSERT_TRUE(SeedRegistryDword(HKEY_CURRENT_USER, "Software\\Set", "count", 1));
  ASSERT_TRUE(SeedRegistryString(HKEY_CURRENT_USER, "Software\\Set", "label", "old"));
  ASSERT_TRUE(SeedRegistryValue(HKEY_CURRENT_USER, "Software\\Set", "blob", REG_BINARY, {1, 2}));
  ASSERT_TRUE(SeedRegistryString(HKEY_CURRENT_USER, "Software\\Set", "long", std::string(400, 'l')));

  // The value was seeded as "count", so names match without regard to case. It is a REG_DWORD, so
  // 42 is written and the text ignored.
  EXPECT_EQ(SetExisting(1, "Software\\Set", "COUNT", 42, "ignored"), 0);
  EXPECT_EQ(ReadRegistryValue(HKEY_CURRENT_USER, "Software\\Set", "count")->Dword(), 42u);
  // Same call on a REG_SZ: now the text is written and 42 is ignored.
  EXPECT_EQ(SetExisting(1, "Software\\Set", "label", 42, "new"), 0);
  EXPECT_EQ(ReadRegistryValue(HKEY_CURRENT_USER, "Software\\Set", "label")->data,
            (std::vector<uint8_t>{'n', 'e', 'w', 0}));
  EXPECT_EQ(SetExisting(1, "Software\\Set", "blob", 0, "now text"), 0);
  // A binary value does not keep its type; it is rewritten as a string.
  EXPECT_EQ(ReadRegistryValue(HKEY_CURRENT_USER, "Software\\Set", "blob")->type, static_cast<DWORD>(REG_SZ));
  // A value longer than the read buffer exists all the same and is rewritten.
  EXPECT_EQ(SetExisting(1, "Software\\Set", "long", 0, "short"), 0);
  EXPECT_EQ(ReadRegistryValue(HKEY_CURRENT_USER, "Software\\Set", "long")->Text(), "short");
  // A missing value is not created; a string value without text is left alone.
  EXPECT_EQ(SetExisting(1, "Software\\Set", "absent", 1, "x"), -ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(ReadRegistryValue(HKEY_CURRENT_USER, "Software\\Set", "absent").has_value());
  // Refused before anything is written, as the old text on the next line shows.
  EXPECT_EQ(SetExisting(1, "Software\\Set", "label", 0, nullptr), -ERROR_INVALID_PARAMETER);
  EXPECT_EQ(ReadRegistryValue(HKEY_CURRENT_USER, "Software\\Set", "label")->Text(), "new");
}

TEST_F(RegistryNatives, MirqWritersCreateOrReplaceValues) {
  ASSERT_TRUE(zel_control::SeedRegistryKey(HKEY_CURRENT_USER, "Software\\GNU\\ffdshow"));
  EXPECT_EQ(SetInt(1, "Software\\GNU\\ffdshow", "dvsd", 1), 0);
  // The first call created the value and this one replaces it, so the data checked below come from
  // the second.
  EXPECT_EQ(SetInt(1, "Software\\GNU\\ffdshow", "dvsd", -5), 0);
  auto v = ReadRegistryValue(HKEY_CURRENT_USER, "Software\\GNU\\ffdshow", "dvsd");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->type, static_cast<DWORD>(REG_DWORD));
  // -5 in two's complement is FFFFFFFB, stored lowest byte first.
  EXPECT_EQ(v->data, (std::vector<uint8_t>{0xFB, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(GetInt(1, "Software\\GNU\\ffdshow", "dvsd"), -5);
  // The text and its NUL, whatever the length of the value's name.
  EXPECT_EQ(SetString(1, "Software\\GNU\\ffdshow", "a rather long value name", "ab"), 0);
  v = ReadRegistryValue(HKEY_CURRENT_USER, "Software\\GNU\\ffdshow", "a rather long value name");
  ASSERT_TRUE(v.has_value());
  EXPECT_EQ(v->type, static_cast<DWORD>(REG_SZ));
  // Three bytes for "ab" with its NUL. The name has 24 characters, so a size taken from the name
  // instead of the text would show here.
  EXPECT_EQ(v->data, (std::vector<uint8_t>{'a', 'b', 0}));
  EXPECT_EQ(SetString(1, "Software\\GNU\\ffdshow", "x", nullptr), -ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(ReadRegistryValue(HKEY_CURRENT_USER, "Software\\GNU\\ffdshow", "x").has_value());
  EXPECT_EQ(DeleteValue(1, "Software\\GNU\\ffdshow", "DVSD"), 0);
  EXPECT_FALSE(ReadRegistryValue(HKEY_CURRENT_USER, "Software\\GNU\\ffdshow", "dvsd").has_value());
}

TEST_F(RegistryNatives, NullValueNameIsTheDefaultValue) {
  ASSERT_TRUE(zel_control::SeedRegistryKey(HKEY_CLASSES_ROOT, ".mkv"));
  // The key exists but its default value has not been set, which counts as a missing value.
  EXPECT_EQ(GetReturnType(0, ".mkv", nullptr), -ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(SetString(0, ".mkv", nullptr, "matroska"), 0);
  // The store knows the default value by the empty name. Null and "" from Java both lead to it, as
  // the two reads below confirm.
  EXPECT_EQ(ReadRegistryValue(HKEY_CLASSES_ROOT, ".mkv", "")->Text(), "matroska");
  bool isNull = true;
  EXPECT_EQ(GetString(0, ".mkv", nullptr, &isNull), "matroska");
  EXPECT_FALSE(isNull);
  EXPECT_EQ(GetString(0, ".mkv", "", &isNull), "matroska");
  EXPECT_EQ(GetReturnType(0, ".mkv", nullptr), REG_SZ);
  EXPECT_EQ(DeleteValue(0, ".mkv", nullptr), 0);
  // Only the default value was deleted; the key is still there, and the answer is again that of a
  // missing value.
  EXPECT_EQ(IsSubKeyAccessible(0, ".mkv", nullptr), -ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryNatives, NonAsciiNamesAndTextRoundTrip) {
  const char key[] = "Software\\Zürich\\日本";
  const char name[] = "Größe 😀";
  const char text[] = "naïve 😀 Ωmega";
  EXPECT_EQ(CreateKeyValue(1, key, name, 1), 0);
  EXPECT_EQ(zel_control::RegistrySubkeys(HKEY_CURRENT_USER, "Software"), std::vector<std::string>{"Zürich"});
  EXPECT_EQ(zel_control::RegistrySubkeys(HKEY_CURRENT_USER, "Software\\Zürich"), std::vector<std::string>{"日本"});
  // Replaces the empty string that CreateKeyValue has just made under this name.
  EXPECT_EQ(SetString(1, key, name, text), 0);
  auto v = ReadRegistryValue(HKEY_CURRENT_USER, key, name);
  ASSERT_TRUE(v.has_value());
  // The name is kept in the spelling it was created with, although lookups ignore case.
  EXPECT_EQ(v->name, name);
  EXPECT_EQ(v->Text(), text);
  // Read back under other spellings of the same names, as UTF-16 Java text.
  bool isNull = true;
  // Case is ignored beyond ASCII as well: Ü finds ü and Ö finds ö. An accent still counts, so
  // "zurich" below is not found.
  EXPECT_EQ(GetString(1, "SOFTWARE\\ZÜRICH\\日本", "GRÖßE 😀", &isNull), text);
  EXPECT_FALSE(isNull);
  EXPECT_EQ(IsKeyAccessible(1, "software\\zürich"), 0);
  EXPECT_EQ(IsKeyAccessible(1, "software\\zurich"), -ERROR_FILE_NOT_FOUND);  // another key
  EXPECT_EQ(DeleteKey(1, key), 0);
  // Deleting the full path removes just its last key; the one above stays, now without subkeys.
  EXPECT_EQ(zel_control::RegistrySubkeys(HKEY_CURRENT_USER, "Software\\Zürich"), std::vector<std::string>{});
}

// Java text as UTF-16 units, both ways.
jstring Units(const std::u16string& u) {
  // NewString takes a length and raw units, so a NUL or an unpaired surrogate gets through.
  // NewStringUTF would end at a NUL byte.
  return zel_test::Env()->NewString(reinterpret_cast<const jchar*>(u.data()), static_cast<jsize>(u.size()));
}
std::u16string UnitsOf(jstring s) {
  if (s == nullptr) return u"<null>";
  std::u16string u(static_cast<size_t>(zel_test::Env()->GetStringLength(s)), u'\0');
  zel_test::Env()->GetStringRegion(s, 0, static_cast<jsize>(u.size()), reinterpret_cast<jchar*>(u.data()));
  return u;
}
int SetStringUnits(const std::u16string& key, const std::u16string& name, const std::u16string& text) {
  return zel_test::CallStaticInt(kMirq, "nativeSetSubKeyValueString",
                                 "(ILjava/lang/String;Ljava/lang/String;Ljava/lang/String;)I", 1, Units(key),
                                 Units(name), Units(text));
}
jstring GetStringUnits(const std::u16string& key, const std::u16string& name) {
  return static_cast<jstring>(zel_test::CallStaticObject(
      kExt, "getSubKeyValueString", "(ILjava/lang/String;Ljava/lang/String;)Ljava/lang/String;", 1, Units(key),
      Units(name)));
}

// Every name below is a different value: an unpaired surrogate is neither "?" nor U+FFFD, and
// what is stored comes back to Java unit for unit, in names and in data.
TEST_F(RegistryNatives, UnpairedSurrogatesAreKeptUnitForUnit) {
  const std::u16string key = u"Software\\Units";
  const std::u16string names[] = {
      u"a?b",
      std::u16string{u'a', 0xD800, u'b'},
      std::u16string{u'a', 0xDC00, u'b'},
      u"a\uFFFDb",
      std::u16string{0xDE00, 0xD83D},
      u"\U0001F600",
  };
  ASSERT_TRUE(zel_control::SeedRegistryKey(HKEY_CURRENT_USER, "Software\\Units"));
  const std::u16string tail{u'|', 0xDBFF};  // data ending in a lone high surrogate
  // The data repeat the name, so if two names fell together, the later write would leave the wrong
  // text under the earlier name.
  for (const auto& n : names) ASSERT_EQ(SetStringUnits(key, n, n + tail), 0);
  // Fewer values than names would mean that some names had been merged.
  EXPECT_EQ(zel_control::RegistryValues(HKEY_CURRENT_USER, "Software\\Units").size(), std::size(names));
  for (size_t i = 0; i < std::size(names); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(UnitsOf(GetStringUnits(key, names[i])) == names[i] + tail);
  }
  // A key path with an unpaired surrogate is a key of its own too.
  const std::u16string loneKey{u'S', 0xD800};
  ASSERT_EQ(zel_test::CallStaticInt(kExt, "createKey", kSig2, 1, Units(loneKey)), 0);
  // If the lone surrogate had been stored as "?", this lookup would find the key just created.
  EXPECT_EQ(zel_test::CallStaticInt(kExt, "isKeyAccessible", kSig2, 1, Units(u"S?")), -ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(zel_test::CallStaticInt(kExt, "isKeyAccessible", kSig2, 1, Units(loneKey)), 0);
}

// A NUL inside a key path or a value name would name another key or value: every native
// refuses it with -87 and touches nothing. String data keep a NUL inside as given.
TEST_F(RegistryNatives, ANulInsideANameIsRefused) {
  // This is the value a cut name would hit: "a", NUL, "b" ends as "a" if read up to the NUL. The 5
  // differs from the 9 and the "x" that the writers below pass.
  ASSERT_TRUE(SeedRegistryDword(HKEY_CURRENT_USER, "Software\\Nul", "a", 5));
  const std::u16string key = u"Software\\Nul";
  const std::u16string nulKey{u'S', u'o', u'f', u't', u'w', u'a', u'r', u'e', 0, u'x'};
  const std::u16string nulName{u'a', 0, u'b'};
  struct Call {
    const char* what;
    std::function<int(jstring key, jstring name)> call;
  };
  // Apart from the NUL the arguments are ones these natives accept, so the refusal can only come
  // from it. The three natives that take no value name are called separately after the loop.
  const std::vector<Call> calls = {
      {"isSubKeyAccessible", [](jstring k, jstring n) { return zel_test::CallStaticInt(kExt, "isSubKeyAccessible", kSig3, 1, k, n); }},
      {"getReturnType", [](jstring k, jstring n) { return zel_test::CallStaticInt(kExt, "getReturnType", kSig3, 1, k, n); }},
      {"getSubKeyValueInt", [](jstring k, jstring n) { return zel_test::CallStaticInt(kExt, "getSubKeyValueInt", kSig3, 1, k, n); }},
      {"createKeyValue", [](jstring k, jstring n) {
         return zel_test::CallStaticInt(kExt, "createKeyValue", "(ILjava/lang/String;Ljava/lang/String;I)I", 1, k, n, 1);
       }},
      {"nativeSetSubKeyValue", [](jstring k, jstring n) {
         return zel_test::CallStaticInt(kExt, "nativeSetSubKeyValue",
                                        "(ILjava/lang/String;Ljava/lang/String;ILjava/lang/String;)I", 1, k, n, 9,
                                        J("x"));
       }},
      {"deleteKeyValue", [](jstring k, jstring n) { return zel_test::CallStaticInt(kExt, "deleteKeyValue", kSig3, 1, k, n); }},
      {"nativeSetSubKeyValueInt", [](jstring k, jstring n) {
         return zel_test::CallStaticInt(kMirq, "nativeSetSubKeyValueInt", "(ILjava/lang/String;Ljava/lang/String;I)I", 1,
                                        k, n, 9);
       }},
      {"nativeSetSubKeyValueString", [](jstring k, jstring n) {
         return zel_test::CallStaticInt(kMirq, "nativeSetSubKeyValueString",
                                        "(ILjava/lang/String;Ljava/lang/String;Ljava/lang/String;)I", 1, k, n, J("x"));
       }},
  };
  for (const Call& c : calls) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(Units(key), Units(nulName)), -ERROR_INVALID_PARAMETER);
    // The NUL sits in the middle of the path this time. Cut there, it would name "Software", a key
    // that exists.
    EXPECT_EQ(c.call(Units(nulKey + u"\\Nul"), Units(u"a")), -ERROR_INVALID_PARAMETER);
  }
  EXPECT_EQ(zel_test::CallStaticInt(kExt, "isKeyAccessible", kSig2, 1, Units(nulKey)), -ERROR_INVALID_PARAMETER);
  EXPECT_EQ(zel_test::CallStaticInt(kExt, "createKey", kSig2, 1, Units(u"Software\\Nul\\" + nulName)),
            -ERROR_INVALID_PARAMETER);
  // Cut at its NUL, this path would name a key that does not exist and give -ERROR_FILE_NOT_FOUND,
  // so the exact error shows that the NUL was noticed.
  EXPECT_EQ(zel_test::CallStaticInt(kExt, "deleteKey", kSig2, 1, Units(u"Software\\Nul\\" + nulName)),
            -ERROR_INVALID_PARAMETER);
  EXPECT_EQ(UnitsOf(GetStringUnits(key, nulName)), u"<null>");
  // Nothing was written anywhere: the one value and no key below.
  const auto values = zel_control::RegistryValues(HKEY_CURRENT_USER, "Software\\Nul");
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].name, "a");
  EXPECT_EQ(values[0].Dword(), 5u);
  EXPECT_EQ(zel_control::RegistrySubkeys(HKEY_CURRENT_USER, "Software\\Nul"), std::vector<std::string>{});

  ASSERT_EQ(SetStringUnits(key, u"data", std::u16string{u'x', 0, u'y'}), 0);
  // Four bytes: the NUL inside the text is kept as given and the closing one is added.
  EXPECT_EQ(ReadRegistryValue(HKEY_CURRENT_USER, "Software\\Nul", "data")->data, (std::vector<uint8_t>{'x', 0, 'y', 0}));
  EXPECT_EQ(UnitsOf(GetStringUnits(key, u"data")), u"x");  // read as a NUL-terminated string
}

// A string the store cannot keep is refused whole (-1450) and the earlier value stays; one
// byte less (its NUL included) is written and read back.
TEST_F(RegistryNatives, AStringBeyondTheStoreLimitIsRefusedWhole) {
  const size_t most = static_cast<size_t>(zel_registry::kMaxValueData);
  struct Case {
    size_t characters;
    int expected;
  };
  // The limit counts the closing NUL. A text of most characters needs one byte more than fits, and
  // one of most - 1 fills the limit exactly.
  const Case cases[] = {{most, -ERROR_NO_SYSTEM_RESOURCES}, {most - 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.characters);
    // Seeded anew for each case, so the refused write has an earlier value to leave in place.
    ASSERT_TRUE(SeedRegistryString(HKEY_CURRENT_USER, "Software\\Big", "text", "before"));
    jstring text = zel_test::NewString(std::string(c.characters, 'w'));
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(zel_test::CallStaticInt(kMirq, "nativeSetSubKeyValueString",
                                      "(ILjava/lang/String;Ljava/lang/String;Ljava/lang/String;)I", 1,
                                      J("Software\\Big"), J("text"), text),
              c.expected);
    // Freed at once, so that the second large string does not have to live beside the first until
    // the frame is popped.
    zel_test::Env()->DeleteLocalRef(text);
    auto v = ReadRegistryValue(HKEY_CURRENT_USER, "Software\\Big", "text");
    ASSERT_TRUE(v.has_value());
    // After a refusal the data are still "before" and its NUL, 7 bytes; a partly written text
    // would have another size.
    EXPECT_EQ(v->data.size(), c.expected == 0 ? most : 7u);
  }
}

}  // namespace
