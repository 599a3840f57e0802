package de.tavrino.zel.sink;

import de.tavrino.zel.DSFilterInfo;

/** A file sink: encoders, multiplexer and writer by CLSID, and the output file. */
public class FileSink extends Sink {
    public DSFilterInfo audioEncoder;
    public DSFilterInfo videoEncoder;
    public DSFilterInfo muxer;
    public DSFilterInfo writer;
    public String path;

    public FileSink(String path) {
        super(FILE, 0);
        this.path = path;
    }
}
