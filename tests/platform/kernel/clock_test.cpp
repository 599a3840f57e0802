// The one clock: manual stepping decides when sleeps and wait time-outs end; the scale makes
// them shorter in real time; every time reading follows the clock.
#include <gtest/gtest.h>
#include <mmsystem.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "control/clock.h"

namespace {

// Steps or scales the clock through zel_control and checks that Sleep, WaitForSingleObject and the
// Win32 time calls all follow it. The manual tests block a second thread on the clock, wait until
// it is counted as a sleeper, advance the time and then join it. Clock settings outlast a test, so
// TearDown resets them and the next test does not start with a frozen or scaled clock.
class KernelClock : public testing::Test {
 protected:
  void TearDown() override { zel_control::ResetClock(); }
};

TEST_F(KernelClock, ManualSleepEndsExactlyWhenTheClockReachesItsDeadline) {
  zel_control::SetClockManual(true);
  std::atomic<bool> woke{false};
  std::thread sleeper([&] {
    Sleep(4000);
    woke = true;
  });
  // Without this wait the step could come before Sleep has fixed its deadline, which would then
  // count from the later time and lie beyond both steps.
  ASSERT_TRUE(zel_control::WaitForClockSleepers(1));

  zel_control::AdvanceClockMs(3999);
  EXPECT_FALSE(woke.load());
  EXPECT_EQ(zel_control::ClockSleepers(), 1) << "still asleep after 3999 ms";

  zel_control::AdvanceClockMs(1);
  // Read before join on purpose: the step must take the sleeper off the count before it returns.
  // The thread sets woke a little later, so that is checked only after join.
  EXPECT_EQ(zel_control::ClockSleepers(), 0) << "the step itself ended the sleep, not real time";
  sleeper.join();
  EXPECT_TRUE(woke.load());
}

TEST_F(KernelClock, ManualWaitTimesOutOnlyByAdvancingAndAnEventStillWins) {
  zel_control::SetClockManual(true);
  // Auto-reset and not signalled. The first wait times out without touching its state, so the same
  // event serves the second wait.
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);

  std::atomic<DWORD> result{WAIT_FAILED};
  std::thread waiter([&] { result = WaitForSingleObject(event, 1000); });
  ASSERT_TRUE(zel_control::WaitForClockSleepers(1));
  zel_control::AdvanceClockMs(999);
  EXPECT_EQ(zel_control::ClockSleepers(), 1);
  zel_control::AdvanceClockMs(1);
  EXPECT_EQ(zel_control::ClockSleepers(), 0);
  waiter.join();
  EXPECT_EQ(result.load(), static_cast<DWORD>(WAIT_TIMEOUT));

  std::thread signalled([&] { result = WaitForSingleObject(event, 1000); });
  ASSERT_TRUE(zel_control::WaitForClockSleepers(1));
  // The clock is not advanced here, so a time-out cannot end this wait.
  SetEvent(event);
  signalled.join();
  EXPECT_EQ(result.load(), WAIT_OBJECT_0) << "woken by the event with the clock standing still";
  CloseHandle(event);
}

TEST_F(KernelClock, TimeReadingsMoveWithManualSteps) {
  zel_control::SetClockManual(true);
  const ULONGLONG tick = GetTickCount64();
  const DWORD mm = timeGetTime();
  const int64_t controlNow = zel_control::ClockNowMs();
  LARGE_INTEGER counter, frequency;
  QueryPerformanceCounter(&counter);
  QueryPerformanceFrequency(&frequency);
  FILETIME wall;
  GetSystemTimeAsFileTime(&wall);

  zel_control::AdvanceClockMs(2500);

  EXPECT_EQ(GetTickCount64() - tick, 2500u);
  EXPECT_EQ(timeGetTime() - mm, 2500u);
  EXPECT_EQ(zel_control::ClockNowMs() - controlNow, 2500);
  LARGE_INTEGER counter2;
  QueryPerformanceCounter(&counter2);
  // 2.5 seconds in counter ticks, kept in integers: at 10,000,000 ticks a second, 25 * 10,000,000
  // / 10 = 25,000,000.
  EXPECT_EQ(counter2.QuadPart - counter.QuadPart, 25 * frequency.QuadPart / 10);
  FILETIME wall2;
  GetSystemTimeAsFileTime(&wall2);
  const auto asInt = [](const FILETIME& f) {
    // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    return (static_cast<int64_t>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
  };
  // FILETIME counts units of 100 ns, so 2500 ms * 10,000 = 25,000,000.
  EXPECT_EQ(asInt(wall2) - asInt(wall), 25000000);
}

TEST_F(KernelClock, ScaleMakesSleepShorterInRealTime) {
  zel_control::SetClockScale(100);
  // Real time comes from steady_clock and clock time from GetTickCount64, so the two can be
  // compared across one Sleep.
  const auto start = std::chrono::steady_clock::now();
  const ULONGLONG tick = GetTickCount64();
  Sleep(2000);
  const auto real = std::chrono::steady_clock::now() - start;
  EXPECT_GE(GetTickCount64() - tick, 2000u) << "the full 2 s passed in clock time";
  // 20 ms expected; anything well under the unscaled 2 s shows the scale applied.
  EXPECT_LT(real, std::chrono::milliseconds(1000));
}

