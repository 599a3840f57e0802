package de.tavrino.zel;

import java.util.LinkedHashMap;
import java.util.Map;

/**
 * One service found by {@link DSBDAGraph#getChannels}: its guide-data attributes by name, in
 * the order they arrived ("ID" first: channel number and frequency as "021,474000"), and the
 * values {@link DSBDAGraph#tuneToChannel} reads. A scan sets only the attributes; fill
 * {@link #freq}, {@link #SID} and {@link #bandwidth} or {@link #symbolrate} before tuning.
 */
public class BDAChannelInfo {
    /** The network type of the graph that found it (0 DVB-T, 1 DVB-S, 2 DVB-C, 8 ATSC). */
    public final int networkType;
    /** Frequency in kHz. */
    public int freq;
    /** Service id + 1, as the tuning native counts it. */
    public int SID;
    /** DVB-S symbol rate in thousands. */
    public int symbolrate;
    /** DVB-T bandwidth in MHz. */
    public int bandwidth;

    private final Map<String, String> attributes = new LinkedHashMap<>();

    public BDAChannelInfo(int networkType) {
        this.networkType = networkType;
    }

    /** Called by the scan for each attribute; a later value of the same name replaces it. */
    public void setAttribute(String name, String value) {
        attributes.put(name, value);
    }

    public String getAttribute(String name) {
        return attributes.get(name);
    }

    /** The attributes in arrival order. */
    public Map<String, String> getAttributes() {
        return java.util.Collections.unmodifiableMap(attributes);
    }

    @Override
    public String toString() {
        return "BDAChannelInfo" + attributes;
    }
}
