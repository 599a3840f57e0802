// own_filter_graph.h — what the tests of zel's own filters share: a source of the test's own
// that sends a scripted list of samples, a grabber callback that records what arrives, and a
// fixture that builds graphs by hand on the platform's graph manager.
//
// The test thread builds and drives the graph; samples arrive on streaming threads, so the
// recorder's records and the source's delivery results are guarded by mutexes.
#pragma once

#include <gtest/gtest.h>

#include <atlbase.h>
#include <dshow.h>
#include <qedit.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "base/streams.h"
#include "support/filter_helpers.h"

namespace own_filters_test {

// How long a test waits for streaming threads before it gives up (not a speed target).
constexpr auto kPatience = std::chrono::seconds(20);

// ---- A scripted source -----------------------------------------------------------------------

struct ScriptedSample {
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  std::vector<BYTE> bytes;
  bool timed = true;
  bool mediaTimes = false;     // also carries media times (start, stop)
  bool typeChanged = false;    // carries the stream's type as a dynamic type change
};

// {5A1B2C3D-0000-4000-8000-7E57501CE0F1}: the test source's class (never registered).
DEFINE_GUID(CLSID_OwnFiltersTestSource, 0x5A1B2C3D, 0x0000, 0x4000, 0x80, 0x00, 0x7E, 0x57, 0x50, 0x1C, 0xE0, 0xF1);

class ScriptedStream : public CSourceStream {
 public:
  ScriptedStream(HRESULT* phr, CSource* owner, const CMediaType& type, std::vector<ScriptedSample> samples)
      : CSourceStream(NAME("scripted source pin"), phr, owner, L"Out"), type_(type), samples_(std::move(samples)) {
    for (const auto& s : samples_) maxBytes_ = std::max<LONG>(maxBytes_, static_cast<LONG>(s.bytes.size()));
    maxBytes_ = std::max<LONG>(maxBytes_, 1);
  }

  HRESULT GetMediaType(CMediaType* pmt) override { return pmt->Set(type_); }
  using CSourceStream::GetMediaType;

  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* request) override {
    request->cBuffers = std::max<LONG>(request->cBuffers, 2);
    request->cbBuffer = std::max<LONG>(request->cbBuffer, maxBytes_);
    if (request->cbAlign <= 0) request->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = alloc->SetProperties(request, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer >= maxBytes_ ? S_OK : E_FAIL;
  }

  HRESULT OnThreadStartPlay() override {
    next_ = 0;
    return S_OK;
  }

  HRESULT FillBuffer(IMediaSample* sample) override {
    if (next_ >= samples_.size()) return S_FALSE;
    const ScriptedSample& s = samples_[next_++];
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    std::copy(s.bytes.begin(), s.bytes.end(), data);
    sample->SetActualDataLength(static_cast<LONG>(s.bytes.size()));
    REFERENCE_TIME start = s.start;
    REFERENCE_TIME stop = s.stop;
    sample->SetTime(s.timed ? &start : nullptr, s.timed ? &stop : nullptr);
    if (s.mediaTimes) sample->SetMediaTime(&start, &stop);
    if (s.typeChanged) sample->SetMediaType(&type_);
    sample->SetSyncPoint(TRUE);
    return S_OK;
  }

  // Every delivery's result, in order.
  HRESULT Deliver(IMediaSample* sample) override {
    HRESULT hr = CSourceStream::Deliver(sample);
    std::lock_guard<std::mutex> lock(mutex_);
    results_.push_back(hr);
    changed_.notify_all();
    return hr;
  }

  // The results of the first n deliveries (fewer when they did not come in time).
  std::vector<HRESULT> AwaitDeliveries(size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, kPatience, [&] { return results_.size() >= n; });
    return results_;
  }

 private:
  CMediaType type_;
  std::vector<ScriptedSample> samples_;
  LONG maxBytes_ = 0;
  size_t next_ = 0;  // worker thread

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<HRESULT> results_;
};

class ScriptedSource : public CSource {
 public:
  ScriptedSource(const CMediaType& type, std::vector<ScriptedSample> samples)
      : CSource(NAME("scripted source"), nullptr, CLSID_OwnFiltersTestSource) {
    HRESULT hr = S_OK;
    stream_ = new ScriptedStream(&hr, this, type, std::move(samples));
  }
  ScriptedStream* stream() const { return stream_; }

 private:
  ScriptedStream* stream_;  // deleted by CSource
};

// ---- What arrives at a Sample Grabber --------------------------------------------------------

