// filter_mapper.h — finding registered filters by what their pins take and give, and the filter
// mapper object (CLSID_FilterMapper2) that offers the search to applications.
//
// The search reads filter_registry's table. Filters of the categories that intelligent
// connection may use (the ordinary filters of CLSID_LegacyAmFilterCategory, the audio and MIDI
// renderers) take part; devices and compressors are found through the system device enumerator
// instead. The answer is ordered by merit, highest first, and by registration order within one
// merit.
//
// Type matching: a requested type and a registered pin type match when their major types and
// their subtypes match; GUID_NULL in the request matches anything, and so does GUID_NULL in the
// registration unless an exact match is asked for.
//
// Stateless apart from the registry (which has its own lock); any thread.
#pragma once

#include <dshow.h>

#include <vector>

#include "dshow/filter_registry.h"

namespace zel_platform {

struct FilterQuery {
  bool exactMatch = false;
  DWORD minMerit = 0;  // a filter's merit must be at least this
  // Input side: when any of these asks for something, the filter needs one input pin that
  // satisfies all of it (one of the types, the pin category, a rendering pin).
  bool inputNeeded = false;
  std::vector<RegisteredPinType> inputTypes;
  bool hasInputCategory = false;
  GUID inputCategory{};
  bool render = false;
  bool inputMedium = false;  // a medium was asked for: no registered pin names one
  // Output side, the same way.
  bool outputNeeded = false;
  std::vector<RegisteredPinType> outputTypes;
  bool hasOutputCategory = false;
  GUID outputCategory{};
  bool outputMedium = false;
};

// Whether a registered pin type takes the requested one.
bool PinTypeMatches(const RegisteredPinType& registered, const RegisteredPinType& wanted, bool exact);
// The registered filters that satisfy the query, merit first.
std::vector<RegisteredFilter> MatchingFilters(const FilterQuery& query);
// Whether a category's filters take part in intelligent connection and the mapper's search.
bool IsConnectionCategory(REFCLSID category);
// A registration without output pins: a renderer (or a sink such as a file writer).
bool RegisteredAsRenderer(const RegisteredFilter& filter);

}  // namespace zel_platform
