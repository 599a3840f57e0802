// test_filters.h — tiny filters built on the base classes, connected pin to pin without a
// graph manager: a hand-pushed output (OfferFilter), a recording input (SinkFilter), a logging
// transform, a marking in-place filter and a counting source; plus a call log, a stand-in
// graph that collects events, and a holder that releases a filter.
//
// The test thread drives state changes; samples arrive on whichever thread delivers them, so
// the sink's records are guarded by its own mutex.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/streams.h"

namespace dsbase_test {

inline CMediaType VideoType(const GUID& subtype) {
  CMediaType mt(&MEDIATYPE_Video);
  mt.SetSubtype(&subtype);
  mt.SetFormatType(&FORMAT_None);
  mt.SetSampleSize(64);
  return mt;
}

// Holds one reference to a filter for the test's scope.
template <class T>
class Held {
 public:
  explicit Held(T* p) : p_(p) { p_->AddRef(); }
  ~Held() { p_->Release(); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  T* operator->() const { return p_; }
  T* get() const { return p_; }

 private:
  T* p_;
};

class CallLog {
 public:
  void Add(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    out.swap(calls_);
    return out;
  }
  size_t Count(const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t n = 0;
    for (const auto& c : calls_) n += c == call ? 1 : 0;
    return n;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

// A memory allocator that lets a test see that a GetBuffer caller is really waiting.
class ObservedAllocator : public CMemAllocator {
 public:
  ObservedAllocator() : CMemAllocator(NAME("observed"), nullptr, nullptr) {}
  LONG Waiting() {
    CAutoLock lock(&m_CritSec);
    return m_lWaiting;
  }
  // True once a caller waits; false if none does within 10 s (then GetBuffer did not block).
  bool AwaitWaiter() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Waiting() == 0) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::yield();
    }
    return true;
  }
};

// ---- A hand-driven output -------------------------------------------------------------------

class OfferFilter : public CBaseFilter {
 public:
  class Pin : public CBaseOutputPin {
   public:
    Pin(OfferFilter* owner, HRESULT* phr) : CBaseOutputPin(NAME("offer out"), owner, &owner->lock_, phr, L"Out"), owner_(owner) {}

    HRESULT CheckMediaType(const CMediaType* pmt) override {
      if (owner_->accepts_.empty()) return S_OK;
      for (const GUID& g : owner_->accepts_) {
        if (*pmt->Subtype() == g) return S_OK;
      }
      return S_FALSE;
    }
    HRESULT GetMediaType(int i, CMediaType* pmt) override {
      if (i < 0) return E_INVALIDARG;
      if (i >= static_cast<int>(owner_->types_.size())) return VFW_S_NO_MORE_ITEMS;
      return pmt->Set(owner_->types_[i]);
    }
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
      props->cBuffers = owner_->buffers_;
      props->cbBuffer = 64;
      ALLOCATOR_PROPERTIES actual{};
      return alloc->SetProperties(props, &actual);
    }

   private:
    OfferFilter* owner_;
  };

  explicit OfferFilter(std::vector<CMediaType> types, LONG buffers = 2)
      : CBaseFilter(NAME("offer"), nullptr, &lock_, GUID_NULL), types_(std::move(types)), buffers_(buffers) {
    HRESULT hr = S_OK;
    pin_ = new Pin(this, &hr);
  }
  ~OfferFilter() override { delete pin_; }

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? pin_ : nullptr; }
  Pin* Out() { return pin_; }

  // One sample with value in its first byte and the given times, delivered downstream.
  HRESULT Push(BYTE value, REFERENCE_TIME start, REFERENCE_TIME stop, BYTE** bufferOut = nullptr) {
    IMediaSample* sample = nullptr;
    HRESULT hr = pin_->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr)) return hr;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    data[0] = value;
    sample->SetActualDataLength(8);
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(TRUE);
    if (bufferOut != nullptr) *bufferOut = data;
    hr = pin_->Deliver(sample);
    sample->Release();
    return hr;
  }

  std::vector<GUID> accepts_;  // subtypes the output takes; empty: any

 private:
  CCritSec lock_;
  std::vector<CMediaType> types_;
  LONG buffers_;
  Pin* pin_ = nullptr;
};

// ---- A recording input ----------------------------------------------------------------------

struct Received {
  BYTE first = 0;
  BYTE* buffer = nullptr;
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  HRESULT timeResult = S_OK;
};

class SinkFilter : public CBaseFilter {
 public:
  class Pin : public CBaseInputPin {
   public:
    Pin(SinkFilter* owner, HRESULT* phr) : CBaseInputPin(NAME("sink in"), owner, &owner->lock_, phr, L"In"), owner_(owner) {}

