// control/render.cpp — the renderer part of the control surface.
#include "control/render.h"

#include "dshow/filters/render/dsound_renderer.h"
#include "dshow/filters/render/mixing_renderer.h"
#include "dshow/filters/render/video_renderer.h"

namespace zel_control {

bool LastVideoFrame(IUnknown* renderer, VideoFrame* out) {
  zel_platform::VideoRenderer* video = zel_platform::VideoRenderer::FromUnknown(renderer);
  if (video == nullptr) return false;
  zel_platform::VideoRendererFrame frame;
  // False here means that the renderer is the right kind but has no frame yet. In both false cases
  // out keeps its old contents, so check the result before reading it.
  if (!video->LastFrame(&frame)) return false;
  // A null out turns the call into a plain test of whether a frame has been shown.
  if (out != nullptr) {
    out->width = frame.width;
    out->height = frame.height;
    out->bitCount = frame.bitCount;
    // frame is a local copy, so its pixel buffer can be moved out instead of being copied a second
    // time.
    out->bytes = std::move(frame.bytes);
    out->startTime = frame.start;
    out->presented = frame.presented;
  }
  return true;
}

bool AudioRendererDevice(IUnknown* renderer, std::string* out) {
  zel_platform::DSoundRenderer* audio = zel_platform::DSoundRenderer::FromUnknown(renderer);
  if (audio == nullptr) return false;
  // An empty name together with true is a valid answer, so callers must look at both the result
  // and the string.
  if (out != nullptr) *out = audio->SinkName();
  return true;
}

bool MixingRendererStateOf(IUnknown* renderer, MixingRendererState* out) {
  zel_platform::MixingRenderer* mixer = zel_platform::MixingRenderer::FromUnknown(renderer);
  if (mixer == nullptr) return false;
  if (out != nullptr) {
    // One snapshot feeds all the fields, so they are not gathered by separate calls between which
    // the mixer could change.
    const zel_platform::MixingRendererSnapshot s = mixer->Snapshot();
    out->renderingMode = s.mode;
    out->streams = s.streams;
    out->clippingWindow = s.clippingWindow;
    out->source = s.source;
    out->destination = s.destination;
    // assign replaces the old counts, so the same out can be passed again without entries piling
    // up.
    out->presented.assign(s.presented.begin(), s.presented.end());
    out->repaints = s.repaints;
    out->displayModeChanges = s.displayModeChanges;
  }
  return true;
}

long LiveMixingRendererCount() { return zel_platform::MixingRenderer::LiveCount(); }

}  // namespace zel_control
