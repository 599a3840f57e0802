// test_window.h — a window of the test's own, as an application hands one to zel or to a
// renderer (an owner, a clipping window): a plain class with the default procedure.
#pragma once

#include <windows.h>

namespace zel_test {

// A window of the one test class, registered on first use; null when it cannot be made.
inline HWND MakeTestWindow(const WCHAR* title, DWORD style, int x, int y, int width, int height) {
  static const ATOM registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = L"ZelTestWindow";
    return RegisterClassExW(&wc);
  }();
  if (registered == 0) return nullptr;
  return CreateWindowExW(0, L"ZelTestWindow", title, style, x, y, width, height, nullptr, nullptr, nullptr, nullptr);
}

// Paints the whole client area of a window white through a window DC; false when GDI refuses.
inline bool PaintWhite(HWND hwnd, int width, int height) {
  const unsigned char white[4] = {0xFF, 0xFF, 0xFF, 0};
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = 1;
  bi.bmiHeader.biHeight = 1;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  HDC dc = GetDC(hwnd);
  const int rows = StretchDIBits(dc, 0, 0, width, height, 0, 0, 1, 1, white, &bi, DIB_RGB_COLORS, SRCCOPY);
  ReleaseDC(hwnd, dc);
  return rows == 1;
}

}  // namespace zel_test
