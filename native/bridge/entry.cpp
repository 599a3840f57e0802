// The library's entry points: the load-time hook, JNI_OnLoad and the natives that set up the
// bridge. Linked into libzel.so itself (not the core library the tests share), because a
// load-time hook belongs to the one library the VM loads.
#include <dlfcn.h>
#include <jni.h>
#include <windows.h>

#include "bridge/jvm_state.h"

#ifndef DLL_PROCESS_ATTACH
#define DLL_PROCESS_ATTACH 1
#endif

namespace {

const char kVersion[] = "0_8_33";

}  // namespace

BOOL WINAPI DllMain(HINSTANCE module, DWORD /*reason*/, LPVOID /*reserved*/) {
  // The first call of any reason keeps the module; later calls keep the first value.
  zel_jvm::SetLibraryModuleOnce(module);
  return TRUE;
}

namespace {

// The loader of this platform calls no DllMain; the library calls its own when it is mapped.
__attribute__((constructor)) void RunDllMainAtLoad() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&RunDllMainAtLoad), &info) != 0) {
    DllMain(static_cast<HINSTANCE>(info.dli_fbase), DLL_PROCESS_ATTACH, nullptr);
  }
}

}  // namespace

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
