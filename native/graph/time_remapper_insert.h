// time_remapper_insert.h — putting one of zel's time remappers between a capture pin and the
// filter it feeds (the multiplexer of a capture file).
//
// Used by the capture kind when it sets up a capture file, and meant for every kind that
// records a device's stream. No state, no lock; it runs on the Java thread that edits the
// graph, with the graph stopped. Filters handed in stay the caller's.
#pragma once

#include <dshow.h>
#include <windows.h>

// Kinds of AddTimeRemapper.
constexpr int kRemapVideo = 0;  // any kind other than kRemapAudio
constexpr int kRemapAudio = 1;

// Finds the source's capture pin of the kind's major type (ICaptureGraphBuilder2::FindPin, else
// the pin with the ID "Capture"); when it feeds a "Smart Tee", the tee's "Capture" pin is the
// one split. The link from that pin is cut and "zel_AudioTimeRemapper" (kind 1) or
// "zel_TimeRemapper" put into it. S_OK when the remapper sits in the link; E_FAIL when there is
// no capture pin, the link cannot be cut or the remapper cannot be made or connected; the
// direct link is then made again and no remapper is left in the graph.
HRESULT AddTimeRemapper(ICaptureGraphBuilder2* builder, IGraphBuilder* graph, IBaseFilter* source, int kind);
