package de.tavrino.zel.sink;

/** A sink descriptor; the library reads its fields by name when it connects the sink. */
public abstract class Sink {
    public static final int NETWORK = 0;
    public static final int FILE = 1;

    /** 0 network sink, 1 file sink. */
    public int majorType;
    /** Network sink mode: 0 HTTP server, 1 push to a publishing point. */
    public int subType;
    /** Sink flags. */
    public int flags;

    protected Sink(int majorType, int subType) {
        this.majorType = majorType;
        this.subType = subType;
    }
}
