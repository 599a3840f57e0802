/*
 * Runs one Java VM per process and wraps JNI calls so that a Java failure shows up as a gtest
 * failure. The helpers take their JNIEnv from Env(), which goes through Vm() and so starts the VM
 * on first use and attaches the calling thread when it has to. A call looks up its class and
 * method by name, invokes the JNI function that accepts a va_list, and then collects a pending
 * exception through TakeException(). The choice made by UseDesktopAwt() is read only while the VM
 * is being created, so it has to come before the first helper that needs an env.
 */
#include "support/jvm.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdlib>
#include <mutex>

namespace zel_test {
namespace {

JavaVM* g_vm = nullptr;
// Makes concurrent first callers of Vm() wait for one StartVm(), so g_vm is set before any of them
// reads it.
std::once_flag g_vmOnce;
bool g_desktopAwt = false;  // set before the VM starts

// The options hold bare pointers into classPath and libPath, so both strings must live until
// JNI_CreateJavaVM returns. A VM that does not start ends the process, which is why Vm() has no
// error result.
void StartVm() {
  std::string classPath = std::string("-Djava.class.path=") + ZEL_JAR + ":" + ZEL_TEST_JAR;
  std::string libPath = std::string("-Djava.library.path=") + ZEL_LIB_DIR;
  JavaVMOption options[4];
  options[0].optionString = const_cast<char*>(classPath.c_str());
  options[1].optionString = const_cast<char*>(libPath.c_str());
  options[2].optionString = const_cast<char*>(g_desktopAwt ? "-Djava.awt.headless=false" : "-Djava.awt.headless=true");
  options[3].optionString = const_cast<char*>("-Xrs");  // leave the test process's signals alone
  JavaVMInitArgs args;
  args.version = JNI_VERSION_1_8;
  args.nOptions = 4;
  args.options = options;
  // An option the VM does not know makes the start fail instead of being dropped silently.
  args.ignoreUnrecognized = JNI_FALSE;
  JNIEnv* env = nullptr;
  if (JNI_CreateJavaVM(&g_vm, reinterpret_cast<void**>(&env), &args) != JNI_OK) {
    fprintf(stderr, "zel tests: the Java VM did not start\n");
    std::abort();
  }
}

// A null result has already been recorded as a test failure, by FindClass for the class or here
// for the method, so the callers just return their fallback. The class comes out as a local
// reference, which the wrappers delete once the Java method has returned.
jmethodID StaticMethod(JNIEnv* env, const char* cls, const char* method, const char* sig, jclass* outClass) {
  jclass c = FindClass(cls);
  *outClass = c;
  if (c == nullptr) return nullptr;
  jmethodID id = env->GetStaticMethodID(c, method, sig);
  if (id == nullptr) {
    ADD_FAILURE() << "no static method " << cls << "." << method << sig << ": " << TakeException();
  }
  return id;
}

// Runs after the Java call because JNI permits very few functions while an exception is pending.
// ADD_FAILURE is not fatal: the test carries on with whatever the wrapper returns.
void CheckException(const char* cls, const char* method) {
  std::string ex = TakeException();
  if (!ex.empty()) ADD_FAILURE() << cls << "." << method << " threw " << ex;
}

}  // namespace

void UseDesktopAwt() { g_desktopAwt = true; }

JavaVM* Vm() {
  std::call_once(g_vmOnce, StartVm);
  return g_vm;
}

// A JNIEnv is valid only on its own thread, so the helpers ask for it each time instead of sharing
// one. GetEnv answers JNI_EDETACHED on a thread the VM has not met, and attaching then fills env.
JNIEnv* Env() {
  JavaVM* vm = Vm();
  JNIEnv* env = nullptr;
  if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_8) == JNI_EDETACHED) {
    vm->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr);
  }
  return env;
}

// Returns a local reference. When the class is missing, building the message also clears the
// pending Java error, so later JNI calls on this thread still work.
jclass FindClass(const char* name) {
  JNIEnv* env = Env();
  jclass c = env->FindClass(name);
  if (c == nullptr) ADD_FAILURE() << "class " << name << " not found: " << TakeException();
  return c;
}

// JNI has one call function per return type, so this stamps out a wrapper for each. The variadic
// arguments must match the descriptor: "(IJ)I" reads a jint, then a jlong. DeleteLocalRef is among
// the few functions allowed with an exception pending, so it may precede the check. If Java threw,
// r carries no meaning.
#define ZEL_DEFINE_STATIC_CALL(Ret, Name, JniCall, Fallback)                            \
  Ret Name(const char* cls, const char* method, const char* sig, ...) {                 \
    JNIEnv* env = Env();                                                                \
    jclass c = nullptr;                                                                 \
    jmethodID id = StaticMethod(env, cls, method, sig, &c);                             \
    if (id == nullptr) return Fallback;                                                 \
    va_list ap;                                                                         \
    va_start(ap, sig);                                                                  \
    Ret r = env->JniCall(c, id, ap);                                                    \
    va_end(ap);                                                                         \
    env->DeleteLocalRef(c);                                                             \
    CheckException(cls, method);                                                        \
    return r;                                                                           \
  }

