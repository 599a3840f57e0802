package de.tavrino.zel.testing;

import de.tavrino.zel.DSMovie;

/** Fetches frames with fillBuffer from a looping file for a while, for the frame benchmark. */
public final class FrameBench {
    private FrameBench() {}

    /**
     * {frames that reached Java, nanoseconds spent} playing path once from start to end (or for
     * at most millis). A loop would restart the file and measure the restarts instead.
     */
    public static long[] fetch(String path, long millis) throws InterruptedException {
        DSMovie movie = new DSMovie();
        try {
            movie.initialize(0);
            if (movie.setup(path, DSMovie.RenderFlags.BUFFER) != 0) {
                return new long[] {-1, 0};
            }
            int[] format = movie.getFormat();
            byte[] frame = new byte[format[0] * Math.abs(format[1]) * 3];
            movie.setRecue(false);
            movie.start();
            long frames = 0;
            long start = System.nanoTime();
            long end = start + millis * 1_000_000L;
            long lastFrame = start;
            while (System.nanoTime() < end && System.nanoTime() - lastFrame < 500_000_000L) {
                if (movie.fillBuffer(frame) > 0) {
                    frames++;
                    lastFrame = System.nanoTime();
                } else {
                    Thread.onSpinWait();
                }
            }
            return new long[] {frames, lastFrame - start};
        } finally {
            movie.release();
            movie.dispose();
        }
    }
}
