#include "output/mouse_hook.h"

#include <mutex>

#include "graph/filtergraph.h"

namespace {

// The process-wide mouse hook. `installed` tells a recorded handle that is still hooked from
// one that teardown already unhooked: a handle is never unhooked twice.
std::mutex hookLock;
HHOOK mouseHook = nullptr;
bool installed = false;

}  // namespace

int MouseEventCode(UINT message) {
  switch (message) {
    case WM_LBUTTONDOWN:
      return 1;
    case WM_MBUTTONDOWN:
      return 2;
    case WM_RBUTTONDOWN:
      return 3;
    case WM_LBUTTONDBLCLK:
      return 4;
    case WM_MBUTTONDBLCLK:
      return 5;
    case WM_RBUTTONDBLCLK:
      return 6;
    default:
      return 0;
  }
}

LRESULT CALLBACK MouseHookProc(int nCode, WPARAM wParam, LPARAM lParam) {
  const auto* info = reinterpret_cast<const MOUSEHOOKSTRUCT*>(lParam);
  if (nCode == HC_ACTION && info != nullptr) {
    const int code = MouseEventCode(static_cast<UINT>(wParam));
    if (code != 0) PostMouseEventToLastGraph(code, info->pt.x, info->pt.y);
  }
  return CallNextHookEx(CurrentMouseHook(), nCode, wParam, lParam);
}

HHOOK InstallMouseHook(HINSTANCE module) {
  HHOOK hook = SetWindowsHookEx(WH_MOUSE, MouseHookProc, module, 0);
  HHOOK earlier = nullptr;
  bool earlierInstalled = false;
  {
    std::lock_guard<std::mutex> hold(hookLock);
    earlier = mouseHook;
    earlierInstalled = installed;
    mouseHook = hook;
    installed = hook != nullptr;
  }
  if (earlier != nullptr && earlierInstalled && earlier != hook) UnhookWindowsHookEx(earlier);
  return hook;
}

HHOOK CurrentMouseHook() {
  std::lock_guard<std::mutex> hold(hookLock);
  return mouseHook;
}

void RemoveMouseHook() {
  HHOOK hook = nullptr;
  {
    std::lock_guard<std::mutex> hold(hookLock);
    if (!installed) return;
    hook = mouseHook;
    installed = false;
  }
  if (hook != nullptr) UnhookWindowsHookEx(hook);
}

void ClearMouseHook() {
  HHOOK hook = nullptr;
  {
    std::lock_guard<std::mutex> hold(hookLock);
    if (installed) hook = mouseHook;
    mouseHook = nullptr;
    installed = false;
  }
  if (hook != nullptr) UnhookWindowsHookEx(hook);
}
