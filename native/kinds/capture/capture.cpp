/*
 * Marks a new graph as kGraphCapture and sets its self pointer.
 */
#include "kinds/capture/capture.h"

CDSCapture::CDSCapture() {
  kind = kGraphCapture;
  self = this;
}
