package de.tavrino.zel.testing;

import de.tavrino.zel.CaptureDeviceControls;
import de.tavrino.zel.DSCapture;
import de.tavrino.zel.DSFilterInfo;
import java.util.ArrayList;
import java.util.List;

/** A Java application capturing from devices, in the steps the capture tests take one by one. */
public final class CaptureScenarios {
    private CaptureScenarios() {}

    /** An initialised capture graph set up with the render flags, in the ROT. */
    public static DSCapture open(int flags) {
        return openWith(0, flags);
    }

    /** As open, with the initialisation flags given (1: the native's debug lines on stdout). */
    public static DSCapture openWith(int initFlags, int flags) {
        EventRecorder.install();
        DSCapture capture = new DSCapture();
        capture.initialize(initFlags);
        if (capture.setup(flags) != 0) {
            close(capture);
            throw new IllegalStateException("setup failed");
        }
        capture.addToRot();
        return capture;
    }

    /** A device description as getDevices' strings give it (type 1: audio). */
    public static DSFilterInfo device(String path, int type, String pin, int format) {
        DSFilterInfo info = new DSFilterInfo(path, path, "none");
        info.type = type;
        info.preferredPin = pin;
        info.preferredFormat = format;
        return info;
    }

    /** A compressor description, or null for a null object. */
    public static DSFilterInfo compressor(String name, String path, int format) {
        if (name == null) {
            return null;
        }
        DSFilterInfo info = new DSFilterInfo(name, path, "none");
        info.preferredFormat = format;
        return info;
    }

    public static boolean add(DSCapture capture, DSFilterInfo device) {
        return capture.addDevice(device, "none", "none");
    }

    /** Waits for a new frame: {what fillBuffer answered, width, height}. */
    public static int[] frame(DSCapture capture, long timeoutMs) throws InterruptedException {
        int[] answer = new int[3];
        picture(capture, timeoutMs, answer);
        return answer;
    }

    /**
     * Waits for a new frame and answers its bytes (BGR rows, top-down) sized by the format of
     * that moment; {what fillBuffer answered, width, height} go into answer.
     */
    public static byte[] picture(DSCapture capture, long timeoutMs, int[] answer) throws InterruptedException {
        long end = System.currentTimeMillis() + timeoutMs;
        int[] format = capture.getFormat();
        byte[] frame = new byte[3];
        int got = 0;
        while (got <= 0 && System.currentTimeMillis() < end) {
            format = capture.getFormat();
            frame = new byte[Math.max(3, format[0] * Math.abs(format[1]) * 3)];
            got = capture.fillBuffer(frame);
            // The first frame of a new size may come between the two calls: it is taken only
            // with the format it has, which the grabber answers from the moment it arrives.
            int[] after = capture.getFormat();
            if (got > 0 && (after[0] != format[0] || after[1] != format[1])) {
                got = 0;
            }
            if (got <= 0) {
                Thread.sleep(2);
            }
        }
        answer[0] = got;
        answer[1] = format[0];
        answer[2] = Math.abs(format[1]);
        return frame;
    }

    /**
     * The centre pixel (0xRRGGBB) of the frame that comes after skip new ones, so that a frame
     * read before a change is not taken; -1 when none came in time.
     */
    public static int centrePixel(DSCapture capture, int skip, long timeoutMs) throws InterruptedException {
        long end = System.currentTimeMillis() + timeoutMs;
        int seen = 0;
        while (System.currentTimeMillis() < end) {
            int[] format = capture.getFormat();
            int width = format[0];
            int height = Math.abs(format[1]);
            byte[] frame = new byte[Math.max(3, width * height * 3)];
            if (capture.fillBuffer(frame) <= 0) {
                Thread.sleep(2);
                continue;
            }
            if (seen++ < skip) {
                continue;
            }
            int i = ((height / 2) * width + width / 2) * 3;  // BGR
            return ((frame[i + 2] & 0xFF) << 16) | ((frame[i + 1] & 0xFF) << 8) | (frame[i] & 0xFF);
        }
        return -1;
    }

    /** setTVParameters on a copy of params: the array as the native left it, then 1 for true or 0. */
    public static int[] tvParameters(DSCapture capture, int[] params) {
        if (params == null) {
            return new int[] {capture.setTVParameters(null) ? 1 : 0};
        }
        int[] copy = params.clone();
        boolean set = capture.setTVParameters(copy);
        int[] out = java.util.Arrays.copyOf(copy, copy.length + 1);
        out[copy.length] = set ? 1 : 0;
        return out;
    }

    /** Waits for an audio sample: its byte count. */
    public static int audio(DSCapture capture, long timeoutMs) throws InterruptedException {
        long end = System.currentTimeMillis() + timeoutMs;
        byte[] sound = new byte[1 << 20];
        int got = 0;
        while (got <= 0 && System.currentTimeMillis() < end) {
            got = capture.readAudio(sound);
            if (got <= 0) {
                Thread.sleep(2);
            }
        }
        return got;
    }

    /** The strings getDevices lists; its result goes last, as a string. */
    public static List<String> devices(int flags, int debugFlags) {
        List<String> list = new ArrayList<>();
        int r = DSCapture.getDevices(list, flags, debugFlags);
        list.add("result " + r);
        return list;
    }

    /** The device's controls object: its pointer, -1 when there is none. */
    public static long controls(DSCapture capture, int which) {
        CaptureDeviceControls c = capture.deviceControls(which);
        return c == null ? -1 : c.pointer();
    }

    /** The audio inputs' IDs into a list, then the index the native answered. */
    public static List<String> audioInputs(long pointer, int[] controls) {
        List<String> list = new ArrayList<>();
        int r = new CaptureDeviceControls(pointer).getAudioInputs(controls, list);
        list.add("active " + r);
        return list;
    }

    public static void close(DSCapture capture) {
        capture.release();
        capture.dispose();
    }
}
