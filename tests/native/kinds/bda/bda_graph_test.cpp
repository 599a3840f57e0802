// The digital-TV graph from Java on a scripted broadcast: the channel scan with its callbacks
// (the platform clock stepped by hand, so no test waits in real time for guide data), tuning
// with the tuned service's picture arriving in fillBuffer, a network sink serving the tuned
// service to FFmpeg, and two graphs side by side.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "control/bda.h"
#include "control/clock.h"
#include "control/desktop.h"
#include "support/jvm.h"
#include "support/stream_client.h"
#include "support/wait_for.h"

namespace {

// Drives the Java-side graph through a recorder object and checks it from both ends: the callbacks
// and channel lists the recorder kept, and the tune requests that reached the scripted platform. A
// test loads a broadcast, sets up a graph, scans or tunes, then reads the results back. The
// broadcast, clock, interface switches and list of submitted tunes sit outside the fixture and are
// shared by the graphs, so SetUp and TearDown reset them, and table-driven tests call both by hand
// between rows. The scan tests run on a stopped clock that the fixture's scan helper moves
// forward, while the picture and sink tests poll until frames or clients arrive.
const char kScenarios[] = "de/tavrino/zel/testing/BdaScenarios";
const char kRecorderSig[] = "(IILjava/lang/String;Ljava/lang/String;)Lde/tavrino/zel/testing/BdaScenarios$Recorder;";

using zel_control::BroadcastService;
using zel_control::GuideEvent;
using zel_control::Multiplex;

// Copies a Java string array into UTF-8 strings; a null array gives an empty vector, so callers
// need no null check of their own.
std::vector<std::string> Strings(jobject array) {
  std::vector<std::string> out;
  JNIEnv* env = zel_test::Env();
  auto a = static_cast<jobjectArray>(array);
  const jsize n = a != nullptr ? env->GetArrayLength(a) : 0;
  for (jsize i = 0; i < n; ++i) {
    auto s = static_cast<jstring>(env->GetObjectArrayElement(a, i));
    out.push_back(zel_test::ToUtf8(s));
    // Native code called from C++ has no return to Java that would drop its local references, so a
    // long list would otherwise pile up one per element.
    env->DeleteLocalRef(s);
  }
  return out;
}


// Whether a 0xRRGGBB pixel (negative: none) is the service colour `want`, within what the
// codecs leave of it.
bool NearColour(int rgb, unsigned want) {
  // Must come before the shifts: the bits of -1 would read as white and could match a white
  // service colour.
  if (rgb < 0) return false;
  for (int shift : {0, 8, 16}) {
    // Each channel may be off by up to 12 either way: 0x80 against 0x8C differs by 12 and passes,
    // 0x80 against 0x8D differs by 13 and fails.
    if (std::abs(((rgb >> shift) & 0xFF) - static_cast<int>((want >> shift) & 0xFF)) > 12) return false;
  }
  return true;
}

// A service whose properties put "Description.ID" between a name and a provider.
BroadcastService Service(int sid, bool descriptionId = true) {
  // The order of the properties matters to the tests. A walk that comes back to a known service
  // keeps what stood before "Description.ID", here the name, and loses what follows, here the
  // provider. With descriptionId false the provider moves up to index 1.
  BroadcastService s;
  s.sid = sid;
  s.properties.push_back({L"Name", L"Service " + std::to_wstring(sid)});
  if (descriptionId) s.properties.push_back({L"Description.ID", L"1:2:" + std::to_wstring(sid)});
  s.properties.push_back({L"Provider", L"Zel Broadcasting"});
  return s;
}

// Fills the common fields and leaves ring, strength, network and the empty-answer count at the
// defaults of Multiplex; tests that need other values set them on the result before loading the
// broadcast.
Multiplex Mux(int frequency, std::vector<BroadcastService> services, int delayMs = 500,
              GuideEvent event = GuideEvent::ServiceChanged) {
  Multiplex m;
  m.frequencyKHz = frequency;
  m.services = std::move(services);
  m.eventDelayMs = delayMs;
  m.event = event;
  m.streamSeconds = 4;
  return m;
}

class BdaGraph : public testing::Test {
 protected:
  // Also called directly by tests that loop over cases, so it must give a full starting state and
  // not rely on a fresh fixture.
  void SetUp() override {
    zel_control::SetBdaCatalogue(zel_control::StandardBdaCatalogue());
    zel_control::SetTransportInfoSwitches({});
    zel_control::ClearSubmittedTunes();
  }
  // Closes the graphs while their broadcast is still loaded, and only then resets the clock and
  // clears the broadcast. Emptying graphs_ makes a second call harmless to the graphs: table tests
  // call this per row, and the framework calls it once more at the end.
  void TearDown() override {
    for (jobject g : graphs_) zel_test::CallStaticVoid(kScenarios, "close", "(Lde/tavrino/zel/testing/BdaScenarios$Recorder;)V", g);
    graphs_.clear();
    zel_control::ResetClock();
    zel_control::ClearBroadcast();
    zel_control::SetTransportInfoSwitches({});
  }

