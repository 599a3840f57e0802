// capture.h — CDSCapture: the graph kind for capture devices with crossbar, TV tuner and device controls.
//
// Owned by its Java peer through the graph handle, like every CDSFiltergraph; the threads and
// the lock are those of the base class.
#pragma once

#include "graph/filtergraph.h"

class CDSCapture : public CDSFiltergraph {
 public:
  CDSCapture();
};
