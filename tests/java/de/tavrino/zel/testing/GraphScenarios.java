package de.tavrino.zel.testing;

import de.tavrino.zel.DSFilterInfo;
import de.tavrino.zel.DSFiltergraph;
import de.tavrino.zel.DSGraph;
import de.tavrino.zel.DSTest;
import de.tavrino.zel.JavaSourceFilter;

/**
 * A Java application using graph files, graphs it builds itself, the Java-fed source and the
 * test graph, in the steps the tests take one by one.
 */
public final class GraphScenarios {
    private GraphScenarios() {}

    public static DSGraph graph() {
        DSGraph graph = new DSGraph();
        graph.initialize(0);
        return graph;
    }

    public static DSTest testGraph() {
        DSTest graph = new DSTest();
        graph.initialize(0);
        return graph;
    }

    /** A Java-fed source of that size at that rate, in a new graph; null when refused. */
    public static DSGraph fed(int width, int height, float fps, int flags) {
        DSGraph graph = graph();
        graph.initBuilder(0);
        if (!graph.addJavaSourceFilter(width, height, fps, flags)) {
            close(graph);
            return null;
        }
        return graph;
    }

    public static int render(DSGraph graph, String path, String compressor, int preferredFormat, boolean preview) {
        DSFilterInfo info = null;
        if (compressor != null) {
            info = new DSFilterInfo(compressor, "none", "none");
            info.preferredFormat = preferredFormat;
        }
        return graph.renderSourceToFile(path, info, preview);
    }

    public static int feed(DSGraph graph, byte[] pixels) {
        JavaSourceFilter source = graph.javaSourceFilter();
        return source.setSourceBuffer(pixels);
    }

    /**
     * Runs the graph until fillBuffer hands over a frame (width x height x 3 bytes, BGR rows
     * top-down) or timeoutMs passes: the frame, or null.
     */
    public static byte[] firstFrame(DSFiltergraph graph, long timeoutMs) throws InterruptedException {
        if (graph.start() < 0) {
            return null;
        }
        int[] format = graph.getFormat();
        if (format[0] <= 0) {
            return null;
        }
        byte[] frame = new byte[format[0] * Math.abs(format[1]) * 3];
        long end = System.currentTimeMillis() + timeoutMs;
        while (System.currentTimeMillis() < end) {
            if (graph.fillBuffer(frame) > 0) {
                return frame;
            }
            Thread.sleep(2);
        }
        return null;
    }

    /**
     * Runs the graph until readAudio hands over a sample or timeoutMs passes: its bytes, or what
     * readAudio answered last (-1 without audio delivery).
     */
    public static int firstAudio(DSFiltergraph graph, long timeoutMs) throws InterruptedException {
        if (graph.start() < 0) {
            return 0;
        }
        byte[] sound = new byte[1 << 20];
        long end = System.currentTimeMillis() + timeoutMs;
        int n = 0;
        while (System.currentTimeMillis() < end) {
            n = graph.readAudio(sound);
            if (n > 0) {
                return n;
            }
            Thread.sleep(2);
        }
        return n;
    }

    /** Tears down and then deletes the native object: the teardown runs twice. */
    public static void close(DSFiltergraph graph) {
        graph.release();
        graph.dispose();
    }
}
