package de.tavrino.zel;

/**
 * A media file or URL as a graph: plays at any rate, plays a selection, goes back to the start
 * at the end of the file (recue, on by default) or loops.
 */
public class DSMovie extends DSFiltergraph {

    /** Bits of the render-flag word of {@link #setup}. */
    public static final class RenderFlags {
        public static final int GDI_PAINT = 0x1;
        /** Frames kept for {@link DSFiltergraph#fillBuffer}. */
        public static final int BUFFER = 0x2;
        public static final int BUFFER_2 = 0x4;
        /** Buffer delivery with red and blue exchanged. */
        public static final int SWAP_RED_BLUE = 0x8;
        public static final int KEEP_VIDEO_RENDERER = 0x10;
        public static final int VMR9 = 0x20;
        public static final int CHILD_WINDOW = 0x40;
        public static final int AUDIO_DELIVERY = 0x100;
        public static final int NO_AUTO_RUN = 0x200;
        public static final int MOUSE_EVENTS = 0x400;

        private RenderFlags() {}
    }

    public DSMovie() {
        super(GraphKind.MOVIE);
    }

    /**
     * Builds the graph for a file: 0 with video, 1 audio only, -10 video not rendered, -11 the
     * file cannot be rendered, -15 audio not rendered, -17 a playlist; other values are
     * failures of the video output.
     */
    public int setup(String path, int renderFlags) {
        return setupDSMovie(handle, path, renderFlags);
    }

    public boolean setSelection(int startMs, int endMs) {
        return nativeSetSelection(handle, startMs, endMs);
    }

    public boolean setPlaySelection(boolean on) {
        return nativeSetPlaySelection(handle, on);
    }

    public boolean setRecue(boolean on) {
        return nativeSetRecue(handle, on);
    }

    /**
     * Adds the file's tags to the list as strings, in file order: a name, then its value (a
     * Matroska tag's target adds "Target track" and the track UID). Some strings end in the
     * marker "|", as the container's reader writes it. Returns 1, whatever was found; -1 (all
     * bits set) once the native graph has been deleted.
     */
    public byte getMetaData(java.util.List<String> list) {
        return nativeGetMetaData(handle, list);
    }

    /**
     * Adds the chapter list of an MP4/QuickTime or Matroska file to the list: for each chapter
     * its start in milliseconds, then its title. Returns 1, whatever was found; -1 (all bits
     * set) once the native graph has been deleted.
     */
    public byte getChapters(java.util.List<String> list) {
        return nativeGetChapters(handle, list);
    }

    /** The texts of the compressor that {@link #getEncoderCaps} asked last. */
    public String encoderVersion;
    public String encoderDescription;

    /** Called by getEncoderCaps with the compressor's version and description texts. */
    public void encoderInfo(String version, String description) {
        encoderVersion = version;
        encoderDescription = description;
    }

    /**
     * Fills caps with the named video compressor's {key-frame rate, P frames per key frame,
     * quality} and calls {@link #encoderInfo}: 0; -1 when there is no such compressor.
     */
    public native int getEncoderCaps(String name, int[] caps);

    native int setupDSMovie(long handle, String path, int flags);

    native byte nativeGetMetaData(long handle, java.util.List<String> list);

    native byte nativeGetChapters(long handle, java.util.List<String> list);

    native boolean nativeSetSelection(long handle, int startMs, int endMs);

    native boolean nativeSetPlaySelection(long handle, boolean on);

    native boolean nativeSetRecue(long handle, boolean on);
}
