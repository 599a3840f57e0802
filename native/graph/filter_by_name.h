// filter_by_name.h — editing a graph by the names of its filters and pins, as Java's graph
// editor (DSFiltergraph, DSFilter) does: adding a filter by CLSID text, connecting named pins,
// giving a source or sink its file, finding the first DV camcorder.
//
// No state, no lock; COM on the calling thread, which the caller has initialised. `graph` is
// the graph manager and stays the caller's. Out filters carry a reference the caller releases.
#pragma once

#include <dshow.h>
#include <windows.h>

// Result codes of ConnectFiltersByName (beside the connection's own HRESULT).
constexpr int kConnectNoFilter = -10;
constexpr int kConnectNoPin = -13;

// Connects pin P1 of filter F1 to pin P2 of F2 (pins by id, IBaseFilter::FindPin), directly or
// through intelligent connection. The connection's HRESULT; kConnectNoFilter or kConnectNoPin;
// when the connection fails, P1 is rendered instead: VFW_E_NO_TYPES then, or E_FAIL when the
// render failed too.
HRESULT ConnectFiltersByName(IGraphBuilder* graph, const WCHAR* f1, const WCHAR* p1, const WCHAR* f2, const WCHAR* p2,
                             bool direct);

// Role "src" gives the named filter its file: 0 through IFileSourceFilter::Load (S_OK
// exactly), 2 through IFileSinkFilter::SetFileName, -1 when neither works. Any other role sets
// nothing: 0 when the filter exists, -1 when not.
int SetFilterFile(IGraphBuilder* graph, const WCHAR* filter, const WCHAR* role, const WCHAR* path);

// The CLSID that marks "the filter of the legacy category by FriendlyName" in AddFilterByClsidString.
extern const CLSID kLegacyCategoryMarker;
// The kernel-streaming proxy's CLSID: "the first DV camcorder".
extern const CLSID kKsProxyClsid;

// Adds a filter under name, made from the CLSID text (registry form in braces): the DMO
// wrapper's CLSID wraps the DMO of that name, the legacy-category marker binds the stock filter
// of that FriendlyName, the kernel-streaming proxy takes FindDVDevice, any other is created
// in-process. The filter's address, or -1 when nothing was added (an unparsable text, no DMO
// of that name, a failing Init or creation, the graph refusing it).
INT_PTR AddFilterByClsidString(IGraphBuilder* graph, const WCHAR* name, const WCHAR* clsidText);

// The first video input device that is a DV device, bound. E_FAIL when there is none; the
// bind failure when it would not bind again.
HRESULT FindDVDevice(IBaseFilter** filter);
