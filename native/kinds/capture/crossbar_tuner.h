// crossbar_tuner.h — routing the crossbar and setting the TV tuner of an analog capture card:
// the work behind the capture graph's crossbar and tuner natives, and the connector names the
// device listing gives Java.
//
// Free functions over the interfaces a capture graph holds (its capture graph builder, the
// video device filter, the graph's IMediaControl), so the graph kind and the device listing
// share them. Both interfaces are found upstream of the video device through the builder, which
// also joins the card's crossbars and tuner to the graph when they are not in it yet; each
// call releases what it found before it returns. They run on the calling Java thread and keep
// no state; `graphReady` is the graph object's flag that lets frames reach Java.
//
// The CDSCapture methods and the DSCapture natives for the crossbar and the tuner
// (crossBarConnect, nativeSetTVParameters, nativeSetTVChannel) are in crossbar_tuner.cpp too.
#pragma once

#include <atlbase.h>
#include <dshow.h>

#include <atomic>

// One of a card's interfaces upstream of `from` (a capture device, or a crossbar in front of
// it), the card's filters joined to the graph first; null when there is none.
template <class I>
ATL::CComPtr<I> FindUpstream(ICaptureGraphBuilder2* builder, IBaseFilter* from, REFIID iid) {
  ATL::CComPtr<I> found;
  if (builder == nullptr || from == nullptr) return found;
  if (FAILED(builder->FindInterface(&LOOK_UPSTREAM_ONLY, nullptr, from, iid, reinterpret_cast<void**>(&found)))) {
    found.Release();
  }
  return found;
}

// The text of a crossbar pin's physical connector type (PhysicalConnectorType); "unknown" for
// any value that names none.
const char* ConnectorTypeName(int physicalType);

// Routes `input` to `output` on the crossbar upstream of videoDevice, with the graph paused
// meanwhile (and, with routeRelated, first the input related to `input` to the audio output).
// 0 when the route was made or no crossbar was found, -1 when Route failed; the graph runs
// again and graphReady is set in every case. A missing mediaControl pauses and runs nothing.
int CrossBarConnect(ICaptureGraphBuilder2* builder, IBaseFilter* videoDevice, IMediaControl* mediaControl,
                    std::atomic<bool>* graphReady, int input, int output, bool routeRelated);

// params[0] the tuning space, params[1] the country code: each one 0 or more is set and then
// replaced by what the tuner answers (0 when it answers nothing). False without a device, a
// tuner or two elements.
bool SetTVParameters(ICaptureGraphBuilder2* builder, IBaseFilter* videoDevice, int* params, int count);

// Tunes the channel (and auto-tunes it when asked): the channel number, 0 after an auto-tune
// and 0 without a device or a tuner.
int SetTVChannel(ICaptureGraphBuilder2* builder, IBaseFilter* videoDevice, int channel, bool autoTune);
