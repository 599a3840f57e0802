// graph_dump.h — the list of filters a graph ended up with, for a developer reading the
// console after a graph kind has built its graph.
//
// Lines go to the process's standard output (through the debug output's byte writer, wide
// names as UTF-8). No state, no lock; the calling thread must have initialised COM.
#pragma once

#include <dshow.h>

// Prints, whatever the debug level, "\n" and the name of each filter in enumeration order
// ("zel Sink" for the video grabber "Grabber"; nothing for "Null Renderer"), then "\n\n".
// S_OK; the failure of EnumFilters, with nothing printed.
HRESULT DumpGraphFilters(IGraphBuilder* graph);

// DumpGraphFilters only while the debug level is exactly 1.
void DumpGraphIfDebug(IGraphBuilder* graph);
