// The texts through which Java sees pins and formats: exact output for ordinary values, the
// no-format text or no text where a block is missing or too short, and the 47-character cut.
#include "graph/format_texts.h"

#include <gtest/gtest.h>

#include <amvideo.h>
#include <mmreg.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "helper_fixture.h"

namespace helpers_test {
namespace {

std::vector<BYTE> VideoBlock(LONG width, LONG height, WORD planes, WORD bits, size_t size = sizeof(VIDEOINFOHEADER)) {
  VIDEOINFOHEADER vih = {};
  vih.rcSource = {0, 0, 640, 480};
  vih.rcTarget = {0, 0, 320, 240};
  vih.bmiHeader.biWidth = width;
  vih.bmiHeader.biHeight = height;
  vih.bmiHeader.biPlanes = planes;
  vih.bmiHeader.biBitCount = bits;
  std::vector<BYTE> block(reinterpret_cast<BYTE*>(&vih), reinterpret_cast<BYTE*>(&vih) + sizeof vih);
  block.resize(size);
  return block;
}

std::vector<BYTE> WaveBlock(WORD tag, WORD channels, DWORD rate, WORD bits, size_t size = sizeof(WAVEFORMATEX)) {
  WAVEFORMATEX wf = {};
  wf.wFormatTag = tag;
  wf.nChannels = channels;
  wf.nSamplesPerSec = rate;
  wf.wBitsPerSample = bits;
  wf.nAvgBytesPerSec = rate * channels * bits / 8;
  std::vector<BYTE> block(reinterpret_cast<BYTE*>(&wf), reinterpret_cast<BYTE*>(&wf) + sizeof wf);
  block.resize(size);
  return block;
}

AM_MEDIA_TYPE TypeOver(std::vector<BYTE>& block, REFGUID major, REFGUID sub, REFGUID format) {
  AM_MEDIA_TYPE t = {};
  t.majortype = major;
  t.subtype = sub;
  t.formattype = format;
  t.cbFormat = static_cast<ULONG>(block.size());
  t.pbFormat = block.empty() ? nullptr : block.data();
  return t;
}

TEST(FormatTexts, VideoCapability) {
  struct Case {
    const char* what;
    std::vector<BYTE> block;
    GUID major;
    const char* expected;
  } cases[] = {
      {"ordinary", VideoBlock(640, 480, 1, 24), MEDIATYPE_Video, "   0,   4, 640, 480,   1,  24,"},
      {"wide values widen their field", VideoBlock(12345, 1080, 1, 32), MEDIATYPE_Video,
       "   0,   4,12345,1080,   1,  32,"},
      {"negative height (top-down)", VideoBlock(320, -240, 1, 24), MEDIATYPE_Video, "   0,   4, 320,-240,   1,  24,"},
      {"block ending at biBitCount", VideoBlock(8, 8, 1, 8, 64), MEDIATYPE_Video, "   0,   4,   8,   8,   1,   8,"},
      {"block one byte short", VideoBlock(8, 8, 1, 8, 63), MEDIATYPE_Video, "-1,-1,-1,-1,-1,-1"},
      {"no block", {}, MEDIATYPE_Video, "-1,-1,-1,-1,-1,-1"},
      {"major type without a code", VideoBlock(8, 8, 1, 8), GUID_NULL, "-1,-1,-1,-1,-1,-1"},
  };
  for (auto& c : cases) {
    AM_MEDIA_TYPE t = TypeOver(c.block, c.major, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo);
    EXPECT_EQ(VideoCapabilityText(t), c.expected) << c.what;
  }
  // The widest values the structure can hold still fit the buffer whole.
  std::vector<BYTE> huge = VideoBlock(INT_MIN, INT_MIN, 0xFFFF, 0xFFFF);
  AM_MEDIA_TYPE t = TypeOver(huge, MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo);
  EXPECT_EQ(VideoCapabilityText(t), "   0,   4,-2147483648,-2147483648,65535,65535,");
}

TEST(FormatTexts, AudioCapability) {
  const GUID pcm = MEDIASUBTYPE_PCM;
  struct Case {
    const char* what;
    std::vector<BYTE> block;
    GUID format;
    bool listed;
    const char* expected;
  } cases[] = {
      {"ordinary", WaveBlock(1, 2, 44100, 16), FORMAT_WaveFormatEx, true, "   1, 100,   2,44100,176400,  16"},
      {"no block", {}, FORMAT_WaveFormatEx, true, "-1,-1,-1,-1,-1,-1"},
      {"block ends before wBitsPerSample", WaveBlock(1, 2, 44100, 16, 15), FORMAT_WaveFormatEx, false, ""},
      {"not a wave format", WaveBlock(1, 2, 44100, 16), FORMAT_VideoInfo, false, ""},
  };
  for (auto& c : cases) {
    AM_MEDIA_TYPE t = TypeOver(c.block, MEDIATYPE_Audio, pcm, c.format);
    std::string text;
    EXPECT_EQ(AudioCapabilityText(t, &text), c.listed) << c.what;
    if (c.listed) {
      EXPECT_EQ(text, c.expected) << c.what;
    }
  }
}

TEST(FormatTexts, AudioEncoderFormat) {
  std::vector<BYTE> block = WaveBlock(0x55, 2, 22050, 16);
  EXPECT_EQ(AudioEncoderFormatText(*reinterpret_cast<WAVEFORMATEX*>(block.data())), "22050 Hz,16 bits, 2 ch, 88200 bps");
  WAVEFORMATEX huge = {};
  huge.nSamplesPerSec = 0x80000000u;
  huge.nAvgBytesPerSec = 0x80000000u;
  huge.wBitsPerSample = 0xFFFF;
  huge.nChannels = 0xFFFF;
  // 50 characters: the text stops at the buffer's 47.
  EXPECT_EQ(AudioEncoderFormatText(huge), "-2147483648 Hz,65535 bits,65535 ch, -2147483648");

  const int limits[3] = {44100, 16, 1};
  struct Case {
    int subtype;
    WORD channels;
    DWORD rate;
    WORD bits;
    bool fits;
  } cases[] = {
      {158, 2, 22050, 16, true},   // 44100 is a whole multiple of 22050
      {158, 2, 32000, 16, false},  // not of 32000
      {158, 2, 0, 16, false},      // a rate of 0 is never kept (and divides nothing)
      {158, 2, 44100, 24, false},  // more bits than the limit
      {158, 0, 44100, 16, false},  // fewer channels than the limit
      {-1, 1, 22050, 16, false},   // PCM-like codes want the rate itself
      {-1, 1, 44100, 8, true},
      {155, 1, 11025, 16, false},
      {45, 2, 32000, 16, true},  // other codes: no rate test
  };
  for (const auto& c : cases) {
    std::vector<BYTE> b = WaveBlock(1, c.channels, c.rate, c.bits);
    EXPECT_EQ(AudioEncoderFormatFits(c.subtype, *reinterpret_cast<WAVEFORMATEX*>(b.data()), limits), c.fits)
        << c.subtype << " " << c.rate << " Hz " << c.bits << " bits " << c.channels << " ch";
  }
}

TEST(FormatTexts, RectangleLinesOnlyFromABlockThatHoldsThem) {
  std::vector<BYTE> full = VideoBlock(640, 480, 1, 24);
  std::vector<BYTE> rects = VideoBlock(640, 480, 1, 24, 32);
  std::vector<BYTE> shortBlock = VideoBlock(640, 480, 1, 24, 31);
  const std::string both = "   format: FORMAT_VideoInfo2\n   rcSource: 640, 480\n   rcTarget: 320, 240\n";
  AM_MEDIA_TYPE t = TypeOver(full, MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo2);
  EXPECT_EQ(RectangleLines(t), both);
  t = TypeOver(rects, MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo2);
  EXPECT_EQ(RectangleLines(t), both);
  t = TypeOver(shortBlock, MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_MPEG2Video);
  EXPECT_EQ(RectangleLines(t), "   format: FORMAT_MPEG2Video\n");
  t = TypeOver(full, MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_WaveFormatEx);
  EXPECT_EQ(RectangleLines(t), "");
}

class DescribePinTest : public HelperTest {};

TEST_F(DescribePinTest, LinesByCapabilityCount) {
  struct Case {
    const char* what;
    bool config;
    int count;
    int capsSize;
    std::vector<std::wstring> tail;  // after the five fixed lines
  } cases[] = {
      {"no stream configuration", false, 3, sizeof(VIDEO_STREAM_CONFIG_CAPS), {}},
      {"no capabilities", true, 0, sizeof(VIDEO_STREAM_CONFIG_CAPS), {L"formats"}},
      {"exactly one", true, 1, sizeof(VIDEO_STREAM_CONFIG_CAPS), {}},
      {"three video", true, 3, sizeof(VIDEO_STREAM_CONFIG_CAPS),
       {L"formats", L"   0,   4, 640, 480,   1,  24,", L"-1,-1,-1,-1,-1,-1", L"   0,   4,1280,-720,   1,  32,"}},
      {"a structure of another size", true, 3, 64, {L"formats"}},
  };
  for (auto& c : cases) {
    TestFilter* f = Keep(MakeFilter({{PINDIR_OUTPUT, L"Capture", {{MEDIATYPE_Video, MEDIASUBTYPE_RGB24}}}}));
    TestPin* pin = f->pin(0);
    pin->id = L"0";  // an id unlike the name
    pin->streamConfig = c.config;
    pin->reportedCapsSize = c.capsSize;
    pin->capSubtypes.assign(c.count, MEDIASUBTYPE_RGB24);
    pin->capFormatType = FORMAT_VideoInfo;
    pin->capBlocks = {VideoBlock(640, 480, 1, 24), VideoBlock(1, 1, 1, 1, 40), VideoBlock(1280, -720, 1, 32)};
    std::vector<std::wstring> lines;
    ASSERT_TRUE(DescribePin(pin, &lines)) << c.what;
    std::vector<std::wstring> expected = {L"pin", L"unknown type", L"Capture", L"0", L"0"};
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(lines, expected) << c.what;
  }
}

TEST_F(DescribePinTest, AudioCapabilitiesAndInputDirection) {
  TestFilter* f = Keep(MakeFilter({{PINDIR_INPUT, L"Audio In", {{MEDIATYPE_Audio, MEDIASUBTYPE_PCM}}}}));
  TestPin* pin = f->pin(0);
  pin->id = L"In";
  pin->streamConfig = true;
  pin->reportedCapsSize = sizeof(AUDIO_STREAM_CONFIG_CAPS);
  pin->capSubtypes.assign(3, MEDIASUBTYPE_PCM);
  pin->capFormatType = FORMAT_WaveFormatEx;
  pin->capBlocks = {WaveBlock(1, 1, 8000, 8), {}, WaveBlock(1, 2, 48000, 16, 10)};
  std::vector<std::wstring> lines;
  ASSERT_TRUE(DescribePin(pin, &lines));
  // The short block adds nothing; the missing one the no-format text.
  EXPECT_EQ(lines, (std::vector<std::wstring>{L"pin", L"unknown type", L"Audio In", L"In", L"1", L"formats",
                                              L"   1, 100,   1,8000,8000,   8", L"-1,-1,-1,-1,-1,-1"}));
  pin->failPinInfo = true;
  lines.clear();
  EXPECT_FALSE(DescribePin(pin, &lines));
  EXPECT_TRUE(lines.empty());
}

}  // namespace
}  // namespace helpers_test
