// jsource.h — CJSource, the push source through which Java feeds its own pictures into a
// graph, its output pin CPushPinBitmap, and the private interface I_JSource.
//
// Java sets the picture size and frame rate (SetFormat, while the graph is stopped) and then
// hands over one frame of pixels at a time (SetSourceBuffer): top-down rows of width pixels
// of 24 or 32 bits, each row padded to four bytes. The pin's worker thread waits a short time
// for a new frame, copies the newest one into each sample (the previous one again when Java
// was slower than the frame rate, so the stream never stalls) and stamps it with the frame
// number times the frame duration. The stream is uncompressed RGB24 or ARGB32, top-down.
// The first frame of the process pauses the filter itself, which starts the worker. A format
// changed while connected takes effect on the next connection; until then a sample carries at
// most what the connection promised and the frame holds.
//
// Process-wide state (one for the whole library, whichever CJSource uses it): the current
// frame bitmap with its header, pixel pointer and size, guarded by the frame lock; the flag
// "a frame arrived since the last sample"; how long the worker waits for one; and whether the
// first frame of the process has been handed over. All filters of this kind share the one
// bitmap, so two of them in one process show the same pictures.
//
// Ownership: created with new by the graph kind that adds it (no class factory), held by the
// graph; the filter owns its pin.
//
// Threads and locks: SetSourceBuffer on the Java thread that delivers frames; SetFormat on a
// Java thread while the graph is stopped; FillBuffer on the pin's worker thread. The frame
// lock is held while a frame is copied in and while a sample is filled, and while the bitmap
// is replaced. The filter's state lock (taken before the frame lock, never after it) guards
// the pin's size and is held by GetMediaType and DecideBufferSize; the worker never takes it.
#pragma once

#include <atomic>

#include "base/streams.h"

// {ACEFF750-EFA9-11DA-8AD9-0800200C9A66}
DEFINE_GUID(IID_I_JSource, 0xACEFF750, 0xEFA9, 0x11DA, 0x8A, 0xD9, 0x08, 0x00, 0x20, 0x0C, 0x9A, 0x66);
// {459512C0-EFA9-11DA-8AD9-0800200C9A66}
DEFINE_GUID(CLSID_JSource, 0x459512C0, 0xEFA9, 0x11DA, 0x8A, 0xD9, 0x08, 0x00, 0x20, 0x0C, 0x9A, 0x66);

interface I_JSource : public IUnknown {
  // One frame in the current format: height top-down rows of width pixels of GetBitDepth()
  // bits, each row padded to four bytes. Copied before the call returns.
  STDMETHOD(SetSourceBuffer)(const BYTE* pixels) PURE;
  // Stops the filter and takes a new picture size and frame rate. E_INVALIDARG for a size
  // that is not positive (or too large for one sample) and for a rate below 1 (NaN
  // included) or above 10^7 (a frame shorter than one time unit); the previous format is then
  // kept.
  STDMETHOD(SetFormat)(int width, int height, float fps) PURE;
  // 24 or 32.
  STDMETHOD_(int, GetBitDepth)() PURE;
  // Gives up the caller's reference (the one this face was obtained with). The filter lives
  // on while the graph holds it.
  STDMETHOD(Dispose)() PURE;
};

class CJSource;

class CPushPinBitmap : public CSourceStream {
 public:
  CPushPinBitmap(HRESULT* phr, CSource* pFilter, int bitDepth);

  // Replaces the shared frame bitmap by one of the new size; the size and rate were checked
  // by the filter. E_OUTOFMEMORY keeps the previous one.
  HRESULT setFormat(int width, int height, float fps);

  HRESULT GetMediaType(CMediaType* pMediaType) override;
  using CSourceStream::GetMediaType;
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;
  // Quality messages are not handled.
  STDMETHODIMP Notify(IBaseFilter* pSender, Quality q) override;

 protected:
  HRESULT FillBuffer(IMediaSample* pSample) override;

 private:
  // biSizeImage of the connection's format; 0 when it has none.
  DWORD ConnectedImageSize();

  const int bitDepth;
  LONG frameNumber = 0;                           // worker thread; never reset
  std::atomic<REFERENCE_TIME> frameDuration{500000};
  int frameWidth = 640;                           // under the state lock
  int frameHeight = 480;                          // under the state lock
};

class CJSource : public CSource, public I_JSource {
 public:
  // flags bit 0: 32-bit pixels, else 24-bit. *phr: S_OK, or E_OUTOFMEMORY without a pin.
  CJSource(LPUNKNOWN pUnk, HRESULT* phr, int flags);
  ~CJSource() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // I_JSource
  STDMETHODIMP SetSourceBuffer(const BYTE* pixels) override;
  STDMETHODIMP SetFormat(int width, int height, float fps) override;
  STDMETHODIMP_(int) GetBitDepth() override { return bitDepth; }
  STDMETHODIMP Dispose() override;

 private:
  CPushPinBitmap* outputPin = nullptr;  // owned
  const int bitDepth;
  // Rows copied in per frame: the height last given to SetFormat, the pin's default before.
  std::atomic<int> frameHeight{480};
  // Bytes of one frame in this filter's format (the pin's default 640 wide before SetFormat):
  // what a caller's frame holds.
  std::atomic<LONGLONG> frameBytes;
};
