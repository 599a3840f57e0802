package de.tavrino.zel.examples;

import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.FileOutputStream;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;

/**
 * Writes a short uncompressed AVI (RGB24 frames, bottom-up as AVI stores them): a colour bar
 * that moves one step per frame over a gradient, so two frames of the film never look alike.
 */
final class TestFilm {
    private TestFilm() {}

    static File write(File file, int width, int height, int fps, int frames) throws IOException {
        int stride = (width * 3 + 3) & ~3;
        int frameBytes = stride * height;
        ByteArrayOutputStream movi = new ByteArrayOutputStream();
        ByteArrayOutputStream index = new ByteArrayOutputStream();
        int offset = 4;
        for (int n = 0; n < frames; n++) {
            byte[] frame = frame(n, width, height, stride);
            movi.write(chunkHeader("00db", frame.length));
            movi.write(frame);
            index.write(fourcc("00db"));
            index.write(le(0x10, offset, frame.length));
            offset += 8 + frame.length;
        }

        ByteBuffer avih = buffer(56);
        avih.putInt(1_000_000 / fps).putInt(frameBytes * fps).putInt(0).putInt(0x10).putInt(frames).putInt(0)
                .putInt(1).putInt(frameBytes).putInt(width).putInt(height).putInt(0).putInt(0).putInt(0).putInt(0);
        ByteBuffer strh = buffer(56);
        strh.put(fourcc("vids")).put(fourcc("DIB ")).putInt(0).putShort((short) 0).putShort((short) 0).putInt(0)
                .putInt(1).putInt(fps).putInt(0).putInt(frames).putInt(frameBytes).putInt(-1).putInt(0)
                .putShort((short) 0).putShort((short) 0).putShort((short) width).putShort((short) height);
        ByteBuffer strf = buffer(40);
        strf.putInt(40).putInt(width).putInt(height).putShort((short) 1).putShort((short) 24).putInt(0)
                .putInt(frameBytes).putInt(0).putInt(0).putInt(0).putInt(0);

        byte[] strl = list("strl", chunk("strh", strh.array()), chunk("strf", strf.array()));
        byte[] hdrl = list("hdrl", chunk("avih", avih.array()), strl);
        byte[] moviList = list("movi", movi.toByteArray());
        byte[] idx1 = chunk("idx1", index.toByteArray());
        ByteArrayOutputStream body = new ByteArrayOutputStream();
        body.write(fourcc("AVI "));
        body.write(hdrl);
        body.write(moviList);
        body.write(idx1);
        try (FileOutputStream f = new FileOutputStream(file)) {
            f.write(chunkHeader("RIFF", body.size()));
            f.write(body.toByteArray());
        }
        return file;
    }

    private static byte[] frame(int n, int width, int height, int stride) {
        byte[] bits = new byte[stride * height];
        int bar = (n * 4) % width;
        for (int row = 0; row < height; row++) {
            int y = height - 1 - row;  // AVI rows run bottom-up
            for (int x = 0; x < width; x++) {
                int i = row * stride + x * 3;
                boolean inBar = x >= bar && x < bar + 12;
                bits[i] = (byte) (inBar ? 255 : (x * 255 / width));        // blue
                bits[i + 1] = (byte) (inBar ? 255 : (y * 255 / height));  // green
                bits[i + 2] = (byte) (inBar ? 255 : 64);                   // red
            }
        }
        return bits;
    }

    private static ByteBuffer buffer(int size) {
        return ByteBuffer.allocate(size).order(ByteOrder.LITTLE_ENDIAN);
    }

    private static byte[] le(int... values) {
        ByteBuffer b = buffer(values.length * 4);
        for (int v : values) {
            b.putInt(v);
        }
        return b.array();
    }

    private static byte[] fourcc(String s) {
        return s.getBytes(java.nio.charset.StandardCharsets.US_ASCII);
    }

    private static byte[] chunkHeader(String id, int size) throws IOException {
        ByteArrayOutputStream b = new ByteArrayOutputStream();
        b.write(fourcc(id));
        b.write(le(size));
        return b.toByteArray();
    }

    private static byte[] chunk(String id, byte[] data) throws IOException {
        ByteArrayOutputStream b = new ByteArrayOutputStream();
        b.write(chunkHeader(id, data.length));
        b.write(data);
        if ((data.length & 1) != 0) {
            b.write(0);  // RIFF chunks are padded to an even size
        }
        return b.toByteArray();
    }

    private static byte[] list(String type, byte[]... parts) throws IOException {
        ByteArrayOutputStream body = new ByteArrayOutputStream();
        body.write(fourcc(type));
        for (byte[] p : parts) {
            body.write(p);
        }
        return chunk("LIST", body.toByteArray());
    }
}