struct Arrived {
  bool timed = false;
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
  bool mediaTimes = false;
  std::vector<BYTE> bytes;
};

// A grabber callback (SampleCB) that records every sample. Lives on the test's stack; the
// grabber's references do not own it.
class Recorder : public ISampleGrabberCB {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, IID_ISampleGrabberCB)) {
      *ppv = static_cast<ISampleGrabberCB*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override { return --refs_; }

  STDMETHODIMP SampleCB(double /*time*/, IMediaSample* sample) override {
    Arrived a;
    a.timed = SUCCEEDED(sample->GetTime(&a.start, &a.stop));
    LONGLONG ms = 0, me = 0;
    a.mediaTimes = sample->GetMediaTime(&ms, &me) == S_OK;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    a.bytes.assign(data, data + sample->GetActualDataLength());
    std::lock_guard<std::mutex> lock(mutex_);
    arrived_.push_back(std::move(a));
    changed_.notify_all();
    return S_OK;
  }
  STDMETHODIMP BufferCB(double, BYTE*, LONG) override { return E_NOTIMPL; }

  // What has arrived once `pred(all so far)` holds, or when patience runs out.
  template <class Pred>
  std::vector<Arrived> AwaitUntil(Pred pred) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, kPatience, [&] { return pred(arrived_); });
    return arrived_;
  }
  std::vector<Arrived> Await(size_t n) {
    return AwaitUntil([n](const std::vector<Arrived>& a) { return a.size() >= n; });
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    arrived_.clear();
  }

 private:
  std::atomic<ULONG> refs_{1};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Arrived> arrived_;
};

// ---- Graph fixture ---------------------------------------------------------------------------

// A filter made with new, as zel makes its own, with the one reference the test holds.
template <class T>
ATL::CComPtr<IBaseFilter> Hold(T* filter) {
  ATL::CComPtr<IBaseFilter> f;
  filter->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&f));
  return f;
}

class GraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(CoInitialize(nullptr), 0);
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     reinterpret_cast<void**>(&graph_)));
    ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control_)));
    ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events_)));
  }

  void TearDown() override {
    if (control_ != nullptr) control_->Stop();
    control_ = nullptr;
    events_ = nullptr;
    graph_ = nullptr;
    CoUninitialize();
  }

  // A fresh graph for the next case.
  void NewGraph() {
    TearDown();
    SetUp();
  }

  template <class I = IBaseFilter>
  ATL::CComPtr<I> Create(REFCLSID clsid) {
    return zel_test::CreateFilter<I>(clsid);
  }

  void Add(IBaseFilter* f, const wchar_t* name) { ASSERT_GE(graph_->AddFilter(f, name), 0); }

  static ATL::CComPtr<IPin> Pin(IBaseFilter* f, PIN_DIRECTION dir, int n = 0) {
    return zel_test::NthPin(f, dir, n);
  }

  HRESULT ConnectDirect(IBaseFilter* from, IBaseFilter* to, const AM_MEDIA_TYPE* mt = nullptr) {
    ATL::CComPtr<IPin> out = Pin(from, PINDIR_OUTPUT);
    ATL::CComPtr<IPin> in = Pin(to, PINDIR_INPUT);
    if (out == nullptr || in == nullptr) return E_FAIL;
    return graph_->ConnectDirect(out, in, mt);
  }

  // A Sample Grabber that calls `recorder` for every sample (its output left unconnected).
  ATL::CComPtr<IBaseFilter> Grabber(Recorder* recorder) {
    ATL::CComPtr<IBaseFilter> grabber = Create(CLSID_SampleGrabber);
    ATL::CComPtr<ISampleGrabber> sg;
    EXPECT_EQ(S_OK, grabber->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&sg)));
    if (sg != nullptr) {
      EXPECT_EQ(S_OK, sg->SetCallback(recorder, 0));
    }
    return grabber;
  }

  // Takes events until `code` comes (true) or none comes in time.
  bool WaitForEvent(LONG code) {
    for (;;) {
      LONG got = 0;
      LONG_PTR p1 = 0, p2 = 0;
      if (events_->GetEvent(&got, &p1, &p2, 20000) != S_OK) return false;
      events_->FreeEventParams(got, p1, p2);
      if (got == code) return true;
    }
  }

  ATL::CComPtr<IGraphBuilder> graph_;
  ATL::CComPtr<IMediaControl> control_;
  ATL::CComPtr<IMediaEvent> events_;
};

}  // namespace own_filters_test
