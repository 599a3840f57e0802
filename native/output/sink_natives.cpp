// The sink natives: DSFiltergraph.nativeConnectSink / nativeRemoveSink, and the queries of
// sink.WMNetSink on the process-wide network server. A null handle answers the default of the
// result type and touches nothing. They run without the Java object's monitor: the graph's
// event thread may call into Java meanwhile.
#include <jni.h>

#include <string>

#include "bridge/handles.h"
#include "bridge/jni_helpers.h"
#include "graph/filtergraph.h"
#include "output/wm_server.h"

namespace {

constexpr int kNetworkSink = 0;
constexpr int kFileSink = 1;
constexpr int kPushMode = 1;

// The sink descriptor's fields, read by name on every call. A String field left null, or a
// null DSFilterInfo, reads as empty text.
class SinkFields {
 public:
  SinkFields(JNIEnv* env, jobject sink, const char* className) : env_(env), sink_(sink) {
    class_ = env->FindClass(className);
    if (class_ == nullptr) Clear();
  }
  ~SinkFields() {
    if (class_ != nullptr) env_->DeleteLocalRef(class_);
  }
  SinkFields(const SinkFields&) = delete;
  SinkFields& operator=(const SinkFields&) = delete;

  // The descriptor is of this class, and every field read so far was there.
  bool ok() const { return ok_; }
  bool fits() const { return class_ != nullptr && env_->IsInstanceOf(sink_, class_) == JNI_TRUE; }

  int Int(const char* name) {
    jfieldID id = Field(name, "I");
    return id != nullptr ? env_->GetIntField(sink_, id) : 0;
  }
  std::wstring Text(const char* name) {
    jfieldID id = Field(name, "Ljava/lang/String;");
    if (id == nullptr) return L"";
    auto s = static_cast<jstring>(env_->GetObjectField(sink_, id));
    std::wstring text;
    if (s != nullptr && !JStringToWideString(env_, s, &text)) Clear();
    if (s != nullptr) env_->DeleteLocalRef(s);
    return text;
  }
  // A DSFilterInfo field's CLSID or path.
  std::wstring Info(const char* name, bool path) {
    jfieldID id = Field(name, "Lde/tavrino/zel/DSFilterInfo;");
    if (id == nullptr) return L"";
    jobject info = env_->GetObjectField(sink_, id);
    if (info == nullptr) return L"";
    std::wstring text;
    if (path) {
      text = ReadFilterInfo(env_, info).path;
    } else {
      jclass c = env_->GetObjectClass(info);
      jfieldID clsid = env_->GetFieldID(c, "CLSID", "Ljava/lang/String;");
      env_->DeleteLocalRef(c);
      if (clsid == nullptr) {
        Clear();
      } else {
        auto s = static_cast<jstring>(env_->GetObjectField(info, clsid));
        if (s != nullptr && !JStringToWideString(env_, s, &text)) Clear();
        if (s != nullptr) env_->DeleteLocalRef(s);
      }
    }
    env_->DeleteLocalRef(info);
    return text;
  }

 private:
  jfieldID Field(const char* name, const char* signature) {
    if (class_ == nullptr) return nullptr;
    jfieldID id = env_->GetFieldID(class_, name, signature);
    if (id == nullptr) Clear();
    return id;
  }
  void Clear() {
    ok_ = false;
    if (env_->ExceptionCheck()) env_->ExceptionClear();
  }

