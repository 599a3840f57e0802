package de.tavrino.zel.testing;

import de.tavrino.zel.DSMovie;

/**
 * The Java side of the frame benchmark: plays a numbered film through the public API as a user
 * would (setup, start, play at a rate, a thread spinning on fillBuffer) and tells every delivered
 * frame by the number drawn into it, so frames that never reached Java are counted.
 */
public final class FrameBench {
    private FrameBench() {}

    // The number band as the fixture writer draws it (media_fixtures.h): 16 cells across the top
    // rows, most significant bit on the left, white for 1 and black for 0.
    private static final int BITS = 16;

    /** The number drawn into a top-down BGR frame; -1 when the band does not hold one. */
    static int frameNumber(byte[] bgr, int width, int height) {
        if (width < BITS || height <= 0) return -1;
        int band = Math.max(height / 12, 8);
        int row = Math.min(band, height) / 2;
        int n = 0;
        for (int cell = 0; cell < BITS; cell++) {
            int x = (2 * cell + 1) * width / (2 * BITS);
            int at = (row * width + x) * 3;
            int level = ((bgr[at] & 0xff) + (bgr[at + 1] & 0xff) + (bgr[at + 2] & 0xff)) / 3;
            if (level > 64 && level < 192) return -1;
            n = (n << 1) | (level >= 192 ? 1 : 0);
        }
        return n;
    }

    /** What one graph delivered: see {@link #play}. */
    private static final class Run {
        long distinct;      // frames that reached Java, each counted once
        long highest = -1;  // the highest frame number seen
        long unreadable;    // deliveries whose number could not be read
        long firstNanos;    // when the rate was in force
        long lastNanos;     // when the last new frame arrived
        long releaseNanos;  // how long release() took
        boolean played;

        long[] toArray() {
            return new long[] {played ? 1 : 0, distinct, highest, unreadable, lastNanos - firstNanos, releaseNanos,
                firstNanos, lastNanos};
        }
    }

    private static Run playOnce(String path, float rate, long millis, int frames) throws InterruptedException {
        Run run = new Run();
        DSMovie movie = new DSMovie();
        boolean released = false;
        try {
            movie.initialize(0);
            if (movie.setup(path, DSMovie.RenderFlags.BUFFER) != 0) return run;
            int[] format = movie.getFormat();
            int width = format[0];
            int height = Math.abs(format[1]);
            byte[] frame = new byte[width * height * 3];
            boolean[] seen = new boolean[frames];
            movie.setRecue(false);
            movie.start();
            if (rate != 1.0f && movie.play(rate) != 0) return run;
            run.played = true;
            run.firstNanos = System.nanoTime();
            run.lastNanos = run.firstNanos;
            long end = run.firstNanos + millis * 1_000_000L;
            int last = -2;
            // Until the film's last frame arrives, half a second passes without a new one (the
            // end of the film when frames before it were skipped), or the time is up.
            while (run.highest < frames - 1) {
                long now = System.nanoTime();
                if (now > end || now - run.lastNanos > 500_000_000L) break;
                // 0 answers "no new frame" and also the frame at position 0: the number tells.
                if (movie.fillBuffer(frame) < 0) {
                    Thread.onSpinWait();
                    continue;
                }
                int n = frameNumber(frame, width, height);
                if (n == last) {
                    Thread.onSpinWait();
                    continue;
                }
                last = n;
                if (n < 0 || n >= frames) {
                    run.unreadable++;
                    continue;
                }
                if (!seen[n]) {
                    seen[n] = true;
                    run.distinct++;
                    run.lastNanos = System.nanoTime();
                }
                run.highest = Math.max(run.highest, n);
            }
            long before = System.nanoTime();
            movie.release();
            run.releaseNanos = System.nanoTime() - before;
            released = true;
            return run;
        } finally {
            if (!released) movie.release();
            movie.dispose();
        }
    }

    /**
     * Plays a film of `frames` numbered frames once at `rate` for at most `millis`:
     * {played (1/0), distinct frames that reached Java, highest frame number seen, unreadable
     * deliveries, nanoseconds from the rate taking effect to the last new frame, nanoseconds
     * release() took, and the start and end times (System.nanoTime) of the run}.
     */
    public static long[] play(String path, float rate, long millis, int frames) throws InterruptedException {
        return playOnce(path, rate, millis, frames).toArray();
    }

    /**
     * Plays the film in `graphs` graphs at once, one Java thread each: {graphs that played,
     * distinct frames of all of them, nanoseconds from the earliest start to the latest last
     * frame, and the graphs' own rates summed (each graph's distinct frames over its own time
     * from start to last frame, in thousandths of a frame a second)}. The span counts the
     * graphs' staggered starts too; the summed rate counts only the time each one streamed.
     */
    public static long[] playMany(String path, int graphs, float rate, long millis, int frames)
            throws InterruptedException {
        Run[] runs = new Run[graphs];
        Thread[] threads = new Thread[graphs];
        for (int i = 0; i < graphs; i++) {
            final int index = i;
            threads[i] = new Thread(() -> {
                try {
                    runs[index] = playOnce(path, rate, millis, frames);
                } catch (InterruptedException e) {
                    Thread.currentThread().interrupt();
                }
            });
        }
        for (Thread t : threads) t.start();
        for (Thread t : threads) t.join();
        long played = 0, distinct = 0, first = Long.MAX_VALUE, last = Long.MIN_VALUE;
        double ownRates = 0;
        for (Run r : runs) {
            if (r == null || !r.played) continue;
            played++;
            distinct += r.distinct;
            if (r.lastNanos > r.firstNanos) ownRates += r.distinct / ((r.lastNanos - r.firstNanos) / 1e9);
            first = Math.min(first, r.firstNanos);
            last = Math.max(last, r.lastNanos);
        }
        return new long[] {played, distinct, played > 0 ? last - first : 0, Math.round(ownRates * 1000)};
    }

    /** One graph set up, started, shown its first frame and released: the nanoseconds release() took. */
    public static long cycle(String path) throws InterruptedException {
        Run r = playOnce(path, 1.0f, 2000, 1);
        return r.played ? r.releaseNanos : -1;
    }

    /** Frames per second that one System.arraycopy of `bytes` a frame reaches, over `millis`. */
    public static double arraycopyFramesPerSecond(int bytes, long millis) {
        byte[] source = new byte[bytes];
        byte[] target = new byte[bytes];
        long frames = 0;
        long start = System.nanoTime();
        long end = start + millis * 1_000_000L;
        long now = start;
        while (now < end) {
            System.arraycopy(source, 0, target, 0, bytes);
            source[(int) (frames % bytes)] ^= target[0];  // keeps the copy from being left out
            frames++;
            now = System.nanoTime();
        }
        return frames / ((now - start) / 1e9);
    }
}
