// desktop.cpp — the desktop control surface over platform/user, platform/gdi and platform/jawt.
#include "control/desktop.h"

#include <windows.h>

#include <cstring>

#include "display/display.h"
#include "gdi/gdi_objects.h"
#include "jawt/jawt_state.h"
#include "user/desktop_state.h"
#include "user/hooks.h"
#include "user/messages.h"

namespace zel_control {

namespace {

using zel_platform::DesktopMutex;

// Answers questions about windows, pixels, JAWT and GDI state by copying platform records into
// plain structs, so a caller holds no pointer into platform state. Window lookups do both the find
// and the copy under DesktopMutex, because a record may change once it is released; helpers ending
// in Locked expect the caller to hold it. Pixel reads first find the surface or bitmap, then hold
// that object's own mutex while ToPixels copies.
WindowInfo InfoOfLocked(const zel_platform::WindowRecord& w) {
  WindowInfo i;
  i.hwnd = w.hwnd;
  i.className = w.cls->name;
  i.title = w.title;
  i.parent = w.parent;
  i.owner = w.owner;
  i.style = w.style;
  i.exStyle = w.exStyle;
  i.visible = zel_platform::IsVisibleLocked(w);
  // Both rectangles take their size from w.rect, and the screen one starts at the client origin.
  // An origin of (100, 50) with 320 x 240 gives {100, 50, 420, 290} and {0, 0, 320, 240}.
  const POINT o = zel_platform::ClientOriginOnScreenLocked(w);
  const int width = zel_platform::WidthOf(w.rect), height = zel_platform::HeightOf(w.rect);
  i.screenRect = RECT{o.x, o.y, o.x + width, o.y + height};
  i.clientRect = RECT{0, 0, width, height};
  i.threadId = w.threadId;
  return i;
}

void ToPixels(const zel_platform::PixelView& v, Pixels* out) {
  out->width = v.width;
  out->height = v.height;
  // Sizes are multiplied as size_t so that a large picture does not overflow int. assign also
  // drops whatever a reused Pixels held before.
  out->bgr.assign(static_cast<size_t>(v.width) * v.height * 3, 0);
  for (int y = 0; y < v.height; ++y) {
    const uint8_t* row = v.Row(y);
    // Rows are packed at width * 3 bytes: in a picture 5 wide, row 2 starts at byte 30.
    uint8_t* dst = out->bgr.data() + static_cast<size_t>(y) * v.width * 3;
    for (int x = 0; x < v.width; ++x) {
      // LoadPixel gets room for four bytes; the fourth is left behind, as the output has three per
      // pixel.
      uint8_t p[4];
      zel_platform::LoadPixel(row, x, v.bpp, p);
      std::memcpy(dst + x * 3, p, 3);
    }
  }
}

}  // namespace

std::vector<WindowInfo> Windows() {
  std::lock_guard<std::mutex> lock(DesktopMutex());
  std::vector<WindowInfo> out;
  for (const auto& [h, w] : zel_platform::WindowsLocked()) {
    // A window in the middle of its destruction still has a record, but counts as gone here and in
    // Window().
    if (!w.isDesktop && !w.destroying) out.push_back(InfoOfLocked(w));
  }
  return out;  // handles count up, so the map's order is the order of creation
}

bool Window(HWND hwnd, WindowInfo* out) {
  std::lock_guard<std::mutex> lock(DesktopMutex());
  // The null test keeps a null handle from matching a desktop record whose own handle is null.
  if (hwnd != nullptr && hwnd == zel_platform::DesktopLocked().hwnd) {
    *out = InfoOfLocked(zel_platform::DesktopLocked());
    return true;
  }
  const zel_platform::WindowRecord* w = zel_platform::FindWindowLocked(hwnd);
  // On failure *out keeps its old contents, so callers must look at the result first.
  if (w == nullptr || w->destroying) return false;
  *out = InfoOfLocked(*w);
  return true;
}

bool WindowPixels(HWND hwnd, Pixels* out) {
  const zel_platform::WindowTarget t = zel_platform::FindWindowTarget(hwnd);
  if (t.surface == nullptr) return false;
  std::lock_guard<std::mutex> lock(t.surface->mutex);
  ToPixels(t.View(), out);
  return true;
}

bool BitmapPixels(HBITMAP bitmap, Pixels* out) {
  // The shared pointer keeps the bitmap alive through the copy, even if another thread deletes its
  // handle meanwhile.
  const std::shared_ptr<zel_platform::BitmapObject> b = zel_platform::FindBitmap(bitmap);
  if (b == nullptr) return false;
  std::lock_guard<std::mutex> lock(b->mutex);
  ToPixels(b->View(), out);
  return true;
}

std::string DisplayName() { return zel_platform::DisplayName(); }
uint64_t X11Window(HWND hwnd) { return zel_platform::X11WindowOf(hwnd); }
bool FlushDisplay(DWORD timeoutMs) { return zel_platform::DisplayFlush(timeoutMs); }
bool DisplaySharesMemory() { return zel_platform::DisplayUsesSharedMemory(); }
uint64_t DisplayErrors() { return zel_platform::DisplayErrorCount(); }

MouseInjection InjectMouse(UINT message, int x, int y) {
  // DesktopMutex must stay free here: the hooks run inside this call, and one that asked for
  // Windows() would deadlock on the non-recursive mutex.
  const zel_platform::MouseInjectionResult r = zel_platform::InjectMouseMessage(message, x, y);
  MouseInjection m;
  m.accepted = r.accepted;
  m.swallowed = r.swallowed;
  m.target = r.target;
  m.delivered = r.delivered;
  m.client = r.client;
  return m;
}

int InstalledHookCount(int hookType) { return zel_platform::InstalledHooks(hookType); }

void SetVirtualScreen(int width, int height) {
  std::lock_guard<std::mutex> lock(DesktopMutex());
  zel_platform::SetVirtualScreenLocked(width, height);
}

SIZE VirtualScreen() {
  std::lock_guard<std::mutex> lock(DesktopMutex());
  return zel_platform::VirtualScreenLocked();
}

// The enum crosses as its plain number, so JawtFault's values must stay in step with those the
// platform expects.
void SetJawtFault(JawtFault fault) { zel_platform::SetJawtFault(static_cast<int>(fault)); }

std::vector<JawtSurfaceState> JawtSurfaces() {
  std::vector<JawtSurfaceState> out;
  for (const auto& c : zel_platform::JawtComponents()) {
    JawtSurfaceState s;
    s.window = c.window;
    s.lockCount = c.lockCount;
    s.lockHolder = c.lockHolder;
    s.openSurfaces = c.openSurfaces;
    s.openInfos = c.openInfos;
    s.foreignUnlocks = c.foreignUnlocks;
    s.unbalancedUnlocks = c.unbalancedUnlocks;
    out.push_back(s);
  }
  return out;
}

bool JawtSurfaceOf(HWND window, JawtSurfaceState* out) {
  // Searches one snapshot, so the entry copied out is consistent with the moment the list was
  // taken.
  for (const auto& s : JawtSurfaces()) {
    if (s.window == window) {
      *out = s;
      return true;
    }
  }
  return false;
}

GdiObjectCounts GdiObjects() {
  const zel_platform::GdiCounts c = zel_platform::CountGdiObjects();
  // Filled by position: bitmaps first, then dcs, in the order GdiObjectCounts declares them.
  return GdiObjectCounts{c.bitmaps, c.dcs};
}

size_t LiveMessageQueues() { return zel_platform::LiveMessageQueues(); }

}  // namespace zel_control
