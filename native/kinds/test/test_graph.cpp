/*
 * Marks the graph as kGraphTest and points self at it.
 */
#include "kinds/test/test_graph.h"

CDSTest::CDSTest() {
  kind = kGraphTest;
  self = this;
}
