// Events, waits over several objects, thread handles, critical sections, mutexes, semaphores.
// Nothing here depends on timing: blocking is shown with zero time-outs and probes from
// other threads, time-outs with the manual clock (clock_test.cpp).
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Closes a handle at the end of a scope.
struct Handle {
  // Takes ownership of h. A null handle from a failed create is accepted and skipped by the
  // destructor, so a test can wrap first and check afterwards.
  explicit Handle(HANDLE h) : h(h) {}
  ~Handle() {
    if (h) CloseHandle(h);
  }
  // A copy would close the same handle a second time, so copying is ruled out.
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  // Lets a Handle be passed straight to the Win32 calls; ownership stays with the object.
  operator HANDLE() const { return h; }
  HANDLE h;
};

TEST(KernelEvents, AutoResetReleasesOneWaitManualResetStaysSet) {
  Handle autoEvent(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  Handle manualEvent(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_NE(autoEvent.h, nullptr);
  ASSERT_NE(manualEvent.h, nullptr);

  // A zero time-out turns the wait into a probe that returns at once. It still has the side effect
  // of a wait: a successful probe resets an auto-reset event.
  EXPECT_EQ(WaitForSingleObject(autoEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_TRUE(SetEvent(autoEvent));
  EXPECT_EQ(WaitForSingleObject(autoEvent, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(autoEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "auto-reset consumed by the wait";

  EXPECT_TRUE(SetEvent(manualEvent));
  EXPECT_EQ(WaitForSingleObject(manualEvent, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manualEvent, 0), WAIT_OBJECT_0) << "manual-reset stays signalled";
  EXPECT_TRUE(ResetEvent(manualEvent));
  EXPECT_EQ(WaitForSingleObject(manualEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  // The second flag is the initial state, so this event is signalled without a SetEvent.
  Handle initiallySet(CreateEventA(nullptr, TRUE, TRUE, nullptr));
  EXPECT_EQ(WaitForSingleObject(initiallySet, 0), WAIT_OBJECT_0);
}

TEST(KernelEvents, SetEventWakesAnInfiniteWaitInAnotherThread) {
  Handle event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  // WAIT_OBJECT_0 is 0, so starting from WAIT_FAILED keeps a result that was never stored from
  // looking like success.
  std::atomic<DWORD> result{WAIT_FAILED};
  std::thread waiter([&] { result = WaitForSingleObject(event, INFINITE); });
  // It does not matter whether the waiter is already blocked. An auto-reset event stays set until
  // one wait takes it, so a SetEvent that comes first is not lost.
  SetEvent(event);
  waiter.join();
  EXPECT_EQ(result.load(), WAIT_OBJECT_0);
  // The waiter's successful wait has reset the event, so nothing is left for this one.
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(KernelEvents, NamedEventsAreSharedAndBadHandlesFail) {
  Handle first(CreateEventW(nullptr, TRUE, FALSE, L"zel-kernel-test-event"));
  // The Handle constructor makes no API call, so the last error is still the one CreateEventW
  // left. Success here also requires that the name was not in use before the test.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  Handle second(CreateEventW(nullptr, TRUE, FALSE, L"zel-kernel-test-event"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // Two handles with different values lead to one event: setting it through the first satisfies a
  // wait on the second.
  ASSERT_NE(first.h, second.h);
  SetEvent(first);
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);

  // Kept as a raw HANDLE because the test closes it itself; a Handle would close it again at the
  // end of the scope.
  HANDLE closed = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_TRUE(CloseHandle(closed));
  EXPECT_FALSE(CloseHandle(closed));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  EXPECT_FALSE(SetEvent(closed));
  EXPECT_EQ(WaitForSingleObject(closed, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(KernelWaits, WaitAnyReturnsLowestSignalledAndConsumesOnlyIt) {
  Handle a(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  Handle b(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  Handle c(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  const HANDLE all[] = {a, b, c};

  EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  // c is set before b so that the result tells index order from signalling order: b at index 1
  // must win although c came first.
  SetEvent(c);
  SetEvent(b);
  EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), WAIT_OBJECT_0 + 2) << "c was left signalled";
  EXPECT_EQ(WaitForMultipleObjects(3, all, FALSE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

TEST(KernelWaits, WaitAllNeedsEveryObjectAndTakesThemTogether) {
  Handle a(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  Handle b(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  const HANDLE both[] = {a, b};

  SetEvent(a);
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  // This probe succeeds only if the timed-out wait-all left a set. It also consumes a, which is
  // why a is set again below.
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0) << "a failed wait-all must not consume a";

  SetEvent(a);
  std::atomic<DWORD> result{WAIT_FAILED};
  std::thread waiter([&] { result = WaitForMultipleObjects(2, both, TRUE, INFINITE); });
  // a is already set, so b completes the pair. The waiter may start before or after this call,
  // since both events stay set until the wait-all takes them.
  SetEvent(b);
  waiter.join();
  EXPECT_EQ(result.load(), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(a, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(WaitForSingleObject(b, 0), static_cast<DWORD>(WAIT_TIMEOUT));

  // The same handle twice is refused as an invalid parameter even though the wait-all could
  // otherwise be evaluated. An empty list, tested next, fails as well.
  const HANDLE twice[] = {a, a};
  EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(WaitForMultipleObjects(0, both, FALSE, 0), WAIT_FAILED);
}

// Shared between a test and its ThreadBody, so it has to outlive the thread. The handle go is
// borrowed and still belongs to the test, and a seenId of 0 means the thread has not run yet.
struct ThreadArgs {
  HANDLE go;
  std::atomic<DWORD> seenId{0};
};

// Publishes its thread id before it blocks on go, so the id is in place by the time the thread
// handle is signalled. The return value becomes the thread's exit code.
DWORD WINAPI ThreadBody(LPVOID p) {
  auto* args = static_cast<ThreadArgs*>(p);
  args->seenId = GetCurrentThreadId();
  WaitForSingleObject(args->go, INFINITE);
  return 42;
}

TEST(KernelThreads, HandleIsSignalledAtExitWithTheExitCode) {
  // While go is unset the thread cannot leave ThreadBody, so the probe and the STILL_ACTIVE check
  // below do not race with its exit.
  Handle go(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ThreadArgs args;
  args.go = go;
  DWORD id = 0;
  Handle thread(CreateThread(nullptr, 0, ThreadBody, &args, 0, &id));
  ASSERT_NE(thread.h, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_NE(id, GetCurrentThreadId());
  EXPECT_EQ(GetThreadId(thread), id);
  EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_ABOVE_NORMAL));

  DWORD code = 0;
  EXPECT_EQ(WaitForSingleObject(thread, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));

  // From here the thread can return. The infinite wait that follows makes the reads of the exit
  // code and of seenId safe to compare.
  SetEvent(go);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  ASSERT_TRUE(GetExitCodeThread(thread, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_EQ(args.seenId.load(), id) << "lpThreadId is the id the thread itself sees";
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0) << "stays signalled";
}

TEST(KernelThreads, SuspendedThreadStartsOnResume) {
  // Set from the start, so ThreadBody's own wait returns at once and only the suspension holds the
  // thread back.
  Handle go(CreateEventW(nullptr, TRUE, TRUE, nullptr));
  ThreadArgs args;
  args.go = go;
  Handle thread(CreateThread(nullptr, 64 * 1024, ThreadBody, &args, CREATE_SUSPENDED, nullptr));
  ASSERT_NE(thread.h, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(args.seenId.load(), 0u);
  // ResumeThread returns the suspend count from before the call. CREATE_SUSPENDED starts it at 1,
  // so this single resume brings it to 0 and the thread runs.
  EXPECT_EQ(ResumeThread(thread), 1u);
  EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
  EXPECT_NE(args.seenId.load(), 0u);
}

TEST(KernelCriticalSection, RecursiveOwnershipExcludesOtherThreads) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  // Probes from a fresh thread because the owning thread would be let in again. A successful entry
  // is left in the same thread, and the join completes before got is read.
  auto tryFromOtherThread = [&] {
    BOOL got = FALSE;
    std::thread([&] {
      got = TryEnterCriticalSection(&cs);
      if (got) LeaveCriticalSection(&cs);
    }).join();
    return got;
  };

  EnterCriticalSection(&cs);
  EXPECT_TRUE(TryEnterCriticalSection(&cs)) << "the owner may enter again";
  // The section has been entered twice by now, so it takes both LeaveCriticalSection calls below
  // before another thread gets in.
  EXPECT_FALSE(tryFromOtherThread());
  LeaveCriticalSection(&cs);
  EXPECT_FALSE(tryFromOtherThread()) << "still held once";
  LeaveCriticalSection(&cs);
  EXPECT_TRUE(tryFromOtherThread());

  // Nested entries from several threads keep a plain counter exact.
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        EnterCriticalSection(&cs);
        EnterCriticalSection(&cs);
        // Reached at depth two. The counter is a plain long, so two threads in here at once could
        // lose an update and leave the total short of 4 * 20000 = 80000.
        ++counter;
        LeaveCriticalSection(&cs);
        LeaveCriticalSection(&cs);
      }
    });
  }
  // All threads must be done with cs before it is deleted below.
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 80000);
  DeleteCriticalSection(&cs);
}

TEST(KernelInterlocked, ReturnValuesFollowWin32) {
  // The value runs 5, 6, 5, 15, 1, 1, 7. Increment and decrement return the new value, the
  // exchange forms the old one. InterlockedCompareExchange takes the new value before the
  // comparand, so (7, 2) stores 7 only if v is 2.
  LONG volatile v = 5;
  EXPECT_EQ(InterlockedIncrement(&v), 6);
  EXPECT_EQ(InterlockedDecrement(&v), 5);
  EXPECT_EQ(InterlockedExchangeAdd(&v, 10), 5) << "returns the old value";
  EXPECT_EQ(InterlockedExchange(&v, 1), 15);
  EXPECT_EQ(InterlockedCompareExchange(&v, 7, 2), 1) << "no match: unchanged";
  EXPECT_EQ(v, 1);
  EXPECT_EQ(InterlockedCompareExchange(&v, 7, 1), 1);
  EXPECT_EQ(v, 7);
}

TEST(KernelMutexAndSemaphore, OwnershipAndCounts) {
  // Created already owned by this thread. The wait below adds a second level of ownership, so two
  // releases free the mutex and the third fails.
  Handle mutex(CreateMutexW(nullptr, TRUE, nullptr));
  EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0) << "the owner re-acquires";
  DWORD other = WAIT_FAILED;
  // Starts as TRUE so that the FALSE expected below must come from ReleaseMutex in the thread that
  // does not own the mutex.
  BOOL otherRelease = TRUE;
  std::thread([&] {
    other = WaitForSingleObject(mutex, 0);
    otherRelease = ReleaseMutex(mutex);
  }).join();
  EXPECT_EQ(other, static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_FALSE(otherRelease);
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_TRUE(ReleaseMutex(mutex));
  EXPECT_FALSE(ReleaseMutex(mutex));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
  std::thread([&] {
    other = WaitForSingleObject(mutex, 0);
    // Released before the thread ends; a thread that ends while owning a mutex leaves it
    // abandoned.
    ReleaseMutex(mutex);
  }).join();
  EXPECT_EQ(other, WAIT_OBJECT_0);

  // Starts at 1 with a maximum of 2. The first wait takes it to 0, releasing 2 then fills it and
  // reports the previous count 0, and one more would make 3 and is refused.
  Handle semaphore(CreateSemaphoreW(nullptr, 1, 2, nullptr));
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(semaphore, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  LONG previous = -1;
  EXPECT_TRUE(ReleaseSemaphore(semaphore, 2, &previous));
  EXPECT_EQ(previous, 0);
  EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
  EXPECT_EQ(CreateSemaphoreW(nullptr, 3, 2, nullptr), nullptr);
}

TEST(KernelErrors, LastErrorIsPerThread) {
  SetLastError(ERROR_ACCESS_DENIED);
  // Starts at 1 so that the 0 checked below is really what a new thread finds as its last error.
  DWORD seen = 1;
  std::thread([&] {
    seen = GetLastError();
    SetLastError(ERROR_FILE_NOT_FOUND);
  }).join();
  EXPECT_EQ(seen, 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

}  // namespace
