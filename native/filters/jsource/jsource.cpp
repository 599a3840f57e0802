#include "filters/jsource/jsource.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace {

// The current frame: a top-down DIB section of the current size and bit depth. Replaced on
// every change of format; the old section goes only when the new one is in place.
struct FrameBitmap {
  HBITMAP bitmap = nullptr;  // owned
  BYTE* bits = nullptr;      // the section's pixels
  DWORD size = 0;            // bytes at bits
  BITMAPINFO info{};         // the section's own header (biHeight negative: top-down)
};

// Process-wide, whichever filter of this kind uses it.
CCritSec& FrameLock() {
  static CCritSec lock;
  return lock;
}
FrameBitmap frameBitmap;                  // under FrameLock()
std::atomic<bool> newFrameReady{true};    // set by the Java thread, cleared by the worker
std::atomic<int> frameWaitMs{40};
std::atomic<bool> sourceStarted{false};   // the first frame of the process has come

constexpr DWORD kWaitStepMs = 10;

// Bytes of one row: whole pixels, padded to four bytes, as a DIB keeps them.
LONGLONG RowBytes(LONGLONG width, int bitDepth) { return ((width * bitDepth + 31) / 32) * 4; }

// A size that one sample can carry.
bool FitsOneSample(int width, int height, int bitDepth) {
  return width > 0 && height > 0 && RowBytes(width, bitDepth) * height <= std::numeric_limits<LONG>::max();
}

// A zeroed top-down DIB section of the given size, described as GDI made it; false when it
// cannot be had.
bool MakeFrameBitmap(int width, int height, int bitDepth, FrameBitmap* out) {
  if (!FitsOneSample(width, height, bitDepth)) return false;
  BITMAPINFO request{};
  request.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  request.bmiHeader.biWidth = width;
  request.bmiHeader.biHeight = -height;
  request.bmiHeader.biPlanes = 1;
  request.bmiHeader.biBitCount = static_cast<WORD>(bitDepth);
  request.bmiHeader.biCompression = BI_RGB;
  // The screen's DC only lends the section its colour format; the section outlives it.
  HDC dc = CreateCompatibleDC(nullptr);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &request, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (dc != nullptr) DeleteDC(dc);
  BITMAP made{};
  if (bitmap == nullptr || bits == nullptr || GetObject(bitmap, sizeof(made), &made) == 0) {
    if (bitmap != nullptr) DeleteObject(bitmap);
    return false;
  }
  out->bitmap = bitmap;
  out->bits = static_cast<BYTE*>(bits);
  out->info = BITMAPINFO{};
  BITMAPINFOHEADER& h = out->info.bmiHeader;
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = made.bmWidth;
  h.biHeight = -made.bmHeight;
  h.biPlanes = made.bmPlanes;
  h.biBitCount = made.bmBitsPixel;
  h.biCompression = BI_RGB;
  h.biSizeImage = 0;
  out->size = static_cast<DWORD>(made.bmWidthBytes) * static_cast<DWORD>(made.bmHeight);
  return true;
}

// Puts `next` in place of the current frame (under the frame lock) and frees the old one.
void ReplaceFrameBitmap(FrameBitmap* next) {
  HBITMAP old = nullptr;
  {
    CAutoLock lock(&FrameLock());
    old = frameBitmap.bitmap;
    frameBitmap = *next;
  }
  if (old != nullptr) DeleteObject(old);
  *next = FrameBitmap{};
}

}  // namespace

// ---- CPushPinBitmap ---------------------------------------------------------------------------

CPushPinBitmap::CPushPinBitmap(HRESULT* phr, CSource* pFilter, int depth)
    : CSourceStream(nullptr, phr, pFilter, L"Out"), bitDepth(depth) {
  FrameBitmap next;
  if (!MakeFrameBitmap(frameWidth, frameHeight, bitDepth, &next)) {
    if (phr != nullptr) *phr = E_OUTOFMEMORY;
    return;
  }
  ReplaceFrameBitmap(&next);
}