TEST_F(KernelClock, SwitchingModesNeverMovesTheClockBack) {
  // Only the order of the readings is checked, because some real time passes between them while
  // the clock is not manual.
  const int64_t before = zel_control::ClockNowMs();
  zel_control::SetClockScale(50);
  zel_control::SetClockManual(true);
  const int64_t frozen = zel_control::ClockNowMs();
  EXPECT_GE(frozen, before);
  zel_control::ResetClock();
  EXPECT_GE(zel_control::ClockNowMs(), frozen);
  EXPECT_FALSE(zel_control::ClockIsManual());
  EXPECT_EQ(zel_control::ClockScale(), 1.0);
}

// Reading the clock takes no lock, so a reader racing a change of scale or mode must still see
// one consistent set of parameters: a torn read shows as a reading that goes back.
TEST_F(KernelClock, ReadingsNeverGoBackWhileScaleAndModeChange) {
  std::atomic<bool> done{false};
  std::atomic<int> backwards{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      LARGE_INTEGER last{};
      QueryPerformanceCounter(&last);
      while (!done.load()) {
        LARGE_INTEGER now;
        QueryPerformanceCounter(&now);
        if (now.QuadPart < last.QuadPart) backwards.fetch_add(1);
        last = now;
      }
    });
  }
  for (int round = 0; round < 2000; ++round) {
    zel_control::SetClockScale(round % 2 ? 0.25 : 40.0);
    zel_control::SetClockManual(round % 3 == 0);
    zel_control::AdvanceClockMs(round % 5);
  }
  done = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(backwards.load(), 0);
}

// A kernel object's change wakes the threads waiting on it, not every waiting thread of the
// process: with many graphs streaming, each sample's event would otherwise wake them all.
TEST_F(KernelClock, AnEventWakesOnlyTheThreadsWaitingOnIt) {
  zel_control::SetClockManual(true);
  constexpr int kWaiters = 8;
  HANDLE own[kWaiters];
  for (HANDLE& h : own) h = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  HANDLE noise = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<int> woke{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < kWaiters; ++i) {
    waiters.emplace_back([&, i] {
      // Timed, so the test can see them asleep; the clock never reaches the time-out.
      if (WaitForSingleObject(own[i], 3600 * 1000) == WAIT_OBJECT_0) woke.fetch_add(1);
    });
  }
  ASSERT_TRUE(zel_control::WaitForClockSleepers(kWaiters));

  const uint64_t before = zel_control::ClockWakeups();
  for (int i = 0; i < 1000; ++i) {
    SetEvent(noise);
    ResetEvent(noise);
  }
  EXPECT_EQ(zel_control::ClockWakeups() - before, 0u) << "nobody waits on the noise event";

  // Each waiter still hears its own event, and a wait on two objects hears either.
  for (int i = 0; i < kWaiters; ++i) SetEvent(own[i]);
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woke.load(), kWaiters);
  EXPECT_LE(zel_control::ClockWakeups() - before, static_cast<uint64_t>(kWaiters));

  HANDLE pair[2] = {own[0], noise};
  ResetEvent(noise);
  std::thread both([&] { EXPECT_EQ(WaitForMultipleObjects(2, pair, FALSE, 3600 * 1000), WAIT_OBJECT_0 + 1); });
  ASSERT_TRUE(zel_control::WaitForClockSleepers(1));
  SetEvent(noise);
  both.join();
  for (HANDLE h : own) CloseHandle(h);
  CloseHandle(noise);
}

TEST_F(KernelClock, SystemTimeRoundTripsThroughFileTime) {
  // The third field is the day of the week, which SystemTimeToFileTime ignores. It is 0 here, so
  // the 4 read back has to be worked out from the date.
  SYSTEMTIME st = {2024, 2, 0, 29, 23, 59, 58, 123};
  FILETIME ft;
  ASSERT_TRUE(SystemTimeToFileTime(&st, &ft));
  SYSTEMTIME back;
  ASSERT_TRUE(FileTimeToSystemTime(&ft, &back));
  EXPECT_EQ(back.wYear, 2024);
  EXPECT_EQ(back.wMonth, 2);
  EXPECT_EQ(back.wDay, 29);
  EXPECT_EQ(back.wDayOfWeek, 4) << "29 Feb 2024 was a Thursday";
  EXPECT_EQ(back.wHour, 23);
  EXPECT_EQ(back.wSecond, 58);
  EXPECT_EQ(back.wMilliseconds, 123);
  st.wYear = 2023;  // no 29 February
  EXPECT_FALSE(SystemTimeToFileTime(&st, &ft));
}

}  // namespace
