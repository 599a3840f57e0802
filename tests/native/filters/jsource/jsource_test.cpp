// The Java-fed source: frames handed over through I_JSource arrive at a Sample Grabber with
// the format's size, depth and top-down rows; format changes while stopped; stop and run
// again; the refused frame rates; Dispose while the graph holds the filter; the filter
// downstream leaving a streaming graph.
#include <cmath>
#include <limits>
#include <string>

#include "filters/jsource/jsource.h"
#include "../own_filter_graph.h"

namespace own_filters_test {
namespace {

LONG Stride(int width, int depth) { return ((width * depth + 31) / 32) * 4; }

// A frame whose every pixel byte depends on its row, its column and the frame's mark, so a
// flipped, shifted or stale picture never matches. The padding at the end of each row is 0:
// it carries no picture.
std::vector<BYTE> Frame(int width, int height, int depth, int mark) {
  const LONG stride = Stride(width, depth);
  const LONG used = width * depth / 8;
  std::vector<BYTE> f(static_cast<size_t>(stride * height));
  for (int y = 0; y < height; ++y) {
    for (LONG x = 0; x < used; ++x) f[static_cast<size_t>(y * stride + x)] = static_cast<BYTE>(y * 13 + x * 7 + mark * 50 + 1);
  }
  return f;
}

bool Holds(const std::vector<Arrived>& all, const std::vector<BYTE>& frame) {
  for (const auto& a : all) {
    if (a.bytes == frame) return true;
  }
  return false;
}

class JSourceTest : public GraphTest {
 protected:
  void Build(int flags, int width, int height, float fps) {
    HRESULT hr = E_FAIL;
    filter_ = new CJSource(nullptr, &hr, flags);
    source_ = Hold(filter_);
    ASSERT_EQ(S_OK, hr);
    ASSERT_EQ(S_OK, source_->QueryInterface(IID_I_JSource, reinterpret_cast<void**>(&js_)));
    ASSERT_EQ(S_OK, js_->SetFormat(width, height, fps));
    grabber_ = Grabber(&recorder_);
    Add(source_, L"ZEL_JavaSourceFilter");
    Add(grabber_, L"Grabber");
    ASSERT_EQ(S_OK, ConnectDirect(source_, grabber_));
  }

  // The type the grabber was connected with.
  CMediaType Connected() {
    ATL::CComPtr<ISampleGrabber> sg;
    grabber_->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&sg));
    AM_MEDIA_TYPE mt{};
    EXPECT_EQ(S_OK, sg->GetConnectedMediaType(&mt));
    CMediaType out(mt);
    FreeMediaType(mt);
    return out;
  }

  // The type the source's pin offers now.
  CMediaType Offered() {
    ATL::CComPtr<IEnumMediaTypes> types;
    EXPECT_EQ(S_OK, Pin(source_, PINDIR_OUTPUT)->EnumMediaTypes(&types));
    AM_MEDIA_TYPE* mt = nullptr;
    EXPECT_EQ(S_OK, types->Next(1, &mt, nullptr));
    CMediaType out(*mt);
    DeleteMediaType(mt);
    return out;
  }

  void Reconnect() {
    ATL::CComPtr<IPin> out = Pin(source_, PINDIR_OUTPUT);
    ATL::CComPtr<IPin> in = Pin(grabber_, PINDIR_INPUT);
    ASSERT_EQ(S_OK, graph_->Disconnect(out));
    ASSERT_EQ(S_OK, graph_->Disconnect(in));
    ASSERT_EQ(S_OK, graph_->ConnectDirect(out, in, nullptr));
  }

  // Hands `frame` over until a sample carrying it has arrived; everything that arrived then.
  std::vector<Arrived> Deliver(const std::vector<BYTE>& frame) {
    EXPECT_EQ(S_OK, js_->SetSourceBuffer(frame.data()));
    return recorder_.AwaitUntil([&](const std::vector<Arrived>& all) { return Holds(all, frame); });
  }

  void TearDown() override {
    js_ = nullptr;
    GraphTest::TearDown();
  }

  Recorder recorder_;
  CJSource* filter_ = nullptr;
  ATL::CComPtr<IBaseFilter> source_;
  ATL::CComPtr<I_JSource> js_;
  ATL::CComPtr<IBaseFilter> grabber_;
};

