// x11_display.cpp — the X11 back end of the display (see display.h).
//
// The display thread owns the connection: every Xlib call below is made on it, so Xlib needs
// no locking of its own. It sleeps in poll() on the connection and an eventfd that MarkWindow
// writes, so it wakes for X11 events and for changes alike and never waits on a time-out.
//
// Each platform window that may be seen gets a Shadow: its X11 window and what the X server
// was last told (parent, rectangle, mapping, stacking), so a change is sent once and only when
// something differs. A marked window is reconciled against a snapshot of its record; a record
// that is gone destroys the X11 window.
//
// A foreign parent (a Java component's drawable) may be destroyed by its owner at any time,
// and our window inside it with it. The server reports both (DestroyNotify); from then on the
// window has no X11 window and nothing is sent for it until it is put into a foreign window
// again, while its record and pixels go on as before. Requests already on their way to the
// dead windows fail: those errors are noted and otherwise ignored, and never taken for the
// failure of a later request of another kind.
#include "display/display.h"

#include <windows.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/keysym.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "display/x11_errors.h"
#include "kernel/clock.h"
#include "user/desktop_state.h"
#include "user/hooks.h"
#include "user/messages.h"

namespace zel_platform {

namespace {

// What the display thread sends to the X server for one platform window.
struct Shadow {
  Window xid = 0;
  Window xparent = 0;
  RECT rect{};
  bool mapped = false;
  int64_t z = 0;
  bool topmost = false;
  XImage* image = nullptr;        // the picture sent, sized to the window
  XShmSegmentInfo shm{};          // its segment when shared
  bool shared = false;
};

// A snapshot of a record, taken under the desktop lock.
struct Snapshot {
  bool exists = false;
  HWND parent = nullptr;
  RECT rect{};
  bool visible = false;
  int64_t z = 0;
  bool topmost = false;
  std::string title;
};

// ---- State shared with other threads (S().mutex) --------------------------------------------------

// The state lives as long as the process: the display thread runs on while static objects are
// destroyed at exit, and windows may be marked from their destructors.
struct Shared {
  std::mutex mutex;
  std::map<HWND, unsigned> marked;          // guarded by mutex
  std::map<HWND, Window> xids;              // guarded by mutex: what X11WindowOf answers
  std::map<HWND, Window> embedded;          // guarded by mutex: foreign parents
  // Guarded by mutex: embedded windows whose foreign parent was destroyed. They have no X11
  // window until EmbedWindow gives them a parent again.
  std::set<HWND> parentLost;
  uint64_t requested = 0;                   // guarded by mutex: marks made so far
};
Shared& S() {
  static Shared* s = new Shared();
  return *s;
}
std::atomic<uint64_t> g_done{0};            // marks the display thread has sent on
// Callers of DisplayFlush waiting now: while there are any, the display thread waits for the
// server to have carried out what it sent, as a flush means to someone who then asks the
// server on a connection of their own. Otherwise it only sends, and presenting costs no round
// trip.
std::atomic<int> g_flushWaiters{0};
int g_wake = -1;                            // the eventfd MarkWindow writes

// ---- The display thread's own state -----------------------------------------------------------

Display* g_display = nullptr;
std::string& g_name = *new std::string();
std::atomic<bool> g_useShm{false};  // written by the display thread, read by any
Atom g_deleteWindow = 0;
Atom g_protocols = 0;
Atom g_netWmName = 0;
Atom g_utf8 = 0;
Visual* g_visual = nullptr;
int g_depth = 0;
std::map<HWND, Shadow>& g_shadows = *new std::map<HWND, Shadow>();
std::map<Window, HWND>& g_byXid = *new std::map<Window, HWND>();
// Windows' default double-click time.
constexpr Time kDoubleClickMs = 500;
// The last button press, to tell a double click.
struct LastPress {
  HWND window = nullptr;
  unsigned button = 0;
  Time time = 0;
  int x = 0, y = 0;
} g_lastPress;

// Errors on the platform's connection arrive on the display thread, often long after the
// request that caused them (a window destroyed by its owner while requests on it were on their
// way). Each is noted and otherwise ignored; a caller that must know whether one request of its
// own failed asks by that request's serial number and opcode, so an earlier request's late
// error is never taken for its own. They reach us through the connection's own error hook,
// before any process-wide handler: the process-wide one is whoever installed it last (AWT
// installs its own when its toolkit starts, and does not pass errors on).
int g_shmOpcode = 0;                       // MIT-SHM's major opcode; display thread only
constexpr int kShmAttachMinor = 1;          // X_ShmAttach: MIT-SHM's request to attach a segment
unsigned long g_shmAttachFailedSerial = 0;  // the last X_ShmAttach the server refused; display thread only
std::atomic<uint64_t> g_xErrors{0};         // errors the server reported on the platform's connection
void OnOwnXError(const X11ErrorSeen& e) {
  ++g_xErrors;
  if (e.majorCode == g_shmOpcode && e.minorCode == kShmAttachMinor) g_shmAttachFailedSerial = e.serial;
}

// The process-wide handler, for the other connections of the process: the handler installed
// before ours, when it was not Xlib's own (which prints and ends the process), gets their
// errors; without one they are ignored, as a window destroyed under a request is no reason to
// end the program. Read on whichever thread reads such an error.
std::atomic<XErrorHandler> g_previousErrorHandler{nullptr};
int OnXError(Display* d, XErrorEvent* e) {
  const XErrorHandler previous = g_previousErrorHandler.load();
  return previous != nullptr ? previous(d, e) : 0;
}

std::atomic<bool> g_active{false};  // set once the display thread runs; cleared if the server goes

// The connection is lost (the server died): Xlib would end the process once this returns, so
// the display thread ends here instead. The windows stay in memory, as without a display.
void OnConnectionLost(Display*, void*) {
  g_active.store(false);
  {
    std::lock_guard<std::mutex> lock(WaitLock());
    g_done.store(UINT64_MAX);  // nobody waits for a server that is gone
  }
  NotifyWaiters();
  pthread_exit(nullptr);
}

// Xlib's handler for a broken connection prints and ends the process: for the platform's own
// connection, the display thread ends instead; any other connection keeps Xlib's handling.
XIOErrorHandler g_previousIoHandler = nullptr;
int OnIoError(Display* d) {
  if (d == g_display) OnConnectionLost(d, nullptr);
  return g_previousIoHandler != nullptr ? g_previousIoHandler(d) : 0;
}

bool PixelsMatchVisual(const Visual* v, int depth) {
  return (depth == 24 || depth == 32) && v->red_mask == 0xFF0000 && v->green_mask == 0xFF00 && v->blue_mask == 0xFF;
}

// ---- Images ---------------------------------------------------------------------------------------

void FreeImage(Shadow& s) {
  if (s.image == nullptr) return;
  if (s.shared) {
    XShmDetach(g_display, &s.shm);
    XSync(g_display, False);
    s.image->data = nullptr;
    XDestroyImage(s.image);
    shmdt(s.shm.shmaddr);
  } else {
    XDestroyImage(s.image);  // frees the data too
  }
  s.image = nullptr;
  s.shared = false;
}

XImage* SharedImage(Shadow& s, int width, int height) {
  XImage* image = XShmCreateImage(g_display, g_visual, static_cast<unsigned>(g_depth), ZPixmap, nullptr, &s.shm,
                                  static_cast<unsigned>(width), static_cast<unsigned>(height));
  if (image == nullptr) return nullptr;
  s.shm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * height, IPC_CREAT | 0600);
  if (s.shm.shmid < 0) {
    XDestroyImage(image);
    return nullptr;
  }
  s.shm.shmaddr = image->data = static_cast<char*>(shmat(s.shm.shmid, nullptr, 0));
  s.shm.readOnly = False;
  // Removed now: the segment lives until both sides have let go of it.
  const unsigned long serial = NextRequest(g_display);
  const bool attached = s.shm.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(g_display, &s.shm);
  XSync(g_display, False);
  shmctl(s.shm.shmid, IPC_RMID, nullptr);
  if (!attached || g_shmAttachFailedSerial >= serial) {
    if (s.shm.shmaddr != reinterpret_cast<char*>(-1)) shmdt(s.shm.shmaddr);
    image->data = nullptr;
    XDestroyImage(image);
    g_useShm = false;  // a server that refuses one refuses them all (a remote display)
    return nullptr;
  }
  s.shared = true;
  return image;
}

// The shadow's image, made to the window's size.
XImage* ImageFor(Shadow& s, int width, int height) {
  if (s.image != nullptr && s.image->width == width && s.image->height == height) return s.image;
  FreeImage(s);
  if (g_useShm) s.image = SharedImage(s, width, height);
  if (s.image == nullptr) {
    char* data = static_cast<char*>(malloc(static_cast<size_t>(width) * height * 4));
    if (data == nullptr) return nullptr;
    s.image = XCreateImage(g_display, g_visual, static_cast<unsigned>(g_depth), ZPixmap, 0, data,
                           static_cast<unsigned>(width), static_cast<unsigned>(height), 32, width * 4);
    if (s.image == nullptr) free(data);
  }
  return s.image;
}

// ---- Reconciling a window -------------------------------------------------------------------

Snapshot TakeSnapshot(HWND hwnd) {
  Snapshot s;
  std::lock_guard<std::mutex> lock(DesktopMutex());
  const WindowRecord* w = FindWindowLocked(hwnd);
  if (w == nullptr || w->destroying || w->messageOnly || w->isDesktop) return s;
  s.exists = true;
  s.parent = w->parent;
  s.rect = w->rect;
  s.visible = (w->style & WS_VISIBLE) != 0 && (w->style & WS_MINIMIZE) == 0;
  s.z = w->z;
  s.topmost = (w->exStyle & WS_EX_TOPMOST) != 0;
  s.title = AnsiFromWide(w->title);
  return s;
}

// Drops the window's shadow; its X11 window is destroyed too unless the server already has
// (then any request on it would only fail). Either way the X11 windows of its children are
// gone with it: their shadows go too, and the children are looked at again (a child whose
// record is gone as well is forgotten, one still alive is made again where it belongs).
void DropShadow(HWND hwnd, bool destroyXWindow) {
  auto it = g_shadows.find(hwnd);
  if (it == g_shadows.end()) return;
  const Window xid = it->second.xid;
  FreeImage(it->second);
  if (destroyXWindow) XDestroyWindow(g_display, xid);
  g_byXid.erase(xid);
  g_shadows.erase(it);
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    S().xids.erase(hwnd);
  }
  std::vector<HWND> children;
  for (const auto& [h, s] : g_shadows) {
    if (s.xparent == xid) children.push_back(h);
  }
  for (HWND child : children) {
    DropShadow(child, false);
    MarkWindow(child, kDisplayGeometry | kDisplayPixels);
  }
}

