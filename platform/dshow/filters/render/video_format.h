// video_format.h — what the video renderers read from a connection's media type: the bitmap
// header and frame rate from either video format block, the picture aspect that only
// VIDEOINFOHEADER2 carries, and the check of the uncompressed RGB types they take.
//
// Header only, no state.
#pragma once

#include <dvdmedia.h>
#include <uuids.h>

#include "base/mtype.h"

namespace zel_platform {

struct VideoFormat {
  BITMAPINFOHEADER bmi;
  REFERENCE_TIME avgTimePerFrame;
  DWORD bitRate;
  DWORD bitErrorRate;
  LONG aspectX;  // the picture aspect of a VIDEOINFOHEADER2; 0 for the older format
  LONG aspectY;
};

// False for a type without one of the two video format blocks.
inline bool ReadVideoFormat(const CMediaType& mt, VideoFormat* out) {
  if (IsEqualGUID(*mt.FormatType(), FORMAT_VideoInfo)) {
    const VIDEOINFOHEADER* vih = mt.FormatAs<VIDEOINFOHEADER>();
    if (vih == nullptr) return false;
    *out = {vih->bmiHeader, vih->AvgTimePerFrame, vih->dwBitRate, vih->dwBitErrorRate, 0, 0};
    return true;
  }
  if (IsEqualGUID(*mt.FormatType(), FORMAT_VideoInfo2)) {
    const VIDEOINFOHEADER2* vih = mt.FormatAs<VIDEOINFOHEADER2>();
    if (vih == nullptr) return false;
    *out = {vih->bmiHeader,
            vih->AvgTimePerFrame,
            vih->dwBitRate,
            vih->dwBitErrorRate,
            static_cast<LONG>(vih->dwPictAspectRatioX),
            static_cast<LONG>(vih->dwPictAspectRatioY)};
    return true;
  }
  return false;
}

// Uncompressed RGB24 or RGB32 video in either format block, positive width, non-zero height
// (either row order), BI_RGB; BI_BITFIELDS too for 32 bits when bitfields is set.
inline HRESULT CheckRgbVideoType(const CMediaType* pmt, bool bitfields) {
  if (pmt == nullptr) return E_POINTER;
  if (!IsEqualGUID(*pmt->Type(), MEDIATYPE_Video)) return VFW_E_TYPE_NOT_ACCEPTED;
  const bool rgb24 = IsEqualGUID(*pmt->Subtype(), MEDIASUBTYPE_RGB24);
  const bool rgb32 = IsEqualGUID(*pmt->Subtype(), MEDIASUBTYPE_RGB32);
  if (!rgb24 && !rgb32) return VFW_E_TYPE_NOT_ACCEPTED;
  VideoFormat format;
  if (!ReadVideoFormat(*pmt, &format)) return VFW_E_TYPE_NOT_ACCEPTED;
  const BITMAPINFOHEADER& bmi = format.bmi;
  if (bmi.biWidth <= 0 || bmi.biHeight == 0 || bmi.biBitCount != (rgb24 ? 24 : 32)) return VFW_E_TYPE_NOT_ACCEPTED;
  if (bmi.biCompression != BI_RGB && !(bitfields && rgb32 && bmi.biCompression == BI_BITFIELDS)) {
    return VFW_E_TYPE_NOT_ACCEPTED;
  }
  return S_OK;
}

}  // namespace zel_platform
