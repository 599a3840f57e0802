package de.tavrino.zel.testing;

import de.tavrino.zel.DSDVCam;
import de.tavrino.zel.DSFilterInfo;

/**
 * A Java application driving a DV camcorder or deck, in the steps the tests take one by one:
 * set a graph up on a device, drive its tape, record it and read its frames.
 */
public final class DVScenarios {
    private DVScenarios() {}

    /** A graph with debug output on, set up on the device named (null: the first); the answer of setup in result[0]. */
    public static DSDVCam open(String device, int flags, int[] result) {
        DSDVCam cam = new DSDVCam();
        cam.initialize(1);
        DSFilterInfo info = device == null ? null : new DSFilterInfo(device, device, "none");
        result[0] = cam.setup(flags, info);
        return cam;
    }

    public static DSFilterInfo info(String name, String path, int preferredFormat) {
        if (name == null) {
            return null;
        }
        DSFilterInfo info = new DSFilterInfo(name, path, "none");
        info.preferredFormat = preferredFormat;
        return info;
    }

    /** Each transport command in turn with its argument; their answers. */
    public static int[] commands(DSDVCam cam, int[] commands, int argument) {
        int[] answers = new int[commands.length];
        for (int i = 0; i < commands.length; i++) {
            answers[i] = cam.transport(commands[i], argument);
        }
        return answers;
    }

    /**
     * Waits until fillBuffer gives a frame; {its answer, width, height}, or {0, w, h} when no
     * frame came in time.
     */
    public static int[] nextFrame(DSDVCam cam, long timeoutMs) throws InterruptedException {
        int[] format = cam.getFormat();
        byte[] frame = new byte[Math.max(3, format[0] * Math.abs(format[1]) * 3 + 64)];
        long end = System.currentTimeMillis() + timeoutMs;
        int got = 0;
        while (got <= 0 && System.currentTimeMillis() < end) {
            got = cam.fillBuffer(frame);
            if (got <= 0) {
                Thread.sleep(2);
            }
        }
        return new int[] {got, format[0], format[1]};
    }

    public static void close(DSDVCam cam) {
        cam.release();
        cam.dispose();
    }
}
