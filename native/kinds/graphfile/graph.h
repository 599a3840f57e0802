// graph.h — CDSGraph: the graph kind for a saved graph file, or a graph Java builds from filters.
//
// Owned by its Java peer through the graph handle, like every CDSFiltergraph; the threads and
// the lock are those of the base class.
#pragma once

#include "graph/filtergraph.h"

class CDSGraph : public CDSFiltergraph {
 public:
  CDSGraph();
};