  // Answers the recorder without judging the set-up: a graph whose setupResult is not 0 is still
  // returned and still kept for closing, so callers check the result themselves.
  jobject Setup(int type = 0, const char* video = "none", const char* audio = "none") {
    jobject g = zel_test::CallStaticObject(kScenarios, "setup", kRecorderSig, type, 0, zel_test::NewString(video),
                                           zel_test::NewString(audio));
    if (g != nullptr) graphs_.push_back(g);
    return g;
  }

  // Scans on a Java thread while this thread steps the stopped clock by 500 ms whenever the
  // scan and every pending guide event are asleep on it. Answers the callbacks.
  std::vector<std::string> Scan(jobject graph, int waitSeconds, const std::vector<jint>& triples) {
    // The clock has to stop before the scan starts; otherwise the first wait for guide data could
    // begin on running time. It stays stopped after the scan until TearDown resets it.
    zel_control::SetClockManual(true);
    JNIEnv* env = zel_test::Env();
    jintArray array = env->NewIntArray(static_cast<jsize>(triples.size()));
    env->SetIntArrayRegion(array, 0, static_cast<jsize>(triples.size()), triples.data());
    zel_test::CallVoid(graph, "startScan", "(I[I)V", waitSeconds, array);
    auto scanning = [&] { return zel_test::CallBoolean(graph, "scanning", "()Z") == JNI_TRUE; };
    // At most 20000 steps of 500 ms, which is 10000 s of clock time; a scan still running after
    // that fails the expectation below.
    for (int step = 0; scanning() && step < 20000; ++step) {
      // Asleep: the scanning thread and each guide event still to come.
      for (;;) {
        // The count is read again after the wait because an event may be added or fire in between.
        // With one event pending, two sleepers are needed; if the count has moved by then, the
        // number waited for was stale and the round is repeated. Stepping too early could carry
        // the clock past a deadline before a thread had gone to sleep on it.
        const int pending = zel_control::PendingGuideEvents();
        if (zel_control::WaitForClockSleepers(1 + pending, 50) && zel_control::PendingGuideEvents() == pending) break;
        // A finished scan no longer sleeps on the clock, so the wait above would never see its
        // full number of sleepers.
        if (!scanning()) break;
      }
      if (!scanning()) break;
      // The event delays used in these tests are multiples of this step, so an event and a wait
      // limit fall in a known order: an event at 2500 ms fires on step 5, ahead of a 3 s limit on
      // step 6, while one at 3500 ms would need step 7.
      zel_control::AdvanceClockMs(500);
    }
    EXPECT_FALSE(scanning()) << "the scan did not end";
    // The recorder keeps its calls for the life of the graph, so a second scan on the same graph
    // would return the first one's calls as well.
    return Strings(zel_test::CallObject(graph, "calls", "()[Ljava/lang/String;"));
  }
  // A graph set up for frames on a multiplex at 506000 kHz of services 4 and 7 that streams for
  // `seconds`; null when the set-up failed.
  jobject SetupOnTwoServices(int seconds) {
    zel_control::Broadcast b;
    b.multiplexes.push_back(Mux(506000, {Service(4), Service(7)}));
    // Replaces the 4 seconds that Mux sets.
    b.multiplexes[0].streamSeconds = seconds;
    zel_control::LoadBroadcast(b);
    jobject graph = zel_test::CallStaticObject(kScenarios, "setupForFrames",
                                               "(I)Lde/tavrino/zel/testing/BdaScenarios$Recorder;", 0);
    if (graph == nullptr) return nullptr;
    // Kept before the result is checked, so a graph whose set-up failed is closed too.
    graphs_.push_back(graph);
    EXPECT_EQ(zel_test::CallInt(graph, "setupResult", "()I"), 0);
    return zel_test::CallInt(graph, "setupResult", "()I") == 0 ? graph : nullptr;
  }
  // One string per channel object, its properties joined by "|" in the order they were set, with
  // the ID first.
  std::vector<std::string> Channels(jobject graph) {
    return Strings(zel_test::CallObject(graph, "channels", "()[Ljava/lang/String;"));
  }

