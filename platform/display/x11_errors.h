// x11_errors.h — the error hook of one X11 connection: the errors the server reports on it,
// seen before (and instead of) the process-wide error handler.
//
// Owned by platform/display (x11_errors.cpp; x11_display.cpp uses it). Xlib's process-wide
// handler belongs to whoever installed it last, and AWT installs its own when its toolkit
// starts; a connection's own hook is not shared. Kept apart from x11_display.cpp because the
// header that declares the hook clashes with the Windows types.
//
// Threads: installed once, before the connection is used; the hook then runs on the thread
// that reads the error (the display thread, for the platform's connection). No lock.
#pragma once

#include <X11/Xlib.h>

namespace zel_platform {

// What one error concerned: the request's major and minor opcode and serial number.
struct X11ErrorSeen {
  int majorCode = 0;
  int minorCode = 0;
  unsigned long serial = 0;
};

// From now on every error on `display` goes to `onError`, and to no process-wide handler.
// False when Xlib gives the connection no hook.
bool HookConnectionErrors(Display* display, void (*onError)(const X11ErrorSeen&));

}  // namespace zel_platform
