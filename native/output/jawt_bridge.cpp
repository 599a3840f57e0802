#include "output/jawt_bridge.h"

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
  if (getAwt(env, &awtInterface) == JNI_FALSE) {
    awtInterface = {};
    return false;
  }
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
  HWND window = nullptr;
  WithLockedSurface(surface, [&window](HWND hwnd, HDC) { window = hwnd; });
  return window;
}

INT_PTR GraphAddressFromName(const char* name) {
  if (name == nullptr) return 0;
  return static_cast<INT_PTR>(std::strtoll(name, nullptr, 0));
}
