// Frame delivery: every video frame that passes the grabber is counted and copied into a GDI
// bitmap of the graph, which Java reads with DSFiltergraph.fillBuffer.
//
// onFrame runs on the grabber's streaming thread without a lock; copyFrame on a Java thread.
// They share the bitmaps and newFrame: a frame may be replaced while Java copies it, and the
// flag is the only hand-over. No allocation per frame: the bitmaps are made once and rebuilt
// only after four failed copies in a row.
#include <strmif.h>
#include <dvdmedia.h>
#include <vfwmsgs.h>

#include <atomic>
#include <cstring>

#include "graph/debug.h"
#include "graph/filtergraph.h"
#include "graph/pin_lookup.h"
#include "output/ddraw_overlay.h"
#include "output/dib.h"
#include "output/sample_grabber_callback.h"
#include "output/vmr_mixer.h"

namespace {

std::atomic<SampleGrabberCallback*> currentVideoCallback{nullptr};

constexpr int kRebuildAfterFailures = 4;

// Frees what GetConnectedMediaType allocated for the caller, but not the struct itself, which
// lives on the caller's stack. The fields are nulled, so a second call does nothing.
void FreeMediaTypeFields(AM_MEDIA_TYPE* mt) {
  if (mt->pbFormat != nullptr) CoTaskMemFree(mt->pbFormat);
  mt->pbFormat = nullptr;
  mt->cbFormat = 0;
  if (mt->pUnk != nullptr) mt->pUnk->Release();
  mt->pUnk = nullptr;
}

// The VIDEOINFOHEADER of a connection, or null when the format block does not hold one.
const VIDEOINFOHEADER* VideoInfo(const AM_MEDIA_TYPE& mt) {
  if (!IsEqualGUID(mt.formattype, FORMAT_VideoInfo) || mt.pbFormat == nullptr ||
      mt.cbFormat < sizeof(VIDEOINFOHEADER)) {
    return nullptr;
  }
  // Points into the format block, so callers must take what they need before FreeMediaTypeFields.
  return reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
}

}  // namespace

SampleGrabberCallback* CurrentVideoCallback() { return currentVideoCallback.load(); }
void SetCurrentVideoCallback(SampleGrabberCallback* callback) { currentVideoCallback.store(callback); }
void ClearCurrentVideoCallback(SampleGrabberCallback* callback) {
  currentVideoCallback.compare_exchange_strong(callback, nullptr);
}

STDMETHODIMP SampleGrabberCallback::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_ISampleGrabberCB)) {
    *ppv = static_cast<ISampleGrabberCB*>(this);
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOTIMPL;
}

STDMETHODIMP SampleGrabberCallback::SampleCB(double, IMediaSample*) { return E_NOTIMPL; }

STDMETHODIMP SampleGrabberCallback::BufferCB(double sampleTime, BYTE* buffer, LONG length) {
  return owner_->onFrame(sampleTime, buffer, length);
}

// Copies the header of the grabber's connection into frameBitmapInfo and takes the video size from
// it. A format other than VIDEOINFOHEADER also returns S_OK but leaves grabberFormat as it was;
// while that is null, onFrame tries again with the next frame.
HRESULT CDSFiltergraph::initBitmapInfo() {
  if (videoGrabber == nullptr) return E_POINTER;
  AM_MEDIA_TYPE mt = {};
  HRESULT hr = videoGrabber->GetConnectedMediaType(&mt);
  if (FAILED(hr)) return hr;
  const VIDEOINFOHEADER* vih = VideoInfo(mt);
  if (vih == nullptr) {
    FreeMediaTypeFields(&mt);
    return S_OK;
  }
  grabberFormat = &frameBitmapInfo;  // only a mark: the format has been read
  memset(&frameBitmapInfo, 0, sizeof frameBitmapInfo);
  frameBitmapInfo.bmiHeader = vih->bmiHeader;
  videoWidth = frameBitmapInfo.bmiHeader.biWidth;
  videoHeight = frameBitmapInfo.bmiHeader.biHeight;
  // Filled in only while zero, so a size set by setDestRect is kept.
  if (destWidth == 0) destWidth = videoWidth;
  if (destHeight == 0) destHeight = videoHeight;
  FreeMediaTypeFields(&mt);
  return S_OK;
}

