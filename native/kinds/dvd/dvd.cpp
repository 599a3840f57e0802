/*
 * Marks a new graph as kGraphDvd and sets its self pointer.
 */
#include "kinds/dvd/dvd.h"

CDSDvd::CDSDvd() {
  kind = kGraphDvd;
  self = this;
}
