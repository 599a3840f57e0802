// Frame delivery's own rules, on a graph object driven directly: the per-second count and the
// rebuild of the frame bitmap after four failed copies in a row.
#include <gtest/gtest.h>

#include <vector>

#include "graph/filtergraph.h"

namespace {

// A graph whose frame format is set by the test instead of read from a grabber.
class FrameGraph : public CDSFiltergraph {
 public:
  explicit FrameGraph(WORD bitCount) {
    graphReady = true;
    bufferBit1 = true;  // buffer delivery
    grabberFormat = &frameBitmapInfo;
    frameBitmapInfo.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    frameBitmapInfo.bmiHeader.biWidth = 4;
    frameBitmapInfo.bmiHeader.biHeight = 2;
    frameBitmapInfo.bmiHeader.biPlanes = 1;
    frameBitmapInfo.bmiHeader.biBitCount = bitCount;
    frameBitmapInfo.bmiHeader.biCompression = BI_RGB;
    videoWidth = 4;
    videoHeight = 2;
  }
  HBITMAP bitmap() const { return frameBitmap; }
  int failures() const { return setDIBitsFailures; }
  int lastSecondCount() const { return framesLastSecond; }
  int thisSecondCount() const { return frameCount; }
  void setReady(bool on) { graphReady = on; }
};

TEST(FrameDelivery, FramesAreCountedPerSecondOfSampleTime) {
  FrameGraph g(24);
  std::vector<BYTE> frame(4 * 2 * 3, 0x40);
  for (double t : {1.0, 1.2, 1.9}) g.onFrame(t, frame.data(), static_cast<LONG>(frame.size()));
  g.onFrame(2.9, frame.data(), static_cast<LONG>(frame.size()));  // second 2 begins
  EXPECT_EQ(g.lastSecondCount(), 3);
  EXPECT_EQ(g.thisSecondCount(), 1);
  g.setReady(false);  // frames are neither counted nor copied
  g.onFrame(2.95, frame.data(), static_cast<LONG>(frame.size()));
  EXPECT_EQ(g.thisSecondCount(), 1);
}

TEST(FrameDelivery, FourFailedCopiesInARowRebuildTheBitmap) {
  // A bit count the frame bitmap cannot take: every copy fails.
  FrameGraph g(7);
  std::vector<BYTE> frame(64, 0x40);
  g.onFrame(0.0, frame.data(), static_cast<LONG>(frame.size()));
  HBITMAP first = g.bitmap();
  ASSERT_NE(first, nullptr);
  for (int i = 1; i < 3; ++i) g.onFrame(0.04 * i, frame.data(), static_cast<LONG>(frame.size()));
  EXPECT_EQ(g.failures(), 3);
  EXPECT_EQ(g.bitmap(), first);  // three do not
  g.onFrame(0.12, frame.data(), static_cast<LONG>(frame.size()));
  EXPECT_EQ(g.failures(), 0);
  EXPECT_NE(g.bitmap(), nullptr);
  EXPECT_NE(g.bitmap(), first);  // the fourth does
}

}  // namespace
