// The crossbar and tuner calls of the capture kind: the connector names, routing between Pause
// and Run (the related sound first), refused and failing routes, the tuner's parameters and
// channel, each on the platform's virtual TV card in a running graph.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <dshow.h>

#include <atomic>
#include <string>
#include <vector>

#include "control/devices.h"
#include "kinds/capture/crossbar_tuner.h"
#include "platform/devices/capture_device_fixture.h"

namespace {

using zel_test::CaptureDeviceTest;
using zel_test::TestSink;

TEST(ConnectorTypeName, NamesEachPhysicalConnectorAndNothingElse) {
  const struct {
    int type;
    const char* name;
  } cases[] = {{1, "Video Tuner"},       {2, "Video Composite"},       {3, "S-Video"},
               {4, "Video RGB"},         {5, "Video YRYBY"},           {6, "Video Serial Digital"},
               {7, "Video Parallel Digital"}, {8, "Video SCSI"},       {9, "Video AUX"},
               {10, "Video 1394"},       {11, "Video USB"},            {12, "Video Decoder"},
               {13, "Video Encoder"},    {14, "Video Scart"},          {4096, "Audio Tuner"},
               {4097, "Audio Line"},     {4098, "Audio Microphone"},   {4099, "Audio AES/EBU Digital"},
               {4100, "Audio S/PDIF"},   {4101, "Audio SCSI"},         {4102, "Audio AUX"},
               {4103, "Audio 1394"},     {4104, "Audio USB"},          {4105, "Audio Decoder"},
               {0, "unknown"},           {15, "unknown"},              {4095, "unknown"},
               {4106, "unknown"},        {-1, "unknown"}};
  for (const auto& c : cases) EXPECT_STREQ(c.name, ConnectorTypeName(c.type)) << c.type;
}

class CrossbarTunerTest : public CaptureDeviceTest {
 protected:
  // The card in the graph, its capture stream rendered, the graph running.
  ATL::CComPtr<IBaseFilter> RunningCard(const zel_control::VirtualTvCard& card) {
    zel_control::AddVirtualTvCard(card);
    ATL::CComPtr<IBaseFilter> dev = AddDevice(CLSID_VideoInputDeviceCategory, card.name);
    if (dev == nullptr) return dev;
    // As the capture graph adds a device: a look upstream while the graph is stopped joins the
    // card's filters (pins connect only while their filters are stopped).
    ATL::CComPtr<IAMCrossbar> joined;
    builder_->FindInterface(&LOOK_UPSTREAM_ONLY, nullptr, dev, IID_IAMCrossbar, reinterpret_cast<void**>(&joined));
    TestSink* sink = nullptr;
    ATL::CComPtr<IBaseFilter> sf = AddSink(MEDIATYPE_Video, &sink, L"Capture Sink");
    EXPECT_EQ(S_OK, builder_->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, dev, nullptr, sf));
    EXPECT_GE(control_->Run(), 0);
    return dev;
  }

  OAFilterState GraphState() {
    OAFilterState s = -1;
    control_->GetState(1000, &s);
    return s;
  }

  zel_control::TvCardStatus Status(const std::wstring& name) {
    zel_control::TvCardStatus s;
    EXPECT_TRUE(zel_control::GetTvCardStatus(name, &s));
    return s;
  }

  // What a call printed on standard output.
  template <class F>
  std::string Printed(F call) {
    testing::internal::CaptureStdout();
    call();
    return testing::internal::GetCapturedStdout();
  }

  std::atomic<bool> ready_{false};
};

