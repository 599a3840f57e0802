package de.tavrino.zel;

/** Thrown by the few natives that cannot initialise COM on the calling thread. */
public class ZELException extends Exception {
    private static final long serialVersionUID = 1L;

    public ZELException(String message) {
        super(message);
    }
}
