// desktop_state.cpp — the window and class tables, the desktop window and the virtual screen.
#include "user/desktop_state.h"

#include <zel_text.h>

#include <algorithm>
#include <cwctype>

namespace zel_platform {

namespace {

// Holds the window and class tables and answers the questions asked of them: which record a handle
// or name stands for, where a window sits on screen, which window lies under a point, and what its
// pixels are. Windows refer to their parents by handle, so geometry, visibility and ancestry are
// worked out by climbing parent handles through the window table, while hit testing goes down from
// the top-level windows. The desktop window and its class are created lazily by DesktopLocked,
// which also fits the desktop to the current screen size.
std::map<HWND, WindowRecord> g_windows;                            // guarded by DesktopMutex
std::vector<std::shared_ptr<WindowClassRecord>> g_classes;         // guarded by DesktopMutex
SIZE g_screen{1920, 1080};                                         // guarded by DesktopMutex
int64_t g_topZ = 0;                                                // guarded by DesktopMutex
int64_t g_bottomZ = 0;                                             // guarded by DesktopMutex
HWND g_desktop = nullptr;                                          // guarded by DesktopMutex

// The desktop window's class, as Windows names it.
constexpr wchar_t kDesktopClass[] = L"#32769";

// Which of two siblings is drawn above the other: topmost windows first, then stacking order.
bool Above(const WindowRecord& a, const WindowRecord& b) {
  // The topmost style outranks z: a topmost window with z 1 is above an ordinary one with z 50,
  // and z decides only when both or neither have the style.
  const bool ta = (a.exStyle & WS_EX_TOPMOST) != 0, tb = (b.exStyle & WS_EX_TOPMOST) != 0;
  if (ta != tb) return ta;
  return a.z > b.z;
}

// Right and bottom edges are exclusive, so adjoining rectangles never both claim a point; with
// left 0 and right 100, x 99 is inside and x 100 is not. An empty rectangle contains nothing.
bool Contains(const RECT& r, POINT p) { return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom; }

bool Hittable(const WindowRecord& w) {
  return !w.isDesktop && !w.messageOnly && !w.destroying && (w.style & WS_VISIBLE) != 0 &&
         (w.style & WS_DISABLED) == 0;
}

}  // namespace

std::mutex& DesktopMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<HWND, WindowRecord>& WindowsLocked() { return g_windows; }

WindowRecord* FindWindowLocked(HWND hwnd) {
  if (hwnd == nullptr) return nullptr;
  auto it = g_windows.find(hwnd);
  return it == g_windows.end() ? nullptr : &it->second;
}

WindowRecord& DesktopLocked() {
  if (g_desktop == nullptr) {
    auto cls = std::make_shared<WindowClassRecord>();
    cls->name = kDesktopClass;
    cls->atom = 0x8001;  // the desktop class's atom on Windows
    cls->style = CS_DBLCLKS;
    cls->proc = DefWindowProcW;
    cls->system = true;
    // The table shares ownership of the class with the desktop's record, and registering it here
    // makes its name count as taken in AddClassLocked.
    g_classes.push_back(cls);
    // Handles of windows are made by windows.cpp from a counter; the desktop takes a fixed one.
    g_desktop = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x10010));
    WindowRecord& d = g_windows[g_desktop];
    d.hwnd = g_desktop;
    d.cls = cls;
    d.style = WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
    d.proc = DefWindowProcW;
    d.isDesktop = true;
    cls->liveWindows = 1;
  }
  // The rectangle is rewritten on every call, so a changed screen size reaches a desktop that
  // already exists.
  WindowRecord& d = g_windows[g_desktop];
  d.rect = RECT{0, 0, g_screen.cx, g_screen.cy};
  return d;
}

std::shared_ptr<WindowClassRecord> FindClassLocked(const std::wstring& name) {
  for (const auto& c : g_classes) {
    if (EqualNoCase(c->name, name)) return c;
  }
  return nullptr;
}

std::shared_ptr<WindowClassRecord> FindClassByAtomLocked(ATOM atom) {
  for (const auto& c : g_classes) {
    if (c->atom == atom) return c;
  }
  return nullptr;
}

bool AddClassLocked(const std::shared_ptr<WindowClassRecord>& cls) {
  DesktopLocked();  // the system class takes its name first
  if (FindClassLocked(cls->name) != nullptr) return false;
  static ATOM nextAtom = 0xC000;  // string atoms start here, as on Windows
  cls->atom = nextAtom++;
  g_classes.push_back(cls);
  return true;
}