  // Graphs that TearDown still has to close. A test that closes one itself must take it out of
  // here.
  std::vector<jobject> graphs_;
};

TEST_F(BdaGraph, ScanWalksTheRingOfServicesAndReportsProgress) {
  zel_control::Broadcast b;
  // Three services in a ring give four channels: 1, 2, 3, and then 1 again, which is where the
  // walk notices that it has come round.
  b.multiplexes.push_back(Mux(474000, {Service(1), Service(2), Service(3)}));
  zel_control::LoadBroadcast(b);
  jobject graph = Setup();
  ASSERT_EQ(zel_test::CallInt(graph, "setupResult", "()I"), 0);
  // The zero frequency is skipped without a callback.
  const auto calls = Scan(graph, 3, {474000, 8, 0, 0, 8, 0});
  EXPECT_EQ(calls, (std::vector<std::string>{"scan:474000:0", "signal:100", "scan:-1:100"}));
  const auto channels = Channels(graph);
  ASSERT_EQ(channels.size(), 4u);
  EXPECT_EQ(channels[0], "ID=021,474000|Name=Service 1|Description.ID=1:2:1|Provider=Zel Broadcasting");
  EXPECT_EQ(channels[2], "ID=021,474000|Name=Service 3|Description.ID=1:2:3|Provider=Zel Broadcasting");
  // Back at the first service: what came before its "Description.ID" only.
  EXPECT_EQ(channels[3], "ID=021,474000|Name=Service 1");
  // The list was last cleared in SetUp, before the graph was built, so it is not limited to the
  // scan's requests; the last entry is the scan's.
  const auto tunes = zel_control::SubmittedTunes();
  ASSERT_GE(tunes.size(), 2u);
  EXPECT_EQ(tunes.back().frequency, 474000);
  EXPECT_EQ(tunes.back().bandwidth, 8);
  // A scan tunes to the whole multiplex, so its request names no service.
  EXPECT_EQ(tunes.back().sid, -1);
}

TEST_F(BdaGraph, ProgressAndStrengthOverThreeFrequencies) {
  zel_control::Broadcast b;
  for (int f : {474000, 482000, 490000}) {
    Multiplex m = Mux(f, {Service(f / 1000)});
    // Without a ring the walk ends after the single service, which gives one channel per multiplex
    // and not a repeat of the first.
    m.ring = false;
    m.strength = 16384;
    b.multiplexes.push_back(m);
  }
  // The frequency still gets its progress call, but its signal is reported as -1 and it adds no
  // channel, which leaves two of the three.
  b.multiplexes[2].network = false;
  zel_control::LoadBroadcast(b);
  jobject graph = Setup();
  // Progress is the share of frequencies already done, cut to a whole number: 0 of 3 is 0, 1 of 3
  // is 33, 2 of 3 is 66. The closing call carries -1 for the frequency and 100.
  const auto calls = Scan(graph, 2, {474000, 8, 0, 482000, 8, 0, 490000, 8, 0});
  // The strength is reported when it changes within a frequency's walk: once per frequency.
  EXPECT_EQ(calls, (std::vector<std::string>{"scan:474000:0", "signal:50", "scan:482000:33", "signal:50",
                                             "scan:490000:66", "signal:-1", "scan:-1:100"}));
  EXPECT_EQ(Channels(graph).size(), 2u);
}

TEST_F(BdaGraph, GuideDataMustComeWithinTheWaitLimit) {
  // The first two rows sit one clock step either side of the 3 s limit. The others fix which
  // events count as guide data, and that a limit of 0 finds nothing even when the event has no
  // delay.
  const struct {
    const char* what;
    int delayMs;
    GuideEvent event;
    int waitSeconds;
    bool found;
  } kCases[] = {
      {"service changed at 2.5 s, limit 3", 2500, GuideEvent::ServiceChanged, 3, true},
      {"service changed at 3.5 s, limit 3", 3500, GuideEvent::ServiceChanged, 3, false},
      {"a schedule entry changed", 500, GuideEvent::ScheduleEntryChanged, 3, true},
      {"guide data acquired alone", 500, GuideEvent::GuideDataAcquiredOnly, 3, false},
      {"no event at all", 500, GuideEvent::None, 3, false},
      {"wait limit 0", 0, GuideEvent::ServiceChanged, 0, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    // Each row needs its own broadcast and graph, and the fixture's hooks run by themselves only
    // around the whole test.
    TearDown();
    SetUp();
    zel_control::Broadcast b;
    b.multiplexes.push_back(Mux(474000, {Service(1), Service(2)}, c.delayMs, c.event));
    zel_control::LoadBroadcast(b);
    jobject graph = Setup();
    const auto calls = Scan(graph, c.waitSeconds, {474000, 8, 0});
    // Stops here when the list is short, as the next line reads its second entry. The first is the
    // progress call, the second the signal.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[1] == "signal:-1", !c.found);
    // Two services in a ring make three channels: 1, 2 and 1 again.
    EXPECT_EQ(Channels(graph).size(), c.found ? 3u : 0u);
  }
}

TEST_F(BdaGraph, TheWalkEndsAfterTwelveServices) {
  // Each row takes away one thing the walk needs to notice its end: the ring itself, the
  // "Description.ID", or a number inside it. The limit of twelve is then what stops it.
  const struct {
    const char* what;
    bool ring;
    bool descriptionId;
    int services;
    bool numeric;
  } kCases[] = {
      {"twenty services, no ring", false, true, 20, true},
      {"a ring of three without Description.ID", true, false, 3, true},
      {"a ring of three whose ids are not numbers", true, true, 3, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    std::vector<BroadcastService> services;
    for (int sid = 1; sid <= c.services; ++sid) {
      services.push_back(Service(sid, c.descriptionId));
      // Index 1 is "Description.ID" only when the service was made with one, which holds for the
      // one row that gets here.
      if (!c.numeric) services.back().properties[1].second = L"1:2:x" + std::to_wstring(sid);
    }
    Multiplex m = Mux(474000, services);
    m.ring = c.ring;
    zel_control::Broadcast b;
    b.multiplexes.push_back(m);
    zel_control::LoadBroadcast(b);
    jobject graph = Setup();
    Scan(graph, 2, {474000, 8, 0});
    const auto channels = Channels(graph);
    // In a ring of three, twelve objects are four full rounds, so the twelfth is service 3; in the
    // row of twenty it is service 12.
    ASSERT_EQ(channels.size(), 12u);
    // The twelfth object stops at its "Description.ID" where it has one.
    const std::string twelfth = c.services == 20 ? "Service 12" : "Service 3";
    // Without a "Description.ID" there is nothing to stop at, so the last object is complete and
    // keeps its provider.
    EXPECT_EQ(channels[11], c.descriptionId ? "ID=021,474000|Name=" + twelfth
                                            : "ID=021,474000|Name=" + twelfth + "|Provider=Zel Broadcasting");
  }
}

TEST_F(BdaGraph, EmptyNextProgramAnswersAreRetriedFiveTimes) {
  // The first request and five retries make six in all. With 5 empty answers the sixth brings the
  // service; with 6 every attempt is used up and no channel is found.
  for (int empty : {5, 6}) {
    SCOPED_TRACE(empty);
    TearDown();
    SetUp();
    Multiplex m = Mux(474000, {Service(1)});
    m.ring = false;
    m.emptyNextPrograms = empty;
    zel_control::Broadcast b;
    b.multiplexes.push_back(m);
    zel_control::LoadBroadcast(b);
    jobject graph = Setup();
    Scan(graph, 2, {474000, 8, 0});
    EXPECT_EQ(Channels(graph).size(), empty == 5 ? 1u : 0u);
  }
}

TEST_F(BdaGraph, WithoutAGuideDataInterfaceTheScanMakesNoJavaCall) {
  // Each pass switches off one of the three interfaces: a flag is false only in the pass whose
  // number it is compared with.
  for (int missing = 0; missing < 3; ++missing) {
    SCOPED_TRACE(missing);
    TearDown();
    SetUp();
    zel_control::Broadcast b;
    b.multiplexes.push_back(Mux(474000, {Service(1)}));
    zel_control::LoadBroadcast(b);
    jobject graph = Setup();
    ASSERT_EQ(zel_test::CallInt(graph, "setupResult", "()I"), 0);
    zel_control::TransportInfoSwitches off;
    off.guideData = missing != 0;
    off.connectionPoints = missing != 1;
    off.tuneRequestInfo = missing != 2;
    // Set after the graph is built, so the set-up runs with all interfaces present and the scan
    // alone meets the gap. SetUp puts the switches back for the next pass.
    zel_control::SetTransportInfoSwitches(off);
    zel_control::ClearSubmittedTunes();
    // Not even the closing "scan:-1:100" arrives, unlike a scan that merely finds nothing.
    EXPECT_TRUE(Scan(graph, 2, {474000, 8, 0}).empty());
    EXPECT_TRUE(Channels(graph).empty());
    EXPECT_TRUE(zel_control::SubmittedTunes().empty());
  }
}

TEST_F(BdaGraph, TheScanReadsWholeTriplesWithinTheArrayOnly) {
  zel_control::Broadcast b;
  b.multiplexes.push_back(Mux(474000, {Service(1)}));
  b.multiplexes[0].network = false;  // no guide data: nothing waits, the scan runs on this thread
  zel_control::LoadBroadcast(b);
  jobject graph = Setup();
  // The tests below pass this handle to the native scan directly, without the scanning thread that
  // startScan uses.
  const jlong chain = zel_test::CallLong(graph, "nativeDevicePointer", "(I)J", 0);
  ASSERT_NE(chain, -1);
  JNIEnv* env = zel_test::Env();
  // n is first cut to the array's length and then to whole triples: 9 on an array of 3 gives one
  // triple, 4 gives one, and -3 gives none, which leaves the closing call alone.
  const struct {
    const char* what;
    std::vector<jint> triples;
    jint n;
    std::vector<std::string> calls;
  } kCases[] = {
      // n past the array: the array's length counts, so the one triple is 0 % of it.
      {"n above the length", {474000, 8, 0}, 9, {"scan:474000:0", "signal:-1", "scan:-1:100"}},
      // A partial second triple is not read.
      {"a partial triple", {474000, 8, 0, 482000}, 4, {"scan:474000:0", "signal:-1", "scan:-1:100"}},
      {"negative n", {474000, 8, 0}, -3, {"scan:-1:100"}},
  };
  jobject list = zel_test::NewObject("java/util/ArrayList", "()V");
  // The recorder adds up the calls of all rows, so each row compares only what came after this
  // count.
  size_t seen = 0;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    jintArray array = env->NewIntArray(static_cast<jsize>(c.triples.size()));
    env->SetIntArrayRegion(array, 0, static_cast<jsize>(c.triples.size()), c.triples.data());
    EXPECT_EQ(zel_test::CallInt(graph, "getChannels", "(JILjava/lang/Object;[II)I", chain, 0, list, array, c.n), 0);
    const auto calls = Strings(zel_test::CallObject(graph, "calls", "()[Ljava/lang/String;"));
    // Guards the iterator arithmetic below, which needs seen to lie within the vector.
    ASSERT_GE(calls.size(), seen);
    EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<ptrdiff_t>(seen), calls.end()), c.calls);
    seen = calls.size();
  }
  // A null list or array scans nothing and calls nothing; a null chain answers -1.
  EXPECT_EQ(zel_test::CallInt(graph, "getChannels", "(JILjava/lang/Object;[II)I", chain, 0, nullptr,
                              env->NewIntArray(3), 3), 0);
  EXPECT_EQ(zel_test::CallInt(graph, "getChannels", "(JILjava/lang/Object;[II)I", jlong{-1}, 0, list,
                              env->NewIntArray(3), 3), -1);
  EXPECT_EQ(Strings(zel_test::CallObject(graph, "calls", "()[Ljava/lang/String;")).size(), seen);
}

