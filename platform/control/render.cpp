// control/render.cpp — the renderer part of the control surface.
#include "control/render.h"

#include "dshow/filters/render/video_renderer.h"

namespace zel_control {

bool LastVideoFrame(IUnknown* renderer, VideoFrame* out) {
  zel_platform::VideoRenderer* video = zel_platform::VideoRenderer::FromUnknown(renderer);
  if (video == nullptr) return false;
  zel_platform::VideoRendererFrame frame;
  // On failure *out keeps its old contents.
  if (!video->LastFrame(&frame)) return false;
  // A null out is allowed and turns the call into a test for whether a frame has been shown.
  if (out != nullptr) {
    out->width = frame.width;
    out->height = frame.height;
    out->bitCount = frame.bitCount;
    // The frame is a local copy, so its buffer can be moved out instead of copied again.
    out->bytes = std::move(frame.bytes);
    out->startTime = frame.start;
    out->presented = frame.presented;
  }
  return true;
}

}  // namespace zel_control
