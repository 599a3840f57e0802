// property_frame.h — the property frames that OleCreatePropertyFrame was asked to show.
//
// Owned by platform/user (property_frame.cpp); read by the control surface (control/ui.cpp).
// There is no screen: a frame is recorded, never shown. While it would be open (before
// OleCreatePropertyFrame returns, on the calling thread) the hook a test set runs, as a user
// would act in the frame. One mutex guards the record list and the hook; the hook is called
// outside it; any thread may add or read.
#pragma once

#include <windef.h>
#include <guiddef.h>

#include <functional>
#include <string>
#include <vector>

namespace zel_platform {

struct PropertyFrameRecord {
  HWND owner = nullptr;
  UINT x = 0;
  UINT y = 0;
  std::wstring caption;
  std::vector<const void*> objects;  // identities only: the frame keeps no reference
  std::vector<CLSID> pages;
  LCID locale = 0;
};

std::vector<PropertyFrameRecord> PropertyFramesShown();
void ClearPropertyFramesShown();
// Replaces the hook (an empty function: none).
void SetPropertyFrameHook(std::function<void(const PropertyFrameRecord&)> hook);

}  // namespace zel_platform
