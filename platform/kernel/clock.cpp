// clock.cpp — the platform clock and the shared wait machinery (see clock.h).
//
// All state lives in one ClockState, guarded by its mutex (the WaitLock). The state is created
// on first use and never destroyed: detached platform threads may still wait while the process
// exits.
#include "kernel/clock.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <set>
#include <thread>

namespace zel_platform {
namespace {

using Steady = std::chrono::steady_clock;

// 100 ns ticks between 1601-01-01 and 1970-01-01.
constexpr int64_t kFileTimeUnixEpoch = 116444736000000000LL;

int64_t SteadyIn100ns(Steady::time_point t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count() / 100;
}

struct ClockState {
  std::mutex mutex;
  // Waiters on kernel-object state and the clock.
  std::condition_variable changed;
  // ClockAdvance and ClockWaitForSleepers waiting for the set of sleepers to change.
  std::condition_variable sleepersChanged;

  // Guarded by mutex. In real/scaled mode clock = baseClock + (steady now - baseReal) * scale;
  // in manual mode clock = manualNow.
  bool manual = false;
  double scale = 1.0;
  int64_t baseClock = 0;
  Steady::time_point baseReal;
  int64_t manualNow = 0;
  // Deadlines of the timed waits in progress, one entry per waiting thread.
  std::multiset<int64_t> deadlines;

  // Fixed at start: the wall time that corresponds to clock time startClock.
  int64_t startClock = 0;
  int64_t startWall = 0;

  ClockState() {
    baseReal = Steady::now();
    baseClock = SteadyIn100ns(baseReal);
    startClock = baseClock;
    const auto wall = std::chrono::system_clock::now().time_since_epoch();
    startWall = std::chrono::duration_cast<std::chrono::nanoseconds>(wall).count() / 100 + kFileTimeUnixEpoch;
  }

  int64_t NowLocked() const {
    if (manual) return manualNow;
    const double elapsed = static_cast<double>(SteadyIn100ns(Steady::now()) - SteadyIn100ns(baseReal));
    return baseClock + static_cast<int64_t>(elapsed * scale);
  }

  // Makes the current clock time the base, so a change of scale or mode does not jump.
  void RebaseLocked() {
    const int64_t now = NowLocked();
    baseClock = now;
    manualNow = now;
    baseReal = Steady::now();
  }

  bool AnyDueLocked() const { return !deadlines.empty() && *deadlines.begin() <= NowLocked(); }
};

ClockState& State() {
  static ClockState* state = new ClockState();
  return *state;
}

}  // namespace

int64_t NowIn100ns() {
  ClockState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.NowLocked();
}

int64_t DeadlineAfterMs(DWORD milliseconds) {
  if (milliseconds == INFINITE) return kNoDeadline;
  return NowIn100ns() + static_cast<int64_t>(milliseconds) * k100nsPerMs;
}

int64_t WallTimeIn100ns() {
  ClockState& s = State();
  return s.startWall + (NowIn100ns() - s.startClock);
}

std::mutex& WaitLock() { return State().mutex; }

void NotifyWaiters() { State().changed.notify_all(); }

bool WaitUntil(std::unique_lock<std::mutex>& lock, int64_t deadline, const std::function<bool()>& pred) {
  ClockState& s = State();
  if (pred()) return true;
  if (deadline == kNoDeadline) {
    s.changed.wait(lock, pred);
    return true;
  }
  if (s.NowLocked() >= deadline) return false;

  auto entry = s.deadlines.insert(deadline);
  s.sleepersChanged.notify_all();
  bool satisfied = false;
  for (;;) {
    if (pred()) {
      satisfied = true;
      break;
    }
    const int64_t now = s.NowLocked();
    if (now >= deadline) break;
    if (s.manual) {
      s.changed.wait(lock);
    } else {
      // Real time until the clock reaches the deadline at the current scale; capped so that a
      // far deadline is re-computed now and then rather than converted into an overflow.
      const double realNs = static_cast<double>(deadline - now) * 100.0 / s.scale;
      const double capNs = 3600.0 * 1e9;
      const auto wait = std::chrono::nanoseconds(static_cast<int64_t>(std::min(realNs, capNs)) + 1);
      s.changed.wait_for(lock, wait);
    }
  }
  s.deadlines.erase(entry);
  s.sleepersChanged.notify_all();
  return satisfied;
}

void SleepFor(int64_t duration100ns) {
  if (duration100ns <= 0) {
    std::this_thread::yield();
    return;
  }
  std::unique_lock<std::mutex> lock(WaitLock());
  const int64_t deadline = State().NowLocked() + duration100ns;
  WaitUntil(lock, deadline, [] { return false; });
}

void ClockSetScale(double scale) {
  if (!(scale > 0)) return;
  ClockState& s = State();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.RebaseLocked();
    s.scale = scale;
  }
  s.changed.notify_all();
}

void ClockSetManual(bool manual) {
  ClockState& s = State();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.RebaseLocked();
    s.manual = manual;
  }
  s.changed.notify_all();
}

void ClockAdvance(int64_t delta100ns) {
  if (delta100ns <= 0) return;
  ClockState& s = State();
  std::unique_lock<std::mutex> lock(s.mutex);
  if (s.manual) {
    s.manualNow += delta100ns;
  } else {
    s.baseClock += delta100ns;
  }
  s.changed.notify_all();
  s.sleepersChanged.wait_for(lock, std::chrono::seconds(5), [&] { return !s.AnyDueLocked(); });
}

int ClockSleepers() {
  ClockState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return static_cast<int>(s.deadlines.size());
}

bool ClockWaitForSleepers(int n, int64_t timeoutMs) {
  ClockState& s = State();
  std::unique_lock<std::mutex> lock(s.mutex);
  return s.sleepersChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [&] { return static_cast<int>(s.deadlines.size()) >= n; });
}

bool ClockIsManual() {
  ClockState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.manual;
}

double ClockScale() {
  ClockState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.scale;
}

void ClockReset() {
  ClockState& s = State();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.RebaseLocked();
    s.manual = false;
    s.scale = 1.0;
  }
  s.changed.notify_all();
}

}  // namespace zel_platform
