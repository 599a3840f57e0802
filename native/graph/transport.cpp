// Transport of CDSFiltergraph beyond the virtual operations: frame steps, the grabber's
// one-shot mode for them, and the audio test.
#include "graph/filtergraph.h"

void CDSFiltergraph::setGrabberOneShot(bool oneShot) {
  if (videoGrabber != nullptr) videoGrabber->SetOneShot(oneShot ? TRUE : FALSE);
}

void CDSFiltergraph::stepFrames(int frames) {
  if (mediaControl == nullptr || mediaSeeking == nullptr) return;
  // In paint mode a step back lands 20 ms late so that the previous frame, not the current
  // one, is the one shown.
  const LONGLONG extra = frames < 0 && paintMode ? 20 : 0;
  if (FAILED(mediaSeeking->GetPositions(&stepCurrentPosition, &stepStopPosition))) return;
  const LONGLONG currentMs = UnitsToMs(stepCurrentPosition);
  if (frames != lastStepFrames) {
    // The next frame builds a new bitmap for the new step size.
    if (paintMode && frameDib != nullptr) {
      DeleteObject(frameDib);
      frameDib = nullptr;
      frameBits = nullptr;
    } else if (!paintMode && frameBitmap != nullptr) {
      DeleteObject(frameBitmap);
      frameBitmap = nullptr;
    }
    newFrame = false;
    lastStepFrames = frames;
  }
  const LONGLONG step = msPerFrame > 0 ? static_cast<LONGLONG>(msPerFrame + (paintMode ? 10 : 0)) * frames
                                       : 40LL * frames;
  stepTargetPosition = MsToUnits(currentMs + extra + step);
  OAFilterState state = State_Stopped;
  mediaControl->GetState(100, &state);
  mediaSeeking->SetPositions(&stepTargetPosition, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
  if (state == State_Stopped) {
    mediaControl->Pause();
    mediaControl->GetState(INFINITE, &state);
    mediaControl->Stop();
    mediaControl->Pause();
  }
}

bool CDSFiltergraph::hasAudio() {
  if (graphBuilder == nullptr) return false;
  for (const WCHAR* name : {L"Default DirectSound Device", L"Default_DirectSound_Device", L"Audio Renderer",
                            L"SndGrabber"}) {
    CComPtr<IBaseFilter> found;
    if (SUCCEEDED(graphBuilder->FindFilterByName(name, &found)) && found != nullptr) return true;
  }
  return false;
}
