package de.tavrino.zel.testing;

import de.tavrino.zel.BDAChannelInfo;
import de.tavrino.zel.CaptureDeviceControls;
import de.tavrino.zel.DSFilterInfo;
import de.tavrino.zel.DSStreamBufferGraph;
import de.tavrino.zel.sbe.StreamBufferBDASource;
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

    /** Whether the picture controls of the graph's video device can be read through its pointer. */
    public static boolean pictureControls(DSStreamBufferGraph g) {
        return new CaptureDeviceControls(g.nativeDevicePointer(0)).getVProcControls(new int[CaptureDeviceControls.VPROC_LENGTH]);
    }

    public static StreamBufferBDASource tuner() {
        return new StreamBufferBDASource();
    }

    /** A DVB-T tune through the source the graph was set up with. */
    public static boolean tune(StreamBufferBDASource source, int freq, int sid, int bandwidth) {
        BDAChannelInfo info = new BDAChannelInfo(0);
        info.freq = freq;
        info.SID = sid;
        info.bandwidth = bandwidth;
        return source.tuneToChannel(info);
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
