// dvd.cpp — the DVD drive part of the control surface (control/dvd.h).
#include "control/dvd.h"

#include "devices/dvd_drive.h"

namespace zel_control {

void LoadDvdDisc(const std::string& path) { zel_platform::LoadDvdDisc(path); }
void EjectDvdDisc() { zel_platform::EjectDvdDisc(); }
void ResetDvdDrive() { zel_platform::ResetDvdDrive(); }

}  // namespace zel_control
