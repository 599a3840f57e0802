// dv_device_ops.h — what the DV kind asks of a DV device and of the "DV Video Decoder", and the
// process-wide DV state those answers leave behind (the standard, the frame duration, the
// decoder's display resolution), shared by every DV graph and the DV file pipelines.
//
// The state is atomics: written by whichever DV graph last read a device or tape (Java threads,
// the event thread in getTime), read by the seek, the resolution and the pipelines.
#pragma once

#include "graph/dv_support.h"

#include <atlbase.h>
#include <dshow.h>
#include <edevdefs.h>

#include <atomic>
#include <cstdint>
#include <vector>

// dvStandard values.
constexpr int kDVStandardNTSC = 2000;
constexpr int kDVStandardPAL = 2001;
// What GetTapeFrameDuration answers for a deck without a tape.
constexpr int kNoTapeCode = -305;

extern std::atomic<int> dvStandard;           // 0 until a device or tape says
extern std::atomic<int> dvFrameDuration;      // ms per frame: 33 or 40; 0 until read
extern std::atomic<int> dvDisplayResolution;  // DVRESOLUTION_*; 0 until read

// 25 for a device whose normal rate is 25 frames a second (dvStandard PAL), else 29 (NTSC).
int GetDVFrameRate(IAMExtDevice* device);
// The tape signal's ms per frame (40 or 33, setting the standard), kNoTapeCode without a
// tape, -1 when the signal cannot be read or there is no transport.
int GetTapeFrameDuration(IAMExtTransport* transport);

// The AV/C command that positions a tape at a timecode (hours are range-checked only), for
// the frame duration and standard given; false for a value out of range. PAL counts 25 frames
// a second, NTSC the drop-frame count; 24 or 20 track numbers a frame.
bool TimecodeTrackCommand(int hours, int minutes, int seconds, int frames, int standard, int frameDuration,
                          std::vector<BYTE>* command);
HRESULT SeekTapeToTimecode(int hours, int minutes, int seconds, int frames, IAMExtTransport* transport);

// A packed BCD timecode (hh mm ss ff) in ms at frameDuration ms a frame.
int TimecodeToMs(DWORD bcd, int frameDuration);

// The decoder's frame size at a display resolution for a standard; a resolution it does not
// know leaves both, a standard it does not know the height.
void DVFrameSize(int resolution, int standard, int* width, int* height);
// Opens the "DV Video Decoder"'s pages when asked, then reads its display resolution into
// dvDisplayResolution and sets the size from it. E_POINTER without width or height; a failure
// without the decoder in the graph (nothing changes).
HRESULT ShowDVDecoderPage(HWND owner, int* width, int* height, bool show, IGraphBuilder* graph);


// Puts a CTimeRemapper between the device's capture stream (or the Smart Tee's "Capture" pin
// behind it) and the filter it feeds. When the new links cannot be made the direct link is
// restored and the function fails.
HRESULT AddDVTimeRemapper(ICaptureGraphBuilder2* builder, IGraphBuilder* graph, IBaseFilter* device);
