/*
 * Carries text, fields and errors between Java and the natives. Strings cross as UTF-16 units in
 * both directions, and the byte and fixed-buffer forms are built on the same wide conversion. The
 * readers of Java objects look up class and field on each call, clear the exception of a failed
 * lookup and fall back to a default, whereas the string makers leave theirs pending for the native
 * that called. GetJavaPreference can also run on a thread the VM does not know, and so brackets
 * its work with an attach and a detach.
 */
#include "bridge/jni_helpers.h"

#include <zel_text.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bridge/jvm_state.h"

namespace {


// Any non-zero flag means the file sink. Null comes back with the exception pending, which the
// callers clear.
jclass SinkClass(JNIEnv* env, int isFileSink) {
  return env->FindClass(isFileSink != 0 ? "de/tavrino/zel/sink/FileSink" : "de/tavrino/zel/sink/NetworkSink");
}

// A failed lookup leaves a pending exception (NoSuchFieldError...): the caller answers its
// failure value, and the exception must not outlive this native.
void ClearPending(JNIEnv* env) {
  if (env->ExceptionCheck()) env->ExceptionClear();
}

}  // namespace

jint GetEnvForThread(JNIEnv** env, bool* attached) {
  *attached = false;
  JavaVM* vm = zel_jvm::Vm();
  if (vm == nullptr) return JNI_ERR;
  jint r = vm->GetEnv(reinterpret_cast<void**>(env), JNI_VERSION_1_4);
  // Only an unknown thread is attached; other errors are returned as they are. A thread that was
  // attached before leaves *attached false, so the caller does not detach a thread that is still
  // in use by Java.
  if (r == JNI_EDETACHED) {
    r = vm->AttachCurrentThread(reinterpret_cast<void**>(env), nullptr);
    if (r == JNI_OK) *attached = true;
  }
  return r;
}

void DetachThreadFromJvm() {
  JavaVM* vm = zel_jvm::Vm();
  if (vm != nullptr) vm->DetachCurrentThread();
}

bool JStringToWideString(JNIEnv* env, jstring s, std::wstring* out) {
  if (s == nullptr) return false;
  const jsize n = env->GetStringLength(s);
  std::u16string units(static_cast<size_t>(n), u'\0');
  env->GetStringRegion(s, 0, n, reinterpret_cast<jchar*>(units.data()));
  // *out is assigned only after this check, so a failure leaves the caller's text as it was.
  if (env->ExceptionCheck()) return false;  // left pending for the Java caller
  *out = zel_platform::Utf16ToWideKeepingSurrogates(units);
  return true;
}

char* JStringToChars(JNIEnv* env, jstring s) {
  std::wstring wide;
  if (!JStringToWideString(env, s, &wide)) return nullptr;
  // The ANSI code page, as the A functions these bytes go to read them: UTF-8 here, the
  // system's code page on Windows (where Java's own default charset need not be that one).
  const int n = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  // The count includes the terminator because the length was given as -1: "abc" needs 4 bytes, and
  // even an empty text needs 1. So 0 can only mean failure.
  if (n <= 0) return nullptr;
  char* out = static_cast<char*>(malloc(static_cast<size_t>(n)));
  if (out != nullptr && WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, out, n, nullptr, nullptr) <= 0) {
    free(out);
    return nullptr;
  }
  return out;
}

jstring Wtf8ToJString(JNIEnv* env, const char* text, size_t length) {
  const std::u16string units = zel_platform::Wtf8ToUtf16(text, length);
  return env->NewString(reinterpret_cast<const jchar*>(units.data()), static_cast<jsize>(units.size()));
}

void JStringToWide(JNIEnv* env, jstring s, WCHAR* buffer, int capacity) {
  if (s == nullptr || buffer == nullptr || capacity <= 0) return;
  // Emptied before the conversion, so a failure leaves a terminated empty text and not what the
  // buffer held before.
  buffer[0] = L'\0';
  std::wstring wide;
  if (!JStringToWideString(env, s, &wide)) return;
  // Longer text is cut to the buffer, as a fixed-size path buffer holds no more; never between
  // the two halves of a surrogate pair (where WCHAR is a UTF-16 unit).
  size_t keep = std::min(wide.size(), static_cast<size_t>(capacity - 1));
  // With a capacity of 252, a text of 300 units keeps 251; if units 250 and 251 form a pair, the
  // cut moves back and 250 are kept.
  if (keep < wide.size() && keep > 0 &&
      zel_platform::text_detail::IsHighSurrogate(static_cast<char32_t>(wide[keep - 1])) &&
      zel_platform::text_detail::IsLowSurrogate(static_cast<char32_t>(wide[keep]))) {
    --keep;
  }
  wmemcpy(buffer, wide.data(), keep);
  buffer[keep] = L'\0';
}

