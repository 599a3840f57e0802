// bda_graph.h — CDSBDAGraph: the graph kind for digital TV through a BDA tuner, with channel scan.
//
// Owned by its Java peer through the graph handle, like every CDSFiltergraph; the threads and
// the lock are those of the base class.
#pragma once

#include "graph/filtergraph.h"

class CDSBDAGraph : public CDSFiltergraph {
 public:
  CDSBDAGraph();
};
