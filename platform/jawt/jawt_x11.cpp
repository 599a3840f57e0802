// jawt_x11.cpp — reaching the JDK's JAWT from the platform's.
//
// libjawt is opened from the running JVM's own java.home (not found by name: the platform's
// JAWT library exports the same entry point), and only when GraphicsEnvironment says the VM is
// not headless: a headless VM has no peers to draw into.
#include "jawt/jawt_x11.h"

#include <dlfcn.h>
#include <jawt_md.h>

#include <mutex>
#include <string>

namespace zel_platform {

namespace {

// Load, run through this flag, is the only writer of g_awt and g_have, so DesktopAwt reads both
// without a lock once call_once has returned.
std::once_flag g_once;
JAWT g_awt{};
bool g_have = false;

bool Headless(JNIEnv* env) {
  jclass ge = env->FindClass("java/awt/GraphicsEnvironment");
  if (ge == nullptr) {
    env->ExceptionClear();
    return true;
  }
  jmethodID id = env->GetStaticMethodID(ge, "isHeadless", "()Z");
  // A class without isHeadless counts as headless, which keeps libjawt from being opened.
  const bool headless = id == nullptr || env->CallStaticBooleanMethod(ge, id) == JNI_TRUE;
  if (env->ExceptionCheck()) env->ExceptionClear();
  env->DeleteLocalRef(ge);
  return headless;
}

std::string JavaHome(JNIEnv* env) {
  std::string home;
  jclass system = env->FindClass("java/lang/System");
  jmethodID id = system != nullptr ? env->GetStaticMethodID(system, "getProperty", "(Ljava/lang/String;)Ljava/lang/String;")
                                   : nullptr;
  if (id != nullptr) {
    jstring key = env->NewStringUTF("java.home");
    auto value = static_cast<jstring>(env->CallStaticObjectMethod(system, id, key));
    if (value != nullptr && !env->ExceptionCheck()) {
      const char* chars = env->GetStringUTFChars(value, nullptr);
      if (chars != nullptr) home = chars;
      env->ReleaseStringUTFChars(value, chars);
      env->DeleteLocalRef(value);
    }
    env->DeleteLocalRef(key);
  }
  // Clears whatever a failed lookup or getProperty left pending, since the caller goes on to use
  // the same env.
  if (env->ExceptionCheck()) env->ExceptionClear();
  if (system != nullptr) env->DeleteLocalRef(system);
  return home;
}

// Each early return leaves g_have false, and call_once does not run this again, so a failure here
// lasts for the life of the process.
void Load(JNIEnv* env) {
  if (Headless(env)) return;
  const std::string home = JavaHome(env);
  if (home.empty()) return;
  // RTLD_LOCAL keeps this library's JAWT_GetAWT out of global symbol lookup. The handle stays open
  // because g_awt holds pointers into the library.
  void* lib = dlopen((home + "/lib/libjawt.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) return;
  using GetAwt = jboolean(JNICALL*)(JNIEnv*, JAWT*);
  auto get = reinterpret_cast<GetAwt>(dlsym(lib, "JAWT_GetAWT"));
  // Set before the call: JAWT_GetAWT reads the version to decide whether it supports the request
  // and which members to fill.
  g_awt.version = JAWT_VERSION_1_4;
  g_have = get != nullptr && get(env, &g_awt) == JNI_TRUE;
}

}  // namespace

JAWT* DesktopAwt(JNIEnv* env) {
  std::call_once(g_once, [env] { Load(env); });
  return g_have ? &g_awt : nullptr;
}

bool ReadDrawable(JAWT_DrawingSurface* real, uint64_t* drawable, int* width, int* height) {
  // Lock returns flags, so only the error bit means failure: bounds changed (4) with surface
  // changed (8) gives 12, and 12 & 1 is 0. After an error no lock is held, hence no Unlock.
  if (real == nullptr || (real->Lock(real) & JAWT_LOCK_ERROR) != 0) return false;
  bool ok = false;
  if (JAWT_DrawingSurfaceInfo* info = real->GetDrawingSurfaceInfo(real)) {
    const auto* x11 = static_cast<const JAWT_X11DrawingSurfaceInfo*>(info->platformInfo);
    // With no drawable the outputs stay untouched, but the info is still freed and the surface
    // unlocked below.
    if (x11 != nullptr && x11->drawable != 0) {
      *drawable = x11->drawable;
      *width = info->bounds.width;
      *height = info->bounds.height;
      ok = true;
    }
    real->FreeDrawingSurfaceInfo(info);
  }
  real->Unlock(real);
  return ok;
}

}  // namespace zel_platform