HRESULT CPushPinBitmap::setFormat(int width, int height, float fps) {
  FrameBitmap next;
  if (!MakeFrameBitmap(width, height, bitDepth, &next)) return E_OUTOFMEMORY;
  {
    CAutoLock state(m_pFilter->pStateLock());
    frameWidth = width;
    frameHeight = height;
    ReplaceFrameBitmap(&next);
  }
  frameDuration.store(static_cast<REFERENCE_TIME>(10000000.0 / static_cast<double>(fps)));
  frameWaitMs.store(1000 / static_cast<int>(fps));
  return S_OK;
}

HRESULT CPushPinBitmap::GetMediaType(CMediaType* pMediaType) {
  CAutoLock state(m_pFilter->pStateLock());
  if (pMediaType == nullptr) return E_POINTER;
  BITMAPINFOHEADER header{};
  {
    CAutoLock frame(&FrameLock());
    if (frameBitmap.bits == nullptr) return E_FAIL;
    header = frameBitmap.info.bmiHeader;
  }
  // The header and one colour entry, as the DIB section's own BITMAPINFO has it.
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(pMediaType->AllocFormatBuffer(sizeof(VIDEOINFOHEADER) + sizeof(RGBQUAD)));
  if (vih == nullptr) return E_OUTOFMEMORY;
  vih->AvgTimePerFrame = frameDuration.load();
  vih->bmiHeader = header;
  vih->bmiHeader.biSizeImage = GetBitmapSize(&vih->bmiHeader);

  pMediaType->SetType(&MEDIATYPE_Video);
  pMediaType->SetFormatType(&FORMAT_VideoInfo);
  pMediaType->SetTemporalCompression(FALSE);
  const GUID subtype = bitDepth == 24 ? GetBitmapSubtype(&vih->bmiHeader) : MEDIASUBTYPE_ARGB32;
  pMediaType->SetSubtype(&subtype);
  pMediaType->SetSampleSize(vih->bmiHeader.biSizeImage);
  return S_OK;
}

DWORD CPushPinBitmap::ConnectedImageSize() {
  const auto* vih = m_mt.FormatAs<VIDEOINFOHEADER>();
  return vih != nullptr ? vih->bmiHeader.biSizeImage : 0;
}

HRESULT CPushPinBitmap::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) {
  CAutoLock state(m_pFilter->pStateLock());
  if (pAlloc == nullptr || pRequest == nullptr) return E_POINTER;
  {
    CAutoLock frame(&FrameLock());
    if (frameBitmap.bits == nullptr) return E_FAIL;
  }
  if (pRequest->cBuffers == 0) pRequest->cBuffers = 2;
  if (pRequest->cbAlign <= 0) pRequest->cbAlign = 1;
  pRequest->cbBuffer = static_cast<LONG>(ConnectedImageSize());
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = pAlloc->SetProperties(pRequest, &actual);
  if (FAILED(hr)) return hr;
  if (actual.cbBuffer < pRequest->cbBuffer) return E_FAIL;
  return S_OK;
}

STDMETHODIMP CPushPinBitmap::Notify(IBaseFilter* /*pSender*/, Quality /*q*/) { return E_FAIL; }

