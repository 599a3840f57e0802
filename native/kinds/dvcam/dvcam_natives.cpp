// dvcam_natives.cpp — the natives of DSDVCam: set-up, preview, resolution, the capture file and
// the three file pipelines. A null handle answers -1 and touches nothing.
#include <jni.h>
#include <windows.h>

#include <string>

#include "bridge/handles.h"
#include "bridge/java_monitor.h"
#include "bridge/jni_helpers.h"
#include "kinds/dvcam/dvcam.h"

namespace {

// A pipeline's path as wide text through the one conversion; false for a null path or one
// that does not fit the 260 characters of a Windows path (refused rather than cut, so no
// file of another name is written).
bool PipelinePath(JNIEnv* env, jstring path, std::wstring* out) {
  return JStringToWideString(env, path, out) && out->size() < MAX_PATH;
}

// The compressor's name, or for "WMProfile" the profile text of its path field; whether its
// pages are to be shown instead.
std::wstring CompressorText(JNIEnv* env, jobject info, bool* showPages) {
  FilterInfoFields fields = ReadFilterInfo(env, info);
  *showPages = fields.preferredFormat == -2;
  return fields.name == L"WMProfile" ? fields.path : fields.name;
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_de_tavrino_zel_DSDVCam_setupDSDVCam(JNIEnv* env, jobject self, jlong handle, jint flags,
                                                               jobject device) {
  auto* cam = HandleTo<CDSDVCam>(handle);
  if (cam == nullptr) return -1;
  JavaMonitor monitor(env, self);
  // A null object or path field, like "none", takes the first DV device.
  FilterInfoFields fields = ReadFilterInfo(env, device);
  return cam->setupDSDVCam(flags, fields.path.c_str());
}

JNIEXPORT jint JNICALL Java_de_tavrino_zel_DSDVCam_nativeSetPreview(JNIEnv* env, jobject self, jlong handle) {
  auto* cam = HandleTo<CDSDVCam>(handle);
  if (cam == nullptr) return -1;
  JavaMonitor monitor(env, self);
  return cam->setPreview();
}

JNIEXPORT jint JNICALL Java_de_tavrino_zel_DSDVCam_nativeSetResolution(JNIEnv* env, jobject self, jlong handle) {
  auto* cam = HandleTo<CDSDVCam>(handle);
  if (cam == nullptr) return -1;
  JavaMonitor monitor(env, self);
  return cam->setResolution();
}

JNIEXPORT jboolean JNICALL Java_de_tavrino_zel_DSDVCam_allocateCaptureFile(JNIEnv* env, jobject, jlong handle,
                                                                          jstring path, jint size) {
  auto* cam = HandleTo<CDSDVCam>(handle);
  if (cam == nullptr) return JNI_FALSE;
  std::wstring wide;
  if (!PipelinePath(env, path, &wide)) return JNI_FALSE;
  return cam->allocateCaptureFile(wide.c_str(), size) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jint JNICALL Java_de_tavrino_zel_DSDVCam_camToFile(JNIEnv* env, jobject self, jlong handle, jstring path,
                                                            jobject compressor, jboolean preview, jboolean audio) {
  auto* cam = HandleTo<CDSDVCam>(handle);
  if (cam == nullptr) return -1;
  JavaMonitor monitor(env, self);
  std::wstring wide;
  if (!PipelinePath(env, path, &wide)) return -1;
  bool showPages = false;
  const std::wstring text = CompressorText(env, compressor, &showPages);
  return cam->camToFile(wide.c_str(), text.c_str(), showPages, preview == JNI_TRUE, audio == JNI_TRUE);
}

JNIEXPORT jint JNICALL Java_de_tavrino_zel_DSDVCam_tapeToFile(JNIEnv* env, jobject self, jlong handle, jstring path,
                                                             jobject compressor, jboolean preview, jboolean audio,
                                                             jint type) {
  auto* cam = HandleTo<CDSDVCam>(handle);
  if (cam == nullptr) return -1;
  JavaMonitor monitor(env, self);
  std::wstring wide;
  if (!PipelinePath(env, path, &wide)) return -1;
  bool showPages = false;
  const std::wstring text = CompressorText(env, compressor, &showPages);
  return cam->tapeToFile(wide.c_str(), text.c_str(), showPages, preview == JNI_TRUE, audio == JNI_TRUE, type);
}

JNIEXPORT jint JNICALL Java_de_tavrino_zel_DSDVCam_writeToTape(JNIEnv* env, jobject self, jlong handle, jstring path,
                                                              jint type) {
  auto* cam = HandleTo<CDSDVCam>(handle);
  if (cam == nullptr) return -1;
  JavaMonitor monitor(env, self);
  std::wstring wide;
  if (!PipelinePath(env, path, &wide)) return -1;
  return cam->writeToTape(wide.c_str(), type);
}

}  // extern "C"
