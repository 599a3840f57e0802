/*
 * Holds the process-wide Java state in separate atomics, all null until set. The zel_jvm functions
 * write them, and the global accessors at the end serve jni_helpers.cpp and other callers, which
 * must be ready for null.
 */
#include "bridge/jvm_state.h"

#include <atomic>

#include "bridge/jni_helpers.h"

namespace {

std::atomic<JavaVM*> javaVm{nullptr};
std::atomic<HMODULE> libraryModule{nullptr};
std::atomic<jclass> environmentClass{nullptr};
std::atomic<jmethodID> getPreferenceMethod{nullptr};
std::atomic<jmethodID> callbackMethod{nullptr};

}  // namespace

namespace zel_jvm {

JavaVM* Vm() { return javaVm.load(); }
void SetVm(JavaVM* vm) { javaVm.store(vm); }
HMODULE LibraryModule() { return libraryModule.load(); }

void SetLibraryModuleOnce(HMODULE module) {
  HMODULE expected = nullptr;
  // Stores only while the value is still null, so the first non-null module wins even if two
  // threads race.
  libraryModule.compare_exchange_strong(expected, module);
}

void CacheEnvironmentClass(JNIEnv* env) {
  jclass local = env->FindClass("de/tavrino/zel/DSEnvironment");
  if (local == nullptr) {
    env->ExceptionClear();  // no DSEnvironment: preferences fall back, no event reaches Java
    return;
  }
  // A local reference dies when the native returns; the global one also keeps the class loaded,
  // and with it the method IDs valid.
  auto global = static_cast<jclass>(env->NewGlobalRef(local));
  jmethodID pref = env->GetStaticMethodID(local, "getJavaPreference", "(Ljava/lang/String;)Ljava/lang/String;");
  // Cleared before the next lookup, which must not run with an exception pending. A missing method
  // is stored as null and does not affect the other.
  if (pref == nullptr) env->ExceptionClear();
  jmethodID callback = env->GetStaticMethodID(local, "nativeCallback", "(J[I)V");
  if (callback == nullptr) env->ExceptionClear();
  env->DeleteLocalRef(local);
  // The previous global reference, if any, stays alive: another thread may be using it.
  environmentClass.store(global);
  getPreferenceMethod.store(pref);
  callbackMethod.store(callback);
}

}  // namespace zel_jvm

HMODULE GetLibraryModule() { return zel_jvm::LibraryModule(); }

jclass EnvironmentClass() { return environmentClass.load(); }
jmethodID CallbackMethod() { return callbackMethod.load(); }
jmethodID PreferenceMethod() { return getPreferenceMethod.load(); }
