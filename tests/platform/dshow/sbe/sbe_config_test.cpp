// The stream buffer configuration: values kept in the object until a registry key is given,
// then in that key, where a second object handed the same key finds them; what it refuses.
#include <gtest/gtest.h>
#include <sbe.h>
#include <windows.h>

#include <filesystem>
#include <fstream>

#include "atlbase.h"
#include "control/dshow.h"
#include "control/registry.h"
#include "support/temp_dir.h"

namespace {

// Checks the stream buffer configuration object through its COM interfaces, with the registry
// directed into a temporary directory. NewConfig makes an object, which answers from its own
// values until Bind or SetHKEY hands it the fixture's one key; several objects can then share what
// is stored there. SetUp has to choose the registry directory before a test opens the key.
// TearDown closes the key, if one was opened, and restores the duration minimum, which would
// otherwise reach later tests. The tests' own COM pointers are locals, so they are released before
// CoUninitialize.
class SbeConfig : public testing::Test {
 protected:
  void SetUp() override {
    zel_control::SetRegistryDirectory((dir.path() / "registry").string());
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
  }
  void TearDown() override {
    if (key != nullptr) RegCloseKey(key);
    zel_control::SetStreamBufferMinimumSeconds(15);
    CoUninitialize();
  }
  ATL::CComPtr<IStreamBufferConfigure> NewConfig() {
    ATL::CComPtr<IStreamBufferConfigure> config;
    EXPECT_EQ(S_OK, config.CoCreateInstance(CLSID_StreamBufferConfig));
    return config;
  }
  // Stores the handle in the fixture, where TearDown closes it. Call it at most once in a test,
  // since a second call would overwrite the first handle; Bind checks for that.
  HKEY OpenKey() {
    EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\test\\StreamBuffer", 0, nullptr, 0,
                                             KEY_ALL_ACCESS, nullptr, &key, nullptr));
    return key;
  }
  // Hands `config` the key, opening it first when needed.
  void Bind(IStreamBufferConfigure* config) {
    ATL::CComQIPtr<IStreamBufferInitialize> init(config);
    ASSERT_NE(nullptr, init.p);
    ASSERT_EQ(S_OK, init->SetHKEY(key != nullptr ? key : OpenKey()));
  }
  static std::wstring Directory(IStreamBufferConfigure* config) {
    LPWSTR text = nullptr;
    EXPECT_EQ(S_OK, config->GetDirectory(&text));
    std::wstring out = text ? text : L"";
    // The text is the caller's to free, so it is copied into the string first. A null is harmless
    // here.
    CoTaskMemFree(text);
    return out;
  }

  zel_test::TempDir dir;
  HKEY key = nullptr;
};

TEST_F(SbeConfig, ValuesLiveInTheKeyAndASecondObjectFindsThem) {
  auto first = NewConfig();
  DWORD minFiles = 0, maxFiles = 0, seconds = 0;
  ASSERT_EQ(S_OK, first->GetBackingFileCount(&minFiles, &maxFiles));
  EXPECT_EQ(6u, minFiles);
  EXPECT_EQ(8u, maxFiles);
  ASSERT_EQ(S_OK, first->GetBackingFileDuration(&seconds));
  EXPECT_EQ(300u, seconds);
  EXPECT_FALSE(Directory(first).empty()) << "the temporary directory by default";

  Bind(first);
  const std::wstring buffer = dir.path().wstring();
  EXPECT_EQ(S_OK, first->SetDirectory(buffer.c_str()));
  EXPECT_EQ(S_OK, first->SetBackingFileCount(3, 7));
  EXPECT_EQ(S_OK, first->SetBackingFileDuration(300));

  auto second = NewConfig();
  // The key is open by now, so Bind hands over the same handle that the first object wrote
  // through.
  Bind(second);
  EXPECT_EQ(buffer, Directory(second));
  ASSERT_EQ(S_OK, second->GetBackingFileCount(&minFiles, &maxFiles));
  EXPECT_EQ(3u, minFiles);
  EXPECT_EQ(7u, maxFiles);
  ASSERT_EQ(S_OK, second->GetBackingFileDuration(&seconds));
  EXPECT_EQ(300u, seconds);

  // Not in the object alone: a third object without the key still has the defaults.
  auto third = NewConfig();
  ASSERT_EQ(S_OK, third->GetBackingFileCount(&minFiles, &maxFiles));
  EXPECT_EQ(8u, maxFiles);
}

