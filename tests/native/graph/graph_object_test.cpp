// The graph object's life as Java drives it: creation by kind, initialisation with its flags,
// the Running Object Table entry, and teardown.
#include <gtest/gtest.h>
#include <unistd.h>
#include <windows.h>

#include <memory>
#include <regex>
#include <string>

#include "control/com.h"
#include "support/java_graph.h"
#include "support/jvm.h"
#include "support/temp_dir.h"

namespace {

using zel_test::JavaGraph;

TEST(GraphObject, InitInstanceByKind) {
  struct Case {
    int kind;
    bool created;
  };
  const Case cases[] = {{0, true},  {1, true},  {2, true},   {3, true},  {4, true}, {5, true},
                        {6, true},  {23, true}, {7, false},  {22, false}, {24, false}, {-1, false}};
  for (const Case& c : cases) {
    JavaGraph g(c.kind);
    EXPECT_EQ(g.handle() != 0, c.created) << "kind " << c.kind;
    if (!c.created) continue;
    EXPECT_EQ(g.lastErrorCode(), -1) << "kind " << c.kind;
    EXPECT_EQ(g.nativeDevicePointer(0), -1) << "kind " << c.kind;
  }
}

TEST(GraphObject, VersionText) {
  auto v = static_cast<jstring>(zel_test::CallStaticObject("de/tavrino/zel/DSFiltergraph", "version",
                                                           "()Ljava/lang/String;"));
  EXPECT_EQ(zel_test::ToUtf8(v), "0_8_33");
}

// Initialises a graph with flags in dir and reports what it printed and whether the log exists.
struct InitOutcome {
  bool ok;
  bool printed;
  bool logCreated;
};

InitOutcome InitIn(const zel_test::TempDir& dir, JavaGraph& g, int flags) {
  std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  std::filesystem::remove(dir / "zel_log.txt");
  bool ok = false;
  std::string out = zel_test::CaptureStdout([&] { ok = g.initialize(flags); });
  bool log = std::filesystem::exists(dir / "zel_log.txt");
  std::filesystem::current_path(before);
  return {ok, out.find("graph initialized\n") != std::string::npos, log};
}

TEST(GraphObject, InitFlagsSetDebugLevelAndLog) {
  // The debug level is process-wide: each step sees the level the previous steps left.
  struct Step {
    int flags;
    bool printed;
    bool log;
  };
  const Step steps[] = {
      {0, false, false},   // level still -1: silent, no log
      {-1, false, false},  // negative words are not applied
      {1, true, false},    // debug on
      {0, true, false},    // not applied: the level stays 1
      {8, false, false},   // applied: bit 0 clear switches output off; bit 3 does nothing
      {17, true, true},    // debug and log
      {16, false, true},   // log only, and the output off again for every graph
  };
  zel_test::TempDir dir;
  for (const Step& s : steps) {
    JavaGraph g(0);
    InitOutcome o = InitIn(dir, g, s.flags);
    EXPECT_TRUE(o.ok) << "flags " << s.flags;
    EXPECT_EQ(o.printed, s.printed) << "flags " << s.flags;
    EXPECT_EQ(o.logCreated, s.log) << "flags " << s.flags;
    EXPECT_TRUE(g.release());  // stopping the graph is an operation the graph manager logs
    if (s.log) {
      EXPECT_FALSE(zel_test::ReadFile(dir / "zel_log.txt").empty()) << "flags " << s.flags;
    }
  }
}

TEST(GraphObject, ReleaseOfTheLastGraphUninitialisesComOnceMore) {
  DWORD me = GetCurrentThreadId();
  int base = zel_control::CoInitCount(me);
  JavaGraph a(0);
  JavaGraph b(0);
  ASSERT_TRUE(a.initialize(0));
  ASSERT_TRUE(b.initialize(0));
  EXPECT_EQ(zel_control::CoInitCount(me), base + 2);
  EXPECT_TRUE(a.release());  // one graph left: teardown's CoUninitialize only
  EXPECT_EQ(zel_control::CoInitCount(me), base + 1);
  a.dispose();  // its second teardown must not take the initialisation b still needs
  EXPECT_EQ(zel_control::CoInitCount(me), base + 1);
  CoInitialize(nullptr);  // hold one of our own so the extra CoUninitialize shows
  EXPECT_TRUE(b.release());  // the last graph: teardown's and the count's
  EXPECT_EQ(zel_control::CoInitCount(me), base);
  // A second teardown of the same graph, then the delete, are harmless.
  b.dispose();
  EXPECT_EQ(zel_control::CoInitCount(me), base);
}

TEST(GraphObject, OnlyTheLatestRotRegistrationIsRevocable) {
  JavaGraph a(0);
  JavaGraph b(0);
  ASSERT_TRUE(a.initialize(0));
  ASSERT_TRUE(b.initialize(0));
  size_t base = zel_control::RotEntries().size();
  ASSERT_TRUE(a.addToRot());
  ASSERT_TRUE(b.addToRot());
  std::vector<std::wstring> entries = zel_control::RotEntries();
  ASSERT_EQ(entries.size(), base + 2);
  const std::wregex form(L"!FilterGraph [0-9a-f]{16} pid [0-9a-f]{8}");
  EXPECT_TRUE(std::regex_match(entries[base], form));
  EXPECT_TRUE(std::regex_match(entries[base + 1], form));
  EXPECT_NE(entries[base], entries[base + 1]);
  wchar_t pid[16];
  swprintf(pid, 16, L" pid %08x", static_cast<unsigned>(getpid()));
  EXPECT_NE(entries[base].find(pid), std::wstring::npos);

  // Tearing down the first graph revokes the second's entry; the first's stays behind.
  std::wstring first = entries[base];
  a.release();
  entries = zel_control::RotEntries();
  ASSERT_EQ(entries.size(), base + 1);
  EXPECT_EQ(entries[base], first);
  b.release();
  EXPECT_EQ(zel_control::RotEntries().size(), base + 1);
}

TEST(GraphObject, NullHandleReleaseLeavesTheCountAlone) {
  DWORD me = GetCurrentThreadId();
  JavaGraph g(0);
  ASSERT_TRUE(g.initialize(0));
  int before = zel_control::CoInitCount(me);
  // A Java object whose native object is gone: release answers false and counts nothing.
  JavaGraph empty(7);
  EXPECT_FALSE(empty.release());
  EXPECT_EQ(zel_control::CoInitCount(me), before);
  EXPECT_TRUE(g.release());
}

}  // namespace
