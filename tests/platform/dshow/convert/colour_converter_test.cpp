// The Color Space Converter: each input format carrying a known picture comes out as the
// same picture in RGB24 and RGB32 (bit for bit from RGB, within rounding from YUV), row order
// is read from the input and written bottom-up, bad types are refused, a short sample is
// dropped, and intelligent connection puts the converter between a YUV source and an RGB24
// Sample Grabber.
#include <gtest/gtest.h>

#include <dvdmedia.h>

#include <cmath>
#include <cstring>
#include <string>

#include "../render/render_test_support.h"

namespace {

using zel_test::RecordingCallback;
using zel_test::SourceScript;

// Feeds the colour converter a small known picture in each of ten input formats and compares what
// a Sample Grabber receives with the expected colours. One half builds test data: FormatOf
// describes a format, InputType makes its media type, WritePicture its bytes, and PictureScript
// packs them for a source filter. The other half runs filter graphs, through RunChain or by hand,
// and hands the grabbed buffers to PictureMatches. Further tests query the converter's pins
// directly about the types they offer and accept. Sizes and strides must agree between both
// halves, so they come from RgbStride and ImageBytes.
constexpr LONG kWidth = 6;  // RGB24 rows of 18 bytes padded to 20: a stride fault shows
// Width and height are even, as the halved chroma planes and the 2x2 colour blocks need.
constexpr LONG kHeight = 4;

// Plain ints, so that differences between channels can go negative and 16-bit packing does not
// overflow a byte.
struct Rgb {
  int r, g, b;
};

// The picture: one colour per 2x2 block, so 4:2:0 and 4:2:2 chroma lose nothing.
Rgb PatternAt(int x, int y) {
  // Three blocks across and two down give indexes 0 to 5: pixel (5, 2) is 1 * 3 + 2 = 5, the
  // colour {200, 180, 40}.
  static const Rgb kColours[] = {{255, 0, 0},    {0, 255, 0},     {0, 0, 255},
                                 {255, 255, 255}, {40, 40, 40},   {200, 180, 40}};
  return kColours[(y / 2) * 3 + x / 2];
}

// Limits to 0..255 before rounding to the nearest integer, so the result fits a byte.
int Clamp(double v) { return static_cast<int>(std::lround(std::min(255.0, std::max(0.0, v)))); }

// Studio-range BT.601, the matrix the converter assumes for standard-definition YUV.
void ToYuv(const Rgb& c, int* y, int* u, int* v) {
  *y = Clamp(16 + (65.481 * c.r + 128.553 * c.g + 24.966 * c.b) / 255);
  *u = Clamp(128 + (-37.797 * c.r - 74.203 * c.g + 112.0 * c.b) / 255);
  *v = Clamp(128 + (112.0 * c.r - 93.786 * c.g - 18.214 * c.b) / 255);
}

// 5- and 6-bit channels widen by repeating their top bits.
int Widen5(int v) { return (v << 3) | (v >> 2); }
// The full value 63 becomes 252 | 3 = 255, which a bare shift would miss; 45 becomes 180 | 2 =
// 182.
int Widen6(int v) { return (v << 2) | (v >> 4); }

// kI420 and kIyuv share one byte layout and differ in subtype and FOURCC alone.
enum class Kind { kRgb24, kRgb32, kRgb565, kRgb555, kYuy2, kUyvy, kI420, kIyuv, kYv12, kNv12 };

// bits is the average per pixel: 12 stands for a full luma plane plus two quarter-size chroma
// planes. For YUV the compression field holds the FOURCC.
struct Format {
  const GUID* subtype;
  WORD bits;
  DWORD compression;
  bool yuv;
};

Format FormatOf(Kind k) {
  switch (k) {
    case Kind::kRgb24: return {&MEDIASUBTYPE_RGB24, 24, BI_RGB, false};
    case Kind::kRgb32: return {&MEDIASUBTYPE_RGB32, 32, BI_RGB, false};
    // 5-6-5 needs BI_BITFIELDS and explicit masks, since a 16-bit BI_RGB picture means 5-5-5.
    case Kind::kRgb565: return {&MEDIASUBTYPE_RGB565, 16, BI_BITFIELDS, false};
    case Kind::kRgb555: return {&MEDIASUBTYPE_RGB555, 16, BI_RGB, false};
    // A FOURCC subtype GUID carries its code in Data1, so the same value serves as biCompression.
    case Kind::kYuy2: return {&MEDIASUBTYPE_YUY2, 16, MEDIASUBTYPE_YUY2.Data1, true};
    case Kind::kUyvy: return {&MEDIASUBTYPE_UYVY, 16, MEDIASUBTYPE_UYVY.Data1, true};
    case Kind::kI420: return {&MEDIASUBTYPE_I420, 12, MEDIASUBTYPE_I420.Data1, true};
    case Kind::kIyuv: return {&MEDIASUBTYPE_IYUV, 12, MEDIASUBTYPE_IYUV.Data1, true};
    case Kind::kYv12: return {&MEDIASUBTYPE_YV12, 12, MEDIASUBTYPE_YV12.Data1, true};
    case Kind::kNv12: return {&MEDIASUBTYPE_NV12, 12, MEDIASUBTYPE_NV12.Data1, true};
  }
  // The switch covers all the enumerators; this is just for a value outside them, and its subtype
  // pointer is null.
  return {};
}

// Rounds a row up to whole 32-bit words. Six RGB24 pixels are 144 bits, rounded to 160, so 20
// bytes; at 16 bits the row is 96 bits and needs no padding.
LONG RgbStride(WORD bits, LONG width) { return ((width * bits + 31) & ~31) / 8; }

// For the 6 x 4 picture: RGB24 takes 20 * 4 = 80 bytes, YUY2 takes 48, and the 4:2:0 formats take
// 24 + 2 * 3 * 2 = 36. The height must be passed as a positive number.
LONG ImageBytes(Kind k, LONG w, LONG h) {
  const Format f = FormatOf(k);
  if (!f.yuv) return RgbStride(f.bits, w) * h;
  if (f.bits == 16) return w * 2 * h;
  return w * h + 2 * (w / 2) * (h / 2);
}

// A video type of the given format; a negative height is a top-down RGB picture.
CMediaType InputType(Kind k, LONG width, LONG height, bool videoInfo2 = false) {
  const Format f = FormatOf(k);
  CMediaType mt;
  mt.InitMediaType();
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = *f.subtype;
  mt.formattype = videoInfo2 ? FORMAT_VideoInfo2 : FORMAT_VideoInfo;
  const ULONG header = videoInfo2 ? sizeof(VIDEOINFOHEADER2) : sizeof(VIDEOINFOHEADER);
  // The three colour masks, 4 bytes each, follow directly after the header.
  const ULONG length = header + (f.compression == BI_BITFIELDS ? 12 : 0);
  BYTE* block = mt.AllocFormatBuffer(length);
  // The buffer comes uninitialised, and the fields not set below have to read as zero.
  std::memset(block, 0, length);
  // The bitmap header lies at a different offset in the two structures, so it is located once here
  // and filled in the same way for both.
  BITMAPINFOHEADER* bmi = videoInfo2 ? &reinterpret_cast<VIDEOINFOHEADER2*>(block)->bmiHeader
                                     : &reinterpret_cast<VIDEOINFOHEADER*>(block)->bmiHeader;
  bmi->biSize = sizeof(BITMAPINFOHEADER);
  bmi->biWidth = width;
  bmi->biHeight = height;
  bmi->biPlanes = 1;
  bmi->biBitCount = f.bits;
  bmi->biCompression = f.compression;
  // A top-down height is negative, while the size in bytes must not be.
  bmi->biSizeImage = static_cast<DWORD>(ImageBytes(k, width, std::abs(height)));
  if (f.compression == BI_BITFIELDS) {
    const DWORD masks[3] = {0xF800, 0x07E0, 0x001F};
    std::memcpy(block + header, masks, sizeof(masks));
  }
  mt.SetSampleSize(bmi->biSizeImage);
  return mt;
}

// The colour a pixel of the pattern has once written in format k (the 16-bit formats keep
// fewer bits).
Rgb Represented(Kind k, const Rgb& c) {
  // The low bits are dropped and then widened back. {200, 180, 40} comes out of 5-6-5 as {206,
  // 182, 41}: 200 >> 3 is 25, and 25 widens to 200 | 6.
  if (k == Kind::kRgb565) return {Widen5(c.r >> 3), Widen6(c.g >> 2), Widen5(c.b >> 3)};
  if (k == Kind::kRgb555) return {Widen5(c.r >> 3), Widen5(c.g >> 3), Widen5(c.b >> 3)};
  return c;
}

// The pattern written in format k; RGB rows bottom-up unless topDown, YUV always top-down.
std::vector<BYTE> WritePicture(Kind k, bool topDown) {
  const Format f = FormatOf(k);
  // Starts out zeroed, so the padding at the end of RGB rows has a fixed content.
  std::vector<BYTE> out(static_cast<size_t>(ImageBytes(k, kWidth, kHeight)), 0);
  const LONG w = kWidth, h = kHeight;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Rgb c = PatternAt(x, y);
      int Y, U, V;
      ToYuv(c, &Y, &U, &V);
      if (!f.yuv) {
        // In a bottom-up picture the top row y = 0 is stored last, as row 3 of 4.
        const int row = topDown ? y : static_cast<int>(h) - 1 - y;
        BYTE* p = out.data() + row * RgbStride(f.bits, w) + x * (f.bits / 8);
        if (k == Kind::kRgb24 || k == Kind::kRgb32) {
          // RGB bitmaps keep their bytes in the order blue, green, red.
          p[0] = static_cast<BYTE>(c.b), p[1] = static_cast<BYTE>(c.g), p[2] = static_cast<BYTE>(c.r);
          if (k == Kind::kRgb32) p[3] = 0;  // the fourth byte carries nothing
        } else {
          // {200, 180, 40} in 5-6-5 is 25 << 11 | 45 << 5 | 5 = 0xCDA5, stored low byte first as
          // A5 CD.
          const int v = k == Kind::kRgb565 ? ((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3)
                                           : ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3);
          p[0] = static_cast<BYTE>(v & 0xFF), p[1] = static_cast<BYTE>(v >> 8);
        }
        continue;
      }
      if (f.bits == 16) {
        // Two neighbouring pixels share a 4-byte group with a luma byte each and one U and V. Both
        // pixels write the chroma, harmlessly, because the pattern gives them the same colour.
        BYTE* p = out.data() + y * w * 2 + (x / 2) * 4;
        const bool first = x % 2 == 0;
        // YUY2 orders the group Y0 U Y1 V, while UYVY orders it U Y0 V Y1.
        if (k == Kind::kYuy2) {
          p[first ? 0 : 2] = static_cast<BYTE>(Y), p[1] = static_cast<BYTE>(U), p[3] = static_cast<BYTE>(V);
        } else {
          p[first ? 1 : 3] = static_cast<BYTE>(Y), p[0] = static_cast<BYTE>(U), p[2] = static_cast<BYTE>(V);
        }
        continue;
      }
      out[static_cast<size_t>(y * w + x)] = static_cast<BYTE>(Y);
      // For this picture the luma plane holds 24 bytes and each chroma plane 6.
      const size_t luma = static_cast<size_t>(w * h), chroma = static_cast<size_t>((w / 2) * (h / 2));
      // One chroma position serves a 2x2 block, so its four pixels rewrite the same value: pixel
      // (5, 2) goes to 1 * 3 + 2 = 5.
      const size_t at = static_cast<size_t>((y / 2) * (w / 2) + x / 2);
      // NV12 has a single chroma plane with U and V alternating.
      if (k == Kind::kNv12) {
        out[luma + 2 * at] = static_cast<BYTE>(U), out[luma + 2 * at + 1] = static_cast<BYTE>(V);
      } else {
        // YV12 puts V at bytes 24 to 29 and U at 30 to 35; I420 and IYUV have them the other way
        // round.
        const bool vFirst = k == Kind::kYv12;
        out[luma + (vFirst ? chroma : 0) + at] = static_cast<BYTE>(U);
        out[luma + (vFirst ? 0 : chroma) + at] = static_cast<BYTE>(V);
      }
    }
  }
  return out;
}

