// jvm.h — the one embedded Java VM of a test binary.
//
// The VM starts on first use with zel.jar and the test helper classes on its class path and
// the build's lib directory as java.library.path, so System.loadLibrary("zel") loads the
// library under test. The thread that starts it stays attached. Tests then drive zel the way
// a Java program does: through Java classes whose methods call the natives.
#pragma once

#include <jni.h>

#include <string>
#include <vector>

namespace zel_test {

// Called before the VM starts: it gets a real AWT (java.awt.headless=false) on the X server
// DISPLAY names, for the suites that show Java windows. Other suites run headless.
void UseDesktopAwt();

// The JNIEnv of the calling thread (attaching it when the VM does not know it yet).
JNIEnv* Env();
JavaVM* Vm();

// Looks up a class by its slash name; fails the current test when it is missing.
jclass FindClass(const char* name);

// Calls a static Java method and fails the current test on a pending Java exception.
// The helpers below cover the shapes the tests need; every one checks for an exception.
jobject CallStaticObject(const char* cls, const char* method, const char* sig, ...);
jint CallStaticInt(const char* cls, const char* method, const char* sig, ...);
jlong CallStaticLong(const char* cls, const char* method, const char* sig, ...);
jboolean CallStaticBoolean(const char* cls, const char* method, const char* sig, ...);
jdouble CallStaticDouble(const char* cls, const char* method, const char* sig, ...);
void CallStaticVoid(const char* cls, const char* method, const char* sig, ...);

// Instance-method calls on a Java object; each fails the current test on a pending exception.
jobject NewObject(const char* cls, const char* ctorSig, ...);
jint CallInt(jobject obj, const char* method, const char* sig, ...);
jlong CallLong(jobject obj, const char* method, const char* sig, ...);
jfloat CallFloat(jobject obj, const char* method, const char* sig, ...);
jboolean CallBoolean(jobject obj, const char* method, const char* sig, ...);
jobject CallObject(jobject obj, const char* method, const char* sig, ...);
void CallVoid(jobject obj, const char* method, const char* sig, ...);

// Java text and lists as C++ values.
std::string ToUtf8(jstring s);
jstring NewString(const std::string& utf8);
std::vector<std::string> StringList(jobject list);  // java.util.List of String
std::vector<int> IntList(jobject array);          // an int[]; the local reference is deleted

// The Java exception pending on this thread as "Class: message", cleared; empty when none.
std::string TakeException();

// Directory of the build's libraries (libzel.so, libplatform.so, the jars).
std::string LibDir();

}  // namespace zel_test
