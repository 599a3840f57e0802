/*
 * Marks the graph as kGraphStreamBuffer and points self at it.
 */
#include "kinds/timeshift/stream_buffer_graph.h"

CDSStreamBufferGraph::CDSStreamBufferGraph() {
  kind = kGraphStreamBuffer;
  self = this;
}
