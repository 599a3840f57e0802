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

}  // namespace zel_test
