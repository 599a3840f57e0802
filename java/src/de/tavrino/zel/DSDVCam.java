package de.tavrino.zel;

/**
 * A DV camcorder or tape deck as a graph: the live or tape picture, the tape transport and its
 * timecode, the DV decoder's resolution, and recording the camera or the tape to an AVI or
 * Windows Media file, or a DV file back onto the tape.
 */
public class DSDVCam extends DSFiltergraph {

    /** What {@link #setup} found, in bits 8 and up of its answer. */
    public static final class DeviceType {
        public static final int CAMERA = 0;
        public static final int TAPE_DECK = 1;
        public static final int UNKNOWN = 2;

        private DeviceType() {}
    }

    /** The pipeline last built, in the low byte of the pipeline methods' answers. */
    public static final class Mode {
        public static final int PREVIEW = 0;
        public static final int TAPE_TO_FILE = 1;
        public static final int FILE_TO_TAPE = 2;
        public static final int CAMERA_TO_FILE = 3;

        private Mode() {}
    }

    /** The tape transport commands of {@link #transport(int)}. */
    public static final class Transport {
        public static final int REWIND = 0;
        public static final int FAST_FORWARD = 1;
        public static final int STEP_BACK = 4;
        public static final int STEP_FORWARD = 5;
        /** Play (argument not 0) or freeze; toggles the graph between running and paused too. */
        public static final int PLAY = 6;
        public static final int STOP = 7;
        /** Starts or stops the file of a recording pipeline. */
        public static final int RECORD = 8;

        private Transport() {}
    }

    /** The answer of a command to a deck without a tape. */
    public static final int NO_TAPE = -305;

    public DSDVCam() {
        super(GraphKind.DVCAM);
    }

    /**
     * Sets the graph up on a DV device (null, or a path of "none", takes the first): ((noTape
     * << 4) | deviceType) << 8 on success, -300 without a device, -303 when its picture cannot
     * be shown, -1 on other failures.
     */
    public int setup(int renderFlags, DSFilterInfo device) {
        return setupDSDVCam(handle, renderFlags, device);
    }

    /** Back to the picture of the device: (deviceType << 8) | 0, or -1. */
    public int setPreview() {
        return nativeSetPreview(handle);
    }

    /** Asks for the DV decoder's resolution (its page): (width << 16) | height, or -1. */
    public int setResolution() {
        return nativeSetResolution(handle);
    }

    public boolean allocateFile(String path, int bytes) {
        return allocateCaptureFile(handle, path, bytes);
    }

    /** A tape command with its argument (for PLAY: not 0 plays, 0 freezes). */
    public int transport(int command, int argument) {
        return transport(64, new int[] {argument, 0, 0, 0, command});
    }

    /** Positions the tape at a timecode. */
    public int seek(int hours, int minutes, int seconds, int frames) {
        return transport(128, new int[] {0, 0, 0, 0, hours, minutes, seconds, frames});
    }

    /** Records the camera to an .avi or Windows Media file: (deviceType << 8) | 3, or -1. */
    public int cameraToFile(String path, DSFilterInfo compressor, boolean preview, boolean audio) {
        return camToFile(handle, path, compressor, preview, audio);
    }

    /**
     * Records the tape to a file; type 1 keeps one interleaved DV stream, any other separate
     * video and audio: (deviceType << 8) | 1, or -1.
     */
    public int tapeToFile(String path, DSFilterInfo compressor, boolean preview, boolean audio, int type) {
        return tapeToFile(handle, path, compressor, preview, audio, type);
    }

    /** Writes a DV file onto the tape (type 1 through the AVI splitter, else the DV muxer). */
    public int fileToTape(String path, int type) {
        return writeToTape(handle, path, type);
    }

    native int setupDSDVCam(long handle, int renderFlags, DSFilterInfo device);

    native int nativeSetPreview(long handle);

    native int nativeSetResolution(long handle);

    native boolean allocateCaptureFile(long handle, String path, int size);

    native int camToFile(long handle, String path, DSFilterInfo compressor, boolean preview, boolean audio);

    native int tapeToFile(long handle, String path, DSFilterInfo compressor, boolean preview, boolean audio, int type);

    native int writeToTape(long handle, String path, int type);
}
