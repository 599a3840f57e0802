// rgb_source_stream.h — the media type and buffers of a test source that pushes uncompressed
// RGB24 pictures, for the hand-made numbered sources of the graph tests. Header only; no state.
#pragma once

#include <dshow.h>

#include <algorithm>
#include <cstring>

#include "base/source.h"

namespace zel_test {

// RGB24 in a VIDEOINFOHEADER; a negative height is a top-down picture.
inline HRESULT SetRgb24VideoType(CMediaType* mt, LONG width, LONG height, REFERENCE_TIME frame) {
  const LONG bytes = width * (height < 0 ? -height : height) * 3;
  mt->InitMediaType();
  mt->SetType(&MEDIATYPE_Video);
  mt->SetSubtype(&MEDIASUBTYPE_RGB24);
  mt->SetFormatType(&FORMAT_VideoInfo);
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  if (vih == nullptr) return E_OUTOFMEMORY;
  memset(vih, 0, sizeof *vih);
  vih->AvgTimePerFrame = frame;
  vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih->bmiHeader.biWidth = width;
  vih->bmiHeader.biHeight = height;
  vih->bmiHeader.biPlanes = 1;
  vih->bmiHeader.biBitCount = 24;
  vih->bmiHeader.biCompression = BI_RGB;
  vih->bmiHeader.biSizeImage = bytes;
  mt->SetSampleSize(bytes);
  return S_OK;
}

// At least four buffers of `bytes` each.
inline HRESULT SizeBuffers(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props, LONG bytes) {
  props->cBuffers = std::max<LONG>(props->cBuffers, 4);
  props->cbBuffer = std::max<LONG>(props->cbBuffer, bytes);
  ALLOCATOR_PROPERTIES actual{};
  return alloc->SetProperties(props, &actual);
}

}  // namespace zel_test