// The window's record is gone.
void Forget(HWND hwnd) {
  DropShadow(hwnd, true);
  std::lock_guard<std::mutex> lock(S().mutex);
  S().embedded.erase(hwnd);
  S().parentLost.erase(hwnd);
}

// A foreign window that had windows of ours put into it is gone; the windows still meant to be
// in it wait for a new parent. Those of our X11 windows that went with it have said so
// already (a child's DestroyNotify comes before its parent's) and have no shadow any more. A
// shadow still in it is of a window that never got there (made or moved in after the foreign
// window was destroyed): it is destroyed wherever it is, and a window that is to move
// elsewhere meanwhile is made again there.
void ForeignWindowGone(Window foreign) {
  std::set<HWND> waiting;
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    for (const auto& [h, parent] : S().embedded) {
      if (parent == foreign) waiting.insert(h);
    }
    S().parentLost.insert(waiting.begin(), waiting.end());
  }
  std::vector<HWND> inside;
  for (const auto& [h, s] : g_shadows) {
    if (s.xparent == foreign) inside.push_back(h);
  }
  for (HWND h : inside) {
    DropShadow(h, true);
    if (waiting.count(h) == 0) MarkWindow(h, kDisplayGeometry | kDisplayPixels);
  }
  // A window on its way into the gone one still has its X11 window elsewhere.
  for (HWND h : waiting) DropShadow(h, true);
}

