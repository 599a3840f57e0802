// pin_lookup.h — finding pins on a filter and filters in a graph, and a few tests on them.
//
// The graph kinds build and rebuild their graphs with these. They hold no state and take no
// lock; they call COM on the calling thread, which the caller has initialised.
//
// References: a pin, filter or graph handed in stays the caller's and is never released here.
// An interface handed back through an out parameter carries one reference that the caller
// owns and releases. The pin finders clear their out pointer first and answer E_FAIL when no
// pin passes (the EnumPins failure when the pins cannot be enumerated, E_POINTER for a null
// filter or out pointer).
//
// Media-type filter: a (major type, subtype) pair; a subtype of GUID_NULL matches any
// subtype, the major type is never a wildcard. Names are compared exactly.
#pragma once

#include <dshow.h>
#include <windows.h>

#include <string>

// The first pin of the direction whose ConnectedTo succeeds.
HRESULT GetConnectedPin(IBaseFilter* filter, PIN_DIRECTION direction, IPin** pin);
// The first pin of the direction whose ConnectedTo fails.
HRESULT GetUnconnectedPin(IBaseFilter* filter, PIN_DIRECTION direction, IPin** pin);
// The first connected pin of the direction that enumerates a matching media type. A pin that
// enumerates no type never passes.
HRESULT GetConnectedPinByType(IBaseFilter* filter, PIN_DIRECTION direction, IPin** pin, REFGUID majorType,
                              REFGUID subtype);
// The first unconnected pin of the direction that enumerates a matching media type or no
// media type at all (input pins often list none; such a pin is taken for any type).
HRESULT GetUnconnectedPinByType(IBaseFilter* filter, PIN_DIRECTION direction, IPin** pin, REFGUID majorType,
                                REFGUID subtype);
// The first pin whose PIN_INFO name equals name, whatever its direction.
HRESULT GetPinByName(IBaseFilter* filter, IPin** pin, const WCHAR* name);

// The filter's name from QueryFilterInfo (empty when it cannot be read).
std::wstring GetFilterName(IBaseFilter* filter);

// The filter that was added to the graph first (the graph manager lists the newest first),
// with a reference for the caller; null for an empty graph or when the filters cannot be
// enumerated. `graph` is any interface of the graph manager.
IBaseFilter* GetFirstAddedFilter(IUnknown* graph);
// The same, telling why nothing came back: the EnumFilters failure, E_FAIL for an empty graph.
HRESULT FindFirstAddedFilter(IUnknown* graph, IBaseFilter** filter);

// True when the graph holds a filter named "Video Renderer", "Video_Renderer" or
// "Video Renderer 0001" to "0003".
bool HasVideoRenderer(IUnknown* graph);
// True when an output pin enumerates the "dvsd" or "DVSD" subtype; false for null.
bool IsDVDevice(IBaseFilter* filter);
// True when the pin enumerates MPEG-2 video or an MPEG-2 program stream (major type video or
// stream); false for null.
bool PinOffersMpeg2(IPin* pin);
// S_OK when one of the filter's output pins passes PinOffersMpeg2; E_FAIL otherwise, also when
// the pins cannot be enumerated or the filter is null.
HRESULT FilterOffersMpeg2(IBaseFilter* filter);

// Creates the filter in-process and adds it to the graph under name. *filter is cleared
// first; a filter the graph refused stays in *filter for the caller to release. The result
// is that of the creation or of AddFilter.
HRESULT AddFilterByCLSID(IGraphBuilder* graph, const WCHAR* name, REFCLSID clsid, IBaseFilter** filter);
// The same from the CLSID's text, under the name the new filter reports; "none" does nothing,
// answers S_OK and leaves *filter untouched.
HRESULT AddFilterFromClsid(IGraphBuilder* graph, const WCHAR* clsidText, IBaseFilter** filter);
