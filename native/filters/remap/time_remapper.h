// time_remapper.h — CTimeRemapper and CAudioTimeRemapper: in-place filters that sit between a
// capture pin and the multiplexer of a capture file and rewrite each sample's time stamps so
// that a jump in the capture clock (device paused, restarted, data dropped) leaves no gap in
// the recording.
//
// Each filter sums the gaps it has closed (gapOffset) and subtracts that sum from every start
// time. A jump counts as a gap when it exceeds four sample durations (video) or two (audio); it
// is closed down to one sample duration. The audio filter reports the end of each of its output
// samples to its video partner (I_RemapSync::SetBase), and the video filter shifts every
// output time by the smallest difference between such an audio end and its own latest start
// seen so far: the process-wide remap time base. That base is never reset, so it carries over
// from one capture to the next in the same process.
//
// Ownership: created with new by the capture code (no class factory), held by the graph. The
// partner pointer is not counted: the partner sits in the same graph and is linked before the
// graph runs.
//
// Threads: CheckInputType on the thread that connects; Transform on the streaming thread of
// the filter's input. The audio streaming thread calls the video filter's SetBase while the
// video streaming thread writes newStart and reads the time base, so both are atomics; the
// rest of the fields belong to the streaming thread. No lock is taken.
#pragma once

#include <atomic>

#include "base/streams.h"
#include "filters/remap/remap_sync.h"

class CTimeRemapper : public CTransInPlaceFilter, public I_RemapSync {
 public:
  CTimeRemapper(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // Accepts every type; a video type's frame time (or an audio type's rate) becomes the
  // sample duration.
  HRESULT CheckInputType(const CMediaType* mtIn) override;
  HRESULT Transform(IMediaSample* pSample) override;
  using CTransInPlaceFilter::Transform;

  // I_RemapSync
  STDMETHODIMP OnGap(REFERENCE_TIME gap, REFERENCE_TIME duration) override;
  STDMETHODIMP SetBase(REFERENCE_TIME partnerTime) override;
  STDMETHODIMP SetPartner(I_RemapSync* other) override;

  // The shift added to every video output time, shared by all video remappers of the process.
  static REFERENCE_TIME RemapTimeBase();

 private:
  REFERENCE_TIME sampleStart = 0;      // streaming thread
  REFERENCE_TIME sampleStop = 0;       // streaming thread
  REFERENCE_TIME previousStart = 0;    // streaming thread
  REFERENCE_TIME gapOffset = 0;        // streaming thread: the sum of the gaps closed
  std::atomic<REFERENCE_TIME> newStart{0};  // written by our streaming thread, read by SetBase
  REFERENCE_TIME newStop = 0;          // streaming thread
  REFERENCE_TIME sampleDuration = 800000;   // set on connection, read while streaming
  std::atomic<I_RemapSync*> partner{nullptr};
};

class CAudioTimeRemapper : public CTransInPlaceFilter, public I_RemapSync {
 public:
  CAudioTimeRemapper(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // Accepts every type; an audio format's rate sets the sample duration.
  HRESULT CheckInputType(const CMediaType* mtIn) override;
  HRESULT Transform(IMediaSample* pSample) override;
  using CTransInPlaceFilter::Transform;

  // I_RemapSync: the audio filter leads, so it only keeps its partner.
  STDMETHODIMP OnGap(REFERENCE_TIME gap, REFERENCE_TIME duration) override;
  STDMETHODIMP SetBase(REFERENCE_TIME partnerTime) override;
  STDMETHODIMP SetPartner(I_RemapSync* other) override;

 private:
  REFERENCE_TIME sampleStart = 0;
  REFERENCE_TIME sampleStop = 0;
  REFERENCE_TIME previousStart = 0;
  REFERENCE_TIME gapOffset = 0;
  REFERENCE_TIME newStart = 0;
  REFERENCE_TIME newStop = 0;
  REFERENCE_TIME sampleDuration = 800000;
  std::atomic<I_RemapSync*> partner{nullptr};
};
