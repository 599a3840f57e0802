// sbe_recording.h — recordings taken from the stream buffer: what "SBESink"'s CreateRecorder
// makes, driven through IStreamBufferRecordControl.
//
// A content recording copies from the live edge at Start on; a reference recording keeps a
// span of the buffer that may begin in the past (Start's time is relative to the live edge,
// negative for the past, clamped into the buffered window). Stop's time is relative to the live
// edge too (0: now). Either way a thread of the recording's own copies the buffer's samples of
// the span, from each stream's first sync point on, into a NUT file (sbe_nut.h) whose times
// start at 0. The recording ends when the buffer passes its stop, when the buffer ends (the
// sink graph stopped: a clean end) or when its next samples have left the ring (a failure); the
// status then reads stopped. A Stop in the past that the copying has already passed ends the
// recording where it stands. Releasing the recording ends its thread.
//
// Owned by whoever holds its COM references; it keeps the buffer alive through a shared_ptr.
// Threads and locks: any thread calls Start/Stop/GetRecordingStatus, serialised by lock_; the
// copy thread and those calls share the span's end and the status under the platform's wait
// lock (the copy thread waits on the buffer under it).
#pragma once

#include <sbe.h>

#include <memory>
#include <string>

#include "dshow/filters/sbe/sbe_buffer.h"

namespace zel_platform {

// A recording of `type` (RECORDING_TYPE_CONTENT or _REFERENCE) into `name`, resolved against
// the buffer's directory when relative. Refused while another recording claims the name or a
// file of that name exists (HRESULT_FROM_WIN32(ERROR_FILE_EXISTS)).
HRESULT CreateSbeRecording(const std::shared_ptr<SbeBuffer>& buffer, LPCWSTR name, DWORD type,
                           IUnknown** recording);

// Control-surface switches: GetRecordingStatus holds "started" back, or answers a failure.
void SetSbeRecordingStatusFaults(bool holdStarted, bool fail);
// While paused, the recordings' copy threads hold still (the ring can then overtake them).
void SetSbeRecordingsPaused(bool paused);

}  // namespace zel_platform
