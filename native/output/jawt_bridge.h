// jawt_bridge.h — the JAWT interface the library loads from the path Java gives, and the
// drawing surfaces of Java components.
//
// Process-wide: the interface is filled once by DSFiltergraph.initJAWT and read without a lock
// afterwards. AWT's lock is process-wide on this platform, so a surface is locked only while
// a native works with it and unlocked on the thread that locked it: holding it across natives
// would freeze the application.
#pragma once

#include <jawt.h>
#include <jni.h>
#include <windows.h>

// The Windows record of a drawing surface: the JDK's include/win32 has it as jawt_md.h; the
// platform here carries it under its own name, since the Linux JDK's jawt_md.h is X11's.
#ifdef _WIN32
#include <jawt_md.h>
#else
#include <jawt_md_win32.h>
#endif

// Loads the AWT library and fills the interface; true once loaded. False, with nothing loaded,
// when the library has no JAWT_GetAWT or JAWT_GetAWT refuses: the JAWT natives then do nothing.
bool InitJawt(JNIEnv* env, jstring path);
bool JawtLoaded();

// The drawing surface of a Java component, or null (JAWT not loaded, no surface).
JAWT_DrawingSurface* GetJawtSurface(JNIEnv* env, jobject component);
void FreeJawtSurface(JAWT_DrawingSurface* surface);

// Locks the surface, reads the window it draws into, and unlocks it again on this thread.
// Null when the surface cannot be locked or gives no Win32 information.
HWND WindowOfSurface(JAWT_DrawingSurface* surface);

// Locks the surface, hands its window and device context to paint, and unlocks it again on
// this thread. Nothing is painted when the lock fails or the surface gives no information.
template <typename Paint>
void WithLockedSurface(JAWT_DrawingSurface* surface, Paint paint);

// The graph address a component's name holds: strtoll in base 0 (decimal, 0x hexadecimal, 0
// octal), up to the first character that does not fit; 0 for none.
INT_PTR GraphAddressFromName(const char* name);

// ---- template body ----

template <typename Paint>
void WithLockedSurface(JAWT_DrawingSurface* surface, Paint paint) {
  if (surface == nullptr) return;
  const jint lock = surface->Lock(surface);
  if ((lock & JAWT_LOCK_ERROR) != 0) return;
  JAWT_DrawingSurfaceInfo* info = surface->GetDrawingSurfaceInfo(surface);
  if (info != nullptr) {
    auto* win32 = static_cast<JAWT_Win32DrawingSurfaceInfo*>(info->platformInfo);
    if (win32 != nullptr) paint(win32->hwnd, win32->hdc);
    surface->FreeDrawingSurfaceInfo(info);
  }
  surface->Unlock(surface);
}
