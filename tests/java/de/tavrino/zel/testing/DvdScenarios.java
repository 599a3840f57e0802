package de.tavrino.zel.testing;

import de.tavrino.zel.DSDvd;
import de.tavrino.zel.DSFilterInfo;
import de.tavrino.zel.DSFiltergraph;

/**
 * What a Java application does with the DVD in the drive, step by step: set it up, put the
 * output in place, play, jump and navigate, and read the number drawn into each frame it
 * fetches (16 cells across the top band, white 1, black 0, the most significant on the left).
 */
public final class DvdScenarios {
    private DvdScenarios() {}

    /** The result of the last {@link #open}. */
    public static int lastSetup;

    private static DSFilterInfo decoder(String name) {
        return name == null ? null : new DSFilterInfo(name, "none");
    }

    /** A set-up DVD graph (debug output off); {@link #lastSetup} holds setup's result. */
    public static DSDvd open(int title, int flags, String video, String audio) {
        DSDvd dvd = new DSDvd();
        dvd.initialize(0);
        lastSetup = dvd.setup(title, flags, decoder(video), decoder(audio));
        return dvd;
    }

    /** Sets up and releases at once: setup's result. */
    public static int setupResult(int title, int flags, String video, String audio) {
        DSDvd dvd = open(title, flags, video, audio);
        close(dvd);
        return lastSetup;
    }

    public static void close(DSDvd dvd) {
        dvd.release();
        dvd.dispose();
    }

    /** The names of the graph's filters, newest first. */
    public static java.util.List<String> filterNames(DSFiltergraph graph) {
        java.util.List<String> raw = new java.util.ArrayList<>();
        graph.getFilters(raw);
        java.util.List<String> names = new java.util.ArrayList<>();
        for (int i = 0; i + 1 < raw.size(); i += 2) {
            names.add(raw.get(i));
        }
        return names;
    }

    /** {native result, args[4] afterwards} of a transport command with args[4] = value. */
    public static int[] transport(DSFiltergraph graph, int command, int value) {
        int[] args = new int[8];
        args[4] = value;
        int r = graph.transport(command, args);
        return new int[] {r, args[4]};
    }

    /** The number drawn into a top-down BGR frame, -1 when a cell is neither white nor black. */
    static int numberOf(byte[] frame, int width, int height) {
        int band = Math.max(8, height / 12);
        int row = band / 2;
        int value = 0;
        for (int cell = 0; cell < 16; cell++) {
            int x = cell * width / 16 + width / 32;
            int at = (row * width + x) * 3;
            int luma = ((frame[at] & 0xFF) + (frame[at + 1] & 0xFF) + (frame[at + 2] & 0xFF)) / 3;
            if (luma > 190) {
                value = (value << 1) | 1;
            } else if (luma < 64) {
                value = value << 1;
            } else {
                return -1;
            }
        }
        return value;
    }

    /**
     * Fetches frames of width x height until one whose number lies in [low, high] arrives: that number; the last
     * number seen, negated and less 1, when none did within timeoutMs (-1 when no frame came).
     */
    public static int waitForFrame(DSFiltergraph graph, int width, int height, int low, int high, long timeoutMs)
            throws InterruptedException {
        // The size comes from the caller: a DVD graph's getFormat pauses the graph.
        byte[] frame = new byte[width * height * 3];
        long end = System.currentTimeMillis() + timeoutMs;
        int last = -1;
        while (System.currentTimeMillis() < end) {
            // A DVD graph answers its position, which may be 0 with a frame copied: the frame
            // is read either way (a frame seen before cannot match a new range).
            int got = graph.fillBuffer(frame);
            if (got >= 0) {
                int n = numberOf(frame, width, height);
                if (n >= low && n <= high) {
                    return n;
                }
                if (n >= 0) {
                    last = n;
                }
            }
            Thread.sleep(2);
        }
        return -2 - last;
    }
}
