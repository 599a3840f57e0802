// class_registry.h — the platform's class registry: which CLSIDs CoCreateInstance can make.
//
// Owned by the COM runtime (platform/com/class_registry.cpp); every platform folder that
// implements a creatable class registers it here, normally at library load with a
// namespace-scope ComClassRegistration:
//
//   static const zel_platform::ComClassRegistration kFilterGraphClass(
//       CLSID_FilterGraph, L"Filter Graph", &zel_platform::CreateComInstance<FilterGraph>);
//
// The registry is a function-local static, so registrations from any translation unit may run
// in any order, before or after this file's own statics. One mutex guards the table; the
// create functions are called outside it (a create function may itself call
// CoCreateInstance). Registration may happen on any thread.
//
// A create function follows IClassFactory::CreateInstance: it sets *ppv (NULL on failure),
// answers CLASS_E_NOAGGREGATION when outer is given and the class does not aggregate, and
// frees the new object when it lacks riid (E_NOINTERFACE).
#pragma once

#include <objbase.h>

#include <string>
#include <vector>

namespace zel_platform {

using CreateInstanceFn = HRESULT (*)(IUnknown* outer, REFIID riid, void** ppv);

// Adds a class. A CLSID registered twice keeps its first registration and answers false.
WINBASEAPI bool RegisterComClass(REFCLSID clsid, const wchar_t* friendlyName, CreateInstanceFn create);
// Removes a class (tests register classes of their own); false when it was not registered.
WINBASEAPI bool UnregisterComClass(REFCLSID clsid);
// The create function of a class, or nullptr.
WINBASEAPI CreateInstanceFn FindComClass(REFCLSID clsid);

struct RegisteredComClass {
  CLSID clsid;
  std::wstring friendlyName;
};
// A snapshot of the registry in registration order.
WINBASEAPI std::vector<RegisteredComClass> RegisteredComClasses();

// Makes CoCreateInstance of a class answer hr (a failure) from now on, as for a device that is
// not there; a success code makes it creatable again. The control surface's switch.
WINBASEAPI void SetClassCreationFailure(REFCLSID clsid, HRESULT hr);
WINBASEAPI HRESULT ClassCreationFailure(REFCLSID clsid);

// Registers a class when constructed; for namespace-scope objects in the class's own file.
class ComClassRegistration {
 public:
  ComClassRegistration(REFCLSID clsid, const wchar_t* friendlyName, CreateInstanceFn create) {
    RegisterComClass(clsid, friendlyName, create);
  }
};

}  // namespace zel_platform
