// filter_mapper.cpp — the registry search and the filter mapper object. See filter_mapper.h.
#include "dshow/filter_mapper.h"

#include <algorithm>

#include "com/class_registry.h"
#include "com/com_object.h"
#include "dshow/device_moniker.h"

namespace zel_platform {

namespace {

// A null GUID in the request is a wildcard even in an exact search, while a null GUID in the
// registration is one only when exact is false. So a pin registered with a null subtype fails an
// exact request for RGB24, yet still passes an exact request that leaves the subtype null.
bool GuidMatches(REFGUID registered, REFGUID wanted, bool exact) {
  if (IsEqualGUID(wanted, GUID_NULL)) return true;
  if (!exact && IsEqualGUID(registered, GUID_NULL)) return true;
  return IsEqualGUID(registered, wanted);
}

// One pin must meet every condition by itself, but the requested types are alternatives, so a
// single matching pair is enough. A pin registered without types fails any query that lists some,
// because the loops have nothing to compare.
bool PinSatisfies(const RegisteredPin& pin, const std::vector<RegisteredPinType>& types, bool exact,
                  bool hasCategory, REFGUID category, bool mustRender, bool medium) {
  if (medium) return false;
  // Categories have no wildcard: a pin that registered none holds GUID_NULL and fails a request
  // for any real category.
  if (hasCategory && !IsEqualGUID(pin.pinCategory, category)) return false;
  if (mustRender && !pin.rendered) return false;
  if (types.empty()) return true;
  for (const RegisteredPinType& have : pin.types) {
    for (const RegisteredPinType& want : types) {
      if (PinTypeMatches(have, want, exact)) return true;
    }
  }
  return false;
}

// Whether the filter has a pin of the direction that satisfies the side of the query.
bool SideSatisfied(const RegisteredFilter& f, bool output, bool needed, const std::vector<RegisteredPinType>& types,
                   bool exact, bool hasCategory, REFGUID category, bool render, bool medium) {
  // When nothing is asked, the side passes even if the filter has no pin of that direction, so a
  // renderer without outputs survives a search that only constrains inputs. When only needed is
  // set, PinSatisfies accepts any pin and the test becomes whether such a pin exists.
  const bool asks = needed || !types.empty() || hasCategory || render || medium;
  if (!asks) return true;
  return std::any_of(f.pins.begin(), f.pins.end(), [&](const RegisteredPin& p) {
    return p.output == output && PinSatisfies(p, types, exact, hasCategory, category, render, medium);
  });
}

// The array is flat, major type and subtype alternating, so count is in pairs: a count of 2 reads
// pairs[0] to pairs[3]. A null pointer gives an empty list whatever the count, which drops the
// type condition from the query.
std::vector<RegisteredPinType> TypePairs(DWORD count, const GUID* pairs) {
  std::vector<RegisteredPinType> types;
  for (DWORD i = 0; pairs != nullptr && i < count; ++i) types.push_back({pairs[2 * i], pairs[2 * i + 1]});
  return types;
}

// CLSID_FilterMapper2: the registry search, and registration into the same table.
class FilterMapper : public ComObject<IFilterMapper2> {
 public:
  // Nothing is stored, and RegisterFilter does not check that its category was created first.
  STDMETHODIMP CreateCategory(REFCLSID, DWORD, LPCWSTR) override { return S_OK; }

  // The table is keyed by CLSID alone, so the category and instance name are ignored and the entry
  // goes whichever category it was registered under.
  STDMETHODIMP UnregisterFilter(const CLSID*, LPCOLESTR, REFCLSID Filter) override {
    return UnregisterStockFilter(Filter) ? S_OK : HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  }

  STDMETHODIMP RegisterFilter(REFCLSID clsidFilter, LPCWSTR Name, IMoniker** ppMoniker, const CLSID* pclsidCategory,
                              LPCOLESTR, const REGFILTER2* prf2) override {
    // Cleared before the argument checks, so the caller finds null here on each failing path
    // below.
    if (ppMoniker != nullptr) *ppMoniker = nullptr;
    if (Name == nullptr || prf2 == nullptr) return E_POINTER;
    if (prf2->dwVersion != 1 && prf2->dwVersion != 2) return E_INVALIDARG;
    // A missing category means an ordinary filter. The create function stays null, so
    // RegisterStockFilter adds only the table entry and leaves the COM class registry alone.
    RegisteredFilter f{clsidFilter, Name, prf2->dwMerit,
                       pclsidCategory != nullptr ? *pclsidCategory : CLSID_LegacyAmFilterCategory, {}, nullptr, {}, {}};
    // The two pin arrays share storage in REGFILTER2, and dwVersion says which layout is valid.
    // Version 1 pins carry no category, so theirs stays GUID_NULL.
    if (prf2->dwVersion == 1) {
      for (ULONG i = 0; i < prf2->cPins; ++i) {
        const REGFILTERPINS& p = prf2->rgPins[i];
        RegisteredPin pin{p.bOutput != FALSE, p.bRendered != FALSE, p.bMany != FALSE, {}};
        for (UINT t = 0; t < p.nMediaTypes; ++t) pin.types.push_back(TypeOf(p.lpMediaType[t]));
        f.pins.push_back(std::move(pin));
      }
    } else {
      for (ULONG i = 0; i < prf2->cPins2; ++i) {
        const REGFILTERPINS2& p = prf2->rgPins2[i];
        RegisteredPin pin{(p.dwFlags & REG_PINFLAG_B_OUTPUT) != 0, (p.dwFlags & REG_PINFLAG_B_RENDERER) != 0,
                          (p.dwFlags & REG_PINFLAG_B_MANY) != 0, {}};
        for (UINT t = 0; t < p.nMediaTypes; ++t) pin.types.push_back(TypeOf(p.lpMediaType[t]));
        if (p.clsPinCategory != nullptr) pin.pinCategory = *p.clsPinCategory;
        f.pins.push_back(std::move(pin));
      }
    }
    // A filter registered again replaces its old registration, as rewriting its key would.
    UnregisterStockFilter(clsidFilter);
    RegisterStockFilter(f);
    if (ppMoniker != nullptr) *ppMoniker = MakeDeviceMoniker(f.category, EntryOf(f)).Detach();
    return S_OK;
  }

