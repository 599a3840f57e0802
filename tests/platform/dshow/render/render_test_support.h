// render_test_support.h — what the sink and renderer tests share: a source filter of the
// test's own (CSource/CSourceStream emitting a fixed number of samples of one type, each
// filled by a function of its index), uncompressed video and PCM types and patterns, and a
// graph fixture that builds graphs by hand and reads the graph's events.
#pragma once

#include <gtest/gtest.h>

#include <atlbase.h>
#include <dshow.h>
#include <dvdmedia.h>
#include <mmreg.h>
#include <qedit.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <chrono>
#include <memory>
#include <functional>
#include <mutex>
#include <thread>
#include <tuple>
#include <utility>
#include <string>
#include <vector>

#include "base/source.h"
#include "com/com_object.h"
#include "control/clock.h"
#include "support/filter_helpers.h"

namespace zel_test {

// ---- Media types and patterns ---------------------------------------------------------------

constexpr REFERENCE_TIME kFrame25fps = UNITS / 25;

inline CMediaType VideoType(LONG width, LONG height, WORD bits = 24, REFERENCE_TIME frame = kFrame25fps) {
  CMediaType mt;
  mt.InitMediaType();
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = bits == 32 ? MEDIASUBTYPE_RGB32 : MEDIASUBTYPE_RGB24;
  mt.formattype = FORMAT_VideoInfo;
  auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
  vih->AvgTimePerFrame = frame;
  vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih->bmiHeader.biWidth = width;
  vih->bmiHeader.biHeight = height;
  vih->bmiHeader.biPlanes = 1;
  vih->bmiHeader.biBitCount = bits;
  vih->bmiHeader.biCompression = BI_RGB;
  vih->bmiHeader.biSizeImage = GetBitmapSize(&vih->bmiHeader);
  mt.SetSampleSize(vih->bmiHeader.biSizeImage);
  mt.bFixedSizeSamples = TRUE;
  return mt;
}

// RGB24 described by a VIDEOINFOHEADER2 with a picture aspect.
inline CMediaType VideoInfo2Type(LONG width, LONG height, DWORD arX, DWORD arY) {
  CMediaType mt;
  mt.InitMediaType();
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = MEDIASUBTYPE_RGB24;
  mt.formattype = FORMAT_VideoInfo2;
  auto* vih = reinterpret_cast<VIDEOINFOHEADER2*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER2)));
  memset(vih, 0, sizeof *vih);
  vih->AvgTimePerFrame = kFrame25fps;
  vih->dwPictAspectRatioX = arX;
  vih->dwPictAspectRatioY = arY;
  vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  vih->bmiHeader.biWidth = width;
  vih->bmiHeader.biHeight = height;
  vih->bmiHeader.biPlanes = 1;
  vih->bmiHeader.biBitCount = 24;
  vih->bmiHeader.biCompression = BI_RGB;
  vih->bmiHeader.biSizeImage = GetBitmapSize(&vih->bmiHeader);
  mt.SetSampleSize(vih->bmiHeader.biSizeImage);
  return mt;
}

inline LONG FrameBytes(LONG width, LONG height, WORD bits = 24) {
  return ((width * bits / 8 + 3) & ~3) * height;
}

// A frame whose every byte depends on the frame number and its position, so frames differ
// from each other and a swapped or shifted row shows.
inline std::vector<BYTE> FramePattern(int index, LONG size) {
  std::vector<BYTE> bytes(static_cast<size_t>(size));
  for (LONG i = 0; i < size; ++i) bytes[static_cast<size_t>(i)] = static_cast<BYTE>(index * 37 + i * 7 + (i >> 5));
  return bytes;
}

inline CMediaType PcmType(DWORD rate, WORD channels, WORD bits) {
  CMediaType mt;
  mt.InitMediaType();
  mt.majortype = MEDIATYPE_Audio;
  mt.subtype = MEDIASUBTYPE_PCM;
  mt.formattype = FORMAT_WaveFormatEx;
  auto* wfx = reinterpret_cast<WAVEFORMATEX*>(mt.AllocFormatBuffer(sizeof(WAVEFORMATEX)));
  wfx->wFormatTag = WAVE_FORMAT_PCM;
  wfx->nChannels = channels;
  wfx->nSamplesPerSec = rate;
  wfx->wBitsPerSample = bits;
  wfx->nBlockAlign = static_cast<WORD>(channels * bits / 8);
  wfx->nAvgBytesPerSec = rate * wfx->nBlockAlign;
  mt.SetSampleSize(wfx->nBlockAlign);
  return mt;
}

