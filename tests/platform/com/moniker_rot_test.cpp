/*
 * Exercises item monikers, the running object table and bind contexts, mostly by counting
 * references. A Probe is handed to the table or the context, and its own count and the number of
 * live COM objects show who still holds it. The table tests run inside a COM apartment and must
 * revoke what they register, because the fixture compares the entry count before and after. The
 * moniker and bind context tests run without that fixture.
 */
#include "com_test_support.h"

#include <atlbase.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using com_test::ComTest;
using com_test::OnFreshThread;
using com_test::Probe;

// The callee allocates the name, so it is copied into a string and then freed here. A null name
// becomes an empty string, and CoTaskMemFree accepts null.
std::wstring DisplayName(IMoniker* moniker) {
  LPOLESTR name = nullptr;
  EXPECT_EQ(S_OK, moniker->GetDisplayName(nullptr, nullptr, &name));
  std::wstring result = name != nullptr ? name : L"";
  CoTaskMemFree(name);
  return result;
}

// Returns an owning pointer, so a moniker made inside a call's argument list lives until that full
// expression ends and needs no release by the test.
CComPtr<IMoniker> Item(const wchar_t* delimiter, const wchar_t* item) {
  CComPtr<IMoniker> moniker;
  EXPECT_EQ(S_OK, CreateItemMoniker(delimiter, item, &moniker));
  return moniker;
}

TEST(ItemMonikerTest, DisplayNameEqualityAndIdentity) {
  CComPtr<IMoniker> graph = Item(L"!", L"FilterGraph 0000abcd pid 00001234");
  EXPECT_EQ(L"!FilterGraph 0000abcd pid 00001234", DisplayName(graph));
  // Equality ignores case; the next check changes just the last digit, 4 to 5, and that is enough
  // to differ.
  EXPECT_EQ(S_OK, graph->IsEqual(Item(L"!", L"filtergraph 0000ABCD PID 00001234")));
  EXPECT_EQ(S_FALSE, graph->IsEqual(Item(L"!", L"FilterGraph 0000abcd pid 00001235")));
  EXPECT_EQ(S_FALSE, graph->IsEqual(nullptr));

  DWORD kind = 0;
  EXPECT_EQ(S_OK, graph->IsSystemMoniker(&kind));
  EXPECT_EQ(static_cast<DWORD>(MKSYS_ITEMMONIKER), kind);
  DWORD h1 = 0, h2 = 0;
  graph->Hash(&h1);
  // Differs from graph in case only. Since those two are equal, their hashes must match too, or a
  // lookup by hash would miss the entry.
  Item(L"!", L"FILTERGRAPH 0000ABCD PID 00001234")->Hash(&h2);
  EXPECT_EQ(h1, h2) << "equal monikers hash alike";

  // A moniker is a persistent object: it answers IPersistStream and IPersist too.
  CComQIPtr<IPersistStream> persistStream(graph);
  CComQIPtr<IPersist> persist(graph);
  ASSERT_TRUE(persistStream);
  ASSERT_TRUE(persist);
  CLSID clsid;
  EXPECT_EQ(S_OK, persist->GetClassID(&clsid));
  OLECHAR text[39];
  StringFromGUID2(clsid, text, 39);
  EXPECT_STREQ(L"{00000304-0000-0000-C000-000000000046}", text);
}

class RotTest : public ComTest {
 protected:
  void SetUp() override {
    ComTest::SetUp();
    ASSERT_EQ(S_OK, GetRunningObjectTable(0, &rot_));
    // Counts are compared with this starting value rather than with zero, so entries already in
    // the table don't disturb the tests.
    baseline_ = zel_control::RotEntryCount();
  }
  void TearDown() override {
    EXPECT_EQ(baseline_, zel_control::RotEntryCount()) << "every registration was revoked";
    // The table pointer has to go before COM is uninitialised; left to the member's destructor, it
    // would be released after TearDown.
    rot_.Release();
    ComTest::TearDown();
  }
  CComPtr<IRunningObjectTable> rot_;
  size_t baseline_ = 0;
};

