// The "Sample Grabber": what it accepts, what its callbacks see, buffering and one-shot.
#include <algorithm>
#include <atomic>
#include <thread>

#include "render_test_support.h"

namespace zel_test {
namespace {

constexpr LONG kWidth = 8;
constexpr LONG kHeight = 6;
const LONG kFrameSize = FrameBytes(kWidth, kHeight);

class SampleGrabberTest : public RenderGraphTest {
 protected:
  // source -> "Grabber" -> "Null Renderer", the grabber set to RGB24 video.
  void Build(int frames) {
    source_ = MakeSource(VideoScript(frames, kWidth, kHeight));
    grabberFilter_ = Create(CLSID_SampleGrabber);
    grabber_.Release();  // a test may build several graphs in turn
    ASSERT_EQ(S_OK, grabberFilter_->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&grabber_)));
    null_ = Create(CLSID_NullRenderer);
    CMediaType want;
    want.InitMediaType();
    want.majortype = MEDIATYPE_Video;
    want.subtype = MEDIASUBTYPE_RGB24;
    want.formattype = FORMAT_VideoInfo;
    ASSERT_EQ(S_OK, grabber_->SetMediaType(&want));
    Add(source_, L"Source");
    Add(grabberFilter_, L"Grabber");
    Add(null_, L"Null Renderer");
    ASSERT_EQ(S_OK, Connect(source_, grabberFilter_));
    ASSERT_EQ(S_OK, Connect(grabberFilter_, null_));
  }

  void RunToCompletion() {
    ASSERT_GE(control_->Run(), 0);
    ASSERT_TRUE(WaitForEvent(EC_COMPLETE));
  }

  ATL::CComPtr<IBaseFilter> source_, grabberFilter_, null_;
  ATL::CComPtr<ISampleGrabber> grabber_;
};

// Both callback modes see every sample, in order, with its time and its exact bytes, on the
// streaming thread.
TEST_F(SampleGrabberTest, CallbackModesSeeEverySampleWithTimeAndBytes) {
  for (LONG mode : {0, 1}) {
    SCOPED_TRACE(mode);
    TearDown();
    SetUp();
    Build(5);
    ATL::CComPtr<RecordingCallback> cb;
    cb.Attach(new RecordingCallback);
    ASSERT_EQ(S_OK, grabber_->SetCallback(cb, mode));
    RunToCompletion();

    auto calls = cb->Calls();
    ASSERT_EQ(5u, calls.size());
    for (int i = 0; i < 5; ++i) {
      EXPECT_DOUBLE_EQ(i * 0.04, calls[i].time);
      EXPECT_EQ(FramePattern(i, kFrameSize), calls[i].bytes) << "frame " << i;
      EXPECT_NE(std::this_thread::get_id(), calls[i].thread);
      EXPECT_EQ(mode == 0, calls[i].viaSample);
    }
    EXPECT_EQ(S_OK, grabber_->SetCallback(nullptr, 0));
  }
}

TEST_F(SampleGrabberTest, OneShotPassesOneSampleThenCompletes) {
  Build(10);
  ATL::CComPtr<RecordingCallback> cb;
  cb.Attach(new RecordingCallback);
  ASSERT_EQ(S_OK, grabber_->SetCallback(cb, 1));
  ASSERT_EQ(S_OK, grabber_->SetBufferSamples(TRUE));
  ASSERT_EQ(S_OK, grabber_->SetOneShot(TRUE));
  RunToCompletion();
  // Stop joins the source's thread: whatever it would still have sent has been tried.
  control_->Stop();
  ASSERT_EQ(1u, cb->Calls().size());
  EXPECT_EQ(FramePattern(0, kFrameSize), cb->Calls()[0].bytes);
  std::vector<BYTE> buffer(static_cast<size_t>(kFrameSize));
  LONG size = kFrameSize;
  ASSERT_EQ(S_OK, grabber_->GetCurrentBuffer(&size, reinterpret_cast<LONG*>(buffer.data())));
  EXPECT_EQ(FramePattern(0, kFrameSize), buffer);

  // A new run lets one sample through again.
  RunToCompletion();
  control_->Stop();
  EXPECT_EQ(2u, cb->Calls().size());
}

