// media_types.h — between FFmpeg's stream descriptions and DirectShow media types, both ways.
//
// The splitters describe each stream with the type a DirectShow filter expects:
//  - uncompressed RGB video: MEDIATYPE_Video, MEDIASUBTYPE_RGB24/RGB32, FORMAT_VideoInfo with a
//    bottom-up (positive height) BI_RGB header whose rows are padded to four bytes;
//  - uncompressed YUV (YUY2, UYVY, I420, IYUV, YV12, NV12): the FOURCC subtype, FORMAT_VideoInfo
//    with biCompression = the FOURCC and a positive height, rows top-down as YUV always is;
//  - PCM: MEDIATYPE_Audio, MEDIASUBTYPE_PCM (IEEE_FLOAT for float), FORMAT_WaveFormatEx;
//  - compressed video: the FOURCC subtype (XXXXXXXX-0000-0010-8000-00AA00389B71) of the codec,
//    FORMAT_VideoInfo with biCompression = the FOURCC and the codec's setup data after the
//    VIDEOINFOHEADER;
//  - compressed audio: the wave-format-tag subtype, FORMAT_WaveFormatEx with the tag and the
//    setup data as the WAVEFORMATEX's cbSize extra bytes.
// The FOURCC and tag are the ones the Windows codec world uses for each codec (FFmpeg's RIFF
// tables), so the decoders find the FFmpeg codec again from the type alone (CodecFromMediaType).
//
// Stateless; any thread.
#pragma once

#include <dshow.h>
#include <dvdmedia.h>

#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "base/mtype.h"

namespace zel_platform {

// The FOURCC of a video codec and back: FFmpeg's RIFF table, and for a codec it gives none
// (HEVC) the QuickTime code, which FFmpeg's AVI reader and writer know as well. 0 / NONE: none.
DWORD VideoFourccOf(AVCodecID codec);
AVCodecID VideoCodecOf(DWORD fourcc);

// The subtype of a FOURCC or wave format tag.
GUID FourccSubtype(DWORD fourcc);
// True (and the code) when subtype follows the FOURCC pattern.
bool SubtypeFourcc(const GUID& subtype, DWORD* fourcc);

// How the splitter lays out an uncompressed frame it passes on: RGB as a DIB (bottom-up rows
// padded to four bytes), the YUV FOURCCs (YUY2, UYVY, I420, IYUV, YV12, NV12) top-down with
// rows packed tight (packed formats two pixels to four bytes, planar chroma planes half as wide
// and as high, rounded up), which is how both FFmpeg and the Color Space Converter lay them out.
struct RawVideoLayout {
  bool raw = false;       // uncompressed
  int planes = 0;         // 1 for RGB and the packed YUV formats
  LONG rowBytes[3] = {0, 0, 0};  // picture bytes in one row of each plane
  LONG stride[3] = {0, 0, 0};    // bytes per row passed on (RGB: rowBytes padded to four)
  LONG rows[3] = {0, 0, 0};
  LONG imageSize = 0;     // bytes of one frame passed on
  bool topDown = false;   // RGB only: the container holds the rows top-down, so they are flipped
};

// The DirectShow type of a stream; false when there is none (a codec without a FOURCC or
// wave tag, data streams, RGB layouts other than 24 and 32 bits, raw YUV other than the
// FOURCCs above).
bool MediaTypeFromStream(const AVCodecParameters* par, AVRational frameRate, CMediaType* mt, RawVideoLayout* raw);

// What a decoder needs from its input type.
struct CodecDescription {
  AVMediaType kind = AVMEDIA_TYPE_UNKNOWN;
  AVCodecID codec = AV_CODEC_ID_NONE;
  int width = 0, height = 0;
  // The type's picture fields gave no size (width and height are a stand-in, or what a
  // sequence header in its block says): the stream's own is taken once a picture is decoded.
  bool sizeFromStream = false;
  REFERENCE_TIME frameTime = 0;  // 0: unknown
  int sampleRate = 0, channels = 0, blockAlign = 0, bitsPerSample = 0;
  int64_t bitRate = 0;
  std::vector<uint8_t> extradata;
};
// false when the type names no codec that FFmpeg decodes (or its format block is too short).
// MPEG-2 video in an MPEG2VIDEOINFO (FORMAT_MPEG2Video, as the MPEG-2 demultiplexer gives it)
// may name no picture size: the sequence header's is taken, else a 720x576 picture, until the
// decoder knows the stream's own (sizeFromStream).
bool CodecFromMediaType(const AM_MEDIA_TYPE& mt, CodecDescription* out);

// The picture size the first MPEG-1/2 video sequence header in the bytes gives; false when they
// hold none, or one whose size fields are zero.
bool SequenceHeaderSize(const uint8_t* p, size_t n, int* width, int* height);

// The compressed subtypes the decoders register for (the default FOURCCs and tags of the codecs
// FFmpeg decodes here, and the common alternative FOURCCs).
std::vector<GUID> CompressedVideoSubtypes();
std::vector<GUID> CompressedAudioSubtypes();

// The bitmap header of a FORMAT_VideoInfo or FORMAT_VideoInfo2 block and where the bytes after it
// begin (headerEnd may be null); null when the block is shorter than its header.
const BITMAPINFOHEADER* BitmapHeaderOf(const AM_MEDIA_TYPE& mt, size_t* headerEnd = nullptr);

}  // namespace zel_platform
