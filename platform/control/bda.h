// control/bda.h — digital TV on the control surface: the broadcast the virtual front end
// receives, the catalogue of BDA devices in the device categories, switches on the transport
// information filter, and what the network providers were asked to tune.
//
// Implemented in platform/devices/bda_broadcast.cpp, beside the state it sets. Any thread may call
// these. A loaded broadcast replaces the previous one; a tune made afterwards sees it.
// Guide events run on the platform clock: a test in manual clock mode steps them.
#pragma once

#include <string>
#include <utility>
#include <vector>

#ifndef ZEL_CONTROL_API
#define ZEL_CONTROL_API __attribute__((visibility("default")))
#endif

namespace zel_control {

// Which guide-data event the transport information filter fires after a tune.
enum class GuideEvent { ServiceChanged, ScheduleEntryChanged, GuideDataAcquiredOnly, None };

struct BroadcastService {
  int sid = 1;  // the service id (the transport stream's program number)
  // In the order GetServiceProperties lists them, e.g. {"Description.ID", "1:1:1"}.
  std::vector<std::pair<std::wstring, std::wstring>> properties;
};

struct Multiplex {
  int frequencyKHz = 0;
  bool network = true;   // false: nothing on this frequency (no events, no stream, strength 0)
  int strength = 32768;  // get_SignalStrength while tuned here
  GuideEvent event = GuideEvent::ServiceChanged;
  int eventDelayMs = 500;  // after the tune, on the platform clock
  std::vector<BroadcastService> services;
  // GetNextProgram after the last service: the first again (true) or none (false).
  bool ring = true;
  // The first this many GetNextProgram calls after a tune answer no request.
  int emptyNextPrograms = 0;
  // A real MPEG-2 transport stream with every service (picture and tone of their own) is made
  // for the multiplex when a front end first streams it.
  int streamSeconds = 20;
};

struct Broadcast {
  std::vector<Multiplex> multiplexes;
};

ZEL_CONTROL_API void LoadBroadcast(const Broadcast& broadcast);
ZEL_CONTROL_API void ClearBroadcast();

// The picture and tone a service sends: a frame filled with this RGB colour (0xRRGGBB) and a
// sine tone of this frequency; both follow from the service id alone.
ZEL_CONTROL_API unsigned ServiceColour(int sid);
ZEL_CONTROL_API int ServiceToneHz(int sid);

// ---- The device catalogue ----------------------------------------------------------------------

enum class BdaCategory { NetworkTuner, ReceiverComponent, TransportInformation, IpSink };
// What a device's pin carries. An input of Nothing refuses every connection; an output of
// Nothing means the device has no output pin.
enum class BdaPinType { Antenna, IfSignal, Transport, Sections, IpPackets, Nothing };

struct BdaDevice {
  BdaCategory category = BdaCategory::NetworkTuner;
  std::wstring name;
  BdaPinType input = BdaPinType::Antenna;
  // Transport: the device delivers the tuned multiplex's transport stream (a tuner or capture
  // filter that has it); IfSignal: the next component has to demodulate it.
  BdaPinType output = BdaPinType::Transport;
  bool bindFails = false;        // BindToObject fails
  bool propertiesFail = false;   // BindToStorage fails
};

// Replaces the catalogue. The default (and StandardBdaCatalogue) is a tuner with a transport
// stream output, the "BDA MPE Filter", the transport information filter and an IP sink.
ZEL_CONTROL_API void SetBdaCatalogue(const std::vector<BdaDevice>& devices);
ZEL_CONTROL_API std::vector<BdaDevice> StandardBdaCatalogue();

// ---- The transport information filter ------------------------------------------------------------

struct TransportInfoSwitches {
  bool guideData = true;        // IGuideData
  bool tuneRequestInfo = true;  // ITuneRequestInfo
  bool connectionPoints = true; // IConnectionPointContainer (the IGuideDataEvent point)
};
ZEL_CONTROL_API void SetTransportInfoSwitches(const TransportInfoSwitches& switches);

// ---- What was tuned ------------------------------------------------------------------------------

struct SubmittedTune {
  bool dvb = false, atsc = false, hasLocator = false;
  long onid = -1, tsid = -1, sid = -1, channel = -1, minorChannel = -1;
  long frequency = -1, bandwidth = -1, symbolRate = -1, physicalChannel = -1;
  long innerFec = -1, innerFecRate = -1, outerFec = -1, outerFecRate = -1, modulation = -1;
};
// Every request a network provider accepted since the last clear, oldest first.
ZEL_CONTROL_API std::vector<SubmittedTune> SubmittedTunes();
ZEL_CONTROL_API void ClearSubmittedTunes();
// Guide events fired so far (any filter), to wait on them in a test.
ZEL_CONTROL_API int GuideEventsFired();
// Guide events that wait on the platform clock right now (each on a thread of its own): a test
// that steps the clock waits for that many sleepers besides its own threads.
ZEL_CONTROL_API int PendingGuideEvents();

}  // namespace zel_control
