// task_memory.cpp — the task allocator: CoTaskMemAlloc/Realloc/Free and the IMalloc that
// CoGetMalloc hands out. It is the C heap; any thread. The IMalloc is one static object whose
// reference count is not kept (it lives as long as the process).
#include <windows.h>

#include <malloc.h>

#include <cstdlib>
#include <cstring>

#include "com/runtime.h"

STDAPI_(LPVOID) CoTaskMemAlloc(SIZE_T cb) { return std::malloc(cb == 0 ? 1 : cb); }

STDAPI_(LPVOID) CoTaskMemRealloc(LPVOID pv, SIZE_T cb) {
  if (pv == nullptr) return CoTaskMemAlloc(cb);
  if (cb == 0) {
    std::free(pv);
    return nullptr;
  }
  return std::realloc(pv, cb);
}

STDAPI_(void) CoTaskMemFree(LPVOID pv) { std::free(pv); }

namespace {

class TaskAllocator final : public IMalloc {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_IMalloc)) {
      *ppv = static_cast<IMalloc*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP_(void*) Alloc(SIZE_T cb) override { return CoTaskMemAlloc(cb); }
  STDMETHODIMP_(void*) Realloc(void* pv, SIZE_T cb) override { return CoTaskMemRealloc(pv, cb); }
  STDMETHODIMP_(void) Free(void* pv) override { CoTaskMemFree(pv); }
  // The usable size of the block, which may exceed what was asked for; (SIZE_T)-1 for NULL.
  STDMETHODIMP_(SIZE_T) GetSize(void* pv) override { return pv == nullptr ? static_cast<SIZE_T>(-1) : malloc_usable_size(pv); }
  // The C heap cannot tell its own blocks from others: "don't know".
  STDMETHODIMP_(int) DidAlloc(void* pv) override {
    (void)pv;
    return -1;
  }
  STDMETHODIMP_(void) HeapMinimize() override { malloc_trim(0); }
};

TaskAllocator g_taskAllocator;

}  // namespace

STDAPI CoGetMalloc(DWORD dwMemContext, LPMALLOC* ppMalloc) {
  if (ppMalloc == nullptr) return E_INVALIDARG;
  *ppMalloc = nullptr;
  if (dwMemContext != MEMCTX_TASK) return E_INVALIDARG;
  *ppMalloc = &g_taskAllocator;
  return S_OK;
}

namespace zel_platform {

LPOLESTR CoTaskStrDup(const std::wstring& s) {
  auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((s.size() + 1) * sizeof(OLECHAR)));
  if (out == nullptr) return nullptr;
  std::wmemcpy(out, s.c_str(), s.size() + 1);
  return out;
}

}  // namespace zel_platform
