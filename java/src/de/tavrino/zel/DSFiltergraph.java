package de.tavrino.zel;

import java.awt.Canvas;

/**
 * The Java peer of one native filter graph. Every graph kind derives from this class; the
 * native object is created by {@link #initInstance} and addressed by its handle, the native
 * object's address as a long. A handle of 0 means "no graph": every native then answers its
 * fixed default. The class is an AWT component because the library paints video into it.
 */
public class DSFiltergraph extends Canvas {

    /** Graph kinds, the argument of {@link #initInstance}. */
    public static final class GraphKind {
        public static final int MOVIE = 0;
        public static final int DVD = 1;
        public static final int GRAPH = 2;
        public static final int DVCAM = 3;
        public static final int CAPTURE = 4;
        public static final int STREAM_BUFFER = 5;
        public static final int BDA = 6;
        public static final int TEST = 23;

        private GraphKind() {}
    }

    /** Bits of the flag word of {@link #initializeGraph}. */
    public static final class InitFlags {
        public static final int DEBUG = 1;
        /** No effect: a graph enters the Running Object Table only through addGraphToRot. */
        public static final int ROT = 8;
        public static final int LOG = 16;

        private InitFlags() {}
    }

    /** Values of {@link #getLastErrorCode}. */
    public static final class GraphStatusCode {
        public static final int NONE = -1;
        public static final int DEVICE_LOST = 50;
        public static final int DEVICE_BACK = 51;
        public static final int EXPORT_CANCELLED = 105;
        public static final int REFERENCE_RECORDING_STOPPED = 501;

        private GraphStatusCode() {}
    }

    static {
        System.loadLibrary("zel");
        initMethodIDs();
    }

    /** Makes sure the library is loaded: classes with natives of their own call it first. */
    static void ensureLibrary() {
        // Running the static initialiser above is the whole work.
    }

    /** The native graph object; 0 when there is none (never created or deleted). */
    protected long handle;

    /** Creates the Java graph object and its native object of the given kind. */
    public DSFiltergraph(int kind) {
        handle = initInstance(kind);
        // The library finds the graph to paint through the component's name.
        setName("0x" + Long.toHexString(handle));
    }

    /** Paints the current frame (paint and GDI modes); the other modes draw by themselves. */
    @Override
    public void paint(java.awt.Graphics g) {
        doPaint(0);
    }

    /** Paints without clearing first: the video covers the component. */
    @Override
    public void update(java.awt.Graphics g) {
        paint(g);
    }

    public long getHandle() {
        return handle;
    }

    /** Initialises COM and the graph manager on the calling thread; see {@link InitFlags}. */
    public boolean initialize(int flags) {
        return initializeGraph(handle, flags);
    }

    public boolean addToRot() {
        return addGraphToRot(handle);
    }

    public int lastErrorCode() {
        return getLastErrorCode(handle);
    }

    public long nativeDevicePointer(int which) {
        return getNativeDevicePointer(handle, which);
    }

    /** Tears the graph down; the native object stays until {@link #dispose}. */
    public boolean release() {
        return releaseGraph(handle);
    }

    /** Tears the graph down and deletes the native object. */
    public void dispose() {
        long h = handle;
        handle = 0;
        releaseDS(h);
    }

    /**
     * Starts the graph: running at normal rate (unless the render flags hold it back), events
     * flowing. 0, or -1 when the graph cannot run (it then stands where it was).
     */
    public int start() {
        return startDS(handle);
    }

    public void stop() {
        stopDS(handle);
    }

    /** A {@link TransportCommand} with its arguments; see the command for the positions read. */
    public int transport(int command, int[] args) {
        return handleMovieTransport(handle, args, command);
    }

    /** Plays at a rate (1.0 normal, 0.0 pauses); -1 when the graph cannot run or pause. */
    public int play(float rate) {
        return transport(TransportCommand.RATE, new int[] {Math.round(rate * 1000), 0, 0, 0, 0, 0, 0, 0});
    }

