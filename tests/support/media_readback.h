// media_readback.h — what a written media file holds, as FFmpeg's libraries read it back: the
// container, each stream's codec and format, and what its decoder makes of every packet.
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zel_test {

struct MediaContents {
  std::string container;  // FFmpeg's demuxer name ("avi", "wav", "asf" ...)
  int video = 0;  // FFmpeg's AVCodecID of each stream; 0 (AV_CODEC_ID_NONE) without one
  int audio = 0;
  int width = 0, height = 0;
  int decodedFrames = 0;
  int64_t videoBytes = 0;  // of all video packets, as read
  int64_t decodedSamples = 0;  // per channel
  int sampleRate = 0, channels = 0;
  int64_t audioBitRate = 0;  // as the container declares it
};

// Every video and audio stream decoded with FFmpeg's own decoders. False when the file cannot
// be opened, a stream has no decoder, or its parameters are refused.
bool ReadBack(const std::string& path, MediaContents* out);

// The sound a run of whole DV frames carries, as FFmpeg's DV demuxer reads it out of them: the
// first channel's samples, empty when the frames hold no sound.
std::vector<int16_t> SoundOfDvFrames(const std::vector<std::vector<uint8_t>>& frames);

}  // namespace zel_test
