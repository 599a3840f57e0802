// clock_advisor.h — the reference clock that the audio renderer gives the graph: the
// platform's one clock seen as an IReferenceClock (GetTime, AdviseTime, AdvisePeriodic,
// Unadvise), so a graph with an audio renderer runs on the same time base as every Sleep and
// wait time-out of the platform, and a test that speeds the clock up speeds playback up.
//
// Owned by the filter that exposes IReferenceClock; the filter forwards the interface's methods
// here. Any thread may call any method.
//
// Threads and locks: one worker thread (started with the first advise, joined by the
// destructor) sleeps on the platform clock until the earliest advise is due and then signals
// it: an event once for AdviseTime, a semaphore every period for AdvisePeriodic.
// - advises_, generation_ and stop_ are guarded by the platform's WaitLock() (kernel/clock.h)
//   and every change notifies under the advisor's address, the key the worker's wait listens on;
//   so the worker can sleep on the clock with them as its wake-up condition.
// - fireMutex_ is held while due advises are signalled and by Unadvise, so once Unadvise has
//   returned its handle is never signalled again (the caller may close it). Order:
//   fireMutex_, then WaitLock(); SetEvent/ReleaseSemaphore are called without WaitLock().
//
// Following a device: SetLag makes the clock run that far behind the platform clock (an audio
// renderer playing to a device sets it from what the device has played). GetTime never goes
// back, so a lag that grows holds the clock still until the platform clock has caught up;
// advises are due when the lagging clock reaches them.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace zel_platform {

class ClockAdvisor {
 public:
  ClockAdvisor() = default;
  ~ClockAdvisor();
  ClockAdvisor(const ClockAdvisor&) = delete;
  ClockAdvisor& operator=(const ClockAdvisor&) = delete;

  // IReferenceClock semantics. Times are platform clock times in 100 ns units.
  HRESULT GetTime(REFERENCE_TIME* pTime);
  HRESULT AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HANDLE hEvent, DWORD_PTR* pdwAdviseCookie);
  HRESULT AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HANDLE hSemaphore,
                         DWORD_PTR* pdwAdviseCookie);
  HRESULT Unadvise(DWORD_PTR dwAdviseCookie);

  // Advises not yet fired or cancelled (periodic ones count until cancelled).
  size_t PendingAdvises();

  // How far the clock runs behind the platform clock (see the opening comment).
  void SetLag(REFERENCE_TIME lag);
  REFERENCE_TIME Lag();

 private:
  struct Advise {
    DWORD_PTR cookie;
    REFERENCE_TIME due;
    REFERENCE_TIME period;  // 0: a one-shot AdviseTime
    HANDLE handle;          // event (one-shot) or semaphore (periodic); not owned
  };

  HRESULT Add(REFERENCE_TIME due, REFERENCE_TIME period, HANDLE handle, DWORD_PTR* cookie);
  void WorkerLoop();
  // With fireMutex_ held: signals every advise due at `reached` and reschedules periodic ones.
  void FireDue(REFERENCE_TIME reached);

  std::mutex fireMutex_;
  std::thread worker_;              // started under WaitLock() by the first advise
  // Guarded by WaitLock().
  std::vector<Advise> advises_;
  unsigned long long generation_ = 0;  // bumped by every change of advises_
  DWORD_PTR nextCookie_ = 1;
  bool stop_ = false;
  // Written under WaitLock(), read by GetTime without it: every renderer asks the time for every
  // sample, so reading it takes no lock.
  std::atomic<REFERENCE_TIME> lag_{0};
  std::atomic<REFERENCE_TIME> lastTime_{0};  // the latest time GetTime gave
};

}  // namespace zel_platform
