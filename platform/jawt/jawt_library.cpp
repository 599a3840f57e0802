// jawt_library.cpp — libplatform_jawt.so: the JAWT library that a Java program names by path
// and loads with LoadLibrary. It exports JAWT_GetAWT (GetProcAddress finds it under its
// decorated Win32 name too) and hands the call to the platform, which keeps the state.
#include <jawt.h>

#include "jawt/jawt_state.h"

extern "C" JNIEXPORT jboolean JNICALL JAWT_GetAWT(JNIEnv* env, JAWT* awt) { return ZelPlatformJawtGetAWT(env, awt); }