// Compares a bottom-up RGB24/RGB32 picture with the pattern as format k carries it.
::testing::AssertionResult PictureMatches(const std::vector<BYTE>& got, WORD outBits, Kind k, int tolerance) {
  const LONG stride = RgbStride(outBits, kWidth);
  // Checked before any pixel is read, so the loops below stay inside the buffer. The exact size is
  // 80 bytes for RGB24 and 96 for RGB32.
  if (got.size() != static_cast<size_t>(stride * kHeight)) {
    return ::testing::AssertionFailure() << "picture of " << got.size() << " bytes";
  }
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const Rgb want = Represented(k, PatternAt(x, y));
      // The output is bottom-up whatever the input was, so picture row 0 is looked up in the last
      // stored row. The fourth byte of an RGB32 pixel is not compared.
      const BYTE* p = got.data() + (kHeight - 1 - y) * stride + x * (outBits / 8);
      const int b = p[0], g = p[1], r = p[2];
      if (std::abs(r - want.r) > tolerance || std::abs(g - want.g) > tolerance || std::abs(b - want.b) > tolerance) {
        return ::testing::AssertionFailure() << "pixel (" << x << "," << y << ") is " << r << "," << g << "," << b
                                             << ", wanted " << want.r << "," << want.g << "," << want.b;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// topDown negates the height for YUV too, although WritePicture lays YUV rows out the same either
// way. That pairing is what tests that the sign is ignored for YUV.
SourceScript PictureScript(Kind k, bool topDown, int frames, bool videoInfo2 = false) {
  SourceScript s;
  s.type = InputType(k, kWidth, topDown ? -kHeight : kHeight, videoInfo2);
  s.count = frames;
  s.sampleBytes = ImageBytes(k, kWidth, kHeight);
  s.duration = zel_test::kFrame25fps;
  std::vector<BYTE> picture = WritePicture(k, topDown);
  // The lambda keeps its own copy of the picture, because the source calls it long after this
  // function has returned.
  s.fill = [picture](int) { return picture; };
  return s;
}

class ColourConverterTest : public zel_test::RenderGraphTest {
 protected:
  // source -> converter -> Sample Grabber (asking for outBits RGB) -> Null Renderer, every
  // pin connected directly; runs to the end and answers what the grabber saw.
  std::vector<RecordingCallback::Call> RunChain(SourceScript script, WORD outBits) {
    // Lives on this stack frame, so the grabber must let go of it before the function returns; the
    // SetCallback(nullptr) below does that.
    RecordingCallback callback_;
    source_ = zel_test::MakeSource(std::move(script));
    converter_ = Create(CLSID_Colour);
    ATL::CComPtr<IBaseFilter> grabberFilter = Create(CLSID_SampleGrabber);
    ATL::CComPtr<IBaseFilter> sink = Create(CLSID_NullRenderer);
    if (converter_ == nullptr || grabberFilter == nullptr || sink == nullptr) return {};
    ATL::CComQIPtr<ISampleGrabber> grabber(grabberFilter);
    AM_MEDIA_TYPE want{};
    want.majortype = MEDIATYPE_Video;
    want.subtype = outBits == 32 ? MEDIASUBTYPE_RGB32 : MEDIASUBTYPE_RGB24;
    want.formattype = FORMAT_VideoInfo;
    // Set before connecting, since this type decides which of the converter's output formats the
    // connection settles on.
    EXPECT_EQ(S_OK, grabber->SetMediaType(&want));
    // The 1 selects BufferCB, which receives the sample's bytes, over SampleCB.
    EXPECT_EQ(S_OK, grabber->SetCallback(&callback_, 1));
    Add(source_, L"Source");
    Add(converter_, L"Converter");
    Add(grabberFilter, L"Grabber");
    Add(sink, L"Sink");
    // Connected from the source downwards: the converter has no output types to offer until its
    // input is connected.
    EXPECT_EQ(S_OK, Connect(source_, converter_));
    EXPECT_EQ(S_OK, Connect(converter_, grabberFilter));
    EXPECT_EQ(S_OK, Connect(grabberFilter, sink));
    EXPECT_TRUE(SUCCEEDED(control_->Run()));
    // Completion arrives after the last sample has gone through the chain, so stopping earlier
    // could lose frames.
    EXPECT_TRUE(WaitForEvent(EC_COMPLETE));
    control_->Stop();
    grabber->SetCallback(nullptr, 1);
    return callback_.Calls();
  }
  // Members and not locals, so that tests which build their own graph share the same slots as
  // RunChain.
  ATL::CComPtr<IBaseFilter> source_, converter_;
};

struct ConversionCase {
  const char* name;
  Kind input;
  bool topDown;  // a negative biHeight (which YUV rows are whatever the sign)
  bool videoInfo2;
};

// Googletest finds this overload when it prints a parameter; without it a failure would show the
// struct's raw bytes.
void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.name; }

class ConversionTest : public ColourConverterTest, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(ConversionTest, PictureArrivesAsRgb24AndRgb32) {
  const ConversionCase& c = GetParam();
  // RGB must match bit for bit. YUV is rounded once when the test writes it and again when it is
  // converted back, hence the margin of 6 per channel.
  const int tolerance = FormatOf(c.input).yuv ? 6 : 0;
  for (WORD outBits : {24, 32}) {
    SCOPED_TRACE(outBits);
    const auto calls = RunChain(PictureScript(c.input, c.topDown, 2, c.videoInfo2), outBits);
    ASSERT_EQ(calls.size(), 2u);
    for (const auto& call : calls) EXPECT_TRUE(PictureMatches(call.bytes, outBits, c.input, tolerance));
    // Rebuilds the fixture's graph for the next output depth. After the last pass this leaves a
    // freshly set-up fixture, which the framework's own TearDown then takes down.
    TearDown();
    SetUp();
  }
}

// The names become part of the test names, so they have to be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Formats, ConversionTest,
                         ::testing::Values(ConversionCase{"rgb24_bottom_up", Kind::kRgb24, false, false},
                                           ConversionCase{"rgb24_top_down", Kind::kRgb24, true, false},
                                           ConversionCase{"rgb32_bottom_up", Kind::kRgb32, false, false},
                                           ConversionCase{"rgb32_top_down", Kind::kRgb32, true, false},
                                           ConversionCase{"rgb565", Kind::kRgb565, false, false},
                                           ConversionCase{"rgb555_top_down", Kind::kRgb555, true, false},
                                           ConversionCase{"yuy2", Kind::kYuy2, false, false},
                                           ConversionCase{"yuy2_videoinfo2", Kind::kYuy2, false, true},
                                           ConversionCase{"yuy2_negative_height", Kind::kYuy2, true, false},
                                           ConversionCase{"uyvy", Kind::kUyvy, false, false},
                                           ConversionCase{"i420", Kind::kI420, false, false},
                                           ConversionCase{"iyuv", Kind::kIyuv, false, false},
                                           ConversionCase{"yv12", Kind::kYv12, false, false},
                                           ConversionCase{"nv12", Kind::kNv12, false, false}),
                         [](const ::testing::TestParamInfo<ConversionCase>& info) {
                           return std::string(info.param.name);
                         });

