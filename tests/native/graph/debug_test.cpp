/*
 * Runs the debug output functions with stdout captured and compares the exact bytes; the level is
 * shared state, so the first test must run before anything in the process sets it.
 */
#include "graph/debug.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace {

using zel_test::CaptureStdout;

TEST(DebugOutput, SilentUntilTheLevelIsOne) {
  // The level starts at -1: nothing is printed before a caller switches it on.
  EXPECT_EQ(GetDebugLevel(), -1);
  EXPECT_EQ(CaptureStdout([] { DebugLine("early"); }), "");
  SetDebugLevel(0);
  EXPECT_EQ(CaptureStdout([] { DebugLine("off"); }), "");
  SetDebugLevel(1);
  EXPECT_EQ(CaptureStdout([] { DebugLine("on"); }), "on\n");
  // Leaves 0, not the initial -1, so a repeat in the same process would fail the first check.
  SetDebugLevel(0);
}

TEST(DebugOutput, EachFunctionPrintsItsForm) {
  SetDebugLevel(1);
  struct Case {
    const char* name;
    void (*print)();
    const char* expected;
  };
  // Captureless lambdas convert to plain function pointers, so one table serves both loops. In the
  // UTF-8 row, U+20AC becomes the three bytes e2 82 ac.
  const Case cases[] = {
      {"DebugLine keeps %", [] { DebugLine("device %s 100%"); }, "device %s 100%\n"},
      {"DebugPrint formats", [] { DebugPrint("%d-%s", 7, "x"); }, "7-x"},
      {"DebugPrintW", [] { DebugPrintW(L"wide %s"); }, "wide %s"},
      {"DebugLineW as UTF-8", [] { DebugLineW(L"Kamera \u00e9\u20ac"); }, "Kamera \xc3\xa9\xe2\x82\xac\n"},
      {"DebugNamedLine", [] { DebugNamedLine("Video", "cam %d"); }, "Video: cam %d\n"},
      {"DebugNamedLineW", [] { DebugNamedLineW("Audio", L"mic"); }, "Audio: mic\n"},
      {"DebugPrintInt", [] { DebugPrintInt("n=%i", 5); }, "n=5"},
      {"DebugLineInt", [] { DebugLineInt("%i", 5); }, "5\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CaptureStdout(c.print), c.expected) << c.name;
  }
  SetDebugLevel(0);
  // Repeats every row at level 0, since each function must stay silent by itself.
  for (const Case& c : cases) {
    EXPECT_EQ(CaptureStdout(c.print), "") << c.name;
  }
}

}  // namespace
