// clock_advisor.cpp — the platform clock as a reference clock with advises.
#include "dshow/filters/render/clock_advisor.h"

#include <algorithm>

#include "kernel/clock.h"

namespace zel_platform {

ClockAdvisor::~ClockAdvisor() {
  {
    std::lock_guard<std::mutex> lock(WaitLock());
    stop_ = true;
  }
  NotifyWaiters(this);
  if (worker_.joinable()) worker_.join();
}

HRESULT ClockAdvisor::GetTime(REFERENCE_TIME* pTime) {
  if (pTime == nullptr) return E_POINTER;
  const REFERENCE_TIME candidate = NowIn100ns() - lag_.load();
  // Never back: the largest time any caller has been given wins.
  REFERENCE_TIME last = lastTime_.load();
  while (candidate > last && !lastTime_.compare_exchange_weak(last, candidate)) {
  }
  *pTime = std::max(candidate, last);
  return S_OK;
}

void ClockAdvisor::SetLag(REFERENCE_TIME lag) {
  {
    std::lock_guard<std::mutex> lock(WaitLock());
    if (lag == lag_) return;
    lag_ = lag;
    ++generation_;  // the worker's deadlines move with it
  }
  NotifyWaiters(this);
}

REFERENCE_TIME ClockAdvisor::Lag() {
  return lag_.load();
}

HRESULT ClockAdvisor::AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, HANDLE hEvent,
                                 DWORD_PTR* pdwAdviseCookie) {
  if (pdwAdviseCookie == nullptr) return E_POINTER;
  *pdwAdviseCookie = 0;
  if (hEvent == nullptr) return E_INVALIDARG;
  // A time before the clock's origin can never come.
  if (baseTime + streamTime <= 0 || streamTime < 0) return E_INVALIDARG;
  // The sum is an absolute clock time: base 50,000,000 plus stream 10,000,000 is due at
  // 60,000,000, and period 0 marks it as one-shot.
  return Add(baseTime + streamTime, 0, hEvent, pdwAdviseCookie);
}

HRESULT ClockAdvisor::AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, HANDLE hSemaphore,
                                     DWORD_PTR* pdwAdviseCookie) {
  if (pdwAdviseCookie == nullptr) return E_POINTER;
  *pdwAdviseCookie = 0;
  if (hSemaphore == nullptr || startTime <= 0 || periodTime <= 0) return E_INVALIDARG;
  return Add(startTime, periodTime, hSemaphore, pdwAdviseCookie);
}

HRESULT ClockAdvisor::Add(REFERENCE_TIME due, REFERENCE_TIME period, HANDLE handle, DWORD_PTR* cookie) {
  {
    std::lock_guard<std::mutex> lock(WaitLock());
    if (stop_) return E_UNEXPECTED;
    *cookie = nextCookie_++;
    advises_.push_back({*cookie, due, period, handle});
    ++generation_;
    if (!worker_.joinable()) worker_ = std::thread([this] { WorkerLoop(); });
  }
  NotifyWaiters(this);
  return S_OK;
}

HRESULT ClockAdvisor::Unadvise(DWORD_PTR dwAdviseCookie) {
  std::lock_guard<std::mutex> fire(fireMutex_);
  bool found = false;
  {
    std::lock_guard<std::mutex> lock(WaitLock());
    auto it = std::find_if(advises_.begin(), advises_.end(), [&](const Advise& a) { return a.cookie == dwAdviseCookie; });
    if (it != advises_.end()) {
      advises_.erase(it);
      ++generation_;
      found = true;
    }
  }
  if (!found) return S_FALSE;
  NotifyWaiters(this);
  return S_OK;
}

size_t ClockAdvisor::PendingAdvises() {
  std::lock_guard<std::mutex> lock(WaitLock());
  return advises_.size();
}

void ClockAdvisor::WorkerLoop() {
  const void* self = this;  // every change of the advise list notifies under this key
  std::unique_lock<std::mutex> lock(WaitLock());
  while (!stop_) {
    int64_t next = kNoDeadline;
    for (const Advise& a : advises_) next = std::min<int64_t>(next, a.due);
    const unsigned long long seen = generation_;
    // The platform clock time at which this clock reaches `next`.
    const int64_t deadline = next == kNoDeadline ? kNoDeadline : next + lag_;
    const bool changed = WaitUntil(lock, deadline, &self, 1, [&] { return stop_ || generation_ != seen; });
    if (stop_) break;
    if (changed) continue;  // the list changed: look for the earliest advise again
    // The clock has reached `next`: signal outside WaitLock (SetEvent takes it), under
    // fireMutex_ so that an Unadvise in between is honoured.
    lock.unlock();
    {
      std::lock_guard<std::mutex> fire(fireMutex_);
      FireDue(next);
    }
    lock.lock();
  }
}

void ClockAdvisor::FireDue(REFERENCE_TIME reached) {
  std::vector<Advise> due;
  {
    std::lock_guard<std::mutex> lock(WaitLock());
    for (auto it = advises_.begin(); it != advises_.end();) {
      if (it->due > reached) {
        ++it;
        continue;
      }
      due.push_back(*it);
      // With due 100, period 30 and reached 170, due steps through 130 and 160 to 190: one signal
      // now, the next at 190. The copy in the local list was taken before this step.
      if (it->period > 0) {
        // A periodic advise that fell behind is signalled once, then keeps its rhythm.
        while (it->due <= reached) it->due += it->period;
        ++it;
      } else {
        it = advises_.erase(it);
      }
    }
    ++generation_;
  }
  for (const Advise& a : due) {
    if (a.period > 0) {
      ReleaseSemaphore(a.handle, 1, nullptr);
    } else {
      SetEvent(a.handle);
    }
  }
}

}  // namespace zel_platform
