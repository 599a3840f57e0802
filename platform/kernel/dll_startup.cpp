// dll_startup.cpp — what the Windows loader does for a DLL when it maps it: call its DllMain
// with DLL_PROCESS_ATTACH and the module handle (the address the library is mapped at).
//
// The dynamic loader here calls no DllMain, so the library does it from a load-time hook of its
// own. Linked into libraries that define DllMain (target platform_dllmain), never into
// libplatform.so. Runs once, on the thread that loads the library, before dlopen returns.
#include <dlfcn.h>
#include <windows.h>

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved);

namespace {

__attribute__((constructor)) void RunDllMainAtLoad() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&RunDllMainAtLoad), &info) != 0) {
    DllMain(static_cast<HINSTANCE>(info.dli_fbase), DLL_PROCESS_ATTACH, nullptr);
  }
}

}  // namespace
