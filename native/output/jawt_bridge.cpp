#include "output/jawt_bridge.h"

// The Windows record of a drawing surface: the JDK's include/win32 has it as jawt_md.h; the
// platform here carries it under its own name, since the Linux JDK's jawt_md.h is X11's.
#ifdef _WIN32
#include <jawt_md.h>
#else
#include <jawt_md_win32.h>
#endif

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "bridge/jni_helpers.h"

namespace {

std::mutex jawtLock;  // guards loading; the interface is read without it once loaded
std::atomic<bool> jawtLoaded{false};
JAWT awtInterface = {};

using GetAwtFn = jboolean(JNICALL*)(JNIEnv*, JAWT*);

}  // namespace

bool JawtLoaded() { return jawtLoaded.load(); }

bool InitJawt(JNIEnv* env, jstring path) {
  std::lock_guard<std::mutex> hold(jawtLock);
  if (jawtLoaded.load()) return true;
  std::wstring file;  // the wide API: any path the JDK may be installed under
  if (!JStringToWideString(env, path, &file)) return false;
  HMODULE library = LoadLibraryW(file.c_str());
  if (library == nullptr) return false;  // a later call tries again
  // The decorated name of a Win32 build first; this platform's loader also answers the plain one.
  auto getAwt = reinterpret_cast<GetAwtFn>(reinterpret_cast<void*>(GetProcAddress(library, "_JAWT_GetAWT@8")));
  if (getAwt == nullptr) getAwt = reinterpret_cast<GetAwtFn>(reinterpret_cast<void*>(GetProcAddress(library, "JAWT_GetAWT")));
  if (getAwt == nullptr) return false;
  awtInterface.version = JAWT_VERSION_1_4;
  getAwt(env, &awtInterface);
  jawtLoaded = true;
  return true;
}

JAWT_DrawingSurface* GetJawtSurface(JNIEnv* env, jobject component) {
  if (!jawtLoaded.load() || awtInterface.GetDrawingSurface == nullptr || component == nullptr) return nullptr;
  return awtInterface.GetDrawingSurface(env, component);
}

void FreeJawtSurface(JAWT_DrawingSurface* surface) {
  if (surface != nullptr && awtInterface.FreeDrawingSurface != nullptr) awtInterface.FreeDrawingSurface(surface);
}

HWND WindowOfSurface(JAWT_DrawingSurface* surface) {
  if (surface == nullptr) return nullptr;
  jint lock = surface->Lock(surface);
  if ((lock & JAWT_LOCK_ERROR) != 0) return nullptr;
  HWND window = nullptr;
  JAWT_DrawingSurfaceInfo* info = surface->GetDrawingSurfaceInfo(surface);
  if (info != nullptr) {
    auto* win32 = static_cast<JAWT_Win32DrawingSurfaceInfo*>(info->platformInfo);
    if (win32 != nullptr) window = win32->hwnd;
    surface->FreeDrawingSurfaceInfo(info);
  }
  surface->Unlock(surface);
  return window;
}
