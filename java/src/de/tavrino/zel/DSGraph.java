package de.tavrino.zel;

/**
 * A graph the library does not build from a media file: one kept in a graph file, one that
 * Java assembles filter by filter ({@link DSFiltergraph#addFilter}, {@link DSFiltergraph#connect}
 * ...), or one fed with Java's own pictures through a {@link JavaSourceFilter}, optionally
 * written to an AVI or Windows Media file that starts with the first picture.
 */
public class DSGraph extends DSFiltergraph {

    /** Bits of the flag word of {@link #addJavaSourceFilter}. */
    public static final class SourceFlags {
        /** 32-bit pixels (alpha, blue, green, red); without it 24-bit (blue, green, red). */
        public static final int PIXELS_32 = 0x1;

        private SourceFlags() {}
    }

    /** What {@link #renderSourceToFile} answers besides errors. */
    public static final class RenderResult {
        /** An AVI file whose video waits for the first frame. */
        public static final int HELD_AVI = 2;
        /** A file written without a hold (Windows Media, or a multiplexer without one). */
        public static final int WRITTEN = 0;
        public static final int NO_SUCH_COMPRESSOR = -10;
        public static final int COMPRESSOR_NOT_INSERTED = -12;
        /** E_FAIL: an unsupported path, or no Java-fed source in this graph. */
        public static final int FAILED = 0x80004005;

        private RenderResult() {}
    }

    public DSGraph() {
        super(GraphKind.GRAPH);
    }

    /**
     * Loads a graph file and pauses it: 0; -1 when the file is no graph file or cannot be read
     * (a damaged file included); -2 when its graph gives no video output for the render flags
     * (no "Video Renderer" to take frames from, for instance).
     */
    public int setup(String path, int renderFlags) {
        return setupDSGraph(handle, path, renderFlags);
    }

    /** Starts a graph Java builds with the filter methods; finish it with {@link #finishGraph}. */
    public int initBuilder(int renderFlags) {
        return initGraphBuilder(handle, renderFlags);
    }

    /**
     * Sets up the video output of the graph Java built and pauses it: true; false when the
     * render flags keep the video renderer (0x10) or the output could not be set up.
     */
    public boolean finishGraph() {
        return initXMLGraph(handle);
    }

    /**
     * Adds the Java-fed source "ZEL_JavaSourceFilter" of the given picture size and frame rate
     * ({@link SourceFlags}): false when the source refuses them (a size below 1, a rate below
     * 1) or cannot be made. One such source exists in the process at a time: a later one, of
     * any graph, takes its place.
     */
    public boolean addJavaSourceFilter(int width, int height, float framesPerSecond, int flags) {
        return addJavaSourceFilter(handle, width, height, framesPerSecond, flags);
    }

    /** The Java-fed source of this graph, to hand it frames. */
    public JavaSourceFilter javaSourceFilter() {
        return new JavaSourceFilter(this);
    }

    /** With a reference clock (true), or as fast as the data flows (false). */
    public boolean setClocked(boolean clocked) {
        return setClocked(handle, clocked);
    }

    /**
     * Writes the Java-fed source to a file: ".avi" through AVI Mux, ".asf", ".wma", ".wmv" through
     * the Windows Media writer. {@code compressor.name} is a video compressor's name or "none"
     * (a null description is "none"); its {@code preferredFormat} -2 opens its property pages.
     * With preview the pictures are also shown in a "Video Renderer". See {@link RenderResult}.
     */
    public int renderSourceToFile(String path, DSFilterInfo compressor, boolean preview) {
        return setSourceGraphRenderFile(handle, path, compressor, preview);
    }

    native int initGraphBuilder(long handle, int flags);

    native int setupDSGraph(long handle, String path, int flags);

    native boolean initXMLGraph(long handle);

    native boolean addJavaSourceFilter(long handle, int width, int height, float framesPerSecond, int flags);

    native boolean setClocked(long handle, boolean clocked);

    native int setSourceGraphRenderFile(long handle, String path, DSFilterInfo compressor, boolean preview);
}
