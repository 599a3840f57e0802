// The natives of DSMovie. A null handle answers the default of the result type.
#include <jni.h>

#include "bridge/handles.h"
#include "bridge/java_monitor.h"
#include "bridge/jni_helpers.h"
#include "graph/media_kinds.h"
#include "kinds/movie/movie.h"

#include <string>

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

// Exports run on the calling Java thread without the monitor: the event thread that ends them
// calls into Java, where a listener may hold it.
JNIEXPORT jint JNICALL Java_de_tavrino_zel_DSMovie_doExport(JNIEnv* env, jobject, jlong handle, jstring path,
                                                           jobject first, jobject second) {
  auto* movie = HandleTo<CDSMovie>(handle);
  if (movie == nullptr) return -1;
  std::wstring target;
  if (!JStringToWideString(env, path, &target)) return -1;
  const bool windowsMedia = IsWindowsMediaFile(target.c_str());
  // A longer path would be cut to another file's name; refused before the graph is touched,
  // as a Windows Media export when its extension (beyond what the test reads) says so.
  if (target.empty() || target.size() >= static_cast<size_t>(kJavaPathChars)) {
    const bool tailIsWindowsMedia =
        !target.empty() && IsWindowsMediaFile(target.c_str() + target.size() - (kJavaPathChars - 1) / 2);
    return windowsMedia || tailIsWindowsMedia ? movie->resultWindowsMediaExportFailed : -1;
  }
  const FilterInfoFields video = ReadFilterInfo(env, first);
  const bool showPages = video.preferredFormat == -2;
  if (windowsMedia) {
    // The profile is the whole XML text, however long; an empty one is no profile.
    const std::wstring profile = video.name == L"none" || video.path.empty() ? L"none" : video.path;
    return movie->exportToWindowsMedia(target.c_str(), profile.c_str(), showPages);
  }
  const FilterInfoFields audio = ReadFilterInfo(env, second);
  return movie->exportWithEncoders(target.c_str(), video.name.c_str(), showPages, audio.name.c_str(),
                                   audio.preferredFormat);
}

JNIEXPORT jboolean JNICALL Java_de_tavrino_zel_DSMovie_nativeCancelExport(JNIEnv*, jobject, jlong handle) {
  auto* movie = HandleTo<CDSMovie>(handle);
  if (movie == nullptr) return JNI_TRUE;
  return SUCCEEDED(movie->cancelExport()) ? JNI_TRUE : JNI_FALSE;
}

// Runs without the monitor; the event thread keeps running meanwhile.
JNIEXPORT jint JNICALL Java_de_tavrino_zel_DSMovie_setMovieFile(JNIEnv* env, jobject, jlong handle, jstring path) {
  auto* movie = HandleTo<CDSMovie>(handle);
  if (movie == nullptr) return -1;
  WCHAR widePath[kJavaPathChars] = {};
  JStringToWide(env, path, widePath, kJavaPathChars);
  return movie->setMovieFile(widePath);
}

}  // extern "C"
