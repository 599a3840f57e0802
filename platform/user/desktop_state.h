// desktop_state.h — the windows and window classes of the desktop, its virtual screen, and the
// lock that guards them (the desktop lock); each window's pixels, under a lock of their own.
//
// Owned by platform/user; platform/gdi (window DCs and their pixels), platform/display,
// platform/jawt and the control surface (control/desktop.cpp) read it. Every function whose
// name ends in Locked is called with DesktopMutex() held. Window and hook procedures are never
// called under it: the API functions take what they need, let go, and then call out.
//
// A window's pixels (WindowSurface) are not guarded by the desktop lock: a blit into one
// window, the display thread presenting another and a bitmap copy of a third graph wait for
// none of each other. Lock order: the desktop lock, then the GDI table lock (gdi/gdi_objects.h);
// a surface's mutex is taken with neither held.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gdi/pixels.h"

namespace zel_platform {

// The desktop lock: guards the window table, the class table, the hooks and the virtual screen.
std::mutex& DesktopMutex();

// A window's own pixels: 32-bit, top-down, client-sized (made to fit on each access). Shared
// by the window record and whoever is drawing into or reading it, so a window destroyed
// during a copy frees them after the copy.
struct WindowSurface {
  std::mutex mutex;             // guards the three fields below
  std::vector<uint8_t> pixels;  // guarded by mutex
  int width = 0;                // guarded by mutex
  int height = 0;               // guarded by mutex

  // The pixels as a view, resized to width x height first (the top-left part of what was
  // drawn is kept, new pixels are black). Called with `mutex` held.
  PixelView Fit(int width, int height);
};

struct WindowClassRecord {
  std::wstring name;
  ATOM atom = 0;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int clsExtra = 0;
  int wndExtra = 0;
  HINSTANCE instance = nullptr;
  HBRUSH background = nullptr;
  bool system = false;  // the desktop's class: never unregistered
  int liveWindows = 0;
};

struct WindowRecord {
  HWND hwnd = nullptr;
  std::shared_ptr<WindowClassRecord> cls;
  std::wstring title;
  DWORD style = 0;
  DWORD exStyle = 0;
  HWND parent = nullptr;  // a child's parent; null for a top-level window
  HWND owner = nullptr;   // a top-level window's owner
  RECT rect{};            // child: parent's client coordinates; top-level: screen coordinates
  RECT restoreRect{};     // the rectangle before SW_MAXIMIZE
  WNDPROC proc = nullptr;
  HINSTANCE instance = nullptr;
  LONG_PTR id = 0;
  LONG_PTR userData = 0;
  std::vector<uint8_t> extra;  // cbWndExtra bytes
  DWORD threadId = 0;          // the creating thread: its queue receives the window's messages
  bool messageOnly = false;    // HWND_MESSAGE parent: never on screen
  bool destroying = false;
  bool isDesktop = false;
  int64_t z = 0;  // stacking among siblings: higher is nearer the top

  // The window's own pixels; the pointer is fixed for the record's life.
  std::shared_ptr<WindowSurface> surface = std::make_shared<WindowSurface>();

  bool updatePending = false;
  RECT update{};  // client coordinates
};

// The windows alive (the desktop window among them), by handle.
std::map<HWND, WindowRecord>& WindowsLocked();
WindowRecord* FindWindowLocked(HWND hwnd);  // null for a handle that is not a live window
WindowRecord& DesktopLocked();              // made on first use, sized to the virtual screen

// Class table, by name without regard to case.
std::shared_ptr<WindowClassRecord> FindClassLocked(const std::wstring& name);
std::shared_ptr<WindowClassRecord> FindClassByAtomLocked(ATOM atom);
// Adds a class; false when the name is taken.
bool AddClassLocked(const std::shared_ptr<WindowClassRecord>& cls);
bool RemoveClassLocked(const std::wstring& name, DWORD* error);

SIZE VirtualScreenLocked();
void SetVirtualScreenLocked(int width, int height);

// Geometry.
int WidthOf(const RECT& r);
int HeightOf(const RECT& r);
POINT ClientOriginOnScreenLocked(const WindowRecord& w);
bool IsVisibleLocked(const WindowRecord& w);  // WS_VISIBLE on it and every ancestor
bool IsDescendantLocked(HWND ancestor, HWND hwnd);
// The deepest visible, enabled window at a screen point; null over the bare desktop.
HWND WindowFromPointLocked(POINT pt);
int64_t NextTopZLocked();
int64_t NextBottomZLocked();

// What drawing into a window or reading it works on: its surface and the client size to fit
// it to, as they were when looked up.
struct WindowTarget {
  std::shared_ptr<WindowSurface> surface;  // null: no such window
  int width = 0;
  int height = 0;
  bool destroying = false;

  // The pixels fitted to the client size. Called with surface->mutex held.
  PixelView View() const { return surface->Fit(width, height); }
};
// Takes the desktop lock for the lookup only (so never called with it held); the desktop
// window is sized to the virtual screen first.
WindowTarget FindWindowTarget(HWND hwnd);

// Text of the A functions: CP_ACP is UTF-8 here.
std::wstring WideFromAnsi(const char* s);
std::string AnsiFromWide(const std::wstring& s);
bool EqualNoCase(const std::wstring& a, const std::wstring& b);

}  // namespace zel_platform
