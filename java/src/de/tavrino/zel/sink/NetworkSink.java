package de.tavrino.zel.sink;

import de.tavrino.zel.DSFilterInfo;

/** A network sink: an HTTP server (mode 0) or a push to a publishing point (mode 1). */
public class NetworkSink extends Sink {
    /** The profile's XML text is in the {@code path} field. */
    public DSFilterInfo wmProfile;
    public int port;
    public int maxClients;
    public String pushServerURL;
    public String userName;
    /** Kept only for the connection; never logged or written anywhere by the library. */
    public String passWord;

    public NetworkSink(int mode) {
        super(NETWORK, mode);
    }
}
