// clock.cpp — the platform clock and the shared wait machinery (see clock.h).
//
// The clock's parameters are published through a sequence counter, so reading the time takes no
// lock; they change only under the WaitLock. Each waiting thread has its own record and
// condition variable in one list, so a notification wakes just the waiters it concerns instead
// of every waiting thread of the process. The state is created on first use and never
// destroyed: detached platform threads may still wait while the process exits.
#include "kernel/clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <set>
#include <thread>

namespace zel_platform {
namespace {

using Steady = std::chrono::steady_clock;

// 100 ns ticks between 1601-01-01 and 1970-01-01.
constexpr int64_t kFileTimeUnixEpoch = 116444736000000000LL;

int64_t SteadyNowIn100ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Steady::now().time_since_epoch()).count() / 100;
}

// One thread inside WaitUntil. Linked into ClockState's list while it waits.
struct Waiter {
  std::condition_variable cv;
  const void* const* keys = nullptr;  // null: woken by every notification
  size_t keyCount = 0;
  Waiter* prev = nullptr;
  Waiter* next = nullptr;

  // key null: a notification for waiters without keys.
  bool Wants(const void* key) const {
    if (keys == nullptr) return true;
    for (size_t i = 0; i < keyCount; ++i) {
      if (keys[i] == key) return true;
    }
    return false;
  }
};

struct ClockState {
  std::mutex mutex;  // the WaitLock
  // ClockAdvance and ClockWaitForSleepers waiting for the set of sleepers to change.
  std::condition_variable sleepersChanged;

  // The clock's parameters. Written only under `mutex`, between two increments of `seq` (odd
  // while a write is in progress); read anywhere by retrying until `seq` is even and unchanged.
  // In real/scaled mode clock = baseClock + (steady now - baseReal) * scale; in manual mode
  // clock = manualNow.
  std::atomic<uint64_t> seq{0};
  std::atomic<bool> manual{false};
  std::atomic<double> scale{1.0};
  std::atomic<int64_t> baseClock{0};
  std::atomic<int64_t> baseReal{0};
  std::atomic<int64_t> manualNow{0};

  // Guarded by mutex: deadlines of the timed waits in progress, one entry per waiting thread.
  std::multiset<int64_t> deadlines;

  // Guarded by listMutex, which is taken inside `mutex` or alone (a notification may come with
  // or without the WaitLock held): the waiters now blocked.
  std::mutex listMutex;
  Waiter* waiters = nullptr;
  std::atomic<uint64_t> wakeups{0};

  // Fixed at start: the wall time that corresponds to clock time startClock.
  int64_t startClock = 0;
  int64_t startWall = 0;

  ClockState() {
    const int64_t real = SteadyNowIn100ns();
    baseReal.store(real);
    baseClock.store(real);
    startClock = real;
    const auto wall = std::chrono::system_clock::now().time_since_epoch();
    startWall = std::chrono::duration_cast<std::chrono::nanoseconds>(wall).count() / 100 + kFileTimeUnixEpoch;
  }

  int64_t Now() const {
    for (;;) {
      const uint64_t before = seq.load(std::memory_order_acquire);
      if (before & 1) {
        std::this_thread::yield();
        continue;
      }
      const bool isManual = manual.load(std::memory_order_relaxed);
      const int64_t value = manualNow.load(std::memory_order_relaxed);
      const int64_t base = baseClock.load(std::memory_order_relaxed);
      const int64_t real = baseReal.load(std::memory_order_relaxed);
      const double factor = scale.load(std::memory_order_relaxed);
      // The real time is read inside the window too: a reading taken with old parameters after
      // a rebase would run ahead of the new ones, and the next reading would go back.
      const int64_t steadyNow = SteadyNowIn100ns();
      std::atomic_thread_fence(std::memory_order_acquire);
      if (seq.load(std::memory_order_relaxed) != before) continue;
      return Compute(isManual, value, base, real, factor, steadyNow);
    }
  }

  // Under mutex, where no write can be in progress (also inside Publish).
  int64_t NowLocked() const {
    return Compute(manual.load(std::memory_order_relaxed), manualNow.load(std::memory_order_relaxed),
                   baseClock.load(std::memory_order_relaxed), baseReal.load(std::memory_order_relaxed),
                   scale.load(std::memory_order_relaxed), SteadyNowIn100ns());
  }

  static int64_t Compute(bool isManual, int64_t value, int64_t base, int64_t real, double factor, int64_t steadyNow) {
    if (isManual) return value;
    const double elapsed = static_cast<double>(steadyNow - real);
    return base + static_cast<int64_t>(elapsed * factor);
  }

  // Under mutex: changes the parameters as one step for readers.
  template <typename Change>
  void Publish(Change change) {
    const uint64_t s = seq.load(std::memory_order_relaxed);
    seq.store(s + 1, std::memory_order_relaxed);
    // A full fence, not only a release one: the change reads the real time, and a reader that
    // reads it later must already see the odd count, else it could pass its check with the old
    // parameters and a later real time, running ahead of the rebased clock.
    std::atomic_thread_fence(std::memory_order_seq_cst);
    change();
    seq.store(s + 2, std::memory_order_release);
  }

  // Under mutex: makes the current clock time the base, so a change of scale or mode does not
  // jump. Call inside Publish.
  void RebaseLocked() {
    const int64_t now = NowLocked();
    baseClock.store(now, std::memory_order_relaxed);
    manualNow.store(now, std::memory_order_relaxed);
    baseReal.store(SteadyNowIn100ns(), std::memory_order_relaxed);
  }

  bool AnyDueLocked() const { return !deadlines.empty() && *deadlines.begin() <= NowLocked(); }