TEST_F(RotTest, RegisterHoldsAReferenceUntilRevoke) {
  auto* object = new Probe;
  CComPtr<IMoniker> name = Item(L"!", L"FilterGraph 00000001 pid 00000002");
  DWORD cookie = 0;
  ASSERT_EQ(S_OK, rot_->Register(0, object->GetUnknown(), name, &cookie));
  EXPECT_NE(0u, cookie);
  // One reference belongs to the creator and one to the table.
  EXPECT_EQ(2u, object->Refs());
  // A separately built moniker finds the entry, so the lookup goes by equality and not by pointer.
  EXPECT_EQ(S_OK, rot_->IsRunning(Item(L"!", L"FilterGraph 00000001 pid 00000002")));

  CComPtr<IUnknown> found;
  ASSERT_EQ(S_OK, rot_->GetObject(name, &found));
  EXPECT_EQ(object->GetUnknown(), found.p);
  // GetObject added a reference. Kept, it would make the count below 2 and let the object outlive
  // the revoke.
  found.Release();

  // The table keeps the object alive after its creator lets go.
  const long live = zel_control::LiveComObjectCount();
  object->Release();
  EXPECT_EQ(live, zel_control::LiveComObjectCount());
  // Only the table's reference is left, so object may still be used here, but no longer once
  // Revoke has run.
  EXPECT_EQ(1u, object->Refs());

  EXPECT_EQ(S_OK, rot_->Revoke(cookie));
  EXPECT_EQ(live - 1, zel_control::LiveComObjectCount()) << "revoking released the last reference";
  EXPECT_EQ(E_INVALIDARG, rot_->Revoke(cookie)) << "a second revoke of the same cookie";
  EXPECT_EQ(E_INVALIDARG, rot_->Revoke(0xBADC0DE));
  EXPECT_EQ(S_FALSE, rot_->IsRunning(name));
  EXPECT_EQ(MK_E_UNAVAILABLE, rot_->GetObject(name, &found));
  EXPECT_EQ(nullptr, found.p);
}

TEST_F(RotTest, EntriesKeepRegistrationOrderAndEnumerate) {
  CComPtr<IUnknown> a, b;
  // Attach takes over the creator's reference without adding one, so the smart pointer's release
  // is the final one.
  a.Attach((new Probe)->GetUnknown());
  b.Attach((new Probe)->GetUnknown());
  DWORD first = 0, second = 0, third = 0;
  ASSERT_EQ(S_OK, rot_->Register(0, a, Item(L"!", L"first"), &first));
  ASSERT_EQ(S_OK, rot_->Register(0, b, Item(L"!", L"second"), &second));
  // The same name again is accepted, with a warning, under its own cookie.
  ASSERT_EQ(MK_S_MONIKERALREADYREGISTERED, rot_->Register(0, b, Item(L"!", L"FIRST"), &third));
  EXPECT_NE(first, second);
  EXPECT_NE(second, third);
  EXPECT_NE(first, third);

  std::vector<std::wstring> entries = zel_control::RotEntries();
  // Only the last three entries are compared by name, which leaves whatever the table held before
  // out of it.
  ASSERT_EQ(baseline_ + 3, entries.size());
  EXPECT_EQ((std::vector<std::wstring>{L"!first", L"!second", L"!FIRST"}),
            std::vector<std::wstring>(entries.end() - 3, entries.end()));

  CComPtr<IEnumMoniker> monikers;
  ASSERT_EQ(S_OK, rot_->EnumRunning(&monikers));
  std::vector<std::wstring> enumerated;
  for (;;) {
    // A new pointer for each pass, because Next overwrites it without releasing an earlier
    // moniker.
    CComPtr<IMoniker> m;
    ULONG fetched = 0;
    if (monikers->Next(1, &m, &fetched) != S_OK) {
      EXPECT_EQ(0u, fetched);
      break;
    }
    enumerated.push_back(DisplayName(m));
  }
  EXPECT_EQ(entries, enumerated);
  EXPECT_EQ(S_OK, monikers->Reset());
  // One step more than there are entries: Skip reports that it ran out with S_FALSE, not with an
  // error.
  EXPECT_EQ(S_FALSE, monikers->Skip(static_cast<ULONG>(entries.size() + 1)));

  EXPECT_EQ(S_OK, rot_->Revoke(second));
  entries = zel_control::RotEntries();
  EXPECT_EQ((std::vector<std::wstring>{L"!first", L"!FIRST"}), std::vector<std::wstring>(entries.end() - 2, entries.end()));
  EXPECT_EQ(S_OK, rot_->Revoke(first));
  // Revoking goes by cookie, looking up by name: first is gone, yet the entry named FIRST still
  // answers for it.
  EXPECT_EQ(S_OK, rot_->IsRunning(Item(L"!", L"first"))) << "the duplicate registration is still there";
  EXPECT_EQ(S_OK, rot_->Revoke(third));
}

