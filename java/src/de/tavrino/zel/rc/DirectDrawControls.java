package de.tavrino.zel.rc;

import de.tavrino.zel.DSFiltergraph;

/**
 * The DirectDraw painter of a graph in paint mode: a colour-keyed bitmap laid over the video in
 * the graph's component, and the places of the video, the bitmap and the whole picture.
 */
public class DirectDrawControls {
    /** The operation of {@link #place}. */
    public static final int RECTS = 4;
    /** What {@link #place} moves: values[0]. */
    public static final int VIDEO = 0;
    public static final int OVERLAY = 1;
    public static final int PICTURE = 2;

    private final DSFiltergraph graph;

    public DirectDrawControls(DSFiltergraph graph) {
        this.graph = graph;
    }

    /**
     * Lays pixels over the video (width x height pixels of four bytes, rows top-down; dims[2]
     * and dims[3] the size, dims[6] and dims[7] the part drawn); colourKey 0xRRGGBB shows the
     * video through, 0xFFF6ED keys nothing. Null pixels take the bitmap away.
     */
    public boolean setOverlay(byte[] pixels, int[] dims, int colourKey) {
        return nativeSetOverlay(graph.getHandle(), graph, pixels, dims, colourKey, 0, 1.0f, 0);
    }

    /** {what, x, y, right, bottom} for {@link #VIDEO} and {@link #OVERLAY}; {PICTURE, dx, dy, width, height}. */
    public boolean place(int[] values) {
        return controlRenderer(graph.getHandle(), RECTS, values);
    }

    native boolean nativeSetOverlay(long handle, Object component, byte[] pixels, int[] dims, int colourKey,
            int unused1, float alpha, int unused2);

    native boolean controlRenderer(long handle, int op, int[] values);
}