TEST_F(BdaGraph, AfterTheGraphsTeardownNothingIsTunedOrScanned) {
  zel_control::Broadcast b;
  b.multiplexes.push_back(Mux(474000, {Service(1)}));
  zel_control::LoadBroadcast(b);
  jobject graph = Setup();
  // Read while the graph is alive, so that the calls after release go in with a handle that used
  // to be valid.
  const jlong chain = zel_test::CallLong(graph, "nativeDevicePointer", "(I)J", 0);
  ASSERT_TRUE(zel_test::CallBoolean(graph, "release", "()Z"));
  // Drops the requests made while the graph was being built and released; what the list holds at
  // the end can come only from the two calls below.
  zel_control::ClearSubmittedTunes();
  JNIEnv* env = zel_test::Env();
  jobject info = zel_test::NewObject("de/tavrino/zel/BDAChannelInfo", "(I)V", 0);
  EXPECT_FALSE(zel_test::CallBoolean(graph, "tuneToChannel", "(JLde/tavrino/zel/BDAChannelInfo;)Z", chain, info));
  jintArray array = env->NewIntArray(3);
  const jint triple[3] = {474000, 8, 0};
  env->SetIntArrayRegion(array, 0, 3, triple);
  jobject list = zel_test::NewObject("java/util/ArrayList", "()V");
  EXPECT_EQ(zel_test::CallInt(graph, "getChannels", "(JILjava/lang/Object;[II)I", chain, 0, list, array, 3), 0);
  // The scan answers 0 as a normal one would, but without its closing callback, so the empty list
  // is what shows that it did nothing.
  EXPECT_TRUE(Strings(zel_test::CallObject(graph, "calls", "()[Ljava/lang/String;")).empty());
  EXPECT_TRUE(zel_control::SubmittedTunes().empty());
}

