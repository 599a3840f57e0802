// x11_probe.h — the desktop suites' own look at the X server the platform draws on: a second
// connection that reads back what a person would see (window pixels, geometry, the window
// tree) and acts as a person would (XTest pointer and keys, the window manager's close box).
//
// Owned by the test that makes it; used on one thread. RequireDisplay is what each desktop
// suite checks first: without a reachable server it fails, saying what to start.
#pragma once

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace zel_test {

// Empty when DISPLAY names a reachable X server; otherwise what the developer should do.
inline std::string DisplayProblem() {
  const char* name = std::getenv("DISPLAY");
  const std::string start =
      "start an X server for this suite, e.g. `Xvfb -displayfd 1 -screen 0 1920x1080x24 &` and "
      "DISPLAY=:<the number it prints>, or run scripts/test, which starts Xvfb and a sound server itself";
  if (name == nullptr || *name == '\0') return "DISPLAY is not set: " + start;
  Display* d = XOpenDisplay(name);
  if (d == nullptr) return std::string("the X server ") + name + " does not answer: " + start;
  XCloseDisplay(d);
  return std::string();
}

// Polls `done` until it holds or about `ms` of real time has passed.
inline bool Eventually(const std::function<bool()>& done, int ms = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

class X11Probe {
 public:
  X11Probe() : d_(XOpenDisplay(nullptr)) {}
  ~X11Probe() {
    if (d_ != nullptr) XCloseDisplay(d_);
  }
  X11Probe(const X11Probe&) = delete;
  X11Probe& operator=(const X11Probe&) = delete;

  Display* display() const { return d_; }
  Window root() const { return DefaultRootWindow(d_); }

  // The window's pixels as 0x00RRGGBB, rows top-down; empty when the server gives none (an
  // unmapped window).
  std::vector<uint32_t> Capture(Window w, int x, int y, int width, int height) const {
    std::vector<uint32_t> out;
    XErrorHandler old = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XImage* image = XGetImage(d_, w, x, y, static_cast<unsigned>(width), static_cast<unsigned>(height), AllPlanes,
                              ZPixmap);
    XSync(d_, False);
    XSetErrorHandler(old);
    if (image == nullptr) return out;
    out.reserve(static_cast<size_t>(width) * height);
    for (int j = 0; j < height; ++j) {
      for (int i = 0; i < width; ++i) out.push_back(static_cast<uint32_t>(XGetPixel(image, i, j)) & 0xFFFFFF);
    }
    XDestroyImage(image);
    return out;
  }

  struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;  // x, y on the root window
    bool viewable = false;
    Window parent = 0;
  };
  Geometry GeometryOf(Window w) const {
    Geometry g;
    XWindowAttributes a{};
    if (!XGetWindowAttributes(d_, w, &a)) return g;
    Window child = 0;
    XTranslateCoordinates(d_, w, root(), 0, 0, &g.x, &g.y, &child);
    g.width = a.width;
    g.height = a.height;
    g.viewable = a.map_state == IsViewable;
    Window rootOut = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (XQueryTree(d_, w, &rootOut, &parent, &children, &n)) {
      g.parent = parent;
      if (children != nullptr) XFree(children);
    }
    return g;
  }

  // Every window on the server, the root and its descendants: what a leak of X11 windows
  // makes grow.
  int WindowCount() const { return CountFrom(root()); }

  // A press and release of a pointer button at a point on the screen, as a person makes it.
  void Click(int x, int y, unsigned button = 1) const {
    XTestFakeMotionEvent(d_, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(d_, button, True, CurrentTime);
    XTestFakeButtonEvent(d_, button, False, CurrentTime);
    XSync(d_, False);
  }
  void Key(KeySym key) const {
    const KeyCode code = XKeysymToKeycode(d_, key);
    XTestFakeKeyEvent(d_, code, True, CurrentTime);
    XTestFakeKeyEvent(d_, code, False, CurrentTime);
    XSync(d_, False);
  }
  // What a window manager sends when the close box is clicked.
  void Close(Window w) const {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d_, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d_, w, False, NoEventMask, &e);
    XSync(d_, False);
  }

 private:
  int CountFrom(Window w) const {
    Window rootOut = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    int count = 1;
    if (XQueryTree(d_, w, &rootOut, &parent, &children, &n) && children != nullptr) {
      for (unsigned i = 0; i < n; ++i) count += CountFrom(children[i]);
      XFree(children);
    }
    return count;
  }

  Display* d_;
};

}  // namespace zel_test
