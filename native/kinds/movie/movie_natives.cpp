// The natives of DSMovie. A null handle answers the default of the result type.
#include <jni.h>

#include "bridge/handles.h"
#include "bridge/java_monitor.h"
#include "bridge/jni_helpers.h"
#include "kinds/movie/movie.h"

extern "C" {

// The path is copied into a fixed buffer of kJavaPathChars before the build. A null handle answers
// -1, the value buildMovieGraph also gives when an AVI's video pin could not be connected.
JNIEXPORT jint JNICALL Java_de_tavrino_zel_DSMovie_setupDSMovie(JNIEnv* env, jobject self, jlong handle, jstring path,
                                                               jint flags) {
  auto* movie = HandleTo<CDSMovie>(handle);
  if (movie == nullptr) return -1;
  // Scoped to the function, so the Java object stays locked through the whole build.
  JavaMonitor monitor(env, self);
  WCHAR widePath[kJavaPathChars] = {};
  JStringToWide(env, path, widePath, kJavaPathChars);
  return movie->buildMovieGraph(widePath, flags);
}

// Only stores the bounds; the graph's stop time moves when nativeSetPlaySelection runs, so set the
// bounds before switching the selection on.
JNIEXPORT jboolean JNICALL Java_de_tavrino_zel_DSMovie_nativeSetSelection(JNIEnv*, jobject, jlong handle, jint start,
                                                                          jint end) {
  auto* movie = HandleTo<CDSMovie>(handle);
  if (movie == nullptr) return JNI_FALSE;
  movie->setSelection(start, end);
  return JNI_TRUE;
}

// Without a media position interface this answers false, yet the flag has already been stored.
JNIEXPORT jboolean JNICALL Java_de_tavrino_zel_DSMovie_nativeSetPlaySelection(JNIEnv*, jobject, jlong handle,
                                                                              jboolean on) {
  auto* movie = HandleTo<CDSMovie>(handle);
  if (movie == nullptr) return JNI_FALSE;
  return SUCCEEDED(movie->setPlaySelection(on == JNI_TRUE)) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_de_tavrino_zel_DSMovie_nativeSetRecue(JNIEnv*, jobject, jlong handle, jboolean on) {
  auto* movie = HandleTo<CDSMovie>(handle);
  if (movie == nullptr) return JNI_FALSE;
  movie->setRecue(on == JNI_TRUE);
  return JNI_TRUE;
}

}  // extern "C"