// The output offers the four RGB formats in order, each bottom-up in the input's size.
TEST_F(ColourConverterTest, OutputOffersRgbFormatsInOrderAtTheInputSize) {
  source_ = zel_test::MakeSource(PictureScript(Kind::kYuy2, false, 1));
  converter_ = Create(CLSID_Colour);
  Add(source_, L"Source");
  Add(converter_, L"Converter");
  ATL::CComPtr<IPin> out = Pin(converter_, PINDIR_OUTPUT);
  AM_MEDIA_TYPE* none = nullptr;
  ATL::CComPtr<IEnumMediaTypes> before;
  // Nothing to offer before the input knows its picture.
  if (SUCCEEDED(out->EnumMediaTypes(&before))) {
    EXPECT_NE(S_OK, before->Next(1, &none, nullptr));
  }
  // With the input connected, the converter knows the picture size and can list its output types.
  ASSERT_EQ(S_OK, Connect(source_, converter_));

  ATL::CComPtr<IEnumMediaTypes> types;
  ASSERT_EQ(S_OK, out->EnumMediaTypes(&types));
  const GUID* expected[] = {&MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_RGB32, &MEDIASUBTYPE_RGB565, &MEDIASUBTYPE_RGB555};
  const WORD bits[] = {24, 32, 16, 16};
  for (int i = 0; i < 4; ++i) {
    AM_MEDIA_TYPE* mt = nullptr;
    ASSERT_EQ(S_OK, types->Next(1, &mt, nullptr)) << i;
    EXPECT_TRUE(IsEqualGUID(mt->subtype, *expected[i])) << i;
    ASSERT_TRUE(IsEqualGUID(mt->formattype, FORMAT_VideoInfo));
    ASSERT_GE(mt->cbFormat, sizeof(VIDEOINFOHEADER));
    const BITMAPINFOHEADER& bmi = reinterpret_cast<VIDEOINFOHEADER*>(mt->pbFormat)->bmiHeader;
    EXPECT_EQ(bmi.biWidth, kWidth);
    EXPECT_EQ(bmi.biHeight, kHeight);  // positive: bottom-up
    EXPECT_EQ(bmi.biBitCount, bits[i]);
    // The sizes follow the padded rows: 80, 96, 48 and 48 bytes for the four formats.
    EXPECT_EQ(bmi.biSizeImage, static_cast<DWORD>(RgbStride(bits[i], kWidth) * kHeight));
    // An offered type must also be an accepted one, or a connection that picks from the list would
    // fail.
    EXPECT_EQ(S_OK, out->QueryAccept(mt)) << i;
    // Next allocates each type together with its format block, and the caller has to free both.
    DeleteMediaType(mt);
  }
  AM_MEDIA_TYPE* extra = nullptr;
  // S_FALSE on the fifth call shows that the list ends after exactly four types.
  EXPECT_EQ(S_FALSE, types->Next(1, &extra, nullptr));

  // Another size, or a YUV output, is not a conversion it makes.
  const CMediaType wider = InputType(Kind::kRgb24, kWidth * 2, kHeight);
  const CMediaType yuv = InputType(Kind::kYuy2, kWidth, kHeight);
  EXPECT_NE(S_OK, out->QueryAccept(&wider));
  EXPECT_NE(S_OK, out->QueryAccept(&yuv));
}