// Consecutive samples follow each other at the frame duration, counted from a frame number.
void ExpectFrameTimes(const std::vector<Arrived>& all, REFERENCE_TIME duration) {
  for (size_t i = 0; i < all.size(); ++i) {
    ASSERT_TRUE(all[i].timed);
    EXPECT_EQ(0, all[i].start % duration);
    EXPECT_EQ(all[i].start + duration, all[i].stop);
    if (i > 0) {
      EXPECT_EQ(all[i - 1].stop, all[i].start);
    }
  }
}

TEST_F(JSourceTest, FramesArriveWithTheirSizeDepthAndRows) {
  struct Case {
    const char* name;
    int flags;
    int depth;
    int width, height;
    GUID subtype;
  };
  const Case cases[] = {
      {"24-bit, rows padded", 0, 24, 37, 9, MEDIASUBTYPE_RGB24},
      {"32-bit", 1, 32, 20, 12, MEDIASUBTYPE_ARGB32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NewGraph();
    recorder_.Clear();
    Build(c.flags, c.width, c.height, 25.0f);
    EXPECT_EQ(c.depth, js_->GetBitDepth());

    const CMediaType mt = Connected();
    EXPECT_TRUE(IsEqualGUID(MEDIATYPE_Video, mt.majortype));
    EXPECT_TRUE(IsEqualGUID(c.subtype, mt.subtype));
    EXPECT_TRUE(IsEqualGUID(FORMAT_VideoInfo, mt.formattype));
    ASSERT_NE(nullptr, mt.FormatAs<VIDEOINFOHEADER>());
    const VIDEOINFOHEADER* vih = mt.FormatAs<VIDEOINFOHEADER>();
    EXPECT_EQ(400000, vih->AvgTimePerFrame);
    EXPECT_EQ(c.width, vih->bmiHeader.biWidth);
    EXPECT_EQ(-c.height, vih->bmiHeader.biHeight);  // top-down: the first row is the top one
    EXPECT_EQ(c.depth, vih->bmiHeader.biBitCount);
    const LONG size = Stride(c.width, c.depth) * c.height;
    EXPECT_EQ(static_cast<DWORD>(size), vih->bmiHeader.biSizeImage);
    EXPECT_EQ(static_cast<ULONG>(size), mt.GetSampleSize());

    ASSERT_GE(control_->Run(), 0);
    const auto first = Frame(c.width, c.height, c.depth, 1);
    const auto second = Frame(c.width, c.height, c.depth, 2);
    EXPECT_TRUE(Holds(Deliver(first), first));
    const auto all = Deliver(second);
    control_->Stop();
    ASSERT_TRUE(Holds(all, second));
    // Every sample is a whole frame: the initial picture, or one that was handed over.
    for (const auto& a : all) EXPECT_EQ(static_cast<size_t>(size), a.bytes.size());
    ExpectFrameTimes(all, 400000);
  }
}

TEST_F(JSourceTest, FormatChangesWhileStoppedAndStopRun) {
  Build(0, 16, 8, 25.0f);
  ASSERT_GE(control_->Run(), 0);
  const auto small = Frame(16, 8, 24, 3);
  Deliver(small);
  control_->Stop();

  // A new size and rate while stopped; once reconnected the samples have them.
  ASSERT_EQ(S_OK, js_->SetFormat(24, 10, 29.97f));
  EXPECT_EQ(24, Offered().FormatAs<VIDEOINFOHEADER>()->bmiHeader.biWidth);
  Reconnect();
  const CMediaType mt = Connected();
  ASSERT_NE(nullptr, mt.FormatAs<VIDEOINFOHEADER>());
  EXPECT_EQ(333667, mt.FormatAs<VIDEOINFOHEADER>()->AvgTimePerFrame);  // 10^7 / 29.97, truncated
  EXPECT_EQ(24, mt.FormatAs<VIDEOINFOHEADER>()->bmiHeader.biWidth);
  EXPECT_EQ(-10, mt.FormatAs<VIDEOINFOHEADER>()->bmiHeader.biHeight);

  recorder_.Clear();
  ASSERT_GE(control_->Run(), 0);
  const auto larger = Frame(24, 10, 24, 4);
  auto all = Deliver(larger);
  control_->Stop();
  ASSERT_TRUE(Holds(all, larger));
  for (const auto& a : all) EXPECT_EQ(larger.size(), a.bytes.size());
  ExpectFrameTimes(all, 333667);
  // The pin keeps counting frames across stops and format changes.
  ASSERT_FALSE(all.empty());
  EXPECT_GT(all.front().start, 0);

  // Stop and run again: frames flow on, numbered on from where they were.
  const REFERENCE_TIME lastStop = all.back().stop;
  recorder_.Clear();
  ASSERT_GE(control_->Run(), 0);
  const auto again = Frame(24, 10, 24, 5);
  all = Deliver(again);
  control_->Stop();
  ASSERT_TRUE(Holds(all, again));
  ASSERT_FALSE(all.empty());
  EXPECT_GE(all.front().start, lastStop);
  ExpectFrameTimes(all, 333667);
}

// A format changed without a reconnection: a sample never carries more than the connection
// promised or the frame holds.
TEST_F(JSourceTest, StaleConnectionNeverOverruns) {
  Build(1, 8, 8, 25.0f);  // connected for 8 x 8 x 4 = 256 bytes
  struct Case {
    const char* name;
    int width, height;
    size_t bytes;  // what each sample carries
  };
  const Case cases[] = {
      {"larger frame: the connection's size", 16, 16, 256},
      {"smaller frame: the frame's size", 4, 4, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    control_->Stop();
    ASSERT_EQ(S_OK, js_->SetFormat(c.width, c.height, 25.0f));
    recorder_.Clear();
    ASSERT_GE(control_->Run(), 0);
    const auto frame = Frame(c.width, c.height, 32, 6);
    ASSERT_EQ(S_OK, js_->SetSourceBuffer(frame.data()));
    const std::vector<BYTE> expected(frame.begin(), frame.begin() + static_cast<long>(c.bytes));
    auto all = recorder_.AwaitUntil([&](const std::vector<Arrived>& got) { return Holds(got, expected); });
    control_->Stop();
    EXPECT_TRUE(Holds(all, expected));
    for (const auto& a : all) EXPECT_EQ(c.bytes, a.bytes.size());
  }
}

TEST_F(JSourceTest, RatesBelowOneAreRefusedAndTheFormatKept) {
  Build(0, 32, 16, 25.0f);
  for (float fps : {0.0f, -5.0f, 0.99f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                    2.0e7f}) {
    SCOPED_TRACE(std::to_string(fps));
    EXPECT_EQ(E_INVALIDARG, js_->SetFormat(64, 64, fps));
  }
  EXPECT_EQ(E_INVALIDARG, js_->SetFormat(0, 64, 25.0f));
  EXPECT_EQ(E_INVALIDARG, js_->SetFormat(64, -1, 25.0f));
  const CMediaType mt = Offered();
  ASSERT_NE(nullptr, mt.FormatAs<VIDEOINFOHEADER>());
  EXPECT_EQ(400000, mt.FormatAs<VIDEOINFOHEADER>()->AvgTimePerFrame);
  EXPECT_EQ(32, mt.FormatAs<VIDEOINFOHEADER>()->bmiHeader.biWidth);
  EXPECT_EQ(-16, mt.FormatAs<VIDEOINFOHEADER>()->bmiHeader.biHeight);
  EXPECT_EQ(E_POINTER, js_->SetSourceBuffer(nullptr));

  // A rate of exactly 1 is the slowest there is.
  EXPECT_EQ(S_OK, js_->SetFormat(32, 16, 1.0f));
  EXPECT_EQ(10000000, Offered().FormatAs<VIDEOINFOHEADER>()->AvgTimePerFrame);
}

TEST_F(JSourceTest, DisposeLeavesTheGraphItsFilter) {
  Build(0, 8, 4, 25.0f);
  ATL::CComPtr<I_JSource> caller;
  ASSERT_EQ(S_OK, source_->QueryInterface(IID_I_JSource, reinterpret_cast<void**>(&caller)));
  const ULONG held = source_->AddRef();
  source_->Release();
  // Dispose gives up the caller's reference only.
  EXPECT_EQ(S_OK, caller.Detach()->Dispose());
  EXPECT_EQ(held - 1, source_->AddRef());
  source_->Release();

  // The graph's filter still streams.
  ASSERT_GE(control_->Run(), 0);
  const auto frame = Frame(8, 4, 24, 7);
  EXPECT_TRUE(Holds(Deliver(frame), frame));
  control_->Stop();
}

// The filter downstream leaves a paused or running graph while the worker fills samples with
// the connection's size: the source goes on in its state without a connection, Stop ends its
// worker and forgets the type, and the next connection streams again. Under the sanitizers
// this is the test that the type is not taken from under FillBuffer.
TEST_F(JSourceTest, DownstreamLeavesWhileTheWorkerReadsTheConnection) {
  Build(1, 8, 8, 25.0f);
  struct Case {
    const char* name;
    bool run;       // else paused
    bool renderer;  // a Null Renderer, removed at once; else the grabber, once a sample came
  };
  const Case cases[] = {
      {"running, grabber leaves", true, false},
      {"paused, grabber leaves", false, false},
      {"running, renderer leaves", true, true},
      {"paused, renderer leaves (holding a sample)", false, true},
  };
  constexpr int kRounds = 75;
  int mark = 0;
  // The first frame of the process pauses the filter by itself; it is handed over here, so that
  // a running round stays running.
  ASSERT_EQ(S_OK, js_->SetSourceBuffer(Frame(8, 8, 32, 0).data()));
  ASSERT_GE(control_->Stop(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE(round);
      if (c.renderer) {
        ASSERT_EQ(S_OK, graph_->RemoveFilter(grabber_));
        grabber_ = Create(CLSID_NullRenderer);
        Add(grabber_, L"Renderer");
        ASSERT_EQ(S_OK, ConnectDirect(source_, grabber_));
      }
      recorder_.Clear();
      ASSERT_GE(c.run ? control_->Run() : control_->Pause(), 0);
      const auto frame = Frame(8, 8, 32, ++mark % 4);
      if (c.renderer) {
        ASSERT_EQ(S_OK, js_->SetSourceBuffer(frame.data()));
      } else {
        ASSERT_TRUE(Holds(Deliver(frame), frame));
      }

      ASSERT_EQ(S_OK, graph_->RemoveFilter(grabber_));
      FILTER_STATE state = State_Stopped;
      EXPECT_EQ(S_OK, source_->GetState(0, &state));
      EXPECT_EQ(c.run ? State_Running : State_Paused, state);
      ATL::CComPtr<IPin> out = Pin(source_, PINDIR_OUTPUT);
      AM_MEDIA_TYPE mt{};
      EXPECT_EQ(VFW_E_NOT_CONNECTED, out->ConnectionMediaType(&mt));
      // No frame is handed over now: the worker, waiting in FillBuffer for one, reads the
      // connection's size when its wait runs out, with nothing but the type between it and the
      // removal. The type is still there for it until Stop has ended it.
      auto* stream = dynamic_cast<CSourceStream*>(static_cast<CBasePin*>(out.p));
      ASSERT_NE(nullptr, stream);
      EXPECT_TRUE(stream->ThreadExists());
      EXPECT_EQ(MEDIATYPE_Video, stream->CurrentMediaType().majortype);
      EXPECT_NE(nullptr, stream->CurrentMediaType().FormatAs<VIDEOINFOHEADER>());

      ASSERT_GE(control_->Stop(), 0);
      EXPECT_FALSE(stream->ThreadExists());
      EXPECT_EQ(GUID_NULL, stream->CurrentMediaType().majortype);

      grabber_ = Grabber(&recorder_);
      Add(grabber_, L"Grabber");
      ASSERT_EQ(S_OK, ConnectDirect(source_, grabber_));
      EXPECT_TRUE(Connected() == Offered());
      if (HasFailure()) return;
    }
  }
  // After all that the connection still carries pictures.
  recorder_.Clear();
  ASSERT_GE(control_->Run(), 0);
  const auto frame = Frame(8, 8, 32, 9);
  EXPECT_TRUE(Holds(Deliver(frame), frame));
  control_->Stop();
}

TEST(JSourceFilter, IdentityAndPin) {
  HRESULT hr = E_FAIL;
  auto source = Hold(new CJSource(nullptr, &hr, 0));
  ASSERT_EQ(S_OK, hr);
  CLSID clsid{};
  ASSERT_EQ(S_OK, source->GetClassID(&clsid));
  EXPECT_TRUE(IsEqualGUID(CLSID_JSource, clsid));
  EXPECT_EQ(E_POINTER, source->QueryInterface(IID_I_JSource, nullptr));
  ATL::CComPtr<IPin> pin;
  ASSERT_EQ(S_OK, source->FindPin(L"Out", &pin));
  ATL::CComPtr<IQualityControl> qc;
  ASSERT_EQ(S_OK, pin->QueryInterface(IID_IQualityControl, reinterpret_cast<void**>(&qc)));
  EXPECT_EQ(E_FAIL, qc->Notify(source, Quality{}));
}

}  // namespace
}  // namespace own_filters_test
