/*
 * Marks a new graph as kGraphGraph and sets its self pointer.
 */
#include "kinds/graphfile/graph.h"

CDSGraph::CDSGraph() {
  kind = kGraphGraph;
  self = this;
}
