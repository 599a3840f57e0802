// clock.h — the platform's one clock, and the one lock every kernel-object wait uses.
//
// Platform-internal (any folder of platform/ may include "kernel/clock.h"; zel never does).
// Clock time is kept in 100 ns units and never goes backwards. It starts at the machine's
// monotonic time and runs in real time; control/clock.h can scale it (10 = ten times faster)
// or switch it to manual mode, where it moves only when a test advances it.
//
// Waiting: all kernel-object state (events, mutexes, semaphores, thread exit, and whatever
// another folder wants to wait on, e.g. a message queue) is changed under WaitLock(), followed by
// NotifyWaiters(). A waiter holds WaitLock() and calls WaitUntil with a predicate; it wakes on
// every notification and on every clock change (scale, mode, manual step) and re-checks. A timed
// wait ends only once the clock itself has reached the deadline, so in manual mode a time-out
// happens exactly when a step carries the clock past it.
//
// Lock order: WaitLock() is the innermost lock of the platform. Predicates run under it and must
// not block, take other platform locks, or read the clock through NowIn100ns (it takes the lock).
#pragma once

#include <windef.h>

#include <cstdint>
#include <functional>
#include <mutex>

namespace zel_platform {

constexpr int64_t kNoDeadline = INT64_MAX;
constexpr int64_t k100nsPerMs = 10000;

// The clock now, in 100 ns units.
int64_t NowIn100ns();
// The clock time dwMilliseconds from now; INFINITE gives kNoDeadline.
int64_t DeadlineAfterMs(DWORD milliseconds);
// The wall time now in 100 ns units since 1601-01-01 UTC (a FILETIME value). It is the real wall
// time when the process started, moved on by the clock since then.
int64_t WallTimeIn100ns();

// Blocks the calling thread for a duration of clock time.
void SleepFor(int64_t duration100ns);

// The lock under which waitable state changes and is checked.
std::mutex& WaitLock();
// Wakes every waiter to re-check its predicate. Call it after changing waitable state (with or
// without WaitLock() held; the change itself must have been made under it).
void NotifyWaiters();
// With `lock` holding WaitLock(): blocks until pred() is true (returns true) or the clock has
// reached `deadline` with pred() still false (returns false). pred is checked first, so a
// satisfied predicate wins over an expired deadline. kNoDeadline waits without a time-out;
// such a wait does not count as a sleeper.
bool WaitUntil(std::unique_lock<std::mutex>& lock, int64_t deadline, const std::function<bool()>& pred);

// ---- Clock control (used by control/clock.cpp) -----------------------------------------------

void ClockSetScale(double scale);
void ClockSetManual(bool manual);
// Moves the clock forward (any mode) and, before returning, lets every wait that is now due
// leave (bounded by a few seconds of real time, in case a woken thread cannot run).
void ClockAdvance(int64_t delta100ns);
// Threads blocked in a timed wait right now.
int ClockSleepers();
// Blocks (real time, at most timeoutMs) until at least n threads are in a timed wait.
bool ClockWaitForSleepers(int n, int64_t timeoutMs);
bool ClockIsManual();
double ClockScale();
// Back to real time at scale 1, continuing from the current clock time.
void ClockReset();

}  // namespace zel_platform
