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
    public String preferredFormat;
    public String preferredPin;

    public DSFilterInfo() {}

    public DSFilterInfo(String name, String path, String clsid) {
        this.name = name;
        this.path = path;
        this.CLSID = clsid;
    }

    public static DSFilterInfo none() {
        return new DSFilterInfo("none", "none", "none");
    }

    @Override
    public String toString() {
        return name;
    }
}
