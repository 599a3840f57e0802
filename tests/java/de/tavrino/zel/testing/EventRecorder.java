package de.tavrino.zel.testing;

import de.tavrino.zel.DSEnvironment;
import java.util.ArrayList;
import java.util.List;

/**
 * Records the graph events the library sends to Java, in order, as "kind:code", and each whole
 * record as "kind:code:a:b" as well (mouse events carry the point in a and b). A test can make
 * the listener wait for a monitor (the gate) before it records, to hold the sending thread
 * inside a call into Java.
 */
public final class EventRecorder implements DSEnvironment.GraphEventListener {
    private static final EventRecorder INSTANCE = new EventRecorder();
    private static boolean installed;

    private final List<String> events = new ArrayList<>();
    private final List<String> records = new ArrayList<>();  // guarded by events
    private volatile Object gate;
    private volatile boolean waitingAtGate;

    private EventRecorder() {}

    public static synchronized void install() {
        if (!installed) {
            DSEnvironment.addGraphEventListener(INSTANCE);
            installed = true;
        }
        synchronized (INSTANCE.events) {
            INSTANCE.events.clear();
            INSTANCE.records.clear();
        }
    }

    public static void setGate(Object gate) {
        INSTANCE.waitingAtGate = false;
        INSTANCE.gate = gate;
    }

    public static boolean isWaitingAtGate() {
        return INSTANCE.waitingAtGate;
    }

    @Override
    public void graphEvent(long graphHandle, int kind, int code, int a, int b) {
        Object g = gate;
        if (g != null) {
            waitingAtGate = true;
            synchronized (g) {
                // Entered only once the holder lets go.
            }
        }
        synchronized (events) {
            events.add(kind + ":" + code);
            records.add(kind + ":" + code + ":" + a + ":" + b);
            events.notifyAll();
        }
    }

    /** Waits up to timeoutMs for at least n events; answers the events recorded so far. */
    public static List<String> await(int n, long timeoutMs) throws InterruptedException {
        long end = System.currentTimeMillis() + timeoutMs;
        synchronized (INSTANCE.events) {
            while (INSTANCE.events.size() < n) {
                long left = end - System.currentTimeMillis();
                if (left <= 0) {
                    break;
                }
                INSTANCE.events.wait(left);
            }
            return new ArrayList<>(INSTANCE.events);
        }
    }

    /** The whole records of the given kind recorded so far, as "kind:code:a:b". */
    public static List<String> ofKind(int kind) {
        String prefix = kind + ":";
        List<String> out = new ArrayList<>();
        synchronized (INSTANCE.events) {
            for (String r : INSTANCE.records) {
                if (r.startsWith(prefix)) {
                    out.add(r);
                }
            }
        }
        return out;
    }
}
