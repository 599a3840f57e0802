// CSource/CSourceStream: the worker runs while paused or running, FillBuffer's S_FALSE ends
// the stream downstream, and Stop always gets the worker back, also when it is blocked on a
// full allocator; repeated start and stop leave no thread or object behind.
#include <atomic>

#include "test_filters.h"

namespace {

using dsbase_test::Held;
using dsbase_test::SinkFilter;
using dsbase_test::VideoType;

class CountingSource : public CSource {
 public:
  class Stream : public CSourceStream {
   public:
    Stream(HRESULT* phr, CountingSource* owner) : CSourceStream(NAME("counting out"), phr, owner, L"Out"), owner_(owner) {}

    using CSourceStream::GetMediaType;
    HRESULT GetMediaType(CMediaType* mt) override { return mt->Set(VideoType(MEDIASUBTYPE_RGB24)); }
    HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* req) override {
      req->cBuffers = owner_->buffers_;
      req->cbBuffer = 16;
      ALLOCATOR_PROPERTIES actual{};
      return alloc->SetProperties(req, &actual);
    }
    HRESULT FillBuffer(IMediaSample* sample) override {
      if (owner_->limit_ >= 0 && filled_ >= owner_->limit_) return S_FALSE;
      BYTE* data = nullptr;
      sample->GetPointer(&data);
      data[0] = static_cast<BYTE>(filled_);
      REFERENCE_TIME start = 10 * filled_, stop = start + 10;
      sample->SetTime(&start, &stop);
      ++filled_;
      return S_OK;
    }
    HRESULT OnThreadCreate() override {
      ++owner_->threadsCreated_;
      filled_ = 0;
      return S_OK;
    }
    HRESULT OnThreadDestroy() override {
      ++owner_->threadsDestroyed_;
      return S_OK;
    }
    BOOL Running() const { return ThreadExists(); }

   private:
    CountingSource* owner_;
    int filled_ = 0;
  };

  CountingSource(int limit, LONG buffers)
      : CSource(NAME("counting source"), nullptr, GUID_NULL), limit_(limit), buffers_(buffers) {
    HRESULT hr = S_OK;
    new Stream(&hr, this);  // adds itself to our pins; CSource deletes it
  }
  Stream* Out() { return static_cast<Stream*>(GetPin(0)); }

  int limit_;  // samples per run; -1 endless
  LONG buffers_;
  std::atomic<int> threadsCreated_{0};
  std::atomic<int> threadsDestroyed_{0};
};

struct SourceChain {
  SourceChain(int limit, LONG buffers) : source(new CountingSource(limit, buffers)), sink(new SinkFilter()) {
    EXPECT_EQ(source->Out()->Connect(sink->In(), nullptr), S_OK);
  }
  ~SourceChain() { dsbase_test::Unlink(source->Out(), sink->In()); }
  Held<CountingSource> source;
  Held<SinkFilter> sink;
};

TEST(SourceStreamTest, FillBufferFalseEndsTheStreamDownstream) {
  SourceChain chain(5, 2);
  ASSERT_EQ(chain.sink->Run(0), S_OK);
  ASSERT_EQ(chain.source->Pause(), S_OK);  // paused is enough for the worker
  ASSERT_TRUE(chain.sink->WaitForEndOfStream());
  auto got = chain.sink->Samples();
  ASSERT_EQ(got.size(), 5u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(got[i].first, i);
    EXPECT_EQ(got[i].start, 10 * i);
  }
  EXPECT_EQ(chain.sink->EndOfStreams(), 1);
  ASSERT_EQ(chain.sink->Stop(), S_OK);
  ASSERT_EQ(chain.source->Stop(), S_OK);
  EXPECT_FALSE(chain.source->Out()->Running());
}

