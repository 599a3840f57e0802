/*
 * Holds the one table of optional capture functions, built on the first call, so a static
 * initialiser in another file can fill it whatever the initialisation order.
 */
#include "kinds/capture/crossbar_seam.h"

CaptureDeviceExtras& CaptureExtras() {
  static CaptureDeviceExtras extras;
  return extras;
}
