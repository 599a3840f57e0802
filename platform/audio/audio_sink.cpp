// audio_sink.cpp — choosing the back end, and volume and balance on the samples.
#include "audio/audio_sink.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zel_platform {

// Picks a back end from an environment variable, maps a wave format to the SampleKind that indexes
// the back ends' format tables, and scales PCM in place. Both back ends call SampleKindOf while
// opening, so a format it refuses gets no sink from either. ApplyVolume keeps no state between
// calls: an integer sample is widened by ReadInt, multiplied by its channel's factor and stored by
// WriteInt, while a 32-bit float is multiplied directly and not clamped.
std::unique_ptr<AudioSink> OpenAudioSink(const WAVEFORMATEX& format, bool isFloat) {
  char mode[16] = {};
  GetEnvironmentVariableA("ZEL_AUDIO", mode, sizeof mode);
  const std::string m = mode;
  if (m == "clock") return nullptr;
  if (m == "pulse") return OpenPulseSink(format, isFloat);
  if (m == "alsa") return OpenAlsaSink(format, isFloat);
  if (auto pulse = OpenPulseSink(format, isFloat)) return pulse;
  return OpenAlsaSink(format, isFloat);
}

bool SampleKindOf(const WAVEFORMATEX& f, bool isFloat, SampleKind* out) {
  if (isFloat) {
    *out = SampleKind::kFloat32;
    return f.wBitsPerSample == 32;
  }
  switch (f.wBitsPerSample) {
    case 8: *out = SampleKind::kUnsigned8; return true;
    case 16: *out = SampleKind::kSigned16; return true;
    case 24: *out = SampleKind::kSigned24; return true;
    case 32: *out = SampleKind::kSigned32; return true;
    default: return false;
  }
}

namespace {

// Hundredths of a decibel as an amplitude factor; -10000 is silence.
double Gain(long hundredthsDb) { return hundredthsDb <= -10000 ? 0.0 : std::pow(10.0, hundredthsDb / 2000.0); }

int32_t ReadInt(const uint8_t* p, int bytes) {
  switch (bytes) {
    case 1: return static_cast<int32_t>(p[0]) - 128;
    case 2: return static_cast<int16_t>(p[0] | (p[1] << 8));
    // The three bytes fill the top 24 bits so that the shift back down by 8 extends the sign: FF
    // FF FF becomes 0xFFFFFF00, then -1.
    case 3: return static_cast<int32_t>((static_cast<uint32_t>(p[0]) << 8) | (static_cast<uint32_t>(p[1]) << 16) |
                                        (static_cast<uint32_t>(p[2]) << 24)) >> 8;
    default: {
      int32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
  }
}

// The value comes in as 64 bits because a gain above 1 can push a 32-bit sample past its range; it
// must arrive whole to be clamped, not wrapped.
void WriteInt(uint8_t* p, int bytes, int64_t v) {
  switch (bytes) {
    case 1: p[0] = static_cast<uint8_t>(std::clamp<int64_t>(v, -128, 127) + 128); break;
    case 2: {
      const auto s = static_cast<int16_t>(std::clamp<int64_t>(v, INT16_MIN, INT16_MAX));
      p[0] = static_cast<uint8_t>(s & 0xFF);
      p[1] = static_cast<uint8_t>((s >> 8) & 0xFF);
      break;
    }
    case 3: {
      const auto s = static_cast<int32_t>(std::clamp<int64_t>(v, -8388608, 8388607));
      p[0] = static_cast<uint8_t>(s & 0xFF);
      p[1] = static_cast<uint8_t>((s >> 8) & 0xFF);
      p[2] = static_cast<uint8_t>((s >> 16) & 0xFF);
      break;
    }
    default: {
      const auto s = static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
      std::memcpy(p, &s, 4);
      break;
    }
  }
}

}  // namespace

void ApplyVolume(uint8_t* data, size_t bytes, const WAVEFORMATEX& format, bool isFloat, long volume, long balance) {
  if (volume == 0 && balance == 0) return;
  const int sampleBytes = format.wBitsPerSample / 8;
  const int channels = format.nChannels;
  // Passing this check also means nBlockAlign is at least 1, so the division below cannot be by
  // zero, and no channel's sample reaches beyond its frame.
  if (sampleBytes < 1 || sampleBytes > 4 || channels < 1 || format.nBlockAlign < sampleBytes * channels) return;
  const double all = Gain(volume);
  // A balance to the right lowers the left channel, and the other way round.
  const double left = all * Gain(balance > 0 ? -balance : 0), right = all * Gain(balance < 0 ? balance : 0);
  // Bytes after the last whole frame stay unscaled.
  const size_t frames = bytes / format.nBlockAlign;
  for (size_t f = 0; f < frames; ++f) {
    uint8_t* frame = data + f * format.nBlockAlign;
    for (int c = 0; c < channels; ++c) {
      // Mono ignores the balance, and channels from the third on take the volume alone. Volume 0
      // with balance 2000 gives left 0.1, right 1.
      const double g = channels == 1 ? all : c == 0 ? left : c == 1 ? right : all;
      uint8_t* p = frame + c * sampleBytes;
      if (isFloat && sampleBytes == 4) {
        float v;
        std::memcpy(&v, p, 4);
        v = static_cast<float>(v * g);
        std::memcpy(p, &v, 4);
      } else {
        WriteInt(p, sampleBytes, std::llround(ReadInt(p, sampleBytes) * g));
      }
    }
  }
}

}  // namespace zel_platform
