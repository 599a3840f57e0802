// The bounded string functions: the same cases pass against the platform's strsafe.h and, in
// the Windows build under Wine, against the SDK's.
#include <gtest/gtest.h>
#include <windows.h>
#include <strsafe.h>

#include <string>

namespace {

// Checks that the bounded copy and printf calls cut text to the destination size, terminate it and
// report the cut in the HRESULT. The copy cases are rows run through one parameterised test; a
// size of 0 and formatting have tests of their own.
struct CopyCase {
  const char* name;
  size_t capacity;      // destination size in characters, NUL included
  const WCHAR* source;
  HRESULT result;
  std::wstring stored;  // what the destination holds afterwards
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of its raw
// bytes.
void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

class StrSafeCopy : public testing::TestWithParam<CopyCase> {};

TEST_P(StrSafeCopy, CutsToTheBufferAndAlwaysTerminates) {
  const CopyCase& c = GetParam();
  WCHAR buffer[16];
  // The filler holds no NUL, so the string compared below ends where the call put one.
  for (WCHAR& w : buffer) w = L'#';
  EXPECT_EQ(StringCchCopyW(buffer, c.capacity, c.source), c.result);
  EXPECT_EQ(std::wstring(buffer), c.stored);
}

// "none" takes five characters with its NUL: size 5 holds it, size 4 keeps "non".
INSTANTIATE_TEST_SUITE_P(Cases, StrSafeCopy,
                         testing::Values(CopyCase{"fits", 16, L"none", S_OK, L"none"},
                                         CopyCase{"exactly_fits", 5, L"none", S_OK, L"none"},
                                         CopyCase{"one_too_long", 4, L"none", STRSAFE_E_INSUFFICIENT_BUFFER, L"non"},
                                         CopyCase{"only_the_nul", 1, L"none", STRSAFE_E_INSUFFICIENT_BUFFER, L""}));

TEST(StrSafe, AZeroSizedDestinationIsAnInvalidParameterAndStaysUntouched) {
  WCHAR buffer[2] = {L'#', L'\0'};
  EXPECT_EQ(StringCchCopyW(buffer, 0, L"x"), STRSAFE_E_INVALID_PARAMETER);
  EXPECT_EQ(StringCchPrintfW(buffer, 0, L"%d", 1), STRSAFE_E_INVALID_PARAMETER);
  EXPECT_EQ(buffer[0], L'#');
}

TEST(StrSafe, PrintfFormatsAndCutsLikeCopy) {
  WCHAR name[32];
  EXPECT_EQ(StringCchPrintfW(name, 32, L"%ls%i", L"VMR Input", 3), S_OK);
  EXPECT_EQ(std::wstring(name), L"VMR Input3");
  // The * takes the width from the arguments, so 1234 is padded to 16 digits.
  EXPECT_EQ(StringCchPrintfW(name, 32, L"FilterGraph %0*llx", 16, 0x1234ULL), S_OK);
  EXPECT_EQ(std::wstring(name), L"FilterGraph 0000000000001234");
  WCHAR small[6];
  // The full text has 11 characters; size 6 leaves room for five and the NUL.
  EXPECT_EQ(StringCchPrintfW(small, 6, L"%ls%i", L"VMR Input", 12), STRSAFE_E_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::wstring(small), L"VMR I");
}

}  // namespace
