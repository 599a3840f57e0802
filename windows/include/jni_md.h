// jni_md.h — the machine-dependent part of JNI for Windows (32 and 64 bits), for the Windows
// build only.
//
// The JDK's platform-independent <jni.h> includes this. A build on Windows takes the JDK's own
// include/win32/jni_md.h instead; this cross build has only a Linux JDK, whose include/linux
// form would give the wrong calling convention and jint type. Declarations only.
#ifndef ZEL_WINDOWS_JNI_MD_H
#define ZEL_WINDOWS_JNI_MD_H

// On 32 bits the exports are the stdcall-decorated names _name@N, as the Windows SDK's linker
// writes them and the JVM looks them up. mingw-w64's linker would export a dllexport'd stdcall
// function as name@N instead, so there the build lists the exports in a .def made from the
// objects (windows/CMakeLists.txt) and JNIEXPORT marks nothing.
#if defined(_WIN64) || !defined(__MINGW32__)
#define JNIEXPORT __declspec(dllexport)
#else
#define JNIEXPORT
#endif
#define JNIIMPORT __declspec(dllimport)
// The natives are stdcall: on 32-bit Windows their names carry the @N of their argument bytes.
#define JNICALL __stdcall

// jint is a long (32 bits on Windows), so jint and LONG are one type as on Windows.
typedef long jint;
typedef __int64 jlong;
typedef signed char jbyte;

#endif
