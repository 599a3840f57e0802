// bda_devices.h — the virtual digital-TV front end: the media types between its filters, the
// generic BDA device filter the catalogue's tuners, receiver components and IP sinks bind to
// (one input pin, at most one output pin, and, for a device that delivers the transport
// stream, a streaming thread that pushes the tuned multiplex), and the device providers that
// list the catalogue in the four device categories.
//
// The device filter's streaming thread (CSourceStream's worker) reads the tuned frequency
// from the graph's network provider at each chunk and paces the bytes on the platform clock;
// everything else runs on the application's threads under the filter lock.
#pragma once

#include <dshow.h>
#include <tuner.h>

#include "control/bda.h"

namespace zel_platform {

// The media type a BDA pin of that kind offers or takes (majortype and subtype).
void BdaPinMediaType(zel_control::BdaPinType kind, GUID* major, GUID* subtype);
// Whether a type is that kind (Nothing matches no type).
bool IsBdaPinType(const AM_MEDIA_TYPE& mt, zel_control::BdaPinType kind);

// The network provider in a graph (the filter answering ITuner), with a reference; null when
// there is none.
ITuner* FindGraphTuner(IFilterGraph* graph);

}  // namespace zel_platform
