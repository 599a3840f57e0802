package de.tavrino.zel.examples;

import de.tavrino.zel.DSEnvironment;
import de.tavrino.zel.DSMovie;
import java.awt.image.BufferedImage;
import java.io.File;
import java.io.IOException;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.TimeUnit;
import javax.imageio.ImageIO;

/**
 * Plays a media file through zel in buffer delivery: prints every graph event as it arrives,
 * saves the first frame and a late one as PNG files, then tears the graph down. Where the
 * platform has a display (DISPLAY) the film is first shown once in the Video Renderer's own
 * window; its sound plays on the machine's sound server where one runs.
 *
 * <pre>java de.tavrino.zel.examples.PlayDemo [media file] [output directory]</pre>
 *
 * Without a media file it makes a two-second test film of its own first.
 */
public final class PlayDemo {
    private PlayDemo() {}

    // The end of the playing now; a new one for each graph played.
    private static volatile CountDownLatch ended = new CountDownLatch(1);

    public static void main(String[] args) throws Exception {
        File out = new File(args.length > 1 ? args[1] : ".");
        File media = args.length > 0 && !args[0].isEmpty()
                ? new File(args[0])
                : TestFilm.write(new File(out, "zel-demo.avi"), 160, 120, 25, 50);
        File done = new File(out, "demo.exit");
        done.delete();
        System.out.println("zel " + DSMovie.version() + " playing " + media);

        DSEnvironment.addGraphEventListener((handle, kind, code, a, b) -> {
            System.out.println("event kind " + kind + " code " + code);
            // Complete, user abort (the window closed), or the graph gone.
            if (kind == 0 && (code == 1 || code == 2 || code == 255)) {
                ended.countDown();
            }
        });

        int exit = 0;
        if (System.getenv("DISPLAY") != null) {
            exit = show(media);
        }
        DSMovie movie = new DSMovie();
        try {
            ended = new CountDownLatch(1);
            exit = Math.max(exit, play(movie, media, out, ended));
        } catch (RuntimeException e) {
            System.out.println("failed: " + e.getMessage());
            exit = 1;
        } finally {
            movie.release();
            movie.dispose();
        }
        System.out.println("done");
        // The launcher does not wait for the program it starts; whoever started the demo
        // waits for this file.
        // Written aside and renamed, so the file never exists without its content.
        java.nio.file.Path written = new File(out, "demo.exit.part").toPath();
        java.nio.file.Files.writeString(written, Integer.toString(exit));
        java.nio.file.Files.move(written, done.toPath(), java.nio.file.StandardCopyOption.ATOMIC_MOVE);
        System.exit(exit);
    }

    /** Plays the file once in the Video Renderer's own window, to its end. */
    private static int show(File media) throws InterruptedException {
        ended = new CountDownLatch(1);
        DSMovie movie = new DSMovie();
        try {
            if (!movie.initialize(0) || movie.setup(media.getPath(), DSMovie.RenderFlags.KEEP_VIDEO_RENDERER) != 0) {
                System.out.println("the film could not be shown in a window");
                return 1;
            }
            System.out.println("showing the film in the Video Renderer's window");
            movie.start();
            if (!ended.await(60, TimeUnit.SECONDS)) {
                System.out.println("the film did not end in time");
                return 1;
            }
            return 0;
        } finally {
            movie.release();
            movie.dispose();
        }
    }

    private static int play(DSMovie movie, File media, File out, CountDownLatch ended) throws Exception {
        int exit = 0;
        if (!movie.initialize(0)) {
            throw new IllegalStateException("the graph could not be initialised");
        }
        int setup = movie.setup(media.getPath(), DSMovie.RenderFlags.BUFFER);
        if (setup != 0) {
            throw new IllegalStateException("setupDSMovie answered " + setup);
        }
        int[] format = movie.getFormat();
        int width = format[0];
        int height = Math.abs(format[1]);
        System.out.println("frames of " + width + " x " + height + ", " + format[2] + " bits");
        byte[] frame = new byte[width * height * 3];
        movie.start();

        // fillBuffer answers 0 both for "no new frame" and for a frame at 0 ms: the first frame
        // has come when the bytes no longer hold the filler.
        java.util.Arrays.fill(frame, FILLER);
        boolean savedFirst = false;
        boolean savedLate = false;
        long deadline = System.currentTimeMillis() + 30_000;
        while (ended.getCount() > 0 && System.currentTimeMillis() < deadline) {
            int position = movie.fillBuffer(frame);
            if (!savedFirst && position >= 0 && arrived(frame)) {
                save(frame, width, height, new File(out, "first-frame.png"));
                savedFirst = true;
            } else if (savedFirst && !savedLate && position >= 1000) {
                save(frame, width, height, new File(out, "late-frame.png"));
                savedLate = true;
            }
            ended.await(5, TimeUnit.MILLISECONDS);
        }
        if (ended.getCount() > 0) {
            System.out.println("the file did not end in time");
            exit = 1;
        }
        return exit;
    }

    private static final byte FILLER = 0x5A;

    private static boolean arrived(byte[] frame) {
        for (byte b : frame) {
            if (b != FILLER) {
                return true;
            }
        }
        return false;
    }

    private static void save(byte[] bgr, int width, int height, File file) throws IOException {
        BufferedImage image = new BufferedImage(width, height, BufferedImage.TYPE_INT_RGB);
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                int i = (y * width + x) * 3;
                int rgb = ((bgr[i + 2] & 0xFF) << 16) | ((bgr[i + 1] & 0xFF) << 8) | (bgr[i] & 0xFF);
                image.setRGB(x, y, rgb);
            }
        }
        ImageIO.write(image, "png", file);
        System.out.println("saved " + file);
    }
}
