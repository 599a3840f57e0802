package de.tavrino.zel.testing;

import de.tavrino.zel.BDAChannelInfo;
import de.tavrino.zel.DSBDAGraph;
import de.tavrino.zel.DSFilterInfo;
import de.tavrino.zel.DSMovie;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;

/** A Java application watching digital TV: set up, scan on a thread of its own, tune, look. */
public final class BdaScenarios {
    private BdaScenarios() {}

    /** A digital-TV graph that writes down every callback it gets. */
    public static final class Recorder extends DSBDAGraph {
        private final List<String> calls = new ArrayList<>();
        private final List<BDAChannelInfo> channels = new ArrayList<>();
        private volatile boolean scanning;
        private int setupResult;

        @Override
        protected synchronized void channelScanNotify(int frequency, int percent) {
            calls.add("scan:" + frequency + ":" + percent);
        }

        @Override
        protected synchronized void signalStrengthNotify(int percent) {
            calls.add("signal:" + percent);
        }

        public int setupResult() {
            return setupResult;
        }

        public boolean scanning() {
            return scanning;
        }

        /** The callbacks so far, in order. */
        public synchronized String[] calls() {
            return calls.toArray(new String[0]);
        }

        /** Each channel found as its attributes, "name=value" joined by "|", in arrival order. */
        public synchronized String[] channels() {
            List<String> out = new ArrayList<>();
            for (BDAChannelInfo c : channels) {
                StringBuilder b = new StringBuilder();
                for (Map.Entry<String, String> e : c.getAttributes().entrySet()) {
                    if (b.length() > 0) {
                        b.append('|');
                    }
                    b.append(e.getKey()).append('=').append(e.getValue());
                }
                out.add(b.toString());
            }
            return out.toArray(new String[0]);
        }

        /** Starts getChannels on a new thread; scanning() is true until it returned. */
        public void startScan(int waitSeconds, int[] triples) {
            scanning = true;
            Thread t = new Thread(() -> {
                try {
                    List<BDAChannelInfo> found = new ArrayList<>();
                    getChannels(waitSeconds, found, triples);
                    synchronized (this) {
                        channels.addAll(found);
                    }
                } finally {
                    scanning = false;
                }
            }, "bda-scan");
            t.setDaemon(true);
            t.start();
        }

        /** Tunes DVB-T to a service given as the BDAChannelInfo fields a user fills in. */
        public boolean tune(int freq, int sid, int bandwidth) {
            BDAChannelInfo info = new BDAChannelInfo(DSBDAGraph.NetworkType.DVB_T);
            info.freq = freq;
            info.SID = sid;
            info.bandwidth = bandwidth;
            return tuneToChannel(info);
        }

        /** Tunes with a BDAChannelInfo of the network type: its SID, and its symbol rate (DVB-S) or bandwidth. */
        public boolean tuneAs(int networkType, int freq, int sid, int third) {
            BDAChannelInfo info = new BDAChannelInfo(networkType);
            info.freq = freq;
            info.SID = sid;
            info.bandwidth = third;
            info.symbolrate = third;
            return tuneToChannel(info);
        }

        public boolean tuneNull() {
            return tuneToChannel(null);
        }

        /** The centre pixel of the next frame fillBuffer gives as 0xRRGGBB, or -1. */
        public int centrePixel(long timeoutMs) throws InterruptedException {
            int[] format = getFormat();
            int width = format[0];
            int height = Math.abs(format[1]);
            int bytes = format[2] / 8;
            if (width <= 0 || height <= 0 || bytes < 3) {
                return -1;
            }
            byte[] frame = new byte[width * height * bytes];
            int at = ((height / 2) * width + width / 2) * bytes;
            long end = System.currentTimeMillis() + timeoutMs;
            while (System.currentTimeMillis() < end) {
                // A live graph's fillBuffer answers its position, which may be 0: a frame is
                // seen by the bytes it wrote over the marker.
                frame[at] = frame[at + 1] = frame[at + 2] = 1;
                fillBuffer(frame);
                int pixel = (frame[at] & 0xFF) | (frame[at + 1] & 0xFF) << 8 | (frame[at + 2] & 0xFF) << 16;
                if (pixel != 0x010101) {
                    return pixel;
                }
                Thread.sleep(5);
            }
            return -1;
        }
    }

    /** A graph set up for a network type with the named decoders ("none" or null: any). */
    public static Recorder setup(int type, int flags, String video, String audio) {
        Recorder graph = new Recorder();
        graph.initialize(0);
        graph.setupResult = graph.setup(flags, type, video == null ? null : new DSFilterInfo(video, null),
                audio == null ? null : new DSFilterInfo(audio, null));
        return graph;
    }

    public static Recorder setupForFrames(int type) {
        return setup(type, DSMovie.RenderFlags.BUFFER, "none", "none");
    }

    public static void close(Recorder graph) {
        graph.release();
        graph.dispose();
    }
}
