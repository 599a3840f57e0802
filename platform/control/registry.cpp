/*
 * Test-side calls name a key by a predefined root and a path, and Locate turns that pair into a
 * store location that is then seeded or read. Seeding passes create = true, which makes missing
 * keys and skips the access check; reading passes false and changes nothing. Values cross the
 * boundary as RegistryValue copies, so results stay valid after the store changes. No state is
 * kept here: the directory, the read-only flags and the data all belong to zel_registry.
 */
#include "control/registry.h"

#include "registry/store.h"

namespace zel_control {
namespace {

using zel_registry::KeyLocation;

// Any failing step gives false, so a malformed path, a handle that is no predefined root and a
// missing key look alike to callers.
bool Locate(HKEY root, const std::string& path, KeyLocation* out, bool create) {
  zel_registry::Root r;
  if (!zel_registry::RootOfPredefined(root, &r)) return false;
  std::vector<std::string> names;
  KeyLocation base;
  if (zel_registry::SplitSubkey(path.c_str(), &names) != ERROR_SUCCESS) return false;
  if (zel_registry::LocateRoot(r, &base) != ERROR_SUCCESS) return false;
  if (!create) return zel_registry::OpenKey(base, names, out) == ERROR_SUCCESS;
  bool created = false;
  // The created flag is dropped because finding the key already there is success too, which makes
  // seeding repeatable.
  return zel_registry::CreateKey(base, names, out, &created, /*checkAccess=*/false) == ERROR_SUCCESS;
}

RegistryValue FromStore(const zel_registry::Value& v) {
  RegistryValue out;
  out.name = v.name;
  out.type = v.type;
  out.data.assign(v.data.begin(), v.data.end());
  return out;
}

}  // namespace

std::string RegistryValue::Text() const {
  std::string s(data.begin(), data.end());
  size_t nul = s.find('\0');
  if (nul != std::string::npos) s.resize(nul);
  return s;
}

DWORD RegistryValue::Dword() const {
  DWORD v = 0;
  // Bytes 78 56 34 12 give 0x12345678, and a two-byte value 01 02 gives 0x0201. The cast comes
  // before the shift so that a high fourth byte is not shifted into the sign bit of an int.
  for (size_t i = 0; i < 4 && i < data.size(); ++i) v |= static_cast<DWORD>(data[i]) << (8 * i);
  return v;
}

void SetRegistryDirectory(const std::string& dir) { zel_registry::SetDirectory(dir); }

std::string RegistryDirectory() { return zel_registry::Directory().string(); }

void SetRegistryRootReadOnly(HKEY root, bool readOnly) {
  zel_registry::Root r;
  if (zel_registry::RootOfPredefined(root, &r)) zel_registry::SetReadOnly(r, readOnly);
}

bool SeedRegistryKey(HKEY root, const std::string& path) {
  KeyLocation key;
  return Locate(root, path, &key, true);
}

bool SeedRegistryValue(HKEY root, const std::string& path, const std::string& name, DWORD type,
                       const std::vector<uint8_t>& data) {
  KeyLocation key;
  if (!Locate(root, path, &key, true)) return false;
  zel_registry::Value v;
  v.name = name;
  v.type = type;
  v.data.assign(data.begin(), data.end());
  return zel_registry::SetValue(key, v, /*checkAccess=*/false) == ERROR_SUCCESS;
}

bool SeedRegistryString(HKEY root, const std::string& path, const std::string& name, const std::string& text) {
  std::vector<uint8_t> data(text.begin(), text.end());
  // The terminator is part of the stored size: "abc" becomes four bytes.
  data.push_back(0);
  return SeedRegistryValue(root, path, name, REG_SZ, data);
}

bool SeedRegistryDword(HKEY root, const std::string& path, const std::string& name, DWORD value) {
  std::vector<uint8_t> data(4);
  for (int i = 0; i < 4; ++i) data[i] = static_cast<uint8_t>(value >> (8 * i));
  return SeedRegistryValue(root, path, name, REG_DWORD, data);
}

bool RegistryKeyExists(HKEY root, const std::string& path) {
  KeyLocation key;
  return Locate(root, path, &key, false);
}

std::optional<RegistryValue> ReadRegistryValue(HKEY root, const std::string& path, const std::string& name) {
  KeyLocation key;
  if (!Locate(root, path, &key, false)) return std::nullopt;
  zel_registry::Value v;
  if (zel_registry::QueryValue(key, name, &v) != ERROR_SUCCESS) return std::nullopt;
  return FromStore(v);
}

std::vector<std::string> RegistrySubkeys(HKEY root, const std::string& path) {
  KeyLocation key;
  std::vector<std::string> names;
  // The result of the listing is not checked, as a key that cannot be located simply leaves the
  // list empty.
  if (Locate(root, path, &key, false)) zel_registry::ListSubkeys(key, &names);
  return names;
}

std::vector<RegistryValue> RegistryValues(HKEY root, const std::string& path) {
  KeyLocation key;
  std::vector<zel_registry::Value> values;
  std::vector<RegistryValue> out;
  if (Locate(root, path, &key, false)) zel_registry::ListValues(key, &values);
  for (const auto& v : values) out.push_back(FromStore(v));
  return out;
}

}  // namespace zel_control
