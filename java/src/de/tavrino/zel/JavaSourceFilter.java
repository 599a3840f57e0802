package de.tavrino.zel;

/** The Java-fed source of a {@link DSGraph}: hands it one picture after the other. */
public class JavaSourceFilter {

    static {
        DSFiltergraph.ensureLibrary();
    }

    private final DSGraph graph;

    public JavaSourceFilter(DSGraph graph) {
        this.graph = graph;
    }

    /**
     * Hands over one frame: top-down rows of the source's width, 24-bit rows padded to four
     * bytes, or 32-bit pixels as alpha, blue, green, red, which leave as blue, green, red,
     * alpha (the array holds them so afterwards). 0 while the graph is not running (nothing is
     * delivered); E_FAIL (0x80004005) when the graph has no Java-fed source or the array is
     * shorter than a frame; else the source's result (0).
     */
    public int setSourceBuffer(byte[] pixels) {
        return setSourceBuffer(graph.getHandle(), pixels);
    }

    native int setSourceBuffer(long handle, byte[] pixels);
}
