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

    static {
        DSFiltergraph.ensureLibrary();
    }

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

    /** Filter category codes of {@link #nativeGetFilters}. */
    public static final class FilterCategory {
        public static final int AUDIO_INPUT_DEVICE = 0;
        public static final int AUDIO_COMPRESSOR = 1;
        public static final int AUDIO_RENDERER = 2;
        public static final int DEVICE_CONTROL = 3;
        public static final int LEGACY_FILTER = 4;
        public static final int TRANSMIT = 5;
        public static final int MIDI_RENDERER = 6;
        public static final int VIDEO_INPUT_DEVICE = 7;
        public static final int VIDEO_COMPRESSOR = 8;
        public static final int NONE = 19;

        private FilterCategory() {}
    }

    /** Adds a DSFilterInfo to the list for every filter of the category: 0, or the HRESULT of a missing device enumerator. */
    public static native int nativeGetFilters(int category, java.util.List<DSFilterInfo> list);

    /** The video (kind 0) or audio compressors; null when there are none. */
    public static native DSFilterInfo[] nativeGetEncoderInfos(int kind);

    /**
     * Adds the output formats of the named audio compressor that fit the limits {sample rate,
     * maximum bits per sample, minimum channels} to the list as texts.
     */
    public static native int nativeGetAudioEncoderCaps(String name, int[] limits, java.util.List<String> list);
}
