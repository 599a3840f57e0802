// control/ui.cpp — the user-interface part of the control surface, on top of platform/user.
#include "control/ui.h"

#include "user/property_frame.h"

namespace zel_control {

std::vector<PropertyFrameShown> PropertyFramesShown() {
  std::vector<PropertyFrameShown> shown;
  for (const auto& r : zel_platform::PropertyFramesShown()) {
    PropertyFrameShown s;
    s.owner = r.owner;
    s.x = r.x;
    s.y = r.y;
    s.caption = r.caption;
    s.objects = r.objects;
    s.pages = r.pages;
    s.locale = r.locale;
    shown.push_back(std::move(s));
  }
  return shown;
}

void ClearPropertyFramesShown() { zel_platform::ClearPropertyFramesShown(); }

}  // namespace zel_control
