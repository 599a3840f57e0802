// media_fixtures.h — small, real media files written by the tests themselves with FFmpeg's
// libraries: an uncompressed AVI (bottom-up RGB24 frames, optionally interleaved PCM), a PCM
// WAV, and compressed files in the containers and codecs this FFmpeg build can write.
//
// Every frame and every audio sample follows a known pattern (PatternPixel, PatternSample), so
// a test that plays a fixture back can check what arrives: exactly for uncompressed media,
// within a tolerance for what went through a lossy codec.
//
// Each writer answers what it wrote (frame count, size, rate, sample rate, channels). A codec
// or container that this FFmpeg lacks is not an error: the result is `skipped` with the reason,
// and the test skips that case. Writers run on the calling thread and share nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace zel_test {

struct VideoSpec {
  int width = 64;
  int height = 48;
  int fps = 25;
  int frames = 25;
  // For benchmarks: `moving` replaces the quadrants with gradients that shift every frame (so a
  // codec has motion and detail to code, as in a film), and `numbered` draws each frame's number
  // into a band along the top, so whoever receives a frame can tell which one it is
  // (FrameNumberOf).
  bool moving = false;
  bool numbered = false;
};

struct AudioSpec {
  int sampleRate = 44100;
  int channels = 2;
  int64_t samples = 44100;  // per channel
};

// What a writer produced.
struct MediaFile {
  std::filesystem::path path;
  bool written = false;
  bool skipped = false;  // the codec or container is not in this FFmpeg build
  std::string error;     // why not written (or skipped)

  bool hasVideo = false;
  std::string videoCodec;  // FFmpeg's encoder name; "rawvideo" for uncompressed RGB24
  VideoSpec video;

  bool hasAudio = false;
  std::string audioCodec;  // FFmpeg's encoder name; "pcm_s16le" for PCM
  AudioSpec audio;         // as written; a codec may round the rate to one it supports
};

struct Rgb {
  uint8_t r, g, b;
};
// 0xRRGGBB, as Java's colours and java.awt.Robot give them.
inline uint32_t PackedRgb(const Rgb& c) { return (uint32_t{c.r} << 16) | (uint32_t{c.g} << 8) | c.b; }

// The colour of pixel (x, y), counted from the top-left corner, of frame `frame`. Four flat
// quadrants whose colours depend on the frame number, with a small ramp along x in blue, so a
// flipped, mirrored or mis-strided picture never matches.
Rgb PatternPixel(int frame, int x, int y, int width, int height);
// The flat colour of a quadrant (0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right) without
// the ramp: what a lossy codec's picture is compared with, averaged over the quadrant's middle.
Rgb PatternQuadrant(int frame, int quadrant);

// Which frame of the first `frames` a picture of the pattern is: width x height BGR pixels,
// rows top-down and packed tight. Lossy: each quadrant's middle within a tolerance, as a codec
// leaves it; else every pixel exactly. -1 when none matches.
int PatternFrameOf(const uint8_t* bgr, int width, int height, int frames, bool lossy);

// The number drawn into a `numbered` frame: kFrameNumberBits cells side by side across the top
// band (kFrameNumberBandRows rows high, at least 8), the most significant bit on the left, white
// for 1 and black for 0. `top` points at the first byte of the picture's top row of BGR pixels
// (3 or 4 bytes each); `stride` is the distance to the row below (negative for a bottom-up
// DIB). -1 when a cell is neither clearly white nor clearly black (not a numbered frame, or a
// codec smeared it).
constexpr int kFrameNumberBits = 16;
inline int FrameNumberBandRows(int height) { return height / 12 > 8 ? height / 12 : 8; }
int FrameNumberOf(const uint8_t* top, int width, int height, std::ptrdiff_t stride, int bytesPerPixel = 3);

// Sample n (counted per channel from 0) of channel ch: a 441 Hz tone at 44.1 kHz, with a
// different phase per channel.
int16_t PatternSample(int64_t n, int channel, int sampleRate);

// An uncompressed AVI: RGB24 frames stored bottom-up with rows padded to four bytes, as a
// Windows capture writes them; with interleaved 16-bit PCM when withAudio. topDown stores the
// rows top-down instead, declared with a negative height (FFmpeg's own way of writing RGB).
MediaFile WriteUncompressedAvi(const std::filesystem::path& dir, const std::string& name, const VideoSpec& video,
                               bool withAudio, const AudioSpec& audio = AudioSpec(), bool topDown = false);

// An uncompressed YUV AVI of the pattern: `fourcc` is one of "YUY2", "UYVY", "I420", "IYUV",
// "YV12", "NV12"; frames are top-down with rows packed tight, as FFmpeg stores them (YV12 with
// its V plane first). Skipped when this FFmpeg's AVI muxer does not take the FOURCC.
MediaFile WriteYuvAvi(const std::filesystem::path& dir, const std::string& name, const std::string& fourcc,
                      const VideoSpec& video);

// A 16-bit PCM WAV file.
MediaFile WritePcmWav(const std::filesystem::path& dir, const std::string& name, const AudioSpec& audio);

// Tags and chapters for a compressed file, written by FFmpeg's muxer in the container's own
// way (ID3v2 frames, an MP4 item list and chapter track, Vorbis comments, Matroska tags and
// chapters, ASF content descriptions).
struct MediaChapter {
  int64_t startMs = 0;
  int64_t endMs = 0;
  std::string title;
};
struct MediaTags {
  std::vector<std::pair<std::string, std::string>> metadata;  // FFmpeg's keys: "title", "artist" ...
  std::vector<MediaChapter> chapters;
};

// A compressed file: `container` is FFmpeg's muxer name ("mp4", "matroska", "ogg", "asf",
// "avi", "mpeg", "mp3"), the codecs FFmpeg's encoder names ("mpeg4", "mjpeg", "wmv2",
// "libmp3lame", "aac", "libvorbis", "wmav2" ...); an empty codec name leaves that stream out.
MediaFile WriteCompressed(const std::filesystem::path& dir, const std::string& name, const std::string& container,
                          const std::string& videoCodec, const std::string& audioCodec,
                          const VideoSpec& video = VideoSpec(), const AudioSpec& audio = AudioSpec(),
                          const MediaTags& tags = MediaTags());

// Damages a written file in place: finds each marker in turn (each after the one before) and
// writes `bytes` at `offset` past the start of the last one, as a hostile or broken file would
// carry one wrong field. False when a marker is missing or the bytes would pass the end.
bool OverwriteAfter(const std::filesystem::path& file, const std::vector<std::string>& markers, size_t offset,
                    const std::string& bytes);

// Hostile files made from the writers above, each with one field a player must not trust.
// A Matroska file of MPEG-4 video and Vorbis audio whose Vorbis setup header has one damaged
// byte (its first codebook's sync pattern): the container reads, the Vorbis codec refuses it.
MediaFile WriteDamagedVorbisMatroska(const std::filesystem::path& dir, const std::string& name);
// An uncompressed AVI with PCM whose audio format claims 2^31 - 1 samples a second (two
// gigabytes in each half second).
MediaFile WriteHugeRatePcmAvi(const std::filesystem::path& dir, const std::string& name);
// An uncompressed AVI with PCM whose video format claims 20000 x 20000 pixels (a frame of
// more than a gigabyte).
MediaFile WriteHugePictureAvi(const std::filesystem::path& dir, const std::string& name);

}  // namespace zel_test
