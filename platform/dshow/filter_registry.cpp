/*
 * Keeps the process-wide list of registered filters, one entry per CLSID, and keeps the COM class
 * registry in step with it. Registration adds the entry first and the class afterwards; removal
 * takes out the entry and drops the class only if that registration had added it. Lookups copy
 * entries out under the lock, so callers never hold references into the table.
 */
#include "dshow/filter_registry.h"

#include <algorithm>
#include <mutex>

namespace zel_platform {
namespace {

struct Table {
  std::mutex lock;
  std::vector<RegisteredFilter> filters;
  std::vector<CLSID> ownComClass;  // entries whose registration added their COM class
};

Table& TheTable() {
  // Built on first use, so registrations made by static initialisers in other files find it ready.
  static Table table;
  return table;
}

}  // namespace

bool RegisterStockFilter(const RegisteredFilter& filter) {
  Table& t = TheTable();
  {
    std::lock_guard<std::mutex> hold(t.lock);
    for (const RegisteredFilter& f : t.filters) {
      if (IsEqualGUID(f.clsid, filter.clsid)) return false;
    }
    t.filters.push_back(filter);
  }
  // Called with the lock released, so the class registry never runs under this table's mutex;
  // UnregisterStockFilter does the same.
  if (filter.create != nullptr && RegisterComClass(filter.clsid, filter.name.c_str(), filter.create)) {
    std::lock_guard<std::mutex> hold(t.lock);
    t.ownComClass.push_back(filter.clsid);
  }
  return true;
}

bool UnregisterStockFilter(REFCLSID clsid) {
  Table& t = TheTable();
  bool ownsClass = false;
  {
    std::lock_guard<std::mutex> hold(t.lock);
    auto it = std::find_if(t.filters.begin(), t.filters.end(),
                           [&](const RegisteredFilter& f) { return IsEqualGUID(f.clsid, clsid); });
    if (it == t.filters.end()) return false;
    t.filters.erase(it);
    auto owned = std::find_if(t.ownComClass.begin(), t.ownComClass.end(),
                              [&](const CLSID& c) { return IsEqualGUID(c, clsid); });
    if (owned != t.ownComClass.end()) {
      t.ownComClass.erase(owned);
      ownsClass = true;
    }
  }
  if (ownsClass) UnregisterComClass(clsid);
  return true;
}

std::vector<RegisteredFilter> RegisteredFilters() {
  Table& t = TheTable();
  std::lock_guard<std::mutex> hold(t.lock);
  return t.filters;
}

bool FindRegisteredFilter(REFCLSID clsid, RegisteredFilter* out) {
  Table& t = TheTable();
  std::lock_guard<std::mutex> hold(t.lock);
  for (const RegisteredFilter& f : t.filters) {
    if (IsEqualGUID(f.clsid, clsid)) {
      // Callers that only need to know whether the filter exists may pass null.
      if (out != nullptr) *out = f;
      return true;
    }
  }
  return false;
}

}  // namespace zel_platform
