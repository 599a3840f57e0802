// sample_grabber_callback.h — the ISampleGrabberCB of the video grabber.
//
// Not reference counted: the graph that installs it keeps it as the process-wide current
// video callback, and teardown unhooks it from the grabber and drops it. The grabber calls
// BufferCB on DirectShow's streaming thread for every sample (callback mode 1).
#pragma once

#include <qedit.h>

#include <atomic>

class CDSFiltergraph;

class SampleGrabberCallback : public ISampleGrabberCB {
 public:
  explicit SampleGrabberCallback(CDSFiltergraph* owner) : owner_(owner) {}
  virtual ~SampleGrabberCallback() = default;

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override { return 1; }
  STDMETHODIMP_(ULONG) Release() override { return 0; }
  STDMETHODIMP SampleCB(double sampleTime, IMediaSample* sample) override;
  STDMETHODIMP BufferCB(double sampleTime, BYTE* buffer, LONG length) override;

  CDSFiltergraph* owner() const { return owner_; }

 private:
  CDSFiltergraph* owner_;
};

// The ISampleGrabberCB of the audio grabber: only marks that a sample arrived (callback mode
// 0); the bytes are taken from the grabber's own buffer. Owned by its graph, not counted.
class AudioSampleGrabberCallback : public ISampleGrabberCB {
 public:
  explicit AudioSampleGrabberCallback(std::atomic<bool>* ready) : ready_(ready) {}
  virtual ~AudioSampleGrabberCallback() = default;

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_ISampleGrabberCB)) {
      *ppv = static_cast<ISampleGrabberCB*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 1; }
  STDMETHODIMP_(ULONG) Release() override { return 2; }
  STDMETHODIMP SampleCB(double, IMediaSample*) override {
    ready_->store(true);
    return S_OK;
  }
  STDMETHODIMP BufferCB(double, BYTE*, LONG) override { return E_NOTIMPL; }

 private:
  std::atomic<bool>* ready_;
};

// The callback most recently installed on a video grabber, whichever graph installed it.
SampleGrabberCallback* CurrentVideoCallback();
void SetCurrentVideoCallback(SampleGrabberCallback* callback);
// Drops the process-wide record when it is `callback` (teardown of its own graph only, so two
// graphs playing at once keep their frames).
void ClearCurrentVideoCallback(SampleGrabberCallback* callback);
