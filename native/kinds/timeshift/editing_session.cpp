// The editing session of stream-buffer recordings (see editing_session.h), and the natives of
// sbe.DVREditingSession. A null session handle answers -1 (ints) or does nothing.
#include "kinds/timeshift/editing_session.h"

#include <jni.h>

#include <climits>
#include <new>

#include "bridge/handles.h"
#include "bridge/jni_helpers.h"
#include "graph/debug.h"
#include "graph/filtergraph.h"

CDVREditingSession::CDVREditingSession(const WCHAR* target, const WCHAR* templateRecording) {
  // The composer is an apartment object of the calling thread, which stays initialised.
  CoInitialize(nullptr);
  HRESULT hr = CoCreateInstance(CLSID_StreamBufferComposeRecording, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IStreamBufferRecComp, reinterpret_cast<void**>(&recordingComposer));
  if (FAILED(hr)) {
    // A null composer keeps the session object usable as a handle: append and close then answer
    // E_FAIL and getCurrentLength answers 0.
    recordingComposer = nullptr;
    DebugLine("SBE: no recording composer");
  }
  AlwaysPrintW(target);
  AlwaysPrintW(templateRecording);
  if (recordingComposer != nullptr) {
    hr = recordingComposer->Initialize(target, templateRecording);
    if (FAILED(hr)) DebugLine("SBE: the composer refused the target or the template");
  }
}

// Releases only what close() has not, since close() nulls the pointer. Deleting a session without
// close() drops the composer without calling its Close.
CDVREditingSession::~CDVREditingSession() {
  if (recordingComposer != nullptr) recordingComposer->Release();
}

HRESULT CDVREditingSession::append(const WCHAR* recording, int startMs, int stopMs) {
  if (recordingComposer == nullptr) return E_FAIL;
  // A start before the recording's beginning is its beginning.
  if (startMs < 0) startMs = 0;
  // An empty or reversed range means the whole recording: (0, 0) and (5000, 2000) both append all
  // of it. The clamp above has to come first, so that (-500, 0) counts as empty too.
  if (stopMs <= startMs) return recordingComposer->Append(recording);
  // AppendEx takes 100-nanosecond units, so 1500 ms has to arrive as 15,000,000.
  return recordingComposer->AppendEx(recording, MsToUnits(startMs), MsToUnits(stopMs));
}

int CDVREditingSession::getCurrentLength() {
  if (recordingComposer == nullptr) return 0;
  DWORD seconds = 0;
  if (FAILED(recordingComposer->GetCurrentLength(&seconds))) return 0;
  // Widened before multiplying, as a 32-bit product could wrap. 2,147,484 seconds already make
  // 2,147,484,000 ms, just above INT_MAX (2,147,483,647), and are answered as INT_MAX.
  const LONGLONG ms = static_cast<LONGLONG>(seconds) * 1000;
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

HRESULT CDVREditingSession::close() {
  if (recordingComposer == nullptr) return E_FAIL;
  HRESULT hr = recordingComposer->Close();
  // Released whatever Close answered. With the pointer nulled, a second close() gets E_FAIL and
  // the destructor does not release again.
  recordingComposer->Release();
  recordingComposer = nullptr;
  return hr;
}

extern "C" {

JNIEXPORT jlong JNICALL Java_de_tavrino_zel_sbe_DVREditingSession_createSession(JNIEnv* env, jobject, jstring target,
                                                                                jstring templateRecording) {
  WCHAR wideTarget[kJavaPathChars] = {};
  WCHAR wideTemplate[kJavaPathChars] = {};
  JStringToWide(env, target, wideTarget, kJavaPathChars);
  JStringToWide(env, templateRecording, wideTemplate, kJavaPathChars);
  // With nothrow, a failed allocation gives a null pointer instead of a C++ exception running into
  // the JVM. A composer that could not be created still yields a session.
  auto* session = new (std::nothrow) CDVREditingSession(wideTarget, wideTemplate);
  return ToHandle(session);
}

JNIEXPORT jint JNICALL Java_de_tavrino_zel_sbe_DVREditingSession_nativeAppend(JNIEnv* env, jobject, jlong handle,
                                                                              jstring recording, jint startMs,
                                                                              jint stopMs) {
  auto* session = HandleTo<CDVREditingSession>(handle);
  if (session == nullptr) return -1;
  WCHAR wideRecording[kJavaPathChars] = {};
  JStringToWide(env, recording, wideRecording, kJavaPathChars);
  // Whether the composer took the recording is not Java's business.
  session->append(wideRecording, startMs, stopMs);
  return 0;
}

JNIEXPORT jint JNICALL Java_de_tavrino_zel_sbe_DVREditingSession_nativeGetCurrentLength(JNIEnv*, jobject,
                                                                                        jlong handle) {
  auto* session = HandleTo<CDVREditingSession>(handle);
  if (session == nullptr) return -1;
  return session->getCurrentLength();
}

JNIEXPORT void JNICALL Java_de_tavrino_zel_sbe_DVREditingSession_close(JNIEnv*, jobject, jlong handle) {
  auto* session = HandleTo<CDVREditingSession>(handle);
  if (session == nullptr) return;
  // Comes before the delete because the destructor only releases the composer. The handle is dead
  // afterwards, and the natives test only for null, so Java must not pass it again.
  session->close();
  delete session;
}

}  // extern "C"
