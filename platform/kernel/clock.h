// clock.h — the platform's one clock, and the one lock every kernel-object wait uses.
//
// Platform-internal (any folder of platform/ may include "kernel/clock.h"; zel never does).
// Clock time is kept in 100 ns units and never goes backwards. It starts at the machine's
// monotonic time and runs in real time; control/clock.h can scale it (10 = ten times faster)
// or switch it to manual mode, where it moves only when a test advances it.
//
// Waiting: all kernel-object state (events, mutexes, semaphores, thread exit, and whatever
// another folder wants to wait on, e.g. a message queue) is changed under WaitLock(), followed by
// a notification. A waiter holds WaitLock() and calls WaitUntil with a predicate and, optionally,
// keys: the addresses of the objects its predicate reads. A waiter without keys wakes on every
// notification; a keyed waiter only on NotifyWaiters(key) for one of its keys, so setting one
// event wakes the threads waiting on that event rather than every waiting thread of the process.
// Every waiter also wakes on a clock change (scale, mode, manual step) and re-checks. A timed
// wait ends only once the clock itself has reached the deadline, so in manual mode a time-out
// happens exactly when a step carries the clock past it.
//
// Reading the clock (NowIn100ns and what calls it) takes no lock: the clock's parameters are
// published through a sequence counter and change only under WaitLock().
//
// Lock order: WaitLock() is the innermost lock of the platform (the wait list's own lock, inside
// clock.cpp, is taken inside it or alone). Predicates run under it and must not block or take
// other platform locks.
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
// Wakes the waiters without keys to re-check their predicates. Call it after changing waitable
// state (with or without WaitLock() held; the change itself must have been made under it).
void NotifyWaiters();
// Wakes the waiters keyed on `key` and those without keys. Call it after changing the state of
// the object at `key` (same rules as above).
void NotifyWaiters(const void* key);
// With `lock` holding WaitLock(): blocks until pred() is true (returns true) or the clock has
// reached `deadline` with pred() still false (returns false). pred is checked first, so a
// satisfied predicate wins over an expired deadline. kNoDeadline waits without a time-out;
// such a wait does not count as a sleeper.
bool WaitUntil(std::unique_lock<std::mutex>& lock, int64_t deadline, const std::function<bool()>& pred);
// The same, woken only by NotifyWaiters(k) for one of keys[0..keyCount) (and clock changes):
// pred must read nothing that changes without such a notification. keys must stay valid for the
// wait; null keys is the unkeyed wait above.
bool WaitUntil(std::unique_lock<std::mutex>& lock, int64_t deadline, const void* const* keys, size_t keyCount,
               const std::function<bool()>& pred);

// ---- Clock control (used by control/clock.cpp) -----------------------------------------------

void ClockSetScale(double scale);
void ClockSetManual(bool manual);
// Moves the clock forward (any mode) and, before returning, lets every wait that is now due
// leave (bounded by a few seconds of real time, in case a woken thread cannot run).
void ClockAdvance(int64_t delta100ns);
// Threads blocked in a timed wait right now.
int ClockSleepers();
// Wake-ups handed to waiting threads so far (one per waiter a notification reached).
uint64_t ClockWakeups();
// Blocks (real time, at most timeoutMs) until at least n threads are in a timed wait.
bool ClockWaitForSleepers(int n, int64_t timeoutMs);
bool ClockIsManual();
double ClockScale();
// Back to real time at scale 1, continuing from the current clock time.
void ClockReset();

}  // namespace zel_platform
