// recording_fixtures.h — stream-buffer recordings for the recording and editing tests: NUT
// files of numbered pictures written with FFmpeg's libraries, as the engine writes them, and
// what a recording holds, decoded back with FFmpeg's decoders.
//
// Pure functions; any thread.
#pragma once

#include <dshow.h>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace zel_test {

// A recording of `count` raw 24-bit 16 x 4 pictures at `fps`, numbered from `first`, every one a
// sync point, with a block of 16-bit mono sound beside each (as a capture records them) unless
// `withSound` is false; a picture's number is in its first two bytes (NumberedPictureOf reads it).
bool WriteNumberedRecording(const std::filesystem::path& path, int first, int count, int fps, bool withSound = true);

struct DecodedPicture {
  int number = -1;    // -1: the picture carries no number
  int64_t timeMs = 0; // from the recording's start
};

// What reads a picture's number: the decoded picture's first plane (packed rows, `stride`
// bytes apart, top row first), its size and FFmpeg's pixel format.
using PictureNumberReader = int (*)(const uint8_t* plane, int stride, int width, int height, int format);
// Reads the number WriteNumberedRecording wrote.
int NumberedPictureOf(const uint8_t* plane, int stride, int width, int height, int format);
// Reads the number in the top band of a numbered pattern frame (media_fixtures.h) from a packed
// 24-bit RGB picture; either row order.
int PatternPictureOf(const uint8_t* plane, int stride, int width, int height, int format);

// Reads the number of a numbered virtual webcam's picture (the same cells) from the luma plane of
// a planar YUV picture, as a DV or MPEG-2 decoder gives it.
int LumaPatternPictureOf(const uint8_t* plane, int stride, int width, int height, int format);

// Every picture of the recording's video stream decoded in order; false when FFmpeg cannot open
// or decode the file.
bool DecodeRecording(const std::filesystem::path& path, PictureNumberReader reader, std::vector<DecodedPicture>* out);

// The numbers alone.
std::vector<int> NumbersOf(const std::vector<DecodedPicture>& pictures);
std::vector<int> Range(int from, int to);

// Transport code 512 in turn from a running sink graph: {args[0], args[1]} and the state the
// sink graph is in afterwards (args[0] other than 0 does nothing; the playback graph never moves).
struct SinkGraphCase {
  int first, second;
  OAFilterState sink;
};
inline const SinkGraphCase kSinkGraphCases[] = {
    {1, 0, State_Running}, {0, 0, State_Stopped}, {1, 1, State_Stopped}, {0, 1, State_Running}};
// A graph's state, once it has settled.
inline OAFilterState StateOf(IMediaControl* control) {
  OAFilterState state = -1;
  control->GetState(1000, &state);
  return state;
}

}  // namespace zel_test
