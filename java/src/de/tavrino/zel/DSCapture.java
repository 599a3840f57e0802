package de.tavrino.zel;

/**
 * A capture graph: one video and one audio capture device, previewed ({@link #fillBuffer},
 * {@link #readAudio}) and recorded to AVI, Windows Media or WAV files. Devices come from
 * {@link #getDevices}; a device is named by a {@link DSFilterInfo} whose {@code path} is the
 * device path (or friendly name) found there and whose {@code type} is 1 for an audio device.
 */
public class DSCapture extends DSFiltergraph {

    /** Bits of the render-flag word of {@link #setup} beyond those of {@link DSMovie.RenderFlags}. */
    public static final class RenderFlags {
        /** Take the audio the video device itself delivers (DV and USB DV devices). */
        public static final int DEVICE_AUDIO = 0x800;

        private RenderFlags() {}
    }

    /** The mode word of {@link #setCapFile}. */
    public static final class CaptureMode {
        /** Split the running preview with Smart Tees; the graph is left stopped. */
        public static final int SPLIT_PREVIEW = 2;
        /** Build the branches from the devices without a Smart Tee behind a preferred pin. */
        public static final int NO_TEE = 1;

        /** The AVI master stream in the high 16 bits: 0 the audio (stream 1), 3 none, h others h - 1. */
        public static int withMasterStream(int type, int h) {
            return (h << 16) | (type & 0xFFFF);
        }

        private CaptureMode() {}
    }

    /** The codes of {@link #showDialog}; the same values are the bits of {@link #getDialogCaps}. */
    public static final class CaptureDialogCode {
        public static final int VFW_SOURCE = 1;
        public static final int VFW_FORMAT = 2;
        public static final int VFW_DISPLAY = 4;
        public static final int FILTER = 8;
        public static final int CAPTURE_FORMAT = 16;
        public static final int PREVIEW_FORMAT = 32;
        public static final int CROSSBAR = 64;
        public static final int SECOND_CROSSBAR = 128;
        public static final int TV_TUNER = 256;
        public static final int TV_AUDIO = 512;

        private CaptureDialogCode() {}
    }

    /** The query flags of {@link #getDevices}. */
    public static final class DeviceQueryFlags {
        public static final int DETAILS = 1;
        public static final int INPUT_PINS = 2;
        public static final int NO_VIDEO = 4;
        public static final int NO_AUDIO = 8;
        public static final int NO_CROSSBAR = 16;
        public static final int SKIP_BDA = 32;

        private DeviceQueryFlags() {}
    }

    public DSCapture() {
        super(GraphKind.CAPTURE);
    }

    /** Prepares the graph for devices: 0, or -1 when it cannot capture. */
    public int setup(int renderFlags) {
        return setupDSCapture(handle, renderFlags);
    }

    /**
     * Adds the device (replacing the one of its type, or rebuilding what follows it when it is
     * the same device) and renders its preview; the graph then runs (an audio device alone
     * leaves it paused). demux and decoder name MPEG-2 filters, "none" for the defaults.
     */
    public boolean addDevice(DSFilterInfo device, String demux, String decoder) {
        return addDeviceToGraph(handle, device, demux, decoder);
    }

    /**
     * Adds the file branches: 0; -1 the file or the video capture stream could not be set up;
     * -402 an audio-only file name with a video device; other negative values are failures.
     * The capture stream is held until {@link #toggleRecording}. A video compressor named
     * "WMProfile" carries a Windows Media profile's XML in its {@code path}.
     */
    public int setCapFile(int mode, String path, DSFilterInfo videoCompressor, DSFilterInfo audioCompressor,
            boolean preview) {
        return setCapFile(handle, mode, path, videoCompressor, audioCompressor, preview);
    }

    /** Starts or stops writing the capture stream: 1 recording, 0 not. */
    public int toggleRecording() {
        return transport(TransportCommand.TAPE, new int[] {0, 0, 0, 0, 8, 0, 0, 0});
    }

    public int getRecordState() {
        return getRecordState(handle);
    }

    /** Frames not dropped in the high 16 bits, dropped ones in the low 16; -1 before a capture file. */
    public long getDroppedFrames() {
        return getDroppedFrames(handle);
    }

    /** Keeps the volume (0.0 to 1.0, -1.0 ends the lock) across device and file changes. */
    public void lockVolume(float volume) {
        nativeLockVolume(handle, volume);
    }

    /** The {@link CaptureDialogCode} bits of the dialogs the device (1 audio, 0 video) has. */
    public int getDialogCaps(int device) {
        return getDialogCaps(handle, device);
    }

    /** Opens a device dialog owned by the window of that title: 0; -5 a fixed capture format. */
    public int showDialog(int device, int code, String ownerTitle) {
        return nativeShowDialog(handle, device, code, ownerTitle);
    }

    /**
     * Routes the input pin to the output pin of the crossbar in front of the video device, with
     * the graph paused meanwhile; with routeRelated the input's related sound goes to the other
     * output first. 0 when routed (or when there is no crossbar), -1 when the crossbar refused.
     */
    public byte crossBarConnect(int input, int output, boolean routeRelated) {
        return crossBarConnect(handle, input, output, routeRelated);
    }

    /**
     * Sets the TV tuner's tuning space (params[0]) and country code (params[1]), each one that is
     * 0 or more, and writes back what the tuner then reports. False without a tuner.
     */
    public boolean setTVParameters(int[] params) {
        return nativeSetTVParameters(handle, params);
    }

    /** Tunes the channel (auto-tuning it when asked): the channel, 0 after an auto-tune or without a tuner. */
    public int setTVChannel(int channel, boolean autoTune) {
        return nativeSetTVChannel(handle, channel, autoTune);
    }

    /** The controls of the video (0) or audio (1) device; null before such a device was added. */
    public CaptureDeviceControls deviceControls(int which) {
        long pointer = nativeDevicePointer(which);
        return pointer == -1 || pointer == 0 ? null : new CaptureDeviceControls(pointer);
    }

    /**
     * Lists the capture devices into the list as strings: "videodevice" or "audiodevice", name,
     * path, and with details their pins and formats, and a video device's "crossbar" and
     * "tv_tuner" records. 0; -1 when nothing could be listed.
     */
    public static native int getDevices(java.util.List<String> list, int queryFlags, int debugFlags);

    native int setupDSCapture(long handle, int flags);

    native boolean addDeviceToGraph(long handle, DSFilterInfo device, String demux, String decoder);

    native int getRecordState(long handle);

    native void nativeLockVolume(long handle, float volume);

    native boolean nativeSetPreview();

    native int setCapFile(long handle, int mode, String path, DSFilterInfo videoCompressor,
            DSFilterInfo audioCompressor, boolean preview);

    native long getDroppedFrames(long handle);

    native int getDialogCaps(long handle, int device);

    native int nativeShowDialog(long handle, int device, int code, String ownerTitle);

    native byte crossBarConnect(long handle, int input, int output, boolean routeRelated);

    native boolean nativeSetTVParameters(long handle, int[] params);

    native int nativeSetTVChannel(long handle, int channel, boolean autoTune);
}
