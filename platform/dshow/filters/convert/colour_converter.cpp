// colour_converter.cpp — the "Color Space Converter" stock filter.
#include "dshow/filters/convert/colour_converter.h"

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <amvideo.h>
#include <dvdmedia.h>
#include <uuids.h>

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "dshow/filter_registry.h"
#include "dshow/filters/render/filter_factory.h"
#include "dshow/filters/source/media_types.h"

namespace zel_platform {

namespace {

// The largest picture we take: keeps every size computation far from overflow.
constexpr int kMaxDimension = 16384;
// The limit is the largest positive 32-bit signed value, so an accepted size also fits the LONG
// and long fields that carry it later (cbBuffer, SetActualDataLength). At the 16384 dimension
// limit an RGB32 picture takes 16384 * 4 * 16384 = 1073741824 bytes, which is still below it.
constexpr uint64_t kMaxImageSize = 0x7FFFFFFF;

// One row ties a media subtype to the libswscale format that reads it, to the biBitCount its
// header must declare, and to whether the output pin may offer it.
struct FormatInfo {
  const GUID* subtype;
  // DIB pixels are stored blue first, so RGB24 pairs with BGR24 and RGB32 with BGRA.
  AVPixelFormat pixelFormat;
  WORD bitCount;
  bool rgb;
};

// RGB first, in the order the output offers them.
const FormatInfo kFormats[] = {
    {&MEDIASUBTYPE_RGB24, AV_PIX_FMT_BGR24, 24, true},    {&MEDIASUBTYPE_RGB32, AV_PIX_FMT_BGRA, 32, true},
    {&MEDIASUBTYPE_RGB565, AV_PIX_FMT_RGB565LE, 16, true}, {&MEDIASUBTYPE_RGB555, AV_PIX_FMT_RGB555LE, 16, true},
    {&MEDIASUBTYPE_YUY2, AV_PIX_FMT_YUYV422, 16, false},   {&MEDIASUBTYPE_UYVY, AV_PIX_FMT_UYVY422, 16, false},
    {&MEDIASUBTYPE_I420, AV_PIX_FMT_YUV420P, 12, false},   {&MEDIASUBTYPE_IYUV, AV_PIX_FMT_YUV420P, 12, false},
    {&MEDIASUBTYPE_YV12, AV_PIX_FMT_YUV420P, 12, false},   {&MEDIASUBTYPE_NV12, AV_PIX_FMT_NV12, 12, false},
};
// Counts the RGB rows at the head of kFormats. GetMediaType indexes the table directly with the
// position it is asked for, so the RGB rows must stay first and this number must follow them.
constexpr int kOutputFormats = 4;

const FormatInfo* FindFormat(const GUID& subtype) {
  for (const FormatInfo& f : kFormats) {
    if (IsEqualGUID(*f.subtype, subtype)) return &f;
  }
  return nullptr;
}

// The colour masks of the 16-bit formats, as a BI_BITFIELDS format block carries them.
constexpr DWORD kMasks565[3] = {0xF800, 0x07E0, 0x001F};
// Used for checking input and output types only: MakeRgbType offers RGB555 as BI_RGB, whose
// implied 16-bit layout is already 5-5-5.
constexpr DWORD kMasks555[3] = {0x7C00, 0x03E0, 0x001F};

// A 16-bit RGB format says its masks or leaves them implied; a 15-bit picture may say BI_RGB,
// a 16-bit one must carry the 5-6-5 masks when it says BI_BITFIELDS.
bool MasksMatch(const AM_MEDIA_TYPE& mt, const BITMAPINFOHEADER& bmi, size_t headerEnd, const DWORD* expected) {
  // No masks are present here, so the subtype alone tells 5-6-5 from 5-5-5.
  if (bmi.biCompression == BI_RGB) return true;
  if (bmi.biCompression != BI_BITFIELDS) return false;
  // The masks take the 12 bytes that follow the header, and the format block must reach that far
  // before they are copied.
  if (mt.cbFormat < headerEnd + 3 * sizeof(DWORD)) return false;
  DWORD masks[3];
  std::memcpy(masks, mt.pbFormat + headerEnd, sizeof(masks));
  return masks[0] == expected[0] && masks[1] == expected[1] && masks[2] == expected[2];
}

bool CompressionMatches(const AM_MEDIA_TYPE& mt, const BITMAPINFOHEADER& bmi, size_t headerEnd) {
  if (IsEqualGUID(mt.subtype, MEDIASUBTYPE_RGB565)) return MasksMatch(mt, bmi, headerEnd, kMasks565);
  if (IsEqualGUID(mt.subtype, MEDIASUBTYPE_RGB555)) return MasksMatch(mt, bmi, headerEnd, kMasks555);
  if (IsEqualGUID(mt.subtype, MEDIASUBTYPE_RGB24) || IsEqualGUID(mt.subtype, MEDIASUBTYPE_RGB32)) {
    return bmi.biCompression == BI_RGB;
  }
  // The YUV formats name their FOURCC, which is the first field of their subtype GUID.
  return bmi.biCompression == mt.subtype.Data1;
}

// Rows, planes and total size of one picture of this format.
bool LayOut(const FormatInfo& f, int width, int height, VideoLayout* l) {
  // Widened before any multiplication, so the products below are formed in 64 bits and can be
  // compared with the limit before being narrowed.
  const uint64_t w = static_cast<uint64_t>(width), h = static_cast<uint64_t>(height);
  // Chroma is halved rounding up, so an odd last column or row keeps its chroma: a 5x5 picture has
  // 3x3 chroma planes.
  const uint64_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  uint64_t size = 0;
  l->rows[0] = height;
  l->rows[1] = l->rows[2] = static_cast<int>(ch);
  if (f.rgb) {
    l->planes = 1;
    // DIB rows are padded to 4 bytes. For RGB24 at width 5: 120 bits + 31 = 151, rounded down to
    // 128, gives 16 bytes for 15 bytes of pixels.
    l->stride[0] = static_cast<int>(((w * f.bitCount + 31) & ~uint64_t{31}) / 8);
    size = static_cast<uint64_t>(l->stride[0]) * h;
  } else if (f.pixelFormat == AV_PIX_FMT_YUYV422 || f.pixelFormat == AV_PIX_FMT_UYVY422) {
    l->planes = 1;
    // Two pixels share 4 bytes, and an odd last pixel takes a whole pair: width 5 gives 3 pairs,
    // 12 bytes.
    l->stride[0] = static_cast<int>(cw * 4);
    size = static_cast<uint64_t>(l->stride[0]) * h;
  } else if (f.pixelFormat == AV_PIX_FMT_NV12) {
    l->planes = 2;
    l->stride[0] = width;
    // U and V alternate within one row, so a chroma row holds two bytes per chroma column.
    l->stride[1] = static_cast<int>(cw * 2);
    l->planeOffset[1] = static_cast<size_t>(w * h);
    size = w * h + cw * 2 * ch;
  } else {
    l->planes = 3;
    l->stride[0] = width;
    l->stride[1] = l->stride[2] = static_cast<int>(cw);
    l->planeOffset[1] = static_cast<size_t>(w * h);
    // The planes are packed without gaps. A 5x5 picture has 25 luma bytes, chroma planes at 25 and
    // 34, and 43 bytes in all. Which chroma plane is U is not decided here but by swapChroma.
    l->planeOffset[2] = static_cast<size_t>(w * h + cw * ch);
    size = w * h + 2 * cw * ch;
  }
  if (size > kMaxImageSize) return false;
  l->imageSize = static_cast<size_t>(size);
  return true;
}

// Fills a bottom-up FORMAT_VideoInfo RGB type of the given picture size.
HRESULT MakeRgbType(const FormatInfo& f, int width, int height, REFERENCE_TIME frameTime, CMediaType* mt) {
  // Only RGB565 needs explicit masks, because BI_RGB at 16 bits would mean 5-5-5. They are
  // appended straight after the header, where MasksMatch looks for them.
  const bool bitfields = IsEqualGUID(*f.subtype, MEDIASUBTYPE_RGB565);
  const ULONG length = sizeof(VIDEOINFOHEADER) + (bitfields ? 3 * sizeof(DWORD) : 0);
  BYTE* block = mt->AllocFormatBuffer(length);
  if (block == nullptr) return E_OUTOFMEMORY;
  std::memset(block, 0, length);
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(block);
  vih->AvgTimePerFrame = frameTime;
  BITMAPINFOHEADER& bmi = vih->bmiHeader;
  bmi.biSize = sizeof(BITMAPINFOHEADER);
  bmi.biWidth = width;
  // A positive height means bottom-up rows; DescribeVideoType reads the sign back as topDown =
  // false.
  bmi.biHeight = height;
  bmi.biPlanes = 1;
  bmi.biBitCount = f.bitCount;
  bmi.biCompression = bitfields ? BI_BITFIELDS : BI_RGB;
  VideoLayout layout;
  if (!LayOut(f, width, height, &layout)) return E_INVALIDARG;
  bmi.biSizeImage = static_cast<DWORD>(layout.imageSize);
  if (bitfields) std::memcpy(block + sizeof(VIDEOINFOHEADER), kMasks565, sizeof(kMasks565));
  // Bits per second from a frame time in 100 ns units: 320x240 RGB24 is 230400 bytes, and at
  // 400000 units a frame that makes 46080000. An unknown frame time gives 0 instead of a division
  // by zero, and larger results are capped at the DWORD maximum.
  vih->dwBitRate = static_cast<DWORD>(
      frameTime > 0 ? std::min<uint64_t>(0xFFFFFFFFu, layout.imageSize * 8ull * 10000000ull / frameTime) : 0);
  mt->SetType(&MEDIATYPE_Video);
  mt->SetSubtype(f.subtype);
  mt->SetFormatType(&FORMAT_VideoInfo);
  mt->SetTemporalCompression(FALSE);
  mt->SetSampleSize(bmi.biSizeImage);
  return S_OK;
}

// Returns 0 when the format block is of another kind or too short; MakeRgbType then leaves the bit
// rate at 0 as well.
REFERENCE_TIME FrameTime(const AM_MEDIA_TYPE& mt) {
  if (IsEqualGUID(mt.formattype, FORMAT_VideoInfo) && mt.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    return reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->AvgTimePerFrame;
  }
  if (IsEqualGUID(mt.formattype, FORMAT_VideoInfo2) && mt.cbFormat >= sizeof(VIDEOINFOHEADER2)) {
    return reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->AvgTimePerFrame;
  }
  return 0;
}

// Built from kFormats so that the registered pin types and the types DescribeVideoType looks up
// come from one table.
std::vector<RegisteredPinType> VideoTypes(bool rgbOnly) {
  std::vector<RegisteredPinType> types;
  for (const FormatInfo& f : kFormats) {
    if (!rgbOnly || f.rgb) types.push_back({MEDIATYPE_Video, *f.subtype});
  }
  return types;
}

// The first pin is the input, registered with every format in the table; the second is the output,
// with the RGB ones only. The two empty lists at the end mean it opens no file extensions or URL
// schemes.
const StockFilterRegistration kColourConverter(RegisteredFilter{CLSID_Colour,
                                                                L"Color Space Converter",
                                                                kMeritUnlikely,
                                                                CLSID_LegacyAmFilterCategory,
                                                                {{false, false, false, VideoTypes(false)},
                                                                 {true, false, false, VideoTypes(true)}},
                                                                &CreateBaseFilter<ColourConverter>,
                                                                {},
                                                                {}});

}  // namespace

// The one test of a media type that connection, buffer sizing and Transform all go through, so
// they agree on sizes and offsets. The caller's layout is written only on success.
bool DescribeVideoType(const AM_MEDIA_TYPE& mt, bool rgbOnly, VideoLayout* layout) {
  if (!IsEqualGUID(mt.majortype, MEDIATYPE_Video)) return false;
  const FormatInfo* f = FindFormat(mt.subtype);
  if (f == nullptr || (rgbOnly && !f->rgb)) return false;
  size_t headerEnd = 0;
  const BITMAPINFOHEADER* bmi = BitmapHeaderOf(mt, &headerEnd);
  if (bmi == nullptr) return false;
  if (bmi->biBitCount != f->bitCount || !CompressionMatches(mt, *bmi, headerEnd)) return false;
  // Negated in 64 bits, because the most negative LONG has no positive counterpart in 32.
  const int64_t height = bmi->biHeight < 0 ? -static_cast<int64_t>(bmi->biHeight) : bmi->biHeight;
  if (bmi->biWidth <= 0 || bmi->biWidth > kMaxDimension || height <= 0 || height > kMaxDimension) return false;
  VideoLayout l;
  l.subtype = mt.subtype;
  l.pixelFormat = f->pixelFormat;
  l.width = bmi->biWidth;
  l.height = static_cast<int>(height);
  // The sign of biHeight sets the row order for RGB only; YUV pictures are taken as top-down
  // whatever the sign.
  l.topDown = f->rgb ? bmi->biHeight < 0 : true;
  // YV12 stores V before U. LayOut treats it like I420, and Transform exchanges the two planes
  // while copying.
  l.swapChroma = IsEqualGUID(mt.subtype, MEDIASUBTYPE_YV12);
  if (!LayOut(*f, l.width, l.height, &l)) return false;
  // A picture larger than the samples that are said to carry it cannot be read whole.
  if (bmi->biSizeImage != 0 && bmi->biSizeImage < l.imageSize) return false;
  // A zero lSampleSize, like a zero biSizeImage, counts as not stated and is let through.
  if (mt.bFixedSizeSamples && mt.lSampleSize != 0 && mt.lSampleSize < l.imageSize) return false;
  *layout = l;
  return true;
}

ColourConverter::ColourConverter(LPUNKNOWN outer, HRESULT* phr)
    : CTransformFilter(NAME("Color Space Converter"), outer, CLSID_Colour) {
  (void)phr;
}

// Also covers an object destroyed without StopStreaming having run; after a normal stop the scaler
// is null, which sws_freeContext accepts.
ColourConverter::~ColourConverter() {
  sws_freeContext(scaler_);
  Release(&in_);
  Release(&out_);
}

HRESULT ColourConverter::CheckInputType(const CMediaType* mtIn) {
  if (mtIn == nullptr) return E_POINTER;
  VideoLayout layout;
  return DescribeVideoType(*mtIn, false, &layout) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT ColourConverter::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) {
  if (mtIn == nullptr || mtOut == nullptr) return E_POINTER;
  VideoLayout in, out;
  if (!DescribeVideoType(*mtIn, false, &in)) return VFW_E_TYPE_NOT_ACCEPTED;
  // The output is always a plain VideoInfo RGB picture of the input's size.
  if (!IsEqualGUID(mtOut->formattype, FORMAT_VideoInfo) || !DescribeVideoType(*mtOut, true, &out)) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  // The filter converts colours and never resizes, so both pictures must match in width and
  // height.
  if (in.width != out.width || in.height != out.height) return VFW_E_TYPE_NOT_ACCEPTED;
  return S_OK;
}

HRESULT ColourConverter::GetMediaType(int iPosition, CMediaType* pMediaType) {
  if (pMediaType == nullptr) return E_POINTER;
  if (iPosition < 0) return E_INVALIDARG;
  // The offered types copy the input's size and frame time, so there is nothing to offer before
  // the input is connected.
  if (m_pInput == nullptr || !m_pInput->IsConnected()) return E_UNEXPECTED;
  if (iPosition >= kOutputFormats) return VFW_S_NO_MORE_ITEMS;
  const CMediaType& input = m_pInput->CurrentMediaType();
  VideoLayout in;
  if (!DescribeVideoType(input, false, &in)) return E_UNEXPECTED;
  *pMediaType = CMediaType();  // drops any format block it held
  return MakeRgbType(kFormats[iPosition], in.width, in.height, FrameTime(input), pMediaType);
}

// The allocator's request is only ever raised, never lowered, so larger wishes already in pprop
// survive.
HRESULT ColourConverter::DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pprop) {
  if (pAllocator == nullptr || pprop == nullptr) return E_POINTER;
  VideoLayout out;
  if (m_pOutput == nullptr || !DescribeVideoType(m_pOutput->CurrentMediaType(), true, &out)) return E_UNEXPECTED;
  if (pprop->cBuffers < 1) pprop->cBuffers = 1;
  if (pprop->cbBuffer < static_cast<LONG>(out.imageSize)) pprop->cbBuffer = static_cast<LONG>(out.imageSize);
  if (pprop->cbAlign < 1) pprop->cbAlign = 1;
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = pAllocator->SetProperties(pprop, &actual);
  if (FAILED(hr)) return hr;
  // An allocator may grant less than was asked, so the actual properties are checked: at least one
  // buffer that holds a whole picture.
  if (actual.cBuffers < 1 || actual.cbBuffer < static_cast<LONG>(out.imageSize)) return E_FAIL;
  return S_OK;
}

