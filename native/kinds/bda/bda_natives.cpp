// The natives of DSBDAGraph. The tuning natives take the chain's handle, not the graph's; the
// stream buffer's digital-TV source tunes through the same Tune.
#include <jni.h>

#include <string>
#include <vector>

#include "bridge/handles.h"
#include "bridge/java_monitor.h"
#include "bridge/jni_helpers.h"
#include "kinds/bda/bda_graph.h"

namespace {

// Java may scan or tune from any thread, not only the one that built the graph: the chain's
// tune requests and locators are COM objects created on the calling thread.
class ComOnThisThread {
 public:
  ComOnThisThread() : hr_(CoInitialize(nullptr)) {}
  ~ComOnThisThread() {
    if (SUCCEEDED(hr_)) CoUninitialize();
  }
  ComOnThisThread(const ComOnThisThread&) = delete;
  ComOnThisThread& operator=(const ComOnThisThread&) = delete;

 private:
  const HRESULT hr_;
};

// A DSFilterInfo's name, or "none" for a missing object or name.
std::wstring DecoderName(JNIEnv* env, jobject info) {
  std::wstring name = L"none";
  if (info == nullptr) return name;
  jclass cls = env->FindClass("de/tavrino/zel/DSFilterInfo");
  jfieldID field = cls != nullptr ? env->GetFieldID(cls, "name", "Ljava/lang/String;") : nullptr;
  if (env->ExceptionCheck()) env->ExceptionClear();
  if (field != nullptr && env->IsInstanceOf(info, cls) == JNI_TRUE) {
    auto text = static_cast<jstring>(env->GetObjectField(info, field));
    if (text != nullptr && !JStringToWideString(env, text, &name)) name = L"none";
    if (text != nullptr) env->DeleteLocalRef(text);
  }
  if (cls != nullptr) env->DeleteLocalRef(cls);
  return name;
}

}  // namespace

jboolean BdaTuneNative(JNIEnv* env, jlong handle, jobject info) {
  CBDASourceChain* chain = BdaChainFromHandle(handle);
  if (chain == nullptr) return static_cast<jboolean>(0xFF);
  ComOnThisThread com;
  int values[3];
  if (!readChannelInfo(env, info, chain->getNetworkType(), values)) return JNI_FALSE;
  return SUCCEEDED(chain->tuneToChannel(values)) ? JNI_TRUE : JNI_FALSE;
}

extern "C" {

JNIEXPORT jint JNICALL Java_de_tavrino_zel_DSBDAGraph_setupBDAGraph(JNIEnv* env, jobject self, jlong handle,
                                                                    jint flags, jstring /*unused*/, jint type,
                                                                    jobject video, jobject audio) {
  auto* graph = HandleTo<CDSBDAGraph>(handle);
  if (graph == nullptr) return -1;
  JavaMonitor monitor(env, self);
  const std::wstring videoName = DecoderName(env, video);
  const std::wstring audioName = DecoderName(env, audio);
  return graph->setupBDAGraph(flags, type, videoName.c_str(), audioName.c_str());
}

JNIEXPORT jint JNICALL Java_de_tavrino_zel_DSBDAGraph_getChannels(JNIEnv* env, jobject self, jlong handle,
                                                                  jint waitSeconds, jobject list, jintArray triples,
                                                                  jint n) {
  CBDASourceChain* chain = BdaChainFromHandle(handle);
  if (chain == nullptr) return -1;
  if (triples == nullptr || list == nullptr) return 0;
  const jsize length = env->GetArrayLength(triples);
  jint* elements = env->GetIntArrayElements(triples, nullptr);
  if (elements == nullptr) return 0;
  const int count = n < 0 ? 0 : (n > length ? length : n);
  ComOnThisThread com;
  chain->scanChannels(env, self, waitSeconds, list, elements, count);
  env->ReleaseIntArrayElements(triples, elements, 0);
  return 0;
}

JNIEXPORT jboolean JNICALL Java_de_tavrino_zel_DSBDAGraph_tuneToChannel(JNIEnv* env, jobject, jlong handle,
                                                                        jobject info) {
  return BdaTuneNative(env, handle, info);
}

}  // extern "C"
