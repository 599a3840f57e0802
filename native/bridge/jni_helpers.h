// jni_helpers.h — the one small set of JNI helpers every native uses.
//
// Process-wide state (written once at load or by DSFiltergraph.initMethodIDs, read without a
// lock afterwards): the Java VM, the global reference to de.tavrino.zel.DSEnvironment and the
// IDs of its static methods getJavaPreference and nativeCallback. Any thread may call these
// helpers; each takes the JNIEnv of the calling thread where it needs one.
#pragma once

#include <jni.h>
#include <windows.h>

#include <string>

// Capacity of the wide buffers that strings from Java are converted into.
constexpr int kJavaPathChars = MAX_PATH;

// Gets the calling thread's JNIEnv, attaching the thread when the VM does not know it.
// *attached is true when this call attached it; the caller then calls DetachThreadFromJvm.
// Returns 0 with a usable JNIEnv, else the failing JNI result.
jint GetEnvForThread(JNIEnv** env, bool* attached);
void DetachThreadFromJvm();

// s in the ANSI code page (what the A functions read; UTF-8 here) as a new NUL-terminated byte
// string the caller frees with free(); null on failure (an exception may be pending).
char* JStringToChars(JNIEnv* env, jstring s);

// s as wide text, from its UTF-16 unit for unit (no detour through a byte encoding, which on
// Windows would lose what the ANSI code page lacks): an unpaired surrogate stays, so the text
// comes back to Java as it went (zel_text.h); embedded NULs are kept. False for a null s or
// when the VM fails (an exception is then pending).
bool JStringToWideString(JNIEnv* env, jstring s, std::wstring* out);

// Bytes that are no UTF-16 text (a registry value's binary data) as a Java String, read as
// NewStringUTF reads bytes: UTF-8 in which an encoded surrogate stands for itself; invalid
// bytes read as U+FFFD, so no byte sequence can upset the VM.
jstring Wtf8ToJString(JNIEnv* env, const char* text, size_t length);

// Copies s as wide text into buffer (capacity characters, NUL-terminated, longer text cut).
// A null s leaves the buffer untouched; a failed conversion leaves it empty.
void JStringToWide(JNIEnv* env, jstring s, WCHAR* buffer, int capacity);

// The fields of a de.tavrino.zel.DSFilterInfo that the setup natives read, looked up by name
// on every call. A null object, or a null string field, reads as "none"; a null object's
// preferredFormat as -1.
struct FilterInfoFields {
  std::wstring name = L"none";
  std::wstring path = L"none";
  int preferredFormat = -1;
  std::wstring preferredPin = L"none";
  int type = 0;  // 1 for an audio capture device
};
FilterInfoFields ReadFilterInfo(JNIEnv* env, jobject info);

// A Java String built from wide text (as UTF-16, so non-ASCII text survives, unpaired
// surrogates included); null on failure. The second form takes `length` elements, NULs inside
// included.
jstring WideToJString(JNIEnv* env, const WCHAR* text);
jstring WideToJString(JNIEnv* env, const WCHAR* text, size_t length);

// Adds text to a java.util.List through its add method; returns the byte count of the text.
int AddWideStringToList(JNIEnv* env, jobject list, jmethodID addMethod, const WCHAR* text);

// Throws de.tavrino.zel.ZELException "<message> hr = 0x<hr>" (and prints it) when hr < 0.
void CheckHr(JNIEnv* env, const char* message, HRESULT hr);
void throwZELException(JNIEnv* env, const char* message, HRESULT hr);

// Asks DSEnvironment.getJavaPreference for key and reads the answer as an int (atoi);
// defaultValue when Java cannot be asked or answers null.
int GetJavaPreference(const char* key, int defaultValue);

// Readers of the sink descriptors' fields (de.tavrino.zel.sink.FileSink / NetworkSink).
int ReadSinkStringField(JNIEnv* env, jobject sink, int isFileSink, const char* field, WCHAR* buffer);
int ReadSinkIntField(JNIEnv* env, jobject sink, int isFileSink, const char* field);
int ReadSinkFilterInfoField(JNIEnv* env, jobject sink, int isFileSink, const char* field, const char* subField,
                            WCHAR* buffer, int capacity);

// The cached DSEnvironment class and its static methods (null until initMethodIDs).
jclass EnvironmentClass();
jmethodID CallbackMethod();
jmethodID PreferenceMethod();