    HRESULT CheckMediaType(const CMediaType* pmt) override {
      if (owner_->acceptsAll_) return S_OK;
      for (const GUID& g : owner_->accepts_) {
        if (*pmt->Subtype() == g) return S_OK;
      }
      return S_FALSE;
    }
    HRESULT GetMediaType(int i, CMediaType* pmt) override {
      if (i < 0) return E_INVALIDARG;
      if (i >= static_cast<int>(owner_->offers_.size())) return VFW_S_NO_MORE_ITEMS;
      return pmt->Set(owner_->offers_[i]);
    }
    STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override {
      CAutoLock lock(m_pLock);
      if (m_pAllocator == nullptr) {
        m_pAllocator = new ObservedAllocator();
        m_pAllocator->AddRef();
      }
      return CBaseInputPin::GetAllocator(ppAllocator);
    }
    STDMETHODIMP NotifyAllocator(IMemAllocator* alloc, BOOL readOnly) override {
      // A sink that insists on its own pool takes only the allocator it handed out.
      if (owner_->ownAllocatorOnly_ && (m_pAllocator == nullptr || alloc != m_pAllocator)) return E_FAIL;
      return CBaseInputPin::NotifyAllocator(alloc, readOnly);
    }
    STDMETHODIMP Receive(IMediaSample* sample) override {
      HRESULT hr = CBaseInputPin::Receive(sample);
      if (hr != S_OK) return hr;
      Received r;
      sample->GetPointer(&r.buffer);
      r.first = r.buffer[0];
      r.timeResult = sample->GetTime(&r.start, &r.stop);
      std::lock_guard<std::mutex> lock(owner_->mutex_);
      owner_->received_.push_back(r);
      if (owner_->keepSamples_) {
        sample->AddRef();
        owner_->kept_.push_back(sample);
      }
      owner_->changed_.notify_all();
      return S_OK;
    }
    STDMETHODIMP EndOfStream() override {
      HRESULT hr = CheckStreaming();
      if (hr != S_OK) return hr;
      std::lock_guard<std::mutex> lock(owner_->mutex_);
      ++owner_->endOfStreams_;
      owner_->changed_.notify_all();
      return S_OK;
    }

   private:
    SinkFilter* owner_;
  };

  SinkFilter() : CBaseFilter(NAME("sink"), nullptr, &lock_, GUID_NULL) {
    HRESULT hr = S_OK;
    pin_ = new Pin(this, &hr);
  }
  ~SinkFilter() override {
    ReleaseKept();
    delete pin_;
  }

  int GetPinCount() override { return 1; }
  CBasePin* GetPin(int n) override { return n == 0 ? pin_ : nullptr; }
  Pin* In() { return pin_; }
  // The pool the input pin handed out (null before it did).
  ObservedAllocator* Pool() { return dynamic_cast<ObservedAllocator*>(pin_->PeekAllocator()); }

  bool WaitForSamples(size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return received_.size() >= n; });
  }
  bool WaitForEndOfStream() {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return endOfStreams_ > 0; });
  }
  std::vector<Received> Samples() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  int EndOfStreams() {
    std::lock_guard<std::mutex> lock(mutex_);
    return endOfStreams_;
  }
  void ReleaseKept() {
    std::vector<IMediaSample*> kept;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      kept.swap(kept_);
    }
    for (IMediaSample* s : kept) s->Release();
  }

  bool acceptsAll_ = true;
  std::vector<GUID> accepts_;       // subtypes taken when !acceptsAll_
  std::vector<CMediaType> offers_;  // types the input pin enumerates
  bool ownAllocatorOnly_ = false;
  bool keepSamples_ = false;        // hold every sample (fills the allocator)

 private:
  CCritSec lock_;
  Pin* pin_ = nullptr;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Received> received_;
  std::vector<IMediaSample*> kept_;
  int endOfStreams_ = 0;
};

// ---- A stand-in graph that only collects events ---------------------------------------------

class EventGraph : public IFilterGraph, public IMediaEventSink {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IFilterGraph) {
      *ppv = static_cast<IFilterGraph*>(this);
    } else if (riid == IID_IMediaEventSink) {
      *ppv = static_cast<IMediaEventSink*>(this);
    } else {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override { return --refs_; }  // lives on the test's stack
  STDMETHODIMP AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
  STDMETHODIMP RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
  STDMETHODIMP EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
  STDMETHODIMP FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
  STDMETHODIMP ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  STDMETHODIMP Reconnect(IPin*) override { return E_NOTIMPL; }
  STDMETHODIMP Disconnect(IPin*) override { return E_NOTIMPL; }
  STDMETHODIMP SetDefaultSyncSource() override { return E_NOTIMPL; }
  STDMETHODIMP Notify(LONG code, LONG_PTR p1, LONG_PTR p2) override {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({code, p1, p2});
    return S_OK;
  }

  struct Event {
    LONG code;
    LONG_PTR p1;
    LONG_PTR p2;
  };
  std::vector<Event> Events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  int Count(LONG code) {
    int n = 0;
    for (const Event& e : Events()) n += e.code == code ? 1 : 0;
    return n;
  }

 private:
  std::atomic<ULONG> refs_{0};
  std::mutex mutex_;
  std::vector<Event> events_;
};

// ---- Helpers ----------------------------------------------------------------------------------

// Disconnects both ends, as the graph manager would (a connection holds each filter).
inline void Unlink(CBasePin* out, CBasePin* in) {
  out->Disconnect();
  in->Disconnect();
}

}  // namespace dsbase_test
