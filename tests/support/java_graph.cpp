/*
 * Drives one Java DSFiltergraph object through JNI, so a test goes through the Java methods
 * instead of calling natives itself. The constructor creates the object and holds it by a global
 * reference, which the later calls use with the calling thread's own JNIEnv. Method ids are looked
 * up by name and signature at call time, and a Java exception left by a method call is taken and
 * reported as a test failure. The destructor disposes the object if its handle field is still
 * nonzero, then drops the reference.
 */
#include "support/java_graph.h"

#include <gtest/gtest.h>

#include <cstdarg>

#include "support/jvm.h"

namespace zel_test {
namespace {

const char kGraphClass[] = "de/tavrino/zel/DSFiltergraph";

jmethodID Method(JNIEnv* env, const char* name, const char* sig) {
  jclass c = env->FindClass(kGraphClass);
  jmethodID id = env->GetMethodID(c, name, sig);
  env->DeleteLocalRef(c);
  if (id == nullptr) ADD_FAILURE() << "no method DSFiltergraph." << name << sig << ": " << TakeException();
  return id;
}

}  // namespace

JavaGraph::JavaGraph(int kind) {
  JNIEnv* env = Env();
  jclass c = FindClass(kGraphClass);
  jmethodID ctor = env->GetMethodID(c, "<init>", "(I)V");
  jobject local = env->NewObject(c, ctor, kind);
  std::string ex = TakeException();
  if (!ex.empty()) ADD_FAILURE() << "new DSFiltergraph(" << kind << ") threw " << ex;
  // NewObject returns a local reference, which is bound to this thread and frame, so a global one
  // is needed to keep the object for later calls.
  object_ = local != nullptr ? env->NewGlobalRef(local) : nullptr;
  env->DeleteLocalRef(local);
  env->DeleteLocalRef(c);
}

JavaGraph::~JavaGraph() {
  if (object_ == nullptr) return;
  if (handle() != 0) dispose();
  Env()->DeleteGlobalRef(object_);
}

jlong JavaGraph::handle() const {
  JNIEnv* env = Env();
  jclass c = env->FindClass(kGraphClass);
  jfieldID f = env->GetFieldID(c, "handle", "J");
  env->DeleteLocalRef(c);
  return env->GetLongField(object_, f);
}

bool JavaGraph::callBoolean(const char* method, const char* sig, ...) {
  JNIEnv* env = Env();
  jmethodID id = Method(env, method, sig);
  // Method has already recorded the failure and cleared the pending exception.
  if (id == nullptr) return false;
  va_list ap;
  va_start(ap, sig);
  // The V form takes the va_list, since a variadic function cannot pass on its own "..." directly.
  jboolean r = env->CallBooleanMethodV(object_, id, ap);
  va_end(ap);
  std::string ex = TakeException();
  if (!ex.empty()) ADD_FAILURE() << "DSFiltergraph." << method << " threw " << ex;
  return r == JNI_TRUE;
}

bool JavaGraph::initialize(int flags) { return callBoolean("initialize", "(I)Z", flags); }
bool JavaGraph::addToRot() { return callBoolean("addToRot", "()Z"); }
bool JavaGraph::release() { return callBoolean("release", "()Z"); }

int JavaGraph::lastErrorCode() {
  JNIEnv* env = Env();
  jint r = env->CallIntMethod(object_, Method(env, "lastErrorCode", "()I"));
  EXPECT_EQ(TakeException(), "");
  return r;
}

jlong JavaGraph::nativeDevicePointer(int which) {
  JNIEnv* env = Env();
  jlong r = env->CallLongMethod(object_, Method(env, "nativeDevicePointer", "(I)J"), which);
  EXPECT_EQ(TakeException(), "");
  return r;
}

void JavaGraph::dispose() {
  JNIEnv* env = Env();
  env->CallVoidMethod(object_, Method(env, "dispose", "()V"));
  EXPECT_EQ(TakeException(), "");
}

}  // namespace zel_test
