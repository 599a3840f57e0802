// The natives of DSGraph and JavaSourceFilter. None takes the Java object's monitor. A null
// handle answers -1 for the int results and false for the booleans.
#include <jni.h>

#include <string>

#include "bridge/handles.h"
#include "bridge/jni_helpers.h"
#include "kinds/graphfile/graph.h"

namespace {

// A path from Java, whole: false for a null String or one too long for the 260-character
// buffers a path lands in (cut, it would name another file).
bool JavaPath(JNIEnv* env, jstring path, std::wstring* out) {
  return JStringToWideString(env, path, out) && !out->empty() && out->size() < static_cast<size_t>(kJavaPathChars);
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_de_tavrino_zel_DSGraph_initGraphBuilder(JNIEnv*, jobject, jlong handle, jint flags) {
  auto* graph = HandleTo<CDSGraph>(handle);
  if (graph == nullptr) return -1;
  return graph->initGraphBuilder(flags);
}

JNIEXPORT jint JNICALL Java_de_tavrino_zel_DSGraph_setupDSGraph(JNIEnv* env, jobject, jlong handle, jstring path,
                                                               jint flags) {
  auto* graph = HandleTo<CDSGraph>(handle);
  if (graph == nullptr) return -1;
  std::wstring file;
  if (!JavaPath(env, path, &file)) return -1;
  return graph->loadGraphFile(file.c_str(), flags);
}

JNIEXPORT jboolean JNICALL Java_de_tavrino_zel_DSGraph_initXMLGraph(JNIEnv*, jobject, jlong handle) {
  auto* graph = HandleTo<CDSGraph>(handle);
  if (graph == nullptr) return JNI_FALSE;
  return graph->initXMLGraph() ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_de_tavrino_zel_DSGraph_addJavaSourceFilter(JNIEnv*, jobject, jlong handle, jint width,
                                                                           jint height, jfloat fps, jint flags) {
  auto* graph = HandleTo<CDSGraph>(handle);
  if (graph == nullptr) return JNI_FALSE;
  return SUCCEEDED(graph->addJavaSourceFilter(width, height, fps, flags)) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_de_tavrino_zel_DSGraph_setClocked(JNIEnv*, jobject, jlong handle, jboolean clocked) {
  auto* graph = HandleTo<CDSGraph>(handle);
  if (graph == nullptr) return JNI_FALSE;
  return graph->setClocked(clocked == JNI_TRUE) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jint JNICALL Java_de_tavrino_zel_DSGraph_setSourceGraphRenderFile(JNIEnv* env, jobject, jlong handle,
                                                                           jstring path, jobject compressor,
                                                                           jboolean preview) {
  auto* graph = HandleTo<CDSGraph>(handle);
  if (graph == nullptr) return -1;
  std::wstring file;
  if (!JavaPath(env, path, &file)) return E_FAIL;
  const FilterInfoFields info = ReadFilterInfo(env, compressor);
  return graph->renderSourceToFile(file.c_str(), info.name.c_str(), info.preferredFormat == -2, preview == JNI_TRUE);
}

JNIEXPORT jint JNICALL Java_de_tavrino_zel_JavaSourceFilter_setSourceBuffer(JNIEnv* env, jobject, jlong handle,
                                                                            jbyteArray pixels) {
  auto* graph = HandleTo<CDSGraph>(handle);
  if (graph == nullptr) return -1;
  if (pixels == nullptr) return graph->setSourceBuffer(nullptr, 0);
  const jsize length = env->GetArrayLength(pixels);
  // A short frame is refused before the array is pinned: nothing is rotated or copied.
  if (static_cast<LONGLONG>(length) < graph->sourceFrameBytes()) return graph->setSourceBuffer(nullptr, 0);
  jbyte* elements = env->GetByteArrayElements(pixels, nullptr);
  if (elements == nullptr) return E_FAIL;  // OutOfMemoryError is pending for Java
  const HRESULT hr = graph->setSourceBuffer(reinterpret_cast<BYTE*>(elements), static_cast<size_t>(length));
  env->ReleaseByteArrayElements(pixels, elements, 0);
  return hr;
}

}  // extern "C"
