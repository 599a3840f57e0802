// tv_vbi.cpp — a TV card's VBI lines and caption pairs (see tv_vbi.h).
#include "devices/tv_vbi.h"

#include <algorithm>

namespace zel_platform {

namespace {

constexpr BYTE kBlank = 0x10, kHigh = 0xC0;
// The caption bit rate is 32 times the line rate: 1600 samples hold the run-in and 19 bits.
constexpr ULONG kSamplesPerBit = 50;

// Line 21 data bytes carry seven bits and odd parity in the eighth.
BYTE OddParity(char c) {
  BYTE b = static_cast<BYTE>(c) & 0x7F;
  int ones = 0;
  for (int i = 0; i < 7; ++i) ones += (b >> i) & 1;
  return ones % 2 == 0 ? static_cast<BYTE>(b | 0x80) : b;
}

}  // namespace

void VbiMediaType(CMediaType* mt) {
  mt->InitMediaType();
  mt->SetType(&MEDIATYPE_VBI);
  mt->SetSubtype(&KSDATAFORMAT_SUBTYPE_RAW8);
  mt->SetFormatType(&KSDATAFORMAT_SPECIFIER_VBI);
  KS_VBIINFOHEADER info{};
  info.StartLine = kVbiStartLine;
  info.EndLine = kVbiEndLine;
  info.SamplingFrequency = kVbiSamplingFrequency;
  info.MinLineStartTime = info.MaxLineStartTime = info.ActualLineStartTime = 780;  // 7.8 us after the sync
  info.ActualLineEndTime = 5780;
  info.VideoStandard = AnalogVideo_PAL_B;
  info.SamplesPerLine = kVbiSamplesPerLine;
  info.StrideInBytes = kVbiSamplesPerLine;
  info.BufferSize = kVbiBufferSize;
  mt->SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info);
  mt->SetSampleSize(kVbiBufferSize);
}

void CaptionMediaType(CMediaType* mt) {
  mt->InitMediaType();
  mt->SetType(&MEDIATYPE_AUXLine21Data);
  mt->SetSubtype(&MEDIASUBTYPE_Line21_BytePair);
  mt->SetFormatType(&FORMAT_None);
  mt->SetSampleSize(2);
}

std::vector<BYTE> CaptionPair(const std::string& text, long long frame) {
  if (text.empty()) return {0x80, 0x80};
  // The text, then one null pair, over and over.
  const long long pairs = static_cast<long long>((text.size() + 1) / 2) + 1;
  const long long at = (frame % pairs) * 2;
  if (at >= static_cast<long long>(text.size())) return {0x80, 0x80};
  const char first = text[static_cast<size_t>(at)];
  const char second = at + 1 < static_cast<long long>(text.size()) ? text[static_cast<size_t>(at + 1)] : '\0';
  return {OddParity(first), second == '\0' ? BYTE{0x80} : OddParity(second)};
}

std::vector<BYTE> VbiLines(const std::string& text, long long frame) {
  std::vector<BYTE> lines(kVbiBufferSize, kBlank);
  BYTE* line21 = lines.data() + (kVbiEndLine - kVbiStartLine) * kVbiSamplesPerLine;
  const std::vector<BYTE> pair = CaptionPair(text, frame);
  // Seven cycles of run-in clock, start bits 0 0 1, then the two bytes.
  std::vector<int> bits;
  for (int i = 0; i < 7; ++i) {
    bits.push_back(1);
    bits.push_back(0);
  }
  bits.insert(bits.end(), {0, 0, 1});
  for (BYTE b : pair) {
    for (int i = 0; i < 8; ++i) bits.push_back((b >> i) & 1);
  }
  // The run-in runs at twice the bit rate.
  size_t at = 0;
  for (size_t i = 0; i < bits.size() && at < kVbiSamplesPerLine; ++i) {
    const size_t width = i < 14 ? kSamplesPerBit / 2 : kSamplesPerBit;
    std::fill(line21 + at, line21 + std::min<size_t>(at + width, kVbiSamplesPerLine), bits[i] ? kHigh : kBlank);
    at += width;
  }
  return lines;
}

}  // namespace zel_platform
