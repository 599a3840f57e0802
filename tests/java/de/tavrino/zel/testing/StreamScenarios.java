package de.tavrino.zel.testing;

import de.tavrino.zel.DSMovie;

/** A movie's stream formats and a swap of its file, as a Java application asks for them. */
public final class StreamScenarios {
    private StreamScenarios() {}

    /** What getMovieInfo gives for the file in buffer delivery; null when it does not build. */
    public static long[] info(String path) {
        DSMovie movie = new DSMovie();
        try {
            movie.initialize(0);
            if (movie.setup(path, DSMovie.RenderFlags.BUFFER | DSMovie.RenderFlags.NO_AUTO_RUN) < 0) {
                return null;
            }
            return movie.movieInfo();
        } finally {
            movie.release();
            movie.dispose();
        }
    }

    /**
     * Builds the graph for first, swaps in second and answers {the swap's result, the position
     * before playing, the latest position fillBuffer answered with a frame while the graph
     * played on, up to untilMs}.
     */
    public static long[] swap(String first, String second, int untilMs, long timeoutMs)
            throws InterruptedException {
        DSMovie movie = new DSMovie();
        try {
            movie.initialize(0);
            if (movie.setup(first, DSMovie.RenderFlags.BUFFER | DSMovie.RenderFlags.NO_AUTO_RUN) < 0) {
                return null;
            }
            movie.start();
            int result = movie.setMovieFile(second);
            int position = movie.getTime();
            int frame = 0;
            if (result == 0) {
                movie.play(1.0f);
                int[] format = movie.getFormat();
                byte[] buffer = new byte[Math.max(3, format[0] * Math.abs(format[1]) * 3)];
                long end = System.currentTimeMillis() + timeoutMs;
                while (frame < untilMs && System.currentTimeMillis() < end) {
                    frame = Math.max(frame, movie.fillBuffer(buffer));
                    Thread.sleep(2);
                }
            }
            return new long[] {result, position, frame};
        } finally {
            movie.release();
            movie.dispose();
        }
    }
}