bool RemoveClassLocked(const std::wstring& name, DWORD* error) {
  for (auto it = g_classes.begin(); it != g_classes.end(); ++it) {
    // A system class is passed over as if absent, so trying to remove it ends in
    // ERROR_CLASS_DOES_NOT_EXIST.
    if (!EqualNoCase((*it)->name, name) || (*it)->system) continue;
    if ((*it)->liveWindows > 0) {
      *error = ERROR_CLASS_HAS_WINDOWS;
      return false;
    }
    g_classes.erase(it);
    return true;
  }
  *error = ERROR_CLASS_DOES_NOT_EXIST;
  return false;
}

SIZE VirtualScreenLocked() { return g_screen; }

void SetVirtualScreenLocked(int width, int height) {
  g_screen = SIZE{std::max(1, width), std::max(1, height)};
  DesktopLocked();
}

int WidthOf(const RECT& r) { return std::max<LONG>(0, r.right - r.left); }
int HeightOf(const RECT& r) { return std::max<LONG>(0, r.bottom - r.top); }

// Adds up the offsets of the window and its ancestors: a child at (10,20) in a top-level window at
// (100,50) gives (110,70).
POINT ClientOriginOnScreenLocked(const WindowRecord& w) {
  POINT p{w.rect.left, w.rect.top};
  if (w.isDesktop) return POINT{0, 0};
  for (const WindowRecord* up = FindWindowLocked(w.parent); up != nullptr; up = FindWindowLocked(up->parent)) {
    p.x += up->rect.left;
    p.y += up->rect.top;
  }
  return p;
}

bool IsVisibleLocked(const WindowRecord& w) {
  for (const WindowRecord* up = &w; up != nullptr; up = FindWindowLocked(up->parent)) {
    if ((up->style & WS_VISIBLE) == 0) return false;
  }
  return true;
}

// The test starts at the parent, so a window is not its own descendant.
bool IsDescendantLocked(HWND ancestor, HWND hwnd) {
  for (const WindowRecord* w = FindWindowLocked(hwnd); w != nullptr; w = FindWindowLocked(w->parent)) {
    if (w->parent == ancestor) return true;
  }
  return false;
}

// Descends one level per round, making the point relative to the window just chosen. For (115,75),
// a top-level window at (100,50) leaves (15,25); a child at (10,20) then leaves (5,5), and with no
// hit below it that child is returned.
HWND WindowFromPointLocked(POINT pt) {
  HWND level = nullptr;  // the parent whose children are searched; null: the top-level windows
  HWND found = nullptr;
  POINT local = pt;
  for (;;) {
    const WindowRecord* best = nullptr;
    for (const auto& [h, w] : g_windows) {
      // A window that fails here hides its whole subtree from the search, and the point falls to a
      // sibling beneath or to the parent.
      if (w.parent != level || !Hittable(w) || !Contains(w.rect, local)) continue;
      if (best == nullptr || Above(w, *best)) best = &w;
    }
    if (best == nullptr) return found;
    found = best->hwnd;
    level = best->hwnd;
    local.x -= best->rect.left;
    local.y -= best->rect.top;
  }
}

// Tops count up from 1 and bottoms down from -1, so a new value passes all those handed out before
// it on its side.
int64_t NextTopZLocked() { return ++g_topZ; }
int64_t NextBottomZLocked() { return --g_bottomZ; }

PixelView WindowSurface::Fit(int newWidth, int newHeight) {
  if (newWidth != width || newHeight != height) {
    std::vector<uint8_t> resized(static_cast<size_t>(newWidth) * newHeight * 4, 0);
    const int keepW = std::min(newWidth, width), keepH = std::min(newHeight, height);
    for (int y = 0; y < keepH; ++y) {
      std::copy_n(pixels.data() + static_cast<size_t>(y) * width * 4, static_cast<size_t>(keepW) * 4,
                  resized.data() + static_cast<size_t>(y) * newWidth * 4);
    }
    pixels.swap(resized);
    width = newWidth;
    height = newHeight;
  }
  PixelView v;
  v.bits = pixels.data();
  v.width = width;
  v.height = height;
  v.bpp = 32;
  v.stride = static_cast<size_t>(width) * 4;
  v.topDown = true;
  return v;
}

WindowTarget FindWindowTarget(HWND hwnd) {
  std::lock_guard<std::mutex> lock(DesktopMutex());
  WindowTarget t;
  WindowRecord* w = FindWindowLocked(hwnd);
  if (w == nullptr) return t;
  if (w->isDesktop) DesktopLocked();  // sized to the screen
  t.surface = w->surface;
  t.width = WidthOf(w->rect);
  t.height = HeightOf(w->rect);
  t.destroying = w->destroying;
  return t;
}

std::wstring WideFromAnsi(const char* s) {
  if (s == nullptr) return std::wstring();
  return Utf8ToWideLenient(std::string(s));
}

std::string AnsiFromWide(const std::wstring& s) { return WideToUtf8(s); }

bool EqualNoCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) return false;
  }
  return true;
}

}  // namespace zel_platform
