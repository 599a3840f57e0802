#include "dshow/filter_registry.h"

#include <mutex>

namespace zel_platform {
namespace {

struct Table {
  std::mutex lock;
  std::vector<RegisteredFilter> filters;
};

Table& TheTable() {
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
  RegisterComClass(filter.clsid, filter.name.c_str(), filter.create);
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
      if (out != nullptr) *out = f;
      return true;
    }
  }
  return false;
}

}  // namespace zel_platform
