// Environment variables through the Win32 calls.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

// Sets one variable through the wide call, reads it back through the wide and narrow calls to
// compare their lengths, then deletes it and tries an invalid name.
TEST(KernelEnvironment, SetGetSizeQueryAndDelete) {
  ASSERT_TRUE(SetEnvironmentVariableW(L"ZEL_KERNEL_TEST_VAR", L"caf\u00e9"));
  wchar_t wide[16];
  EXPECT_EQ(GetEnvironmentVariableW(L"ZEL_KERNEL_TEST_VAR", wide, 16), 4u);
  EXPECT_STREQ(wide, L"caf\u00e9");

  char narrow[16];
  EXPECT_EQ(GetEnvironmentVariableA("ZEL_KERNEL_TEST_VAR", narrow, 16), 5u) << "UTF-8 bytes";
  // The value takes 5 bytes and its terminator one more, so a buffer of 5 falls one short.
  EXPECT_EQ(GetEnvironmentVariableA("ZEL_KERNEL_TEST_VAR", narrow, 5), 6u) << "too small: size with terminator";

  ASSERT_TRUE(SetEnvironmentVariableA("ZEL_KERNEL_TEST_VAR", nullptr));
  EXPECT_EQ(GetEnvironmentVariableA("ZEL_KERNEL_TEST_VAR", narrow, 16), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
  EXPECT_FALSE(SetEnvironmentVariableA("BAD=NAME", "x"));
}

}  // namespace