// The other network types from Java: DVB-S scans and tunes by symbol rate; ATSC builds no
// request in the scan and has none to submit at its first frequency, and tunes by frequency.
TEST_F(BdaGraph, SatelliteAndAtscGraphsFromJava) {
  const struct {
    const char* what;
    int type;
    std::vector<std::string> calls;
    size_t channels;
    size_t scanTunes;  // requests the scan submitted
  } kCases[] = {
      {"DVB-S", 1, {"scan:474000:0", "signal:100", "scan:-1:100"}, 3, 1},
      // Nothing held at the first frequency: nothing to submit, nothing waited for.
      {"ATSC", 8, {"scan:474000:0", "scan:-1:100"}, 0, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TearDown();
    SetUp();
    zel_control::Broadcast b;
    b.multiplexes.push_back(Mux(474000, {Service(1), Service(2)}));
    zel_control::LoadBroadcast(b);
    jobject graph = Setup(c.type);
    ASSERT_EQ(zel_test::CallInt(graph, "setupResult", "()I"), 0);
    // Building the graph may submit requests of its own; clearing them lets the exact count and
    // the index 0 below refer to the scan.
    zel_control::ClearSubmittedTunes();
    // The second number of a triple depends on the network type: here it is the symbol rate in
    // thousands, so 27500 becomes 27500000, where the DVB-T scans pass a bandwidth.
    EXPECT_EQ(Scan(graph, 2, {474000, 27500, 0}), c.calls);
    EXPECT_EQ(Channels(graph).size(), c.channels);
    auto tunes = zel_control::SubmittedTunes();
    ASSERT_EQ(tunes.size(), c.scanTunes);
    if (c.type == 1) {
      EXPECT_EQ(tunes[0].frequency, 474000);
      EXPECT_EQ(tunes[0].symbolRate, 27500000);  // given in thousands
      EXPECT_EQ(tunes[0].sid, -1);
    }
    // Java's SID 2 is service 1; ATSC reads only the frequency, as the physical channel.
    zel_control::ClearSubmittedTunes();
    ASSERT_TRUE(zel_test::CallBoolean(graph, "tuneAs", "(IIII)Z", c.type, 474000, 2, 27500));
    tunes = zel_control::SubmittedTunes();
    ASSERT_EQ(tunes.size(), 1u);
    if (c.type == 1) {
      EXPECT_TRUE(tunes[0].dvb);
      EXPECT_EQ(tunes[0].frequency, 474000);
      EXPECT_EQ(tunes[0].sid, 1);
      EXPECT_EQ(tunes[0].symbolRate, 27500000);
    } else {
      EXPECT_TRUE(tunes[0].atsc);
      EXPECT_EQ(tunes[0].physicalChannel, 474000);
      EXPECT_EQ(tunes[0].channel, -1);
      EXPECT_EQ(tunes[0].minorChannel, 0);
    }
  }
}

TEST_F(BdaGraph, ADecoderNameThatBindsNothingFailsTheSetup) {
  jobject graph = Setup(0, "No Such Decoder", "none");
  // A failed set-up still yields a recorder, and the failure shows only in this result.
  EXPECT_EQ(zel_test::CallInt(graph, "setupResult", "()I"), -1);
}

TEST_F(BdaGraph, TuningShowsTheServicesPicture) {
  // Both tunes must find the multiplex still streaming, so it runs for 30 seconds.
  jobject graph = SetupOnTwoServices(30);
  ASSERT_NE(graph, nullptr);
  zel_test::CallInt(graph, "start", "()I");
  // The Java SID counts from 1: SID 5 is service 4.
  ASSERT_TRUE(zel_test::CallBoolean(graph, "tune", "(III)Z", 506000, 5, 8));
  const auto tunes = zel_control::SubmittedTunes();
  ASSERT_FALSE(tunes.empty());
  EXPECT_EQ(tunes.back().frequency, 506000);
  EXPECT_EQ(tunes.back().sid, 4);
  EXPECT_EQ(tunes.back().bandwidth, 8);
  // The first frames may still be the last picture before the tune: look until it shows.
  auto shows = [&](unsigned want) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int last = -1;
    while (std::chrono::steady_clock::now() < end) {
      // A negative answer means there is no pixel; NearColour refuses it and the loop asks again
      // until the deadline.
      last = zel_test::CallInt(graph, "centrePixel", "(J)I", jlong{2000});
      if (NearColour(last, want)) return true;
    }
    // If no frame ever came, last is still -1 and prints in hex as ffffffff.
    ADD_FAILURE() << "the last centre pixel was " << std::hex << last;
    return false;
  };
  EXPECT_TRUE(shows(zel_control::ServiceColour(4))) << std::hex << zel_control::ServiceColour(4);
  ASSERT_TRUE(zel_test::CallBoolean(graph, "tune", "(III)Z", 506000, 8, 8));
  EXPECT_TRUE(shows(zel_control::ServiceColour(7))) << std::hex << zel_control::ServiceColour(7);
  EXPECT_FALSE(zel_test::CallBoolean(graph, "tuneNull", "()Z"));
}

