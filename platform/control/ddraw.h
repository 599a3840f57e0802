// control/ddraw.h — the DirectDraw part of the control surface: live objects, to check that a
// teardown let go of everything, and surface loss and busy answers switched on at will, as a
// display mode change or another program would cause them.
//
// Implemented in platform/control/ddraw.cpp on top of platform/ddraw. Any thread may call these.
#pragma once

#ifndef ZEL_CONTROL_API
#define ZEL_CONTROL_API __attribute__((visibility("default")))
#endif

namespace zel_control {

struct DirectDrawObjectCounts {
  int objects = 0;   // DirectDraw objects
  int surfaces = 0;  // primary and offscreen surfaces
  int clippers = 0;
};
ZEL_CONTROL_API DirectDrawObjectCounts DirectDrawObjects();
// Every live surface answers DDERR_SURFACELOST from now on, until Restore or its release. The
// number of surfaces lost.
ZEL_CONTROL_API int LoseDirectDrawSurfaces();
// While on, GetDC and Blt of every surface answer DDERR_SURFACEBUSY.
ZEL_CONTROL_API void SetDirectDrawSurfacesBusy(bool busy);

}  // namespace zel_control
