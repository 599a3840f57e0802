// A network sink on a previewing capture graph, from Java: the webcam's capture output served
// over HTTP on loopback while the preview goes on reaching Java, FFmpeg decoding what a client
// got, and after removeSink the port closed and the preview still running; and a file sink
// recording both devices until it is removed. The webcam previews through a pin of its own and
// the microphone through the graph's only smart tee: a sink must take each stream where it is,
// not the tee by its name.
extern "C" {
#include <libavcodec/avcodec.h>
}

#include <gtest/gtest.h>

#include "capture_fixture.h"
#include "support/java_sinks.h"
#include "support/jvm.h"
#include "support/media_readback.h"

namespace {

using namespace capture_test;

TEST_F(CaptureTest, ANetworkSinkServesTheWebcamWhileThePreviewGoesOn) {
  Open();
  ASSERT_TRUE(AddCam());
  ASSERT_TRUE(AddMic());
  ASSERT_EQ(Start(), 0);
  ASSERT_GT(Frame()[0], 0);
  const zel_test::DecodedStream got = zel_test::ServeOneClient(capture, [&] {
    // Two seconds of the device's clock go to the client; Java's preview frames go on meanwhile.
    RunClockFor(2000);
    EXPECT_GT(Frame()[0], 0) << "the preview stopped while the sink served";
  });
  EXPECT_TRUE(got.opened);
  EXPECT_EQ("asf", got.container);
  EXPECT_EQ(AV_CODEC_ID_WMV2, got.codec);
  EXPECT_GT(got.frames, 10);
  EXPECT_EQ(AV_CODEC_ID_WMAV2, got.audio) << "the microphone's sound";
  EXPECT_EQ(GraphState(), State_Running);
  EXPECT_GT(Frame()[0], 0) << "no preview after the sink";
  EXPECT_GT(Audio(), 0);
}

// A file sink on the previewing graph: the webcam's and the microphone's capture outputs into
// the AVI Mux while the preview goes on; the removal ends the file, which FFmpeg reads with
// both streams, and the preview stays.
TEST_F(CaptureTest, AFileSinkRecordsTheDevicesUntilItIsRemoved) {
  constexpr int kLegacyFilters = 4;
  const std::string mux = zel_test::JavaClsidOf(kLegacyFilters, "AVI Mux");
  const std::string writer = zel_test::JavaClsidOf(kLegacyFilters, "File writer");
  Open();
  ASSERT_TRUE(AddCam());
  ASSERT_TRUE(AddMic());
  ASSERT_EQ(Start(), 0);
  ASSERT_GT(Frame()[0], 0);
  const std::string path = (dir / "sink.avi").string();
  ASSERT_EQ(0, zel_test::JavaFileSink(capture, path, mux, writer, 1));
  RunClockFor(2000);
  EXPECT_GT(Frame()[0], 0) << "the preview stopped while the sink recorded";
  EXPECT_TRUE(zel_test::JavaRemoveSink(capture));
  zel_test::MediaContents got;
  ASSERT_TRUE(zel_test::ReadBack(path, &got));
  EXPECT_EQ("avi", got.container);
  EXPECT_NE(AV_CODEC_ID_NONE, got.video);
  EXPECT_EQ(AV_CODEC_ID_PCM_S16LE, got.audio);
  EXPECT_GE(got.decodedFrames, 30) << "two seconds at 30 frames a second";
  EXPECT_GT(got.decodedSamples, 0);
  EXPECT_EQ(GraphState(), State_Running);
  EXPECT_GT(Frame()[0], 0) << "no preview after the sink";
}

}  // namespace