TEST_F(SbeConfig, RefusesWhatCannotBeABuffer) {
  auto config = NewConfig();
  ATL::CComQIPtr<IStreamBufferInitialize> init(config);
  ASSERT_EQ(S_OK, init->SetHKEY(OpenKey()));
  // Accepted under the minimum of 15 seconds, and the value that the refusals further down must
  // leave in place.
  ASSERT_EQ(S_OK, config->SetBackingFileDuration(60));

  const std::filesystem::path file = dir / "plain.txt";
  // The stream is a temporary, so the file is written and closed by the end of this statement.
  std::ofstream(file) << "x";
  const std::wstring missing = (dir / "missing").wstring(), plain = file.wstring();
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), config->SetDirectory(missing.c_str()));
  EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), config->SetDirectory(plain.c_str()));
  EXPECT_EQ(E_POINTER, config->SetDirectory(nullptr));

  struct Count {
    DWORD minFiles, maxFiles;
    HRESULT hr;
  };
  // The minimum may be 0 but the maximum may not, and the minimum may not exceed it. The order
  // matters: 0..1 is the last accepted pair, and the two refusals after it must not disturb it.
  for (const Count& c : {Count{3, 7, S_OK}, Count{0, 1, S_OK}, Count{5, 4, E_INVALIDARG}, Count{0, 0, E_INVALIDARG}}) {
    EXPECT_EQ(c.hr, config->SetBackingFileCount(c.minFiles, c.maxFiles)) << c.minFiles << ".." << c.maxFiles;
  }
  DWORD minFiles = 0, maxFiles = 0;
  ASSERT_EQ(S_OK, config->GetBackingFileCount(&minFiles, &maxFiles));
  EXPECT_EQ(0u, minFiles) << "the last accepted pair stays";
  EXPECT_EQ(1u, maxFiles);

  EXPECT_EQ(E_INVALIDARG, config->SetBackingFileDuration(14));
  // Raising the minimum affects new calls only: 60 is now refused, yet the 60 stored earlier still
  // reads back. Exactly 100 is accepted, so the bound is inclusive.
  zel_control::SetStreamBufferMinimumSeconds(100);
  EXPECT_EQ(E_INVALIDARG, config->SetBackingFileDuration(60));
  DWORD seconds = 0;
  ASSERT_EQ(S_OK, config->GetBackingFileDuration(&seconds));
  EXPECT_EQ(60u, seconds) << "a refused duration changes nothing";
  EXPECT_EQ(S_OK, config->SetBackingFileDuration(100));
  EXPECT_EQ(E_POINTER, config->GetBackingFileDuration(nullptr));
  EXPECT_EQ(E_INVALIDARG, init->SetHKEY(nullptr));
}

// Values written by something else into the key: a count pair out of order, a value of the
// wrong type or a directory without terminator are read as what they can safely be.
TEST_F(SbeConfig, DamagedValuesInTheKeyFallBackToTheDefaults) {
  HKEY k = OpenKey();
  const DWORD minFiles = 9, maxFiles = 2;
  // With 9 as minimum and 2 as maximum the pair is dropped as a whole: the object answers 6 and 8,
  // neither swapping the two nor keeping one.
  RegSetValueExW(k, L"BackingFileCountMin", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&minFiles), 4);
  RegSetValueExW(k, L"BackingFileCountMax", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&maxFiles), 4);
  RegSetValueExW(k, L"BackingFileDuration", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"300"), 8);
  const wchar_t unterminated[3] = {L'a', L'b', L'c'};
  // Writes 6 bytes, three characters and no terminator, so the reader has to end the string by the
  // stored size.
  RegSetValueExW(k, L"Directory", 0, REG_SZ, reinterpret_cast<const BYTE*>(unterminated), sizeof(unterminated));

  auto config = NewConfig();
  Bind(config);
  DWORD lo = 0, hi = 0, seconds = 0;
  ASSERT_EQ(S_OK, config->GetBackingFileCount(&lo, &hi));
  EXPECT_EQ(6u, lo);
  EXPECT_EQ(8u, hi);
  ASSERT_EQ(S_OK, config->GetBackingFileDuration(&seconds));
  EXPECT_EQ(300u, seconds);
  EXPECT_EQ(L"abc", Directory(config));
}

}  // namespace