TEST_F(SampleGrabberTest, GetCurrentBufferStates) {
  Build(4);
  LONG size = 0;
  EXPECT_EQ(E_POINTER, grabber_->GetCurrentBuffer(nullptr, nullptr));
  // Not buffering.
  EXPECT_EQ(VFW_E_WRONG_STATE, grabber_->GetCurrentBuffer(&size, nullptr));
  // Buffering, nothing arrived yet.
  ASSERT_EQ(S_OK, grabber_->SetBufferSamples(TRUE));
  EXPECT_EQ(VFW_E_WRONG_STATE, grabber_->GetCurrentBuffer(&size, nullptr));

  RunToCompletion();
  ASSERT_EQ(S_OK, grabber_->GetCurrentBuffer(&size, nullptr));
  EXPECT_EQ(kFrameSize, size);

  struct Case {
    LONG room;
    HRESULT expected;
  };
  for (const Case& c : {Case{kFrameSize - 1, E_OUTOFMEMORY}, Case{kFrameSize, S_OK}, Case{kFrameSize + 10, S_OK}}) {
    SCOPED_TRACE(c.room);
    std::vector<BYTE> buffer(static_cast<size_t>(c.room) + 1, 0xEE);
    LONG room = c.room;
    EXPECT_EQ(c.expected, grabber_->GetCurrentBuffer(&room, reinterpret_cast<LONG*>(buffer.data())));
    if (c.expected == S_OK) {
      EXPECT_EQ(kFrameSize, room);
      // The last sample, and nothing written past it.
      EXPECT_TRUE(std::equal(buffer.begin(), buffer.begin() + kFrameSize, FramePattern(3, kFrameSize).begin()));
      EXPECT_EQ(0xEE, buffer[static_cast<size_t>(kFrameSize)]);
    } else {
      EXPECT_EQ(0xEE, buffer[0]);
    }
  }

  // Turning buffering off drops the copy.
  ASSERT_EQ(S_OK, grabber_->SetBufferSamples(FALSE));
  EXPECT_EQ(VFW_E_WRONG_STATE, grabber_->GetCurrentBuffer(&size, nullptr));
}

TEST_F(SampleGrabberTest, AcceptedTypeDecidesTheConnection) {
  struct Case {
    const char* name;
    GUID major, sub, format;
    bool connects;
  };
  const Case cases[] = {
      {"anything", GUID_NULL, GUID_NULL, GUID_NULL, true},
      {"video rgb24 videoinfo", MEDIATYPE_Video, MEDIASUBTYPE_RGB24, FORMAT_VideoInfo, true},
      {"video, any subtype", MEDIATYPE_Video, GUID_NULL, GUID_NULL, true},
      {"audio", MEDIATYPE_Audio, GUID_NULL, GUID_NULL, false},
      {"rgb32 only", MEDIATYPE_Video, MEDIASUBTYPE_RGB32, GUID_NULL, false},
      {"videoinfo2 only", MEDIATYPE_Video, GUID_NULL, FORMAT_VideoInfo2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ATL::CComPtr<IBaseFilter> source = MakeSource(VideoScript(1, kWidth, kHeight));
    ATL::CComPtr<IBaseFilter> grabber = Create(CLSID_SampleGrabber);
    ATL::CComPtr<ISampleGrabber> sg;
    ASSERT_EQ(S_OK, grabber->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&sg)));
    AM_MEDIA_TYPE mt{};
    EXPECT_EQ(VFW_E_NOT_CONNECTED, sg->GetConnectedMediaType(&mt));
    CMediaType want;
    want.InitMediaType();
    want.majortype = c.major;
    want.subtype = c.sub;
    want.formattype = c.format;
    ASSERT_EQ(S_OK, sg->SetMediaType(&want));
    Add(source, L"S");
    Add(grabber, L"G");
    HRESULT hr = Connect(source, grabber);
    EXPECT_EQ(c.connects, SUCCEEDED(hr)) << std::hex << hr;
    if (c.connects) {
      ASSERT_EQ(S_OK, sg->GetConnectedMediaType(&mt));
      EXPECT_TRUE(IsEqualGUID(MEDIASUBTYPE_RGB24, mt.subtype));
      ASSERT_TRUE(IsEqualGUID(FORMAT_VideoInfo, mt.formattype));
      ASSERT_GE(mt.cbFormat, sizeof(VIDEOINFOHEADER));
      EXPECT_EQ(kWidth, reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader.biWidth);
      FreeMediaType(mt);
    }
    graph_->RemoveFilter(source);
    graph_->RemoveFilter(grabber);
  }
}

