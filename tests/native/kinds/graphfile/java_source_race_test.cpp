// The Java-fed source of a graph object driven directly, without a Java VM, so that the
// sanitizer builds watch it: frames handed over on one thread while other threads tear graphs
// down, and a teardown run twice.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "control/clock.h"
#include "kinds/graphfile/graph.h"
#include "support/temp_dir.h"

namespace {

class FedGraph : public CDSGraph {
 public:
  IGraphBuilder* builder() { return graphBuilder; }
};

constexpr HRESULT kDelivered = S_OK;

TEST(JavaSourceRace, FeedingGoesOnThroughAnotherGraphsTeardownAndEndsWithItsOwn) {
  zel_test::TempDir dir;
  zel_control::SetClockScale(5);
  auto* fed = new FedGraph();
  ASSERT_EQ(S_OK, fed->createGraphBuilder());
  ASSERT_EQ(S_OK, fed->addJavaSourceFilter(16, 8, 25.0f, 1));
  ASSERT_EQ(2, fed->renderSourceToFile((dir / "race.avi").wstring().c_str(), L"none", false, false));
  ASSERT_EQ(0, fed->startGraph());

  std::atomic<bool> stop{false};
  std::atomic<int> delivered{0};
  std::atomic<int> refused{0};
  std::atomic<int> other{0};
  std::thread feeder([&] {
    std::vector<BYTE> frame(16 * 8 * 4);
    while (!stop.load()) {
      for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<BYTE>(i + delivered.load());
      const HRESULT hr = fed->setSourceBuffer(frame.data(), frame.size());
      if (hr == kDelivered) {
        ++delivered;
      } else if (hr == E_FAIL) {
        ++refused;
      } else {
        ++other;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  auto waitFor = [](const std::atomic<int>& n, int atLeast) {
    for (int i = 0; i < 5000 && n.load() < atLeast; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return n.load() >= atLeast;
  };
  ASSERT_TRUE(waitFor(delivered, 10));

  // Another graph of the kind comes and goes: the feeding graph's source stays.
  {
    auto* passing = new FedGraph();
    ASSERT_EQ(S_OK, passing->createGraphBuilder());
    passing->teardown();
    delete passing;
  }
  const int before = delivered.load();
  EXPECT_TRUE(waitFor(delivered, before + 10));
  EXPECT_EQ(0, refused.load());

  // The feeding graph's own teardown ends the source: what follows is refused.
  fed->teardown();
  EXPECT_TRUE(waitFor(refused, 5));
  stop = true;
  feeder.join();
  EXPECT_EQ(0, other.load());
  EXPECT_EQ(nullptr, fed->builder());
  fed->teardown();  // releaseGraph, then releaseDS: the second teardown finds nothing to free
  delete fed;
  zel_control::ResetClock();
}

}  // namespace
