// device_controls.cpp — capture device settings (see device_controls.h).
#include "devices/device_controls.h"

#include <dshow.h>

namespace zel_platform {

namespace {
constexpr long kAuto = 1, kManual = 2;  // the same bits in both interfaces' flags
}

ControlTable::ControlTable(std::map<long, ControlRange> ranges) : ranges_(std::move(ranges)) {
  for (const auto& [property, r] : ranges_) {
    settings_[property] = Setting{r.defaultValue, (r.caps & kAuto) != 0 ? kAuto : kManual};
  }
}

HRESULT ControlTable::GetRange(long property, long* min, long* max, long* step, long* defaultValue, long* caps) const {
  if (min == nullptr || max == nullptr || step == nullptr || defaultValue == nullptr || caps == nullptr) return E_POINTER;
  auto it = ranges_.find(property);
  if (it == ranges_.end()) return E_PROP_ID_UNSUPPORTED;
  *min = it->second.min;
  *max = it->second.max;
  *step = it->second.step;
  *defaultValue = it->second.defaultValue;
  *caps = it->second.caps;
  return S_OK;
}

HRESULT ControlTable::Set(long property, long value, long flags) {
  auto it = ranges_.find(property);
  if (it == ranges_.end()) return E_PROP_ID_UNSUPPORTED;
  const ControlRange& r = it->second;
  // Exactly one of auto and manual, and one the property takes.
  if ((flags != kAuto && flags != kManual) || (r.caps & flags) == 0) return E_INVALIDARG;
  if (value < r.min || value > r.max || (r.step > 0 && (value - r.min) % r.step != 0)) return E_INVALIDARG;
  std::lock_guard<std::mutex> hold(lock_);
  settings_[property] = Setting{value, flags};
  return S_OK;
}

HRESULT ControlTable::Get(long property, long* value, long* flags) {
  if (value == nullptr || flags == nullptr) return E_POINTER;
  if (ranges_.count(property) == 0) return E_PROP_ID_UNSUPPORTED;
  std::lock_guard<std::mutex> hold(lock_);
  const Setting& s = settings_[property];
  *value = s.value;
  *flags = s.flags;
  return S_OK;
}

std::map<long, ControlRange> WebcamProcAmpRanges() {
  return {
      {VideoProcAmp_Brightness, {-64, 64, 1, 0, kManual}},
      {VideoProcAmp_Contrast, {0, 100, 1, 50, kManual}},
      {VideoProcAmp_Hue, {-180, 180, 1, 0, kManual}},
      {VideoProcAmp_Saturation, {0, 200, 1, 100, kManual}},
      {VideoProcAmp_Sharpness, {0, 7, 1, 3, kManual}},
      {VideoProcAmp_Gamma, {100, 500, 10, 100, kManual}},
      {VideoProcAmp_ColorEnable, {0, 1, 1, 1, kManual}},
      {VideoProcAmp_WhiteBalance, {2800, 6500, 10, 4600, kAuto | kManual}},
      {VideoProcAmp_BacklightCompensation, {0, 2, 1, 1, kManual}},
      {VideoProcAmp_Gain, {0, 100, 1, 0, kAuto | kManual}},
  };
}

std::map<long, ControlRange> WebcamCameraRanges() {
  return {
      {CameraControl_Pan, {-180, 180, 1, 0, kManual}},
      {CameraControl_Tilt, {-180, 180, 1, 0, kManual}},
      {CameraControl_Zoom, {100, 400, 10, 100, kManual}},
      {CameraControl_Exposure, {-11, -2, 1, -6, kAuto | kManual}},
      {CameraControl_Iris, {0, 10, 1, 5, kManual}},
      {CameraControl_Focus, {0, 250, 5, 0, kAuto | kManual}},
  };
}

}  // namespace zel_platform