// ---- The test source -----------------------------------------------------------------------

struct SourceScript {
  CMediaType type;
  int count = 0;                  // samples before end of stream
  LONG sampleBytes = 0;
  REFERENCE_TIME duration = 0;    // of each sample; sample i starts at i * duration
  bool timeStamps = true;
  std::function<std::vector<BYTE>(int)> fill;  // the bytes of sample i (at most sampleBytes)
  // Times of sample i instead of i * duration; a negative start sends it untimed.
  std::function<std::pair<REFERENCE_TIME, REFERENCE_TIME>(int)> times;
  // When set, the source sends no end of stream: after the last sample it sets *held (every
  // sample has been delivered by then) and waits until it is stopped.
  std::shared_ptr<std::atomic<bool>> held;
  // When set, the output pin answers IMediaSeeking: this duration, and the last position set.
  struct Seeking {
    LONGLONG duration = 0;
    std::atomic<LONGLONG> lastPosition{-1};
  };
  std::shared_ptr<Seeking> seeking;
};

// A byte stream: sample i is chunks[i].second, stamped with the byte range starting at
// chunks[i].first (untimed when that is negative).
inline SourceScript StreamScript(std::vector<std::pair<LONGLONG, std::string>> chunks) {
  SourceScript s;
  s.type.InitMediaType();
  s.type.majortype = MEDIATYPE_Stream;
  s.type.subtype = GUID_NULL;
  s.type.formattype = GUID_NULL;
  s.count = static_cast<int>(chunks.size());
  for (const auto& c : chunks) s.sampleBytes = std::max<LONG>(s.sampleBytes, static_cast<LONG>(c.second.size()));
  s.fill = [chunks](int i) {
    const std::string& b = chunks[static_cast<size_t>(i)].second;
    return std::vector<BYTE>(b.begin(), b.end());
  };
  s.times = [chunks](int i) {
    const auto& c = chunks[static_cast<size_t>(i)];
    return std::pair<REFERENCE_TIME, REFERENCE_TIME>(c.first, c.first + static_cast<LONGLONG>(c.second.size()));
  };
  return s;
}

inline SourceScript VideoScript(int frames, LONG width, LONG height, WORD bits = 24) {
  SourceScript s;
  s.type = VideoType(width, height, bits);
  s.count = frames;
  s.sampleBytes = FrameBytes(width, height, bits);
  s.duration = kFrame25fps;
  const LONG size = s.sampleBytes;
  s.fill = [size](int i) { return FramePattern(i, size); };
  return s;
}

// 44.1 kHz stereo 16-bit, `chunks` samples of `ms` milliseconds each.
inline SourceScript PcmScript(int chunks, int ms) {
  SourceScript s;
  s.type = PcmType(44100, 2, 16);
  s.count = chunks;
  s.sampleBytes = 44100 * 4 * ms / 1000;
  s.duration = ms * MILLISECONDS;
  const LONG size = s.sampleBytes;
  s.fill = [size](int i) { return FramePattern(i, size); };
  return s;
}

// {5A1B2C3D-0000-4000-8000-7E57501CE001}: the test source's class (never registered).
DEFINE_GUID(CLSID_ZelTestSource, 0x5A1B2C3D, 0x0000, 0x4000, 0x80, 0x00, 0x7E, 0x57, 0x50, 0x1C, 0xE0, 0x01);