// Types the input refuses: each row breaks one thing in an otherwise good type.
TEST_F(ColourConverterTest, InputRefusesTypesItCannotReadWhole) {
  converter_ = Create(CLSID_Colour);
  ATL::CComPtr<IPin> in = Pin(converter_, PINDIR_INPUT);
  ASSERT_NE(in, nullptr);
  // The cast assumes a VIDEOINFOHEADER block, which InputType makes by default; it must not be
  // used on a videoInfo2 type.
  auto bmiOf = [](CMediaType& mt) { return &reinterpret_cast<VIDEOINFOHEADER*>(mt.Format())->bmiHeader; };
  const CMediaType good = InputType(Kind::kNv12, kWidth, kHeight);
  // Shows that the unspoiled type is accepted, so each refusal below can be put down to its one
  // change.
  EXPECT_EQ(S_OK, in->QueryAccept(&good));  // the control

  struct Bad {
    const char* what;
    std::function<void(CMediaType&)> spoil;
  };
  const Bad cases[] = {
      {"audio", [](CMediaType& mt) { mt.majortype = MEDIATYPE_Audio; }},
      {"compressed subtype", [](CMediaType& mt) { mt.subtype = MEDIASUBTYPE_RGB8; }},
      {"no format block", [](CMediaType& mt) { mt.ResetFormatBuffer(); }},
      {"other format type", [](CMediaType& mt) { mt.formattype = FORMAT_WaveFormatEx; }},
      {"format block one byte short",
       [](CMediaType& mt) { mt.cbFormat = sizeof(VIDEOINFOHEADER) - 1; }},
      {"bit count not the subtype's", [&](CMediaType& mt) { bmiOf(mt)->biBitCount = 24; }},
      {"FOURCC not the subtype's", [&](CMediaType& mt) { bmiOf(mt)->biCompression = MEDIASUBTYPE_YUY2.Data1; }},
      {"zero width", [&](CMediaType& mt) { bmiOf(mt)->biWidth = 0; }},
      {"zero height", [&](CMediaType& mt) { bmiOf(mt)->biHeight = 0; }},
      {"huge picture", [&](CMediaType& mt) { bmiOf(mt)->biWidth = 0x7FFFFFFF; }},
      {"image size smaller than the picture", [&](CMediaType& mt) { bmiOf(mt)->biSizeImage -= 1; }},
      {"samples smaller than the picture",
       [&](CMediaType& mt) {
         // With biSizeImage at 0 that field no longer states a size, leaving the sample size of 35
         // bytes, one less than the 36 needed, as the fault under test.
         bmiOf(mt)->biSizeImage = 0;
         mt.lSampleSize = static_cast<ULONG>(ImageBytes(Kind::kNv12, kWidth, kHeight) - 1);
       }},
  };
  for (const Bad& b : cases) {
    // A fresh type for each case, so that one fault does not carry over into the next.
    CMediaType mt = InputType(Kind::kNv12, kWidth, kHeight);
    b.spoil(mt);
    EXPECT_NE(S_OK, in->QueryAccept(&mt)) << b.what;
  }

  // 5-6-5 is read through its masks: they must be there, inside the block, and be 5-6-5.
  CMediaType noMasks = InputType(Kind::kRgb565, kWidth, kHeight);
  // Cuts the stated length to just before the masks. The bytes are still in memory, so a reader
  // that ignored cbFormat would find valid masks and wrongly accept the type.
  noMasks.cbFormat = sizeof(VIDEOINFOHEADER);
  EXPECT_NE(S_OK, in->QueryAccept(&noMasks));
  CMediaType wrongMasks = InputType(Kind::kRgb565, kWidth, kHeight);
  // Well-formed masks, but for 5-5-5, so their mere presence is not enough to pass.
  const DWORD masks555[3] = {0x7C00, 0x03E0, 0x001F};
  std::memcpy(wrongMasks.Format() + sizeof(VIDEOINFOHEADER), masks555, sizeof(masks555));
  EXPECT_NE(S_OK, in->QueryAccept(&wrongMasks));
  const CMediaType goodMasks = InputType(Kind::kRgb565, kWidth, kHeight);
  EXPECT_EQ(S_OK, in->QueryAccept(&goodMasks));
}

