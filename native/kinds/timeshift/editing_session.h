// editing_session.h — CDVREditingSession: joins whole stream-buffer recordings, or spans of
// them, into a new recording through the stream buffer's recording composer.
//
// Ownership: made by sbe.DVREditingSession.createSession, whose session handle is the object's
// address; deleted by its close native, which Java calls once. The composer reference is the
// session's own.
//
// Threads: the Java thread that calls the natives. The composer serialises its own calls, so
// two Java threads may append at once; Java must not use the handle after close.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <sbe.h>

class CDVREditingSession {
 public:
  // The new recording `target` takes its streams from the recording `templateRecording`.
  CDVREditingSession(const WCHAR* target, const WCHAR* templateRecording);
  ~CDVREditingSession();
  CDVREditingSession(const CDVREditingSession&) = delete;
  CDVREditingSession& operator=(const CDVREditingSession&) = delete;

  // The whole recording, or the span from startMs to stopMs of it (see the rule in the .cpp).
  HRESULT append(const WCHAR* recording, int startMs, int stopMs);
  // Milliseconds of the new recording so far (whole seconds, as the composer counts them).
  int getCurrentLength();
  // Finishes the new recording and lets the composer go.
  HRESULT close();

  // Null when the composer could not be made: every operation then fails.
  IStreamBufferRecComp* recordingComposer = nullptr;
};
