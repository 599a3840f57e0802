// graph.h — CDSGraph: the graph kind for a saved graph file, or a graph Java builds from filters,
// and the home of the Java-fed source "ZEL_JavaSourceFilter".
//
// Three uses. A graph file: loadGraphFile reads the structured-storage file's "ActiveMovieGraph"
// stream into the graph manager and sets up the video output. A Java-built graph:
// initGraphBuilder, then the filter natives of DSFiltergraph, then initXMLGraph. The Java-fed
// source: addJavaSourceFilter puts a CJSource into the graph, renderSourceToFile (optionally)
// writes it through a compressor to an AVI or Windows Media file whose video is held until the
// first frame Java delivers while the graph runs, and setSourceBuffer hands over each frame.
// None of them runs an event thread; the base transport applies.
//
// Owned by its Java peer through the graph handle, like every CDSFiltergraph. The setup natives
// run on Java threads without a lock; setSourceBuffer may run on any Java thread at the frame
// rate, beside a teardown on another.
//
// The Java-fed source is process-wide (one at a time: the latest addJavaSourceFilter of any
// graph replaces it) and belongs to the graph that added it: only that graph feeds it, renders
// it and lets it go at its teardown. Its record (graph.cpp) is guarded by one mutex, which is
// held only while pointers and flags are read or changed, never across a call into the graph.
#pragma once

#include "graph/filtergraph.h"

class CDSGraph : public CDSFiltergraph {
 public:
  CDSGraph();
  ~CDSGraph() override;

  // The render flags for a graph Java builds; 0.
  int initGraphBuilder(int flags);
  // 0 loaded and paused; -1 no structured-storage file, or one that cannot be opened (damaged);
  // -2 the video output could not be set up (no "Video Renderer" to intercept, or no graph).
  int loadGraphFile(const WCHAR* path, int flags);
  // The video output and control interfaces of a Java-built graph, then paused: true; false
  // when the video renderer is kept (render flag 0x10) or the output could not be set up.
  bool initXMLGraph();
  // S_OK with the source in the graph as "ZEL_JavaSourceFilter"; E_FAIL without a graph or
  // filter, the SetFormat failure for a size or rate the source refuses (then no source).
  HRESULT addJavaSourceFilter(int width, int height, float fps, int flags);
  // With (true) or without a reference clock: whether the call succeeded.
  bool setClocked(bool clocked);
  // 2 an AVI file whose video input is held until the first frame; 0 written without a hold
  // (Windows Media, or a multiplexer without stream control); -10 no such compressor; -12 the
  // compressor cannot be added; E_FAIL without this graph's Java-fed source or for another kind
  // of path.
  int renderSourceToFile(const WCHAR* path, const WCHAR* compressor, bool showPages, bool preview);
  // The bytes one frame of this graph's Java-fed source takes; 0 without one.
  LONGLONG sourceFrameBytes();
  // Hands one frame (length bytes at pixels, which may be changed: 32-bit pixels are rotated in
  // place) to the source: 0 while the graph does not run; E_FAIL without this graph's source or
  // for a frame shorter than sourceFrameBytes; else the source's result.
  HRESULT setSourceBuffer(BYTE* pixels, size_t length);

  void closeSubclassInstance() override;

 private:
  // Lets go of what the last render to file left (its filters and the stream hold).
  void releaseFileChain();

  CComPtr<IBaseFilter> fileMultiplexer;  // AVI Mux or WM ASF Writer of the render to file
  CComPtr<IFileSinkFilter> fileWriter;   // the sink that came with it
  CComPtr<IConfigAviMux> aviConfig;
  CComPtr<IBaseFilter> sourceCompressor;
};