// A window's X11 window has just been made: children that waited for it (they went with a
// foreign parent and were not made again meanwhile) come back with it.
void MarkChildrenWithoutX11Window(HWND hwnd) {
  std::vector<HWND> children;
  {
    std::lock_guard<std::mutex> lock(DesktopMutex());
    for (const auto& [h, w] : WindowsLocked()) {
      if (w.parent == hwnd && !w.destroying) children.push_back(h);
    }
  }
  for (HWND child : children) {
    if (g_shadows.count(child) == 0) MarkWindow(child, kDisplayGeometry | kDisplayPixels);
  }
}

void SetTitle(Window xid, const std::string& title) {
  XStoreName(g_display, xid, title.c_str());
  XChangeProperty(g_display, xid, g_netWmName, g_utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
}

void Present(HWND hwnd, Shadow& s);
Shadow* Reconcile(HWND hwnd, unsigned changes, int depth = 0);
HWND WindowOfXid(Window xid);

// The windows put into a foreign window fill it.
void FillForeignWindow(Window foreign, int width, int height) {
  std::vector<HWND> inside;
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    for (const auto& [h, parent] : S().embedded) {
      if (parent == foreign) inside.push_back(h);
    }
  }
  for (HWND h : inside) SetWindowPos(h, nullptr, 0, 0, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// A foreign window (a Java component's drawable) is about to be given a window of ours: the
// server reports its changes of size and its destruction from now on. What happened to it
// before (AWT may resize it between handing it out and this request) is never reported, so its
// size is read once after selecting, and nothing falls between the two. False when it is gone
// already: then no DestroyNotify will ever say so.
bool WatchForeignWindow(Window foreign) {
  XSelectInput(g_display, foreign, StructureNotifyMask);
  XWindowAttributes a{};
  if (!XGetWindowAttributes(g_display, foreign, &a)) return false;
  FillForeignWindow(foreign, a.width, a.height);
  return true;
}

// The X11 window a platform window's X11 window goes into; None while its foreign parent, or
// that of an ancestor, is gone.
Window ParentWindowOf(HWND hwnd, const Snapshot& snap, int depth) {
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    if (S().parentLost.count(hwnd) != 0) return None;
    auto e = S().embedded.find(hwnd);
    if (e != S().embedded.end()) return e->second;
  }
  if (snap.parent != nullptr) {
    auto p = g_shadows.find(snap.parent);
    if (p != g_shadows.end()) return p->second.xid;
    if (depth < 64) {
      if (Shadow* made = Reconcile(snap.parent, kDisplayGeometry, depth + 1)) return made->xid;
      // A parent that can be seen but has no X11 window waits for a foreign parent: so do
      // its children, rather than turn up on the desktop.
      if (TakeSnapshot(snap.parent).exists) return None;
    }
  }
  return DefaultRootWindow(g_display);
}

Shadow* Reconcile(HWND hwnd, unsigned changes, int depth) {
  const Snapshot snap = TakeSnapshot(hwnd);
  if (!snap.exists) {
    Forget(hwnd);
    return nullptr;
  }
  const Window parent = ParentWindowOf(hwnd, snap, depth);
  if (parent == None) return nullptr;  // its foreign parent is gone: nothing to show it in
  const int width = std::max(1, WidthOf(snap.rect)), height = std::max(1, HeightOf(snap.rect));
  auto found = g_shadows.find(hwnd);
  // A window put into a foreign window before its X11 window was made is made there at once,
  // without a reparent: the foreign window is watched from here on either way, and before
  // anything is made in it, so that a foreign window already destroyed gets nothing.
  const bool newParent = found == g_shadows.end() || found->second.xparent != parent;
  if (newParent && WindowOfXid(parent) == nullptr && parent != DefaultRootWindow(g_display) &&
      !WatchForeignWindow(parent)) {
    ForeignWindowGone(parent);
    return nullptr;
  }
  if (found == g_shadows.end()) {
    XSetWindowAttributes a{};
    a.background_pixel = BlackPixel(g_display, DefaultScreen(g_display));
    a.border_pixel = 0;
    a.bit_gravity = NorthWestGravity;
    a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                   KeyReleaseMask | StructureNotifyMask;
    a.colormap = CopyFromParent;
    const Window xid = XCreateWindow(g_display, parent, snap.rect.left, snap.rect.top, static_cast<unsigned>(width),
                                     static_cast<unsigned>(height), 0, g_depth, InputOutput, g_visual,
                                     CWBackPixel | CWBorderPixel | CWBitGravity | CWEventMask, &a);
    XSetWMProtocols(g_display, xid, &g_deleteWindow, 1);
    SetTitle(xid, snap.title);
    Shadow s;
    s.xid = xid;
    s.xparent = parent;
    s.rect = snap.rect;
    s.z = snap.z;
    s.topmost = snap.topmost;
    found = g_shadows.emplace(hwnd, s).first;
    g_byXid[xid] = hwnd;
    {
      std::lock_guard<std::mutex> lock(S().mutex);
      S().xids[hwnd] = xid;
    }
    changes |= kDisplayPixels;
    MarkChildrenWithoutX11Window(hwnd);
  }
  Shadow& s = found->second;
  if (s.xparent != parent) {
    XReparentWindow(g_display, s.xid, parent, snap.rect.left, snap.rect.top);
    s.xparent = parent;
    s.rect.left = snap.rect.left;
    s.rect.top = snap.rect.top;
    // A reparented window is unmapped by the server first when it was mapped.
    if (s.mapped) XMapWindow(g_display, s.xid);
  }
  if (std::memcmp(&s.rect, &snap.rect, sizeof s.rect) != 0) {
    XMoveResizeWindow(g_display, s.xid, snap.rect.left, snap.rect.top, static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
    if (WidthOf(s.rect) != WidthOf(snap.rect) || HeightOf(s.rect) != HeightOf(snap.rect)) changes |= kDisplayPixels;
    s.rect = snap.rect;
  }
  if (snap.z != s.z || snap.topmost != s.topmost) {
    if (snap.z > s.z || snap.topmost) XRaiseWindow(g_display, s.xid);
    else XLowerWindow(g_display, s.xid);
    s.z = snap.z;
    s.topmost = snap.topmost;
  }
  const bool map = snap.visible && WidthOf(snap.rect) > 0 && HeightOf(snap.rect) > 0;
  if (map != s.mapped) {
    if (map) XMapWindow(g_display, s.xid);
    else XUnmapWindow(g_display, s.xid);
    s.mapped = map;
  }
  if (changes & kDisplayText) SetTitle(s.xid, snap.title);
  if (changes & kDisplayPixels) Present(hwnd, s);
  return &s;
}

// Sends the window's pixels to its X11 window. The copy into the image is done under the
// window's own pixel lock (the desktop lock only finds the window); the request goes out after
// it is let go.
void Present(HWND hwnd, Shadow& s) {
  int width = WidthOf(s.rect), height = HeightOf(s.rect);
  if (width <= 0 || height <= 0 || !PixelsMatchVisual(g_visual, g_depth)) return;
  XImage* image = ImageFor(s, width, height);
  if (image == nullptr) return;
  {
    const WindowTarget t = FindWindowTarget(hwnd);
    if (t.surface == nullptr || t.destroying) return;
    std::lock_guard<std::mutex> lock(t.surface->mutex);
    const PixelView v = t.View();
    // The record may have been resized since the snapshot: copy what both share.
    const int rows = std::min(v.height, height), bytes = std::min(v.width, width) * 4;
    for (int y = 0; y < rows; ++y) {
      std::memcpy(image->data + static_cast<size_t>(y) * image->bytes_per_line, v.Row(y), static_cast<size_t>(bytes));
    }
  }
  GC gc = DefaultGC(g_display, DefaultScreen(g_display));
  if (s.shared) {
    XShmPutImage(g_display, s.xid, gc, image, 0, 0, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                 False);
    // The segment is written again by the next frame: the server must be done reading it.
    XSync(g_display, False);
  } else {
    XPutImage(g_display, s.xid, gc, image, 0, 0, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
  }
}

// ---- Input ----------------------------------------------------------------------------------

HWND WindowOfXid(Window xid) {
  auto it = g_byXid.find(xid);
  return it == g_byXid.end() ? nullptr : it->second;
}

UINT ButtonMessage(unsigned button, bool down, bool doubleClick) {
  switch (button) {
    case Button1: return down ? (doubleClick ? WM_LBUTTONDBLCLK : WM_LBUTTONDOWN) : WM_LBUTTONUP;
    case Button2: return down ? (doubleClick ? WM_MBUTTONDBLCLK : WM_MBUTTONDOWN) : WM_MBUTTONUP;
    case Button3: return down ? (doubleClick ? WM_RBUTTONDBLCLK : WM_RBUTTONDOWN) : WM_RBUTTONUP;
    default: return 0;  // the wheel and extra buttons
  }
}

void OnButton(const XButtonEvent& e, bool down) {
  HWND hwnd = WindowOfXid(e.window);
  if (hwnd == nullptr) return;
  bool doubleClick = false;
  if (down) {
    // A second press of the same button, soon and near enough, is a double click, as on Windows.
    doubleClick = g_lastPress.window == hwnd && g_lastPress.button == e.button &&
                  e.time - g_lastPress.time <= kDoubleClickMs &&
                  std::abs(e.x - g_lastPress.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
                  std::abs(e.y - g_lastPress.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
    g_lastPress = doubleClick ? LastPress{} : LastPress{hwnd, e.button, e.time, e.x, e.y};
  }
  const UINT message = ButtonMessage(e.button, down, doubleClick);
  if (message != 0) DeliverMouseMessage(hwnd, message, POINT{e.x, e.y});
}

// The virtual key of a key the X server reports; 0 for keys with none here.
UINT VirtualKeyOf(KeySym k) {
  if (k >= XK_a && k <= XK_z) return static_cast<UINT>('A' + (k - XK_a));
  if (k >= XK_A && k <= XK_Z) return static_cast<UINT>(k);
  if (k >= XK_0 && k <= XK_9) return static_cast<UINT>(k);
  if (k >= XK_F1 && k <= XK_F12) return static_cast<UINT>(VK_F1 + (k - XK_F1));
  switch (k) {
    case XK_Escape: return VK_ESCAPE;
    case XK_Return: case XK_KP_Enter: return VK_RETURN;
    case XK_space: return VK_SPACE;
    case XK_Tab: return VK_TAB;
    case XK_BackSpace: return VK_BACK;
    case XK_Left: return VK_LEFT;
    case XK_Right: return VK_RIGHT;
    case XK_Up: return VK_UP;
    case XK_Down: return VK_DOWN;
    case XK_Shift_L: case XK_Shift_R: return VK_SHIFT;
    case XK_Control_L: case XK_Control_R: return VK_CONTROL;
    default: return 0;
  }
}

void OnKey(XKeyEvent& e, bool down) {
  HWND hwnd = WindowOfXid(e.window);
  const UINT vk = VirtualKeyOf(XLookupKeysym(&e, 0));
  if (hwnd == nullptr || vk == 0) return;
  // lParam: scan code in bits 16-23, and for a release the previous-state and transition bits.
  const LPARAM l = 1 | (static_cast<LPARAM>(e.keycode & 0xFF) << 16) | (down ? 0 : (3u << 30));
  PostToWindow(hwnd, down ? WM_KEYDOWN : WM_KEYUP, vk, l);
}

// The window was resized or moved by someone else (a window manager, a user): the record
// follows, which sends WM_SIZE and WM_MOVE to the window's thread.
void OnConfigure(const XConfigureEvent& e) {
  HWND hwnd = WindowOfXid(e.window);
  if (hwnd == nullptr) {
    FillForeignWindow(e.window, e.width, e.height);  // a foreign parent changed size
    return;
  }
  auto it = g_shadows.find(hwnd);
  if (hwnd == nullptr || it == g_shadows.end()) return;
  Shadow& s = it->second;
  // A size always comes from the server; a position only from a window manager's own report
  // (a reparenting manager's real events are relative to its frame).
  RECT r = s.rect;
  if (e.send_event) r = RECT{e.x, e.y, e.x + WidthOf(r), e.y + HeightOf(r)};
  // An empty window is 1 x 1 on the server.
  r.right = r.left + (e.width == 1 && WidthOf(s.rect) == 0 ? 0 : e.width);
  r.bottom = r.top + (e.height == 1 && HeightOf(s.rect) == 0 ? 0 : e.height);
  if (std::memcmp(&r, &s.rect, sizeof r) == 0) return;
  s.rect = r;
  SetWindowPos(hwnd, nullptr, r.left, r.top, WidthOf(r), HeightOf(r), SWP_NOZORDER | SWP_NOACTIVATE);
}

// An X11 window was destroyed. Ours report it only when someone else destroyed them (we drop
// a shadow before destroying its window), mostly with the foreign parent they were in: the
// window is made again where it belongs now, which may be a new foreign parent already. Only
// the foreign parent's own report (it follows its children's), or a foreign parent found gone
// when watched, says that a window has nowhere to go.
void OnDestroy(Window xid) {
  if (HWND hwnd = WindowOfXid(xid)) {
    DropShadow(hwnd, false);
    MarkWindow(hwnd, kDisplayGeometry | kDisplayPixels);
    return;
  }
  ForeignWindowGone(xid);
}

void OnEvent(XEvent& e) {
  switch (e.type) {
    case Expose:
      if (e.xexpose.count == 0) {
        HWND hwnd = WindowOfXid(e.xexpose.window);
        auto it = g_shadows.find(hwnd);
        if (it != g_shadows.end()) Present(hwnd, it->second);
      }
      break;
    case ButtonPress: OnButton(e.xbutton, true); break;
    case ButtonRelease: OnButton(e.xbutton, false); break;
    case MotionNotify:
      if (HWND hwnd = WindowOfXid(e.xmotion.window)) {
        DeliverMouseMessage(hwnd, WM_MOUSEMOVE, POINT{e.xmotion.x, e.xmotion.y});
      }
      break;
    case KeyPress: OnKey(e.xkey, true); break;
    case KeyRelease: OnKey(e.xkey, false); break;
    case ConfigureNotify: OnConfigure(e.xconfigure); break;
    case DestroyNotify: OnDestroy(e.xdestroywindow.window); break;
    case ClientMessage:
      if (e.xclient.message_type == g_protocols && static_cast<Atom>(e.xclient.data.l[0]) == g_deleteWindow) {
        // The close box: the window's thread decides, as with WM_CLOSE on Windows.
        if (HWND hwnd = WindowOfXid(e.xclient.window)) PostToWindow(hwnd, WM_CLOSE, 0, 0);
      }
      break;
    default:
      break;
  }
}

// ---- The thread -----------------------------------------------------------------------------

std::atomic<bool> g_exiting{false};  // the process is exiting: the display thread ends
std::thread* g_thread = nullptr;        // never freed: it may outlive every static

void DisplayThread() {
  const int xfd = ConnectionNumber(g_display);
  while (!g_exiting.load()) {
    while (XPending(g_display) > 0) {
      XEvent e;
      XNextEvent(g_display, &e);
      OnEvent(e);
    }
    std::map<HWND, unsigned> marked;
    uint64_t requested = 0;
    {
      std::lock_guard<std::mutex> lock(S().mutex);
      marked.swap(S().marked);
      requested = S().requested;
    }
    // Parents before children: handles count up, so a parent is usually older; Reconcile
    // makes a missing parent first anyway.
    for (const auto& [hwnd, changes] : marked) Reconcile(hwnd, changes);
    if (g_flushWaiters.load() > 0) {
      XSync(g_display, False);
    } else {
      XFlush(g_display);
    }
    if (g_done.load() != requested) {
      {
        std::lock_guard<std::mutex> lock(WaitLock());
        g_done.store(requested);
      }
      NotifyWaiters();
    }
    if (!marked.empty()) continue;  // more may have been marked meanwhile
    pollfd fds[2] = {{xfd, POLLIN, 0}, {g_wake, POLLIN, 0}};
    if (XPending(g_display) > 0) continue;
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents & POLLIN) {
      uint64_t n;
      if (read(g_wake, &n, sizeof n) < 0) {
        // nothing to do: the eventfd is readable again on the next mark
      }
    }
    if (fds[0].revents & (POLLHUP | POLLERR)) OnConnectionLost(g_display, nullptr);
  }
}

void StopAtExit() {
  g_exiting.store(true);
  const uint64_t one = 1;
  if (write(g_wake, &one, sizeof one) < 0) {
    // the thread is awake anyway
  }
  if (g_thread != nullptr && g_thread->joinable() && g_thread->get_id() != std::this_thread::get_id()) g_thread->join();
}

bool Open() {
  char mode[32] = {};
  if (GetEnvironmentVariableA("ZEL_DISPLAY", mode, sizeof mode) > 0 && std::strcmp(mode, "memory") == 0) return false;
  char name[256] = {};
  const DWORD n = GetEnvironmentVariableA("DISPLAY", name, sizeof name);
  if (n == 0 || n >= sizeof name) return false;
  Display* d = XOpenDisplay(name);
  if (d == nullptr) return false;  // unreachable: the in-memory desktop stands in
  g_display = d;
  g_name = name;
  HookConnectionErrors(d, OnOwnXError);
  // Xlib's own handler is what XSetErrorHandler(nullptr) installs and the next call returns.
  const XErrorHandler before = XSetErrorHandler(nullptr);
  const XErrorHandler xlibs = XSetErrorHandler(OnXError);
  if (before != xlibs && before != OnXError) g_previousErrorHandler = before;
  int shmEvent = 0, shmError = 0;
  if (!XQueryExtension(d, "MIT-SHM", &g_shmOpcode, &shmEvent, &shmError)) g_shmOpcode = -1;
  XSetIOErrorExitHandler(d, OnConnectionLost, nullptr);
  g_previousIoHandler = XSetIOErrorHandler(OnIoError);
  const int screen = DefaultScreen(d);
  g_visual = DefaultVisual(d, screen);
  g_depth = DefaultDepth(d, screen);
  int major = 0, minor = 0;
  Bool pixmaps = False;
  char noShm[8] = {};
  g_useShm = XShmQueryVersion(d, &major, &minor, &pixmaps) &&
             GetEnvironmentVariableA("ZEL_DISPLAY_NO_SHM", noShm, sizeof noShm) == 0;
  g_deleteWindow = XInternAtom(d, "WM_DELETE_WINDOW", False);
  g_protocols = XInternAtom(d, "WM_PROTOCOLS", False);
  g_netWmName = XInternAtom(d, "_NET_WM_NAME", False);
  g_utf8 = XInternAtom(d, "UTF8_STRING", False);
  g_wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (g_wake < 0) {
    XCloseDisplay(d);
    g_display = nullptr;
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(DesktopMutex());
    SetVirtualScreenLocked(DisplayWidth(d, screen), DisplayHeight(d, screen));
  }
  // Runs until the process exits: windows may be made and destroyed until its very end. At
  // exit it is stopped and joined before the window table it reads is destroyed (the table
  // was made before this handler was registered, so it is destroyed after it runs).
  g_thread = new std::thread(DisplayThread);
  std::atexit(StopAtExit);
  return true;
}

// Opens the display on the first call. Never called under the desktop lock (Open takes it):
// MarkWindow, which is, only reads g_active; a window exists only once CreateWindow has
// called DisplayActive.
bool Started() {
  static const bool active = [] {
    const bool opened = Open();
    g_active.store(opened);
    return opened;
  }();
  return active;
}

}  // namespace

bool DisplayActive() { return Started(); }

std::string DisplayName() { return Started() ? g_name : std::string(); }

bool DisplayUsesSharedMemory() { return Started() && g_useShm; }

uint64_t DisplayErrorCount() { return g_xErrors.load(); }

static void WakeDisplayThread() {
  const uint64_t one = 1;
  if (write(g_wake, &one, sizeof one) < 0) {
    // the counter is full: the thread is awake anyway
  }
}

void MarkWindow(HWND hwnd, unsigned changes) {
  if (hwnd == nullptr || !g_active.load()) return;
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    S().marked[hwnd] |= changes;
    ++S().requested;
  }
  WakeDisplayThread();
}

uint64_t X11WindowOf(HWND hwnd) {
  std::lock_guard<std::mutex> lock(S().mutex);
  auto it = S().xids.find(hwnd);
  return it == S().xids.end() ? 0 : it->second;
}

void EmbedWindow(HWND hwnd, uint64_t parentWindow) {
  if (!Started()) return;
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    if (parentWindow == 0) S().embedded.erase(hwnd);
    else S().embedded[hwnd] = static_cast<Window>(parentWindow);
    S().parentLost.erase(hwnd);
  }
  MarkWindow(hwnd, kDisplayGeometry | kDisplayPixels);
}

bool DisplayFlush(DWORD timeoutMs) {
  if (!Started() || !g_active.load()) return false;
  const int64_t deadline = DeadlineAfterMs(timeoutMs);
  ++g_flushWaiters;
  // A request of its own, so the display thread comes round once more and syncs even when
  // nothing new was marked: what it sent before this call may still be unprocessed.
  uint64_t target;
  {
    std::lock_guard<std::mutex> lock(S().mutex);
    target = ++S().requested;
  }
  WakeDisplayThread();
  bool done;
  {
    std::unique_lock<std::mutex> lock(WaitLock());
    done = WaitUntil(lock, deadline, [target] { return g_done.load() >= target; });
  }
  --g_flushWaiters;
  return done;
}

}  // namespace zel_platform
