package de.tavrino.zel.testing;

import de.tavrino.zel.DSFilterInfo;
import de.tavrino.zel.DSMovie;
import java.util.List;

/**
 * A Java application exporting the file it plays, in the steps the tests take one by one: open
 * a movie, export it, wait for the export's events, and see whether frames and audio come back.
 */
public final class ExportScenarios {
    private ExportScenarios() {}

    /** The frame the last playsAgain fetched (BGR rows, top-down). */
    public static byte[] lastFrame = new byte[0];

    /** A started movie in buffer delivery (with audio delivery when asked), in the ROT. */
    public static DSMovie open(String path, int flags, boolean askInfo) {
        EventRecorder.install();
        DSMovie movie = new DSMovie();
        movie.initialize(0);
        int r = movie.setup(path, flags | DSMovie.RenderFlags.NO_AUTO_RUN);
        if (r < 0) {
            movie.release();
            movie.dispose();
            throw new IllegalStateException("setup answered " + r);
        }
        movie.addToRot();
        movie.start();
        if (askInfo) {
            movie.movieInfo();
        }
        return movie;
    }

    /** A compressor description, or null for a null object. */
    public static DSFilterInfo info(String name, String path, int preferredFormat) {
        if (name == null) {
            return null;
        }
        DSFilterInfo info = new DSFilterInfo(name, path, "none");
        info.preferredFormat = preferredFormat;
        return info;
    }

    public static int export(DSMovie movie, String target, DSFilterInfo video, DSFilterInfo audio) {
        return movie.doExport(target, video, audio);
    }

    /** Waits until n events arrived or timeoutMs passed; the events so far. */
    public static List<String> events(int n, long timeoutMs) throws InterruptedException {
        return EventRecorder.await(n, timeoutMs);
    }

    /**
     * Plays the movie and answers {position before playing, what fillBuffer answered for the
     * first frame fetched (its position), bytes of the first audio sample read (0 without
     * audio delivery)}; the frame is kept in lastFrame.
     */
    public static int[] playsAgain(DSMovie movie, boolean audio, long timeoutMs) throws InterruptedException {
        int position = movie.getTime();
        movie.play(1.0f);
        int[] format = movie.getFormat();
        byte[] frame = new byte[Math.max(3, format[0] * Math.abs(format[1]) * 3)];
        byte[] sound = new byte[1 << 20];
        long end = System.currentTimeMillis() + timeoutMs;
        int frameBytes = 0;
        int soundBytes = 0;
        while ((frameBytes <= 0 || (audio && soundBytes <= 0)) && System.currentTimeMillis() < end) {
            if (frameBytes <= 0) {
                frameBytes = movie.fillBuffer(frame);
            }
            if (audio && soundBytes <= 0) {
                soundBytes = movie.readAudio(sound);
            }
            Thread.sleep(2);
        }
        lastFrame = frame;
        return new int[] {position, frameBytes, soundBytes};
    }

    public static void close(DSMovie movie) {
        movie.release();
        movie.dispose();
    }
}
