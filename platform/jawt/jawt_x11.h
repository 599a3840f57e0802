// jawt_x11.h — the JDK's own JAWT, where the JVM has a real AWT on an X server: what the
// platform's JAWT (jawt_state.cpp) asks it for a component's drawing surface.
//
// Owned by platform/jawt (jawt_x11.cpp). The JDK's interface is looked up once per process;
// afterwards any thread may call these (AWT's own lock is taken and let go inside, only for
// as long as the drawable is read).
#pragma once

#include <jawt.h>

#include <cstdint>

namespace zel_platform {

// The JDK's JAWT when the JVM is not headless and its libjawt loads; null otherwise.
JAWT* DesktopAwt(JNIEnv* env);

// Locks AWT's surface, reads the component's X11 drawable and its size, and unlocks it again.
// False when the surface cannot be locked or is not an X11 one.
bool ReadDrawable(JAWT_DrawingSurface* real, uint64_t* drawable, int* width, int* height);

}  // namespace zel_platform