HRESULT ColourConverter::StopStreaming() {
  sws_freeContext(scaler_);
  // Transform passes scaler_ to sws_getCachedContext, which would otherwise reuse the freed
  // context on the next run.
  scaler_ = nullptr;
  Release(&in_);
  Release(&out_);
  return S_OK;
}

// Makes the scratch picture fit the layout. The block is kept between samples and replaced only
// when it is too small; plane pointers and strides are set again on each call, since the layout
// may differ while the size suffices.
bool ColourConverter::Prepare(const VideoLayout& layout, Scratch* scratch) {
  constexpr size_t kSlack = 64;  // more than the widest SIMD block the scaler touches
  size_t offsets[3] = {0, 0, 0};
  size_t total = 0;
  int strides[3] = {0, 0, 0};
  for (int p = 0; p < layout.planes; ++p) {
    // Rounds up to a multiple of 64 with at least 64 spare bytes after the row: 960 becomes 1024,
    // and 1280 becomes 1344.
    strides[p] = static_cast<int>((static_cast<size_t>(layout.stride[p]) + kSlack + kSlack - 1) / kSlack * kSlack);
    offsets[p] = total;
    // One extra row per plane gives the scaler room past the last real row too.
    total += static_cast<size_t>(strides[p]) * static_cast<size_t>(layout.rows[p] + 1);
  }
  total += kSlack;
  if (scratch->data == nullptr || scratch->size < total) {
    // The old block goes first, so the two never exist together, and its contents are not needed
    // because Transform refills the picture for every sample.
    Release(scratch);
    scratch->data = static_cast<uint8_t*>(av_mallocz(total));
    if (scratch->data == nullptr) return false;
    scratch->size = total;
  }
  // libswscale takes arrays of up to four planes; the unused entries are cleared so nothing stays
  // from an earlier layout.
  for (int p = 0; p < 4; ++p) {
    scratch->planes[p] = p < layout.planes ? scratch->data + offsets[p] : nullptr;
    scratch->strides[p] = p < layout.planes ? strides[p] : 0;
  }
  return true;
}

