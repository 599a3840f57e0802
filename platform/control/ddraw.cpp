// control/ddraw.cpp — the DirectDraw part of the control surface.
#include "control/ddraw.h"

#include "ddraw/ddraw_objects.h"

namespace zel_control {

// Forwards the control calls to platform/ddraw and copies its counts field by field into the API's
// own struct, which keeps platform types out of the control header; no state lives here.
DirectDrawObjectCounts DirectDrawObjects() {
  const zel_platform::DirectDrawCounts c = zel_platform::CountDirectDrawObjects();
  DirectDrawObjectCounts out;
  out.objects = c.objects;
  out.surfaces = c.surfaces;
  out.clippers = c.clippers;
  return out;
}

int LoseDirectDrawSurfaces() { return zel_platform::LoseAllDirectDrawSurfaces(); }

void SetDirectDrawSurfacesBusy(bool busy) { zel_platform::SetAllDirectDrawSurfacesBusy(busy); }

}  // namespace zel_control
