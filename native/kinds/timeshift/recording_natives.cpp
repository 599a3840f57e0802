// The recording native of DSStreamBufferGraph. A null handle answers -1.
#include <jni.h>

#include <string>

#include "bridge/handles.h"
#include "bridge/jni_helpers.h"
#include "kinds/timeshift/stream_buffer_graph.h"

extern "C" {

// The whole name is read, so that one too long for the engine is refused rather than cut into
// the name of another file.
JNIEXPORT jint JNICALL Java_de_tavrino_zel_DSStreamBufferGraph_setupRecorder(JNIEnv* env, jobject, jlong handle,
                                                                            jstring name) {
  auto* graph = HandleTo<CDSStreamBufferGraph>(handle);
  if (graph == nullptr) return -1;
  std::wstring wideName;
  if (!JStringToWideString(env, name, &wideName)) return 0;  // null: the default stays
  // A NUL inside would cut the name just as well.
  if (wideName.find(L'\0') != std::wstring::npos) return -1;
  return graph->setupRecorder(wideName.c_str());
}

}  // extern "C"
