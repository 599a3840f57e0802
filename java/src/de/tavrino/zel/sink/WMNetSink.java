package de.tavrino.zel.sink;

import de.tavrino.zel.DSFiltergraph;

/**
 * The process-wide Windows Media network server of the last network sink: its clients and its
 * access lists. The graph only has to exist; the server is the one of whichever graph made it.
 */
public class WMNetSink {
    /** An address the server serves; with a non-empty include list only those are served. */
    public static final int INCLUDE = 1;
    /** An address the server refuses. */
    public static final int EXCLUDE = 2;
    /** Empties both lists. */
    public static final int CLEAR = -1;

    private final DSFiltergraph graph;

    public WMNetSink(DSFiltergraph graph) {
        this.graph = graph;
    }

    /**
     * Adds an entry (dotted address and mask) to the include list (odd type) or the exclude list
     * (even type), or empties both (negative type); false when it fails or there is no server.
     */
    public boolean addAccessEntry(int type, String address, String mask) {
        return nativeAddAccessEntry(graph.getHandle(), type, address, mask);
    }

    /** Connected clients; -1 without a server. */
    public int getClientCount() {
        return nativeGetClientCount(graph.getHandle());
    }

    /** "address:port" of a client, the address as a signed 32-bit number; null for none. */
    public String getClientAddress(int index) {
        return nativeGetClientAddress(graph.getHandle(), index);
    }

    native boolean nativeAddAccessEntry(long handle, int type, String address, String mask);

    native int nativeGetClientCount(long handle);

    native String nativeGetClientAddress(long handle, int index);
}
