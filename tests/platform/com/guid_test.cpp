/*
 * Converts GUIDs to text and back against one table of pairs, then tries the edges: lower-case
 * digits, a buffer one character short, malformed strings and newly created GUIDs. The tests share
 * only the constant kSample, and none of them initialises COM first.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

DEFINE_GUID(kSample, 0x0A1B2C3D, 0x4E5F, 0x6789, 0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89);

TEST(GuidTextTest, FormatsBracedUpperCaseAndRoundTrips) {
  const struct {
    GUID guid;
    const wchar_t* text;
  } cases[] = {
      {kSample, L"{0A1B2C3D-4E5F-6789-ABCD-EF0123456789}"},
      {GUID_NULL, L"{00000000-0000-0000-0000-000000000000}"},
      {IID_IUnknown, L"{00000000-0000-0000-C000-000000000046}"},
      {IID_ISequentialStream, L"{0C733A30-2A1C-11CE-ADE5-00AA0044773D}"},
  };
  for (const auto& c : cases) {
    // The text takes 38 characters (32 hex digits, 4 dashes, 2 braces); the 39th is the
    // terminating null, which the returned count includes.
    OLECHAR buffer[39];
    EXPECT_EQ(39, StringFromGUID2(c.guid, buffer, 39));
    EXPECT_STREQ(c.text, buffer);

    LPOLESTR allocated = nullptr;
    ASSERT_EQ(S_OK, StringFromCLSID(c.guid, &allocated));
    EXPECT_STREQ(c.text, allocated);
    CoTaskMemFree(allocated);

    CLSID parsed;
    ASSERT_EQ(S_OK, CLSIDFromString(c.text, &parsed));
    EXPECT_TRUE(IsEqualGUID(c.guid, parsed));
    IID iid;
    ASSERT_EQ(S_OK, IIDFromString(c.text, &iid));
    EXPECT_TRUE(IsEqualGUID(c.guid, iid));
  }
}

TEST(GuidTextTest, AcceptsLowerCaseHex) {
  CLSID parsed;
  ASSERT_EQ(S_OK, CLSIDFromString(L"{0a1b2c3d-4e5f-6789-abcd-ef0123456789}", &parsed));
  EXPECT_TRUE(IsEqualGUID(kSample, parsed));
}

TEST(GuidTextTest, TooSmallBufferWritesNothing) {
  // Room for the 38 characters but not for the terminator, so the call answers 0.
  OLECHAR buffer[38] = {L'x'};
  EXPECT_EQ(0, StringFromGUID2(kSample, buffer, 38));
}

TEST(GuidTextTest, RejectsMalformedText) {
  const wchar_t* bad[] = {
      L"",
      L"0A1B2C3D-4E5F-6789-ABCD-EF0123456789",     // no braces
      L"{0A1B2C3D-4E5F-6789-ABCD-EF012345678}",    // one digit short
      L"{0A1B2C3D-4E5F-6789-ABCD-EF01234567890}",  // one digit long
      L"{0A1B2C3D-4E5F-6789-ABCD-EF0123456789}x",  // trailing text
      L"{0A1B2C3D4E5F-6789-ABCD-EF0123456789-}",   // dash misplaced
      L"{0A1B2C3D-4E5F-6789-ABCD-EF012345678G}",   // not hex
      L"{0A1B2C3D-4E5F-6789-AB D-EF0123456789}",   // blank inside
      L"(0A1B2C3D-4E5F-6789-ABCD-EF0123456789)",   // wrong brackets
  };
  for (const wchar_t* text : bad) {
    SCOPED_TRACE(testing::Message() << "text: " << ::testing::PrintToString(std::wstring(text)));
    // Starting from a non-null value shows that the failing call itself wrote GUID_NULL.
    CLSID clsid = kSample;
    EXPECT_EQ(CO_E_CLASSSTRING, CLSIDFromString(text, &clsid));
    EXPECT_TRUE(IsEqualGUID(GUID_NULL, clsid));
    IID iid = kSample;
    // The same bad text gives a different error here than from CLSIDFromString, so callers can't
    // share one check.
    EXPECT_EQ(E_INVALIDARG, IIDFromString(text, &iid));
    EXPECT_TRUE(IsEqualGUID(GUID_NULL, iid));
  }
  EXPECT_EQ(E_INVALIDARG, CLSIDFromString(L"{0A1B2C3D-4E5F-6789-ABCD-EF0123456789}", nullptr));
}

TEST(GuidTextTest, CreatedGuidsAreDistinctVersionFour) {
  std::set<std::wstring> seen;
  for (int i = 0; i < 64; ++i) {
    GUID g;
    ASSERT_EQ(S_OK, CoCreateGuid(&g));
    // The version is the top four bits of Data3, so version 4 reads 0x4xxx.
    EXPECT_EQ(0x4000, g.Data3 & 0xF000);
    // The variant is the top two bits, binary 10, which allows 0x80 to 0xBF in this byte.
    EXPECT_EQ(0x80, g.Data4[0] & 0xC0);
    OLECHAR text[39];
    StringFromGUID2(g, text, 39);
    // insert reports false in second when the text is already in the set, so a repeated GUID fails
    // here.
    EXPECT_TRUE(seen.insert(text).second);
  }
}

}  // namespace
