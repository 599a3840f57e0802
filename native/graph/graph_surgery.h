// graph_surgery.h — the recurring edits on a filter graph: removing what hangs behind a filter
// or a pin, removing the source, moving every filter into another graph, finding the source's
// video or audio output for a sink, rendering an audio branch, disconnecting a filter's pins
// and applying one of a capture pin's formats.
//
// No state and no lock; the callers run these on the Java thread that edits the graph, mostly
// with the graph stopped. The graph argument is the graph manager. Pins and filters handed in
// stay the caller's; an out pin carries a reference the caller releases.
//
// Every walk over pins works on a snapshot of the filter's pins and never visits a filter
// twice on one path, so a pin that refuses to disconnect, a filter the graph will not remove
// or a cycle of connections ends the walk instead of repeating it. A failed removal or render
// does not stop a function unless its comment says so: the graph is left as far as it got.
#pragma once

#include <dshow.h>
#include <windows.h>

// Removes everything downstream of `start` (depth first): each connected input pin behind it
// is disconnected on both sides and its filter stopped and removed, except `keep`, which is
// disconnected but stays (what follows it is removed). With removeFlag 0 nothing changes.
// S_OK; E_FAIL for a null start or when a peer pin's information cannot be read (the walk
// stops there, leaving the rest in place); the EnumPins failure of the start filter.
HRESULT RemoveDownstream(IGraphBuilder* graph, IBaseFilter* keep, IBaseFilter* start, int removeFlag);
// Removes the filter behind an output pin and everything downstream of it (not stopped first).
// An unconnected pin, or a peer that is an output pin, changes nothing. S_OK; E_FAIL for a
// null pin or when the peer's information cannot be read.
HRESULT RemoveDownstreamOfPin(IGraphBuilder* graph, IPin* pin);
// Removes the whole chain the pin belongs to: its filter with everything downstream of it, then
// upstream along each filter's first connected input pin, with every branch hanging there.
HRESULT RemoveChainFromPin(IGraphBuilder* graph, IPin* pin);
// Removes the source filter (the one added first) with everything downstream of it: the result
// of the downstream removal; E_FAIL for an empty graph; the EnumFilters failure.
HRESULT RemoveSourceFilter(IGraphBuilder* graph);

// Moves every filter of sourceGraph into destinationGraph under its name, then renders the
// source filter's first open video, stream or DVD output there (into existing renderers when
// the destination offers IFilterGraph2) and its open audio output. S_OK whatever the renders
// gave; E_FAIL when sourceGraph is no filter graph or the moved source has none of those
// outputs; the EnumFilters failure. A filter that will not leave sourceGraph stays there; one
// the destination refuses goes back to sourceGraph.
HRESULT moveFiltersAndRender(IUnknown* sourceGraph, IGraphBuilder* destinationGraph);

// Kinds of FindStreamOutputPin and ConnectPinWithFormat.
constexpr int kStreamVideo = 0;
constexpr int kStreamAudio = 1;  // FindStreamOutputPin: any kind other than video

// Where a sink can take the source's video (kind 0) or audio: an output of that major type on
// the source filter (then everything behind the source is removed), else on the filter behind
// the source's first connected output (everything behind that filter is removed when
// removeDownstream is true). S_OK with *pin; E_FAIL when there is none.
HRESULT FindStreamOutputPin(IGraphBuilder* graph, int kind, IPin** pin, bool removeDownstream);

// Renders the audio of a source output: an unconnected pin is rendered (the Render result); a
// connected one is followed to the filter behind it, whose open audio output is rendered (the
// Render result), or whose connected output is followed further (the result is then 4,
// whatever the deeper step gave; also 4 when there is nothing to follow). `value` is only
// passed on to the deeper step.
HRESULT RenderAudioBranch(IGraphBuilder* graph, int value, IPin* pin);

// Disconnects both ends of every connected pin of the direction, directly on the pins. S_OK;
// the Disconnect failure of a pin that stayed connected (the others are still disconnected).
HRESULT DisconnectPins(IBaseFilter* filter, PIN_DIRECTION direction);

// Applies the capture pin's format number `capabilityIndex` (as GetStreamCaps counts them) for
// video (kind 0) or audio (kind 1), waiting 50 ms before and after SetFormat; with reconnect,
// reconnects the pin through the graph. The SetFormat result, or the Reconnect result when
// reconnect is set; E_FAIL when the pin has no IAMStreamConfig. A capability that cannot be
// read (an index outside the list, a capability structure larger than the one for the kind)
// leaves SetFormat without a media type.
HRESULT ConnectPinWithFormat(IGraphBuilder* graph, int kind, IPin* pin, int capabilityIndex, bool reconnect);