TEST_F(CrossbarTunerTest, RoutingTheRelatedSoundFirstBetweenPauseAndRun) {
  ATL::CComPtr<IBaseFilter> dev = RunningCard({L"TV Xbar"});
  ASSERT_NE(nullptr, dev.p);
  int result = -5;
  const std::string printed =
      Printed([&] { result = CrossBarConnect(builder_, dev, control_, &ready_, 0, 0, true); });
  EXPECT_EQ(0, result);
  EXPECT_EQ("", printed);
  EXPECT_TRUE(ready_);
  EXPECT_EQ(State_Running, GraphState());
  // Input 3 (tuner sound, related to input 0) onto output 1, then input 0 onto output 0, both
  // while the crossbar was paused.
  const auto calls = Status(L"TV Xbar").routeCalls;
  ASSERT_EQ(2u, calls.size());
  EXPECT_EQ(1, calls[0].output);
  EXPECT_EQ(3, calls[0].input);
  EXPECT_EQ(0, calls[1].output);
  EXPECT_EQ(0, calls[1].input);
  for (const auto& c : calls) {
    EXPECT_EQ(State_Paused, c.filterState);
    EXPECT_EQ(S_OK, c.result);
  }

  // Composite with its line sound: the partner of input 1 is input 4.
  ASSERT_EQ(0, CrossBarConnect(builder_, dev, control_, &ready_, 1, 0, true));
  EXPECT_EQ((std::vector<int>{1, 4}), Status(L"TV Xbar").routes);
  // Without routeRelated only the one route is made.
  ASSERT_EQ(0, CrossBarConnect(builder_, dev, control_, &ready_, 0, 0, false));
  EXPECT_EQ((std::vector<int>{0, 4}), Status(L"TV Xbar").routes);
}

TEST_F(CrossbarTunerTest, ARefusedOrImpossibleRouteIsStillTriedAndReportsFailure) {
  ATL::CComPtr<IBaseFilter> dev = RunningCard({L"TV Refuse"});
  ASSERT_NE(nullptr, dev.p);
  ASSERT_TRUE(zel_control::SetTvRouteRefused(L"TV Refuse", 0, 0, 2, true));
  const struct {
    const char* what;
    int input, output;
    const char* printed;
  } cases[] = {
      {"refused by the card", 2, 0, "Can't connect x-bar pinsfailed to route"},
      {"an output the crossbar rejects", 0, 7, "Can't connect x-bar pinsfailed to route"},
      {"sound onto the video output", 3, 0, "Can't connect x-bar pinsfailed to route"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const size_t before = Status(L"TV Refuse").routeCalls.size();
    int result = 0;
    EXPECT_EQ(c.printed, Printed([&] { result = CrossBarConnect(builder_, dev, control_, &ready_, c.input, c.output, false); }));
    EXPECT_EQ(-1, result);
    EXPECT_EQ(static_cast<signed char>(0xFF), static_cast<signed char>(result));
    EXPECT_EQ(before + 1, Status(L"TV Refuse").routeCalls.size());  // tried anyway
    EXPECT_EQ(State_Running, GraphState());
    EXPECT_TRUE(ready_);
  }
  // A driver that fails the route though CanRoute agreed: only the second message.
  ASSERT_TRUE(zel_control::SetTvCallFails(L"TV Refuse", "Route", true));
  int result = 0;
  EXPECT_EQ("failed to route", Printed([&] { result = CrossBarConnect(builder_, dev, control_, &ready_, 1, 0, false); }));
  EXPECT_EQ(-1, result);
}

TEST_F(CrossbarTunerTest, WithoutACrossbarNothingIsRoutedAndTheGraphRunsOn) {
  zel_control::AddVirtualWebcam({L"No Xbar"});
  ATL::CComPtr<IBaseFilter> cam = AddDevice(CLSID_VideoInputDeviceCategory, L"No Xbar");
  ASSERT_NE(nullptr, cam.p);
  TestSink* sink = nullptr;
  ATL::CComPtr<IBaseFilter> sf = AddSink(MEDIATYPE_Video, &sink, L"Sink");
  ASSERT_EQ(S_OK, builder_->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, cam, nullptr, sf));
  ASSERT_GE(control_->Run(), 0);
  ready_ = false;
  EXPECT_EQ(0, CrossBarConnect(builder_, cam, control_, &ready_, 0, 0, true));
  EXPECT_TRUE(ready_);
  EXPECT_EQ(State_Running, GraphState());
  // Nothing to pause or run without the control interface and no device: still 0.
  EXPECT_EQ(0, CrossBarConnect(builder_, nullptr, nullptr, &ready_, 0, 0, false));
}

