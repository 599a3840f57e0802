// stream_buffer_graph.h — CDSStreamBufferGraph: the graph kind for time shifting through the stream buffer engine.
//
// Owned by its Java peer through the graph handle, like every CDSFiltergraph; the threads and
// the lock are those of the base class.
#pragma once

#include "graph/filtergraph.h"

class CDSStreamBufferGraph : public CDSFiltergraph {
 public:
  CDSStreamBufferGraph();
};
