#include "kinds/bda/bda_graph.h"

#include <new>

#include "graph/debug.h"

CDSBDAGraph::CDSBDAGraph() {
  kind = kGraphBDA;
  self = this;
}

CDSBDAGraph::~CDSBDAGraph() {
  // The owner's reference; the transport information filter's advise may keep the chain.
  if (bdaChain != -1) reinterpret_cast<CBDASourceChain*>(bdaChain)->Release();
}

int CDSBDAGraph::setupBDAGraph(int renderFlags, int networkType, const WCHAR* videoDecoder,
                               const WCHAR* audioDecoder) {
  setRenderFlags(renderFlags);
  if (graphBuilder == nullptr) return -1;
  auto* chain = new (std::nothrow) CBDASourceChain(graphBuilder);
  if (chain == nullptr) return -1;
  currentBdaChain = chain;
  // A second setup on the same graph replaces the chain it holds.
  if (bdaChain != -1) reinterpret_cast<CBDASourceChain*>(bdaChain)->Release();
  bdaChain = reinterpret_cast<INT_PTR>(chain);
  if (FAILED(chain->buildGraph(networkType, false, videoDecoder, audioDecoder))) return -1;
  if (FAILED(setupVideoOutput())) return -1;
  if (FAILED(createControlInterfaces())) return -1;
  DebugLine("BDA, setup OK");
  return 0;
}

// The graph's own chain, whichever setup came last anywhere.
void CDSBDAGraph::closeSubclassInstance() {
  if (bdaChain != -1) reinterpret_cast<CBDASourceChain*>(bdaChain)->release();
}

INT_PTR CDSBDAGraph::getNativeDevicePointer(int /*which*/) { return bdaChain; }

CBDASourceChain* BdaChainFromHandle(jlong handle) {
  if (handle == 0 || handle == -1) return nullptr;
  return reinterpret_cast<CBDASourceChain*>(static_cast<INT_PTR>(handle));
}
