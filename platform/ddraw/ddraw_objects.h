// ddraw_objects.h — the platform's DirectDraw objects: the DirectDraw object, its surfaces and
// clippers, and what the control surface reads and switches on them.
//
// Owned by platform/ddraw (ddraw.cpp). Surfaces are 32-bit DIB sections of the platform's GDI,
// each with one memory DC of its own into which its bitmap stays selected; the primary surface
// has no pixels of its own and draws into the window of its clipper (or the screen). Every
// pixel goes through GDI calls, so GDI's per-bitmap locks guard the pixels.
//
// Locks: each surface's mutex guards its DC hand-out, its clipper and colour key; a blit holds
// the mutexes of its two surfaces (taken together, std::scoped_lock) and calls GDI inside them
// (GDI's locks come after). The live-surface lock (inside ddraw.cpp) guards the set of live
// surfaces for the control surface's loss, and is never held across a GDI call.
#pragma once

#include <ddraw.h>

namespace zel_platform {

struct DirectDrawCounts {
  int objects = 0;
  int surfaces = 0;
  int clippers = 0;
};
DirectDrawCounts CountDirectDrawObjects();
// Marks every live surface lost; the number marked.
int LoseAllDirectDrawSurfaces();
// While set, GetDC and Blt on every surface answer DDERR_SURFACEBUSY.
void SetAllDirectDrawSurfacesBusy(bool busy);

}  // namespace zel_platform
