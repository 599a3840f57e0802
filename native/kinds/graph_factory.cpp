/*
 * Turns a kind number into a newly allocated graph object of the matching class, returned through
 * the common base pointer.
 */
#include "kinds/graph_factory.h"

#include <new>

#include "kinds/bda/bda_graph.h"
#include "kinds/capture/capture.h"
#include "kinds/dvcam/dvcam.h"
#include "kinds/dvd/dvd.h"
#include "kinds/graphfile/graph.h"
#include "kinds/movie/movie.h"
#include "kinds/test/test_graph.h"
#include "kinds/timeshift/stream_buffer_graph.h"

// No reference is kept here, so the caller owns the result. The nothrow form makes exhausted
// memory a null return instead of an exception.
CDSFiltergraph* CreateGraphOfKind(int kind) {
  switch (kind) {
    case kGraphMovie:
      return new (std::nothrow) CDSMovie();
    case kGraphDvd:
      return new (std::nothrow) CDSDvd();
    case kGraphGraph:
      return new (std::nothrow) CDSGraph();
    case kGraphDVCam:
      return new (std::nothrow) CDSDVCam();
    case kGraphCapture:
      return new (std::nothrow) CDSCapture();
    case kGraphStreamBuffer:
      return new (std::nothrow) CDSStreamBufferGraph();
    case kGraphBDA:
      return new (std::nothrow) CDSBDAGraph();
    case kGraphTest:
      return new (std::nothrow) CDSTest();
    default:
      return nullptr;
  }
}