// Paint mode, the output a graph set up without flags has: the tuned service's picture is
// drawn into the component, and a second service's tune changes it.
TEST_F(BdaGraph, PaintModeDrawsTheTunedServiceIntoTheComponent) {
  ASSERT_TRUE(zel_test::CallStaticBoolean("de/tavrino/zel/DSFiltergraph", "loadAwt", "(Ljava/lang/String;)Z",
                                          zel_test::NewString(zel_test::LibDir() + "/libplatform_jawt.so")));
  zel_control::Broadcast b;
  b.multiplexes.push_back(Mux(506000, {Service(4), Service(7)}));
  b.multiplexes[0].streamSeconds = 30;
  zel_control::LoadBroadcast(b);
  jobject graph = Setup();
  ASSERT_EQ(zel_test::CallInt(graph, "setupResult", "()I"), 0);
  zel_test::CallVoid(graph, "setSize", "(II)V", 360, 288);
  zel_test::CallInt(graph, "start", "()I");
  ASSERT_TRUE(zel_test::CallBoolean(graph, "tune", "(III)Z", 506000, 5, 8));
  auto paint = [&] { zel_test::CallVoid(graph, "paint", "(Ljava/awt/Graphics;)V", nullptr); };
  // The surface list is read only after this first paint, as attaching is what creates the window.
  paint();  // attaches
  const auto surfaces = zel_control::JawtSurfaces();
  ASSERT_FALSE(surfaces.empty());
  const HWND window = surfaces.back().window;
  auto shows = [&](unsigned want) {
    int last = -1;
    const bool seen = zel_test::WaitFor([&] {
      paint();
      zel_control::Pixels px;
      // The size is checked before any pixel is read: until the window has taken the component's
      // 360 by 288, the point (180, 144) need not be its centre.
      if (!zel_control::WindowPixels(window, &px) || px.width != 360 || px.height != 288) return false;
      last = static_cast<int>(px.At(180, 144));
      // A point near the corner is tested with the centre, so a picture that covers only the
      // middle of the component does not pass.
      return NearColour(last, want) && NearColour(static_cast<int>(px.At(10, 10)), want);
    });
    if (!seen) ADD_FAILURE() << "the last centre pixel was " << std::hex << last;
    return seen;
  };
  EXPECT_TRUE(shows(zel_control::ServiceColour(4)));
  ASSERT_TRUE(zel_test::CallBoolean(graph, "tune", "(III)Z", 506000, 8, 8));
  EXPECT_TRUE(shows(zel_control::ServiceColour(7)));
}

