// The time-shift graph without a Java VM: the DV encoder's format from the source's flags, and a
// graph built, locked and torn down twice, under the sanitizers.
#include <gtest/gtest.h>

#include <atlbase.h>
#include <dshow.h>

#include <climits>
#include <filesystem>
#include <mutex>
#include <vector>

#include "control/clock.h"
#include "control/devices.h"
#include "control/registry.h"
#include "kinds/timeshift/stream_buffer_graph.h"
#include "support/media_fixtures.h"
#include "support/temp_dir.h"

namespace {

TEST(DVEncoderFlags, AreTheEncodersThreeFormatArguments) {
  const struct {
    int flags;
    bool set;
    int format[3];
  } cases[] = {{0, false, {}},
               {-1, false, {}},
               {9, true, {DVENCODERVIDEOFORMAT_PAL, DVENCODERFORMAT_DVSD, DVENCODERRESOLUTION_360x240}},
               {0x3F, true, {2001, 2010, 2019}},
               {4, true, {DVENCODERVIDEOFORMAT_NTSC, DVENCODERFORMAT_DVSL, DVENCODERRESOLUTION_720x480}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    int format[3] = {-7, -7, -7};
    EXPECT_EQ(c.set, DVEncoderFormatOf(c.flags, format));
    if (c.set) {
      EXPECT_EQ(std::vector<int>(c.format, c.format + 3), std::vector<int>(format, format + 3));
    } else {
      EXPECT_EQ(std::vector<int>(3, -7), std::vector<int>(format, format + 3)) << "nothing written";
    }
  }
}

// A named decoder belongs to the graph whose build chose it: the next build of any graph clears
// the process-wide slot, so it never connects a decoder of another graph.
TEST(StreamBufferObject, ADecoderChosenByNameStaysWithItsOwnBuild) {
  ASSERT_GE(CoInitialize(nullptr), 0);
  {
    CDSStreamBufferGraph first, second;
    ASSERT_EQ(S_OK, first.createGraphBuilder());
    ASSERT_EQ(S_OK, second.createGraphBuilder());
    ASSERT_EQ(S_OK, first.buildGraph(0, L"DV Video Decoder", L"none"));
    {
      std::lock_guard<std::mutex> hold(sbeGlobalsLock);
      EXPECT_NE(nullptr, sbeVideoDecoder);
    }
    ASSERT_EQ(S_OK, second.buildGraph(0, L"none", L"none"));
    {
      std::lock_guard<std::mutex> hold(sbeGlobalsLock);
      EXPECT_EQ(nullptr, sbeVideoDecoder) << "the second build does not inherit the first one's decoder";
    }
    EXPECT_EQ(E_UNEXPECTED, second.buildGraph(0, L"none", L"none")) << "one build per graph";
    first.teardown();
    second.teardown();
  }
  CoUninitialize();
}

// A file through the sink, the profile locked with the settings of the environment, and the
// graph torn down twice while the capture side runs.
TEST(StreamBufferObject, AFileGraphLocksAndTearsDownTwice) {
  zel_test::TempDir dir;
  zel_control::SetRegistryDirectory((dir / "registry").string());
  std::filesystem::create_directories(dir / "buffer");
  zel_test::VideoSpec spec;
  spec.frames = 50;
  const zel_test::MediaFile avi = zel_test::WriteUncompressedAvi(dir.path(), "file.avi", spec, true);
  ASSERT_TRUE(avi.written) << avi.error;
  ASSERT_GE(CoInitialize(nullptr), 0);
  // The largest values the environment takes give the largest window, not an overflow.
  EXPECT_EQ(0, SetupStreamBufferEnvironment((dir / "buffer").wstring().c_str(), INT_MAX, INT_MAX));
  {
    CDSStreamBufferGraph graph;
    ASSERT_EQ(S_OK, graph.createGraphBuilder());
    ASSERT_EQ(S_OK, graph.buildGraph(0x2, L"none", L"none"));
    ASSERT_EQ(S_OK, graph.setupFileSource(avi.path.wstring().c_str()));
    ASSERT_EQ(0, graph.lockProfile());
    jlong info[1] = {0};
    EXPECT_TRUE(graph.getMovieInfo(info, 1));
    EXPECT_EQ(INT_MAX, info[0]);
    graph.teardown();
  }
  EXPECT_EQ(0, SetupStreamBufferEnvironment((dir / "buffer").wstring().c_str(), 3, 60));
  {
    CDSStreamBufferGraph graph;
    ASSERT_EQ(S_OK, graph.createGraphBuilder());
    ASSERT_EQ(S_OK, graph.buildGraph(0x2, L"none", L"none"));
    ASSERT_EQ(S_OK, graph.setupFileSource(avi.path.wstring().c_str()));
    jlong info[2] = {-1, -1};
    EXPECT_FALSE(graph.getMovieInfo(info, 2)) << "no seeking before the lock";
    EXPECT_EQ(0, graph.getTime());
    graph.setTime(1000);  // inert
    ASSERT_EQ(0, graph.lockProfile());
    EXPECT_TRUE(graph.getMovieInfo(info, 2));
    EXPECT_EQ(180000, info[0]) << "60 s x 3 files";
    EXPECT_EQ(-1, info[1]) << "only the first element is the stream buffer's";
    EXPECT_EQ(-1, graph.getNativeDevicePointer(0)) << "a file has no device";
    graph.teardown();
    EXPECT_EQ(nullptr, graph.sinkGraph);
    EXPECT_EQ(nullptr, graph.sbeSeeking);
    EXPECT_FALSE(graph.getMovieInfo(info, 2));
    graph.teardown();
  }
  CoUninitialize();
  zel_control::SetRegistryDirectory("");
}

// A plain webcam named as a device source falls back to the camera chain; the controls object
// the first attempt made is freed by teardown with the one Java sees (the leak check of the
// sanitizer build watches it), while the capture side runs.
TEST(StreamBufferObject, APlainCameraAsDeviceSourceIsEncodedToDvAndItsControlsGoWithTeardown) {
  zel_test::TempDir dir;
  zel_control::SetRegistryDirectory((dir / "registry").string());
  zel_control::SetMachineDevicesHidden(true);
  zel_control::SetClockScale(10);
  zel_control::VirtualWebcam cam;
  cam.name = L"Object Cam";
  cam.formats = {{160, 120, 15}};
  zel_control::AddVirtualWebcam(cam);
  ASSERT_GE(CoInitialize(nullptr), 0);
  {
    CDSStreamBufferGraph graph;
    ASSERT_EQ(S_OK, graph.createGraphBuilder());
    ASSERT_EQ(S_OK, graph.buildGraph(0x2, L"none", L"none"));
    EXPECT_EQ(S_OK, graph.setupDeviceSource(L"\\\\?\\zel#virtual#Object Cam", 9));
    ATL::CComPtr<IBaseFilter> encoder;
    EXPECT_EQ(S_OK, graph.sinkGraph->FindFilterByName(L"DV Encoder", &encoder));
    encoder.Release();
    EXPECT_NE(-1, graph.getNativeDevicePointer(0));
    EXPECT_EQ(0, graph.getNativeDevicePointer(1));
    EXPECT_EQ(graph.resultStreamBufferFailed, graph.setupDeviceSource(L"\\\\?\\zel#virtual#No Such Cam", 0));
    ASSERT_EQ(0, graph.lockProfile());
    graph.teardown();
    EXPECT_EQ(-1, graph.getNativeDevicePointer(0)) << "the controls went with the graph";
    graph.teardown();
  }
  CoUninitialize();
  zel_control::RemoveAllVirtualDevices();
  zel_control::SetMachineDevicesHidden(false);
  zel_control::ResetClock();
  zel_control::SetRegistryDirectory("");
}

}  // namespace
