// jvm_state.h — the process-wide Java state of the library.
//
// Written once: the VM by JNI_OnLoad, the DSEnvironment class and method IDs by
// DSFiltergraph.initMethodIDs (a second call replaces them). Read without a lock afterwards;
// the values are atomics so a reader on another thread sees either the old or the new value.
#pragma once

#include <jni.h>
#include <windows.h>

namespace zel_jvm {

JavaVM* Vm();
void SetVm(JavaVM* vm);

// The library's own module (its load address), set when the library is loaded.
HMODULE LibraryModule();
void SetLibraryModuleOnce(HMODULE module);

// What DSFiltergraph.initMethodIDs does: keeps DSEnvironment and its two static methods.
// A missing class changes nothing.
void CacheEnvironmentClass(JNIEnv* env);

}  // namespace zel_jvm

HMODULE GetLibraryModule();
