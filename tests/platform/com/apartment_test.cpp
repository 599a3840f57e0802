#include "com_test_support.h"

#include <vector>

namespace {

using com_test::OnFreshThread;
using zel_control::ComApartment;

enum Call { kSta, kMta, kOle, kUninit };

// countAfter is the thread's total once the call has returned, not the change that the call made.
struct Step {
  Call call;
  HRESULT expected;  // ignored for kUninit
  int countAfter;
};

HRESULT Perform(Call call) {
  switch (call) {
    case kSta: return CoInitialize(nullptr);
    case kMta: return CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    case kOle: return OleInitialize(nullptr);
    // CoUninitialize returns nothing, so S_OK only fills the return value; the table loop skips
    // comparing it.
    case kUninit: CoUninitialize(); return S_OK;
  }
  return E_FAIL;
}

// Each sequence runs on a thread of its own, which starts with COM uninitialised.
TEST(ApartmentTest, CountsPerThreadAndRefusesTheOtherMode) {
  // A refused call must not be paired with an uninitialise: after kSta (1) and a refused kMta
  // (still 1), one kUninit already reaches 0.
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"first call S_OK, repeats S_FALSE and counted",
       {{kSta, S_OK, 1}, {kSta, S_FALSE, 2}, {kOle, S_FALSE, 3}, {kUninit, 0, 2}, {kUninit, 0, 1}, {kUninit, 0, 0}}},
      {"multithreaded counts the same way", {{kMta, S_OK, 1}, {kMta, S_FALSE, 2}, {kUninit, 0, 1}}},
      {"other mode on an STA thread is refused and not counted",
       {{kSta, S_OK, 1}, {kMta, RPC_E_CHANGED_MODE, 1}, {kUninit, 0, 0}}},
      {"other mode on an MTA thread is refused and not counted",
       {{kMta, S_OK, 1}, {kSta, RPC_E_CHANGED_MODE, 1}, {kOle, RPC_E_CHANGED_MODE, 1}, {kUninit, 0, 0}}},
      {"extra uninitialise is harmless", {{kUninit, 0, 0}, {kSta, S_OK, 1}, {kUninit, 0, 0}, {kUninit, 0, 0}}},
      {"mode may change once the count is back to zero", {{kSta, S_OK, 1}, {kUninit, 0, 0}, {kMta, S_OK, 1}, {kUninit, 0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OnFreshThread([&] {
      const DWORD self = GetCurrentThreadId();
      for (size_t i = 0; i < c.steps.size(); ++i) {
        const Step& step = c.steps[i];
        HRESULT hr = Perform(step.call);
        if (step.call != kUninit) {
          EXPECT_EQ(step.expected, hr) << "step " << i;
        }
        EXPECT_EQ(step.countAfter, zel_control::CoInitCount(self)) << "step " << i;
      }
    });
  }
}

TEST(ApartmentTest, ReportsModeAndKeepsThreadsApart) {
  DWORD staThread = 0, mtaThread = 0;
  OnFreshThread([&] {
    staThread = GetCurrentThreadId();
    EXPECT_EQ(S_OK, CoInitialize(nullptr));
    EXPECT_EQ(ComApartment::kSingleThreaded, zel_control::ComApartmentOf(staThread));
    // The inner thread runs while the outer one still holds its initialisation, so two different
    // modes exist side by side.
    OnFreshThread([&] {
      mtaThread = GetCurrentThreadId();
      // A second thread starts on its own count, in whatever mode it asks for.
      EXPECT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
      EXPECT_EQ(ComApartment::kMultiThreaded, zel_control::ComApartmentOf(mtaThread));
      EXPECT_EQ(1, zel_control::CoInitCount(staThread));
      CoUninitialize();
    });
    CoUninitialize();
    EXPECT_EQ(ComApartment::kNone, zel_control::ComApartmentOf(staThread));
  });
  // The count is looked up by id, so it can be read after the thread has ended.
  EXPECT_EQ(0, zel_control::CoInitCount(mtaThread));
  // A finished thread keeps the count it left, so a missing CoUninitialize is visible.
  DWORD leaky = 0;
  OnFreshThread([&] {
    leaky = GetCurrentThreadId();
    CoInitialize(nullptr);
  });
  EXPECT_EQ(1, zel_control::CoInitCount(leaky));
}

// Graphs start and end threads all the time: one that balanced its calls leaves nothing behind,
// while one that left COM initialised stays on record (above).
TEST(ApartmentTest, AThreadThatEndsBalancedLeavesNoRecord) {
  OnFreshThread([] {});  // whatever the first threads of the binary leave, settled before counting
  const size_t before = zel_control::ComThreadRecords();
  for (int i = 0; i < 100; ++i) {
    OnFreshThread([before] {
      EXPECT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
      EXPECT_EQ(before + 1, zel_control::ComThreadRecords());  // counted while it lives
      CoUninitialize();
    });
  }
  EXPECT_EQ(before, zel_control::ComThreadRecords());
}

TEST(ApartmentTest, ForcedResultsAnswerWithoutInitialising) {
  OnFreshThread([] {
    const DWORD self = GetCurrentThreadId();
    zel_control::FailNextCoInitialize(RPC_E_CHANGED_MODE);
    EXPECT_EQ(RPC_E_CHANGED_MODE, CoInitialize(nullptr));
    EXPECT_EQ(0, zel_control::CoInitCount(self));
    EXPECT_EQ(S_OK, CoInitialize(nullptr)) << "the switch covers one call only";
    CoUninitialize();

    // The two forced failures are used up by CoInitializeEx and OleInitialize together, so they
    // share one counter. The third call returns S_OK rather than S_FALSE, which shows that the
    // failures added nothing to the count.
    zel_control::ForceCoInitializeResult(E_FAIL, 2);
    EXPECT_EQ(E_FAIL, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    EXPECT_EQ(E_FAIL, OleInitialize(nullptr));
    EXPECT_EQ(0, zel_control::CoInitCount(self));
    EXPECT_EQ(S_OK, CoInitialize(nullptr));
    CoUninitialize();

    // The second call replaces the five pending failures instead of adding to them.
    zel_control::ForceCoInitializeResult(E_FAIL, 5);
    zel_control::ForceCoInitializeResult(E_FAIL, 0);  // cleared
    EXPECT_EQ(S_OK, CoInitialize(nullptr));
    CoUninitialize();
  });
}

TEST(ApartmentTest, RejectsReservedArgument) {
  OnFreshThread([] {
    int reserved = 0;
    // The first argument must be null; the refusal leaves the thread's count at 0.
    EXPECT_EQ(E_INVALIDARG, CoInitializeEx(&reserved, COINIT_APARTMENTTHREADED));
    EXPECT_EQ(0, zel_control::CoInitCount(GetCurrentThreadId()));
  });
}

}  // namespace
