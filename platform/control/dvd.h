// control/dvd.h — the DVD drive part of the control surface: put a disc (a folder that holds
// VIDEO_TS, or an ISO image) into the platform's drive, eject it, or go back to the disc the
// environment names (ZEL_DVD_DISC).
//
// Implemented in platform/control/dvd.cpp on top of platform/devices/dvd_drive. Any thread; a
// navigator created afterwards opens the new disc.
#pragma once

#include <string>

#ifndef ZEL_CONTROL_API
#define ZEL_CONTROL_API __attribute__((visibility("default")))
#endif

namespace zel_control {

ZEL_CONTROL_API void LoadDvdDisc(const std::string& path);
ZEL_CONTROL_API void EjectDvdDisc();
ZEL_CONTROL_API void ResetDvdDrive();

}  // namespace zel_control