// A sample that holds less than one picture is dropped, not read past its end.
TEST_F(ColourConverterTest, ShortSampleIsDropped) {
  SourceScript s = PictureScript(Kind::kI420, false, 3);
  std::vector<BYTE> picture = WritePicture(Kind::kI420, false);
  s.fill = [picture](int i) {
    std::vector<BYTE> bytes = picture;
    // The middle of three samples gets 35 bytes, one short of a whole I420 picture.
    if (i == 1) bytes.resize(bytes.size() - 1);
    return bytes;
  };
  const auto calls = RunChain(std::move(s), 24);
  // Frames 0 and 2 arrive, so a short sample neither ends the stream nor spoils the one after it.
  ASSERT_EQ(calls.size(), 2u);
  for (const auto& call : calls) EXPECT_TRUE(PictureMatches(call.bytes, 24, Kind::kI420, 6));
}

// Intelligent connection: a source that offers only YUY2 (or RGB32) reaches a Sample Grabber
// that wants RGB24 through the converter, and the frames arrive right.
TEST_F(ColourConverterTest, ConnectInsertsTheConverterForAnRgb24Grabber) {
  for (Kind k : {Kind::kYuy2, Kind::kRgb32}) {
    SCOPED_TRACE(static_cast<int>(k));
    source_ = zel_test::MakeSource(PictureScript(k, false, 3));
    ATL::CComPtr<IBaseFilter> grabberFilter = Create(CLSID_SampleGrabber);
    ATL::CComPtr<IBaseFilter> sink = Create(CLSID_NullRenderer);
    ATL::CComQIPtr<ISampleGrabber> grabber(grabberFilter);
    ASSERT_NE(grabber, nullptr);
    AM_MEDIA_TYPE want{};
    want.majortype = MEDIATYPE_Video;
    want.subtype = MEDIASUBTYPE_RGB24;
    want.formattype = FORMAT_VideoInfo;
    ASSERT_EQ(S_OK, grabber->SetMediaType(&want));
    RecordingCallback callback;
    ASSERT_EQ(S_OK, grabber->SetCallback(&callback, 1));
    Add(source_, L"Source");
    // The converter is deliberately not added here: the graph has to find and insert it during
    // Connect.
    Add(grabberFilter, L"Grabber");
    Add(sink, L"Sink");
    // The graph's own Connect may add filters between the two pins, unlike the direct pin
    // connections used in RunChain.
    ASSERT_EQ(S_OK, graph_->Connect(Pin(source_, PINDIR_OUTPUT), Pin(grabberFilter, PINDIR_INPUT)));
    ASSERT_EQ(S_OK, Connect(grabberFilter, sink));

    // The filter now feeding the grabber is the converter.
    ATL::CComPtr<IPin> feeding;
    ASSERT_EQ(S_OK, Pin(grabberFilter, PINDIR_INPUT)->ConnectedTo(&feeding));
    PIN_INFO info{};
    ASSERT_EQ(S_OK, feeding->QueryPinInfo(&info));
    CLSID clsid{};
    info.pFilter->GetClassID(&clsid);
    // QueryPinInfo hands out a counted reference to the filter, which would leak without this
    // Release.
    info.pFilter->Release();
    EXPECT_TRUE(IsEqualGUID(clsid, CLSID_Colour));

    ASSERT_TRUE(SUCCEEDED(control_->Run()));
    EXPECT_TRUE(WaitForEvent(EC_COMPLETE));
    control_->Stop();
    // The callback object belongs to this loop pass, so the grabber is detached before it goes out
    // of scope.
    grabber->SetCallback(nullptr, 1);
    const auto calls = callback.Calls();
    ASSERT_EQ(calls.size(), 3u);
    for (const auto& call : calls) EXPECT_TRUE(PictureMatches(call.bytes, 24, k, k == Kind::kYuy2 ? 6 : 0));
    // The second source needs an empty graph; otherwise the filters of the first pass would still
    // be in it.
    TearDown();
    SetUp();
  }
}

}  // namespace
