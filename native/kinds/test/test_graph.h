// test_graph.h — CDSTest: the graph kind for a test graph that renders a file.
//
// Owned by its Java peer through the graph handle, like every CDSFiltergraph; the threads and
// the lock are those of the base class.
#pragma once

#include "graph/filtergraph.h"

class CDSTest : public CDSFiltergraph {
 public:
  CDSTest();
};
