// hooks.cpp — WH_MOUSE and WH_MOUSE_LL hooks, CallNextHookEx, and the mouse the control surface
// injects.
//
// The hook list (newest first) is guarded by the desktop lock. Running a chain takes a copy of
// the hooks that apply, so a procedure may install or remove hooks while it runs; a removed
// hook is skipped if its turn has not come yet. Each thread keeps a stack of the chains it is
// running (chains nest when a procedure injects again), which is how CallNextHookEx knows what
// comes next without looking at its hhk argument.
#include "user/hooks.h"

#include <memory>
#include <vector>

#include "user/desktop_state.h"

namespace zel_platform {

namespace {

struct HookRecord {
  HHOOK handle;
  int type;
  HOOKPROC proc;
  DWORD threadId;  // 0: all threads
  bool removed = false;  // guarded by DesktopMutex
};

std::vector<std::shared_ptr<HookRecord>> g_hooks;  // newest first; guarded by DesktopMutex
uintptr_t g_nextHook = 0x30000;                     // guarded by DesktopMutex
DWORD g_buttons = 0;                                // MK_* buttons held; guarded by DesktopMutex

struct RunningChain {
  std::vector<std::shared_ptr<HookRecord>> hooks;
  size_t next;  // index of the hook that CallNextHookEx calls
};
thread_local std::vector<RunningChain> t_chains;

bool Removed(const HookRecord& h) {
  std::lock_guard<std::mutex> lock(DesktopMutex());
  return h.removed;
}

// Calls hooks from chain.next on until one runs; 0 when none is left.
LRESULT CallFrom(size_t chainIndex, int code, WPARAM wParam, LPARAM lParam) {
  for (;;) {
    RunningChain& chain = t_chains[chainIndex];
    if (chain.next >= chain.hooks.size()) return 0;
    std::shared_ptr<HookRecord> hook = chain.hooks[chain.next++];
    if (Removed(*hook)) continue;
    return hook->proc(code, wParam, lParam);
  }
}

// Runs the chain of one hook kind for a message received by `thread`: hooks of that thread
// first, then the hooks of all threads, newest first within each.
LRESULT RunChain(int type, DWORD thread, int code, WPARAM wParam, LPARAM lParam) {
  RunningChain chain{{}, 0};
  {
    std::lock_guard<std::mutex> lock(DesktopMutex());
    for (const auto& h : g_hooks) {
      if (h->type == type && !h->removed && h->threadId != 0 && h->threadId == thread) chain.hooks.push_back(h);
    }
    for (const auto& h : g_hooks) {
      if (h->type == type && !h->removed && h->threadId == 0) chain.hooks.push_back(h);
    }
  }
  if (chain.hooks.empty()) return 0;
  t_chains.push_back(std::move(chain));
  const size_t index = t_chains.size() - 1;
  const LRESULT result = CallFrom(index, code, wParam, lParam);
  t_chains.pop_back();
  return result;
}

bool IsMouseMessage(UINT m) { return m >= WM_MOUSEMOVE && m <= WM_MBUTTONDBLCLK; }

// The button-down a double click is made of.
UINT DownOf(UINT m) {
  switch (m) {
    case WM_LBUTTONDBLCLK: return WM_LBUTTONDOWN;
    case WM_RBUTTONDBLCLK: return WM_RBUTTONDOWN;
    case WM_MBUTTONDBLCLK: return WM_MBUTTONDOWN;
    default: return m;
  }
}

void TrackButtonsLocked(UINT m) {
  switch (m) {
    case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK: g_buttons |= MK_LBUTTON; break;
    case WM_RBUTTONDOWN: case WM_RBUTTONDBLCLK: g_buttons |= MK_RBUTTON; break;
    case WM_MBUTTONDOWN: case WM_MBUTTONDBLCLK: g_buttons |= MK_MBUTTON; break;
    case WM_LBUTTONUP: g_buttons &= ~static_cast<DWORD>(MK_LBUTTON); break;
    case WM_RBUTTONUP: g_buttons &= ~static_cast<DWORD>(MK_RBUTTON); break;
    case WM_MBUTTONUP: g_buttons &= ~static_cast<DWORD>(MK_MBUTTON); break;
    default: break;
  }
}

HHOOK InstallHook(int idHook, HOOKPROC lpfn, HINSTANCE hmod, DWORD dwThreadId) {
  if (idHook != WH_MOUSE && idHook != WH_MOUSE_LL) {
    SetLastError(ERROR_INVALID_HOOK_FILTER);
    return nullptr;
  }
  if (lpfn == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A hook of all threads runs in other processes too, so Windows needs its module.
  if (idHook == WH_MOUSE && dwThreadId == 0 && hmod == nullptr) {
    SetLastError(ERROR_HOOK_NEEDS_HMOD);
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(DesktopMutex());
  auto h = std::make_shared<HookRecord>();
  h->handle = reinterpret_cast<HHOOK>(g_nextHook);
  g_nextHook += 2;
  h->type = idHook;
  h->proc = lpfn;
  h->threadId = dwThreadId;
  g_hooks.insert(g_hooks.begin(), h);
  return h->handle;
}

}  // namespace

namespace {

// Runs the hooks for a mouse message at a screen point and posts it to `target` (the window
// under the point when `known` is null, found here).
MouseInjectionResult RunMouse(UINT message, POINT pt, HWND known) {
  MouseInjectionResult r;
  if (!IsMouseMessage(message)) return r;
  r.accepted = true;

  // Low-level hooks see the raw button: a double click is a second button-down to them.
  MSLLHOOKSTRUCT ll{pt, 0, known != nullptr ? 0u : static_cast<DWORD>(LLMHF_INJECTED), GetTickCount(), 0};
  if (RunChain(WH_MOUSE_LL, GetCurrentThreadId(), HC_ACTION, DownOf(message), reinterpret_cast<LPARAM>(&ll)) != 0) {
    r.swallowed = true;
    return r;
  }

  HWND hookWindow = nullptr;
  DWORD thread = GetCurrentThreadId();
  UINT delivered = message;
  {
    std::lock_guard<std::mutex> lock(DesktopMutex());
    TrackButtonsLocked(message);
    WindowRecord* w = known != nullptr ? FindWindowLocked(known) : nullptr;
    if (w == nullptr && known != nullptr) return r;  // gone meanwhile
    r.target = w != nullptr ? known : WindowFromPointLocked(pt);
    if (w == nullptr) w = r.target != nullptr ? FindWindowLocked(r.target) : &DesktopLocked();
    hookWindow = w->hwnd;
    thread = w->isDesktop ? GetCurrentThreadId() : w->threadId;
    // Only classes with CS_DBLCLKS get double clicks; others see the second button-down.
    if ((w->cls->style & CS_DBLCLKS) == 0) delivered = DownOf(message);
    const POINT origin = ClientOriginOnScreenLocked(*w);
    r.client = POINT{pt.x - origin.x, pt.y - origin.y};
  }
  r.delivered = delivered;

  MOUSEHOOKSTRUCT mh{pt, hookWindow, HTCLIENT, 0};
  if (RunChain(WH_MOUSE, thread, HC_ACTION, delivered, reinterpret_cast<LPARAM>(&mh)) != 0) {
    r.swallowed = true;
    return r;
  }
  if (r.target != nullptr) {
    DWORD buttons;
    {
      std::lock_guard<std::mutex> lock(DesktopMutex());
      buttons = g_buttons;
    }
    PostMessageW(r.target, delivered, buttons, MAKELPARAM(r.client.x, r.client.y));
  }
  return r;
}

}  // namespace

MouseInjectionResult InjectMouseMessage(UINT message, int x, int y) {
  if (!IsMouseMessage(message)) return MouseInjectionResult{};
  SetCursorPos(x, y);
  POINT pt;
  GetCursorPos(&pt);
  return RunMouse(message, pt, nullptr);
}

MouseInjectionResult DeliverMouseMessage(HWND target, UINT message, POINT client) {
  POINT pt = client;
  if (!IsMouseMessage(message) || !ClientToScreen(target, &pt)) return MouseInjectionResult{};
  SetCursorPos(pt.x, pt.y);
  return RunMouse(message, pt, target);
}

int InstalledHooks(int type) {
  std::lock_guard<std::mutex> lock(DesktopMutex());
  int n = 0;
  for (const auto& h : g_hooks) {
    if (!h->removed && (type == -1 || h->type == type)) ++n;
  }
  return n;
}

}  // namespace zel_platform

using namespace zel_platform;

HHOOK WINAPI SetWindowsHookExW(int idHook, HOOKPROC lpfn, HINSTANCE hmod, DWORD dwThreadId) {
  return InstallHook(idHook, lpfn, hmod, dwThreadId);
}

HHOOK WINAPI SetWindowsHookExA(int idHook, HOOKPROC lpfn, HINSTANCE hmod, DWORD dwThreadId) {
  return InstallHook(idHook, lpfn, hmod, dwThreadId);
}

LRESULT WINAPI CallNextHookEx(HHOOK, int nCode, WPARAM wParam, LPARAM lParam) {
  if (t_chains.empty()) return 0;  // not inside a hook procedure: there is no next one
  return CallFrom(t_chains.size() - 1, nCode, wParam, lParam);
}

BOOL WINAPI UnhookWindowsHookEx(HHOOK hhk) {
  std::lock_guard<std::mutex> lock(DesktopMutex());
  for (auto it = g_hooks.begin(); it != g_hooks.end(); ++it) {
    if ((*it)->handle != hhk) continue;
    (*it)->removed = true;  // a chain running now skips it
    g_hooks.erase(it);
    return TRUE;
  }
  SetLastError(ERROR_INVALID_HOOK_HANDLE);
  return FALSE;
}
