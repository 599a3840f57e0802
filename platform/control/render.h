// control/render.h — what the platform's renderers presented: the last frame of a "Video
// Renderer", for a test or the demo to compare with what was sent, and what a "Video Mixing
// Renderer 9" was told and has shown that its own interfaces do not report.
//
// Implemented in platform/control/render.cpp on top of platform/dshow/filters/render. Any
// thread may call these; each answer is copied under the renderer's own locks.
#pragma once

#include <windef.h>
#include <unknwn.h>

#include <string>
#include <vector>

#ifndef ZEL_CONTROL_API
#define ZEL_CONTROL_API __attribute__((visibility("default")))
#endif

namespace zel_control {

struct VideoFrame {
  long width = 0;
  long height = 0;             // as in the connection's format: positive for bottom-up rows
  int bitCount = 0;            // 24 or 32
  std::vector<BYTE> bytes;     // the sample's bytes as they arrived
  long long startTime = 0;     // the sample's start time, 100 ns units (0 without one)
  long presented = 0;          // frames presented since the renderer last left Stopped
};

// The last frame that `renderer` (any interface of a "Video Renderer") presented or showed
// while paused. False when it is not a video renderer or has shown nothing yet.
ZEL_CONTROL_API bool LastVideoFrame(IUnknown* renderer, VideoFrame* out);

// The sound device a "Default DirectSound Device" plays to: "pulse" or "alsa"; "" when it
// consumes its PCM on the clock (no device, a device lost, or the filter stopped). False when
// `renderer` is not an audio renderer.
ZEL_CONTROL_API bool AudioRendererDevice(IUnknown* renderer, std::string* out);

struct MixingRendererState {
  DWORD renderingMode = 0;         // VMR9Mode_Windowed (1) or VMR9Mode_Windowless (2)
  DWORD streams = 0;               // input pins, "VMR Input0" ..
  HWND clippingWindow = nullptr;   // the last SetVideoClippingWindow; null before one
  RECT source{};                   // as GetVideoPosition answers: the whole video by default
  RECT destination{};              // (0, 0, 0, 0) until SetVideoPosition
  std::vector<long> presented;     // per input: frames presented since the filter last left
                                   // Stopped (the frame shown while paused does not count)
  long repaints = 0;               // RepaintVideo calls answered S_OK
  long displayModeChanges = 0;     // DisplayModeChanged calls answered S_OK
};

// The state of `renderer` (any interface of a "Video Mixing Renderer 9"). False when it is
// not one.
ZEL_CONTROL_API bool MixingRendererStateOf(IUnknown* renderer, MixingRendererState* out);
// "Video Mixing Renderer 9" objects alive in the process, to check that a teardown let go of it.
ZEL_CONTROL_API long LiveMixingRendererCount();

}  // namespace zel_control
