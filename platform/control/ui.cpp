// control/ui.cpp — the user-interface part of the control surface, on top of platform/user.
#include "control/ui.h"

#include "user/property_frame.h"

namespace zel_control {

namespace {

// Copies every field, strings and lists included, so the result stays valid after the platform's
// records are cleared.
PropertyFrameShown Shown(const zel_platform::PropertyFrameRecord& r) {
  PropertyFrameShown s;
  s.owner = r.owner;
  s.x = r.x;
  s.y = r.y;
  s.caption = r.caption;
  s.objects = r.objects;
  s.pages = r.pages;
  s.locale = r.locale;
  return s;
}

}  // namespace

std::vector<PropertyFrameShown> PropertyFramesShown() {
  std::vector<PropertyFrameShown> shown;
  for (const auto& r : zel_platform::PropertyFramesShown()) shown.push_back(Shown(r));
  return shown;
}

void ClearPropertyFramesShown() { zel_platform::ClearPropertyFramesShown(); }

void SetPropertyFrameHook(std::function<void(const PropertyFrameShown&)> hook) {
  // An empty function is passed on as null, because the lambda below would count as a hook and
  // throw when it called the empty one.
  if (!hook) {
    zel_platform::SetPropertyFrameHook(nullptr);
    return;
  }
  // The hook receives a temporary built for that one call, so it must copy whatever it wants to
  // keep.
  zel_platform::SetPropertyFrameHook(
      [hook = std::move(hook)](const zel_platform::PropertyFrameRecord& r) { hook(Shown(r)); });
}

}  // namespace zel_control
