// colour_converter.h — the "Color Space Converter" stock filter: a transform that turns
// uncompressed video into one of the RGB formats (RGB24, RGB32, RGB565, RGB555) of the same
// picture size, through libswscale.
//
// Input: FORMAT_VideoInfo or FORMAT_VideoInfo2, subtype RGB24/32/565/555 or one of the YUV
// FOURCCs YUY2, UYVY, I420 (IYUV), YV12, NV12. RGB input rows are bottom-up for a positive
// biHeight and top-down for a negative one; YUV input is always top-down, whatever the sign
// (that is how every YUV producer lays it out). Output: FORMAT_VideoInfo RGB, offered as
// RGB24, RGB32, RGB565, RGB555, bottom-up (a downstream pin that insists on a negative
// biHeight gets top-down rows).
//
// Bounds: a format block is read only up to its cbFormat; a format whose picture does not
// fit its declared sample size is refused; a sample whose actual data is shorter than one
// picture is dropped, never read past.
//
// Threads: the types are set on the connecting thread under the filter lock; Transform runs
// on the upstream streaming thread under the base class's receive lock, which also guards
// the scaler context (StopStreaming runs under the same lock).
#pragma once

#include <dshow.h>

#include <cstddef>
#include <cstdint>

#include "base/transfrm.h"

struct SwsContext;

namespace zel_platform {

// How one uncompressed video format lays out its picture.
struct VideoLayout {
  GUID subtype{};
  int pixelFormat = -1;   // AVPixelFormat
  int width = 0;
  int height = 0;         // rows, always positive
  bool topDown = false;   // row 0 is the top of the picture
  bool swapChroma = false;  // YV12: the V plane comes before the U plane
  int planes = 0;
  int stride[3] = {0, 0, 0};   // bytes per row of each plane
  int rows[3] = {0, 0, 0};
  size_t planeOffset[3] = {0, 0, 0};
  size_t imageSize = 0;   // bytes of one picture
};

// The layout of a media type this filter can read (rgbOnly: one it can write); false when
// the type is not one of ours or its format block is short, inconsistent or too large.
bool DescribeVideoType(const AM_MEDIA_TYPE& mt, bool rgbOnly, VideoLayout* layout);

class ColourConverter : public CTransformFilter {
 public:
  ColourConverter(LPUNKNOWN outer, HRESULT* phr);
  ~ColourConverter() override;

  HRESULT CheckInputType(const CMediaType* mtIn) override;
  HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
  HRESULT DecideBufferSize(IMemAllocator* pAllocator, ALLOCATOR_PROPERTIES* pprop) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;
  HRESULT StopStreaming() override;

 private:
  // The scaler reads and writes whole SIMD blocks past the end of a row, so it works between
  // scratch pictures with roomy rows; the samples themselves are only copied, row by row.
  struct Scratch {
    uint8_t* data = nullptr;  // av_malloc'ed
    size_t size = 0;
    uint8_t* planes[4] = {nullptr, nullptr, nullptr, nullptr};
    int strides[4] = {0, 0, 0, 0};
  };
  static bool Prepare(const VideoLayout& layout, Scratch* scratch);
  static void Release(Scratch* scratch);

  SwsContext* scaler_ = nullptr;  // under m_csReceive, as are the two scratch pictures
  Scratch in_, out_;
};

}  // namespace zel_platform
