// hooks.h — the mouse hooks and the injected mouse, as the control surface drives them.
//
// Owned by platform/user (hooks.cpp). The hook list is guarded by the desktop lock; the hook
// procedures run on the injecting thread with no lock held.
#pragma once

#include <windows.h>

namespace zel_platform {

struct MouseInjectionResult {
  bool accepted = false;    // a mouse message the platform knows
  bool swallowed = false;   // a hook answered nonzero: no window got the message
  HWND target = nullptr;    // the window under the point (null: the bare desktop)
  UINT delivered = 0;       // the message posted to the target (a double click may become a down)
  POINT client{0, 0};       // the point in the target's client coordinates
};

// Runs the low-level and then the WH_MOUSE hooks for a mouse message at a screen point and
// posts the message to the window under it.
MouseInjectionResult InjectMouseMessage(UINT message, int x, int y);

// The same for a message whose window is known (the display's input: the X server said which
// window the pointer is in): the point is in that window's client coordinates.
MouseInjectionResult DeliverMouseMessage(HWND target, UINT message, POINT client);

// Hooks installed and not removed; type -1 counts every kind.
int InstalledHooks(int type);

}  // namespace zel_platform