  // Translates the COM arguments into a FilterQuery. Each optional category becomes a flag plus a
  // value, which keeps "no category asked" apart from a request for GUID_NULL. Of a medium only
  // its presence is recorded.
  STDMETHODIMP EnumMatchingFilters(IEnumMoniker** ppEnum, DWORD, BOOL bExactMatch, DWORD dwMerit, BOOL bInputNeeded,
                                   DWORD cInputTypes, const GUID* pInputTypes, const REGPINMEDIUM* pMedIn,
                                   const CLSID* pPinCategoryIn, BOOL bRender, BOOL bOutputNeeded, DWORD cOutputTypes,
                                   const GUID* pOutputTypes, const REGPINMEDIUM* pMedOut,
                                   const CLSID* pPinCategoryOut) override {
    if (ppEnum == nullptr) return E_POINTER;
    *ppEnum = nullptr;
    FilterQuery q;
    q.exactMatch = bExactMatch != FALSE;
    q.minMerit = dwMerit;
    q.inputNeeded = bInputNeeded != FALSE;
    q.inputTypes = TypePairs(cInputTypes, pInputTypes);
    q.hasInputCategory = pPinCategoryIn != nullptr;
    if (pPinCategoryIn != nullptr) q.inputCategory = *pPinCategoryIn;
    q.render = bRender != FALSE;
    q.inputMedium = pMedIn != nullptr;
    q.outputNeeded = bOutputNeeded != FALSE;
    q.outputTypes = TypePairs(cOutputTypes, pOutputTypes);
    q.hasOutputCategory = pPinCategoryOut != nullptr;
    if (pPinCategoryOut != nullptr) q.outputCategory = *pPinCategoryOut;
    q.outputMedium = pMedOut != nullptr;
    std::vector<ATL::CComPtr<IMoniker>> monikers;
    // Pushed in the order of the answer, so the merit order carries over into the vector.
    for (const RegisteredFilter& f : MatchingFilters(q)) monikers.push_back(MakeDeviceMoniker(f.category, EntryOf(f)));
    // An empty answer is still an enumerator (that yields nothing), unlike the device enumerator.
    *ppEnum = MakeMonikerEnumerator(std::move(monikers)).Detach();
    return S_OK;
  }

 private:
  // A null pointer becomes GUID_NULL, which a search that is not exact takes as any type.
  static RegisteredPinType TypeOf(const REGPINTYPES& t) {
    return {t.clsMajorType != nullptr ? *t.clsMajorType : GUID_NULL, t.clsMinorType != nullptr ? *t.clsMinorType : GUID_NULL};
  }
  static DeviceEntry EntryOf(const RegisteredFilter& f) {
    DeviceEntry e;
    e.friendlyName = f.name;
    e.clsid = f.clsid;
    e.merit = f.merit;
    return e;
  }
};

const ComClassRegistration kFilterMapperClass(CLSID_FilterMapper2, L"Filter Mapper2", &CreateComInstance<FilterMapper>);

}  // namespace

// Each half is judged separately: registered {Video, GUID_NULL} takes a wanted {Video, RGB24} in a
// loose search and refuses it in an exact one.
bool PinTypeMatches(const RegisteredPinType& registered, const RegisteredPinType& wanted, bool exact) {
  return GuidMatches(registered.majorType, wanted.majorType, exact) &&
         GuidMatches(registered.subType, wanted.subType, exact);
}

bool IsConnectionCategory(REFCLSID category) {
  return IsEqualGUID(category, CLSID_LegacyAmFilterCategory) || IsEqualGUID(category, CLSID_AudioRendererCategory) ||
         IsEqualGUID(category, CLSID_MidiRendererCategory);
}

// Also true for a filter registered with no pins at all, and the rendered flag is not consulted.
bool RegisteredAsRenderer(const RegisteredFilter& filter) {
  return std::none_of(filter.pins.begin(), filter.pins.end(), [](const RegisteredPin& p) { return p.output; });
}

std::vector<RegisteredFilter> MatchingFilters(const FilterQuery& q) {
  std::vector<RegisteredFilter> found;
  // The loop runs over a private copy of the table, so no lock is held and moving a match out
  // below only empties that copy.
  for (RegisteredFilter& f : RegisteredFilters()) {
    if (!IsConnectionCategory(f.category) || f.merit < q.minMerit) continue;
    if (!SideSatisfied(f, false, q.inputNeeded, q.inputTypes, q.exactMatch, q.hasInputCategory, q.inputCategory,
                       q.render, q.inputMedium)) {
      continue;
    }
    // Render is passed as false because rendering is a question for input pins only.
    if (!SideSatisfied(f, true, q.outputNeeded, q.outputTypes, q.exactMatch, q.hasOutputCategory, q.outputCategory,
                       false, q.outputMedium)) {
      continue;
    }
    found.push_back(std::move(f));
  }
  // The sort must be stable to keep registration order within one merit: A, B, C with merits
  // 0x600000, 0x800000, 0x600000 come out as B, A, C.
  std::stable_sort(found.begin(), found.end(),
                   [](const RegisteredFilter& a, const RegisteredFilter& b) { return a.merit > b.merit; });
  return found;
}

}  // namespace zel_platform
