// The natives of DSFiltergraph that create, initialise, register and tear down a graph.
// A null handle answers the default of the result type and touches nothing.
#include <jni.h>
#include <windows.h>

#include "bridge/handles.h"
#include "bridge/java_monitor.h"
#include "graph/debug.h"
#include "graph/filtergraph.h"
#include "kinds/graph_factory.h"

extern "C" {

// Creates only the object; its graph builder comes later, from initializeGraph.
JNIEXPORT jlong JNICALL Java_de_tavrino_zel_DSFiltergraph_initInstance(JNIEnv*, jobject, jint kind) {
  return ToHandle(CreateGraphOfKind(kind));
}

JNIEXPORT jboolean JNICALL Java_de_tavrino_zel_DSFiltergraph_initializeGraph(JNIEnv*, jobject, jlong handle,
                                                                             jint flags) {
  CDSFiltergraph* graph = HandleTo<CDSFiltergraph>(handle);
  if (graph == nullptr) return JNI_FALSE;
  // A failure returns before the count below changes, so releaseGraph must pair only with a
  // successful call.
  if (FAILED(graph->createGraphBuilder())) return JNI_FALSE;
  // Zero or negative flags leave the graph's flags and the last recorded ones as they were.
  if (flags > 0) {
    graph->applyInitFlags(flags);
    SetLastInitFlags(flags);
  }
  DebugLine("graph initialized");
  AddInitializedGraph(1);
  return JNI_TRUE;
}

JNIEXPORT jboolean JNICALL Java_de_tavrino_zel_DSFiltergraph_addGraphToRot(JNIEnv*, jobject, jlong handle) {
  CDSFiltergraph* graph = HandleTo<CDSFiltergraph>(handle);
  if (graph == nullptr) return JNI_FALSE;
  return SUCCEEDED(graph->addGraphToRot()) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jint JNICALL Java_de_tavrino_zel_DSFiltergraph_getLastErrorCode(JNIEnv*, jobject, jlong handle) {
  CDSFiltergraph* graph = HandleTo<CDSFiltergraph>(handle);
  if (graph == nullptr) return 0;
  return graph->lastError();
}

JNIEXPORT jlong JNICALL Java_de_tavrino_zel_DSFiltergraph_getNativeDevicePointer(JNIEnv*, jobject, jlong handle,
                                                                                 jint which) {
  CDSFiltergraph* graph = HandleTo<CDSFiltergraph>(handle);
  // Here a null handle gives -1, not 0.
  if (graph == nullptr) return -1;
  return static_cast<jlong>(graph->getNativeDevicePointer(which));
}

JNIEXPORT jboolean JNICALL Java_de_tavrino_zel_DSFiltergraph_releaseGraph(JNIEnv* env, jobject self, jlong handle) {
  CDSFiltergraph* graph = HandleTo<CDSFiltergraph>(handle);
  if (graph == nullptr) return JNI_FALSE;
  // As a local it lives until the return, so it spans the teardown, the count and CoUninitialize.
  JavaMonitor monitor(env, self);
  graph->teardown();
  AddInitializedGraph(-1);
  // Comes after teardown, because COM must still be up while the graph lets go of its interfaces.
  // With two graphs counted, the first release leaves 1 and keeps COM; the second reaches 0 and
  // ends it.
  if (InitializedGraphCount() == 0) CoUninitialize();
  return JNI_TRUE;
}

// Frees the object itself, which releaseGraph leaves allocated, so the handle is dead afterwards.
// The count of initialised graphs is not touched here.
JNIEXPORT void JNICALL Java_de_tavrino_zel_DSFiltergraph_releaseDS(JNIEnv*, jobject, jlong handle) {
  CDSFiltergraph* graph = HandleTo<CDSFiltergraph>(handle);
  if (graph == nullptr) return;
  graph->teardown();
  delete graph;
}

}  // extern "C"
