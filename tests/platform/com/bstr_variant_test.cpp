/*
 * Checks the BSTR functions, copying, clearing and converting VARIANTs, and one-dimensional
 * SAFEARRAYs. Ownership runs through all of it: a copy gets its own string, array or object
 * reference, so clearing the source must leave the copy usable. The conversion table drives
 * VariantChangeType through one loop that fills a source, converts it and reads back the field
 * that matches the target type.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "com_test_support.h"

namespace {

TEST(BstrTest, LengthsPrefixAndEmbeddedNul) {
  const wchar_t withNul[] = {L'a', L'\0', L'b', L'c'};
  // The length counts the embedded NUL; SysAllocString would stop at it and keep one character.
  BSTR s = SysAllocStringLen(withNul, 4);
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(4u, SysStringLen(s));
  EXPECT_EQ(4u * sizeof(WCHAR), SysStringByteLen(s));
  // The byte length sits just before the characters; a NUL follows the last one.
  DWORD prefix;
  // Copying the prefix out with memcpy avoids reading it through a pointer of another type.
  std::memcpy(&prefix, reinterpret_cast<const char*>(s) - sizeof(DWORD), sizeof(DWORD));
  EXPECT_EQ(4u * sizeof(WCHAR), prefix);
  EXPECT_EQ(0, std::wmemcmp(withNul, s, 4));
  EXPECT_EQ(L'\0', s[4]);
  SysFreeString(s);

  s = SysAllocString(L"hello");
  EXPECT_EQ(5u, SysStringLen(s));
  EXPECT_STREQ(L"hello", s);
  // The new text has to be taken before the old block goes, since s + 1 points into it. The call
  // also updates s, so earlier copies of the pointer are no longer valid.
  ASSERT_TRUE(SysReAllocString(&s, s + 1));  // source inside the old string
  EXPECT_STREQ(L"ello", s);
  EXPECT_EQ(4u, SysStringLen(s));
  SysFreeString(s);

  // Byte lengths need not be whole characters.
  s = SysAllocStringByteLen("abc", 3);
  EXPECT_EQ(3u, SysStringByteLen(s));
  // The character count is the byte count divided by the size of WCHAR, rounded down. Three bytes
  // giving 0 means that WCHAR is four bytes wide here.
  EXPECT_EQ(0u, SysStringLen(s));
  EXPECT_EQ(0, std::memcmp("abc", s, 3));
  SysFreeString(s);

  // Null text gives a null BSTR, which the length and free functions accept. Empty text gives a
  // real allocation of length 0, which still has to be freed.
  EXPECT_EQ(nullptr, SysAllocString(nullptr));
  EXPECT_EQ(0u, SysStringLen(nullptr));
  EXPECT_EQ(0u, SysStringByteLen(nullptr));
  SysFreeString(nullptr);
  BSTR empty = SysAllocString(L"");
  ASSERT_NE(nullptr, empty);
  EXPECT_EQ(0u, SysStringLen(empty));
  SysFreeString(empty);
}

TEST(VariantTest, CopyDuplicatesStringsAndReferences) {
  VARIANT src, dst;
  // Both need VariantInit before use: VariantCopy clears its destination first and would otherwise
  // act on an undefined type.
  VariantInit(&src);
  VariantInit(&dst);
  V_VT(&src) = VT_BSTR;
  V_BSTR(&src) = SysAllocString(L"text");
  ASSERT_EQ(S_OK, VariantCopy(&dst, &src));
  EXPECT_EQ(VT_BSTR, V_VT(&dst));
  EXPECT_NE(V_BSTR(&src), V_BSTR(&dst));
  EXPECT_STREQ(L"text", V_BSTR(&dst));
  EXPECT_EQ(S_OK, VariantClear(&src));
  EXPECT_EQ(VT_EMPTY, V_VT(&src));
  EXPECT_STREQ(L"text", V_BSTR(&dst));

  // Copying over a VARIANT clears what it held; copying an object adds a reference.
  auto* probe = new com_test::Probe;
  // VariantClear left src empty, so its fields can be overwritten without losing a string. src now
  // owns the probe's creation reference, because GetUnknown adds none: the count is 1, the copy
  // makes it 2, and the two clears bring it to 1 and then 0.
  V_VT(&src) = VT_UNKNOWN;
  V_UNKNOWN(&src) = probe->GetUnknown();
  ASSERT_EQ(S_OK, VariantCopy(&dst, &src));
  EXPECT_EQ(VT_UNKNOWN, V_VT(&dst));
  EXPECT_EQ(2u, probe->Refs());
  EXPECT_EQ(S_OK, VariantClear(&dst));
  EXPECT_EQ(1u, probe->Refs());
  EXPECT_EQ(S_OK, VariantClear(&src));  // releases the creation reference

  // src owns nothing at this point, so overwriting the type loses no resource.
  V_VT(&src) = 0x7F;  // not a VARIANT type
  EXPECT_EQ(DISP_E_BADVARTYPE, VariantClear(&src));
  EXPECT_EQ(DISP_E_BADVARTYPE, VariantCopy(&dst, &src));
}

TEST(VariantTest, ChangeTypeTable) {
  // A row fills only the source field that matches fromType and the result field that matches its
  // target type; the other fields are zero or null. Rows that expect a failure have no result to
  // compare.
  struct Case {
    VARTYPE fromType;
    LONGLONG fromInt;       // for integer and boolean sources
    double fromReal;        // for VT_R8 sources
    const wchar_t* fromText;  // for VT_BSTR sources
    USHORT flags;
    VARTYPE to;
    HRESULT expected;
    LONGLONG toInt;           // integer and boolean results
    const wchar_t* toText;    // VT_BSTR results
  };
  // Many rows sit on a limit: 4294967295 is the largest VT_UI4 value and 4294967296 is one too
  // many, while -32768 still fits VT_I2 and 32768 does not. Halves go to the even neighbour, so
  // "2.5" gives 2, "3.5" gives 4 and -2.5 gives -2. VARIANT_TRUE is -1, which is why it converts
  // to the number -1 and the text "-1" unless VARIANT_ALPHABOOL asks for a word.
  const Case cases[] = {
      {VT_BSTR, 0, 0, L"42", 0, VT_I4, S_OK, 42, nullptr},
      {VT_BSTR, 0, 0, L" -17 ", 0, VT_I4, S_OK, -17, nullptr},
      {VT_BSTR, 0, 0, L"2.5", 0, VT_I4, S_OK, 2, nullptr},  // half to even
      {VT_BSTR, 0, 0, L"3.5", 0, VT_I4, S_OK, 4, nullptr},
      {VT_BSTR, 0, 0, L"4294967295", 0, VT_UI4, S_OK, 4294967295LL, nullptr},
      {VT_BSTR, 0, 0, L"4294967296", 0, VT_UI4, DISP_E_OVERFLOW, 0, nullptr},
      {VT_BSTR, 0, 0, L"-1", 0, VT_UI4, DISP_E_OVERFLOW, 0, nullptr},
      {VT_BSTR, 0, 0, L"32768", 0, VT_I2, DISP_E_OVERFLOW, 0, nullptr},
      {VT_BSTR, 0, 0, L"-32768", 0, VT_I2, S_OK, -32768, nullptr},
      {VT_BSTR, 0, 0, L"12abc", 0, VT_I4, DISP_E_TYPEMISMATCH, 0, nullptr},
      {VT_BSTR, 0, 0, L"", 0, VT_I4, DISP_E_TYPEMISMATCH, 0, nullptr},
      {VT_BSTR, 0, 0, L"True", 0, VT_BOOL, S_OK, VARIANT_TRUE, nullptr},
      {VT_BSTR, 0, 0, L"false", 0, VT_BOOL, S_OK, VARIANT_FALSE, nullptr},
      {VT_BSTR, 0, 0, L"7", 0, VT_BOOL, S_OK, VARIANT_TRUE, nullptr},
      {VT_BSTR, 0, 0, L"maybe", 0, VT_BOOL, DISP_E_TYPEMISMATCH, 0, nullptr},
      {VT_I4, -123, 0, nullptr, 0, VT_BSTR, S_OK, 0, L"-123"},
      {VT_UI4, 4000000000LL, 0, nullptr, 0, VT_BSTR, S_OK, 0, L"4000000000"},
      {VT_I2, 7, 0, nullptr, 0, VT_BSTR, S_OK, 0, L"7"},
      {VT_R8, 0, 1.5, nullptr, 0, VT_BSTR, S_OK, 0, L"1.5"},
      {VT_R8, 0, 0.1, nullptr, 0, VT_BSTR, S_OK, 0, L"0.1"},
      {VT_BOOL, VARIANT_TRUE, 0, nullptr, 0, VT_BSTR, S_OK, 0, L"-1"},
      {VT_BOOL, VARIANT_TRUE, 0, nullptr, VARIANT_ALPHABOOL, VT_BSTR, S_OK, 0, L"True"},
      {VT_BOOL, VARIANT_FALSE, 0, nullptr, VARIANT_ALPHABOOL, VT_BSTR, S_OK, 0, L"False"},
      {VT_BOOL, VARIANT_TRUE, 0, nullptr, 0, VT_I4, S_OK, -1, nullptr},
      {VT_I4, 5, 0, nullptr, 0, VT_BOOL, S_OK, VARIANT_TRUE, nullptr},
      {VT_I4, 0, 0, nullptr, 0, VT_BOOL, S_OK, VARIANT_FALSE, nullptr},
      {VT_I4, 70000, 0, nullptr, 0, VT_I2, DISP_E_OVERFLOW, 0, nullptr},
      {VT_I4, -1, 0, nullptr, 0, VT_UI4, DISP_E_OVERFLOW, 0, nullptr},
      {VT_UI4, 4294967295LL, 0, nullptr, 0, VT_I4, DISP_E_OVERFLOW, 0, nullptr},
      {VT_R8, 0, -2.5, nullptr, 0, VT_I4, S_OK, -2, nullptr},
      {VT_R8, 0, 3e10, nullptr, 0, VT_I4, DISP_E_OVERFLOW, 0, nullptr},
      {VT_EMPTY, 0, 0, nullptr, 0, VT_I4, S_OK, 0, nullptr},
      {VT_EMPTY, 0, 0, nullptr, 0, VT_BSTR, S_OK, 0, L""},
      {VT_NULL, 0, 0, nullptr, 0, VT_I4, DISP_E_TYPEMISMATCH, 0, nullptr},
  };
  for (const Case& c : cases) {
    VARIANT src, dst;
    VariantInit(&src);
    VariantInit(&dst);
    V_VT(&src) = c.fromType;
    switch (c.fromType) {
      case VT_BSTR: V_BSTR(&src) = SysAllocString(c.fromText); break;
      case VT_R8: V_R8(&src) = c.fromReal; break;
      case VT_I2: V_I2(&src) = static_cast<SHORT>(c.fromInt); break;
      case VT_BOOL: V_BOOL(&src) = static_cast<VARIANT_BOOL>(c.fromInt); break;
      case VT_I4: V_I4(&src) = static_cast<LONG>(c.fromInt); break;
      case VT_UI4: V_UI4(&src) = static_cast<ULONG>(c.fromInt); break;
      // VT_EMPTY and VT_NULL carry no value, so setting the type is enough.
      default: break;
    }
    SCOPED_TRACE(testing::Message() << "from vt " << c.fromType << " (" << c.fromInt << ", " << c.fromReal << ", "
                                    << (c.fromText ? testing::PrintToString(std::wstring(c.fromText)) : "") << ") to vt "
                                    << c.to);
    // Stops the test on a mismatch, because the checks below read a union field that is only
    // meaningful after the expected outcome.
    ASSERT_EQ(c.expected, VariantChangeType(&dst, &src, c.flags, c.to));
    if (SUCCEEDED(c.expected)) {
      EXPECT_EQ(c.to, V_VT(&dst));
      switch (c.to) {
        case VT_I4: EXPECT_EQ(c.toInt, V_I4(&dst)); break;
        case VT_UI4: EXPECT_EQ(static_cast<ULONG>(c.toInt), V_UI4(&dst)); break;
        case VT_I2: EXPECT_EQ(c.toInt, V_I2(&dst)); break;
        case VT_BOOL: EXPECT_EQ(c.toInt, V_BOOL(&dst)); break;
        // The result is built from its stored length, so characters after an embedded NUL would
        // also be compared.
        case VT_BSTR: EXPECT_EQ(std::wstring(c.toText), std::wstring(V_BSTR(&dst), SysStringLen(V_BSTR(&dst)))); break;
        default: break;
      }
    } else {
      // dst started as VT_EMPTY, so finding that type again shows that nothing was written.
      EXPECT_EQ(VT_EMPTY, V_VT(&dst)) << "a failed conversion leaves the destination alone";
    }
    VariantClear(&src);
    VariantClear(&dst);
  }
}

TEST(VariantTest, ChangeTypeInPlaceReplacesTheString) {
  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_BSTR;
  V_BSTR(&v) = SysAllocString(L"1234");
  // Source and destination are the same VARIANT, so the number has to be worked out before the old
  // string is released.
  ASSERT_EQ(S_OK, VariantChangeType(&v, &v, 0, VT_I4));
  EXPECT_EQ(VT_I4, V_VT(&v));
  EXPECT_EQ(1234, V_I4(&v));
  ASSERT_EQ(S_OK, VariantChangeType(&v, &v, 0, VT_BSTR));
  EXPECT_STREQ(L"1234", V_BSTR(&v));
  VariantClear(&v);
}

TEST(SafeArrayTest, VectorOfStringsOwnsItsElements) {
  // The arguments are the lower bound and the number of elements, so the valid indexes run from 1
  // to 1 + 3 - 1 = 3.
  SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 1, 3);
  ASSERT_NE(nullptr, psa);
  LONG lo = 0, hi = 0;
  EXPECT_EQ(S_OK, SafeArrayGetLBound(psa, 1, &lo));
  EXPECT_EQ(S_OK, SafeArrayGetUBound(psa, 1, &hi));
  EXPECT_EQ(1, lo);
  EXPECT_EQ(3, hi);
  BSTR word = SysAllocString(L"two");
  LONG index = 2;
  EXPECT_EQ(S_OK, SafeArrayPutElement(psa, &index, word));
  SysFreeString(word);  // the array keeps its own copy
  index = 4;
  EXPECT_EQ(DISP_E_BADINDEX, SafeArrayPutElement(psa, &index, word));

  VARIANT v;
  VariantInit(&v);
  V_VT(&v) = VT_ARRAY | VT_BSTR;
  // From here v owns the array, and clearing v destroys it; psa must not be destroyed separately.
  V_ARRAY(&v) = psa;
  VARIANT copy;
  VariantInit(&copy);
  ASSERT_EQ(S_OK, VariantCopy(&copy, &v));
  EXPECT_NE(V_ARRAY(&v), V_ARRAY(&copy));
  EXPECT_EQ(S_OK, VariantClear(&v));
  BSTR got = nullptr;
  index = 2;
  // The element comes back as a fresh BSTR that the caller frees. Reading it after v was cleared
  // shows that the copied array has its own strings.
  ASSERT_EQ(S_OK, SafeArrayGetElement(V_ARRAY(&copy), &index, &got));
  EXPECT_STREQ(L"two", got);
  SysFreeString(got);

  void* data = nullptr;
  // Access locks the array, and a locked array refuses destruction. The matching
  // SafeArrayUnaccessData must come before VariantClear, which has to destroy the array.
  ASSERT_EQ(S_OK, SafeArrayAccessData(V_ARRAY(&copy), &data));
  EXPECT_EQ(DISP_E_ARRAYISLOCKED, SafeArrayDestroy(V_ARRAY(&copy)));
  EXPECT_EQ(S_OK, SafeArrayUnaccessData(V_ARRAY(&copy)));
  EXPECT_EQ(S_OK, VariantClear(&copy));
}

}  // namespace