    /** Steps frames forwards (positive) or backwards. */
    public int stepFrames(int frames) {
        return transport(TransportCommand.STEP, new int[] {0, 0, 0, 0, frames, 0, 0, 0});
    }

    public int getTime() {
        return nativeGetTime(handle);
    }

    public void setTime(int ms) {
        nativeSetTime(handle, ms);
    }

    public float getRate() {
        return nativeGetRate(handle);
    }

    public float getFrameRate() {
        return nativeGetFrameRate(handle);
    }

    public float getEffectiveFrameRate() {
        return nativeGetEffectiveFrameRate(handle);
    }

    public void setLooping(boolean on) {
        nativeSetLooping(handle, on);
    }

    /**
     * Copies the current frame (BGR, or RGB with red and blue exchanged) into buffer, which
     * holds width x height x 3 bytes (see {@link #getFormat}). 0 when no new frame came, -1 when
     * nothing could be copied, else the position in milliseconds (the byte count for capture
     * and DV graphs).
     */
    public int fillBuffer(byte[] buffer) {
        return fillBuffer(handle, buffer, 0, 0);
    }

    /** {width, height, bit count, image size, -, aspect x, aspect y} of the delivered frames. */
    public int[] getFormat() {
        int[] info = new int[7];
        getFormatInfo(handle, info);
        return info;
    }

    public int bufferSize() {
        return getBufferSize(handle);
    }

    public void setDestinationRect(int x, int y, int width, int height) {
        setDestRect(handle, x, y, width, height, 0, 0);
    }

    /** Delivers the frame at the current position again. */
    public void redeliver() {
        update(handle);
    }

    public long[] movieInfo() {
        long[] info = new long[8];
        getMovieInfo(handle, info);
        return info;
    }

    /**
     * Copies the next audio sample into buffer: the byte count, 0 when none could be had
     * (nothing buffered, not running, torn down while waiting), the size needed when buffer is
     * too small, -1 without audio delivery.
     */
    public int readAudio(byte[] buffer) {
        return readAudio(handle, buffer, buffer.length);
    }

    public int audioBufferSize() {
        return getAudioBufferSize(handle);
    }

    /** {format tag, channels, sample rate, bytes per second, block align, bits, extra size}. */
    public int[] audioFormat() {
        int[] format = new int[7];
        getAudioFormat(handle, format);
        return format;
    }

    /** Sets the volume in hundredths of a decibel (0 full, -10000 silent); answers the volume now set. */
    public int setVolume(int volume) {
        return nativeSetVolume(handle, volume);
    }

    public long getVolume() {
        return nativeGetVolume(handle);
    }

    /**
     * Gives the playing graph a file sink or a network sink (see {@link de.tavrino.zel.sink.Sink});
     * answers the HRESULT of the connection (0 also for a sink of no known type).
     */
    public int connectSink(de.tavrino.zel.sink.Sink sink) {
        return nativeConnectSink(handle, sink);
    }

    /** Takes the sink away and puts the graph's own rendering back; false without a sink. */
    public boolean removeSink() {
        return nativeRemoveSink(handle);
    }

    /** Loads the AWT native interface from the library at path, before any video is bound to a window. */
    public static boolean loadAwt(String path) {
        return initJAWT(path);
    }

    /**
     * Binds the video to this component's window (child-window and VMR9 modes) and runs the
     * graph unless the render flags hold it back; -1 when the component has no drawing surface.
     */
    public int bindToWindow(String title, int fallbackWidth, int fallbackHeight) {
        return setupVMR(handle, title, fallbackWidth, fallbackHeight);
    }

    public void goFullScreen(java.awt.Component component) {
        nativeGoFullScreen(handle, component);
    }

    public void leaveFullScreen(java.awt.Component component) {
        nativeLeaveFullScreen(handle, component);
    }

    public boolean hasAudioStream() {
        return hasAudio(handle);
    }

    /** Codes of {@link #transport}. */
    public static final class TransportCommand {
        public static final int RATE = 1;
        public static final int STEP = 4;
        public static final int DVD_CHAPTER = 8;
        public static final int DVD_TITLE = 16;
        public static final int TAPE = 64;
        public static final int TAPE_SEEK = 128;
        public static final int SBE_REFERENCE_RECORDING = 256;
        public static final int SBE_SINK = 512;

