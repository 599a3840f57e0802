package de.tavrino.zel.testing;

import de.tavrino.zel.DSMovie;
import java.util.ArrayList;
import java.util.List;

/** What a Java application does with a media file, step by step, for the tests to look at. */
public final class MovieScenarios {
    private MovieScenarios() {}

    /** Builds the graph for path with the render flags and answers the setup result. */
    public static int setupResult(String path, int flags) {
        DSMovie movie = new DSMovie();
        try {
            movie.initialize(0);
            return movie.setup(path, flags);
        } finally {
            movie.release();
            movie.dispose();
        }
    }

    /**
     * Plays path to its end and answers the setup's result ("setup:r") followed by the events
     * Java received ("kind:code"), waiting until an end event (1 or 255) arrived or timeoutMs
     * passed; a failed setup answers its result alone.
     */
    public static List<String> playToEnd(String path, int flags, boolean looping, boolean recue, long timeoutMs)
            throws InterruptedException {
        EventRecorder.install();
        DSMovie movie = new DSMovie();
        try {
            movie.initialize(0);
            int r = movie.setup(path, flags);
            if (r < 0) {
                List<String> failed = new ArrayList<>();
                failed.add("setup:" + r);
                return failed;
            }
            movie.setLooping(looping);
            movie.setRecue(recue);
            movie.start();
            long end = System.currentTimeMillis() + timeoutMs;
            List<String> events = new ArrayList<>();
            while (System.currentTimeMillis() < end) {
                events = EventRecorder.await(events.size() + 1, Math.max(1, end - System.currentTimeMillis()));
                if (events.contains("0:1") || events.contains("0:255")) {
                    break;
                }
            }
            events.add(0, "setup:" + r);
            events.add("time:" + movie.getTime());
            return events;
        } finally {
            movie.release();
            movie.dispose();
        }
    }

    /**
     * Plays path in buffer delivery and answers the first frame Java fetched, preceded by the
     * format {width, height, bit count} in its first 12 bytes (little-endian ints).
     */
    public static byte[] firstFrame(String path, int flags, long timeoutMs) throws InterruptedException {
        DSMovie movie = new DSMovie();
        try {
            movie.initialize(0);
            if (movie.setup(path, flags) != 0) {
                return new byte[0];
            }
            movie.start();
            int[] format = movie.getFormat();
            byte[] frame = new byte[Math.max(0, format[0] * Math.abs(format[1]) * 3)];
            long end = System.currentTimeMillis() + timeoutMs;
            int got = 0;
            while (got <= 0 && System.currentTimeMillis() < end) {
                got = movie.fillBuffer(frame);
                if (got <= 0) {
                    Thread.sleep(5);
                }
            }
            if (got <= 0 && got != 0) {
                return new byte[0];
            }
            byte[] out = new byte[12 + frame.length];
            for (int i = 0; i < 3; i++) {
                int v = format[i];
                out[4 * i] = (byte) v;
                out[4 * i + 1] = (byte) (v >> 8);
                out[4 * i + 2] = (byte) (v >> 16);
                out[4 * i + 3] = (byte) (v >> 24);
            }
            System.arraycopy(frame, 0, out, 12, frame.length);
            return out;
        } finally {
            movie.release();
            movie.dispose();
        }
    }

    /**
     * Plays path with audio delivery and answers the first audio sample Java pulled, preceded
     * by the audio format (7 little-endian ints).
     */
    public static byte[] firstAudio(String path, long timeoutMs) throws InterruptedException {
        DSMovie movie = new DSMovie();
        try {
            movie.initialize(0);
            int r = movie.setup(path, DSMovie.RenderFlags.BUFFER | DSMovie.RenderFlags.AUDIO_DELIVERY);
            if (r < 0) {
                return new byte[0];
            }
            movie.start();
            byte[] buffer = new byte[64];
            long end = System.currentTimeMillis() + timeoutMs;
            int got = 0;
            while (got <= 0 && System.currentTimeMillis() < end) {
                got = movie.readAudio(buffer);
                if (got > buffer.length) {
                    buffer = new byte[got];  // the sample is larger: ask again with room for it
                    got = 0;
                } else if (got <= 0) {
                    Thread.sleep(2);
                }
            }
            int[] format = movie.audioFormat();
            byte[] out = new byte[28 + Math.max(got, 0)];
            for (int i = 0; i < 7; i++) {
                for (int k = 0; k < 4; k++) {
                    out[4 * i + k] = (byte) (format[i] >> (8 * k));
                }
            }
            if (got > 0) {
                System.arraycopy(buffer, 0, out, 28, got);
            }
            return out;
        } finally {
            movie.release();
            movie.dispose();
        }
    }

    /**
     * Starts a reader that waits in readAudio after the file's last sample, tears the graph down
     * from this thread, and answers what the reader got back and whether it returned.
     */
    public static int[] readAudioDuringTeardown(String path) throws InterruptedException {
        DSMovie movie = new DSMovie();
        movie.initialize(0);
        if (movie.setup(path, DSMovie.RenderFlags.BUFFER | DSMovie.RenderFlags.AUDIO_DELIVERY) < 0) {
            movie.dispose();
            return new int[] {-100, 0};
        }
        // Without recue the graph runs on after the end, and the reader waits there.
        movie.setRecue(false);
        movie.start();
        int[] result = {-99, 0};
        byte[] buffer = new byte[1 << 20];
        // The reader pulls every sample of the file; after the last one it waits for a sample
        // that never comes, until the teardown releases it.
        java.util.concurrent.atomic.AtomicInteger samples = new java.util.concurrent.atomic.AtomicInteger();
        Thread reader = new Thread(() -> {
            while (true) {
                int r = movie.readAudio(buffer);
                if (r > 0) {
                    samples.incrementAndGet();
                } else if (r < 0 || samples.get() > 0) {
                    result[0] = r;
                    return;
                }
            }
        });
        reader.start();
        // Until the file's samples have been pulled, then a while longer: the reader then waits
        // for one that never comes.
        long end = System.currentTimeMillis() + 10_000;
        while (samples.get() == 0 && System.currentTimeMillis() < end) {
            Thread.sleep(10);
        }
        Thread.sleep(500);
        boolean waited = reader.isAlive() && samples.get() > 0;
        movie.release();
        reader.join(5000);
        result[1] = (waited ? 1 : 0) | (reader.isAlive() ? 0 : 2);
        movie.dispose();
        return result;
    }
}