// An object result is a local reference left to the caller. A fallback such as 0 or null can also
// be a genuine result, so only the recorded failure tells the two apart.
ZEL_DEFINE_STATIC_CALL(jobject, CallStaticObject, CallStaticObjectMethodV, nullptr)
ZEL_DEFINE_STATIC_CALL(jint, CallStaticInt, CallStaticIntMethodV, 0)
ZEL_DEFINE_STATIC_CALL(jlong, CallStaticLong, CallStaticLongMethodV, 0)
ZEL_DEFINE_STATIC_CALL(jboolean, CallStaticBoolean, CallStaticBooleanMethodV, JNI_FALSE)
ZEL_DEFINE_STATIC_CALL(jdouble, CallStaticDouble, CallStaticDoubleMethodV, 0.0)

void CallStaticVoid(const char* cls, const char* method, const char* sig, ...) {
  // The macro declares a result variable of the return type, which void does not allow, so the
  // same steps are spelled out.
  JNIEnv* env = Env();
  jclass c = nullptr;
  jmethodID id = StaticMethod(env, cls, method, sig, &c);
  if (id == nullptr) return;
  va_list ap;
  va_start(ap, sig);
  env->CallStaticVoidMethodV(c, id, ap);
  va_end(ap);
  env->DeleteLocalRef(c);
  CheckException(cls, method);
}

// JNI treats a constructor as a method named <init> whose descriptor ends in V, for example
// "(I)V". If it throws, the failure is recorded and the result is null.
jobject NewObject(const char* cls, const char* ctorSig, ...) {
  JNIEnv* env = Env();
  jclass c = FindClass(cls);
  if (c == nullptr) return nullptr;
  jmethodID ctor = env->GetMethodID(c, "<init>", ctorSig);
  if (ctor == nullptr) {
    ADD_FAILURE() << "no constructor " << cls << ctorSig << ": " << TakeException();
    return nullptr;
  }
  va_list ap;
  va_start(ap, ctorSig);
  jobject o = env->NewObjectV(c, ctor, ap);
  va_end(ap);
  env->DeleteLocalRef(c);
  CheckException(cls, "<init>");
  return o;
}

namespace {

// Looks in the runtime class of obj, so inherited methods are found too. The ID outlives the class
// reference because obj itself keeps its class loaded.
jmethodID InstanceMethod(JNIEnv* env, jobject obj, const char* method, const char* sig) {
  jclass c = env->GetObjectClass(obj);
  jmethodID id = env->GetMethodID(c, method, sig);
  env->DeleteLocalRef(c);
  if (id == nullptr) ADD_FAILURE() << "no method " << method << sig << ": " << TakeException();
  return id;
}

}  // namespace

// The null check comes first because GetObjectClass must not be given null. Exception messages say
// "object" where the static calls print a class name.
#define ZEL_DEFINE_INSTANCE_CALL(Ret, Name, JniCall, Fallback)          \
  Ret Name(jobject obj, const char* method, const char* sig, ...) {     \
    JNIEnv* env = Env();                                                \
    if (obj == nullptr) {                                               \
      ADD_FAILURE() << method << " on a null object";                   \
      return Fallback;                                                  \
    }                                                                   \
    jmethodID id = InstanceMethod(env, obj, method, sig);               \
    if (id == nullptr) return Fallback;                                 \
    va_list ap;                                                         \
    va_start(ap, sig);                                                  \
    Ret r = env->JniCall(obj, id, ap);                                  \
    va_end(ap);                                                         \
    CheckException("object", method);                                   \
    return r;                                                           \
  }

ZEL_DEFINE_INSTANCE_CALL(jint, CallInt, CallIntMethodV, 0)
ZEL_DEFINE_INSTANCE_CALL(jlong, CallLong, CallLongMethodV, 0)
ZEL_DEFINE_INSTANCE_CALL(jfloat, CallFloat, CallFloatMethodV, 0.0f)
ZEL_DEFINE_INSTANCE_CALL(jboolean, CallBoolean, CallBooleanMethodV, JNI_FALSE)
ZEL_DEFINE_INSTANCE_CALL(jobject, CallObject, CallObjectMethodV, nullptr)

