// The registry functions as callers see them: roots, names, types, errors and access.
#include <algorithm>
#include <cstring>

#include "registry/store_files.h"
#include "registry_fixture.h"

namespace {

using zel_control::ReadRegistryValue;
using zel_control::RegistryKeyExists;

// Drives the registry calls in their ANSI and wide forms and compares the outcome with the
// zel_control helpers, which look up keys and values by root and path instead of through the
// test's handle. A typical test creates a key with the fixture, writes values, reads them back,
// often through a newly opened handle, and checks type, bytes and error code. The calls return
// their error codes directly, so GetLastError plays no part. Sizes and name lengths are in-and-out
// arguments and have to be set again before a call that depends on them. The one test that makes a
// root read-only also makes it writable again.
struct NamedRoot {
  HKEY key;
  const char* name;
};
// In the test of the separate trees the text serves three ways: as the name of a subkey, as the
// data of its value and as the name of the root's directory in the store.
const NamedRoot kRoots[] = {{HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},
                            {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
                            {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"},
                            {HKEY_USERS, "HKEY_USERS"},
                            {HKEY_CURRENT_CONFIG, "HKEY_CURRENT_CONFIG"}};

TEST(RegistryConstants, PredefinedKeysAreTheSignExtendedRootNumbers) {
  // The cast through int32_t extends the sign, so in 64 bits 0x80000000 becomes
  // 0xFFFFFFFF80000000. Widening the unsigned number directly would give 0x0000000080000000, which
  // is a different handle value.
  EXPECT_EQ(reinterpret_cast<intptr_t>(HKEY_CLASSES_ROOT), static_cast<intptr_t>(static_cast<int32_t>(0x80000000)));
  EXPECT_EQ(reinterpret_cast<intptr_t>(HKEY_CURRENT_USER), static_cast<intptr_t>(static_cast<int32_t>(0x80000001)));
  EXPECT_EQ(reinterpret_cast<intptr_t>(HKEY_LOCAL_MACHINE), static_cast<intptr_t>(static_cast<int32_t>(0x80000002)));
  EXPECT_EQ(reinterpret_cast<intptr_t>(HKEY_USERS), static_cast<intptr_t>(static_cast<int32_t>(0x80000003)));
  EXPECT_EQ(reinterpret_cast<intptr_t>(HKEY_CURRENT_CONFIG), static_cast<intptr_t>(static_cast<int32_t>(0x80000005)));
  EXPECT_EQ(KEY_READ, 0x20019);
  EXPECT_EQ(KEY_WRITE, 0x20006);
  EXPECT_EQ(KEY_ALL_ACCESS, 0xF003F);
}

TEST_F(RegistryTest, EachRootKeepsItsOwnTree) {
  // All roots are written before the first is read back. Two roots sharing one tree would then
  // show more than one subkey under "Probe".
  for (const NamedRoot& r : kRoots) {
    HKEY key = Create(r.key, (std::string("Probe\\") + r.name).c_str());
    ASSERT_EQ(SetBytes(key, "root", REG_SZ, Sz(r.name)), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  for (const NamedRoot& r : kRoots) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(zel_control::RegistrySubkeys(r.key, "Probe"), std::vector<std::string>{r.name});
    auto v = ReadRegistryValue(r.key, std::string("Probe\\") + r.name, "root");
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->Text(), r.name);
    EXPECT_TRUE(std::filesystem::is_directory(StoreDir() / r.name));
  }
  HKEY key = nullptr;
  // HKEY_PERFORMANCE_DATA and made-up numbers are no keys of this registry.
  HKEY performance = reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(0x80000004)));
  EXPECT_EQ(RegOpenKeyExA(performance, "Probe", 0, KEY_READ, &key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegOpenKeyExA(reinterpret_cast<HKEY>(0x1234), "Probe", 0, KEY_READ, &key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegOpenKeyExA(nullptr, "Probe", 0, KEY_READ, &key), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, ValuesKeepTheirTypeAndBytes) {
  struct Case {
    const char* name;
    DWORD type;
    std::vector<BYTE> data;
  };
  // The bytes must come back as given, whatever the type suggests. The binary row begins with a
  // zero and the multi row has one in the middle, so code that took data for C strings would cut
  // them short. The empty row checks that a value with no data still exists.
  const std::vector<Case> cases = {
      {"sz", REG_SZ, Sz("hello")},
      {"expand", REG_EXPAND_SZ, Sz("%TEMP%\\x")},
      {"binary", REG_BINARY, {0x00, 0xFF, 0x00, 0x7F}},
      {"dword", REG_DWORD, {0x78, 0x56, 0x34, 0x12}},
      {"multi", REG_MULTI_SZ, {'a', 0, 'b', 'c', 0, 0}},
      {"qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
      {"empty", REG_BINARY, {}},
      {"none", REG_NONE, {9}},
  };
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Types");
  for (const Case& c : cases) ASSERT_EQ(SetBytes(key, c.name, c.type, c.data), ERROR_SUCCESS) << c.name;
  RegCloseKey(key);
  // Opened again with read access, so the values are read through a different handle from the one
  // that wrote them.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Types", 0, KEY_READ, &key), ERROR_SUCCESS);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A type that no row uses, so one left unset fails the check. Starting at 0 would hide that
    // for the REG_NONE row.
    DWORD type = 0xDEAD;
    std::vector<BYTE> data;
    ASSERT_EQ(Get(key, c.name, &type, &data), ERROR_SUCCESS);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(data, c.data);
  }
  RegCloseKey(key);
}

TEST_F(RegistryTest, WideFormsSeeStringsAsWideCharacters) {
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Wide");
  ASSERT_EQ(SetBytes(key, "ansi", REG_SZ, Sz("Grüße")), ERROR_SUCCESS);
  const wchar_t text[] = L"日本\u00e9";
  ASSERT_EQ(RegSetValueExW(key, L"wide", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text),
            ERROR_SUCCESS);
  DWORD dword = 7;
  ASSERT_EQ(RegSetValueExW(key, L"number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dword), 4), ERROR_SUCCESS);

  wchar_t buffer[32];
  DWORD type = 0, size = sizeof buffer;
  // The size is in bytes in the wide form too. "Grüße" is stored as 8 bytes of UTF-8 with its NUL,
  // since ü and ß take two each, but is reported as 6 wide characters.
  ASSERT_EQ(RegQueryValueExW(key, L"ansi", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(size, 6 * sizeof(WCHAR));  // five characters and the NUL
  EXPECT_EQ(std::wstring(buffer), L"Grüße");
  // What the wide form wrote, the ANSI form reads as UTF-8 and vice versa.
  DWORD t = 0;
  std::vector<BYTE> data;
  ASSERT_EQ(Get(key, "wide", &t, &data), ERROR_SUCCESS);
  EXPECT_EQ(data, Sz("日本\xc3\xa9"));
  // Wide data need not sit on a WCHAR boundary of the caller's buffer.
  std::vector<BYTE> odd(1 + sizeof text);
  // The vector's storage is aligned, so one byte in, the text sits at an odd address. Reading it
  // there through a WCHAR pointer would be undefined behaviour.
  memcpy(odd.data() + 1, text, sizeof text);
  ASSERT_EQ(RegSetValueExW(key, L"odd", 0, REG_SZ, odd.data() + 1, sizeof text), ERROR_SUCCESS);
  ASSERT_EQ(Get(key, "odd", &t, &data), ERROR_SUCCESS);
  EXPECT_EQ(data, Sz("日本\xc3\xa9"));
  // Data that are no strings pass unchanged.
  DWORD read = 0;
  size = sizeof read;
  // The value was written as "number", so this also shows that value names are found without
  // regard to case.
  ASSERT_EQ(RegQueryValueExW(key, L"NUMBER", nullptr, &type, reinterpret_cast<BYTE*>(&read), &size), ERROR_SUCCESS);
  EXPECT_EQ(read, 7u);
  RegCloseKey(key);
}

TEST_F(RegistryTest, NamesCompareWithoutCaseAndKeepTheirCase) {
  HKEY key = Create(HKEY_LOCAL_MACHINE, "Software\\Ärger\\Ωmega\\Çà");
  ASSERT_EQ(SetBytes(key, "Größe", REG_SZ, Sz("x")), ERROR_SUCCESS);
  RegCloseKey(key);
  // The last spelling ends in a backslash, which an open accepts, unlike a leading or doubled one.
  const char* spellings[] = {"SOFTWARE\\ÄRGER\\ΩMEGA\\ÇÀ", "software\\ärger\\ωmega\\çà", "Software\\Ärger\\Ωmega\\Çà\\"};
  for (const char* s : spellings) {
    SCOPED_TRACE(s);
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, s, 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD type = 0;
    std::vector<BYTE> data;
    EXPECT_EQ(Get(key, "GRÖSSE", &type, &data), ERROR_FILE_NOT_FOUND);  // ß has no one-letter capital
    EXPECT_EQ(Get(key, "GRÖßE", &type, &data), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"software\\ÄRGER", 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
  // The list shows the name as it was created, not as the later opens spelled it.
  EXPECT_EQ(zel_control::RegistrySubkeys(HKEY_LOCAL_MACHINE, "SOFTWARE"), std::vector<std::string>{"Ärger"});
  EXPECT_EQ(ReadRegistryValue(HKEY_LOCAL_MACHINE, "software\\ärger\\ωmega\\çà", "größe")->name, "Größe");
  // Creating again under another spelling opens the same key.
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\ärger", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
  RegCloseKey(key);
  // Still one subkey: the other spelling did not add a second key beside "Ärger".
  EXPECT_EQ(zel_control::RegistrySubkeys(HKEY_LOCAL_MACHINE, "Software").size(), 1u);
}

// Null and "" address one value: it is written through null and read through "", then deleted
// through "" and found gone through null.
TEST_F(RegistryTest, DefaultValueIsTheNullOrEmptyName) {
  HKEY key = Create(HKEY_CLASSES_ROOT, ".avi");
  DWORD type = 0;
  std::vector<BYTE> data;
  EXPECT_EQ(Get(key, nullptr, &type, &data), ERROR_FILE_NOT_FOUND);  // unset until written
  ASSERT_EQ(SetBytes(key, nullptr, REG_SZ, Sz("avifile")), ERROR_SUCCESS);
  ASSERT_EQ(Get(key, "", &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(data, Sz("avifile"));
  // A second value, there to show that deleting the default one leaves the rest of the key alone.
  ASSERT_EQ(SetBytes(key, "other", REG_SZ, Sz("o")), ERROR_SUCCESS);
  EXPECT_EQ(ReadRegistryValue(HKEY_CLASSES_ROOT, ".avi", "")->Text(), "avifile");
  ASSERT_EQ(RegDeleteValueA(key, ""), ERROR_SUCCESS);
  EXPECT_EQ(Get(key, nullptr, &type, &data), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Get(key, "other", &type, &data), ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST_F(RegistryTest, QueriesAnswerWithTheRealErrorCodes) {
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Errors");
  // 300 characters and the NUL make 301 bytes, more than the 255 of the buffer below.
  ASSERT_EQ(SetBytes(key, "long", REG_SZ, Sz(std::string(300, 'x'))), ERROR_SUCCESS);
  BYTE buffer[255];
  DWORD type = 0, size = sizeof buffer;
  // Too small a buffer: the type and the size needed come back with ERROR_MORE_DATA.
  EXPECT_EQ(RegQueryValueExA(key, "long", nullptr, &type, buffer, &size), ERROR_MORE_DATA);
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(size, 301u);
  // No buffer: only the size.
  size = 0;
  EXPECT_EQ(RegQueryValueExA(key, "long", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 301u);
  // The size query left 301 here, which would overstate the room in buffer.
  size = sizeof buffer;
  EXPECT_EQ(RegQueryValueExA(key, "missing", nullptr, &type, buffer, &size), ERROR_FILE_NOT_FOUND);
  DWORD reserved = 0;
  EXPECT_EQ(RegQueryValueExA(key, "long", &reserved, &type, buffer, &size), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegQueryValueExA(key, "long", nullptr, &type, buffer, nullptr), ERROR_INVALID_PARAMETER);
  // Starts non-null, so the check after the failed open proves that the call cleared it.
  HKEY missing = reinterpret_cast<HKEY>(1);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Nowhere", 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(missing, nullptr);
  // A leading or doubled backslash leaves an empty name in the path. That is reported as a
  // malformed path, not as a missing key.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "\\Software", 0, KEY_READ, &missing), ERROR_BAD_PATHNAME);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\\\Errors", 0, KEY_READ, &missing), ERROR_BAD_PATHNAME);
  // One character more than the 255 that the long-name test creates successfully.
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, std::string(256, 'k').c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &missing, nullptr),
            ERROR_INVALID_PARAMETER);
  ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // A closed handle is no handle any more.
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegQueryValueExA(key, "long", nullptr, &type, buffer, &size), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);  // predefined keys stay open
}

TEST_F(RegistryTest, HandleRightsAndReadOnlyRootsDenyWrites) {
  ASSERT_TRUE(zel_control::SeedRegistryDword(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", "v", 1));
  HKEY key = nullptr;
  // A handle opened for reading cannot write, whatever the root.
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(SetBytes(key, "v", REG_DWORD, {2, 0, 0, 0}), ERROR_ACCESS_DENIED);
  RegCloseKey(key);

  zel_control::SetRegistryRootReadOnly(HKEY_LOCAL_MACHINE, true);
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_ALL_ACCESS, &key), ERROR_ACCESS_DENIED);
  // A missing key is reported as missing even when write access would be denied. RegCreateKeyExA
  // below gets ERROR_ACCESS_DENIED instead, as it would have to write.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Nowhere", 0, KEY_ALL_ACCESS, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            nullptr),
            ERROR_ACCESS_DENIED);
  // The predefined handle needs no open that could refuse the rights, so the write itself has to
  // check the root.
  EXPECT_EQ(SetBytes(HKEY_LOCAL_MACHINE, "top", REG_DWORD, {1, 0, 0, 0}), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor"), ERROR_ACCESS_DENIED);
  // Reading still works, and the old form opens with what is allowed: reading only.
  ASSERT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", &key), ERROR_SUCCESS);
  DWORD type = 0;
  std::vector<BYTE> data;
  EXPECT_EQ(Get(key, "v", &type, &data), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueA(key, "v"), ERROR_ACCESS_DENIED);
  RegCloseKey(key);
  // Other roots stay writable, and nothing below the read-only root changed.
  key = Create(HKEY_CURRENT_USER, "Software\\Vendor");
  RegCloseKey(key);
  EXPECT_FALSE(RegistryKeyExists(HKEY_LOCAL_MACHINE, "SOFTWARE\\New"));
  EXPECT_EQ(ReadRegistryValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Vendor", "v")->Dword(), 1u);

  // The open refused above with the same arguments now succeeds, so the refusal came from the
  // switch and not from the key.
  zel_control::SetRegistryRootReadOnly(HKEY_LOCAL_MACHINE, false);
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  RegCloseKey(key);
}

TEST_F(RegistryTest, DeleteKeyRefusesKeysWithSubkeysAndOrphansOpenHandles) {
  // One call makes both levels. leaf stays open on the child while the child is deleted below.
  HKEY leaf = Create(HKEY_CURRENT_USER, "Software\\Parent\\Child");
  EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Parent"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Parent\\Nobody"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, ""), ERROR_ACCESS_DENIED);  // a root stays
  // Spelled in another case, so deletion must find names the way opening does.
  ASSERT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "SOFTWARE\\parent\\CHILD"), ERROR_SUCCESS);
  EXPECT_FALSE(RegistryKeyExists(HKEY_CURRENT_USER, "Software\\Parent\\Child"));
  // The handle still open on the deleted key answers that it is gone, even once a key of
  // the same name exists again.
  EXPECT_EQ(SetBytes(leaf, "v", REG_DWORD, {1, 0, 0, 0}), ERROR_KEY_DELETED);
  HKEY again = Create(HKEY_CURRENT_USER, "Software\\Parent\\Child");
  EXPECT_EQ(SetBytes(leaf, "v", REG_DWORD, {1, 0, 0, 0}), ERROR_KEY_DELETED);
  EXPECT_EQ(SetBytes(again, "v", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
  RegCloseKey(again);
  RegCloseKey(leaf);
  // The child goes first, since a parent that still has a subkey is refused. "Software" itself
  // remains, with an empty list.
  ASSERT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Parent\\Child"), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Parent"), ERROR_SUCCESS);
  EXPECT_EQ(zel_control::RegistrySubkeys(HKEY_CURRENT_USER, "Software"), std::vector<std::string>{});
}

TEST_F(RegistryTest, EnumerationAndKeyInfo) {
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\List");
  // Created out of order to show that enumeration sorts: "Alpha" comes before "beta" although a
  // plain byte order agrees only because of its capital, and "Ölfeld" comes last. "gamma\\deep"
  // makes two levels, of which just "gamma" belongs to this key. The handles returned by Create
  // are closed at once.
  for (const char* name : {"beta", "Alpha", "gamma\\deep", "Ölfeld"}) RegCloseKey(Create(key, name));
  ASSERT_EQ(SetBytes(key, "b", REG_DWORD, {1, 0, 0, 0}), ERROR_SUCCESS);
  ASSERT_EQ(SetBytes(key, "A long name", REG_BINARY, std::vector<BYTE>(40, 1)), ERROR_SUCCESS);

  std::vector<std::string> keys;
  char name[64];
  for (DWORD i = 0;; ++i) {
    // In and out: the room with the NUL going in, the length without it coming out. Left alone, a
    // short name would shrink the room for the next one.
    DWORD cch = sizeof name;
    LONG err = RegEnumKeyExA(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr);
    if (err == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(err, ERROR_SUCCESS);
    EXPECT_EQ(cch, strlen(name));
    keys.push_back(name);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"Alpha", "beta", "gamma", "Ölfeld"}));
  DWORD cch = 5;  // "Alpha" needs six with its NUL
  EXPECT_EQ(RegEnumKeyExA(key, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  wchar_t wide[16];
  cch = 16;
  ASSERT_EQ(RegEnumKeyExW(key, 3, wide, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(wide), L"Ölfeld");
  EXPECT_EQ(cch, 6u);

  DWORD type = 0, size = 0;
  cch = sizeof name;
  // A null data pointer asks for the size alone. Index 0 is "A long name" although "b" was written
  // first, so values are listed in name order as well.
  ASSERT_EQ(RegEnumValueA(key, 0, name, &cch, nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_STREQ(name, "A long name");
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
  EXPECT_EQ(size, 40u);
  BYTE small[4];
  size = sizeof small;
  cch = sizeof name;
  // The name fits but 4 bytes cannot hold the data; size then gives the 40 needed.
  EXPECT_EQ(RegEnumValueA(key, 0, name, &cch, nullptr, &type, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 40u);
  cch = sizeof name;
  EXPECT_EQ(RegEnumValueA(key, 2, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

  DWORD subKeys = 0, maxSubKey = 0, values = 0, maxValueName = 0, maxValue = 0;
  FILETIME written{};
  ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subKeys, &maxSubKey, nullptr, &values, &maxValueName,
                             &maxValue, nullptr, &written),
            ERROR_SUCCESS);
  // Direct subkeys only: "deep" lies below "gamma" and is not counted.
  EXPECT_EQ(subKeys, 4u);
  EXPECT_EQ(maxSubKey, strlen("Ölfeld"));  // bytes in the ANSI (UTF-8) form
  EXPECT_EQ(values, 2u);
  // The length of "A long name", without a NUL.
  EXPECT_EQ(maxValueName, 11u);
  EXPECT_EQ(maxValue, 40u);
  // FILETIME counts steps of 100 ns from 1601, so a present-day time has a non-zero high half.
  EXPECT_NE(written.dwHighDateTime, 0u);
  ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, &maxSubKey, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(maxSubKey, 6u);  // characters in the wide form
  RegCloseKey(key);
}

TEST_F(RegistryTest, LongNonAsciiNamesStillAddressOneKey) {
  // 255 characters of two bytes each: too long for a file name as it is.
  std::string longName;
  for (int i = 0; i < 255; ++i) longName += "é";
  // Takes off the last é, two bytes of UTF-8, and puts è in its place. The names then share their
  // first 254 characters, so a store that merely cut long names to fit would fold the two keys
  // into one.
  std::string sibling = longName.substr(0, longName.size() - 2) + "è";
  RegCloseKey(Create(HKEY_CURRENT_USER, longName.c_str()));
  RegCloseKey(Create(HKEY_CURRENT_USER, sibling.c_str()));
  HKEY key = nullptr;
  std::string upper;
  for (int i = 0; i < 255; ++i) upper += "É";
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, upper.c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  ASSERT_EQ(SetBytes(key, longName.c_str(), REG_SZ, Sz("long")), ERROR_SUCCESS);
  RegCloseKey(key);
  // The value was stored under longName and is looked up under upper, so long value names also
  // match without case.
  EXPECT_EQ(ReadRegistryValue(HKEY_CURRENT_USER, longName, upper)->Text(), "long");
  // The value went to one key; the sibling must not show it.
  EXPECT_FALSE(ReadRegistryValue(HKEY_CURRENT_USER, sibling, longName).has_value());
  auto names = zel_control::RegistrySubkeys(HKEY_CURRENT_USER, "");
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], sibling);  // è sorts before é
  EXPECT_EQ(names[1], longName);
}

// The store's limits are the real registry's (names counted in UTF-16 units) and a value of
// at most 64 MiB: what a write accepts reads back, and what the store would not read back is
// refused before anything is written, so the earlier value stays.
TEST_F(RegistryTest, WritesBeyondTheLimitsAreRefusedWhole) {
  const std::string emoji = "\xf0\x9f\x98\x80";  // one code point, two UTF-16 units
  auto repeat = [](const std::string& s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  struct Case {
    const char* what;
    std::string key;
    std::string name;
    size_t size;
    LONG expected;
  };
  const uint64_t most = zel_registry::kMaxValueData;
  // An emoji is two units, so half the limit in emoji plus "x" reaches an odd limit exactly, while
  // one emoji more goes over it. In the last row 128 emoji are 256 units: counted as code points
  // they would fit, counted as units they do not.
  const std::vector<Case> cases = {
      {"the most data", "Limits", "data", most, ERROR_SUCCESS},
      {"one byte more", "Limits", "data", most + 1, ERROR_NO_SYSTEM_RESOURCES},
      {"the longest value name", "Limits", std::string(ZEL_REG_MAX_VALUE_NAME, 'n'), 4, ERROR_SUCCESS},
      {"a value name one unit longer", "Limits", std::string(ZEL_REG_MAX_VALUE_NAME + 1, 'n'), 4,
       ERROR_INVALID_PARAMETER},
      {"the longest value name in pairs", "Limits", repeat(emoji, ZEL_REG_MAX_VALUE_NAME / 2) + "x", 4,
       ERROR_SUCCESS},
      {"pairs count two units each", "Limits", repeat(emoji, ZEL_REG_MAX_VALUE_NAME / 2 + 1), 4,
       ERROR_INVALID_PARAMETER},
      {"the longest key name", std::string(ZEL_REG_MAX_KEY_NAME, 'k'), "v", 4, ERROR_SUCCESS},
      {"a key name of 256 units in pairs", repeat(emoji, 128), "v", 4, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = "Software\\" + c.key;
    HKEY key = nullptr;
    LONG err = RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    // Key names over the limit end here, with no handle to write through. The path must not exist
    // afterwards, so the refusal left no key behind.
    if (err != ERROR_SUCCESS) {
      EXPECT_EQ(err, c.expected);
      EXPECT_FALSE(RegistryKeyExists(HKEY_CURRENT_USER, path));
      continue;
    }
    // What stood before a refused write stands after it.
    const bool earlier = SetBytes(key, c.name.c_str(), REG_BINARY, {'e'}) == ERROR_SUCCESS;
    std::vector<BYTE> data(c.size, 0x5A);
    // The ends differ from the filling, so data that lost or moved its first or last byte fails
    // the comparison.
    data.front() = 1;
    data.back() = 2;
    EXPECT_EQ(SetBytes(key, c.name.c_str(), REG_BINARY, data), c.expected);
    DWORD type = 0;
    std::vector<BYTE> back;
    const LONG read = Get(key, c.name.c_str(), &type, &back);
    // Accepted data read back whole. Where only the size was refused, the one-byte value written
    // before is still there. Where the name was refused, that first write failed as well and there
    // is nothing to find.
    if (c.expected == ERROR_SUCCESS) {
      ASSERT_EQ(read, ERROR_SUCCESS);
      EXPECT_TRUE(back == data);
    } else if (earlier) {
      ASSERT_EQ(read, ERROR_SUCCESS);
      EXPECT_EQ(back, std::vector<BYTE>{'e'});
    } else {
      EXPECT_EQ(read, ERROR_FILE_NOT_FOUND);
    }
    RegCloseKey(key);
  }
}

// A name with an unpaired surrogate is a name of its own, and string data keep such units:
// nothing becomes "?" or U+FFFD on the way through the wide forms.
TEST_F(RegistryTest, WideFormsKeepUnpairedSurrogates) {
  HKEY key = Create(HKEY_CURRENT_USER, "Software\\Units");
  const wchar_t loneName[] = {L'a', 0xD800, L'b', 0};
  const wchar_t loneData[] = {0xDC00, L'x', 0xD83D, 0};
  // sizeof counts the closing 0, so four elements are stored and the query below reports the same
  // size.
  ASSERT_EQ(RegSetValueExW(key, loneName, 0, REG_SZ, reinterpret_cast<const BYTE*>(loneData), sizeof loneData),
            ERROR_SUCCESS);
  // Two neighbours named as the first name would be if its surrogate were replaced by "?" or by
  // U+FFFD. One of these writes would then overwrite that value, and the count below would be 2
  // instead of 3.
  ASSERT_EQ(SetBytes(key, "a?b", REG_SZ, Sz("question")), ERROR_SUCCESS);
  ASSERT_EQ(SetBytes(key, "a\xef\xbf\xbd" "b", REG_SZ, Sz("replacement")), ERROR_SUCCESS);
  DWORD values = 0;
  ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                             nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(values, 3u);

  wchar_t data[8] = {};
  DWORD type = 0, size = sizeof data;
  ASSERT_EQ(RegQueryValueExW(key, loneName, nullptr, &type, reinterpret_cast<BYTE*>(data), &size), ERROR_SUCCESS);
  EXPECT_EQ(size, sizeof loneData);
  // Compared over a fixed length of four elements, so the terminator is checked too.
  EXPECT_EQ(std::wstring(data, 4), std::wstring(loneData, 4));
  EXPECT_EQ(ReadRegistryValue(HKEY_CURRENT_USER, "Software\\Units", "a?b")->Text(), "question");
  // Enumeration hands the name back as it was given.
  std::vector<std::wstring> names;
  for (DWORD i = 0;; ++i) {
    wchar_t name[16];
    DWORD cch = 16;
    // An error of any kind ends the loop; one that came too early shows up as the name missing
    // from the list below.
    if (RegEnumValueW(key, i, name, &cch, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, cch);
  }
  EXPECT_NE(std::find(names.begin(), names.end(), std::wstring(loneName)), names.end());
  RegCloseKey(key);
}

}  // namespace
