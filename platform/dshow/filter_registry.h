// filter_registry.h — the platform's registered filters: what intelligent connection, the
// filter mapper and the system device enumerator can find.
//
// Every stock filter registers itself at library load with a namespace-scope
// StockFilterRegistration in its own file:
//
//   static const zel_platform::StockFilterRegistration kNullRenderer({
//       CLSID_NullRenderer, L"Null Renderer", MERIT_DO_NOT_USE, CLSID_LegacyAmFilterCategory,
//       {{/*output=*/false, /*rendered=*/true, /*many=*/false, {{GUID_NULL, GUID_NULL}}}},
//       &zel_platform::CreateComInstance<NullRenderer>});
//
// Registering a filter also registers its CLSID with the COM class registry, so
// CoCreateInstance makes it. Source filters additionally name the file extensions and URL
// schemes they open (AddSourceFilter / RenderFile pick the source by them; "File Source
// (Async)" is the fallback for plain files).
//
// The filter mapper (IFilterMapper2::RegisterFilter / UnregisterFilter) writes into the same
// table: such an entry has no create function of its own, because its CLSID is creatable
// already (CoCreateInstance finds it in the COM class registry). Tests register fakes the same
// way and take them out again with UnregisterStockFilter.
//
// The table is a function-local static guarded by one mutex; registration may run in any
// order and on any thread. Snapshots are copies: callers iterate without the lock.
#pragma once

#include <dshow.h>

#include <string>
#include <vector>

#include "com/class_registry.h"

namespace zel_platform {

struct RegisteredPinType {
  GUID majorType;  // GUID_NULL: any
  GUID subType;    // GUID_NULL: any
};

struct RegisteredPin {
  bool output;     // false: an input pin
  bool rendered;   // an input pin that renders what it receives (renderers)
  bool many;       // the filter can make more pins of this kind (tees, muxers)
  std::vector<RegisteredPinType> types;
  GUID pinCategory{};  // GUID_NULL: none (capture pins name PIN_CATEGORY_CAPTURE ...)
};

struct RegisteredFilter {
  CLSID clsid;
  std::wstring name;
  DWORD merit;     // MERIT_PREFERRED 0x800000, MERIT_NORMAL 0x600000, MERIT_UNLIKELY 0x400000,
                   // MERIT_DO_NOT_USE 0x200000 (never chosen by intelligent connection)
  CLSID category;  // CLSID_LegacyAmFilterCategory for ordinary filters; device categories for
                   // devices, CLSID_AudioRendererCategory for audio renderers...
  std::vector<RegisteredPin> pins;
  CreateInstanceFn create;
  // Source filters only: lower-case extensions with the dot (".avi") and URL schemes with
  // "://" ("http://") that this filter opens.
  std::vector<std::wstring> sourceExtensions;
  std::vector<std::wstring> sourceSchemes;
};

// Adds a filter (and its COM class, when `create` is set). A CLSID registered twice keeps the
// first and answers false.
WINBASEAPI bool RegisterStockFilter(const RegisteredFilter& filter);
// Takes a filter out of the table, and its COM class when its registration added that class;
// false when it was not registered.
WINBASEAPI bool UnregisterStockFilter(REFCLSID clsid);
// A snapshot in registration order.
WINBASEAPI std::vector<RegisteredFilter> RegisteredFilters();
// The filter registered under clsid; false when there is none.
WINBASEAPI bool FindRegisteredFilter(REFCLSID clsid, RegisteredFilter* out);

class StockFilterRegistration {
 public:
  explicit StockFilterRegistration(const RegisteredFilter& filter) { RegisterStockFilter(filter); }
};

}  // namespace zel_platform
