// bda_graph.h — CDSBDAGraph: the graph kind for digital TV through a BDA tuner. Its setup
// builds the front end with a CBDASourceChain and then the usual video output; the chain's
// address is the handle of the tuning natives (getNativeDevicePointer), so Java scans and
// tunes through it.
//
// Owned by its Java peer through the graph handle, like every CDSFiltergraph; it runs without
// an event thread. The setup, scan and tunes run on the calling Java thread. The graph holds
// the owner's reference on its chain and drops it when deleted; currentBdaChain names the
// chain of the most recent setup of any graph (atomic, cleared when that chain goes).
#pragma once

#include "graph/bda_source_chain.h"
#include "graph/filtergraph.h"

class CDSBDAGraph : public CDSFiltergraph {
 public:
  CDSBDAGraph();
  ~CDSBDAGraph() override;

  // 0, or -1 on any failure.
  int setupBDAGraph(int renderFlags, int networkType, const WCHAR* videoDecoder, const WCHAR* audioDecoder);
  void closeSubclassInstance() override;
  INT_PTR getNativeDevicePointer(int which) override;

 private:
  INT_PTR bdaChain = -1;  // the chain's address; -1 before a setup made one
};

// The chain behind a tuning handle: null for 0 and for -1 (no chain).
CBDASourceChain* BdaChainFromHandle(jlong handle);

// The body of the tuning natives (DSBDAGraph and sbe.StreamBufferBDASource): the byte 0xFF
// for a handle without a chain, else whether the tuner took the channel.
jboolean BdaTuneNative(JNIEnv* env, jlong handle, jobject info);
