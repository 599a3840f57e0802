package de.tavrino.zel;

/** A plain render of a media file by the graph manager, for trying files and render flags. */
public class DSTest extends DSFiltergraph {

    public DSTest() {
        super(GraphKind.TEST);
    }

    /**
     * Renders the file with the usual video output and audio delivery of the render flags:
     * 1 audio only, 0 with video, -11 the file cannot be rendered.
     */
    public int setup(String path, int renderFlags) {
        return setupDSTest(handle, path, renderFlags);
    }

    native int setupDSTest(long handle, String path, int flags);
}
