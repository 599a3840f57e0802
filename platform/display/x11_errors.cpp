// x11_errors.cpp — a connection's own error hook (see x11_errors.h).
#include "display/x11_errors.h"

#include <X11/Xlibint.h>

namespace zel_platform {

namespace {

// One hook per process is all the platform needs: its one connection.
void (*g_onError)(const X11ErrorSeen&) = nullptr;

int OnError(Display* display, xError* error, XExtCodes*, int* result) {
  X11ErrorSeen seen;
  seen.majorCode = error->majorCode;
  seen.minorCode = error->minorCode;
  // Xlib has just counted the failed request as read, widening the wire's 16-bit number.
  seen.serial = LastKnownRequestProcessed(display);
  if (g_onError != nullptr) g_onError(seen);
  *result = 0;
  return True;  // handled here: the process-wide handler is not called
}

}  // namespace

bool HookConnectionErrors(Display* display, void (*onError)(const X11ErrorSeen&)) {
  XExtCodes* codes = XAddExtension(display);
  if (codes == nullptr) return false;
  g_onError = onError;
  XESetError(display, codes->extension, OnError);
  return true;
}

}  // namespace zel_platform
