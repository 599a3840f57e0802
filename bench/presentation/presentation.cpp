// Presentation cost of a 1920 x 1080 frame on the X server DISPLAY names, each way against one
// memcpy of the frame measured in the same run: XPutImage, XShmPutImage (MIT-SHM), and the
// platform's whole path (StretchDIBits into a window, presented by the display thread).
//
//   build/bin/bench_presentation [frames]
//
// Each way is timed to the server having taken the frame (XSync, or the display flushed).
#include <windows.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <vector>

#include "control/desktop.h"

namespace {

constexpr int kW = 1920, kH = 1080;

// Calls one() with 0 outside the clock, then with 1 to frames inside it, and returns the mean. The
// division needs frames of at least 1. With 60 frames, one() runs 61 times and 60 of them count.
double SecondsPerFrame(int frames, const std::function<void(int)>& one) {
  one(0);  // warm up
  const auto start = std::chrono::steady_clock::now();
  for (int i = 1; i <= frames; ++i) one(i);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / frames;
}

// Writes four bytes per step, so the buffer's size must be a multiple of four. Blue wraps at 256
// and so repeats every 64 pixels, green is the same across a frame (3 for frame 1), and red goes
// up by one every 4096 bytes, which is 1024 pixels.
void Fill(std::vector<uint8_t>& bgrx, int frame) {
  for (size_t i = 0; i < bgrx.size(); i += 4) {
    bgrx[i] = static_cast<uint8_t>(i + frame);
    bgrx[i + 1] = static_cast<uint8_t>(frame * 3);
    bgrx[i + 2] = static_cast<uint8_t>(i >> 12);
    bgrx[i + 3] = 0;
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Text that is not a number gives 0 from atoi, and the clamp makes that 1, so SecondsPerFrame
  // never divides by zero.
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  Display* d = XOpenDisplay(nullptr);
  if (d == nullptr) {
    std::fprintf(stderr, "bench_presentation: no X server (set DISPLAY, e.g. to an Xvfb)\n");
    return 1;
  }
  const int screen = DefaultScreen(d);
  Visual* visual = DefaultVisual(d, screen);
  const int depth = DefaultDepth(d, screen);
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, kW, kH, 0, 0, 0);
  XMapWindow(d, w);
  // Waits until the server has handled the window's creation and mapping, so that work does not
  // fall into the first measurement.
  XSync(d, False);
  GC gc = DefaultGC(d, screen);

  std::vector<uint8_t> frame(static_cast<size_t>(kW) * kH * 4), copy(frame.size());
  Fill(frame, 1);
  const double memcpyTime = SecondsPerFrame(frames, [&](int i) {
    // One changed byte makes each frame differ from the one before at almost no cost; the other
    // ways do the same, so they stay comparable.
    frame[0] = static_cast<uint8_t>(i);
    std::memcpy(copy.data(), frame.data(), frame.size());
  });

  // The image borrows the vector's memory instead of copying it, so a change to frame[0] shows in
  // the next put. A row is 1920 * 4 = 7680 bytes.
  XImage* plain = XCreateImage(d, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                               reinterpret_cast<char*>(frame.data()), kW, kH, 32, kW * 4);
  const double putImage = SecondsPerFrame(frames, [&](int i) {
    frame[0] = static_cast<uint8_t>(i);
    XPutImage(d, w, gc, plain, 0, 0, 0, 0, kW, kH);
    XSync(d, False);
  });
  // XDestroyImage would also free the pixel data, which belongs to the vector.
  plain->data = nullptr;
  XDestroyImage(plain);

  // Stays negative when the server lacks the extension; the report tests for that.
  double shmPut = -1;
  if (XShmQueryExtension(d)) {
    XShmSegmentInfo info{};
    XImage* shared = XShmCreateImage(d, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &info, kW, kH);
    info.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(shared->bytes_per_line) * kH, IPC_CREAT | 0600);
    info.shmaddr = shared->data = static_cast<char*>(shmat(info.shmid, nullptr, 0));
    info.readOnly = False;
    XShmAttach(d, &info);
    // The server must have attached before the segment is marked for removal below. Once marked,
    // it lives on until the last detach, so it cannot outlast the processes using it.
    XSync(d, False);
    shmctl(info.shmid, IPC_RMID, nullptr);
    shmPut = SecondsPerFrame(frames, [&](int i) {
      frame[0] = static_cast<uint8_t>(i);
      std::memcpy(shared->data, frame.data(), frame.size());  // the frame has to get there too
      XShmPutImage(d, w, gc, shared, 0, 0, 0, 0, kW, kH, False);
      XSync(d, False);
    });
    XShmDetach(d, &info);
    XSync(d, False);
    shmdt(info.shmaddr);
    shared->data = nullptr;
    XDestroyImage(shared);
  }

  // The platform's own path: a DIB drawn into a window, on its way to the X server.
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = L"PresentationBench";
  RegisterClassExW(&wc);
  // A popup without a border has a client area of the full frame size, so nothing is clipped.
  HWND hwnd = CreateWindowExW(0, L"PresentationBench", L"bench", WS_POPUP | WS_VISIBLE, 0, 0, kW, kH, nullptr, nullptr,
                              nullptr, nullptr);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = kW;
  // A negative height means the top row comes first, as in the buffer; a positive one would draw
  // the picture upside down.
  bi.bmiHeader.biHeight = -kH;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  const double platform = SecondsPerFrame(frames, [&](int i) {
    frame[0] = static_cast<uint8_t>(i);
    // Getting and releasing the device context is part of the time measured here.
    HDC dc = GetDC(hwnd);
    StretchDIBits(dc, 0, 0, kW, kH, 0, 0, kW, kH, frame.data(), &bi, DIB_RGB_COLORS, SRCCOPY);
    ReleaseDC(hwnd, dc);
    zel_control::FlushDisplay(10000);
  });
  DestroyWindow(hwnd);

  std::printf("1920x1080 frame, %d frames, display %s\n", frames, zel_control::DisplayName().c_str());
  std::printf("memcpy                        %8.3f ms  1.00x\n", memcpyTime * 1e3);
  // The factor is relative to the plain copy: 5 ms against a 2 ms memcpy prints 2.50x.
  std::printf("XPutImage + XSync             %8.3f ms  %.2fx\n", putImage * 1e3, putImage / memcpyTime);
  if (shmPut >= 0) {
    std::printf("memcpy + XShmPutImage + XSync %8.3f ms  %.2fx\n", shmPut * 1e3, shmPut / memcpyTime);
  } else {
    std::printf("MIT-SHM                       not offered by this server\n");
  }
  std::printf("platform, %-20s%8.3f ms  %.2fx\n", zel_control::DisplaySharesMemory() ? "MIT-SHM" : "XPutImage",
              platform * 1e3, platform / memcpyTime);
  XCloseDisplay(d);
  return 0;
}