  void Link(Waiter* w) {
    std::lock_guard<std::mutex> lock(listMutex);
    w->next = waiters;
    if (waiters) waiters->prev = w;
    waiters = w;
  }

  void Unlink(Waiter* w) {
    std::lock_guard<std::mutex> lock(listMutex);
    if (w->prev) w->prev->next = w->next;
    else waiters = w->next;
    if (w->next) w->next->prev = w->prev;
    w->prev = w->next = nullptr;
  }

  // Waiters without keys hear every notification; keyed waiters only their keys' and the
  // clock's own changes (`everyone`), after which their deadlines must be re-computed.
  void Wake(const void* key, bool everyone) {
    std::lock_guard<std::mutex> lock(listMutex);
    for (Waiter* w = waiters; w; w = w->next) {
      if (everyone || w->Wants(key)) {
        w->cv.notify_one();
        wakeups.fetch_add(1, std::memory_order_relaxed);
      }
    }
  }
};

ClockState& State() {
  static ClockState* state = new ClockState();
  return *state;
}

}  // namespace

int64_t NowIn100ns() { return State().Now(); }

int64_t DeadlineAfterMs(DWORD milliseconds) {
  if (milliseconds == INFINITE) return kNoDeadline;
  return NowIn100ns() + static_cast<int64_t>(milliseconds) * k100nsPerMs;
}

int64_t WallTimeIn100ns() {
  ClockState& s = State();
  return s.startWall + (NowIn100ns() - s.startClock);
}

std::mutex& WaitLock() { return State().mutex; }

void NotifyWaiters() { State().Wake(nullptr, false); }

void NotifyWaiters(const void* key) {
  State().Wake(key, false);
}

bool WaitUntil(std::unique_lock<std::mutex>& lock, int64_t deadline, const std::function<bool()>& pred) {
  return WaitUntil(lock, deadline, nullptr, 0, pred);
}

bool WaitUntil(std::unique_lock<std::mutex>& lock, int64_t deadline, const void* const* keys, size_t keyCount,
               const std::function<bool()>& pred) {
  ClockState& s = State();
  if (pred()) return true;
  const bool timed = deadline != kNoDeadline;
  if (timed && s.NowLocked() >= deadline) return false;

  // Linked while the WaitLock is held, before the predicate is checked again: a change made
  // under the WaitLock after this point is followed by a notification that finds this record.
  Waiter self;
  self.keys = keys;
  self.keyCount = keys ? keyCount : 0;
  s.Link(&self);
  std::multiset<int64_t>::iterator entry;
  if (timed) {
    entry = s.deadlines.insert(deadline);
    s.sleepersChanged.notify_all();
  }
  bool satisfied = false;
  for (;;) {
    if (pred()) {
      satisfied = true;
      break;
    }
    if (!timed) {
      self.cv.wait(lock);
      continue;
    }
    const int64_t now = s.NowLocked();
    if (now >= deadline) break;
    if (s.manual.load(std::memory_order_relaxed)) {
      self.cv.wait(lock);
    } else {
      // Real time until the clock reaches the deadline at the current scale; capped so that a
      // far deadline is re-computed now and then rather than converted into an overflow.
      const double realNs = static_cast<double>(deadline - now) * 100.0 / s.scale.load(std::memory_order_relaxed);
      const double capNs = 3600.0 * 1e9;
      const auto wait = std::chrono::nanoseconds(static_cast<int64_t>(std::min(realNs, capNs)) + 1);
      self.cv.wait_for(lock, wait);
    }
  }
  s.Unlink(&self);
  if (timed) {
    s.deadlines.erase(entry);
    s.sleepersChanged.notify_all();
  }
  return satisfied;
}

void SleepFor(int64_t duration100ns) {
  if (duration100ns <= 0) {
    std::this_thread::yield();
    return;
  }
  std::unique_lock<std::mutex> lock(WaitLock());
  const int64_t deadline = State().NowLocked() + duration100ns;
  // Woken by nothing but the clock: no notification concerns a plain sleep.
  static const void* const kSleepKey = &kSleepKey;
  WaitUntil(lock, deadline, &kSleepKey, 1, [] { return false; });
}

void ClockSetScale(double scale) {
  if (!(scale > 0)) return;
  ClockState& s = State();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.Publish([&] {
      s.RebaseLocked();
      s.scale.store(scale, std::memory_order_relaxed);
    });
  }
  s.Wake(nullptr, true);
}

void ClockSetManual(bool manual) {
  ClockState& s = State();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.Publish([&] {
      s.RebaseLocked();
      s.manual.store(manual, std::memory_order_relaxed);
    });
  }
  s.Wake(nullptr, true);
}

void ClockAdvance(int64_t delta100ns) {
  if (delta100ns <= 0) return;
  ClockState& s = State();
  std::unique_lock<std::mutex> lock(s.mutex);
  s.Publish([&] {
    if (s.manual.load(std::memory_order_relaxed)) {
      s.manualNow.store(s.manualNow.load(std::memory_order_relaxed) + delta100ns, std::memory_order_relaxed);
    } else {
      s.baseClock.store(s.baseClock.load(std::memory_order_relaxed) + delta100ns, std::memory_order_relaxed);
    }
  });
  s.Wake(nullptr, true);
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

uint64_t ClockWakeups() { return State().wakeups.load(std::memory_order_relaxed); }

bool ClockIsManual() { return State().manual.load(); }

double ClockScale() { return State().scale.load(); }

void ClockReset() {
  ClockState& s = State();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.Publish([&] {
      s.RebaseLocked();
      s.manual.store(false, std::memory_order_relaxed);
      s.scale.store(1.0, std::memory_order_relaxed);
    });
  }
  s.Wake(nullptr, true);
}

}  // namespace zel_platform
