package de.tavrino.zel.testing;

import de.tavrino.zel.DSMovie;

/** Fetches frames with fillBuffer from a looping file for a while, for the frame benchmark. */
public final class FrameBench {
    private FrameBench() {}

    /** {frames that reached Java, nanoseconds spent} while playing path for millis. */
    public static long[] fetch(String path, long millis) throws InterruptedException {
        DSMovie movie = new DSMovie();
        try {
            movie.initialize(0);
            if (movie.setup(path, DSMovie.RenderFlags.BUFFER) != 0) {
                return new long[] {-1, 0};
            }
            int[] format = movie.getFormat();
            byte[] frame = new byte[format[0] * Math.abs(format[1]) * 3];
            movie.setLooping(true);
            movie.start();
            long frames = 0;
            long start = System.nanoTime();
            long end = start + millis * 1_000_000L;
            while (System.nanoTime() < end) {
                if (movie.fillBuffer(frame) > 0) {
                    frames++;
                } else {
                    Thread.onSpinWait();
                }
            }
            return new long[] {frames, System.nanoTime() - start};
        } finally {
            movie.release();
            movie.dispose();
        }
    }
}
