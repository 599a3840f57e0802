// com_object.h — a small base for COM objects implemented inside the platform.
//
// Owned by the COM runtime (platform/com). Header only except for the live-object counter,
// which lives in libplatform.so so that every library and test binary sees one count.
//
//   class Enumerator : public zel_platform::ComObject<IEnumMoniker> { ... };
//   class Graph : public zel_platform::ComObject<IGraphBuilder, IMediaControl, IMediaSeeking> { ... };
//
// What the base gives:
// - AddRef/Release on one atomic count shared by all the listed interfaces; the object is
//   deleted (through its virtual destructor) when the count reaches zero. Any thread may call
//   them. `new T(...)` starts with ONE reference owned by the caller (so hand a new object to
//   a CComPtr with Attach, not by assignment, or use CreateComInstance below).
// - QueryInterface answers IUnknown (always the same pointer: through the first interface),
//   every listed interface and, recursively, every base declared for it with
//   ZEL_DECLARE_INTERFACE_BASES (IStream answers ISequentialStream; an IDispatch-derived
//   interface answers IDispatch, through the first listed one that derives from it, only
//   when its header declares ZEL_DECLARE_INTERFACE_BASES(IThat, IDispatch)).
//   Anything else goes to the virtual QueryInterfaceExtra, which an object overrides for
//   interfaces it answers another way; it must AddRef what it hands out.
// - A process-wide count of live objects built on this base (LiveComObjects), for leak
//   checks in tests (zel_control::LiveComObjectCount).
// Aggregation is not supported: CreateComInstance answers CLASS_E_NOAGGREGATION for an outer.
#pragma once

#include <objbase.h>

#include <atomic>
#include <new>

namespace zel_platform {

// The live-object counter (platform/com/com_object.cpp).
WINBASEAPI void NoteComObjectCreated();
WINBASEAPI void NoteComObjectDestroyed();
WINBASEAPI long LiveComObjects();

namespace detail {
template <class First, class... Rest>
struct FirstOf {
  using type = First;
};

template <class I>
bool MatchInterface(I* p, REFIID riid, void** out);

template <class I, class... Bases>
bool MatchBases([[maybe_unused]] I* p, [[maybe_unused]] REFIID riid, [[maybe_unused]] void** out,
                InterfaceList<Bases...>) {
  return (false || ... || MatchInterface<Bases>(static_cast<Bases*>(p), riid, out));
}

// Whether riid names I or one of its declared bases; *out gets the matching pointer.
template <class I>
bool MatchInterface(I* p, REFIID riid, void** out) {
  if (IsEqualGUID(riid, __uuidof(I))) {
    *out = p;
    return true;
  }
  return MatchBases(p, riid, out, typename InterfaceBases<I>::type{});
}
}  // namespace detail

template <class... Interfaces>
class ComObject : public Interfaces... {
  static_assert(sizeof...(Interfaces) > 0, "a COM object implements at least one interface");
  using Primary = typename detail::FirstOf<Interfaces...>::type;

 public:
  ComObject() { NoteComObjectCreated(); }
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    void* found = nullptr;
    if (IsEqualGUID(riid, IID_IUnknown)) {
      found = static_cast<IUnknown*>(static_cast<Primary*>(this));
    } else if (!(false || ... || detail::MatchInterface<Interfaces>(static_cast<Interfaces*>(this), riid, &found))) {
      return QueryInterfaceExtra(riid, ppv);
    }
    AddRef();
    *ppv = found;
    return S_OK;
  }

  template <class Q>
  HRESULT QueryInterface(Q** pp) {
    return QueryInterface(__uuidof(Q), reinterpret_cast<void**>(pp));
  }

  STDMETHODIMP_(ULONG) AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }

  STDMETHODIMP_(ULONG) Release() override {
    ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

  // This object as IUnknown (no reference added).
  IUnknown* GetUnknown() { return static_cast<IUnknown*>(static_cast<Primary*>(this)); }

 protected:
  virtual ~ComObject() { NoteComObjectDestroyed(); }

  // Interfaces the list does not cover. Sets *ppv and AddRefs on success.
  virtual HRESULT QueryInterfaceExtra(REFIID riid, void** ppv) {
    (void)riid;
    (void)ppv;
    return E_NOINTERFACE;
  }

  ULONG RefCount() const { return refs_.load(std::memory_order_relaxed); }

 private:
  std::atomic<ULONG> refs_{1};
};

// A CreateInstanceFn for a default-constructible ComObject class T (see class_registry.h).
template <class T>
HRESULT CreateComInstance(IUnknown* outer, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  T* object = new (std::nothrow) T();
  if (object == nullptr) return E_OUTOFMEMORY;
  HRESULT hr = object->QueryInterface(riid, ppv);
  object->Release();  // the creation reference: the object is freed when the query failed
  return hr;
}

}  // namespace zel_platform
