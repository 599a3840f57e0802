/*
 * Checks the exact text of the graph listing and when it is printed. The fixture's graph_ is
 * filled with named filters, then dumped with standard output captured at several debug levels,
 * both through the unconditional call and the one that depends on the level. The level is global,
 * so the test sets it back to 0.
 */
#include "graph/graph_dump.h"

#include <gtest/gtest.h>

#include "graph/debug.h"
#include "helper_fixture.h"
#include "support/temp_dir.h"

namespace {

using namespace helpers_test;
using zel_test::CaptureStdout;

class GraphDump : public HelperTest {};

TEST_F(GraphDump, ListsTheFiltersNewestFirstWithTheSinkRenamedAndTheNullRendererLeftOut) {
  // A paint-mode media graph, added source first; the graph manager lists the newest first.
  Add(MakeChainFilter(0, 1), L"C:\\films\\k\u00f6ln.avi");
  Add(MakeChainFilter(1, 1), L"AVI Decompressor");
  Add(MakeChainFilter(1, 1), L"Grabber");
  Add(MakeChainFilter(1, 0), L"Null Renderer");
  // Grabber appears as "zel Sink", the Null Renderer is dropped, and the o-umlaut becomes the two
  // UTF-8 bytes c3 b6.
  const std::string expected = "\nzel Sink\nAVI Decompressor\nC:\\films\\k\xc3\xb6ln.avi\n\n";

  struct Case {
    int level;
    bool always;  // DumpGraphFilters rather than DumpGraphIfDebug
    std::string printed;
  };
  const Case cases[] = {
      {1, false, expected}, {0, false, ""}, {-1, false, ""}, {0, true, expected}, {-1, true, expected},
  };
  for (const Case& c : cases) {
    SetDebugLevel(c.level);
    HRESULT hr = E_UNEXPECTED;
    const std::string out = CaptureStdout([&] {
      if (c.always) {
        hr = DumpGraphFilters(graph_);
      } else {
        DumpGraphIfDebug(graph_);
        // The conditional dump's result is not examined, so success is filled in for the shared
        // check.
        hr = S_OK;
      }
    });
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(out, c.printed) << "level " << c.level << (c.always ? " always" : " if debug");
  }
  SetDebugLevel(0);
}

TEST_F(GraphDump, AnEmptyGraphPrintsOnlyTheClosingLines) {
  EXPECT_EQ(CaptureStdout([&] { EXPECT_EQ(DumpGraphFilters(graph_), S_OK); }), "\n\n");
}

}  // namespace
