// sbe_sink.h — "SBESink" (CLSID_StreamBufferSink): the capture side of the stream buffer.
//
// Inputs grow as they connect ("Input 01", "Input 02", ...) and take any type the backing files
// can hold (SbeCodecOf). LockProfile fixes the connected inputs as the buffer's streams and makes
// the buffer (in the directory of the settings read from the SetHKEY key, or the defaults);
// from then on no input connects, and every sample a running graph delivers goes into the buffer
// at its stream time. Stop ends the buffer's current file; the next run goes on in a new one.
// CreateRecorder needs the lock; it makes the recordings of sbe_recording.h on the buffer.
//
// The source reaches the buffer through the private ISbeBufferOwner, which only this engine's
// objects answer.
//
// Threads and locks: the filter lock guards state, pins and the key; a lock of its own guards the
// buffer pointer, which the inputs' streaming threads read for every sample without the filter
// lock; the buffer has its own lock (sbe_buffer.h).
#pragma once

#include <sbe.h>

#include <memory>
#include <vector>

#include "base/amfilter.h"
#include "dshow/filters/sbe/sbe_buffer.h"

namespace zel_platform {

// {5B1A6D21-3C0B-4E39-9B7E-2A4F1C8D6E01}: the buffer behind a sink, for the engine's own objects.
DEFINE_GUID(IID_ISbeBufferOwner, 0x5B1A6D21, 0x3C0B, 0x4E39, 0x9B, 0x7E, 0x2A, 0x4F, 0x1C, 0x8D, 0x6E, 0x01);
interface ISbeBufferOwner : public IUnknown {
  // The buffer once the profile is locked, else null.
  virtual std::shared_ptr<SbeBuffer> Buffer() = 0;
};

// Control-surface switches: LockProfile and CreateRecorder fail with E_FAIL while set.
void SetSbeFailures(bool lockFails, bool recorderFails);
bool SbeLockFails();
bool SbeRecorderFails();

}  // namespace zel_platform
