// control/desktop.h — the desktop part of the control surface: the windows alive and their
// pixels, bitmaps' pixels, the mouse (clicks injected at screen points, which run the
// installed hooks), the virtual screen, the JAWT drawing-surface locks, and GDI object counts.
//
// Implemented in platform/control/desktop.cpp on top of platform/user, platform/gdi and
// platform/jawt. Any thread may call these; each answer is a snapshot taken under the desktop
// lock (InjectMouse runs the hook procedures on the calling thread, with no lock held).
#pragma once

#include <windef.h>

#include <cstdint>
#include <string>
#include <vector>

#ifndef ZEL_CONTROL_API
#define ZEL_CONTROL_API __attribute__((visibility("default")))
#endif

namespace zel_control {

struct WindowInfo {
  HWND hwnd = nullptr;
  std::wstring className;
  std::wstring title;
  HWND parent = nullptr;  // a child's parent; null for a top-level window
  HWND owner = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
  bool visible = false;   // WS_VISIBLE on the window and all its ancestors
  RECT screenRect{};      // the window on the screen
  RECT clientRect{};      // (0, 0, width, height)
  DWORD threadId = 0;     // the thread that created it
};

// Every window alive except the desktop window, oldest first.
ZEL_CONTROL_API std::vector<WindowInfo> Windows();
// One window (the desktop window too); false when the handle is not a live window.
ZEL_CONTROL_API bool Window(HWND hwnd, WindowInfo* out);

// Pixels as a test compares them: width x height pixels of 3 bytes (blue, green, red), rows
// top-down with no padding.
struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bgr;
  // The pixel at (x, y) as 0x00RRGGBB.
  uint32_t At(int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return (static_cast<uint32_t>(bgr[i + 2]) << 16) | (static_cast<uint32_t>(bgr[i + 1]) << 8) | bgr[i];
  }
};

// What was drawn into a window's client area (what its DCs and JAWT painting wrote).
ZEL_CONTROL_API bool WindowPixels(HWND hwnd, Pixels* out);
// A bitmap's pixels (DIB section or compatible bitmap), in picture order whatever the rows'
// order in memory.
ZEL_CONTROL_API bool BitmapPixels(HBITMAP bitmap, Pixels* out);

// The mouse. InjectMouse sends a mouse message (WM_MOUSEMOVE, WM_xBUTTONDOWN/UP/DBLCLK) at a
// screen point: the cursor moves there, the WH_MOUSE_LL and then the WH_MOUSE hooks run on the
// calling thread, and unless a hook swallowed it the message is posted to the window under the
// point (a double click becomes a button-down for a class without CS_DBLCLKS).
struct MouseInjection {
  bool accepted = false;   // false: not a mouse message
  bool swallowed = false;  // a hook answered nonzero
  HWND target = nullptr;   // the window under the point; null over the bare desktop
  UINT delivered = 0;      // the message posted to the target
  POINT client{0, 0};      // the point in the target's client coordinates
};
ZEL_CONTROL_API MouseInjection InjectMouse(UINT message, int x, int y);
// Hooks installed and not removed: WH_MOUSE, WH_MOUSE_LL, or -1 for all.
ZEL_CONTROL_API int InstalledHookCount(int hookType = -1);

// The virtual screen (GetSystemMetrics SM_CXSCREEN/SM_CYSCREEN, the desktop window's size).
ZEL_CONTROL_API void SetVirtualScreen(int width, int height);
ZEL_CONTROL_API SIZE VirtualScreen();

// The JAWT: one entry per Java component that was given a drawing surface.
struct JawtSurfaceState {
  HWND window = nullptr;      // the window made for the component
  int lockCount = 0;          // Lock calls not yet matched by Unlock
  DWORD lockHolder = 0;       // the thread of the latest Lock still held (GetCurrentThreadId); 0 when none
  int openSurfaces = 0;       // drawing surfaces not yet freed
  int openInfos = 0;          // drawing-surface infos not yet freed
  int foreignUnlocks = 0;     // Unlock calls made on a thread other than the locking one
  int unbalancedUnlocks = 0;  // Unlock calls with no Lock to match
};
ZEL_CONTROL_API std::vector<JawtSurfaceState> JawtSurfaces();
ZEL_CONTROL_API bool JawtSurfaceOf(HWND window, JawtSurfaceState* out);
// A fault every JAWT answers with from now on, until kNone: GetDrawingSurface gives no surface,
// Lock answers JAWT_LOCK_ERROR, or GetDrawingSurfaceInfo gives no information.
enum class JawtFault { kNone = 0, kNoSurface = 1, kLockError = 2, kNoInfo = 3 };
ZEL_CONTROL_API void SetJawtFault(JawtFault fault);

// The display: with an X server (DISPLAY), each platform window that can be seen has an X11
// window, which shows its pixels and feeds its input back as messages.
// The server's name, "" when the desktop is in memory only.
ZEL_CONTROL_API std::string DisplayName();
// The X11 window behind a platform window (0: none, or not made yet).
ZEL_CONTROL_API uint64_t X11Window(HWND hwnd);
// Waits (platform clock) until every change made to the windows so far has reached the server.
ZEL_CONTROL_API bool FlushDisplay(DWORD timeoutMs);
// True when pictures go to the server through MIT-SHM.
ZEL_CONTROL_API bool DisplaySharesMemory();
// Errors the server reported on the platform's connection so far (each ignored).
ZEL_CONTROL_API uint64_t DisplayErrors();

// Live GDI objects (stock objects not counted), to catch leaks.
struct GdiObjectCounts {
  int bitmaps = 0;
  int dcs = 0;
};
ZEL_CONTROL_API GdiObjectCounts GdiObjects();
// Threads' message queues alive (one per thread that made a window or took, sent or posted
// itself a message and has not ended), to catch leaks.
ZEL_CONTROL_API size_t LiveMessageQueues();

}  // namespace zel_control
