package de.tavrino.zel.sbe;

/**
 * Joins stream-buffer recordings, whole or in spans, into a new recording. The new recording
 * takes its streams from a template recording; every recording appended must have the same
 * streams. The pieces follow each other in the order they are appended.
 */
public class DVREditingSession {
    static {
        System.loadLibrary("zel");
    }

    /** The native session; 0 when none could be made, and after {@link #close}. */
    private long handle;

    /** Starts the new recording target with the streams of templateRecording. */
    public DVREditingSession(String target, String templateRecording) {
        handle = createSession(target, templateRecording);
    }

    public long getHandle() {
        return handle;
    }

    /**
     * Appends the span from startMs to stopMs of a recording; the whole recording when stopMs
     * is not later than startMs (both 0, for instance). A start below 0 is the recording's
     * beginning. 0 (-1 after close).
     */
    public int append(String recording, int startMs, int stopMs) {
        return nativeAppend(handle, recording, startMs, stopMs);
    }

    /** The length of the new recording so far in milliseconds, in whole seconds. */
    public int getCurrentLength() {
        return nativeGetCurrentLength(handle);
    }

    /** Finishes the new recording and frees the session. */
    public void close() {
        long h = handle;
        handle = 0;
        close(h);
    }

    native long createSession(String target, String templateRecording);

    native int nativeAppend(long handle, String recording, int startMs, int stopMs);

    native int nativeGetCurrentLength(long handle);

    native void close(long handle);
}
