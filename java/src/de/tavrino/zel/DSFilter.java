package de.tavrino.zel;

/**
 * One filter of a graph, addressed by the name under which it was added: its pins can be
 * disconnected, connected, rendered, its property pages shown and its connections printed.
 */
public class DSFilter {
    private final DSFiltergraph graph;
    private final String name;

    public DSFilter(DSFiltergraph graph, String name) {
        this.graph = graph;
        this.name = name;
    }

    public String getName() {
        return name;
    }

    public boolean disconnectPin(String pin) {
        return disconnectPin(graph.getHandle(), name, pin);
    }

    public boolean connectDownstream(String pin, String downstreamFilter, String downstreamPin, boolean direct) {
        return connectDownstreamPin(graph.getHandle(), name, pin, 0, downstreamFilter, downstreamPin, direct);
    }

    /** Renders the pin, or the first free output when the filter has no pin of that name. */
    public boolean renderPin(String pin) {
        return nativeRenderPin(graph.getHandle(), name, pin);
    }

    public boolean showPropertyPage() {
        return showFilterPropertyPage(graph.getHandle(), name);
    }

    /** Prints the filter's connected pins and their media types to standard output. */
    public void dump() {
        dumpFilterInGraph(graph.getHandle(), name);
    }

    native boolean disconnectPin(long handle, String filter, String pin);

    native boolean connectDownstreamPin(long handle, String filter, String pin, int unused, String downstreamFilter,
            String downstreamPin, boolean direct);

    native boolean nativeRenderPin(long handle, String filter, String pin);

    native boolean showFilterPropertyPage(long handle, String filter);

    native void dumpFilterInGraph(long handle, String filter);
}
