// device_controls.h — the picture (IAMVideoProcAmp) and camera (IAMCameraControl) settings of
// a capture device: a table of properties, each with its range, default and whether it can
// be left to the device (auto), and the value and flags set now.
//
// Owned by the device (shared by every filter bound from it, so a setting outlives the filter,
// as a camera's does). Any thread; one mutex guards the values.
#pragma once

#include <windef.h>

#include <map>
#include <mutex>

namespace zel_platform {

struct ControlRange {
  long min = 0, max = 0, step = 1, defaultValue = 0;
  long caps = 0;  // the *_Flags_Auto / *_Flags_Manual bits the property takes
};

class ControlTable {
 public:
  // Every property starts at its default, on auto where it can be.
  explicit ControlTable(std::map<long, ControlRange> ranges);

  // The answers of GetRange, Set and Get: E_PROP_ID_UNSUPPORTED for a property not in the
  // table, E_INVALIDARG for a value off the range or its steps and for flags it cannot take.
  HRESULT GetRange(long property, long* min, long* max, long* step, long* defaultValue, long* caps) const;
  HRESULT Set(long property, long value, long flags);
  HRESULT Get(long property, long* value, long* flags);

 private:
  struct Setting {
    long value = 0, flags = 0;
  };
  const std::map<long, ControlRange> ranges_;
  std::mutex lock_;  // guards settings_
  std::map<long, Setting> settings_;
};

// The virtual webcam's tables: every picture property; every camera property but roll.
std::map<long, ControlRange> WebcamProcAmpRanges();
std::map<long, ControlRange> WebcamCameraRanges();

}  // namespace zel_platform
