// export_chain.h — the pieces of an export chain that the export and the sinks share.
//
// An export takes the renderers out of a playing graph and connects a writer in their place;
// BuildFileExportChain, BuildAsfExportChain and RestoreGraphAfterExport (declared with
// CDSFiltergraph, whose members they edit) do the whole job. What is here is the common first
// step and the test of a profile's streams.
//
// No state, no lock: the callers run on the Java thread that edits the graph (or the event
// thread, restoring it), with the graph stopped. Pins and filters handed in stay the caller's;
// out pins carry a reference for the caller.
#pragma once

#include <atlbase.h>
#include <dshow.h>

// What a Windows Media profile text holds: a video stream when it contains "videoinfoheader",
// an audio stream when it contains "waveformatex" (the names of the profile's format elements,
// case-sensitive).
bool ProfileHasVideo(const WCHAR* profileText);
bool ProfileHasAudio(const WCHAR* profileText);

// Removes what hangs behind the filter's connected outputs of one major type; a branch of the
// other type (a splitter feeding both streams) stays.
void RemoveBranchesOfType(IGraphBuilder* graph, IBaseFilter* filter, REFGUID majorType);

// A renderer unhooked from the graph: the output pin that fed it (null when there was no such
// renderer) and that pin's filter.
struct UnhookedRenderer {
  ATL::CComPtr<IPin> output;
  ATL::CComPtr<IBaseFilter> upstream;
};

// Takes the first renderer of the names (a null-terminated list) out of the graph: its
// connected input is followed to the output that fed it, both are disconnected and the
// renderer removed. S_OK with *found empty when no renderer of those names is in the graph;
// the ConnectedTo failure (after printing missingPinText) when it has no connected input.
HRESULT UnhookRenderer(IGraphBuilder* graph, const WCHAR* const* names, const char* missingPinText,
                       bool missingPinAlways, UnhookedRenderer* found);

// Binds the video (kCompressorVideo) or audio compressor of that name and adds it to the graph
// under the name: S_OK; VFW_E_NOT_FOUND (after printing notFound) when none binds; E_FAIL
// (after printing notInserted, compressor released) when the graph refuses it.
HRESULT AddCompressor(IGraphBuilder* graph, const WCHAR* name, int kind, const char* notFound,
                      const char* notInserted, ATL::CComPtr<IBaseFilter>& compressor);
// The AVI multiplexer writes the old index too and does not interleave (what fails is printed).
void SetAviOptions(IBaseFilter* mux);
