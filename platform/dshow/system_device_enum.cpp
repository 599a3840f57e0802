// system_device_enum.cpp — the system device enumerator (CLSID_SystemDeviceEnum): one moniker
// per filter or device of a category, from the registered filters of that category and the
// category's device providers (device_moniker.h). Stateless; any thread.
#include <dshow.h>

#include "com/class_registry.h"
#include "com/com_object.h"
#include "dshow/device_moniker.h"

namespace zel_platform {

namespace {

class SystemDeviceEnum : public ComObject<ICreateDevEnum> {
 public:
  STDMETHODIMP CreateClassEnumerator(REFCLSID clsidDeviceClass, IEnumMoniker** ppEnumMoniker, DWORD dwFlags) override {
    if (ppEnumMoniker == nullptr) return E_POINTER;
    *ppEnumMoniker = nullptr;
    std::vector<ATL::CComPtr<IMoniker>> monikers;
    for (DeviceEntry& e : DevicesOf(clsidDeviceClass)) {
      if ((dwFlags & CDEF_MERIT_ABOVE_DO_NOT_USE) != 0 && e.merit <= MERIT_DO_NOT_USE) continue;
      monikers.push_back(MakeDeviceMoniker(clsidDeviceClass, std::move(e)));
    }
    // An empty category gives no enumerator at all, and S_FALSE.
    if (monikers.empty()) return S_FALSE;
    *ppEnumMoniker = MakeMonikerEnumerator(std::move(monikers)).Detach();
    return S_OK;
  }
};

const ComClassRegistration kSystemDeviceEnumClass(CLSID_SystemDeviceEnum, L"System Device Enum",
                                                  &CreateComInstance<SystemDeviceEnum>);

}  // namespace

}  // namespace zel_platform