void CallVoid(jobject obj, const char* method, const char* sig, ...) {
  JNIEnv* env = Env();
  if (obj == nullptr) {
    ADD_FAILURE() << method << " on a null object";
    return;
  }
  jmethodID id = InstanceMethod(env, obj, method, sig);
  if (id == nullptr) return;
  va_list ap;
  va_start(ap, sig);
  env->CallVoidMethodV(obj, id, ap);
  va_end(ap);
  CheckException("object", method);
}

// Null gives an empty string, so the result does not distinguish null from "".
std::string ToUtf8(jstring s) {
  if (s == nullptr) return std::string();
  JNIEnv* env = Env();
  // Java's own UTF-8 encoder, so characters outside the BMP come out as real UTF-8.
  jclass sc = env->FindClass("java/lang/String");
  jmethodID getBytes = env->GetMethodID(sc, "getBytes", "(Ljava/lang/String;)[B");
  jstring charset = env->NewStringUTF("UTF-8");
  // JNI's own UTF functions use a modified encoding that writes U+1F600 as two three-byte
  // surrogates; getBytes yields the four bytes F0 9F 98 80.
  auto bytes = static_cast<jbyteArray>(env->CallObjectMethod(s, getBytes, charset));
  std::string out;
  if (bytes != nullptr) {
    jsize n = env->GetArrayLength(bytes);
    out.resize(static_cast<size_t>(n));
    env->GetByteArrayRegion(bytes, 0, n, reinterpret_cast<jbyte*>(out.data()));
    env->DeleteLocalRef(bytes);
  }
  env->DeleteLocalRef(charset);
  env->DeleteLocalRef(sc);
  return out;
}

// Passes the text as a counted byte array, since NewStringUTF expects modified UTF-8 and stops at
// a zero byte. The result is a local reference for the caller.
jstring NewString(const std::string& utf8) {
  JNIEnv* env = Env();
  jbyteArray bytes = env->NewByteArray(static_cast<jsize>(utf8.size()));
  env->SetByteArrayRegion(bytes, 0, static_cast<jsize>(utf8.size()), reinterpret_cast<const jbyte*>(utf8.data()));
  jclass sc = env->FindClass("java/lang/String");
  jmethodID ctor = env->GetMethodID(sc, "<init>", "([BLjava/lang/String;)V");
  jstring charset = env->NewStringUTF("UTF-8");
  auto s = static_cast<jstring>(env->NewObject(sc, ctor, bytes, charset));
  env->DeleteLocalRef(charset);
  env->DeleteLocalRef(sc);
  env->DeleteLocalRef(bytes);
  return s;
}

std::vector<int> IntList(jobject array) {
  std::vector<int> out;
  if (array == nullptr) return out;
  auto a = static_cast<jintArray>(array);
  out.resize(static_cast<size_t>(Env()->GetArrayLength(a)));
  Env()->GetIntArrayRegion(a, 0, static_cast<jsize>(out.size()), out.data());
  Env()->DeleteLocalRef(a);
  return out;
}

// Element references are deleted inside the loop so that a long list does not fill the local
// reference table. A null element becomes an empty string, and the list reference stays with the
// caller.
std::vector<std::string> StringList(jobject list) {
  std::vector<std::string> out;
  if (list == nullptr) return out;
  JNIEnv* env = Env();
  jclass lc = env->FindClass("java/util/List");
  jmethodID size = env->GetMethodID(lc, "size", "()I");
  jmethodID get = env->GetMethodID(lc, "get", "(I)Ljava/lang/Object;");
  jint n = env->CallIntMethod(list, size);
  for (jint i = 0; i < n; ++i) {
    auto s = static_cast<jstring>(env->CallObjectMethod(list, get, i));
    out.push_back(ToUtf8(s));
    env->DeleteLocalRef(s);
  }
  env->DeleteLocalRef(lc);
  return out;
}

std::string TakeException() {
  JNIEnv* env = Env();
  jthrowable t = env->ExceptionOccurred();
  if (t == nullptr) return std::string();
  // Has to happen before the lookups and toString() below, which may not run with an exception
  // pending.
  env->ExceptionClear();
  jclass oc = env->FindClass("java/lang/Object");
  jmethodID toString = env->GetMethodID(oc, "toString", "()Ljava/lang/String;");
  auto text = static_cast<jstring>(env->CallObjectMethod(t, toString));
  std::string out = text != nullptr ? ToUtf8(text) : std::string("(exception)");
  // Drops whatever toString() itself threw. In that case text is null and the result is
  // "(exception)", which is not empty, so callers still see a failure.
  env->ExceptionClear();
  env->DeleteLocalRef(text);
  env->DeleteLocalRef(oc);
  env->DeleteLocalRef(t);
  return out;
}

std::string LibDir() { return ZEL_LIB_DIR; }

}  // namespace zel_test
