/*
 * Builds an object with several interfaces and checks which ids its QueryInterface answers: those
 * listed as template arguments, their bases, and whatever QueryInterfaceExtra adds. Multi owns a
 * second object for that hook, so one id leads to an object with a reference count of its own. A
 * separate test checks that the task memory functions and IMalloc can free each other's blocks.
 */
#include "com_test_support.h"

#include <atlbase.h>

namespace {

// Several interfaces, one derived from IDispatch and one with a declared base (IStream
// answers ISequentialStream).
class Multi : public zel_platform::ComObject<IStream, IErrorInfo, IEnumVARIANT> {
 public:
  // The interface methods have to be overridden for Multi to be instantiable; GetDescription is
  // the one with a real result, which the test uses to recognise the object.
  STDMETHODIMP Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  STDMETHODIMP Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  STDMETHODIMP Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  STDMETHODIMP SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  STDMETHODIMP Commit(DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP Revert() override { return E_NOTIMPL; }
  STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP Clone(IStream**) override { return E_NOTIMPL; }
  STDMETHODIMP GetGUID(GUID*) override { return E_NOTIMPL; }
  STDMETHODIMP GetSource(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP GetDescription(BSTR* out) override {
    *out = SysAllocString(L"multi");
    return S_OK;
  }
  STDMETHODIMP GetHelpFile(BSTR*) override { return E_NOTIMPL; }
  STDMETHODIMP GetHelpContext(DWORD*) override { return E_NOTIMPL; }
  STDMETHODIMP Next(ULONG, VARIANT*, ULONG*) override { return E_NOTIMPL; }
  STDMETHODIMP Skip(ULONG) override { return E_NOTIMPL; }
  STDMETHODIMP Reset() override { return E_NOTIMPL; }
  STDMETHODIMP Clone(IEnumVARIANT**) override { return E_NOTIMPL; }
  ULONG Refs() const { return RefCount(); }

 protected:
  // IDispatch is answered by a separate object here, to show the extra hook.
  HRESULT QueryInterfaceExtra(REFIID riid, void** ppv) override {
    // IID_IPersist is the one id added here; anything else, IID_IDispatch included, ends as
    // E_NOINTERFACE.
    if (IsEqualGUID(riid, IID_IPersist)) {
      *ppv = extra_.GetUnknown();
      // The caller must receive a counted pointer. The reference goes to the Extra object, so
      // Multi's own count does not change.
      static_cast<IUnknown*>(*ppv)->AddRef();
      return S_OK;
    }
    return E_NOINTERFACE;
  }

 private:
  class Extra : public zel_platform::ComObject<IPersist> {
   public:
    STDMETHODIMP GetClassID(CLSID*) override { return E_NOTIMPL; }
    ~Extra() override = default;
  };
  // Holds the creation reference of Extra and drops it when Multi is destroyed; a caller that
  // still has a reference keeps Extra alive beyond that.
  struct ExtraHolder {
    ExtraHolder() : object(new Extra) {}
    ~ExtraHolder() { object->Release(); }
    IUnknown* GetUnknown() { return object->GetUnknown(); }
    Extra* object;
  } extra_;
};

TEST(ComObjectTest, AnswersListedInterfacesTheirBasesAndTheExtraHook) {
  const long before = zel_control::LiveComObjectCount();
  auto* multi = new Multi;
  // Two objects appear, Multi and the Extra it creates.
  EXPECT_EQ(before + 2, zel_control::LiveComObjectCount());
  IStream* stream = multi;
  const struct {
    const IID* iid;
    bool answered;
  } cases[] = {
      {&IID_IUnknown, true},       {&IID_IStream, true},     {&IID_ISequentialStream, true},
      {&IID_IErrorInfo, true},     {&IID_IEnumVARIANT, true}, {&IID_IPersist, true},
      {&IID_IDispatch, false},     {&IID_IMoniker, false},
  };
  for (const auto& c : cases) {
    void* p = nullptr;
    HRESULT hr = stream->QueryInterface(*c.iid, &p);
    // A GUID in braces takes 38 characters, plus one for the terminator.
    OLECHAR text[39];
    StringFromGUID2(*c.iid, text, 39);
    SCOPED_TRACE(testing::PrintToString(std::wstring(text)));
    EXPECT_EQ(c.answered ? S_OK : E_NOINTERFACE, hr);
    EXPECT_EQ(c.answered, p != nullptr);
    // Each answered query added a reference; releasing it here is what lets the count below be 1
    // again.
    if (p != nullptr) static_cast<IUnknown*>(p)->Release();
  }
  EXPECT_EQ(1u, multi->Refs());

  // Each interface pointer reaches the same object.
  CComQIPtr<IErrorInfo> info(stream);
  BSTR description = nullptr;
  ASSERT_EQ(S_OK, info->GetDescription(&description));
  EXPECT_STREQ(L"multi", description);
  SysFreeString(description);
  CComQIPtr<ISequentialStream> sequential(info);
  // Base subobjects of one object can have different addresses, so the comparison is made between
  // pointers of the same interface type.
  EXPECT_EQ(static_cast<ISequentialStream*>(stream), sequential.p);
  // Both references must go first, or the final Release would not return 0.
  info.Release();
  sequential.Release();

  EXPECT_EQ(0u, stream->Release());
  EXPECT_EQ(before, zel_control::LiveComObjectCount());
}

TEST(TaskMemoryTest, AllocatorsAgree) {
  void* p = CoTaskMemAlloc(16);
  ASSERT_NE(nullptr, p);
  // The block may move, so the old pointer is replaced by the result.
  p = CoTaskMemRealloc(p, 4096);
  ASSERT_NE(nullptr, p);
  IMalloc* malloc = nullptr;
  ASSERT_EQ(S_OK, CoGetMalloc(MEMCTX_TASK, &malloc));
  // An allocator may round a block up, so the size is only a lower limit.
  EXPECT_GE(malloc->GetSize(p), 4096u);
  malloc->Free(p);  // a block from CoTaskMemAlloc goes back through IMalloc
  void* q = malloc->Alloc(8);
  // The opposite direction: a block from IMalloc is freed by CoTaskMemFree.
  CoTaskMemFree(q);
  malloc->Release();
  EXPECT_EQ(E_INVALIDARG, CoGetMalloc(0, &malloc));
}

}  // namespace
