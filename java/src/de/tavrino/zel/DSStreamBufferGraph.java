package de.tavrino.zel;

import de.tavrino.zel.sbe.StreamBufferBDASource;
import de.tavrino.zel.sbe.StreamBufferSource;

/**
 * Time shifting: a live source (capture devices, a digital-TV tuner or a file) is written into a
 * ring of backing files while this graph plays them back, so the picture can be paused, rewound
 * and moved about inside the buffered window while capture goes on. Configure the buffer with
 * {@link #setupEnvironment} first, then {@link #setup} and {@link #lock}, then {@link #start}.
 */
public class DSStreamBufferGraph extends DSFiltergraph {

    /** What {@link #lock} answers when it fails. */
    public static final int PROFILE_NOT_LOCKED = -500;
    public static final int SINK_NOT_LINKED = -501;

    public DSStreamBufferGraph() {
        super(GraphKind.STREAM_BUFFER);
    }

    /**
     * The buffer of every stream-buffer graph locked from now on: the directory of the backing
     * files, how many there may be (from half of them up to all) and the seconds each holds. A
     * duration the engine finds too short is refused (and said so). Returns 0.
     */
    public static int setupEnvironment(String directory, int backingFiles, int fileSeconds) {
        return nativeSetupEnvironment(directory, backingFiles, fileSeconds);
    }

    /**
     * Builds the capture side with its source and the playback side. A decoder of null (or named
     * "none") lets the graph choose. Returns 0, or the failure of building the two graphs; a
     * source that cannot be built shows only as a graph that does not run.
     */
    public int setup(int renderFlags, StreamBufferSource source, int networkType, DSFilterInfo videoDecoder,
            DSFilterInfo audioDecoder) {
        if (source instanceof StreamBufferBDASource) ((StreamBufferBDASource) source).attach(this);
        return setupStreamBufferGraph(handle, renderFlags, source, networkType, videoDecoder, audioDecoder);
    }

    /**
     * Locks the buffer's streams, links the playback to them, builds the video output and starts
     * the capture. 0, {@link #PROFILE_NOT_LOCKED}, {@link #SINK_NOT_LINKED}, -1 when the video
     * output fails, or the failure of the control interfaces.
     */
    public int lock() {
        return lockProfile(handle, 0);
    }

    /**
     * The file name of the recordings taken from now on (by every stream-buffer graph, until
     * another name is set); before this call they go to "recording.sbe". An empty name keeps
     * the name in force. 0, or -1 for a name of 260 characters or more.
     */
    public int setupRecorder(String name) {
        return setupRecorder(handle, name);
    }

    /** The length of the buffered window in milliseconds, or -1 before the lock. */
    public long timeshiftWindow() {
        long[] info = new long[1];
        info[0] = -1;
        getMovieInfo(handle, info);
        return info[0];
    }

    static native int nativeSetupEnvironment(String directory, int backingFiles, int fileSeconds);

    native int setupStreamBufferGraph(long handle, int renderFlags, StreamBufferSource source, int networkType,
            DSFilterInfo video, DSFilterInfo audio);

    native int lockProfile(long handle, int unused);

    native int setupRecorder(long handle, String name);
}
