package de.tavrino.zel.testing;

import de.tavrino.zel.DSEnvironment;
import de.tavrino.zel.DSFilterInfo;
import de.tavrino.zel.DSFiltergraph;
import de.tavrino.zel.sink.FileSink;
import de.tavrino.zel.sink.NetworkSink;
import de.tavrino.zel.sink.Sink;
import de.tavrino.zel.sink.WMNetSink;
import java.util.ArrayList;
import java.util.List;

/**
 * A Java application giving a playing graph a sink, in the steps the tests take one by one:
 * find the filters by name, describe the sink, connect it, ask the network server about its
 * clients, take the sink away.
 */
public final class SinkScenarios {
    private SinkScenarios() {}

    /** The CLSID of the filter of that friendly name in the category, or "none". */
    public static String clsidOf(int category, String name) {
        List<DSFilterInfo> filters = new ArrayList<>();
        DSEnvironment.nativeGetFilters(category, filters);
        for (DSFilterInfo f : filters) {
            if (name.equals(f.name)) {
                return f.CLSID;
            }
        }
        return "none";
    }

    private static DSFilterInfo byClsid(String clsid) {
        return clsid == null ? null : new DSFilterInfo("filter", clsid);
    }

    public static int fileSink(DSFiltergraph graph, String path, String audio, String video, String mux,
            String writer, int flags) {
        FileSink sink = new FileSink(path);
        sink.audioEncoder = byClsid(audio);
        sink.videoEncoder = byClsid(video);
        sink.muxer = byClsid(mux);
        sink.writer = byClsid(writer);
        sink.flags = flags;
        return graph.connectSink(sink);
    }

    /** An HTTP server (mode 0) on port; profile null: none. */
    public static int networkSink(DSFiltergraph graph, int port, int maxClients, String profile, int flags) {
        NetworkSink sink = new NetworkSink(0);
        sink.port = port;
        sink.maxClients = maxClients;
        sink.wmProfile = profile == null ? null : new DSFilterInfo("WMProfile", profile, "none");
        sink.flags = flags;
        return graph.connectSink(sink);
    }

    /** A push to a publishing point (mode 1). */
    public static int pushSink(DSFiltergraph graph, String url, String user, String password) {
        NetworkSink sink = new NetworkSink(1);
        sink.pushServerURL = url;
        sink.userName = user;
        sink.passWord = password;
        return graph.connectSink(sink);
    }

    /** A network sink descriptor that claims a major type of its own (2: none known, 1: file). */
    public static int relabelledSink(DSFiltergraph graph, int majorType) {
        Sink sink = new NetworkSink(0);
        sink.majorType = majorType;
        return graph.connectSink(sink);
    }

    /** The names of the graph's filters. */
    public static List<String> filters(DSFiltergraph graph) {
        List<String> names = new ArrayList<>();
        graph.getFilters(names);
        return names;
    }

    public static boolean removeSink(DSFiltergraph graph) {
        return graph.removeSink();
    }

    public static int clientCount(DSFiltergraph graph) {
        return new WMNetSink(graph).getClientCount();
    }

    public static String clientAddress(DSFiltergraph graph, int index) {
        return new WMNetSink(graph).getClientAddress(index);
    }

    public static boolean addAccessEntry(DSFiltergraph graph, int type, String address, String mask) {
        return new WMNetSink(graph).addAccessEntry(type, address, mask);
    }
}
