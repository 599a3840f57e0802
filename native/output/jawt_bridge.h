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

// Loads the AWT library and fills the interface; true once loaded.
bool InitJawt(JNIEnv* env, jstring path);
bool JawtLoaded();

// The drawing surface of a Java component, or null (JAWT not loaded, no surface).
JAWT_DrawingSurface* GetJawtSurface(JNIEnv* env, jobject component);
void FreeJawtSurface(JAWT_DrawingSurface* surface);

// Locks the surface, reads the window it draws into, and unlocks it again on this thread.
// Null when the surface cannot be locked or gives no Win32 information.
HWND WindowOfSurface(JAWT_DrawingSurface* surface);
