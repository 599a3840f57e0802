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

    /**
     * Writes the playing file out again. A path naming a Windows Media file (".asf", ".wma",
     * ".wmv") is written by the Windows Media writer: {@code video.path} holds the profile XML,
     * or {@code video.name} is "none" for the writer's default profile. Any other path gets an
     * AVI file through the video and audio compressors named by {@code video.name} and
     * {@code audio.name} ("none": the streams as they are decoded), and an audio-only extension
     * (".wav", ".mp3" ...) a WAV file. {@code preferredFormat} -2 opens the compressor's
     * property pages; for the audio compressor 0 or more selects its output format.
     *
     * Answers 0 once the export runs: graph event 104 follows when the file is complete and
     * 105 about four seconds later, when the graph plays the file again, paused at its start.
     * -1 when the chain could not be built (-106 for Windows Media); the graph then plays again.
     * A null compressor description means "none".
     */
    public int doExport(String path, DSFilterInfo video, DSFilterInfo audio) {
        return doExport(handle, path, video, audio);
    }

    /**
     * Ends a running export; the graph plays the file again, paused at its start, and
     * {@link #getLastErrorCode} answers 105. No export event follows. True also when no export
     * runs.
     */
    public boolean cancelExport() {
        return nativeCancelExport(handle);
    }

    /**
     * Puts another file with the same streams in the place of the playing one: 0 swapped, the
     * graph paused; -120 the new file's video differs (or there is no splitter to feed);
     * -11 the new file cannot be opened; -1 it could not be connected.
     */
    public int setMovieFile(String path) {
        return setMovieFile(handle, path);
    }

    native int setupDSMovie(long handle, String path, int flags);

    native int doExport(long handle, String path, DSFilterInfo video, DSFilterInfo audio);

    native boolean nativeCancelExport(long handle);

    native int setMovieFile(long handle, String path);

    native byte nativeGetMetaData(long handle, java.util.List<String> list);

    native byte nativeGetChapters(long handle, java.util.List<String> list);

    native boolean nativeSetSelection(long handle, int startMs, int endMs);

    native boolean nativeSetPlaySelection(long handle, boolean on);

    native boolean nativeSetRecue(long handle, boolean on);
}
