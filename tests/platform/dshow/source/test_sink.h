// test_sink.h — a renderer-like filter for the source/splitter/decoder tests: one input pin that
// accepts a major type (any when GUID_NULL), records every sample it receives (times, flags,
// bytes), the segments and flushes, and signals end of stream. In holding mode Receive blocks,
// like a renderer waiting for its presentation time, until a flush or Stop lets it go.
#pragma once

#include <atlbase.h>
#include <dshow.h>

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "base/amfilter.h"

namespace zel_test {

DEFINE_GUID(CLSID_ZelTestSink, 0x5B0E4A31, 0x77C2, 0x4D0E, 0x9A, 0x61, 0x3C, 0x1F, 0x0B, 0x2E, 0x44, 0x19);

struct ReceivedSample {
  REFERENCE_TIME start = 0, stop = 0;
  bool timed = false, sync = false, preroll = false, discontinuity = false;
  int segment = 0;  // how many NewSegment calls came before it
  std::vector<BYTE> bytes;
  bool newType = false;          // the sample brought a new media type
  std::vector<BYTE> newFormat;   // and this format block
};

class TestSink : public CBaseFilter {
 public:
  class InputPin : public CBaseInputPin {
   public:
    InputPin(TestSink* sink, HRESULT* phr)
        : CBaseInputPin(NAME("Test Sink In"), sink, &sink->lock_, phr, L"In"), sink_(sink) {}

    HRESULT CheckMediaType(const CMediaType* pmt) override {
      if (!IsEqualGUID(sink_->major_, GUID_NULL) && !IsEqualGUID(*pmt->Type(), sink_->major_)) return S_FALSE;
      if (!IsEqualGUID(sink_->subtype_, GUID_NULL) && !IsEqualGUID(*pmt->Subtype(), sink_->subtype_)) return S_FALSE;
      return S_OK;
    }
    STDMETHODIMP Receive(IMediaSample* pSample) override {
      HRESULT hr = CBaseInputPin::Receive(pSample);
      if (hr != S_OK) return hr;
      ReceivedSample r;
      r.timed = pSample->GetTime(&r.start, &r.stop) == S_OK;
      r.sync = pSample->IsSyncPoint() == S_OK;
      r.preroll = pSample->IsPreroll() == S_OK;
      r.discontinuity = pSample->IsDiscontinuity() == S_OK;
      BYTE* p = nullptr;
      pSample->GetPointer(&p);
      r.bytes.assign(p, p + pSample->GetActualDataLength());
      CMediaType type;
      r.newType = SampleMediaType(pSample, &type);
      if (r.newType) r.newFormat.assign(type.Format(), type.Format() + type.FormatLength());
      std::unique_lock<std::mutex> lock(sink_->m_);
      r.segment = sink_->segments_;
      sink_->samples_.push_back(std::move(r));
      if (sink_->samples_.size() > sink_->holdAfter_) sink_->holding_ = true;
      sink_->changed_.notify_all();
      // Holding: wait like a renderer for a time that never comes, until flushed or stopped.
      if (sink_->holding_) {
        sink_->waiting_ = true;
        sink_->changed_.notify_all();
      }
      sink_->changed_.wait(lock, [this] { return !sink_->holding_ || m_bFlushing || IsStopped(); });
      sink_->waiting_ = false;
      return S_OK;
    }
    STDMETHODIMP EndOfStream() override {
      if (m_bFlushing) return S_FALSE;  // like a renderer: an end of stream inside a flush is dropped
      std::lock_guard<std::mutex> lock(sink_->m_);
      sink_->eos_ = true;
      sink_->changed_.notify_all();
      return S_OK;
    }
    STDMETHODIMP BeginFlush() override {
      CBaseInputPin::BeginFlush();
      std::lock_guard<std::mutex> lock(sink_->m_);
      ++sink_->flushes_;
      sink_->eos_ = false;
      sink_->changed_.notify_all();
      return S_OK;
    }
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override {
      CBaseInputPin::NewSegment(tStart, tStop, dRate);
      std::lock_guard<std::mutex> lock(sink_->m_);
      ++sink_->segments_;
      sink_->segmentStart_ = tStart;
      sink_->segmentRate_ = dRate;
      return S_OK;
    }
    HRESULT Inactive() override {
      HRESULT hr = CBaseInputPin::Inactive();
      std::lock_guard<std::mutex> lock(sink_->m_);
      sink_->changed_.notify_all();
      return hr;
    }

