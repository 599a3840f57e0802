// The tag and chapter natives of DSMovie. Both answer 1 whatever the reader found (an
// unreadable file leaves the list as it was) and the byte 0xFF to a null handle.
#include <jni.h>

#include "bridge/handles.h"
#include "kinds/movie/movie.h"

namespace {
constexpr jbyte kNullHandleAnswer = static_cast<jbyte>(0xFF);
constexpr jbyte kDone = 1;
}  // namespace

extern "C" {

JNIEXPORT jbyte JNICALL Java_de_tavrino_zel_DSMovie_nativeGetMetaData(JNIEnv* env, jobject, jlong handle,
                                                                      jobject list) {
  auto* movie = HandleTo<CDSMovie>(handle);
  if (movie == nullptr) return kNullHandleAnswer;
  movie->getMetaData(env, list);
  return kDone;
}

JNIEXPORT jbyte JNICALL Java_de_tavrino_zel_DSMovie_nativeGetChapters(JNIEnv* env, jobject, jlong handle,
                                                                      jobject list) {
  auto* movie = HandleTo<CDSMovie>(handle);
  if (movie == nullptr) return kNullHandleAnswer;
  movie->getChapters(env, list);
  return kDone;
}

}  // extern "C"