class TestSourceStream : public CSourceStream, public IMediaSeeking {
 public:
  TestSourceStream(HRESULT* phr, CSource* owner, SourceScript script)
      : CSourceStream(NAME("test source pin"), phr, owner, L"Out"), script_(std::move(script)) {}

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IMediaSeeking && script_.seeking) return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
  }

  // IMediaSeeking: media time only, a fixed duration, positions recorded.
  STDMETHODIMP GetCapabilities(DWORD* c) override {
    *c = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetDuration | AM_SEEKING_CanGetStopPos;
    return S_OK;
  }
  STDMETHODIMP CheckCapabilities(DWORD* c) override {
    DWORD have = 0;
    GetCapabilities(&have);
    *c &= have;
    return S_OK;
  }
  STDMETHODIMP IsFormatSupported(const GUID* f) override { return IsEqualGUID(*f, TIME_FORMAT_MEDIA_TIME) ? S_OK : S_FALSE; }
  STDMETHODIMP QueryPreferredFormat(GUID* f) override {
    *f = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
  }
  STDMETHODIMP GetTimeFormat(GUID* f) override { return QueryPreferredFormat(f); }
  STDMETHODIMP IsUsingTimeFormat(const GUID* f) override { return IsFormatSupported(f); }
  STDMETHODIMP SetTimeFormat(const GUID* f) override { return IsEqualGUID(*f, TIME_FORMAT_MEDIA_TIME) ? S_OK : E_INVALIDARG; }
  STDMETHODIMP GetDuration(LONGLONG* d) override {
    *d = script_.seeking->duration;
    return S_OK;
  }
  STDMETHODIMP GetStopPosition(LONGLONG* p) override { return GetDuration(p); }
  STDMETHODIMP GetCurrentPosition(LONGLONG*) override { return E_NOTIMPL; }
  STDMETHODIMP ConvertTimeFormat(LONGLONG*, const GUID*, LONGLONG, const GUID*) override { return E_NOTIMPL; }
  STDMETHODIMP SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG*, DWORD) override {
    if (current != nullptr && (currentFlags & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_AbsolutePositioning) {
      script_.seeking->lastPosition = *current;
    }
    return S_OK;
  }
  STDMETHODIMP GetPositions(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
  STDMETHODIMP GetAvailable(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }
  STDMETHODIMP SetRate(double) override { return S_OK; }
  STDMETHODIMP GetRate(double* r) override {
    *r = 1.0;
    return S_OK;
  }
  STDMETHODIMP GetPreroll(LONGLONG* p) override {
    *p = 0;
    return S_OK;
  }

  HRESULT GetMediaType(CMediaType* pmt) override {
    pmt->Set(script_.type);
    return S_OK;
  }
  using CSourceStream::GetMediaType;

  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* request) override {
    request->cBuffers = std::max<LONG>(request->cBuffers, 2);
    request->cbBuffer = std::max<LONG>(request->cbBuffer, script_.sampleBytes);
    if (request->cbAlign <= 0) request->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = alloc->SetProperties(request, &actual);
    if (FAILED(hr)) return hr;
    return actual.cbBuffer >= script_.sampleBytes ? S_OK : E_FAIL;
  }

  HRESULT OnThreadStartPlay() override {
    next_ = 0;
    return S_OK;
  }

  HRESULT FillBuffer(IMediaSample* sample) override {
    if (next_ >= script_.count) {
      if (script_.held) {
        *script_.held = true;
        while (!CheckRequest(nullptr)) Sleep(1);
      }
      return S_FALSE;
    }
    const int i = next_++;
    std::vector<BYTE> bytes = script_.fill(i);
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const LONG n = std::min<LONG>(static_cast<LONG>(bytes.size()), sample->GetSize());
    std::copy(bytes.begin(), bytes.begin() + n, data);
    sample->SetActualDataLength(n);
    REFERENCE_TIME start = i * script_.duration;
    REFERENCE_TIME stop = start + script_.duration;
    if (script_.times) std::tie(start, stop) = script_.times(i);
    if (script_.timeStamps && start >= 0) {
      sample->SetTime(&start, &stop);
    } else {
      sample->SetTime(nullptr, nullptr);
    }
    sample->SetSyncPoint(TRUE);
    return S_OK;
  }

 private:
  SourceScript script_;
  int next_ = 0;  // worker thread only
};

class TestSource : public CSource {
 public:
  explicit TestSource(SourceScript script) : CSource(NAME("test source"), nullptr, CLSID_ZelTestSource) {
    HRESULT hr = S_OK;
    stream_ = new TestSourceStream(&hr, this, std::move(script));
  }

 private:
  TestSourceStream* stream_;  // deletes itself from the filter (CSource owns no pin memory)
};

inline ATL::CComPtr<IBaseFilter> MakeSource(SourceScript script) {
  auto* source = new TestSource(std::move(script));
  ATL::CComPtr<IBaseFilter> filter;
  source->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter));
  return filter;
}

// ---- A grabber callback that records -------------------------------------------------------

