// The natives of DSFiltergraph for video output and frame delivery.
// A null handle answers the default of the result type and touches nothing.
#include <jni.h>

#include "bridge/handles.h"
#include "bridge/java_monitor.h"
#include "graph/debug.h"
#include "graph/filtergraph.h"
#include "output/jawt_bridge.h"

namespace {

// The full-screen switches work under the monitor of the component they are given, with its
// drawing surface taken for the moment of the switch.
template <typename Switch>
void WithComponentSurface(JNIEnv* env, jobject component, Switch doSwitch) {
  if (component == nullptr) return;
  JavaMonitor monitor(env, component);
  JAWT_DrawingSurface* surface = GetJawtSurface(env, component);
  // Without a surface the switch is not run at all, and the monitor is released on return.
  if (surface == nullptr) return;
  doSwitch();
  FreeJawtSurface(surface);
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_de_tavrino_zel_DSFiltergraph_fillBuffer(JNIEnv* env, jobject self, jlong handle,
                                                                    jbyteArray buffer, jint, jint) {
  CDSFiltergraph* graph = HandleTo<CDSFiltergraph>(handle);
  if (graph == nullptr) return -1;
  JavaMonitor monitor(env, self);
  if (buffer == nullptr) {
    DebugLine("fillBuffer: error");
    return -1;
  }
  const jsize capacity = env->GetArrayLength(buffer);
  if (graph->deliversVmrImage()) {
    // The picture comes from a call into the renderer, which may wait for its streaming
    // thread: the array is taken as elements (a copy if need be), never pinned critically.
    auto* elements = reinterpret_cast<BYTE*>(env->GetByteArrayElements(buffer, nullptr));
    if (elements == nullptr) return -1;
    int result = graph->copyVmrImage(elements, static_cast<size_t>(capacity));
    env->ReleaseByteArrayElements(buffer, reinterpret_cast<jbyte*>(elements), 0);
    return result;
  }
  // The frame goes straight into the pinned array; nothing but the copy runs while it is held.
  auto* bytes = static_cast<BYTE*>(env->GetPrimitiveArrayCritical(buffer, nullptr));
  if (bytes == nullptr) return -1;
  int copied = graph->copyFrame(bytes, static_cast<size_t>(capacity));
  env->ReleasePrimitiveArrayCritical(buffer, bytes, copied > 0 ? 0 : JNI_ABORT);
  return graph->fillBufferResult(copied);
}

JNIEXPORT jint JNICALL Java_de_tavrino_zel_DSFiltergraph_getBufferSize(JNIEnv*, jobject, jlong handle) {
  CDSFiltergraph* graph = HandleTo<CDSFiltergraph>(handle);
  if (graph == nullptr) return -1;
  return graph->getBufferSize();
}

JNIEXPORT jint JNICALL Java_de_tavrino_zel_DSFiltergraph_getFormatInfo(JNIEnv* env, jobject, jlong handle,
                                                                       jintArray info) {
  CDSFiltergraph* graph = HandleTo<CDSFiltergraph>(handle);
  if (graph == nullptr || info == nullptr) return 0;
  const jsize length = env->GetArrayLength(info);
  // The graph writes up to element 6, so seven elements are the least it can work with.
  if (length < 7) return 0;  // a short array is left alone
  jint* elements = env->GetIntArrayElements(info, nullptr);
  if (elements == nullptr) return 0;
  graph->getFormatInfo(elements, length);
  // Mode 0 copies all elements back; those the graph did not write keep the values Java passed in.
  env->ReleaseIntArrayElements(info, elements, 0);
  // The result is 0 on every path, so callers learn of a missing connection from -1 in element 0.
  return 0;
}

// The last two numbers from Java are ignored; only position and size reach the graph.
JNIEXPORT void JNICALL Java_de_tavrino_zel_DSFiltergraph_setDestRect(JNIEnv*, jobject, jlong handle, jint x, jint y,
                                                                     jint width, jint height, jint, jint) {
  CDSFiltergraph* graph = HandleTo<CDSFiltergraph>(handle);
  if (graph == nullptr) return;
  graph->setDestRect(x, y, width, height);
}

JNIEXPORT void JNICALL Java_de_tavrino_zel_DSFiltergraph_update(JNIEnv*, jobject, jlong handle) {
  CDSFiltergraph* graph = HandleTo<CDSFiltergraph>(handle);
  if (graph == nullptr) return;
  graph->update();
}

JNIEXPORT jboolean JNICALL Java_de_tavrino_zel_DSFiltergraph_initJAWT(JNIEnv* env, jclass, jstring path) {
  return InitJawt(env, path) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jint JNICALL Java_de_tavrino_zel_DSFiltergraph_setupVMR(JNIEnv* env, jobject self, jlong handle,
                                                                  jstring title, jint fallbackWidth,
                                                                  jint fallbackHeight) {
  CDSFiltergraph* graph = HandleTo<CDSFiltergraph>(handle);
  if (graph == nullptr) return -1;
  JavaMonitor monitor(env, self);
  JAWT_DrawingSurface* surface = GetJawtSurface(env, self);
  // Checked before the title is read, so this early return has nothing to release.
  if (surface == nullptr) return -1;
  const char* chars = title != nullptr ? env->GetStringUTFChars(title, nullptr) : nullptr;
  // The surface is not freed here, unlike in WithComponentSurface, because the graph stores it in
  // jawtSurface.
  int result = graph->setupVMR(surface, chars != nullptr ? chars : "", fallbackWidth, fallbackHeight);
  // The characters must stay valid until setupVMR returns, since it may search for a window by
  // this title.
  if (chars != nullptr) env->ReleaseStringUTFChars(title, chars);
  return result;
}


JNIEXPORT void JNICALL Java_de_tavrino_zel_DSFiltergraph_nativeGoFullScreen(JNIEnv* env, jobject, jlong handle,
                                                                            jobject component) {
  CDSFiltergraph* graph = HandleTo<CDSFiltergraph>(handle);
  if (graph == nullptr) return;
  // The lambda runs before the helper returns, while the monitor and the surface are still held.
  WithComponentSurface(env, component, [graph] { graph->goFullScreen(); });
}

JNIEXPORT void JNICALL Java_de_tavrino_zel_DSFiltergraph_nativeLeaveFullScreen(JNIEnv* env, jobject, jlong handle,
                                                                               jobject component) {
  CDSFiltergraph* graph = HandleTo<CDSFiltergraph>(handle);
  if (graph == nullptr) return;
  WithComponentSurface(env, component, [graph] { graph->leaveFullScreen(); });
}

}  // extern "C"
