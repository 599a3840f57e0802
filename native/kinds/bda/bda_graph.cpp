/*
 * Marks a new graph as kGraphBDA and sets its self pointer.
 */
#include "kinds/bda/bda_graph.h"

CDSBDAGraph::CDSBDAGraph() {
  kind = kGraphBDA;
  self = this;
}
