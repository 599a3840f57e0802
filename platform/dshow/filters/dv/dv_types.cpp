// dv_types.cpp — DV media types (see dv_types.h).
#include "dshow/filters/dv/dv_types.h"

#include <uuids.h>

#include <cstring>

#include "devices/dv_tape.h"

namespace zel_platform {

namespace {

// Builds the two DV media types and reads the television system back out of one. The interleaved
// type carries the system as this flag in its DVINFO block, the video type as its picture height.
// DvTypeIs625 looks for those same two marks, so the builders and the reader must change together.
constexpr DWORD kFiftyFieldsBit = 1u << 21;

bool IsDvSubtype(const AM_MEDIA_TYPE& mt) { return IsEqualGUID(mt.subtype, MEDIASUBTYPE_dvsd) != 0; }

}  // namespace

void MakeInterleavedDvType(bool pal, CMediaType* mt) {
  mt->InitMediaType();
  mt->SetType(&MEDIATYPE_Interleaved);
  mt->SetSubtype(&MEDIASUBTYPE_dvsd);
  mt->SetFormatType(&FORMAT_DvInfo);
  mt->SetSampleSize(static_cast<ULONG>(pal ? kDvFrameBytes625 : kDvFrameBytes525));
  mt->SetTemporalCompression(FALSE);
  DVINFO info{};
  if (pal) info.dwDVVAuxSrc = kFiftyFieldsBit;
  mt->SetFormat(reinterpret_cast<BYTE*>(&info), sizeof info);
}

void MakeDvVideoType(bool pal, CMediaType* mt) {
  mt->InitMediaType();
  mt->SetType(&MEDIATYPE_Video);
  mt->SetSubtype(&MEDIASUBTYPE_dvsd);
  mt->SetFormatType(&FORMAT_VideoInfo);
  const size_t bytes = pal ? kDvFrameBytes625 : kDvFrameBytes525;
  mt->SetSampleSize(static_cast<ULONG>(bytes));
  mt->SetTemporalCompression(FALSE);
  VIDEOINFOHEADER vih{};
  vih.AvgTimePerFrame = pal ? kDvFrameTime625 : kDvFrameTime525;
  // Bytes per frame become bits per second through the frame time in 100 ns units: 144000 bytes
  // every 400000 units give 28800000. The ull factor keeps the product, about 1.15e13 here, in 64
  // bits.
  vih.dwBitRate = static_cast<DWORD>(bytes * 8 * 10000000ull / static_cast<uint64_t>(vih.AvgTimePerFrame));
  vih.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih.bmiHeader.biWidth = 720;
  vih.bmiHeader.biHeight = pal ? 576 : 480;
  vih.bmiHeader.biPlanes = 1;
  vih.bmiHeader.biBitCount = 24;
  vih.bmiHeader.biCompression = MEDIASUBTYPE_dvsd.Data1;
  vih.bmiHeader.biSizeImage = static_cast<DWORD>(bytes);
  mt->SetFormat(reinterpret_cast<BYTE*>(&vih), sizeof vih);
}

bool IsInterleavedDvType(const AM_MEDIA_TYPE& mt) {
  return IsEqualGUID(mt.majortype, MEDIATYPE_Interleaved) && IsDvSubtype(mt);
}

bool IsDvVideoType(const AM_MEDIA_TYPE& mt) { return IsEqualGUID(mt.majortype, MEDIATYPE_Video) && IsDvSubtype(mt); }

// Looks only at the format block and not at the major type or subtype, so a type that is not DV
// can also give true.
bool DvTypeIs625(const AM_MEDIA_TYPE& mt) {
  if (mt.pbFormat == nullptr) return false;
  if (IsEqualGUID(mt.formattype, FORMAT_DvInfo) && mt.cbFormat >= sizeof(DVINFO)) {
    DVINFO info;
    std::memcpy(&info, mt.pbFormat, sizeof info);
    return (info.dwDVVAuxSrc & kFiftyFieldsBit) != 0;
  }
  if (IsEqualGUID(mt.formattype, FORMAT_VideoInfo) && mt.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
    // A negative height marks a top-down picture, so -576 counts as 576.
    const LONG h = vih->bmiHeader.biHeight < 0 ? -vih->bmiHeader.biHeight : vih->bmiHeader.biHeight;
    return h == 576;
  }
  return false;
}

}  // namespace zel_platform
