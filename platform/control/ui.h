// control/ui.h — the user-interface part of the control surface: the dialogs the platform was
// asked to show. Nothing is ever put on a screen; each request is recorded here instead.
//
// Implemented in platform/control/ui.cpp on top of platform/user. Any thread may call these;
// each returns a snapshot taken under the lock of the record list.
#pragma once

#include <windef.h>
#include <guiddef.h>

#include <functional>
#include <string>
#include <vector>

#ifndef ZEL_CONTROL_API
#define ZEL_CONTROL_API __attribute__((visibility("default")))
#endif

namespace zel_control {

// One OleCreatePropertyFrame call: where and for whom the frame was to show, its caption, the
// objects it was to edit (their IUnknown identities; no reference is kept) and the CLSIDs of
// its pages, in the order given.
struct PropertyFrameShown {
  HWND owner = nullptr;
  UINT x = 0;
  UINT y = 0;
  std::wstring caption;
  std::vector<const void*> objects;
  std::vector<CLSID> pages;
  LCID locale = 0;
};

// The property frames asked for since the process started or the last clear, oldest first.
ZEL_CONTROL_API std::vector<PropertyFrameShown> PropertyFramesShown();
ZEL_CONTROL_API void ClearPropertyFramesShown();
// Runs while each property frame is "open": on the thread that asked for it, before
// OleCreatePropertyFrame returns, as a user acting in the frame would (an empty function: none).
ZEL_CONTROL_API void SetPropertyFrameHook(std::function<void(const PropertyFrameShown&)> hook);

}  // namespace zel_control
