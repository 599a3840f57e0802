// graph_walk.h — small pieces shared by the graph helpers: pin snapshots, identity tests and
// media types handed out by enumerators.
//
// Internal to native/graph. No state; any thread that has initialised COM.
#pragma once

#include <atlbase.h>
#include <dshow.h>

#include <vector>

namespace zel_graph {

// All pins of the filter, in enumeration order, each with its own reference. Taken before a
// walk that changes connections, so that pins appearing or going away while the walk edits
// the graph cannot make it skip or revisit pins. The EnumPins failure, or S_OK.
HRESULT SnapshotPins(IBaseFilter* filter, std::vector<ATL::CComPtr<IPin>>* pins);

// True when both pointers are interfaces of one object (COM identity through IUnknown).
bool SameObject(IUnknown* a, IUnknown* b);

// A media type from IEnumMediaTypes::Next or GetStreamCaps: frees the format block, the
// reference it may carry and the structure itself. Null is ignored.
void FreeEnumeratedType(AM_MEDIA_TYPE* type);

// True when the pin enumerates a type passing `match`; every enumerated type is freed.
// *listsNone is set when the enumerator could be read and yielded no type at all.
template <class Match>
bool PinEnumeratesType(IPin* pin, Match match, bool* listsNone = nullptr) {
  if (listsNone != nullptr) *listsNone = false;
  ATL::CComPtr<IEnumMediaTypes> types;
  if (FAILED(pin->EnumMediaTypes(&types)) || types == nullptr) return false;
  if (FAILED(types->Reset())) return false;
  bool any = false;
  for (;;) {
    AM_MEDIA_TYPE* type = nullptr;
    ULONG fetched = 0;
    if (types->Next(1, &type, &fetched) != S_OK || fetched != 1 || type == nullptr) {
      FreeEnumeratedType(type);
      break;
    }
    any = true;
    const bool matched = match(*type);
    FreeEnumeratedType(type);
    if (matched) return true;
  }
  if (listsNone != nullptr) *listsNone = !any;
  return false;
}

// The peer of a connected pin (with a reference), or null when the pin is not connected.
ATL::CComPtr<IPin> ConnectedPeer(IPin* pin);

}  // namespace zel_graph