FilterInfoFields ReadFilterInfo(JNIEnv* env, jobject info) {
  FilterInfoFields fields;
  if (info == nullptr) return fields;
  jclass c = env->FindClass("de/tavrino/zel/DSFilterInfo");
  if (c == nullptr) {
    ClearPending(env);
    return fields;
  }
  // Every failure in here leaves the member at its default and clears the exception, so one
  // missing field does not stop the reads of the others.
  auto text = [&](const char* name, std::wstring* out) {
    jfieldID id = env->GetFieldID(c, name, "Ljava/lang/String;");
    if (id == nullptr) {
      ClearPending(env);
      return;
    }
    auto s = static_cast<jstring>(env->GetObjectField(info, id));
    if (s == nullptr) return;
    std::wstring wide;
    if (JStringToWideString(env, s, &wide)) {
      *out = wide;
    } else {
      ClearPending(env);
    }
    env->DeleteLocalRef(s);
  };
  text("name", &fields.name);
  text("path", &fields.path);
  text("preferredPin", &fields.preferredPin);
  jfieldID type = env->GetFieldID(c, "type", "I");
  if (type != nullptr) {
    fields.type = env->GetIntField(info, type);
  } else {
    ClearPending(env);
  }
  jfieldID format = env->GetFieldID(c, "preferredFormat", "I");
  if (format != nullptr) {
    fields.preferredFormat = env->GetIntField(info, format);
  } else {
    ClearPending(env);
  }
  env->DeleteLocalRef(c);
  return fields;
}

jstring WideToJString(JNIEnv* env, const WCHAR* text) {
  if (text == nullptr) return nullptr;
  // Ends at the first NUL; text with NULs inside has to go through the form with a length.
  return WideToJString(env, text, wcslen(text));
}

jstring WideToJString(JNIEnv* env, const WCHAR* text, size_t length) {
  if (text == nullptr) return nullptr;
  std::u16string utf16 = zel_platform::WideToUtf16KeepingSurrogates(text, length);
  // Tested after the conversion, because NewString receives the number of UTF-16 units, which need
  // not equal the number of wide characters.
  if (utf16.size() > static_cast<size_t>(INT32_MAX)) return nullptr;  // more than a jsize counts
  return env->NewString(reinterpret_cast<const jchar*>(utf16.data()), static_cast<jsize>(utf16.size()));
}

int AddWideStringToList(JNIEnv* env, jobject list, jmethodID addMethod, const WCHAR* text) {
  if (text == nullptr || list == nullptr || addMethod == nullptr) return 0;
  // The count includes the terminator, so "abc" gives 3 + 1 = 4. It is returned even if the String
  // could not be made or add threw; callers have to check for an exception themselves.
  int bytes = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  jstring s = WideToJString(env, text);
  if (s == nullptr) return bytes;
  env->CallBooleanMethod(list, addMethod, s);
  env->DeleteLocalRef(s);
  return bytes;
}

void CheckHr(JNIEnv* env, const char* message, HRESULT hr) {
  // Only negative codes are failures: S_FALSE, which is 1, passes without an exception.
  if (hr < 0) throwZELException(env, message, hr);
}

void throwZELException(JNIEnv* env, const char* message, HRESULT hr) {
  char text[128];
  // Cut to 127 characters if the message is long. For RPC_E_CHANGED_MODE the text reads
  // "CoInitialize Failed. hr = 0x80010106".
  snprintf(text, sizeof text, "%s hr = 0x%x", message, static_cast<unsigned>(hr));
  // Printed before the check for a pending exception, so an error that cannot be thrown still
  // shows in the output.
  fputs(text, stdout);
  fflush(stdout);
  if (env->ExceptionCheck()) return;  // one exception at a time: the first one reaches Java
  jclass c = env->FindClass("de/tavrino/zel/ZELException");
  if (c == nullptr) return;  // NoClassDefFoundError is pending instead
  env->ThrowNew(c, text);
  env->DeleteLocalRef(c);
}

