/*
 * Exercises the ATL smart pointers, the BSTR and VARIANT wrappers and the string conversion
 * helpers on top of the platform's COM functions. The pointer tests read the reference count from
 * Probe after each step, so every expected number depends on the steps before it, and the live
 * object count shows when an object is really destroyed. The conversion tests compare against
 * UTF-8 byte sequences.
 */
#include "com_test_support.h"

#include <atlbase.h>
#include <atlconv.h>

#include <cstring>
#include <string>

namespace {

using com_test::Probe;

TEST(CComPtrTest, CountsReferences) {
  auto* probe = new Probe;  // one reference, ours
  IPersist* raw = probe;
  {
    CComPtr<IPersist> a(raw);
    EXPECT_EQ(2u, probe->Refs());
    CComPtr<IPersist> b = a;
    EXPECT_EQ(3u, probe->Refs());
    // A move hands over b's reference, so the count stays at 3 and b becomes null.
    CComPtr<IPersist> c = std::move(b);
    EXPECT_EQ(3u, probe->Refs());
    EXPECT_FALSE(b);
    c = nullptr;
    EXPECT_EQ(2u, probe->Refs());
    c = raw;
    c = raw;  // self-assignment keeps one reference
    EXPECT_EQ(3u, probe->Refs());

    IPersist* copy = nullptr;
    // CopyTo adds a reference for the caller, who has to release it: 3 to 4, then back to 3.
    EXPECT_EQ(S_OK, a.CopyTo(&copy));
    EXPECT_EQ(4u, probe->Refs());
    copy->Release();

    CComPtr<IUnknown> unknown;
    EXPECT_EQ(S_OK, a.QueryInterface(&unknown));
    EXPECT_EQ(4u, probe->Refs());
    EXPECT_TRUE(a.IsEqualObject(unknown));
    CComPtr<IStream> stream;
    EXPECT_EQ(E_NOINTERFACE, a.QueryInterface(&stream));
    EXPECT_FALSE(stream);
  }
  // At scope end a, c and unknown each drop one reference, 4 - 3 = 1, which leaves the one from
  // new.
  EXPECT_EQ(1u, probe->Refs());

  CComPtr<IPersist> owner;
  owner.Attach(raw);  // takes over our reference
  EXPECT_EQ(1u, probe->Refs());
  IPersist* detached = owner.Detach();
  EXPECT_EQ(nullptr, owner.p);
  EXPECT_EQ(1u, probe->Refs());
  // Read before the last Release, because that call destroys the object and probe and raw dangle
  // afterwards.
  const long live = zel_control::LiveComObjectCount();
  detached->Release();
  EXPECT_EQ(live - 1, zel_control::LiveComObjectCount());
}

TEST(CComPtrTest, OutParameterAndRelease) {
  CComPtr<IMoniker> moniker;
  ASSERT_EQ(S_OK, CreateItemMoniker(L"!", L"x", &moniker));
  ASSERT_TRUE(moniker);
  const long live = zel_control::LiveComObjectCount();
  // Called with a dot, this is the wrapper's own Release, which also sets the held pointer to
  // null.
  moniker.Release();
  EXPECT_FALSE(moniker);
  EXPECT_EQ(live - 1, zel_control::LiveComObjectCount());
}

TEST(CComQIPtrTest, QueriesOnConstructionAndAssignment) {
  CComPtr<IUnknown> unknown;
  // GetUnknown adds no reference, so Attach takes over the one from new and the count starts at 1.
  unknown.Attach((new Probe)->GetUnknown());
  auto* probe = static_cast<Probe*>(static_cast<IPersist*>(unknown.p));
  {
    CComQIPtr<IPersist> persist(unknown);
    ASSERT_TRUE(persist);
    EXPECT_EQ(2u, probe->Refs());
    CComQIPtr<IStream> stream(unknown);
    EXPECT_FALSE(stream) << "the object lacks IStream";
    EXPECT_EQ(2u, probe->Refs());
    CComQIPtr<IPersist> same(persist.p);  // same type: just a reference
    EXPECT_EQ(3u, probe->Refs());
    // The new reference replaces the old one held by same, so the count stays at 3.
    same = unknown.p;
    EXPECT_EQ(3u, probe->Refs());
    same = static_cast<IUnknown*>(nullptr);
    EXPECT_EQ(2u, probe->Refs());
  }
  EXPECT_EQ(1u, probe->Refs());
}

TEST(CComBSTRTest, AppendCopyAndCompare) {
  CComBSTR s(L"Filter");
  s.Append(L' ');
  s.Append("Graph");
  s += L" 1";
  // 6 for "Filter", 1 for the space, 5 for "Graph" and 2 for " 1" make 14.
  EXPECT_EQ(14u, s.Length());
  EXPECT_TRUE(s == L"Filter Graph 1");
  BSTR copy = s.Copy();
  EXPECT_NE(copy, s.m_str);
  EXPECT_STREQ(L"Filter Graph 1", copy);
  SysFreeString(copy);
  s.ToUpper();
  EXPECT_STREQ(L"FILTER GRAPH 1", static_cast<BSTR>(s));

  const wchar_t withNul[] = {L'a', L'\0', L'b'};
  // The length is passed explicitly; a search for the terminator would stop after the first
  // character.
  CComBSTR nul(3, withNul);
  EXPECT_EQ(3u, nul.Length());
  CComBSTR nulCopy(nul);
  EXPECT_EQ(3u, nulCopy.Length()) << "copies keep embedded NULs";
  EXPECT_TRUE(nul == nulCopy);

  CComBSTR empty;
  EXPECT_TRUE(!empty);
  EXPECT_EQ(0u, empty.Length());
  // A default CComBSTR holds a null BSTR, which has to compare equal to empty text.
  EXPECT_TRUE(empty == static_cast<LPCOLESTR>(L""));
  CComBSTR guid(IID_IUnknown);
  EXPECT_STREQ(L"{00000000-0000-0000-C000-000000000046}", guid.m_str);
}

TEST(CComVariantTest, HoldsAndClearsValues) {
  CComVariant text(L"abc");
  EXPECT_EQ(VT_BSTR, text.vt);
  CComVariant copy(text);
  EXPECT_NE(copy.bstrVal, text.bstrVal);
  EXPECT_TRUE(copy == text);
  CComVariant number(42);
  EXPECT_EQ(VT_I4, number.vt);
  EXPECT_EQ(S_OK, number.ChangeType(VT_BSTR));
  EXPECT_STREQ(L"42", number.bstrVal);
  // The VARIANT type follows the C++ argument type: LONGLONG gives VT_I8, where the int above gave
  // VT_I4.
  CComVariant wide(static_cast<LONGLONG>(1) << 40);
  EXPECT_EQ(VT_I8, wide.vt);

  auto* probe = new Probe;
  {
    CComVariant object(probe->GetUnknown());
    EXPECT_EQ(2u, probe->Refs());
    // Assigning a number first clears the held object, which takes the count from 2 to 1.
    object = 5;
    EXPECT_EQ(1u, probe->Refs());
  }
  probe->Release();
}

TEST(AtlConvTest, ConvertsNonAsciiTextThroughUtf8) {
  const wchar_t* wide = L"Gr\u00fc\u00dfe \u65e5\u672c \U0001F3A5";
  // The literal is split before the "e" because a hex escape takes in every hex digit that follows
  // it.
  const char* utf8 = "Gr\xc3\xbc\xc3\x9f" "e \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x8e\xa5";
  CW2A narrow(wide);
  EXPECT_STREQ(utf8, static_cast<LPSTR>(narrow));
  CA2W back(utf8);
  EXPECT_STREQ(wide, static_cast<LPWSTR>(back));
  CW2A none(static_cast<LPCWSTR>(nullptr));
  EXPECT_EQ(nullptr, static_cast<LPSTR>(none));

  CT2W fromT(TEXT("plain"));
  EXPECT_STREQ(L"plain", static_cast<LPWSTR>(fromT));
  CW2T toT(L"plain");
  // Six units cover the five letters and the terminator.
  EXPECT_EQ(0, std::memcmp(TEXT("plain"), static_cast<LPTSTR>(toT), 6 * sizeof(TCHAR)));
}

TEST(AtlConvTest, ConversionMacrosLiveUntilScopeEnd) {
  // Declares what the conversion macros below use, so it has to come first in the scope.
  USES_CONVERSION;
  LPSTR first = W2A(L"\u00e9t\u00e9");
  LPWSTR second = A2W("caf\xc3\xa9");
  LPSTR third = OLE2A(L"x");
  // All three results are still valid here, after the expressions that made them.
  EXPECT_STREQ("\xc3\xa9t\xc3\xa9", first);
  EXPECT_STREQ(L"caf\u00e9", second);
  EXPECT_STREQ("x", third);
  const wchar_t* same = L"same";
  // No conversion is needed between equal types, so the very same pointer comes back.
  EXPECT_EQ(same, OLE2W(same));
  EXPECT_STREQ(L"t", T2W(TEXT("t")));
  EXPECT_EQ(nullptr, W2A(static_cast<LPCWSTR>(nullptr)));
}

}  // namespace
