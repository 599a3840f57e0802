package de.tavrino.zel;

/**
 * The description of a filter, device or encoder that enumeration natives create and setup
 * natives read by field name. The name "none", or no object at all, selects the default or no
 * filter.
 */
public class DSFilterInfo {
    public String name;
    public String path;
    public String CLSID;
    public int type;
    /**
     * For an encoder: -1 keeps its format, -2 opens its property pages, 0 or more is the index of
     * the output format (stream capability) to apply.
     */
    public int preferredFormat = -1;
    public String preferredPin;

    public DSFilterInfo() {}

    static {
        DSFiltergraph.ensureLibrary();
    }

    /** What the enumeration natives create: a filter's FriendlyName and CLSID text (or null). */
    public DSFilterInfo(String name, String clsid) {
        this.name = name;
        this.CLSID = clsid;
    }

    public DSFilterInfo(String name, String path, String clsid) {
        this.name = name;
        this.path = path;
        this.CLSID = clsid;
    }

    /** A capture device's device path (its FriendlyName when it has none). */
    public void setPath(String path) {
        this.path = path;
    }

    /** 1 for an audio capture device. */
    public void setType(int type) {
        this.type = type;
    }

    /**
     * Adds the description of each pin of the filter to the list (see the pin description
     * lines of the enumeration natives). graphHandle is a graph's handle, whose graph is stopped
     * and started again around the listing, or -1 for a private graph. 0; -1 on failure.
     */
    public static native int resolveFilter(long graphHandle, String name, String clsid, java.util.List<String> list);

    public static DSFilterInfo none() {
        return new DSFilterInfo("none", "none", "none");
    }

    @Override
    public String toString() {
        return name;
    }
}
