// timeshift_natives.cpp — the natives of DSStreamBufferGraph that build the time-shift graph
// (the environment, the set-up with its source, the profile lock) and the tuning native of
// sbe.StreamBufferBDASource. A null handle answers -1 (the tune: the byte 0xFF) and touches
// nothing.
#include <jni.h>

#include <mutex>
#include <string>

#include "bridge/handles.h"
#include "bridge/java_monitor.h"
#include "bridge/jni_helpers.h"
#include "kinds/bda/bda_graph.h"
#include "kinds/timeshift/stream_buffer_graph.h"

namespace {

// The fields of a de.tavrino.zel.sbe.StreamBufferSource; `present` false for a null object or a
// failed lookup.
struct SourceFields {
  bool present = false;
  int type = -1;
  int dvFlags = 0;
  jobject info = nullptr;
  jobject audioInfo = nullptr;
};

SourceFields ReadSource(JNIEnv* env, jobject source) {
  SourceFields f;
  if (source == nullptr) return f;
  jclass cls = env->GetObjectClass(source);
  jfieldID type = env->GetFieldID(cls, "type", "I");
  jfieldID dvFlags = type != nullptr ? env->GetFieldID(cls, "dvFlags", "I") : nullptr;
  jfieldID info = dvFlags != nullptr ? env->GetFieldID(cls, "info", "Lde/tavrino/zel/DSFilterInfo;") : nullptr;
  jfieldID audio = info != nullptr ? env->GetFieldID(cls, "audioInfo", "Lde/tavrino/zel/DSFilterInfo;") : nullptr;
  env->DeleteLocalRef(cls);
  if (audio == nullptr) {
    env->ExceptionClear();
    return f;
  }
  f.present = true;
  f.type = env->GetIntField(source, type);
  f.dvFlags = env->GetIntField(source, dvFlags);
  f.info = env->GetObjectField(source, info);
  f.audioInfo = env->GetObjectField(source, audio);
  return f;
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_de_tavrino_zel_DSStreamBufferGraph_nativeSetupEnvironment(JNIEnv* env, jclass,
                                                                                      jstring directory, jint files,
                                                                                      jint seconds) {
  std::wstring path;
  const bool hasPath = JStringToWideString(env, directory, &path);
  return SetupStreamBufferEnvironment(hasPath ? path.c_str() : nullptr, files, seconds);
}

JNIEXPORT jint JNICALL Java_de_tavrino_zel_DSStreamBufferGraph_setupStreamBufferGraph(
    JNIEnv* env, jobject self, jlong handle, jint flags, jobject source, jint networkType, jobject video,
    jobject audio) {
  auto* graph = HandleTo<CDSStreamBufferGraph>(handle);
  if (graph == nullptr) return -1;
  JavaMonitor monitor(env, self);
  const FilterInfoFields videoDecoder = ReadFilterInfo(env, video);
  const FilterInfoFields audioDecoder = ReadFilterInfo(env, audio);
  HRESULT hr = graph->buildGraph(flags, videoDecoder.name.c_str(), audioDecoder.name.c_str());
  if (FAILED(hr)) return hr;
  // The source step's failures show as messages and a graph that does not run.
  const SourceFields s = ReadSource(env, source);
  if (s.present) {
    const FilterInfoFields info = ReadFilterInfo(env, s.info);
    switch (s.type) {
      case kSbeSourceCapture:
        if (s.info == nullptr) break;
        if (s.audioInfo != nullptr) {
          const FilterInfoFields audioInfo = ReadFilterInfo(env, s.audioInfo);
          graph->setupCameraSource(info.path.c_str(), audioInfo.path.c_str(), s.dvFlags);
        } else {
          graph->setupDeviceSource(info.path.c_str(), s.dvFlags);
        }
        break;
      case kSbeSourceTuner:
        graph->setupTunerSource(networkType);
        break;
      case kSbeSourceFile:
        if (s.info != nullptr) graph->setupFileSource(info.path.c_str());
        break;
      default:
        break;
    }
  }
  if (s.info != nullptr) env->DeleteLocalRef(s.info);
  if (s.audioInfo != nullptr) env->DeleteLocalRef(s.audioInfo);
  return hr;
}

JNIEXPORT jint JNICALL Java_de_tavrino_zel_DSStreamBufferGraph_lockProfile(JNIEnv* env, jobject self, jlong handle,
                                                                          jint /*unused*/) {
  auto* graph = HandleTo<CDSStreamBufferGraph>(handle);
  if (graph == nullptr) return -1;
  JavaMonitor monitor(env, self);
  return graph->lockProfile();
}

JNIEXPORT jboolean JNICALL Java_de_tavrino_zel_sbe_StreamBufferBDASource_tuneToChannel(JNIEnv* env, jobject,
                                                                                       jlong handle, jobject info) {
  // Java may hand in any device pointer of a stream-buffer graph (a capture source's controls
  // too): only the tuner chain of the most recent digital-TV source is tuned, held while it is.
  CBDASourceChain* chain = nullptr;
  {
    std::lock_guard<std::mutex> hold(sbeGlobalsLock);
    if (sbeTunerChain != nullptr && ToHandle(sbeTunerChain) == handle) {
      chain = sbeTunerChain;
      chain->AddRef();
    }
  }
  if (chain == nullptr) return static_cast<jboolean>(0xFF);
  const jboolean tuned = BdaTuneNative(env, handle, info);
  chain->Release();
  return tuned;
}

}  // extern "C"
