// dvd_drive.h — the machine's DVD drive and the disc in it.
//
// A disc is a folder that holds VIDEO_TS (or is the VIDEO_TS folder itself) or an ISO image.
// At start the environment variable ZEL_DVD_DISC names it; the control surface can load another
// or eject it (control/dvd.h), and ResetDvdDrive goes back to the environment. An unset drive,
// or a folder without VIDEO_TS, holds no disc.
//
// The "DVD Navigator" asks for the disc when it opens it (at creation and at each load). Any
// thread; one mutex guards the loaded path.
#pragma once

#include <string>

namespace zel_platform {

// The disc's path as the navigator opens it; empty when the drive holds no disc.
std::string DvdDiscPath();
// True when path names a disc: an ISO image file, or a folder with VIDEO_TS/VIDEO_TS.IFO (or
// the VIDEO_TS folder itself).
bool IsDvdDisc(const std::string& path);
// A disc loaded by hand replaces the environment's; ejected, the drive is empty.
void LoadDvdDisc(const std::string& path);
void EjectDvdDisc();
void ResetDvdDrive();

}  // namespace zel_platform
