// control/clock.cpp — the clock control surface, a thin layer over kernel/clock.h.
#include "control/clock.h"

#include "kernel/clock.h"

namespace zel_control {

void SetClockScale(double scale) { zel_platform::ClockSetScale(scale); }

double ClockScale() { return zel_platform::ClockScale(); }

void SetClockManual(bool manual) { zel_platform::ClockSetManual(manual); }

bool ClockIsManual() { return zel_platform::ClockIsManual(); }

// The clock underneath counts in units of 100 ns, so the step is scaled before it is handed on: 25
// ms becomes 250,000 units.
void AdvanceClockMs(int64_t ms) { zel_platform::ClockAdvance(ms * zel_platform::k100nsPerMs); }

// Integer division drops the unfinished millisecond: 259,999 units read as 25, and 26 shows only
// once 260,000 is reached.
int64_t ClockNowMs() { return zel_platform::NowIn100ns() / zel_platform::k100nsPerMs; }

int ClockSleepers() { return zel_platform::ClockSleepers(); }

bool WaitForClockSleepers(int n, int64_t timeoutMs) { return zel_platform::ClockWaitForSleepers(n, timeoutMs); }

uint64_t ClockWakeups() { return zel_platform::ClockWakeups(); }

void ResetClock() { zel_platform::ClockReset(); }

}  // namespace zel_control
