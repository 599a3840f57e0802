// test_graph.h — CDSTest: the graph kind for a test graph, a plain render of a media file by
// the graph manager with the usual video output and audio delivery (none of the media-file
// kind's repairs, selection or export), for trying files and render flags.
//
// Owned by its Java peer through the graph handle, like every CDSFiltergraph; built by
// DSTest.setupDSTest on a Java thread without a lock. It runs no event thread; the threads and
// the lock are those of the base class.
#pragma once

#include "graph/filtergraph.h"

class CDSTest : public CDSFiltergraph {
 public:
  CDSTest();
  // Prints "kill test" whatever the debug level.
  ~CDSTest() override;

  // 1 built without a video renderer (audio only), 0 with one, -11 the file cannot be rendered
  // (the graph then has no control interfaces).
  int setupDSTest(const WCHAR* path, int flags);
};
