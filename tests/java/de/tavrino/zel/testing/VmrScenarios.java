package de.tavrino.zel.testing;

import de.tavrino.zel.DSMovie;

/**
 * A media file shown through the VMR9 inside the movie component's own window, set up the
 * way an application does it: the AWT native interface loaded, the component sized, the graph
 * built with the render flags and bound to the component's window. The tests then drive the
 * returned movie step by step and look at the renderer and the window.
 */
public final class VmrScenarios {
    private VmrScenarios() {}

    /**
     * A movie of path in a component of width x height, set up with flags and bound to its
     * window with that size as the fallback; null when the setup or the binding failed (the
     * movie is released then).
     */
    public static DSMovie bound(String awtPath, String path, int flags, int width, int height) {
        if (!DSMovie.loadAwt(awtPath)) {
            return null;
        }
        DSMovie movie = new DSMovie();
        movie.setSize(width, height);
        movie.initialize(0);
        if (movie.setup(path, flags) != 0 || movie.bindToWindow("zel video", width, height) != 0) {
            close(movie);
            return null;
        }
        return movie;
    }

    public static void close(DSMovie movie) {
        movie.release();
        movie.dispose();
    }
}