TEST(SourceStreamTest, StartsAndStopsRepeatedly) {
  LONG baseline = CBaseObject::ObjectsActive();
  {
    SourceChain chain(-1, 3);
    for (int run = 1; run <= 20; ++run) {
      ASSERT_EQ(chain.sink->Run(0), S_OK);
      ASSERT_EQ(chain.source->Run(0), S_OK);
      ASSERT_TRUE(chain.sink->WaitForSamples(3 * run)) << run;
      // Alternate the order: stopping upstream first must work too.
      if (run % 2 == 0) {
        ASSERT_EQ(chain.sink->Stop(), S_OK);
        ASSERT_EQ(chain.source->Stop(), S_OK);
      } else {
        ASSERT_EQ(chain.source->Stop(), S_OK);
        ASSERT_EQ(chain.sink->Stop(), S_OK);
      }
      ASSERT_FALSE(chain.source->Out()->Running()) << run;
      ASSERT_EQ(chain.source->threadsCreated_, run);
      ASSERT_EQ(chain.source->threadsDestroyed_, run);
    }
    EXPECT_EQ(chain.source->Stop(), S_OK);  // stopping twice is harmless
  }
  EXPECT_EQ(CBaseObject::ObjectsActive(), baseline);
}

TEST(SourceStreamTest, StopReleasesAWorkerBlockedOnAFullAllocator) {
  LONG baseline = CBaseObject::ObjectsActive();
  {
    SourceChain chain(-1, 2);
    chain.sink->keepSamples_ = true;  // every sample stays out: the pool runs dry
    ASSERT_EQ(chain.sink->Run(0), S_OK);
    ASSERT_EQ(chain.source->Run(0), S_OK);
    ASSERT_TRUE(chain.sink->WaitForSamples(2));
    ASSERT_EQ(static_cast<IMemAllocator*>(chain.sink->Pool()), chain.source->Out()->PeekAllocator());
    ASSERT_TRUE(chain.sink->Pool()->AwaitWaiter());
    // The worker now waits in GetDeliveryBuffer. Upstream is stopped first, downstream still
    // running: only the source's own Stop can release it.
    ASSERT_EQ(chain.source->Stop(), S_OK);
    EXPECT_FALSE(chain.source->Out()->Running());
    EXPECT_EQ(chain.sink->Samples().size(), 2u);
    ASSERT_EQ(chain.sink->Stop(), S_OK);
    chain.sink->ReleaseKept();

    // And it starts again from there.
    chain.sink->keepSamples_ = false;
    ASSERT_EQ(chain.sink->Run(0), S_OK);
    ASSERT_EQ(chain.source->Run(0), S_OK);
    ASSERT_TRUE(chain.sink->WaitForSamples(4));
    ASSERT_EQ(chain.sink->Stop(), S_OK);
    ASSERT_EQ(chain.source->Stop(), S_OK);
  }
  EXPECT_EQ(CBaseObject::ObjectsActive(), baseline);
}

TEST(SourceStreamTest, OffersItsSingleTypeAtPositionZero) {
  Held<CountingSource> source(new CountingSource(0, 1));
  CMediaType mt;
  EXPECT_EQ(source->Out()->GetMediaType(0, &mt), S_OK);
  EXPECT_TRUE(*mt.Subtype() == MEDIASUBTYPE_RGB24);
  EXPECT_EQ(source->Out()->GetMediaType(1, &mt), VFW_S_NO_MORE_ITEMS);
  EXPECT_EQ(source->Out()->GetMediaType(-1, &mt), E_INVALIDARG);
  CMediaType other = VideoType(MEDIASUBTYPE_RGB32);
  EXPECT_EQ(source->Out()->QueryAccept(&other), S_FALSE);
  IPin* found = nullptr;
  ASSERT_EQ(source->FindPin(L"Out", &found), S_OK);
  EXPECT_EQ(found, static_cast<IPin*>(source->Out()));
  found->Release();
  // Unconnected, pausing starts no worker.
  ASSERT_EQ(source->Pause(), S_OK);
  EXPECT_FALSE(source->Out()->Running());
  ASSERT_EQ(source->Stop(), S_OK);
}

}  // namespace
