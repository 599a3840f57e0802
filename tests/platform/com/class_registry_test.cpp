/*
 * Registers Probe under a test class id and creates it both directly with CoCreateInstance and
 * through its class factory. The fixture registers the class before each test and removes it
 * afterwards, so the tests share the process-wide registry without leaving entries behind. Results
 * are judged by the returned code, the out pointer and the live object count, which must return to
 * its starting value once all references are gone.
 */
#include "com_test_support.h"

#include <atlbase.h>

#include "com/class_registry.h"

namespace {

using com_test::ComTest;
using com_test::OnFreshThread;
using com_test::Probe;

// {6E1B7A52-93C4-4F0D-8A61-2B5C9D3E7F10}
DEFINE_GUID(CLSID_TestProbe, 0x6E1B7A52, 0x93C4, 0x4F0D, 0x8A, 0x61, 0x2B, 0x5C, 0x9D, 0x3E, 0x7F, 0x10);
// {6E1B7A52-93C4-4F0D-8A61-2B5C9D3E7F11}, never registered
DEFINE_GUID(CLSID_Nowhere, 0x6E1B7A52, 0x93C4, 0x4F0D, 0x8A, 0x61, 0x2B, 0x5C, 0x9D, 0x3E, 0x7F, 0x11);

class ClassRegistryTest : public ComTest {
 protected:
  void SetUp() override {
    ComTest::SetUp();
    // Runs after the base SetUp, and TearDown undoes the two in reverse order. A class id can be
    // registered only once, so a missing unregister would make this assertion fail in the next
    // test.
    ASSERT_TRUE(zel_platform::RegisterComClass(CLSID_TestProbe, L"Test Probe", &zel_platform::CreateComInstance<Probe>));
  }
  void TearDown() override {
    EXPECT_TRUE(zel_platform::UnregisterComClass(CLSID_TestProbe));
    ComTest::TearDown();
  }
};

TEST_F(ClassRegistryTest, CreatesRegisteredClassAndAnswersItsInterfaces) {
  const long before = zel_control::LiveComObjectCount();
  IPersist* persist = nullptr;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_TestProbe, nullptr, CLSCTX_INPROC_SERVER, IID_IPersist,
                                   reinterpret_cast<void**>(&persist)));
  ASSERT_NE(nullptr, persist);
  // The caller receives exactly one reference; any taken while creating and querying has already
  // been dropped.
  EXPECT_EQ(1u, static_cast<Probe*>(persist)->Refs());
  EXPECT_EQ(before + 1, zel_control::LiveComObjectCount());

  // IUnknown identity: the same pointer whichever way it is reached.
  IUnknown* a = nullptr;
  IUnknown* b = nullptr;
  ASSERT_EQ(S_OK, persist->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a)));
  ASSERT_EQ(S_OK, a->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b)));
  EXPECT_EQ(a, b);
  a->Release();
  b->Release();

  // A non-null start value makes it visible that the failed query itself writes null.
  void* none = reinterpret_cast<void*>(1);
  EXPECT_EQ(E_NOINTERFACE, persist->QueryInterface(IID_IStream, &none));
  EXPECT_EQ(nullptr, none);
  // Release returns the remaining count, so 0 means that the object is gone.
  EXPECT_EQ(0u, persist->Release());
  EXPECT_EQ(before, zel_control::LiveComObjectCount());
}

TEST_F(ClassRegistryTest, FailedQueryFreesTheNewObject) {
  const long before = zel_control::LiveComObjectCount();
  void* out = reinterpret_cast<void*>(1);
  // The class exists but lacks IStream, so an unchanged live count means that no instance outlives
  // the failed query.
  EXPECT_EQ(E_NOINTERFACE, CoCreateInstance(CLSID_TestProbe, nullptr, CLSCTX_ALL, IID_IStream, &out));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(before, zel_control::LiveComObjectCount());
}

