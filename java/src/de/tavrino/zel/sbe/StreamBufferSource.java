package de.tavrino.zel.sbe;

import de.tavrino.zel.DSFilterInfo;

/**
 * What a stream-buffer graph buffers: capture devices (a video device, optionally with an audio
 * device), a digital-TV tuner or a media file. The graph reads the fields by name.
 */
public class StreamBufferSource {

    /** Values of {@link #type}; any other value builds no source. */
    public static final int CAPTURE = 0;
    public static final int TUNER = 1;
    public static final int FILE = 2;

    public int type;
    /**
     * How a camera without DV or MPEG-2 of its own is encoded to DV: 0 keeps the encoder's
     * defaults; else bit 0 the standard (0 NTSC, 1 PAL), bits 1-2 the DV format (0 DVSD, 1 DVHD,
     * 2 DVSL), bits 3-5 the resolution (0 720 x 480, 1 360 x 240, 2 180 x 120, 3 88 x 60).
     */
    public int dvFlags;
    /** The video device, or the file, by its path. */
    public DSFilterInfo info;
    /** The audio device of a camera; null for none. */
    public DSFilterInfo audioInfo;

    public StreamBufferSource(int type, DSFilterInfo info, DSFilterInfo audioInfo, int dvFlags) {
        this.type = type;
        this.info = info;
        this.audioInfo = audioInfo;
        this.dvFlags = dvFlags;
    }

    /** A capture device (null audio: the video device alone, its own sound if it has any). */
    public static StreamBufferSource capture(DSFilterInfo video, DSFilterInfo audio, int dvFlags) {
        return new StreamBufferSource(CAPTURE, video, audio, dvFlags);
    }

    /** A media file. */
    public static StreamBufferSource file(String path) {
        return new StreamBufferSource(FILE, new DSFilterInfo(path, path, "none"), null, 0);
    }
}