// The tuned service served live: the sink takes the graph's video, the stream ends with the
// multiplex, and what a client got is a stream FFmpeg decodes.
TEST_F(BdaGraph, ANetworkSinkServesTheTunedService) {
  // A short multiplex, as the decoder returns when the stream ends.
  jobject graph = SetupOnTwoServices(4);
  ASSERT_NE(graph, nullptr);
  ASSERT_TRUE(zel_test::CallBoolean(graph, "tune", "(III)Z", 506000, 5, 8));
  const int port = zel_test::FreeLoopbackPort();
  ASSERT_GT(port, 0);
  // The multiplex is held at its start until the client is in.
  zel_control::SetClockManual(true);
  ASSERT_EQ(zel_test::CallStaticInt("de/tavrino/zel/testing/SinkScenarios", "networkSink",
                                    "(Lde/tavrino/zel/DSFiltergraph;IILjava/lang/String;I)I", graph, port, 5,
                                    nullptr, 0),
            0);
  auto clients = [&] {
    return zel_test::CallStaticInt("de/tavrino/zel/testing/SinkScenarios", "clientCount",
                                   "(Lde/tavrino/zel/DSFiltergraph;)I", graph);
  };
  EXPECT_EQ(clients(), 0);
  // Written by the decoder thread and read here only after the join, so it needs no lock.
  zel_test::DecodedStream got;
  std::thread decoder([&] { got = zel_test::DecodeStream("http://127.0.0.1:" + std::to_string(port) + "/"); });
  const bool joined = zel_test::WaitFor([&] { return clients() == 1; });
  // Runs whether or not the client joined: the decoder can finish only once the multiplex moves
  // on.
  zel_control::SetClockManual(false);
  zel_control::SetClockScale(4);
  decoder.join();
  // Checked after the join, because a failed ASSERT returns from the test, and destroying a thread
  // that is still joinable ends the process.
  ASSERT_TRUE(joined) << "FFmpeg never became a client";
  EXPECT_TRUE(got.opened);
  EXPECT_EQ(got.container, "asf");
  EXPECT_NE(got.codec, AV_CODEC_ID_NONE);
  EXPECT_GT(got.width, 0);
  EXPECT_GE(got.frames, 10);
  EXPECT_TRUE(zel_test::CallStaticBoolean("de/tavrino/zel/testing/SinkScenarios", "removeSink",
                                          "(Lde/tavrino/zel/DSFiltergraph;)Z", graph));
  // -1 stands for no server, as against 0 for a server without clients.
  EXPECT_EQ(clients(), -1) << "the server is gone";
}

