// Volume and balance as the audio renderer applies them to the samples it plays: one frame of
// each sample format, scaled and read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "audio/audio_sink.h"

namespace zel_platform {
namespace {

// Each case takes one frame of fractions of full scale, encodes it as raw sample bytes, runs
// ApplyVolume over those bytes in place, then decodes them and compares them with the expected
// fractions. Format describes the buffer, and its channel count is the number of values, so the
// data is exactly one frame. Encoding and decoding use the same scale, which leaves rounding and
// the applied gain as the differences.
WAVEFORMATEX Format(int channels, int bits) {
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = static_cast<WORD>(channels);
  f.nSamplesPerSec = 48000;
  f.wBitsPerSample = static_cast<WORD>(bits);
  f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
  f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
  return f;
}

// Writes `values` (as fractions of full scale) as samples of the format and reads them back
// after ApplyVolume.
std::vector<double> Scaled(int bits, bool isFloat, const std::vector<double>& values, long volume, long balance) {
  const int bytes = bits / 8;
  std::vector<uint8_t> data(values.size() * bytes);
  // For 16 bits this is 32768. Integer samples scale by full - 1, so 1.0 becomes 32767 and still
  // fits.
  const double full = std::ldexp(1.0, bits - 1);
  for (size_t i = 0; i < values.size(); ++i) {
    uint8_t* p = data.data() + i * bytes;
    if (isFloat) {
      const float v = static_cast<float>(values[i]);
      std::memcpy(p, &v, 4);
    } else if (bits == 8) {
      // 8-bit samples are unsigned around 128: 0.8 becomes 102 + 128 = 230, and -0.8 becomes 26.
      p[0] = static_cast<uint8_t>(std::lround(values[i] * 127) + 128);
    } else {
      const int64_t v = std::llround(values[i] * (full - 1));
      // Low byte first: at 16 bits -0.8 is -26214, stored as 9A 99.
      for (int b = 0; b < bytes; ++b) p[b] = static_cast<uint8_t>((v >> (8 * b)) & 0xFF);
    }
  }
  WAVEFORMATEX f = Format(static_cast<int>(values.size()), bits);
  if (isFloat) f.wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
  ApplyVolume(data.data(), data.size(), f, isFloat, volume, balance);
  std::vector<double> out;
  for (size_t i = 0; i < values.size(); ++i) {
    const uint8_t* p = data.data() + i * bytes;
    if (isFloat) {
      float v;
      std::memcpy(&v, p, 4);
      out.push_back(v);
    } else if (bits == 8) {
      out.push_back((static_cast<int>(p[0]) - 128) / 127.0);
    } else {
      int64_t v = 0;
      for (int b = 0; b < bytes; ++b) v |= static_cast<int64_t>(p[b]) << (8 * b);
      // The bytes were joined without a sign. 0x999A reads as 39322, has bit 15 set, and less
      // 65536 is -26214 again.
      if (v & (int64_t{1} << (bits - 1))) v -= int64_t{1} << bits;  // sign
      out.push_back(static_cast<double>(v) / (full - 1));
    }
  }
  return out;
}

TEST(VolumeTest, VolumeAndBalanceScaleEveryFormat) {
  struct Case {
    const char* name;
    int bits;
    bool isFloat;
    long volume, balance;
    std::vector<double> in, expected;  // one frame: left, right (and more channels)
  };
  // Volume and balance count hundredths of a decibel, hence 2000 where whole decibels would divide
  // by 20.
  const double half = std::pow(10.0, -600 / 2000.0);  // -6 dB: 0.501
  const Case cases[] = {
      {"16-bit at -6 dB", 16, false, -600, 0, {0.8, -0.8}, {0.8 * half, -0.8 * half}},
      {"8-bit unsigned at -6 dB", 8, false, -600, 0, {0.8, -0.8}, {0.8 * half, -0.8 * half}},
      {"24-bit at -6 dB", 24, false, -600, 0, {0.8, -0.8}, {0.8 * half, -0.8 * half}},
      {"32-bit at -6 dB", 32, false, -600, 0, {0.8, -0.8}, {0.8 * half, -0.8 * half}},
      {"float at -6 dB", 32, true, -600, 0, {0.8, -0.8}, {0.8 * half, -0.8 * half}},
      {"silence", 16, false, -10000, 0, {0.8, -0.8}, {0, 0}},
      {"balance right lowers the left", 16, false, 0, 600, {0.8, 0.8}, {0.8 * half, 0.8}},
      {"balance fully left silences the right", 16, false, 0, -10000, {0.8, 0.8}, {0.8, 0}},
      {"other channels follow the volume only", 16, false, -600, 10000, {0.8, 0.8, 0.8}, {0, 0.8 * half, 0.8 * half}},
      {"unchanged at 0 dB", 24, false, 0, 0, {0.5, -0.25}, {0.5, -0.25}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<double> got = Scaled(c.bits, c.isFloat, c.in, c.volume, c.balance);
    ASSERT_EQ(c.expected.size(), got.size());
    // One 8-bit step is 1/127, so rounding on encoding and again on scaling needs more than one
    // step of room. At 16 bits, 1e-4 is about three steps.
    const double tolerance = c.bits == 8 ? 1.5 / 127 : 1e-4;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(c.expected[i], got[i], tolerance) << "channel " << i;
  }
}

}  // namespace
}  // namespace zel_platform