TEST_F(ClassRegistryTest, RefusesUnknownClassAggregationAndBadArguments) {
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(REGDB_E_CLASSNOTREG, CoCreateInstance(CLSID_Nowhere, nullptr, CLSCTX_ALL, IID_IUnknown, &out));
  EXPECT_EQ(nullptr, out);

  // A real outer object makes aggregation the only reason for refusal.
  Probe* outer = new Probe;
  out = reinterpret_cast<void*>(1);
  EXPECT_EQ(CLASS_E_NOAGGREGATION, CoCreateInstance(CLSID_TestProbe, outer->GetUnknown(), CLSCTX_ALL, IID_IUnknown, &out));
  EXPECT_EQ(nullptr, out);
  outer->Release();

  EXPECT_EQ(E_POINTER, CoCreateInstance(CLSID_TestProbe, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr));
  // Another name does not help, as the class id alone decides. The first entry stays in place, so
  // TearDown can still remove it.
  EXPECT_FALSE(zel_platform::RegisterComClass(CLSID_TestProbe, L"again", &zel_platform::CreateComInstance<Probe>))
      << "a class is registered once";
}

TEST_F(ClassRegistryTest, NeedsComOnTheCallingThread) {
  // A fresh thread is needed because the fixture's own thread already has COM initialised.
  OnFreshThread([] {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(CO_E_NOTINITIALIZED, CoCreateInstance(CLSID_TestProbe, nullptr, CLSCTX_ALL, IID_IUnknown, &out));
    EXPECT_EQ(nullptr, out);
    // The thread is checked before the class is looked up: an unregistered id also answers
    // CO_E_NOTINITIALIZED here, not REGDB_E_CLASSNOTREG.
    EXPECT_EQ(CO_E_NOTINITIALIZED, CoCreateInstance(CLSID_Nowhere, nullptr, CLSCTX_ALL, IID_IUnknown, &out));
    // An apartment of either kind is enough.
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_TestProbe, nullptr, CLSCTX_ALL, IID_IUnknown, &out));
    static_cast<IUnknown*>(out)->Release();
    CoUninitialize();
    EXPECT_EQ(CO_E_NOTINITIALIZED, CoCreateInstance(CLSID_TestProbe, nullptr, CLSCTX_ALL, IID_IUnknown, &out));
  });
}

TEST_F(ClassRegistryTest, ClassObjectCreatesInstances) {
  const long before = zel_control::LiveComObjectCount();
  CComPtr<IClassFactory> factory;
  ASSERT_EQ(S_OK, CoGetClassObject(CLSID_TestProbe, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                   reinterpret_cast<void**>(&factory)));
  CComPtr<IPersist> persist;
  ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IPersist, reinterpret_cast<void**>(&persist)));
  // Starts as a different id, so that GUID_NULL below must have been written by GetClassID.
  CLSID id = CLSID_TestProbe;
  EXPECT_EQ(S_OK, persist->GetClassID(&id));
  EXPECT_TRUE(IsEqualGUID(GUID_NULL, id));
  EXPECT_EQ(S_OK, factory->LockServer(TRUE));
  EXPECT_EQ(S_OK, factory->LockServer(FALSE));
  // Both pointers are dropped before the count is compared, since either would keep an object
  // alive.
  persist.Release();
  factory.Release();
  EXPECT_EQ(before, zel_control::LiveComObjectCount());

  void* out = nullptr;
  EXPECT_EQ(REGDB_E_CLASSNOTREG, CoGetClassObject(CLSID_Nowhere, CLSCTX_ALL, nullptr, IID_IClassFactory, &out));
}

TEST_F(ClassRegistryTest, ListsRegisteredClasses) {
  bool found = false;
  // Searches by id, as the list may hold other classes in any order.
  for (const auto& info : zel_control::RegisteredClasses()) {
    if (IsEqualGUID(info.clsid, CLSID_TestProbe)) {
      found = true;
      EXPECT_EQ(L"Test Probe", info.friendlyName);
    }
  }
  EXPECT_TRUE(found);
}

}  // namespace
