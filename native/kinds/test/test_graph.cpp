/*
 * Renders a file with the graph manager's own RenderFile, then fetches the control interfaces and
 * attaches video output and audio delivery to the resulting graph.
 */
#include "kinds/test/test_graph.h"

#include "graph/debug.h"
#include "graph/graph_dump.h"
#include "graph/pin_lookup.h"

CDSTest::CDSTest() {
  kind = kGraphTest;
  self = this;
}

CDSTest::~CDSTest() { AlwaysPrint("kill test"); }

int CDSTest::setupDSTest(const WCHAR* path, int flags) {
  setRenderFlags(flags);
  DebugLine("building movie graph");
  // Success codes such as VFW_S_PARTIAL_RENDER pass FAILED, so a file with one unplayable stream
  // still builds.
  if (graphBuilder == nullptr || path == nullptr || FAILED(graphBuilder->RenderFile(path, nullptr))) {
    return resultCannotRender;
  }
  DebugLine("setup controls");
  createControlInterfaces();
  DebugLine("audio only?");
  audioOnly = !HasVideoRenderer(graphBuilder);
  // A file the output cannot intercept still plays in the renderer's own window.
  setupVideoOutput();
  if (audioDelivery) buildAudioGrabber();
  if (debugEnabled > 0) DumpGraphFilters(graphBuilder);
  return audioOnly ? 1 : 0;
}
