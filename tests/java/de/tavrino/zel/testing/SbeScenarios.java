package de.tavrino.zel.testing;

import de.tavrino.zel.DSFilterInfo;
import de.tavrino.zel.DSStreamBufferGraph;
import de.tavrino.zel.sbe.StreamBufferSource;

/** The time-shift graph as a Java program drives it, for the native tests. */
public final class SbeScenarios {
    private SbeScenarios() {}

    public static DSStreamBufferGraph open(int initFlags) {
        DSStreamBufferGraph g = new DSStreamBufferGraph();
        if (!g.initialize(initFlags)) {
            g.dispose();
            return null;
        }
        return g;
    }

    public static DSFilterInfo device(String path) {
        return new DSFilterInfo(path, path, "none");
    }

    /** A capture source of a video device path, an audio device name or null, and DV flags. */
    public static StreamBufferSource capture(String video, String audio, int dvFlags) {
        return StreamBufferSource.capture(video != null ? device(video) : null, audio != null ? device(audio) : null,
                dvFlags);
    }

    public static StreamBufferSource ofType(int type, String path) {
        return new StreamBufferSource(type, path != null ? device(path) : null, null, 0);
    }

    /**
     * The next new frame: its bytes (width x height x 3) followed by nothing else, or null when
     * none came in time. format gets {fillBuffer's answer, width, height}.
     */
    public static byte[] frame(DSStreamBufferGraph g, long timeoutMs, int[] format) throws InterruptedException {
        long end = System.currentTimeMillis() + timeoutMs;
        while (System.currentTimeMillis() < end) {
            int[] f = g.getFormat();
            if (f[0] > 0) {
                byte[] frame = new byte[f[0] * Math.abs(f[1]) * 3];
                int got = g.fillBuffer(frame);
                if (got > 0) {
                    format[0] = got;
                    format[1] = f[0];
                    format[2] = Math.abs(f[1]);
                    return frame;
                }
            }
            Thread.sleep(2);
        }
        return null;
    }
}
