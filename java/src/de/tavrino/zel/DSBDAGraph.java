package de.tavrino.zel;

import java.util.List;

/**
 * Digital television through a BDA tuner: the front end for DVB-T, DVB-S or ATSC with the
 * usual video output, a channel scan and tuning. Override {@link #channelScanNotify} and
 * {@link #signalStrengthNotify} to follow a scan; both are called on the scanning thread.
 */
public class DSBDAGraph extends DSFiltergraph {

    /** Network types of {@link #setup}. */
    public static final class NetworkType {
        public static final int DVB_T = 0;
        public static final int DVB_S = 1;
        public static final int DVB_C = 2;
        public static final int ATSC = 8;

        private NetworkType() {}
    }

    public DSBDAGraph() {
        super(GraphKind.BDA);
    }

    /**
     * Builds the front end and the video output. A decoder of null (or named "none") lets the
     * graph choose. Returns 0, or -1 on any failure.
     */
    public int setup(int renderFlags, int networkType, DSFilterInfo videoDecoder, DSFilterInfo audioDecoder) {
        return setupBDAGraph(handle, renderFlags, null, networkType, videoDecoder, audioDecoder);
    }

    /**
     * Scans the frequencies of {@code triples}: per frequency three ints, the frequency in kHz
     * (0 or less: skipped), the bandwidth (DVB-T) or symbol rate in thousands (DVB-S), and one
     * unused. Waits up to {@code waitSeconds} per frequency for guide data and adds one
     * {@link BDAChannelInfo} per service to {@code channels}. Blocks the calling thread.
     * Returns 0; -1 when there is no tuner.
     */
    public int getChannels(int waitSeconds, List<BDAChannelInfo> channels, int[] triples) {
        return getChannels(chainHandle(), waitSeconds, channels, triples, triples == null ? 0 : triples.length);
    }

    /** Tunes to a service: true when the tuner took the request. */
    public boolean tuneToChannel(BDAChannelInfo channel) {
        return tuneToChannel(chainHandle(), channel);
    }

    /** Scan progress: the frequency in kHz and the percent done; (-1, 100) at the end. */
    protected void channelScanNotify(int frequency, int percent) {}

    /** The tuner's signal strength in percent, or -1 for a frequency without a network. */
    protected void signalStrengthNotify(int percent) {}

    private long chainHandle() {
        return nativeDevicePointer(0);
    }

    native int setupBDAGraph(long handle, int renderFlags, String unused, int networkType, DSFilterInfo video,
            DSFilterInfo audio);

    native int getChannels(long chain, int waitSeconds, Object list, int[] triples, int n);

    native boolean tuneToChannel(long chain, BDAChannelInfo channel);
}