TEST_F(CrossbarTunerTest, TunerParametersAreSetAndReadBack) {
  zel_control::VirtualTvCard card{L"TV Params"};
  card.countryCode = 1;
  card.tuningSpace = 0;
  ATL::CComPtr<IBaseFilter> dev = RunningCard(card);
  ASSERT_NE(nullptr, dev.p);
  const struct {
    const char* what;
    std::vector<int> in, out;
    int country, space;
  } cases[] = {
      {"country only", {-1, 49}, {-1, 49}, 49, 0},
      {"tuning space only", {1, -1}, {1, -1}, 49, 1},
      {"both", {0, 44}, {0, 44}, 44, 0},
      {"a country the tuner refuses keeps the one it has", {-1, 0}, {-1, 44}, 44, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int> params = c.in;
    EXPECT_TRUE(SetTVParameters(builder_, dev, params.data(), static_cast<int>(params.size())));
    EXPECT_EQ(c.out, params);
    EXPECT_EQ(c.country, Status(L"TV Params").countryCode);
    EXPECT_EQ(c.space, Status(L"TV Params").tuningSpace);
  }
  // A tuner that cannot say its country: 0 comes back.
  ASSERT_TRUE(zel_control::SetTvCallFails(L"TV Params", "get_CountryCode", true));
  std::vector<int> params = {-1, 33};
  EXPECT_TRUE(SetTVParameters(builder_, dev, params.data(), 2));
  EXPECT_EQ((std::vector<int>{-1, 0}), params);
  // Too short, no device, no tuner: false, nothing written.
  params = {5};
  EXPECT_FALSE(SetTVParameters(builder_, dev, params.data(), 1));
  EXPECT_FALSE(SetTVParameters(builder_, nullptr, params.data(), 1));
  zel_control::AddVirtualWebcam({L"Cam No Tuner"});
  ATL::CComPtr<IBaseFilter> cam = AddDevice(CLSID_VideoInputDeviceCategory, L"Cam No Tuner");
  params = {1, 49};
  EXPECT_FALSE(SetTVParameters(builder_, cam, params.data(), 2));
  EXPECT_EQ((std::vector<int>{1, 49}), params);
}

TEST_F(CrossbarTunerTest, ChannelsAreTunedAndAutoTuned) {
  ATL::CComPtr<IBaseFilter> dev = RunningCard({L"TV Chan"});
  ASSERT_NE(nullptr, dev.p);
  EXPECT_EQ(5, SetTVChannel(builder_, dev, 5, false));
  EXPECT_EQ(5, Status(L"TV Chan").channel);
  EXPECT_EQ(0, Status(L"TV Chan").autoTunes);
  EXPECT_EQ(0, SetTVChannel(builder_, dev, 49, true));
  EXPECT_EQ(49, Status(L"TV Chan").channel);
  EXPECT_EQ(1, Status(L"TV Chan").autoTunes);
  EXPECT_EQ(1, Status(L"TV Chan").storedAutoTunes);
  // A channel the tuner does not have is asked for and answered as given; the tuner stays.
  EXPECT_EQ(99, SetTVChannel(builder_, dev, 99, false));
  EXPECT_EQ(49, Status(L"TV Chan").channel);
  // No device, no tuner: 0.
  EXPECT_EQ(0, SetTVChannel(builder_, nullptr, 5, false));
  zel_control::VirtualTvCard noTuner{L"TV No Tuner"};
  noTuner.tuner = false;
  zel_control::AddVirtualTvCard(noTuner);
  ATL::CComPtr<IBaseFilter> bare = AddDevice(CLSID_VideoInputDeviceCategory, L"TV No Tuner");
  EXPECT_EQ(0, SetTVChannel(builder_, bare, 5, false));
}

}  // namespace
