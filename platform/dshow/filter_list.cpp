// filter_list.cpp — see filter_list.h.
#include "dshow/filter_list.h"

#include <cwchar>

#include "dshow/graph_topology.h"

namespace zel_platform {

namespace {

constexpr size_t kMaxName = MAX_FILTER_NAME - 1;  // characters, without the terminating NUL
// Keeps the number to four digits, which NumberedName() relies on for its buffer.
constexpr int kMaxSuffix = 9999;

// "<base> 0007", the base cut so that the whole still fits a filter name.
std::wstring NumberedName(const std::wstring& base, int n) {
  wchar_t suffix[8];
  std::swprintf(suffix, 8, base.empty() ? L"%04d" : L" %04d", n);
  // The suffix takes 5 characters with its space, or 4 for an empty base. With MAX_FILTER_NAME at
  // 128, a base of 127 is cut to 122 and the result is 127 again.
  const size_t room = kMaxName - std::wcslen(suffix);
  return base.substr(0, room) + suffix;
}

}  // namespace

std::vector<GraphFilter>::const_iterator FilterList::Find(IBaseFilter* filter) const {
  for (auto it = entries_.begin(); it != entries_.end(); ++it) {
    // The plain pointer comparison settles the common case before the identity check.
    if (it->filter.p == filter || SameObject(it->filter, filter)) return it;
  }
  return entries_.end();
}

bool FilterList::Contains(IBaseFilter* filter) const { return filter != nullptr && Find(filter) != entries_.end(); }

const GraphFilter* FilterList::FindByName(const std::wstring& name) const {
  for (const GraphFilter& e : entries_) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

std::wstring FilterList::NameOf(IBaseFilter* filter) const {
  auto it = Find(filter);
  return it == entries_.end() ? std::wstring() : it->name;
}

bool FilterList::NameTaken(const std::wstring& name) const { return FindByName(name) != nullptr; }

// Tries the cut name first, then numbers from 1 up: a second "Decoder" becomes "Decoder 0001". An
// unnamed filter gets S_OK with its number, since no requested name was changed.
HRESULT FilterList::UniqueName(const wchar_t* requested, std::wstring* name) const {
  std::wstring base = requested != nullptr ? std::wstring(requested).substr(0, kMaxName) : std::wstring();
  if (!base.empty() && !NameTaken(base)) {
    *name = base;
    return S_OK;
  }
  for (int n = 1; n <= kMaxSuffix; ++n) {
    std::wstring candidate = NumberedName(base, n);
    if (!NameTaken(candidate)) {
      *name = candidate;
      return base.empty() ? S_OK : VFW_S_DUPLICATE_NAME;
    }
  }
  return VFW_E_DUPLICATE_NAME;
}

// Does not check the name, so the caller must have it from UniqueName() under the same lock.
void FilterList::Add(IBaseFilter* filter, const std::wstring& name) {
  entries_.push_back(GraphFilter{ATL::CComPtr<IBaseFilter>(filter), name});
  ++version_;
}

ATL::CComPtr<IBaseFilter> FilterList::Remove(IBaseFilter* filter) {
  auto it = Find(filter);
  if (it == entries_.end()) return nullptr;
  // Takes a reference before the erase, which could otherwise release the last one.
  ATL::CComPtr<IBaseFilter> taken = it->filter;
  entries_.erase(it);
  ++version_;
  return taken;
}

std::vector<GraphFilter> FilterList::TakeAll() {
  std::vector<GraphFilter> all(entries_.rbegin(), entries_.rend());
  entries_.clear();
  ++version_;
  return all;
}

// The copies hold references, so a caller can go on using the filters after it lets go of the
// graph lock, as FilterGraph::GetState() does.
std::vector<ATL::CComPtr<IBaseFilter>> FilterList::NewestFirst() const {
  std::vector<ATL::CComPtr<IBaseFilter>> out;
  out.reserve(entries_.size());
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) out.push_back(it->filter);
  return out;
}

}  // namespace zel_platform
