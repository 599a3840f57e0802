// control/render.h — what the platform's renderers presented: the last frame of a "Video
// Renderer", for a test or the demo to compare with what was sent.
//
// Implemented in platform/control/render.cpp on top of platform/dshow/filters/render. Any
// thread may call it; the frame is copied under the renderer's own lock.
#pragma once

#include <windef.h>
#include <unknwn.h>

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

}  // namespace zel_control
