/*
 * Turns DirectShow media types and pins into short texts and line lists. A pin's description is
 * its fixed lines followed by one text per capability it reports, built by the video or audio
 * formatter according to the size of the capability structure. Format blocks are read only after
 * their length has been checked, because a media type may carry a short block or none. The encoder
 * format text, the fit test and the rectangle lines stand apart from that path and keep no state.
 */
#include "graph/format_texts.h"

#include <amvideo.h>
#include <atlbase.h>

#include <cstddef>
#include <cstdio>

#include "filters/base/mtype.h"
#include "graph/media_type_codes.h"

// Six fields, as in a real capability text, so a reader that splits at commas still finds six
// values.
const char kNoFormatText[] = "-1,-1,-1,-1,-1,-1";

namespace {

// A snprintf into the 48-byte buffer the texts live in: longer results are cut there.
template <typename... Args>
std::string Bounded(const char* format, Args... args) {
  // The extra byte holds the terminator, which snprintf writes even when it cuts the text.
  char buffer[kFormatTextMax + 1] = {};
  snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

bool HasBlock(const AM_MEDIA_TYPE& type) { return type.pbFormat != nullptr && type.cbFormat > 0; }

// The block holds `bytes` bytes.
bool BlockHolds(const AM_MEDIA_TYPE& type, size_t bytes) { return type.pbFormat != nullptr && type.cbFormat >= bytes; }

// Widens char by char without decoding, which is right only for ASCII; the capability texts passed
// here are digits, signs, commas and spaces.
std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

}  // namespace

// The widths are minimums, so 640 x 480 with one plane and 24 bits ends in " 640, 480,   1,  24,".
// The trailing comma is part of this form; the audio text and the no-format text have none.
std::string VideoCapabilityText(const AM_MEDIA_TYPE& type) {
  const int major = MajorTypeCode(type.majortype);
  // biBitCount ends the fields shown: the block must reach past it.
  constexpr size_t kNeeded = offsetof(VIDEOINFOHEADER, bmiHeader) + offsetof(BITMAPINFOHEADER, biBitCount) + sizeof(WORD);
  if (!BlockHolds(type, kNeeded) || major == -1) return kNoFormatText;
  const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
  return Bounded("%4i,%4i,%4i,%4i,%4i,%4i,", major, SubtypeCode(type.subtype), static_cast<int>(vih->bmiHeader.biWidth),
                 static_cast<int>(vih->bmiHeader.biHeight), static_cast<int>(vih->bmiHeader.biPlanes),
                 static_cast<int>(vih->bmiHeader.biBitCount));
}

// The result points into the type's own block and is valid only as long as that block. The test
// asks for 16 bytes, up to the end of wBitsPerSample, so a block without cbSize passes and callers
// must not read cbSize through the pointer.
const WAVEFORMATEX* WaveFormatOf(const AM_MEDIA_TYPE& type) {
  constexpr size_t kNeeded = offsetof(WAVEFORMATEX, wBitsPerSample) + sizeof(WORD);
  if (!BlockHolds(type, kNeeded)) return nullptr;
  return reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
}

// False leaves the text untouched: the type is not a wave format, or its block is too short. A
// wave type with no block at all still counts as a capability and gets the no-format text.
bool AudioCapabilityText(const AM_MEDIA_TYPE& type, std::string* text) {
  if (!IsEqualGUID(type.formattype, FORMAT_WaveFormatEx)) return false;
  if (!HasBlock(type)) {
    *text = kNoFormatText;
    return true;
  }
  const WAVEFORMATEX* wf = WaveFormatOf(type);
  if (wf == nullptr) return false;
  *text = Bounded("%4i,%4i,%4i,%4i,%4i,%4i", MajorTypeCode(type.majortype), SubtypeCode(type.subtype),
                  static_cast<int>(wf->nChannels), static_cast<int>(wf->nSamplesPerSec),
                  static_cast<int>(wf->nAvgBytesPerSec), static_cast<int>(wf->wBitsPerSample));
  return true;
}

std::string AudioEncoderFormatText(const WAVEFORMATEX& format) {
  return Bounded("%5i Hz,%2i bits,%2i ch, %i bps", static_cast<int>(format.nSamplesPerSec),
                 static_cast<int>(format.wBitsPerSample), static_cast<int>(format.nChannels),
                 static_cast<int>(format.nAvgBytesPerSec));
}

// limits holds the sample rate, the most bits and the fewest channels. Codes -1 and 155 need the
// exact rate; 158 also takes a whole divisor of it: with 44100, a rate of 22050 fits and 48000
// does not. For other codes the rate is not tested.
bool AudioEncoderFormatFits(int subtypeCode, const WAVEFORMATEX& format, const int limits[3]) {
  const long long rate = format.nSamplesPerSec;
  if (subtypeCode == -1 || subtypeCode == 155) {
    if (rate != limits[0]) return false;
  } else if (subtypeCode == 158) {
    // The zero test must come first, since the remainder would divide by zero.
    if (rate == 0 || limits[0] % rate != 0) return false;
  }
  return format.wBitsPerSample <= limits[1] && format.nChannels >= limits[2];
}

std::string RectangleLines(const AM_MEDIA_TYPE& type) {
  const char* name = nullptr;
  if (IsEqualGUID(type.formattype, FORMAT_VideoInfo)) {
    name = "FORMAT_VideoInfo";
  } else if (IsEqualGUID(type.formattype, FORMAT_VideoInfo2)) {
    name = "FORMAT_VideoInfo2";
  } else if (IsEqualGUID(type.formattype, FORMAT_MPEGVideo)) {
    name = "FORMAT_MPEGVideo";
  } else if (IsEqualGUID(type.formattype, FORMAT_MPEG2Video)) {
    name = "FORMAT_MPEG2Video";
  } else {
    return {};
  }
  // A block too short for both rectangles still yields this line.
  std::string lines = std::string("   format: ") + name + "\n";
  // rcSource and rcTarget open all four blocks.
  if (!BlockHolds(type, 2 * sizeof(RECT))) return lines;
  RECT rects[2];
  memcpy(rects, type.pbFormat, sizeof rects);
  char buffer[64];
  snprintf(buffer, sizeof buffer, "   rcSource: %i, %i\n", static_cast<int>(rects[0].right),
           static_cast<int>(rects[0].bottom));
  lines += buffer;
  snprintf(buffer, sizeof buffer, "   rcTarget: %i, %i\n", static_cast<int>(rects[1].right),
           static_cast<int>(rects[1].bottom));
  lines += buffer;
  return lines;
}

bool DescribePin(IPin* pin, std::vector<std::wstring>* lines) {
  if (pin == nullptr) return false;
  PIN_INFO info = {};
  if (FAILED(pin->QueryPinInfo(&info))) return false;
  // QueryPinInfo hands out a counted reference to the filter, which would leak without this
  // release.
  if (info.pFilter != nullptr) info.pFilter->Release();
  WCHAR* id = nullptr;
  // Both queries that can fail come before the first push, so a false result leaves the list as it
  // was.
  if (FAILED(pin->QueryId(&id))) return false;
  lines->push_back(L"pin");
  lines->push_back(L"unknown type");
  lines->push_back(info.achName);
  lines->push_back(id != nullptr ? id : L"");
  CoTaskMemFree(id);
  lines->push_back(info.dir == PINDIR_INPUT ? L"1" : L"0");

  CComPtr<IAMStreamConfig> config;
  if (FAILED(pin->QueryInterface(IID_IAMStreamConfig, reinterpret_cast<void**>(&config))) || config == nullptr) {
    return true;
  }
  int count = 0;
  int size = 0;
  if (FAILED(config->GetNumberOfCapabilities(&count, &size)) || count == 1) return true;
  lines->push_back(L"formats");
  // With any other structure size the "formats" heading stays without entries.
  if (size != static_cast<int>(sizeof(VIDEO_STREAM_CONFIG_CAPS)) &&
      size != static_cast<int>(sizeof(AUDIO_STREAM_CONFIG_CAPS))) {
    return true;
  }
  for (int i = 0; i < count; ++i) {
    // Room for the larger structure whatever the pin claims to write.
    alignas(8) BYTE caps[sizeof(VIDEO_STREAM_CONFIG_CAPS)] = {};
    AM_MEDIA_TYPE* type = nullptr;
    if (FAILED(config->GetStreamCaps(i, &type, caps)) || type == nullptr) continue;
    std::string text;
    if (size == static_cast<int>(sizeof(VIDEO_STREAM_CONFIG_CAPS))) {
      lines->push_back(Widen(VideoCapabilityText(*type)));
    } else if (AudioCapabilityText(*type, &text)) {
      lines->push_back(Widen(text));
    }
    // Each type from GetStreamCaps belongs to the caller, block included, so it is freed even when
    // no line was added.
    DeleteMediaType(type);
  }
  return true;
}