   private:
    TestSink* sink_;
  };

  // Takes what matches major and subtype (GUID_NULL: any).
  TestSink(const GUID& major, const GUID& subtype)
      : CBaseFilter(NAME("Test Sink"), nullptr, &lock_, CLSID_ZelTestSink),
        major_(major),
        subtype_(subtype),
        pin_(this, &hr_) {}

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? &pin_ : nullptr; }

  STDMETHODIMP Stop() override {
    HRESULT hr = CBaseFilter::Stop();
    std::lock_guard<std::mutex> lock(m_);
    changed_.notify_all();
    return hr;
  }

  // A new sink with one reference, as IBaseFilter.
  static ATL::CComPtr<IBaseFilter> Create(const GUID& major, TestSink** out, const GUID& subtype = GUID_NULL) {
    auto* sink = new TestSink(major, subtype);
    ATL::CComPtr<IBaseFilter> f;
    sink->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&f));
    *out = sink;
    return f;
  }

  IPin* Input() { return &pin_; }
  CMediaType Connection() {
    CAutoLock lock(&lock_);
    return pin_.CurrentMediaType();
  }

  void SetHolding(bool on) {
    std::lock_guard<std::mutex> lock(m_);
    holding_ = on;
    holdAfter_ = SIZE_MAX;
    changed_.notify_all();
  }
  // Starts holding with the sample after the first n.
  void HoldAfter(size_t n) {
    std::lock_guard<std::mutex> lock(m_);
    holdAfter_ = n;
  }
  // Waits (a guard against a hang, not a measurement) for end of stream.
  bool WaitForEndOfStream() {
    std::unique_lock<std::mutex> lock(m_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [this] { return eos_; });
  }
  // Waits until a sample is held in Receive.
  bool WaitUntilHolding() {
    std::unique_lock<std::mutex> lock(m_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [this] { return waiting_; });
  }
  bool WaitForSamples(size_t n) {
    std::unique_lock<std::mutex> lock(m_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return samples_.size() >= n; });
  }
  std::vector<ReceivedSample> Samples() {
    std::lock_guard<std::mutex> lock(m_);
    return samples_;
  }
  // The samples received since the last NewSegment.
  std::vector<ReceivedSample> SamplesOfLastSegment() {
    std::lock_guard<std::mutex> lock(m_);
    std::vector<ReceivedSample> out;
    for (const auto& s : samples_) {
      if (s.segment == segments_) out.push_back(s);
    }
    return out;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(m_);
    samples_.clear();
    eos_ = false;
  }
  int Flushes() {
    std::lock_guard<std::mutex> lock(m_);
    return flushes_;
  }
  REFERENCE_TIME SegmentStart() {
    std::lock_guard<std::mutex> lock(m_);
    return segmentStart_;
  }
  double SegmentRate() {
    std::lock_guard<std::mutex> lock(m_);
    return segmentRate_;
  }

 private:
  CCritSec lock_;
  HRESULT hr_ = S_OK;
  GUID major_;
  GUID subtype_;
  InputPin pin_;
  std::mutex m_;
  std::condition_variable changed_;
  std::vector<ReceivedSample> samples_;  // guarded by m_
  bool eos_ = false;
  bool holding_ = false;
  bool waiting_ = false;  // a sample is held in Receive
  size_t holdAfter_ = SIZE_MAX;
  int flushes_ = 0;
  int segments_ = 0;
  REFERENCE_TIME segmentStart_ = 0;
  double segmentRate_ = 1.0;
};

}  // namespace zel_test
