// stop_stress.h — runs a graph and stops it again, round after round, while its workers
// stream: the way a stop that waits for a worker, while the worker waits for a lock the stop
// holds, shows itself. The rounds run on a thread of their own; the test's thread watches
// them, and a round that does not end within the limit ends the whole process with the round
// named (a deadlocked graph cannot be torn down, so the suite must not wait on it).
//
// One call owns its thread; the callbacks run on that thread, which holds no COM apartment of
// its own but the multithreaded one it enters.
#pragma once

#include <dshow.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace zel_test {

// `rounds` times: Run, then `streaming` (which waits until the workers are at work, e.g. a
// sink has a new sample; false ends the rounds as failed), then Stop. True when every round
// ended; false when one failed. A round that hangs for longer than `limit` ends the process.
inline bool RunAndStopRounds(IMediaControl* control, int rounds, const std::function<bool()>& streaming,
                             std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
  struct Progress {
    std::mutex lock;
    std::condition_variable changed;
    int round = 0;       // the round under way
    bool done = false;
    bool ok = true;
  };
  auto progress = std::make_shared<Progress>();
  std::thread rounds_thread([=] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    bool ok = true;
    for (int i = 0; i < rounds && ok; ++i) {
      {
        std::lock_guard<std::mutex> hold(progress->lock);
        progress->round = i;
      }
      progress->changed.notify_all();
      ok = SUCCEEDED(control->Run()) && streaming();
      ok = SUCCEEDED(control->Stop()) && ok;
    }
    CoUninitialize();
    std::lock_guard<std::mutex> hold(progress->lock);
    progress->ok = ok;
    progress->done = true;
    progress->changed.notify_all();
  });
  std::unique_lock<std::mutex> hold(progress->lock);
  for (;;) {
    const int round = progress->round;
    if (progress->changed.wait_for(hold, limit, [&] { return progress->done || progress->round != round; })) {
      if (progress->done) break;
      continue;
    }
    std::fprintf(stderr, "round %d of %d of run and stop did not end within %lld ms: a stop hangs\n", round + 1,
                 rounds, static_cast<long long>(limit.count()));
    std::fflush(stderr);
    std::_Exit(1);
  }
  const bool ok = progress->ok;
  hold.unlock();
  rounds_thread.join();
  return ok;
}

}  // namespace zel_test
