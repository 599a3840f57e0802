// class_registry.cpp — the class registry, CoCreateInstance and CoGetClassObject.
//
// The registry is created on first use (a function-local static that is never destroyed, so
// classes registered from other translation units' statics, in any order, always find it,
// and a late CoCreateInstance during process exit still works). `mutex` guards `classes`;
// create functions are always called without it.
#include <windows.h>

#include <mutex>
#include <vector>

#include "com/class_registry.h"
#include "com/com_object.h"
#include "com/runtime.h"

namespace zel_platform {
namespace {

struct ClassEntry {
  CLSID clsid;
  std::wstring friendlyName;
  CreateInstanceFn create;
};

struct Registry {
  std::mutex mutex;
  std::vector<ClassEntry> classes;  // registration order
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

// An IClassFactory over a create function, for CoGetClassObject.
class ClassFactory : public ComObject<IClassFactory> {
 public:
  explicit ClassFactory(CreateInstanceFn create) : create_(create) {}

  STDMETHODIMP CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override {
    if (ppvObject == nullptr) return E_POINTER;
    *ppvObject = nullptr;
    HRESULT hr = create_(pUnkOuter, riid, ppvObject);
    if (FAILED(hr)) *ppvObject = nullptr;
    return hr;
  }
  // Every class lives in libplatform.so, which stays loaded: there is nothing to lock.
  STDMETHODIMP LockServer(BOOL fLock) override {
    (void)fLock;
    return S_OK;
  }

 private:
  const CreateInstanceFn create_;
};

}  // namespace

bool RegisterComClass(REFCLSID clsid, const wchar_t* friendlyName, CreateInstanceFn create) {
  if (create == nullptr) return false;
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  for (const ClassEntry& entry : registry.classes) {
    if (IsEqualGUID(entry.clsid, clsid)) return false;
  }
  registry.classes.push_back({clsid, friendlyName != nullptr ? friendlyName : L"", create});
  return true;
}

bool UnregisterComClass(REFCLSID clsid) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  for (auto it = registry.classes.begin(); it != registry.classes.end(); ++it) {
    if (IsEqualGUID(it->clsid, clsid)) {
      registry.classes.erase(it);
      return true;
    }
  }
  return false;
}

CreateInstanceFn FindComClass(REFCLSID clsid) {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  for (const ClassEntry& entry : registry.classes) {
    if (IsEqualGUID(entry.clsid, clsid)) return entry.create;
  }
  return nullptr;
}

std::vector<RegisteredComClass> RegisteredComClasses() {
  Registry& registry = TheRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  std::vector<RegisteredComClass> out;
  out.reserve(registry.classes.size());
  for (const ClassEntry& entry : registry.classes) out.push_back({entry.clsid, entry.friendlyName});
  return out;
}

namespace {

// Classes a test made unavailable (a device that is not there), with the answer they give.
std::mutex& FailingLock() {
  static std::mutex lock;
  return lock;
}
std::vector<std::pair<CLSID, HRESULT>>& Failing() {
  static std::vector<std::pair<CLSID, HRESULT>> failing;
  return failing;
}

}  // namespace

void SetClassCreationFailure(REFCLSID clsid, HRESULT hr) {
  std::lock_guard<std::mutex> hold(FailingLock());
  auto& failing = Failing();
  for (auto it = failing.begin(); it != failing.end(); ++it) {
    if (IsEqualGUID(it->first, clsid)) {
      failing.erase(it);
      break;
    }
  }
  if (FAILED(hr)) failing.emplace_back(clsid, hr);
}

HRESULT ClassCreationFailure(REFCLSID clsid) {
  std::lock_guard<std::mutex> hold(FailingLock());
  for (const auto& [failingClass, hr] : Failing()) {
    if (IsEqualGUID(failingClass, clsid)) return hr;
  }
  return S_OK;
}

}  // namespace zel_platform

STDAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (!zel_platform::ComInitializedOnCurrentThread()) return CO_E_NOTINITIALIZED;
  if (dwClsContext == 0) return E_INVALIDARG;
  zel_platform::CreateInstanceFn create = zel_platform::FindComClass(rclsid);
  if (create == nullptr) return REGDB_E_CLASSNOTREG;
  HRESULT hr = zel_platform::ClassCreationFailure(rclsid);
  if (FAILED(hr)) return hr;
  hr = create(pUnkOuter, riid, ppv);
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}

STDAPI CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid, LPVOID* ppv) {
  (void)pvReserved;  // server info: there are no remote servers
  if (ppv == nullptr) return E_INVALIDARG;
  *ppv = nullptr;
  if (!zel_platform::ComInitializedOnCurrentThread()) return CO_E_NOTINITIALIZED;
  if (dwClsContext == 0) return E_INVALIDARG;
  zel_platform::CreateInstanceFn create = zel_platform::FindComClass(rclsid);
  if (create == nullptr) return REGDB_E_CLASSNOTREG;
  auto* factory = new (std::nothrow) zel_platform::ClassFactory(create);
  if (factory == nullptr) return E_OUTOFMEMORY;
  HRESULT hr = factory->QueryInterface(riid, ppv);
  factory->Release();
  return hr;
}

STDAPI_(void) CoFreeUnusedLibraries(void) {}
