// dvcam.h — CDSDVCam: the graph kind for a DV camcorder or tape deck.
//
// Owned by its Java peer through the graph handle, like every CDSFiltergraph; the threads and
// the lock are those of the base class.
#pragma once

#include "graph/filtergraph.h"

class CDSDVCam : public CDSFiltergraph {
 public:
  CDSDVCam();
};
