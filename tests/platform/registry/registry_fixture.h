// A registry store of its own for every test, and small helpers over the ANSI functions.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "control/registry.h"
#include "support/temp_dir.h"

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { zel_control::SetRegistryDirectory((dir_ / "registry").string()); }
  void TearDown() override { zel_control::SetRegistryDirectory((dir_ / "after").string()); }

  std::filesystem::path StoreDir() const { return dir_ / "registry"; }

  // Creates root\path with full access; fails the test when it cannot.
  HKEY Create(HKEY root, const char* path) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS)
        << path;
    return key;
  }

  static LONG SetBytes(HKEY key, const char* name, DWORD type, const std::vector<BYTE>& data) {
    return RegSetValueExA(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
  }

  // The whole value through the ANSI query: type and bytes; the error when it fails.
  static LONG Get(HKEY key, const char* name, DWORD* type, std::vector<BYTE>* data) {
    DWORD size = 0;
    LONG err = RegQueryValueExA(key, name, nullptr, type, nullptr, &size);
    if (err != ERROR_SUCCESS) return err;
    data->assign(size, 0);
    return RegQueryValueExA(key, name, nullptr, type, data->data(), &size);
  }

  zel_test::TempDir dir_;
};

inline std::vector<BYTE> Bytes(const std::string& s) { return std::vector<BYTE>(s.begin(), s.end()); }
inline std::vector<BYTE> Sz(const std::string& s) {
  std::vector<BYTE> b(s.begin(), s.end());
  b.push_back(0);
  return b;
}