TEST_F(BdaGraph, TearingDownOneGraphLeavesTheOthersTuneAndScan) {
  zel_control::Broadcast b;
  b.multiplexes.push_back(Mux(474000, {Service(1), Service(2)}));
  zel_control::LoadBroadcast(b);
  jobject first = Setup();
  jobject second = Setup();
  ASSERT_EQ(zel_test::CallInt(second, "setupResult", "()I"), 0);
  zel_test::CallStaticVoid(kScenarios, "close", "(Lde/tavrino/zel/testing/BdaScenarios$Recorder;)V", first);
  // The first graph is closed already; left in the list, it would be closed a second time in
  // TearDown.
  graphs_.erase(graphs_.begin());
  zel_control::ClearSubmittedTunes();
  EXPECT_TRUE(zel_test::CallBoolean(second, "tune", "(III)Z", 474000, 2, 8));
  ASSERT_EQ(zel_control::SubmittedTunes().size(), 1u);
  EXPECT_EQ(zel_control::SubmittedTunes()[0].sid, 1);
  Scan(second, 2, {474000, 8, 0});
  EXPECT_EQ(Channels(second).size(), 3u);
}

TEST_F(BdaGraph, ScanOfTheWholeChannelTable) {
  zel_control::Broadcast b;
  // The remainders are 86, 36 and 82, so none collides with service 5 and each multiplex is a ring
  // of two distinct services.
  for (int f : {474000, 618000, 858000}) b.multiplexes.push_back(Mux(f, {Service(f / 1000 % 97), Service(5)}));
  zel_control::LoadBroadcast(b);
  jobject graph = Setup();
  std::vector<jint> triples;
  for (int n = 0; n < 70; ++n) {
    // Entries 5 and 6 stand alone, 7 to 13 run from 184500 to 226500 in steps of 7000, and 21 to
    // 69 from 474000 to 858000 in steps of 8000. That makes 1 + 1 + 7 + 49 = 58 frequencies; the
    // other 12 entries are -1 and are passed over without a callback.
    const int f = n == 5 ? 174000 : n == 6 ? 177500 : n >= 7 && n <= 13 ? 184500 + 7000 * (n - 7)
                  : n >= 21 ? 474000 + 8000 * (n - 21) : -1;
    triples.insert(triples.end(), {f, 8, 0});
  }
  const auto start = std::chrono::steady_clock::now();
  const auto calls = Scan(graph, 1, triples);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  RecordProperty("wall_seconds", std::to_string(seconds));
  std::printf("70-frequency scan: %.2f s of wall time\n", seconds);
  // 58 frequencies are in the table, 3 of them on air: each found one ring of two services.
  EXPECT_EQ(Channels(graph).size(), 9u);
  int progress = 0, silent = 0;
  for (const auto& c : calls) {
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    progress += c.rfind("scan:", 0) == 0 ? 1 : 0;
    silent += c == "signal:-1" ? 1 : 0;
  }
  // One call per frequency and the closing one.
  EXPECT_EQ(progress, 58 + 1);
  // The 58 frequencies less the 3 on air.
  EXPECT_EQ(silent, 55);
  EXPECT_EQ(calls.back(), "scan:-1:100");
}

}  // namespace