        private TransportCommand() {}
    }

    public static String version() {
        return getDLLVersion();
    }

    // Natives. The handle is always the first argument after the object.

    /** Adds each filter's name and address (decimal text), newest first. */
    public boolean getFilters(java.util.List<String> list) {
        return getFilters(handle, list);
    }

    /**
     * Adds a filter by CLSID text under the name: its address, or -1. The DMO wrapper's CLSID
     * wraps the DMO of that name; the legacy filter category's CLSID binds the filter of that
     * FriendlyName; the kernel-streaming proxy's takes the first DV camcorder.
     */
    public long addFilter(String name, String clsid) {
        return addFilter(handle, name, clsid);
    }

    public long findFilterByName(String name) {
        return findFilterByName(handle, name);
    }

    /** 0 connected; -10 no such filter; -13 no such pin; -2 rendered instead; another HRESULT otherwise. */
    public int connect(String filter, String pin, String downstreamFilter, String downstreamPin, boolean direct) {
        return connect(handle, filter, pin, downstreamFilter, downstreamPin, direct);
    }

    public boolean removeFilter(String name) {
        return nativeRemoveFilter(handle, name);
    }

    public boolean reloadFilter(String name) {
        return reloadFilter(handle, name);
    }

    /** Role "src" gives a source or sink its file: 0 source, 2 sink, -1 failure. */
    public int setFilterParameter(String filter, String role, String path) {
        return setFilterParameter(handle, filter, role, path);
    }

    native boolean getFilters(long handle, java.util.List<String> list);

    native long addFilter(long handle, String name, String clsid);

    native long findFilterByName(long handle, String name);

    native int connect(long handle, String filter, String pin, String downstreamFilter, String downstreamPin,
            boolean direct);

    native boolean nativeRemoveFilter(long handle, String name);

    native boolean reloadFilter(long handle, String name);

    native int setFilterParameter(long handle, String filter, String role, String path);

    static native void initMethodIDs();

    static native String getDLLVersion();

    native long initInstance(int kind);

    native boolean initializeGraph(long handle, int flags);

    native boolean addGraphToRot(long handle);

    native int getLastErrorCode(long handle);

    native long getNativeDevicePointer(long handle, int which);

    native boolean releaseGraph(long handle);

    native void releaseDS(long handle);

    native int startDS(long handle);

    native void stopDS(long handle);

    native int handleMovieTransport(long handle, int[] args, int command);

    native int nativeGetTime(long handle);

    native void nativeSetTime(long handle, int ms);

    native float nativeGetRate(long handle);

    native float nativeGetFrameRate(long handle);

    native float nativeGetEffectiveFrameRate(long handle);

    native int nativeSetLooping(long handle, boolean on);

    native int getMovieInfo(long handle, long[] info);

    native boolean allocateCaptureFile(long handle, String path, int size);

    native boolean hasAudio(long handle);

    native int fillBuffer(long handle, byte[] buffer, int a, int b);

    native int getBufferSize(long handle);

    native int getFormatInfo(long handle, int[] info);

    native void setDestRect(long handle, int x, int y, int width, int height, int a, int b);

    native void update(long handle);

    native int readAudio(long handle, byte[] buffer, int length);

    native int getAudioBufferSize(long handle);

    native void getAudioFormat(long handle, int[] format);

    native int nativeSetVolume(long handle, int volume);

    native long nativeGetVolume(long handle);

    static native boolean initJAWT(String path);

    native void doPaint(int unused);

    native int setupVMR(long handle, String title, int fallbackWidth, int fallbackHeight);

    native void nativeGoFullScreen(long handle, Object component);

    native void nativeLeaveFullScreen(long handle, Object component);

    native int nativeConnectSink(long handle, de.tavrino.zel.sink.Sink sink);

    native boolean nativeRemoveSink(long handle);
}