HRESULT CPushPinBitmap::FillBuffer(IMediaSample* pSample) {
  if (pSample == nullptr) return E_POINTER;
  {
    CAutoLock frame(&FrameLock());
    if (frameBitmap.bits == nullptr) return E_FAIL;
  }

  // A short wait for Java; without a new frame the previous one goes again.
  const int waitMs = frameWaitMs.load();
  for (int waited = 0; !newFrameReady.load() && waited < waitMs; waited += static_cast<int>(kWaitStepMs)) {
    Sleep(kWaitStepMs);
  }

  {
    CAutoLock frame(&FrameLock());
    BYTE* data = nullptr;
    HRESULT hr = pSample->GetPointer(&data);
    if (FAILED(hr)) return hr;
    // Never more than the sample holds, the connection promised or the frame has.
    const DWORD sampleSize = static_cast<DWORD>(std::max<LONG>(pSample->GetSize(), 0));
    const DWORD n = std::min({sampleSize, ConnectedImageSize(), frameBitmap.size});
    if (frameBitmap.bits == nullptr) return E_FAIL;
    std::memcpy(data, frameBitmap.bits, n);
    pSample->SetActualDataLength(static_cast<LONG>(n));
  }

  const REFERENCE_TIME duration = frameDuration.load();
  REFERENCE_TIME start = static_cast<REFERENCE_TIME>(frameNumber) * duration;
  REFERENCE_TIME stop = start + duration;
  ++frameNumber;

  pSample->SetSyncPoint(TRUE);
  newFrameReady.store(false);
  pSample->SetTime(&start, &stop);
  return S_OK;
}

// ---- CJSource ---------------------------------------------------------------------------------

CJSource::CJSource(LPUNKNOWN pUnk, HRESULT* phr, int flags)
    : CSource(nullptr, pUnk, CLSID_JSource),
      bitDepth((flags & 1) != 0 ? 32 : 24),
      frameBytes(RowBytes(640, bitDepth) * 480) {
  HRESULT hr = S_OK;
  outputPin = new (std::nothrow) CPushPinBitmap(&hr, this, bitDepth);
  if (outputPin == nullptr) hr = E_OUTOFMEMORY;
  if (phr != nullptr) *phr = hr;
}

CJSource::~CJSource() {
  // The pin takes itself off our list as it goes.
  delete outputPin;
}

STDMETHODIMP CJSource::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualGUID(riid, IID_I_JSource)) return GetInterface(static_cast<I_JSource*>(this), ppv);
  return CSource::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CJSource::SetSourceBuffer(const BYTE* pixels) {
  if (pixels == nullptr) return E_POINTER;
  // The first frame of the process starts the pin's worker.
  if (!sourceStarted.exchange(true)) Pause();
  {
    CAutoLock frame(&FrameLock());
    if (frameBitmap.bitmap == nullptr) return E_FAIL;
    // The caller's rows are in this filter's format; another filter of this kind may have
    // made the shared bitmap since, so no more rows are read than this format holds.
    const BITMAPINFOHEADER& h = frameBitmap.info.bmiHeader;
    const LONGLONG rowBytes = RowBytes(h.biWidth, h.biBitCount);
    LONGLONG lines = std::min<LONGLONG>(frameHeight.load(), -static_cast<LONGLONG>(h.biHeight));
    if (rowBytes > 0) lines = std::min(lines, frameBytes.load() / rowBytes);
    if (lines > 0) {
      SetDIBits(nullptr, frameBitmap.bitmap, 0, static_cast<UINT>(lines), pixels, &frameBitmap.info, DIB_RGB_COLORS);
    }
  }
  newFrameReady.store(true);
  return S_OK;
}

STDMETHODIMP CJSource::SetFormat(int width, int height, float fps) {
  // The integer part of the rate divides; below 1 (and NaN) there is no rate. Above 10^7 a
  // frame would last less than one time unit.
  if (!(fps >= 1.0f) || !(fps <= 1.0e7f)) return E_INVALIDARG;
  if (!FitsOneSample(width, height, bitDepth)) return E_INVALIDARG;
  Stop();
  HRESULT hr = outputPin->setFormat(width, height, fps);
  if (FAILED(hr)) return hr;
  frameHeight.store(height);
  frameBytes.store(RowBytes(width, bitDepth) * height);
  return S_OK;
}

STDMETHODIMP CJSource::Dispose() {
  // The graph may still hold the filter: only the caller's reference goes. Nothing of this
  // object may be touched after the release.
  GetOwner()->Release();
  return S_OK;
}
