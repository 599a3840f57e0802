// com_test_support.h — helpers shared by the COM runtime tests: running a check on a thread
// of its own (apartment state is per thread), a fixture that initialises COM on the test
// thread, and a small object built on ComObject whose references a test can watch.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "com/com_object.h"
#include "control/com.h"

namespace com_test {

// Runs fn on a new thread and waits for it.
inline void OnFreshThread(const std::function<void()>& fn) {
  std::thread worker(fn);
  worker.join();
}

// COM initialised (single-threaded apartment) on the test thread for the test's duration.
class ComTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
  void TearDown() override { CoUninitialize(); }
};

// An object answering IPersist (and IUnknown), with its reference count readable.
class Probe : public zel_platform::ComObject<IPersist> {
 public:
  STDMETHODIMP GetClassID(CLSID* id) override {
    *id = GUID_NULL;
    return S_OK;
  }
  ULONG Refs() const { return RefCount(); }
};

}  // namespace com_test