  JNIEnv* env_;
  jobject sink_;
  jclass class_ = nullptr;
  bool ok_ = true;
};

// Short texts (CLSIDs, a path, an address) must fit the 259 characters the library's buffers
// hold: a cut path would name another file.
bool Fits(const std::wstring& text) { return text.size() < static_cast<size_t>(kJavaPathChars); }

jint ConnectFileSink(JNIEnv* env, CDSFiltergraph* graph, jobject sink) {
  SinkFields f(env, sink, "de/tavrino/zel/sink/FileSink");
  if (!f.fits()) return E_INVALIDARG;
  const std::wstring audio = f.Info("audioEncoder", false);
  const std::wstring video = f.Info("videoEncoder", false);
  const std::wstring mux = f.Info("muxer", false);
  const std::wstring writer = f.Info("writer", false);
  const std::wstring path = f.Text("path");
  const int flags = f.Int("flags");
  if (!f.ok()) return E_INVALIDARG;
  for (const std::wstring* text : {&audio, &video, &mux, &writer, &path}) {
    if (!Fits(*text)) return E_INVALIDARG;
  }
  return graph->connectFileSink(audio.c_str(), video.c_str(), mux.c_str(), writer.c_str(), path.c_str(), flags);
}

jint ConnectNetworkSink(JNIEnv* env, CDSFiltergraph* graph, jobject sink, int mode) {
  SinkFields f(env, sink, "de/tavrino/zel/sink/NetworkSink");
  if (!f.fits()) return E_INVALIDARG;
  // The profile is the whole XML text; a missing or empty one is no profile.
  std::wstring profile = f.Info("wmProfile", true);
  if (profile.empty()) profile = L"none";
  int port = 0;
  int maxClients = 5;
  std::wstring url;
  std::wstring user;
  std::wstring password;
  if (mode == 0) {
    port = f.Int("port");
    maxClients = f.Int("maxClients");
  } else if (mode == kPushMode) {
    port = -1;
    url = f.Text("pushServerURL");
    user = f.Text("userName");
    password = f.Text("passWord");
  }
  const int flags = f.Int("flags");
  HRESULT hr = E_INVALIDARG;
  if (f.ok() && Fits(url) && Fits(user) && Fits(password)) {
    hr = graph->connectNetworkSink(mode, port, url.c_str(), profile.c_str(), flags, maxClients, user.c_str(),
                                   password.c_str());
  }
  for (std::wstring* secret : {&user, &password}) {
    for (auto& c : *secret) c = 0;
  }
  return hr;
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_de_tavrino_zel_DSFiltergraph_nativeConnectSink(JNIEnv* env, jobject, jlong handle,
                                                                           jobject sink) {
  auto* graph = HandleTo<CDSFiltergraph>(handle);
  if (graph == nullptr) return 0;
  if (sink == nullptr) return E_INVALIDARG;
  int majorType = -1;
  int subType = 0;
  {
    SinkFields f(env, sink, "de/tavrino/zel/sink/Sink");
    if (!f.fits()) return E_INVALIDARG;
    majorType = f.Int("majorType");
    subType = f.Int("subType");
    if (!f.ok()) return E_INVALIDARG;
  }
  if (majorType == kFileSink) return ConnectFileSink(env, graph, sink);
  if (majorType == kNetworkSink) return ConnectNetworkSink(env, graph, sink, subType);
  return 0;
}

JNIEXPORT jboolean JNICALL Java_de_tavrino_zel_DSFiltergraph_nativeRemoveSink(JNIEnv*, jobject, jlong handle) {
  auto* graph = HandleTo<CDSFiltergraph>(handle);
  if (graph == nullptr) return JNI_FALSE;
  return SUCCEEDED(graph->removeSink()) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jboolean JNICALL Java_de_tavrino_zel_sink_WMNetSink_nativeAddAccessEntry(JNIEnv* env, jobject, jlong handle,
                                                                                   jint type, jstring address,
                                                                                   jstring mask) {
  if (HandleTo<CDSFiltergraph>(handle) == nullptr) return JNI_FALSE;
  if (type < 0) return SUCCEEDED(WMServerAddAccessEntry(type, L"none", L"none")) ? JNI_TRUE : JNI_FALSE;
  std::wstring address16;
  std::wstring mask16;
  if (!JStringToWideString(env, address, &address16) || !JStringToWideString(env, mask, &mask16) ||
      !Fits(address16) || !Fits(mask16)) {
    if (env->ExceptionCheck()) env->ExceptionClear();
    return JNI_FALSE;
  }
  return SUCCEEDED(WMServerAddAccessEntry(type, address16.c_str(), mask16.c_str())) ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jint JNICALL Java_de_tavrino_zel_sink_WMNetSink_nativeGetClientCount(JNIEnv*, jobject, jlong handle) {
  if (HandleTo<CDSFiltergraph>(handle) == nullptr) return 0;
  return WMServerClientCount();
}

JNIEXPORT jstring JNICALL Java_de_tavrino_zel_sink_WMNetSink_nativeGetClientAddress(JNIEnv* env, jobject, jlong handle,
                                                                                    jint index) {
  if (HandleTo<CDSFiltergraph>(handle) == nullptr) return nullptr;
  std::string text;
  if (FAILED(WMServerClientAddress(index, &text))) return nullptr;
  return env->NewStringUTF(text.c_str());
}

}  // extern "C"
