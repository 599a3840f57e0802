/*
 * Marks a new graph as kGraphDVCam and sets its self pointer.
 */
#include "kinds/dvcam/dvcam.h"

CDSDVCam::CDSDVCam() {
  kind = kGraphDVCam;
  self = this;
}
