// The native of DSTest. A null handle answers -1.
#include <jni.h>

#include "bridge/handles.h"
#include "bridge/jni_helpers.h"
#include "kinds/test/test_graph.h"

extern "C" {

JNIEXPORT jint JNICALL Java_de_tavrino_zel_DSTest_setupDSTest(JNIEnv* env, jobject, jlong handle, jstring path,
                                                             jint flags) {
  auto* graph = HandleTo<CDSTest>(handle);
  if (graph == nullptr) return -1;
  // The path handed on is this buffer, never a null pointer, so setupDSTest answers -11 here only
  // for a missing graph builder or a failed render.
  WCHAR widePath[kJavaPathChars] = {};
  JStringToWide(env, path, widePath, kJavaPathChars);
  return graph->setupDSTest(widePath, flags);
}

}  // extern "C"
