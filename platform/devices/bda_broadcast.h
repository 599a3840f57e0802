// bda_broadcast.h — the broadcast the virtual digital-TV front end receives, as the control
// surface loaded it, and the shared state around it: the device catalogue, the switches of
// the transport information filter and the log of submitted tune requests.
//
// Everything here is process-wide and guarded by one mutex inside bda_broadcast.cpp; readers
// get copies or immutable shared snapshots, so no caller holds the lock. The transport stream
// of a multiplex is made with FFmpeg (mpeg2video, mp2, the MPEG-TS muxer) the first time a
// front end streams it and kept with the broadcast; making it runs on the asking thread,
// outside the lock.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "control/bda.h"
#include "dshow/tuning/tuning_objects.h"

namespace zel_platform {

// The elementary-stream PIDs of the index-th service of a multiplex.
inline int ServiceVideoPid(int index) { return 0x100 + 0x10 * index; }
inline int ServiceAudioPid(int index) { return 0x101 + 0x10 * index; }

// The multiplex on a frequency, or null (no broadcast there at all).
std::shared_ptr<const zel_control::Multiplex> MultiplexAt(long frequencyKHz);
// The index of the service with that id in the multiplex, or -1.
int ServiceIndex(const zel_control::Multiplex& mux, long sid);

// The multiplex's transport stream and how long it plays; null when it cannot be made.
struct TransportStream {
  std::vector<uint8_t> bytes;
  int64_t durationMs = 0;
};
std::shared_ptr<const TransportStream> TransportStreamAt(long frequencyKHz);

std::vector<zel_control::BdaDevice> BdaCatalogue();
zel_control::TransportInfoSwitches TransportInfoSwitchesNow();

void NoteSubmittedTune(const TuneValues& values);
void NoteGuideEventFired();
// A guide event's thread starts (+1) or ends (-1), fired or cancelled.
void NoteGuideEventPending(int change);

}  // namespace zel_platform