int GetJavaPreference(const char* key, int defaultValue) {
  JNIEnv* env = nullptr;
  bool attached = false;
  if (GetEnvForThread(&env, &attached) != JNI_OK) return defaultValue;
  int result = defaultValue;
  jclass cls = EnvironmentClass();
  jmethodID method = PreferenceMethod();
  // Null until initMethodIDs has run, and with an exception pending no call into Java is allowed;
  // both cases answer the default.
  if (cls != nullptr && method != nullptr && !env->ExceptionCheck()) {
    jstring jkey = env->NewStringUTF(key);
    if (jkey != nullptr) {
      auto answer = static_cast<jstring>(env->CallStaticObjectMethod(cls, method, jkey));
      if (env->ExceptionCheck()) {
        env->ExceptionClear();  // a failing preference lookup falls back to the default
      } else if (answer != nullptr) {
        const char* chars = env->GetStringUTFChars(answer, nullptr);
        if (chars != nullptr) {
          // atoi reads leading digits and gives 0 for text without any: "12x" becomes 12, and
          // "abc" becomes 0, not the default.
          result = atoi(chars);
          env->ReleaseStringUTFChars(answer, chars);
        }
        env->DeleteLocalRef(answer);
      }
      // Deleted by hand because this may be a long-lived attached thread, which never returns to
      // Java to have its local references freed.
      env->DeleteLocalRef(jkey);
    }
  }
  if (attached) DetachThreadFromJvm();
  return result;
}

int ReadSinkStringField(JNIEnv* env, jobject sink, int isFileSink, const char* field, WCHAR* buffer) {
  jclass c = SinkClass(env, isFileSink);
  if (c == nullptr) {
    ClearPending(env);
    return 0;
  }
  jfieldID id = env->GetFieldID(c, field, "Ljava/lang/String;");
  // The field ID stays usable without this reference, since the sink object keeps its class
  // loaded.
  env->DeleteLocalRef(c);
  if (id == nullptr) {
    ClearPending(env);
    return 0;
  }
  auto s = static_cast<jstring>(env->GetObjectField(sink, id));
  // The buffer must hold kJavaPathChars characters, as no capacity is passed in. A null field
  // leaves it as the caller filled it, and the return value is 0 either way.
  JStringToWide(env, s, buffer, kJavaPathChars);
  if (s != nullptr) env->DeleteLocalRef(s);
  return 0;
}

int ReadSinkIntField(JNIEnv* env, jobject sink, int isFileSink, const char* field) {
  jclass c = SinkClass(env, isFileSink);
  if (c == nullptr) {
    ClearPending(env);
    return 0;
  }
  jfieldID id = env->GetFieldID(c, field, "I");
  env->DeleteLocalRef(c);
  if (id == nullptr) {
    ClearPending(env);
    return 0;
  }
  // A failed lookup also answers 0, so the caller cannot tell it from a field that holds 0.
  return env->GetIntField(sink, id);
}

int ReadSinkFilterInfoField(JNIEnv* env, jobject sink, int isFileSink, const char* field, const char* subField,
                            WCHAR* buffer, int capacity) {
  jclass c = SinkClass(env, isFileSink);
  if (c == nullptr) {
    ClearPending(env);
    return 0;
  }
  jfieldID id = env->GetFieldID(c, field, "Lde/tavrino/zel/DSFilterInfo;");
  env->DeleteLocalRef(c);
  if (id == nullptr) {
    ClearPending(env);
    return 0;
  }
  // Two steps: the sink's field gives a DSFilterInfo, and subField names a string in it. If either
  // is null the buffer keeps its content, so a caller can put its default there first.
  jobject info = env->GetObjectField(sink, id);
  if (info == nullptr) return 0;
  jclass infoClass = env->GetObjectClass(info);
  jfieldID sub = env->GetFieldID(infoClass, subField, "Ljava/lang/String;");
  env->DeleteLocalRef(infoClass);
  if (sub == nullptr) {
    ClearPending(env);
    env->DeleteLocalRef(info);
    return 0;
  }
  auto s = static_cast<jstring>(env->GetObjectField(info, sub));
  JStringToWide(env, s, buffer, capacity);
  if (s != nullptr) env->DeleteLocalRef(s);
  env->DeleteLocalRef(info);
  return 0;
}
