// dvcam_natives.cpp — the natives of DSDVCam: set-up, preview, resolution, the capture file and
// the three file pipelines. A null handle answers -1 (allocateCaptureFile: the byte 0xFF) and
// touches nothing.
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

// The arguments of a recording pipeline as the natives read them.
struct Recording {
  std::wstring path, compressor;
  bool showPages = false, preview = false, audio = false;
};

// Reads a recording's arguments under the Java monitor and runs the pipeline; -1 for a null
// handle or a path refused.
template <class Build>
jint RunRecording(JNIEnv* env, jobject self, jlong handle, jstring path, jobject compressor, jboolean preview,
                  jboolean audio, Build build) {
  auto* cam = HandleTo<CDSDVCam>(handle);
  if (cam == nullptr) return -1;
  JavaMonitor monitor(env, self);
  Recording r;
  if (!PipelinePath(env, path, &r.path)) return -1;
  r.compressor = CompressorText(env, compressor, &r.showPages);
  r.preview = preview == JNI_TRUE;
  r.audio = audio == JNI_TRUE;
  return build(cam, r);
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
  // The null handle's answer of this native is the byte with all bits set.
  if (cam == nullptr) return static_cast<jboolean>(0xFF);
  std::wstring wide;
  if (!PipelinePath(env, path, &wide)) return JNI_FALSE;
  return cam->allocateCaptureFile(wide.c_str(), size) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jint JNICALL Java_de_tavrino_zel_DSDVCam_camToFile(JNIEnv* env, jobject self, jlong handle, jstring path,
                                                            jobject compressor, jboolean preview, jboolean audio) {
  return RunRecording(env, self, handle, path, compressor, preview, audio, [&](CDSDVCam* cam, const Recording& r) {
    return cam->camToFile(r.path.c_str(), r.compressor.c_str(), r.showPages, r.preview, r.audio);
  });
}

JNIEXPORT jint JNICALL Java_de_tavrino_zel_DSDVCam_tapeToFile(JNIEnv* env, jobject self, jlong handle, jstring path,
                                                             jobject compressor, jboolean preview, jboolean audio,
                                                             jint type) {
  return RunRecording(env, self, handle, path, compressor, preview, audio, [&](CDSDVCam* cam, const Recording& r) {
    return cam->tapeToFile(r.path.c_str(), r.compressor.c_str(), r.showPages, r.preview, r.audio, type);
  });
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