HRESULT CDSFiltergraph::onFrame(double sampleTime, BYTE* buffer, LONG /*length*/) {
  if (!graphReady.load()) return S_OK;
  int second = static_cast<int>(sampleTime);
  if (second != currentSecond) {
    framesLastSecond = frameCount;
    frameCount = 0;
    currentSecond = second;
  }
  ++frameCount;
  if (grabberFormat == nullptr) initBitmapInfo();
  const UINT rows = static_cast<UINT>(videoHeight < 0 ? -videoHeight : videoHeight);
  if (paintMode || gdiPaint) {
    if (frameDib == nullptr) {
      frameDib = CreateDIBSection(nullptr, &frameBitmapInfo, DIB_RGB_COLORS, &frameBits, nullptr, 0);
    }
    if (SetDIBits(nullptr, frameDib, 0, rows, buffer, &frameBitmapInfo, DIB_RGB_COLORS) == 0) {
      ++setDIBitsFailures;
    } else {
      setDIBitsFailures = 0;
    }
    if (setDIBitsFailures >= kRebuildAfterFailures) {
      initBitmapInfo();
      if (frameDib != nullptr) DeleteObject(frameDib);
      frameDib = CreateDIBSection(nullptr, &frameBitmapInfo, DIB_RGB_COLORS, &frameBits, nullptr, 0);
      SetDIBits(nullptr, frameDib, 0, rows, buffer, &frameBitmapInfo, DIB_RGB_COLORS);
      setDIBitsFailures = 0;
    }
    if (paintMode && ddrawUsable.load() && ddrawOverlay != nullptr) ddrawOverlay->drawFrame(frameDib, &frameBitmapInfo);
  } else {
    if (frameBitmap == nullptr) {
      memoryDC = CreateCompatibleDC(nullptr);
      frameBitmap = CreateTopDownDib(memoryDC, 0, 24, videoWidth, videoHeight);
    }
    if (SetDIBits(nullptr, frameBitmap, 0, rows, buffer, &frameBitmapInfo, DIB_RGB_COLORS) == 0) {
      ++setDIBitsFailures;
    } else {
      setDIBitsFailures = 0;
    }
    if (setDIBitsFailures >= kRebuildAfterFailures) {
      initBitmapInfo();
      deleteFrameBitmaps();
      memoryDC = CreateCompatibleDC(nullptr);
      frameBitmap = CreateTopDownDib(memoryDC, 0, 24, videoWidth, videoHeight);
      setDIBitsFailures = 0;
    }
  }
  newFrame = true;
  lastSampleTime = sampleTime;
  return S_OK;
}

void CDSFiltergraph::deleteFrameBitmaps() {
  if (frameDib != nullptr) {
    DeleteObject(frameDib);
    frameDib = nullptr;
    frameBits = nullptr;
  }
  if (frameBitmap != nullptr) {
    DeleteObject(frameBitmap);
    frameBitmap = nullptr;
  }
  if (memoryDC != nullptr) {
    DeleteDC(memoryDC);
    memoryDC = nullptr;
  }
  if (paintBitmap != nullptr) {  // after its DC: deselected by the DC's deletion
    DeleteObject(paintBitmap);
    paintBitmap = nullptr;
  }
}

// Returns the bytes copied, 0 when no new frame has come, or -1 on error.
int CDSFiltergraph::copyFrame(BYTE* destination, size_t capacity) {
  // Three bytes per pixel: 640 x 480 gives 921600. A zero size, or an array shorter than one
  // frame, is refused before anything is written.
  const LONG frameBytes = static_cast<LONG>(videoWidth) * (videoHeight < 0 ? -videoHeight : videoHeight) * 3;
  if (frameBytes <= 0 || capacity < static_cast<size_t>(frameBytes)) {
    DebugLine("fillBuffer: error");
    return -1;
  }
  LONG copied = 0;
  if (paintMode) {
    copied = frameDib != nullptr ? GetBitmapBits(frameDib, frameBytes, destination) : 0;
    newFrame = false;
  } else {
    if (!newFrame.load()) return 0;
    copied = frameBitmap != nullptr ? GetBitmapBits(frameBitmap, frameBytes, destination) : 0;
    if (swapRedBlue && copied > 0) {
      // Whole pixels only, never past what was copied.
      const size_t limit = static_cast<size_t>(copied);
      const size_t rows = static_cast<size_t>(videoHeight < 0 ? -videoHeight : videoHeight);
      for (size_t row = 0; row < rows; ++row) {
        // getFormatInfo sets bytesPerLine; while it is 0 the inner loop does nothing. At 1920
        // bytes, row 1 starts at offset 1920, and each step swaps the first and third byte of a
        // pixel.
        const size_t rowStart = row * static_cast<size_t>(bytesPerLine);
        for (size_t i = rowStart; i + 2 < rowStart + static_cast<size_t>(bytesPerLine) && i + 2 < limit; i += 3) {
          BYTE t = destination[i];
          destination[i] = destination[i + 2];
          destination[i + 2] = t;
        }
      }
    }
    newFrame = false;
  }
  // An empty copy becomes -1, because 0 already means that no new frame was there.
  return copied > 0 ? static_cast<int>(copied) : -1;
}

// For kGraphDVCam and kGraphCapture a positive result stays the byte count; for other kinds
// getTime() replaces it. 0 and -1 pass through.
int CDSFiltergraph::fillBufferResult(int copied) {
  if (copied <= 0) return copied;
  if (kind == kGraphDVCam || kind == kGraphCapture) return copied;
  return getTime();
}

