// display.h — the display back end: real X11 windows behind the platform's windows when
// DISPLAY names a reachable X server, and nothing at all (the in-memory desktop) otherwise.
//
// Owned by platform/display (x11_display.cpp). platform/user and platform/gdi say what changed
// (MarkWindow); one display thread of the back end's own makes every Xlib call. It creates,
// moves, reparents, maps and destroys an X11 window for each platform window that can be on
// screen (message-only windows and the desktop window have none), following the window records;
// it presents what was drawn into a window's pixels (XShmPutImage where the server offers
// MIT-SHM, XPutImage otherwise) and repaints on Expose; and it turns X11 input into the
// platform's messages: buttons and motion go through the mouse hooks to the window's queue,
// keys, a changed size and WM_DELETE_WINDOW are posted to the window's thread.
//
// The window records and their pixels stay the truth that GDI and the control surface read.
// The display thread takes the desktop lock only to read a record, and the window's own pixel
// lock (user/desktop_state.h) only to copy its pixels into the image it sends; it holds
// neither across an X11 call.
//
// Threads: MarkWindow, X11WindowOf, DisplayFlush and EmbedWindow from any thread, with or
// without the desktop lock held. The display mutex (inside x11_display.cpp) guards the set of
// marked windows and the table of X11 windows; it is taken under the desktop lock, never the
// other way round.
//
// Settings: ZEL_DISPLAY=memory keeps the in-memory desktop although DISPLAY is set.
#pragma once

#include <windef.h>

#include <cstdint>
#include <string>

namespace zel_platform {

enum DisplayChange : unsigned {
  kDisplayGeometry = 1,  // rectangle, parent, visibility, style, stacking
  kDisplayPixels = 2,    // something was drawn into the window
  kDisplayText = 4,      // the title
};

// True when the platform's windows are X11 windows. The first call decides, once for the
// process: it opens the display named by DISPLAY (and sizes the virtual screen to it).
bool DisplayActive();
// The X server's name as opened ("" for the in-memory desktop).
std::string DisplayName();

// Tells the display thread that a window changed; does nothing without a display.
void MarkWindow(HWND hwnd, unsigned changes);

// The X11 window of a platform window; 0 when it has none (yet).
uint64_t X11WindowOf(HWND hwnd);

// Makes a window a child of a foreign X11 window (a Java component's drawable), which it fills
// from then on, following the foreign window's size; 0 puts it back under its platform parent
// or the root.
void EmbedWindow(HWND hwnd, uint64_t parentWindow);

// Waits (platform clock) until every change marked before the call has reached the X server;
// false on time-out or without a display.
bool DisplayFlush(DWORD timeoutMs);

// What the back end uses to present (for benchmarks and reports).
bool DisplayUsesSharedMemory();

// Errors the X server has reported on the back end's connection so far (requests on windows
// their owner destroyed meanwhile); each was ignored.
uint64_t DisplayErrorCount();

}  // namespace zel_platform