TEST_F(RotTest, RejectsBadArgumentsAndNeedsCom) {
  // A non-zero start shows that the failed registration below sets the cookie to 0.
  DWORD cookie = 7;
  CComPtr<IUnknown> object;
  object.Attach((new Probe)->GetUnknown());
  EXPECT_EQ(E_INVALIDARG, rot_->Register(0, nullptr, Item(L"!", L"x"), &cookie));
  EXPECT_EQ(0u, cookie);
  EXPECT_EQ(E_INVALIDARG, rot_->Register(0, object, nullptr, &cookie));
  EXPECT_EQ(E_INVALIDARG, rot_->Register(0x80, object, Item(L"!", L"x"), &cookie));

  OnFreshThread([] {
    // A non-null start proves that the failing call clears the pointer. COM is up on the fixture's
    // thread, so this case needs another one.
    IRunningObjectTable* table = reinterpret_cast<IRunningObjectTable*>(1);
    EXPECT_EQ(CO_E_NOTINITIALIZED, GetRunningObjectTable(0, &table));
    EXPECT_EQ(nullptr, table);
  });
}

TEST(BindCtxTest, ObjectParametersAndBoundObjects) {
  const long before = zel_control::LiveComObjectCount();
  {
    CComPtr<IBindCtx> context;
    ASSERT_EQ(S_OK, CreateBindCtx(0, &context));
    auto* probe = new Probe;
    // The key parameter is a non-const string, so a writable array is passed instead of a literal.
    wchar_t key[] = L"key";
    EXPECT_EQ(S_OK, context->RegisterObjectParam(key, probe->GetUnknown()));
    EXPECT_EQ(S_OK, context->RegisterObjectBound(probe->GetUnknown()));
    // The creator, the object parameter and the bound object list each hold one reference.
    EXPECT_EQ(3u, probe->Refs());
    CComPtr<IUnknown> back;
    EXPECT_EQ(S_OK, context->GetObjectParam(key, &back));
    EXPECT_EQ(probe->GetUnknown(), back.p);
    back.Release();
    wchar_t missing[] = L"missing";
    EXPECT_EQ(E_FAIL, context->GetObjectParam(missing, &back));
    EXPECT_EQ(S_OK, context->ReleaseBoundObjects());
    // The bound list is already empty, so there is nothing to revoke. The parameter is kept apart
    // from it, which leaves 2 references.
    EXPECT_EQ(MK_E_NOTBOUND, context->RevokeObjectBound(probe->GetUnknown()));
    EXPECT_EQ(2u, probe->Refs());
    // The first field gives the structure's size and must be set before the call.
    BIND_OPTS options = {sizeof(BIND_OPTS), 0, 0, 0};
    EXPECT_EQ(S_OK, context->GetBindOptions(&options));
    EXPECT_EQ(static_cast<DWORD>(STGM_READWRITE), options.grfMode);
    probe->Release();  // the context still holds the parameter
  }
  EXPECT_EQ(before, zel_control::LiveComObjectCount()) << "the context released its parameter";
}

}  // namespace
