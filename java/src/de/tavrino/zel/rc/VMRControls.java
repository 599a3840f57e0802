package de.tavrino.zel.rc;

import de.tavrino.zel.DSFilterInfo;
import de.tavrino.zel.DSFiltergraph;

/**
 * The mixing controls of a graph in VMR9 mode: further sources on the renderer's inputs, alpha,
 * z-order, place and colour controls per stream, and an alpha-blended bitmap layer. Streams 0
 * to n - 1 are the renderer's inputs; stream n (4 unless the preference "VMR_Inputs" asked for
 * more) is the bitmap layer. Use it after the graph has been bound to its window.
 */
public class VMRControls {
    /** Operations of {@link #control}. */
    public static final int ALPHA = 1;
    public static final int Z_ORDER = 2;
    public static final int OUTPUT_RECT = 4;
    public static final int COLOUR = 8;
    /** Shows the renderer's property pages. */
    public static final int PROPERTY_PAGES = -1;

    /** Selectors of the colour controls ({@link #COLOUR}). */
    public static final int CONTRAST = 0;
    public static final int BRIGHTNESS = 1;
    public static final int HUE = 2;
    public static final int SATURATION = 4;

    /** The element of an overlay description that asks for new pixels of the layer in place. */
    public static final int UPDATE = 0x10000;

    private final DSFiltergraph graph;

    public VMRControls(DSFiltergraph graph) {
        this.graph = graph;
    }

    /**
     * Fills ranges (16 floats: minimum, maximum, default, step of contrast, brightness, hue and
     * saturation) and answers a non-negative number, or -1 outside VMR9 mode.
     */
    public long colourRanges(float[] ranges) {
        return setupVMRControls(graph.getHandle(), ranges);
    }

    /** Mixes a media file into an input; -1 takes the first free one. */
    public boolean addFile(String path, int stream) {
        return addVMRFileSource(graph.getHandle(), path, stream, 0);
    }

    /** Mixes a video capture device into an input; a filter whose path is "none" frees the input. */
    public boolean addDevice(DSFilterInfo device, int stream) {
        return addVMRFilterSource(graph.getHandle(), device, stream, 0);
    }

    /** Moves the other graph's video (and sound) into this graph's free inputs. */
    public boolean addGraph(DSFiltergraph other) {
        return addVMRGraphSource(graph.getHandle(), other.getHandle(), -1, 0);
    }

    /** One control operation: {stream, percent}, {stream, z}, {stream, x, y, width, height}, {stream, selector, thousandths}. */
    public boolean control(int op, int[] values) {
        return controlRenderer(graph.getHandle(), op, values);
    }

    /**
     * Sets the bitmap layer: width x height pixels of four bytes, rows top-down; dims[2] and
     * dims[3] are the size, dims[0] == {@link #UPDATE} replaces the pixels of the layer in place.
     * colourKey (0xRRGGBB) is transparent, -1 keys nothing. Null pixels turn the key to black.
     */
    public boolean setBitmap(byte[] pixels, int[] dims, int colourKey, float alpha) {
        return renderAlphaBitmap(graph.getHandle(), pixels, dims, colourKey, alpha);
    }

    /** Moves and fades the bitmap layer (pixels of the video area). */
    public boolean moveBitmap(float x, float y, float width, float height, int colourKey, float alpha) {
        return animateImageOverlay(graph.getHandle(), x, y, width, height, colourKey, alpha);
    }

    native long setupVMRControls(long handle, float[] ranges);

    native boolean addVMRFileSource(long handle, String path, int stream, int unused);

    native boolean addVMRFilterSource(long handle, DSFilterInfo info, int stream, int unused);

    native boolean addVMRGraphSource(long handle, long otherGraph, int stream, int unused);

    native boolean controlRenderer(long handle, int op, int[] values);

    native boolean renderAlphaBitmap(long handle, byte[] pixels, int[] dims, int colourKey, float alpha);

    native boolean animateImageOverlay(long handle, float x, float y, float width, float height, int colourKey,
            float alpha);
}
