// desktop_fixture.h — small helpers of the desktop tests: a window class whose procedure
// records the messages it gets, and a known test picture.
#pragma once

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <vector>

namespace desktop_test {

struct Received {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};

// Every message the recording procedure saw, in order (any thread).
inline std::mutex& ReceivedMutex() {
  static std::mutex m;
  return m;
}
inline std::vector<Received>& ReceivedLog() {
  static std::vector<Received> log;
  return log;
}
inline std::vector<UINT> MessagesFor(HWND hwnd) {
  std::lock_guard<std::mutex> lock(ReceivedMutex());
  std::vector<UINT> out;
  for (const auto& r : ReceivedLog()) {
    if (r.hwnd == hwnd) out.push_back(r.msg);
  }
  return out;
}

inline LRESULT CALLBACK RecordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  {
    std::lock_guard<std::mutex> lock(ReceivedMutex());
    ReceivedLog().push_back(Received{hwnd, msg, wParam, lParam});
  }
  if (msg == WM_USER + 1) return static_cast<LRESULT>(wParam * 2);  // an answer a sender can check
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Registers (once) a recording class, with or without CS_DBLCLKS.
inline const wchar_t* RecordingClass(bool doubleClicks = false) {
  static const ATOM plain = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = RecordingProc;
    wc.cbWndExtra = 16;
    wc.lpszClassName = L"DesktopTestRecording";
    return RegisterClassExW(&wc);
  }();
  static const ATOM dbl = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = L"DesktopTestDoubleClicks";
    return RegisterClassExW(&wc);
  }();
  (void)plain;
  (void)dbl;
  return doubleClicks ? L"DesktopTestDoubleClicks" : L"DesktopTestRecording";
}

// The test picture: a colour no two pixels of a small picture share, as 0x00RRGGBB.
inline uint32_t PictureColour(int x, int y) {
  const uint32_t r = static_cast<uint32_t>(x * 40 + 1) & 0xFF, g = static_cast<uint32_t>(y * 60 + 2) & 0xFF,
                 b = static_cast<uint32_t>(x + y * 7 + 3) & 0xFF;
  return (r << 16) | (g << 8) | b;
}

inline size_t DibRowBytes(int width, int bpp) { return ((static_cast<size_t>(width) * bpp + 31) / 32) * 4; }

// The picture as a DIB of the given format: rows DWORD-aligned, padding bytes 0xAB.
inline std::vector<uint8_t> PictureDib(int width, int height, int bpp, bool topDown) {
  const size_t stride = ((static_cast<size_t>(width) * bpp + 31) / 32) * 4;
  std::vector<uint8_t> bits(stride * height, 0xAB);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = bits.data() + stride * static_cast<size_t>(topDown ? y : height - 1 - y);
    for (int x = 0; x < width; ++x) {
      const uint32_t c = PictureColour(x, y);
      uint8_t* p = row + static_cast<size_t>(x) * (bpp / 8);
      p[0] = c & 0xFF;
      p[1] = (c >> 8) & 0xFF;
      p[2] = (c >> 16) & 0xFF;
      if (bpp == 32) p[3] = 0;
    }
  }
  return bits;
}

inline BITMAPINFO DibInfo(int width, int height, int bpp, bool topDown) {
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = width;
  bi.bmiHeader.biHeight = topDown ? -height : height;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = static_cast<WORD>(bpp);
  bi.bmiHeader.biCompression = BI_RGB;
  return bi;
}

}  // namespace desktop_test
