// control/clock.h — driving the platform's one clock from a test or the demo.
//
// Every wait and time reading in the platform (Sleep, wait time-outs, tick counts, the
// performance counter, the wall time, the media reference clock) follows this clock. By default
// it runs in real time. A scale makes it run faster; manual mode stops it, and then only
// AdvanceClockMs moves it. Switching never makes the clock jump or run backwards.
//
// Deterministic stepping: wait until the threads under test are asleep (WaitForClockSleepers),
// then AdvanceClockMs. AdvanceClockMs returns once every timed wait that the step made due has
// woken up and left its wait, so what a test checks next is what the step caused.
//
// Any thread may call these. Implemented in platform/control/clock.cpp.
#pragma once

#include <cstdint>

#ifndef ZEL_CONTROL_API
#define ZEL_CONTROL_API __attribute__((visibility("default")))
#endif

namespace zel_control {

// 1 = real time, 10 = ten times faster. Values <= 0 are ignored. Leaves manual mode alone.
ZEL_CONTROL_API void SetClockScale(double scale);
ZEL_CONTROL_API double ClockScale();
// Manual mode: the clock stands still until AdvanceClockMs.
ZEL_CONTROL_API void SetClockManual(bool manual);
ZEL_CONTROL_API bool ClockIsManual();
// Moves the clock forward by ms (in any mode) and wakes whatever became due; returns after the
// waits that became due have left (bounded by a few seconds of real time).
ZEL_CONTROL_API void AdvanceClockMs(int64_t ms);
// The clock now, in milliseconds (the same value GetTickCount64 reads).
ZEL_CONTROL_API int64_t ClockNowMs();
// Threads blocked in a timed wait (Sleep, a wait with a time-out) right now.
ZEL_CONTROL_API int ClockSleepers();
// Blocks, for at most timeoutMs of real time, until at least n threads are in a timed wait;
// false on time-out.
ZEL_CONTROL_API bool WaitForClockSleepers(int n, int64_t timeoutMs = 10000);
// Wake-ups handed to waiting threads so far in the process (each notification counts once per
// waiter it wakes): a change of one kernel object should wake only the threads waiting on it.
ZEL_CONTROL_API uint64_t ClockWakeups();
// Back to real time at scale 1 (from the current clock time).
ZEL_CONTROL_API void ResetClock();

}  // namespace zel_control
