// The memory allocator: the protocol around Commit/Decommit, GetBuffer blocking on an empty
// pool until a sample comes back or the allocator is decommitted, and samples that forget
// their per-use properties when they return.
#include <thread>

#include "test_filters.h"

namespace {

using dsbase_test::ObservedAllocator;

// Exercises a memory allocator with a pool of two 100-byte buffers, checking its error codes, its
// blocking and the reset of its samples. The fixture sets the pool up uncommitted, so each test
// calls Commit before it expects a sample. Two tests take both samples and let a second thread
// block in GetBuffer, then free it by a Release or a Decommit. Teardown decommits, drops the last
// reference and compares the count of live objects with the one taken at the start, so a sample
// that is not released shows up there.
struct AllocatorFixture : ::testing::Test {
  void SetUp() override {
    baseline = CBaseObject::ObjectsActive();
    observed = new ObservedAllocator();
    alloc = observed;
    // A new object starts with a count of zero, so this is the only reference, and the Release in
    // TearDown must return 0.
    alloc->AddRef();
    // Two buffers of 100 bytes, alignment 1 and no prefix. The tests rely on both numbers: two
    // GetBuffer calls empty the pool, and byte 99 is the last one.
    ALLOCATOR_PROPERTIES want{2, 100, 1, 0};
    ALLOCATOR_PROPERTIES got{};
    ASSERT_EQ(alloc->SetProperties(&want, &got), S_OK);
    EXPECT_EQ(got.cBuffers, 2);
    EXPECT_EQ(got.cbBuffer, 100);
  }
  void TearDown() override {
    alloc->Decommit();
    EXPECT_EQ(alloc->Release(), 0u);
    EXPECT_EQ(CBaseObject::ObjectsActive(), baseline);  // allocator and samples are gone
  }
  // The same object as alloc, kept under its concrete type for AwaitWaiter. The reference is held
  // through alloc, so this pointer is not released.
  ObservedAllocator* observed = nullptr;
  IMemAllocator* alloc = nullptr;
  LONG baseline = 0;
};

TEST_F(AllocatorFixture, ProtocolErrors) {
  IMediaSample* s = nullptr;
  EXPECT_EQ(alloc->GetBuffer(&s, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
  EXPECT_EQ(s, nullptr);

  // An alignment of 3 is not a power of two and is refused, even though the pool is not yet
  // committed.
  ALLOCATOR_PROPERTIES bad{2, 100, 3, 0};
  ALLOCATOR_PROPERTIES got{};
  EXPECT_EQ(alloc->SetProperties(&bad, &got), VFW_E_BADALIGN);

  ASSERT_EQ(alloc->Commit(), S_OK);
  ALLOCATOR_PROPERTIES again{4, 100, 1, 0};
  EXPECT_EQ(alloc->SetProperties(&again, &got), VFW_E_ALREADY_COMMITTED);

  ASSERT_EQ(alloc->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
  ASSERT_EQ(alloc->Decommit(), S_OK);
  // A sample still out: the pool cannot be reshaped yet.
  EXPECT_EQ(alloc->SetProperties(&again, &got), VFW_E_BUFFERS_OUTSTANDING);
  // The last outstanding sample returns here, and the call refused above now succeeds with the
  // same arguments.
  s->Release();
  EXPECT_EQ(alloc->SetProperties(&again, &got), S_OK);
}

TEST_F(AllocatorFixture, GetBufferWaitsForAReleasedSample) {
  ASSERT_EQ(alloc->Commit(), S_OK);
  IMediaSample* a = nullptr;
  IMediaSample* b = nullptr;
  ASSERT_EQ(alloc->GetBuffer(&a, nullptr, nullptr, 0), S_OK);
  ASSERT_EQ(alloc->GetBuffer(&b, nullptr, nullptr, 0), S_OK);
  IMediaSample* none = nullptr;
  // With both samples out, AM_GBF_NOWAIT turns the wait into an immediate VFW_E_TIMEOUT.
  EXPECT_EQ(alloc->GetBuffer(&none, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);

  IMediaSample* got = nullptr;
  HRESULT hr = E_FAIL;
  // The thread writes hr and got, so they may be read only after join.
  std::thread waiter([&] { hr = alloc->GetBuffer(&got, nullptr, nullptr, 0); });
  // The waiter has to be blocked before the sample is released. Otherwise it could find a free
  // sample at once and the wait would go untested.
  ASSERT_TRUE(observed->AwaitWaiter());
  a->Release();  // the only way the waiter can get a sample
  waiter.join();
  EXPECT_EQ(hr, S_OK);
  // b is still out, so the sample handed over can only be a.
  EXPECT_EQ(got, a);
  got->Release();
  b->Release();
}

TEST_F(AllocatorFixture, DecommitReleasesAWaiter) {
  ASSERT_EQ(alloc->Commit(), S_OK);
  IMediaSample* a = nullptr;
  IMediaSample* b = nullptr;
  ASSERT_EQ(alloc->GetBuffer(&a, nullptr, nullptr, 0), S_OK);
  ASSERT_EQ(alloc->GetBuffer(&b, nullptr, nullptr, 0), S_OK);

  IMediaSample* got = nullptr;
  // Starts as success, so the failure checked below must come from GetBuffer itself.
  HRESULT hr = S_OK;
  std::thread waiter([&] { hr = alloc->GetBuffer(&got, nullptr, nullptr, 0); });
  ASSERT_TRUE(observed->AwaitWaiter());
  // Neither sample has been returned, so only the decommit can end the wait.
  ASSERT_EQ(alloc->Decommit(), S_OK);
  waiter.join();
  EXPECT_EQ(hr, VFW_E_NOT_COMMITTED);
  EXPECT_EQ(got, nullptr);

  // The outstanding samples still work and go back to the (now freed) pool.
  BYTE* data = nullptr;
  ASSERT_EQ(a->GetPointer(&data), S_OK);
  // Writes the last of the 100 bytes: the memory must stay valid while a sample is out, even after
  // Decommit.
  data[99] = 1;
  a->Release();
  b->Release();
  // Committed again, the pool hands out samples as before.
  ASSERT_EQ(alloc->Commit(), S_OK);
  ASSERT_EQ(alloc->GetBuffer(&a, nullptr, nullptr, 0), S_OK);
  a->Release();
}

TEST_F(AllocatorFixture, SamplesForgetTheirPropertiesOnReturn) {
  ASSERT_EQ(alloc->Commit(), S_OK);
  IMediaSample* s = nullptr;
  ASSERT_EQ(alloc->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
  EXPECT_EQ(s->GetSize(), 100);
  REFERENCE_TIME start = 10, stop = 20, t0 = 0, t1 = 0;
  EXPECT_EQ(s->GetTime(&t0, &t1), VFW_E_SAMPLE_TIME_NOT_SET);
  s->SetTime(&start, nullptr);
  EXPECT_EQ(s->GetTime(&t0, &t1), VFW_S_NO_STOP_TIME);
  // Without a stop time GetTime fills in start plus one: 10 gives 11.
  EXPECT_EQ(t1, 11);
  s->SetTime(&start, &stop);
  s->SetSyncPoint(TRUE);
  s->SetDiscontinuity(TRUE);
  // One byte more than the buffer holds is refused.
  EXPECT_EQ(s->SetActualDataLength(101), VFW_E_BUFFER_OVERFLOW);
  CMediaType type = dsbase_test::VideoType(MEDIASUBTYPE_RGB24);
  ASSERT_EQ(s->SetMediaType(&type), S_OK);
  AM_MEDIA_TYPE* back = nullptr;
  // GetMediaType hands out a copy that the caller owns, hence the DeleteMediaType below.
  ASSERT_EQ(s->GetMediaType(&back), S_OK);
  EXPECT_TRUE(back->subtype == MEDIASUBTYPE_RGB24);
  DeleteMediaType(back);

  IMediaSample2* s2 = nullptr;
  ASSERT_EQ(s->QueryInterface(IID_IMediaSample2, reinterpret_cast<void**>(&s2)), S_OK);
  AM_SAMPLE2_PROPERTIES props{};
  ASSERT_EQ(s2->GetProperties(sizeof(props), reinterpret_cast<BYTE*>(&props)), S_OK);
  EXPECT_EQ(props.tStart, 10);
  EXPECT_EQ(props.tStop, 20);
  EXPECT_TRUE(props.dwSampleFlags & AM_SAMPLE_SPLICEPOINT);
  EXPECT_TRUE(props.dwSampleFlags & AM_SAMPLE_TYPECHANGED);
  // This second reference must go first, or the Release of s below would not be the last and the
  // sample would stay out.
  s2->Release();

  s->Release();  // back to the pool
  ASSERT_EQ(alloc->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
  EXPECT_EQ(s->GetTime(&t0, &t1), VFW_E_SAMPLE_TIME_NOT_SET);
  EXPECT_EQ(s->IsSyncPoint(), S_FALSE);
  EXPECT_EQ(s->IsDiscontinuity(), S_FALSE);
  // S_FALSE means that no type is attached, so there is nothing to free this time.
  EXPECT_EQ(s->GetMediaType(&back), S_FALSE);
  s->Release();
}

}  // namespace
