package de.tavrino.zel.sbe;

import de.tavrino.zel.BDAChannelInfo;
import de.tavrino.zel.DSStreamBufferGraph;

/**
 * A digital-TV tuner as the source of a stream-buffer graph. Once the graph is set up with it,
 * {@link #tuneToChannel} tunes the graph's tuner.
 */
public class StreamBufferBDASource extends StreamBufferSource {

    static {
        try {
            // The natives are in the library the graph classes load.
            Class.forName("de.tavrino.zel.DSFiltergraph", true, StreamBufferBDASource.class.getClassLoader());
        } catch (ClassNotFoundException e) {
            throw new ExceptionInInitializerError(e);
        }
    }

    private DSStreamBufferGraph graph;

    public StreamBufferBDASource() {
        super(TUNER, null, null, 0);
    }

    /** The graph whose tuner {@link #tuneToChannel} tunes; {@link DSStreamBufferGraph#setup} sets it. */
    public void attach(DSStreamBufferGraph graph) {
        this.graph = graph;
    }

    /** Tunes to a service: true when the tuner took the request. */
    public boolean tuneToChannel(BDAChannelInfo channel) {
        long chain = graph != null ? graph.nativeDevicePointer(0) : 0;
        return tuneToChannel(chain, channel);
    }

    native boolean tuneToChannel(long chain, BDAChannelInfo channel);
}
