package de.tavrino.zel;

import java.util.Map;
import java.util.concurrent.ConcurrentHashMap;
import java.util.concurrent.CopyOnWriteArrayList;

/**
 * The library's way into Java: preferences it asks for by name, and the callback through
 * which every graph event (and mouse event) arrives. The library calls both static methods
 * below from its own threads; listeners therefore run on native threads.
 */
public final class DSEnvironment {

    /** Receives the events of the graphs: the graph handle and {kind, code, a, b}. */
    public interface GraphEventListener {
        void graphEvent(long graphHandle, int kind, int code, int a, int b);
    }

    private static final Map<String, String> preferences = new ConcurrentHashMap<>();
    private static final CopyOnWriteArrayList<GraphEventListener> listeners = new CopyOnWriteArrayList<>();

    private DSEnvironment() {}

    /** Sets a preference the library reads as an integer (e.g. "VMR_Inputs"); null removes it. */
    public static void setPreference(String key, String value) {
        if (value == null) {
            preferences.remove(key);
        } else {
            preferences.put(key, value);
        }
    }

    /** Called by the library: the preference's text, or null when it is not set. */
    public static String getJavaPreference(String key) {
        return key == null ? null : preferences.get(key);
    }

    public static void addGraphEventListener(GraphEventListener l) {
        listeners.add(l);
    }

    public static void removeGraphEventListener(GraphEventListener l) {
        listeners.remove(l);
    }

    /** Called by the library for every graph and mouse event. */
    public static void nativeCallback(long graphHandle, int[] event) {
        if (event == null || event.length < 4) {
            return;
        }
        for (GraphEventListener l : listeners) {
            l.graphEvent(graphHandle, event[0], event[1], event[2], event[3]);
        }
    }
}
