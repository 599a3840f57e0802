// The library's entry points: DllMain, JNI_OnLoad and the natives that set up the bridge.
// Linked into the library itself (not the core library the tests share), because DllMain
// belongs to the one library the VM loads.
#include <windows.h>

#include <jni.h>

#include "bridge/jvm_state.h"

namespace {

const char kVersion[] = "0_8_33";

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD /*reason*/, LPVOID /*reserved*/) {
  // The first call of any reason keeps the module; later calls keep the first value.
  zel_jvm::SetLibraryModuleOnce(module);
  return TRUE;
}

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void* /*reserved*/) {
  zel_jvm::SetVm(vm);
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_4) != JNI_OK) return JNI_ERR;
  return JNI_VERSION_1_4;
}

extern "C" JNIEXPORT void JNICALL Java_de_tavrino_zel_DSFiltergraph_initMethodIDs(JNIEnv* env, jclass) {
  zel_jvm::CacheEnvironmentClass(env);
}

extern "C" JNIEXPORT jstring JNICALL Java_de_tavrino_zel_DSFiltergraph_getDLLVersion(JNIEnv* env, jclass) {
  return env->NewStringUTF(kVersion);
}
