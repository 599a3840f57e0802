#include "filters/jsource/jsource.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace {

// The current frame: a top-down DIB of the current size and bit depth. Replaced on every
// change of format; the old memory goes only when the new one is in place.
struct FrameBitmap {
  BYTE* bits = nullptr;  // the pixels, owned
  DWORD size = 0;        // bytes at bits
  BITMAPINFO info{};     // the header the pixels are laid out by (biHeight negative)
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
LONGLONG RowBytes(int width, int bitDepth) { return ((static_cast<LONGLONG>(width) * bitDepth + 31) / 32) * 4; }

// A zeroed top-down frame of the given size, or false when it cannot be had.
bool MakeFrameBitmap(int width, int height, int bitDepth, FrameBitmap* out) {
  const LONGLONG size = RowBytes(width, bitDepth) * height;
  if (width <= 0 || height <= 0 || size > std::numeric_limits<LONG>::max()) return false;
  BYTE* bits = new (std::nothrow) BYTE[static_cast<size_t>(size)]();
  if (bits == nullptr) return false;
  out->bits = bits;
  out->size = static_cast<DWORD>(size);
  out->info = BITMAPINFO{};
  BITMAPINFOHEADER& h = out->info.bmiHeader;
  h.biSize = sizeof(BITMAPINFOHEADER);
  h.biWidth = width;
  h.biHeight = -height;
  h.biPlanes = 1;
  h.biBitCount = static_cast<WORD>(bitDepth);
  h.biCompression = BI_RGB;
  h.biSizeImage = 0;
  return true;
}

// Puts `next` in place of the current frame (under the frame lock) and frees the old one.
void ReplaceFrameBitmap(FrameBitmap* next) {
  BYTE* old = nullptr;
  {
    CAutoLock lock(&FrameLock());
    old = frameBitmap.bits;
    frameBitmap = *next;
  }
  delete[] old;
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
    : CSource(nullptr, pUnk, CLSID_JSource), bitDepth((flags & 1) != 0 ? 32 : 24) {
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
    if (frameBitmap.bits == nullptr) return E_FAIL;
    // The caller's rows are laid out like ours (same width and depth, top-down, padded).
    const LONGLONG rowBytes = RowBytes(frameBitmap.info.bmiHeader.biWidth, frameBitmap.info.bmiHeader.biBitCount);
    const LONGLONG rows = std::max(0, frameHeight.load());
    const size_t n = static_cast<size_t>(std::min<LONGLONG>(rowBytes * rows, frameBitmap.size));
    std::memcpy(frameBitmap.bits, pixels, n);
  }
  newFrameReady.store(true);
  return S_OK;
}

STDMETHODIMP CJSource::SetFormat(int width, int height, float fps) {
  // The integer part of the rate divides; below 1 (and NaN) there is no rate.
  if (!(fps >= 1.0f) || !std::isfinite(fps)) return E_INVALIDARG;
  if (width <= 0 || height <= 0 || RowBytes(width, bitDepth) * height > std::numeric_limits<LONG>::max()) {
    return E_INVALIDARG;
  }
  Stop();
  HRESULT hr = outputPin->setFormat(width, height, fps);
  if (FAILED(hr)) return hr;
  frameHeight.store(height);
  return S_OK;
}

STDMETHODIMP CJSource::Dispose() {
  // The graph may still hold the filter: only the caller's reference goes. Nothing of this
  // object may be touched after the release.
  GetOwner()->Release();
  return S_OK;
}
