package de.tavrino.zel;

/**
 * The picture, camera and audio-input controls of one capture device, addressed by the pointer
 * that {@link DSFiltergraph#nativeDevicePointer} gives (valid until the graph is torn down).
 * Call {@link #getVProcControls} before the picture and camera setters and getters, and
 * {@link #getAudioInputMixer} before the mixer ones.
 */
public class CaptureDeviceControls {
    /** Elements of the controls arrays: picture ranges at 5p, camera ranges at 50 + 5c. */
    public static final int VPROC_LENGTH = 85;
    public static final int AUDIO_INPUTS_LENGTH = 104;
    public static final int AUDIO_MIXER_LENGTH = 122;

    /** The codes of the mixer natives. */
    public static final class AudioMixerControl {
        public static final int ACTIVE_INPUT = 0;
        public static final int MIX_LEVEL = 1;
        public static final int PAN = 2;
        public static final int BASS = 3;
        public static final int TREBLE = 4;
        public static final int MONO = 5;

        private AudioMixerControl() {}
    }

    private final long pointer;

    static {
        DSFiltergraph.ensureLibrary();
    }

    public CaptureDeviceControls(long pointer) {
        this.pointer = pointer;
    }

    public long pointer() {
        return pointer;
    }

    /** Fills the picture ranges (min, max, step, default, flags) and the camera ranges. */
    public boolean getVProcControls(int[] controls) {
        return getVProcControls(pointer, controls);
    }

    public boolean setVProcValue(int property, int value) {
        return setVProcValue(pointer, property, value);
    }

    /** The flags in the high 16 bits, the value in the low (a negative value covers the flags). */
    public int getVProcValue(int property) {
        return getVProcValue(pointer, property);
    }

    public boolean setCamCtrlValue(int property, int value) {
        return setCamCtrlValue(pointer, property, value);
    }

    public int getCamCtrlValue(int property) {
        return getCamCtrlValue(pointer, property);
    }

    /** Picture properties 0 to 9, camera properties 10 and above (property minus 10). */
    public boolean setAutoControl(int property, boolean automatic) {
        return setAutoControl(pointer, property, automatic);
    }

    /** Adds each input's pin ID to the list; the index of the enabled input, -1 when none. */
    public int getAudioInputs(int[] controls, java.util.List<String> list) {
        return getAudioInputs(pointer, controls, list);
    }

    public boolean activateAudioInput(int input) {
        return activateAudioInput(pointer, input);
    }

    public boolean getAudioInputMixer(int input, int[] controls) {
        return getAudioInputMixer(pointer, input, controls);
    }

    public boolean setAudioMixerValue(int code, int value) {
        return setAudioMixerValue(pointer, code, value);
    }

    public int getAudioMixerValue(int code) {
        return getAudioMixerValue(pointer, code);
    }

    native boolean getVProcControls(long handle, int[] controls);

    native boolean setVProcValue(long handle, int property, int value);

    native int getVProcValue(long handle, int property);

    native boolean setCamCtrlValue(long handle, int property, int value);

    native int getCamCtrlValue(long handle, int property);

    native boolean setAutoControl(long handle, int property, boolean automatic);

    native int getAudioInputs(long handle, int[] controls, java.util.List<String> list);

    native boolean activateAudioInput(long handle, int input);

    native boolean getAudioInputMixer(long handle, int input, int[] controls);

    native boolean setAudioMixerValue(long handle, int code, int value);

    native int getAudioMixerValue(long handle, int code);
}