// Records every callback: the time, the bytes and the thread it ran on.
class RecordingCallback : public zel_platform::ComObject<ISampleGrabberCB> {
 public:
  struct Call {
    double time;
    std::vector<BYTE> bytes;
    std::thread::id thread;
    bool viaSample;
    bool timed;  // SampleCB only: the sample carried a start time
  };

  STDMETHODIMP SampleCB(double time, IMediaSample* sample) override {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    REFERENCE_TIME start, stop;
    Record(time, data, sample->GetActualDataLength(), true, SUCCEEDED(sample->GetTime(&start, &stop)));
    return S_OK;
  }
  STDMETHODIMP BufferCB(double time, BYTE* buffer, LONG length) override {
    Record(time, buffer, length, false, true);
    return S_OK;
  }

  std::vector<Call> Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }

 private:
  void Record(double time, const BYTE* data, LONG length, bool viaSample, bool timed) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back({time, std::vector<BYTE>(data, data + length), std::this_thread::get_id(), viaSample, timed});
  }

  std::mutex mutex_;
  std::vector<Call> calls_;
};

// ---- Graph fixture --------------------------------------------------------------------------

class RenderGraphTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GE(CoInitialize(nullptr), 0);
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                     reinterpret_cast<void**>(&graph_)));
    ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control_)));
    ASSERT_EQ(S_OK, graph_->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events_)));
    // The graph runs on a clock: frames at 25 per second would take their real time.
    zel_control::SetClockScale(kClockScale);
  }

  static constexpr double kClockScale = 20;

  void TearDown() override {
    if (control_ != nullptr) control_->Stop();
    zel_control::ResetClock();
    control_ = nullptr;
    events_ = nullptr;
    graph_ = nullptr;
    CoUninitialize();
  }

  template <class I = IBaseFilter>
  ATL::CComPtr<I> Create(REFCLSID clsid) {
    return zel_test::CreateFilter<I>(clsid);
  }

  void Add(IBaseFilter* f, const wchar_t* name) { ASSERT_GE(graph_->AddFilter(f, name), 0); }

  // The n-th pin of a direction.
  static ATL::CComPtr<IPin> Pin(IBaseFilter* f, PIN_DIRECTION dir, int n = 0) {
    return zel_test::NthPin(f, dir, n);
  }

  HRESULT Connect(IBaseFilter* from, IBaseFilter* to, int outIndex = 0, int inIndex = 0) {
    ATL::CComPtr<IPin> out = Pin(from, PINDIR_OUTPUT, outIndex);
    ATL::CComPtr<IPin> in = Pin(to, PINDIR_INPUT, inIndex);
    if (out == nullptr || in == nullptr) return E_FAIL;
    return graph_->ConnectDirect(out, in, nullptr);
  }

  // Takes events until `code` comes (true) or none comes for timeoutMs of clock time (the
  // default is ten seconds of real time at the fixture's clock scale).
  bool WaitForEvent(LONG code, LONG timeoutMs = 200000, LONG_PTR* param1 = nullptr) {
    for (;;) {
      LONG got = 0;
      LONG_PTR p1 = 0, p2 = 0;
      if (events_->GetEvent(&got, &p1, &p2, timeoutMs) != S_OK) return false;
      events_->FreeEventParams(got, p1, p2);
      if (got == code) {
        if (param1 != nullptr) *param1 = p1;
        return true;
      }
    }
  }

  // Pauses the graph and waits in real time (the platform clock may stand still) until every
  // renderer has cued its first sample: true once the pause is complete.
  bool PauseAndAwaitCue() {
    if (control_->Pause() < 0) return false;
    OAFilterState state;
    for (int i = 0; i < 5000 && control_->GetState(0, &state) != S_OK; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return control_->GetState(0, &state) == S_OK;
  }

  // Counts the events of `code` already queued (without waiting).
  int DrainCount(LONG code) {
    int n = 0;
    LONG got = 0;
    LONG_PTR p1 = 0, p2 = 0;
    while (events_->GetEvent(&got, &p1, &p2, 0) == S_OK) {
      events_->FreeEventParams(got, p1, p2);
      if (got == code) ++n;
    }
    return n;
  }

  ATL::CComPtr<IGraphBuilder> graph_;
  ATL::CComPtr<IMediaControl> control_;
  ATL::CComPtr<IMediaEvent> events_;
};

}  // namespace zel_test
