// The outside DV decoder's "dvsd" switch in the current user's registry, cleared before a DV
// stream is rendered.
#include "graph/dv_support.h"

#include <gtest/gtest.h>

#include "control/registry.h"
#include "support/temp_dir.h"

namespace {

const char kKey[] = "Software\\GNU\\ffdshow";

TEST(DisableFfdshowForDV, ClearsASetSwitchAndLeavesEverythingElse) {
  zel_test::TempDir dir;
  zel_control::SetRegistryDirectory((dir / "registry").string());

  EXPECT_FALSE(DisableFfdshowForDV()) << "no key to open";
  EXPECT_FALSE(zel_control::RegistryKeyExists(HKEY_CURRENT_USER, kKey)) << "nothing is created";

  ASSERT_TRUE(zel_control::SeedRegistryKey(HKEY_CURRENT_USER, kKey));
  EXPECT_TRUE(DisableFfdshowForDV()) << "no value: nothing to clear";
  EXPECT_FALSE(zel_control::ReadRegistryValue(HKEY_CURRENT_USER, kKey, "dvsd").has_value());

  ASSERT_TRUE(zel_control::SeedRegistryDword(HKEY_CURRENT_USER, kKey, "dvsd", 7));
  ASSERT_TRUE(zel_control::SeedRegistryDword(HKEY_CURRENT_USER, kKey, "mpg2", 1));
  EXPECT_TRUE(DisableFfdshowForDV());
  auto dvsd = zel_control::ReadRegistryValue(HKEY_CURRENT_USER, kKey, "dvsd");
  ASSERT_TRUE(dvsd.has_value());
  EXPECT_EQ(dvsd->type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(dvsd->Dword(), 0u);
  EXPECT_EQ(zel_control::ReadRegistryValue(HKEY_CURRENT_USER, kKey, "mpg2")->Dword(), 1u) << "other formats stay";

  // A hive that refuses writes: the switch stays on and the call says so.
  ASSERT_TRUE(zel_control::SeedRegistryDword(HKEY_CURRENT_USER, kKey, "dvsd", 1));
  zel_control::SetRegistryRootReadOnly(HKEY_CURRENT_USER, true);
  EXPECT_FALSE(DisableFfdshowForDV());
  zel_control::SetRegistryRootReadOnly(HKEY_CURRENT_USER, false);
  EXPECT_EQ(zel_control::ReadRegistryValue(HKEY_CURRENT_USER, kKey, "dvsd")->Dword(), 1u);
}

}  // namespace