// Reads the connection type from inside the callback, on the streaming thread.
class TypeReadingCallback : public zel_platform::ComObject<ISampleGrabberCB> {
 public:
  explicit TypeReadingCallback(ISampleGrabber* grabber) : grabber_(grabber) {}
  STDMETHODIMP SampleCB(double, IMediaSample*) override { return E_NOTIMPL; }
  STDMETHODIMP BufferCB(double, BYTE*, LONG) override {
    // Lingers, as a frame copy does, so a Stop is likely to arrive while it runs.
    Sleep(1);
    AM_MEDIA_TYPE mt{};
    if (grabber_->GetConnectedMediaType(&mt) == S_OK) {
      if (mt.cbFormat >= sizeof(VIDEOINFOHEADER) && reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader.biWidth == kWidth) ++good;
      FreeMediaType(mt);
    }
    ++calls;
    return S_OK;
  }
  std::atomic<int> calls{0};
  std::atomic<int> good{0};

 private:
  ISampleGrabber* grabber_;  // the grabber outlives the callback's use
};

// The callback may ask for the connection type on the streaming thread, also while the graph
// stops (the type is kept apart from the filter lock that Stop holds).
TEST_F(SampleGrabberTest, CallbackReadsTheTypeWhileTheGraphStops) {
  Build(1000000);
  ATL::CComPtr<TypeReadingCallback> cb;
  cb.Attach(new TypeReadingCallback(grabber_));
  ASSERT_EQ(S_OK, grabber_->SetCallback(cb, 1));
  ASSERT_GE(control_->Run(), 0);
  for (int i = 0; i < 200000 && cb->calls < 5; ++i) Sleep(1);
  ASSERT_GE(cb->calls, 5);
  EXPECT_EQ(S_OK, control_->Stop());
  EXPECT_EQ(cb->calls.load(), cb->good.load());
  grabber_->SetCallback(nullptr, 0);
}

TEST_F(SampleGrabberTest, ArgumentErrors) {
  Build(1);
  EXPECT_EQ(E_INVALIDARG, grabber_->SetCallback(nullptr, 2));
  EXPECT_EQ(E_POINTER, grabber_->SetMediaType(nullptr));
  EXPECT_EQ(E_POINTER, grabber_->GetConnectedMediaType(nullptr));
}

// Without anything downstream the grabber still hands every sample to the application.
TEST_F(SampleGrabberTest, UnconnectedOutputStillCallsBack) {
  ATL::CComPtr<IBaseFilter> source = MakeSource(VideoScript(3, kWidth, kHeight));
  ATL::CComPtr<IBaseFilter> grabber = Create(CLSID_SampleGrabber);
  ATL::CComPtr<ISampleGrabber> sg;
  ASSERT_EQ(S_OK, grabber->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&sg)));
  ATL::CComPtr<RecordingCallback> cb;
  cb.Attach(new RecordingCallback);
  ASSERT_EQ(S_OK, sg->SetCallback(cb, 1));
  Add(source, L"S");
  Add(grabber, L"G");
  ASSERT_EQ(S_OK, Connect(source, grabber));
  ASSERT_GE(control_->Run(), 0);
  for (int i = 0; i < 20000 && cb->Calls().size() < 3; ++i) Sleep(5);
  EXPECT_EQ(3u, cb->Calls().size());
}

}  // namespace
}  // namespace zel_test
