// wait_for.h — waiting in a test for a condition that another thread brings about, bounded in
// real time so that a fault fails the test instead of hanging it. Any thread.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace zel_test {

constexpr auto kPatience = std::chrono::seconds(20);

// Waits (real time, bounded) until done() holds.
inline bool WaitFor(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + kPatience;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace zel_test
