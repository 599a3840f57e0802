package de.tavrino.zel;

/**
 * The DVD in the drive as a graph: the DVD Navigator with an MPEG-2 video decoder and an AC-3
 * audio decoder, video handed to Java like any graph's, menus navigated by position or
 * direction. Titles and chapters are played through {@link DSFiltergraph#transport} with
 * {@link DSFiltergraph.TransportCommand#DVD_TITLE} and
 * {@link DSFiltergraph.TransportCommand#DVD_CHAPTER}. A DVD graph sends no graph events.
 */
public class DSDvd extends DSFiltergraph {

    /** Commands of {@link #navigate}. */
    public static final class NavigateCommand {
        public static final int SELECT_AT_POSITION = 0;
        public static final int ACTIVATE_AT_POSITION = 1;
        public static final int ACTIVATE_BUTTON = 2;
        public static final int SELECT_LEFT = 3;
        public static final int SELECT_RIGHT = 4;
        public static final int SELECT_UPPER = 5;
        public static final int SELECT_LOWER = 6;
        public static final int ROOT_MENU = 7;
        public static final int TITLE_MENU = 8;

        private NavigateCommand() {}
    }

    public DSDvd() {
        super(GraphKind.DVD);
    }

    /**
     * Builds the graph and runs it: 0, -10 when no MPEG-2 decoder connects or its RGB24 output
     * does not render, -150 when the drive holds no readable disc, 0x80004005 (as an int) when
     * the navigator or the grabber cannot be made. A null decoder, or one named "none", lets
     * the filter mapper choose. Title 0 starts the disc as it starts itself.
     */
    public int setup(int title, int renderFlags, DSFilterInfo videoDecoder, DSFilterInfo audioDecoder) {
        return setupDSDvd(handle, title, renderFlags, videoDecoder, audioDecoder);
    }

    /** Puts the video output in place (with show, a renderer window too): 0, or -1. */
    public int initOutput(boolean show) {
        return initDvd(handle, show);
    }

    /** One of {@link NavigateCommand} at the picture position (x, y); the graph then runs. */
    public void navigate(int command, int x, int y) {
        navigate(handle, command, x, y);
    }

    native int setupDSDvd(long handle, int title, int renderFlags, DSFilterInfo videoDecoder,
            DSFilterInfo audioDecoder);

    native int initDvd(long handle, boolean show);

    native void navigate(long handle, int command, int x, int y);

    /** Tells the library of a change of the video format; the values are kept and not used. */
    public static native void dvdFormatChange(int a, int b, int c, int d);
}
