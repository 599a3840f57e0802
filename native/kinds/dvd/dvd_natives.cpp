// The natives of DSDvd. A null handle answers the default of the result type.
#include <jni.h>

#include "bridge/handles.h"
#include "bridge/java_monitor.h"
#include "bridge/jni_helpers.h"
#include "kinds/dvd/dvd.h"

extern "C" {

// Only the name fields are used, and an empty one leaves the choice to the mapper. Both structs
// live until set-up returns, which keeps the c_str() pointers valid.
JNIEXPORT jint JNICALL Java_de_tavrino_zel_DSDvd_setupDSDvd(JNIEnv* env, jobject self, jlong handle, jint title,
                                                           jint flags, jobject videoDecoder, jobject audioDecoder) {
  auto* dvd = HandleTo<CDSDvd>(handle);
  if (dvd == nullptr) return -1;
  JavaMonitor monitor(env, self);
  const FilterInfoFields video = ReadFilterInfo(env, videoDecoder);
  const FilterInfoFields audio = ReadFilterInfo(env, audioDecoder);
  return dvd->setupDSDvd(title, flags, video.name.c_str(), audio.name.c_str());
}

// Folds the result to 0 or -1, so Java sees no other code.
JNIEXPORT jint JNICALL Java_de_tavrino_zel_DSDvd_initDvd(JNIEnv* env, jobject self, jlong handle, jboolean show) {
  auto* dvd = HandleTo<CDSDvd>(handle);
  if (dvd == nullptr) return -1;
  JavaMonitor monitor(env, self);
  return dvd->initDvd(show == JNI_TRUE) >= 0 ? 0 : -1;
}

// Takes no Java monitor, unlike set-up and initDvd; a graph that is not ready ignores the command.
JNIEXPORT void JNICALL Java_de_tavrino_zel_DSDvd_navigate(JNIEnv*, jobject, jlong handle, jint command, jint x,
                                                         jint y) {
  auto* dvd = HandleTo<CDSDvd>(handle);
  if (dvd == nullptr) return;
  dvd->navigate(command, x, y);
}

// A static native without a handle: the four values belong to the process, and a later call from
// anywhere replaces them.
JNIEXPORT void JNICALL Java_de_tavrino_zel_DSDvd_dvdFormatChange(JNIEnv*, jclass, jint a, jint b, jint c, jint d) {
  StoreDvdFormatChange(a, b, c, d);
}

}  // extern "C"