// Answers a state, not a size: 0 when the grabber reports VFW_E_WRONG_STATE, otherwise -1.
int CDSFiltergraph::getBufferSize() {
  if (kind == kGraphGraph || kind == kGraphDVCam || kind == kGraphCapture) return -1;
  if (paintMode || videoGrabber == nullptr) return -1;
  LONG size = 0;
  return videoGrabber->GetCurrentBuffer(&size, nullptr) == VFW_E_WRONG_STATE ? 0 : -1;
}

void CDSFiltergraph::getFormatInfo(jint* info, jsize length) {
  if (info == nullptr || length < 7) return;
  if (!childWindowMode && !vmr9Mode) {
    AM_MEDIA_TYPE mt = {};
    if (videoGrabber == nullptr || FAILED(videoGrabber->GetConnectedMediaType(&mt))) {
      info[0] = -1;
      return;
    }
    const VIDEOINFOHEADER* vih = VideoInfo(mt);
    if (vih == nullptr) {
      FreeMediaTypeFields(&mt);
      return;
    }
    videoWidth = vih->bmiHeader.biWidth;
    videoHeight = vih->bmiHeader.biHeight;
    info[0] = vih->bmiHeader.biWidth;
    info[1] = vih->bmiHeader.biHeight;
    info[2] = vih->bmiHeader.biBitCount;
    info[3] = static_cast<jint>(vih->bmiHeader.biSizeImage);
    info[5] = aspectX;
    info[6] = aspectY;
    bytesPerLine = (vih->bmiHeader.biBitCount / 8) * vih->bmiHeader.biWidth;
    if (kind == kGraphDvd) dvdVideoAttributes(info);
    msPerFrame = static_cast<int>(static_cast<int32_t>(vih->AvgTimePerFrame & 0xFFFFFFFF) / 10000);
    FreeMediaTypeFields(&mt);
    if (msPerFrame == 0 && kind == kGraphMovie) msPerFrame = frameIntervalMsOfSource();
    return;
  }
  if (kind != kGraphDvd) {
    if (videoWindow == nullptr && graphBuilder != nullptr) {
      graphBuilder->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&videoWindow));
    }
    bool measured = false;
    if (videoWindow != nullptr) {
      LONG width = 0;
      LONG height = 0;
      measured = SUCCEEDED(videoWindow->get_Width(&width)) && SUCCEEDED(videoWindow->get_Height(&height));
      // The windowless VMR9 has no video window; its picture's size is what Java needs then.
      if (measured || !vmr9Mode) {
        info[0] = width - 8;
        info[1] = height - 27;
      }
      videoWindow->Release();
      videoWindow = nullptr;
    }
    int width = 0;
    int height = 0;
    if (!measured && vmr9Mode && vmrMixer != nullptr && vmrMixer->NativeVideoSize(&width, &height)) {
      info[0] = width;
      info[1] = height;
    }
    return;
  }
  // DVD with its own renderer: the picture the renderer gets, and the disc's attributes.
  CComPtr<IBaseFilter> renderer;
  if (graphBuilder == nullptr || FAILED(graphBuilder->FindFilterByName(L"Video Renderer", &renderer)) ||
      renderer == nullptr) {
    return;
  }
  CComPtr<IPin> input;
  AM_MEDIA_TYPE mt = {};
  if (SUCCEEDED(GetConnectedPin(renderer, PINDIR_INPUT, &input)) && SUCCEEDED(input->ConnectionMediaType(&mt))) {
    if (IsEqualGUID(mt.formattype, FORMAT_VideoInfo2) && mt.cbFormat >= sizeof(VIDEOINFOHEADER2) &&
        mt.pbFormat != nullptr) {
      const auto* vih2 = reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat);
      info[0] = vih2->rcSource.right;
      info[1] = vih2->rcSource.bottom;
    }
    FreeMediaTypeFields(&mt);
  }
  dvdVideoAttributes(info);
  info[2] = 24;
  aspectX = info[5];
  aspectY = info[6];
}

int CDSFiltergraph::copyVmrImage(BYTE* destination, size_t capacity) {
  const HRESULT hr = vmrMixer != nullptr ? vmrMixer->GetVMRCurrentImage(destination, capacity) : E_FAIL;
  if (hr == HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER)) {
    DebugLine("fillBuffer: error");  // Java's array is shorter than the picture
    return -1;
  }
  // Whether or not the renderer had a picture, the answer is the position.
  return getTime();
}

// Drops the bitmap so that the next onFrame builds one from the current format.
void CDSFiltergraph::resetFrameBitmap() {
  if (paintMode) {
    if (frameDib != nullptr) DeleteObject(frameDib);
    frameDib = nullptr;
    ddrawUsable = false;
  } else if (bufferBit1 && frameBitmap != nullptr) {
    DeleteObject(frameBitmap);
    frameBitmap = nullptr;
  }
}