// av_free pairs with the av_mallocz in Prepare and accepts null. Resetting the whole struct lets
// StopStreaming and the destructor both release the same scratch.
void ColourConverter::Release(Scratch* scratch) {
  av_free(scratch->data);
  *scratch = Scratch{};
}

// Each picture goes from the input sample to in_, through the scaler to out_, and from there to
// the output sample. The detour gives the scaler top-down rows with spare bytes around them, which
// the samples' own tightly packed buffers do not promise.
HRESULT ColourConverter::Transform(IMediaSample* pIn, IMediaSample* pOut) {
  VideoLayout in, out;
  if (!DescribeVideoType(m_pInput->CurrentMediaType(), false, &in) ||
      !DescribeVideoType(m_pOutput->CurrentMediaType(), true, &out)) {
    return E_UNEXPECTED;
  }
  BYTE* src = nullptr;
  BYTE* dst = nullptr;
  if (FAILED(pIn->GetPointer(&src)) || FAILED(pOut->GetPointer(&dst)) || src == nullptr || dst == nullptr) {
    return E_POINTER;
  }
  // A short sample holds less than one picture: dropped rather than read past its end.
  const long inLength = pIn->GetActualDataLength();
  // S_FALSE makes CTransformFilter skip delivery of this sample without treating it as a streaming
  // error.
  if (inLength < 0 || static_cast<size_t>(inLength) < in.imageSize) return S_FALSE;
  if (pOut->GetSize() < 0 || static_cast<size_t>(pOut->GetSize()) < out.imageSize) return VFW_E_BUFFER_OVERFLOW;

  // The fourth byte of RGB32 input carries nothing; the output's is written opaque.
  const AVPixelFormat inFormat =
      in.pixelFormat == AV_PIX_FMT_BGRA ? AV_PIX_FMT_BGR0 : static_cast<AVPixelFormat>(in.pixelFormat);
  // The context is reused while sizes and formats stay the same and rebuilt when they change. The
  // result must go back into scaler_, because the old context may have been freed in the call.
  scaler_ = sws_getCachedContext(scaler_, in.width, in.height, inFormat, out.width, out.height,
                                 static_cast<AVPixelFormat>(out.pixelFormat), SWS_POINT | SWS_ACCURATE_RND, nullptr,
                                 nullptr, nullptr);
  if (scaler_ == nullptr || !Prepare(in, &in_) || !Prepare(out, &out_)) return E_FAIL;

  // Into the scratch picture top-down, planes in Y, U, V order.
  for (int p = 0; p < in.planes; ++p) {
    // For YV12 this turns plane 1 into 2 and plane 2 into 1; the luma plane stays at 0.
    const int target = in.swapChroma && p > 0 ? 3 - p : p;
    for (int row = 0; row < in.rows[p]; ++row) {
      // Bottom-up input is flipped here: with 240 rows, scratch row 0 comes from source row 239.
      const int from = in.topDown ? row : in.rows[p] - 1 - row;
      std::memcpy(in_.planes[target] + static_cast<size_t>(row) * in_.strides[target],
                  src + in.planeOffset[p] + static_cast<size_t>(from) * in.stride[p], static_cast<size_t>(in.stride[p]));
    }
  }
  // The return value is the number of rows written, so anything but the full height counts as a
  // failure.
  if (sws_scale(scaler_, in_.planes, in_.strides, 0, in.height, out_.planes, out_.strides) != out.height) {
    return E_FAIL;
  }
  // Out of it in the output's row order; the padding at the end of each DIB row is zero.
  const size_t pixels = static_cast<size_t>(out.width) * (out.pixelFormat == AV_PIX_FMT_BGR24   ? 3
                                                          : out.pixelFormat == AV_PIX_FMT_BGRA ? 4
                                                                                                 : 2);
  // Only the pixel bytes are copied, since the scratch stride is wider than the DIB's. An RGB24
  // row of width 5 copies 15 bytes and clears 1 to fill its 16-byte stride.
  for (int row = 0; row < out.height; ++row) {
    BYTE* line = dst + static_cast<size_t>(out.topDown ? row : out.height - 1 - row) * out.stride[0];
    std::memcpy(line, out_.planes[0] + static_cast<size_t>(row) * out_.strides[0], pixels);
    std::memset(line + pixels, 0, static_cast<size_t>(out.stride[0]) - pixels);
  }
  pOut->SetActualDataLength(static_cast<long>(out.imageSize));
  return S_OK;
}

}  // namespace zel_platform
