#pragma once

#include <gtest/gtest.h>

namespace zel_test {

template <typename Fn>
std::string CaptureStdout(Fn fn) {
  fflush(stdout);
  testing::internal::CaptureStdout();
  fn();
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

}  // namespace zel_test
