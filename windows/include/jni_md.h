// jni_md.h — the machine-dependent part of JNI for Windows (32 and 64 bits), for the Windows
// build only.
//
// The JDK's platform-independent <jni.h> includes this. A build on Windows takes the JDK's own
// include/win32/jni_md.h instead; this cross build has only a Linux JDK, whose include/linux
// form would give the wrong calling convention and jint type. Declarations only.
#ifndef ZEL_WINDOWS_JNI_MD_H
#define ZEL_WINDOWS_JNI_MD_H

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
// The natives are stdcall: on 32-bit Windows their names carry the @N of their argument bytes.
#define JNICALL __stdcall

// jint is a long (32 bits on Windows), so jint and LONG are one type as on Windows.
typedef long jint;
typedef __int64 jlong;
typedef signed char jbyte;

#endif
