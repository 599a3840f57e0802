// The transform bases: when CTransformFilter calls its filter's operations, state changes
// waiting for a sample in progress, and CTransInPlaceFilter passing samples through one shared
// allocator (or copying when downstream will not share).
#include <thread>

#include "test_filters.h"

namespace {

using dsbase_test::CallLog;
using dsbase_test::Held;
using dsbase_test::OfferFilter;
using dsbase_test::SinkFilter;
using dsbase_test::VideoType;

// Records the name of each overridden operation as it is called, so a test can compare the whole
// sequence. It takes RGB24 in and gives RGB32 out.
class LoggingTransform : public CTransformFilter {
 public:
  explicit LoggingTransform(CallLog* log) : CTransformFilter(NAME("logging transform"), nullptr, GUID_NULL), log_(log) {}

  HRESULT CheckInputType(const CMediaType* mt) override {
    log_->Add("CheckInputType");
    return *mt->Subtype() == MEDIASUBTYPE_RGB24 ? S_OK : S_FALSE;
  }
  HRESULT CheckTransform(const CMediaType* in, const CMediaType* out) override {
    log_->Add("CheckTransform");
    return (*in->Subtype() == MEDIASUBTYPE_RGB24 && *out->Subtype() == MEDIASUBTYPE_RGB32) ? S_OK
                                                                                          : VFW_E_TYPE_NOT_ACCEPTED;
  }
  HRESULT GetMediaType(int i, CMediaType* mt) override {
    log_->Add("GetMediaType");
    if (i != 0) return VFW_S_NO_MORE_ITEMS;
    return mt->Set(VideoType(MEDIASUBTYPE_RGB32));
  }
  // A single output buffer is enough, because the sink releases each sample before the next one is
  // pushed unless it is told to keep them.
  HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override {
    log_->Add("DecideBufferSize");
    props->cBuffers = 1;
    props->cbBuffer = 32;
    ALLOCATOR_PROPERTIES actual{};
    return alloc->SetProperties(props, &actual);
  }
  // The direction goes into the log entry so that the input and output connections can be told
  // apart.
  HRESULT CompleteConnect(PIN_DIRECTION dir, IPin*) override {
    log_->Add(dir == PINDIR_INPUT ? "CompleteConnect(in)" : "CompleteConnect(out)");
    return S_OK;
  }
  HRESULT StartStreaming() override {
    log_->Add("StartStreaming");
    return S_OK;
  }
  HRESULT StopStreaming() override {
    log_->Add("StopStreaming");
    return S_OK;
  }
  HRESULT Transform(IMediaSample* in, IMediaSample* out) override {
    log_->Add("Transform");
    // With no gate the call runs straight through and logs one entry. With a gate, entered_ must
    // be set too; it is signalled before the wait, so a test knows the sample is inside Transform.
    if (gate_ != nullptr) {
      SetEvent(entered_);
      WaitForSingleObject(gate_, INFINITE);
      log_->Add("Transform done");
    }
    BYTE* from = nullptr;
    BYTE* to = nullptr;
    in->GetPointer(&from);
    out->GetPointer(&to);
    // Adding 100 shows that the data went through here: inputs 0, 1 and 2 arrive as 100, 101 and
    // 102. The cast wraps above 255, so 200 would give 44.
    to[0] = static_cast<BYTE>(from[0] + 100);
    return out->SetActualDataLength(1);
  }

  // Both handles belong to the test, which closes them after its threads have finished; the filter
  // only uses them.
  HANDLE gate_ = nullptr;     // when set, Transform waits for it
  HANDLE entered_ = nullptr;  // signalled when Transform starts waiting

 private:
  CallLog* log_;
};

class MarkingInPlace : public CTransInPlaceFilter {
 public:
  // The final true tells the base class that Transform modifies the data, which it takes into
  // account when choosing allocators.
  explicit MarkingInPlace(CallLog* log)
      : CTransInPlaceFilter(NAME("marking"), nullptr, GUID_NULL, nullptr, true), log_(log) {}

  HRESULT CheckInputType(const CMediaType*) override {
    log_->Add("CheckInputType");
    return S_OK;
  }
  HRESULT Transform(IMediaSample* sample) override {
    log_->Add("Transform");
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // The change is made in the buffer itself, so with a shared allocator the sink reads the same
    // memory the source filled.
    data[0] = static_cast<BYTE>(data[0] + 1);
    return S_OK;
  }

 private:
  CallLog* log_;
};

// Upstream source, the filter under test, downstream sink: connected, driven, torn down.
template <class Filter>
struct Chain {
  Chain() : source(new OfferFilter({VideoType(MEDIASUBTYPE_RGB24)})), filter(new Filter(&log)), sink(new SinkFilter()) {}
  // Pin 0 is the input and pin 1 the output. The input goes first because the filter's output
  // cannot connect without it.
  HRESULT ConnectAll() {
    HRESULT hr = source->Out()->Connect(filter->GetPin(0), nullptr);
    if (FAILED(hr)) return hr;
    return static_cast<IPin*>(filter->GetPin(1))->Connect(sink->In(), nullptr);
  }
  // Downstream starts first, so each receiver is ready before anything can be sent to it. A failed
  // ASSERT leaves only this helper; the calling test goes on.
  void Run() {
    ASSERT_EQ(sink->Run(0), S_OK);
    ASSERT_EQ(filter->Run(0), S_OK);
    ASSERT_EQ(source->Run(0), S_OK);
  }
  // EXPECT rather than ASSERT, so one failure does not keep the remaining filters from being
  // stopped.
  void Stop() {  // downstream first, the way the graph stops filters
    EXPECT_EQ(sink->Stop(), S_OK);
    EXPECT_EQ(filter->Stop(), S_OK);
    EXPECT_EQ(source->Stop(), S_OK);
  }
  // Runs before the Held members let go, breaking the references that connected pins hold on each
  // other's filters. A test has to stop the chain first, or the pins stay connected.
  ~Chain() {
    dsbase_test::Unlink(filter->GetPin(1), sink->In());
    dsbase_test::Unlink(source->Out(), filter->GetPin(0));
  }
  // Declared first so that it exists before the filter is given its address and is destroyed after
  // the filter.
  CallLog log;
  Held<OfferFilter> source;
  Held<Filter> filter;
  Held<SinkFilter> sink;
};

TEST(TransformFilterTest, OperationsAreCalledInOrder) {
  Chain<LoggingTransform> chain;
  ASSERT_EQ(chain.ConnectAll(), S_OK);
  // The first two entries come from linking the source, the other four from linking the sink. Take
  // empties the log, so each later check sees only new calls.
  EXPECT_EQ(chain.log.Take(), (std::vector<std::string>{"CheckInputType", "CompleteConnect(in)", "GetMediaType",
                                                       "CheckTransform", "CompleteConnect(out)", "DecideBufferSize"}));
  chain.Run();
  EXPECT_EQ(chain.log.Take(), std::vector<std::string>{"StartStreaming"});
  chain.Run();  // already running: nothing starts again
  EXPECT_TRUE(chain.log.Take().empty());

  // Push delivers on this thread, so every Transform is over when the loop ends and the results
  // can be read without waiting. The last sample has value 2 and times 200 to 300.
  for (BYTE i = 0; i < 3; ++i) ASSERT_EQ(chain.source->Push(i, 100 * i, 100 * i + 100), S_OK);
  ASSERT_EQ(chain.source->Out()->DeliverEndOfStream(), S_OK);
  EXPECT_EQ(chain.log.Take(), (std::vector<std::string>{"Transform", "Transform", "Transform"}));

  auto got = chain.sink->Samples();
  ASSERT_EQ(got.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(got[i].first, 100 + i);
    EXPECT_EQ(got[i].timeResult, S_OK);  // the input's times carried over
    EXPECT_EQ(got[i].start, 100 * i);
    EXPECT_EQ(got[i].stop, 100 * i + 100);
  }
  EXPECT_EQ(chain.sink->EndOfStreams(), 1);

  chain.Stop();
  EXPECT_EQ(chain.log.Take(), std::vector<std::string>{"StopStreaming"});
  // Stopped: samples are refused without reaching Transform.
  EXPECT_EQ(chain.source->Out()->Active(), S_OK);
  // Activating the source's pin by hand commits the allocator, so Push gets its buffer and the
  // refusal comes from the stopped filter, not from the pool.
  EXPECT_EQ(chain.source->Push(9, 0, 1), VFW_E_WRONG_STATE);
  chain.source->Out()->Inactive();
  EXPECT_EQ(chain.log.Count("Transform"), 0u);
}

TEST(TransformFilterTest, RefusedInputTypeLeavesPinsUnconnected) {
  CallLog log;
  Held<OfferFilter> source(new OfferFilter({VideoType(MEDIASUBTYPE_YUY2)}));
  Held<LoggingTransform> filter(new LoggingTransform(&log));
  // The source offers only YUY2 and the filter's input check takes only RGB24, so the list is
  // exhausted after one attempt.
  EXPECT_EQ(source->Out()->Connect(filter->GetPin(0), nullptr), VFW_E_NO_ACCEPTABLE_TYPES);
  EXPECT_FALSE(source->Out()->IsConnected());
  EXPECT_FALSE(filter->GetPin(0)->IsConnected());
  EXPECT_EQ(log.Take(), std::vector<std::string>{"CheckInputType"});
  // The output cannot connect before the input.
  Held<SinkFilter> sink(new SinkFilter());
  EXPECT_TRUE(FAILED(static_cast<IPin*>(filter->GetPin(1))->Connect(sink->In(), nullptr)));
}

TEST(TransformFilterTest, StopWaitsForTheSampleInProgress) {
  Chain<LoggingTransform> chain;
  ASSERT_EQ(chain.ConnectAll(), S_OK);
  chain.Run();
  // Drops the entries from connecting and starting, so the final comparison covers this sample and
  // the stop alone.
  chain.log.Take();
  HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE entered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  chain.filter->gate_ = gate;
  chain.filter->entered_ = entered;

  std::thread streaming([&] { chain.source->Push(1, 0, 100); });
  // Without this wait Stop could win the race and the sample would be refused before it reached
  // Transform.
  WaitForSingleObject(entered, INFINITE);
  // The sink can stop at once, because the sample is still held in Transform. It will refuse the
  // sample later, which is why the result of Push is not checked.
  ASSERT_EQ(chain.sink->Stop(), S_OK);
  // Stop blocks until the gate opens, so it needs its own thread; called here, it would never let
  // the test reach SetEvent.
  std::thread stopper([&] { chain.filter->Stop(); });
  // Stop has begun (it decommits the input allocator first) and now waits for the sample.
  IMemAllocator* input = static_cast<CBaseInputPin*>(chain.filter->GetPin(0))->PeekAllocator();
  // The casts are unchecked and rely on the input pool being a CMemAllocator.
  auto* pool = static_cast<CBaseAllocator*>(static_cast<CMemAllocator*>(input));
  while (pool->IsCommitted()) std::this_thread::yield();
  EXPECT_EQ(chain.log.Count("StopStreaming"), 0u);
  SetEvent(gate);
  streaming.join();
  stopper.join();
  // StopStreaming after "Transform done" is the proof that the stop waited for the sample.
  EXPECT_EQ(chain.log.Take(), (std::vector<std::string>{"Transform", "Transform done", "StopStreaming"}));
  EXPECT_EQ(chain.source->Stop(), S_OK);
  CloseHandle(gate);
  CloseHandle(entered);
}

TEST(TransInPlaceFilterTest, PassesSamplesThroughOneAllocatorOrCopies) {
  for (bool sinkInsistsOnItsOwnPool : {false, true}) {
    SCOPED_TRACE(sinkInsistsOnItsOwnPool ? "copying" : "shared");
    Chain<MarkingInPlace> chain;
    // Must be set before connecting, since the allocator is agreed on during the connection.
    chain.sink->ownAllocatorOnly_ = sinkInsistsOnItsOwnPool;
    ASSERT_EQ(chain.ConnectAll(), S_OK);
    EXPECT_EQ(chain.log.Take(), std::vector<std::string>{"CheckInputType"});
    // The output carries the input's type.
    EXPECT_TRUE(chain.sink->In()->CurrentMediaType() == chain.source->Out()->CurrentMediaType());

    IMemAllocator* upstream = chain.source->Out()->PeekAllocator();
    IMemAllocator* downstream = chain.sink->In()->PeekAllocator();
    // A sink that takes any allocator ends up on the same one as the source; an insisting sink
    // forces a second pool and makes the filter copy.
    EXPECT_EQ(upstream == downstream, !sinkInsistsOnItsOwnPool);
    EXPECT_EQ(chain.filter->UsingDifferentAllocators(), sinkInsistsOnItsOwnPool);

    chain.Run();
    BYTE* sent[2] = {};
    // Push reports the address it wrote to, which is later compared with the address the sink saw.
    // The values 10 and 20 should arrive as 11 and 21.
    ASSERT_EQ(chain.source->Push(10, 0, 100, &sent[0]), S_OK);
    ASSERT_EQ(chain.source->Push(20, 100, 200, &sent[1]), S_OK);
    ASSERT_EQ(chain.source->Out()->DeliverEndOfStream(), S_OK);

    auto got = chain.sink->Samples();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].first, 11);
    EXPECT_EQ(got[1].first, 21);
    EXPECT_EQ(got[1].start, 100);
    EXPECT_EQ(got[1].stop, 200);
    // Shared: downstream sees the very buffer upstream filled; copying: a buffer of its own.
    EXPECT_EQ(got[0].buffer == sent[0], !sinkInsistsOnItsOwnPool);
    EXPECT_EQ(chain.sink->EndOfStreams(), 1);
    // One call per sample in both modes: copying adds a buffer, not a second Transform.
    EXPECT_EQ(chain.log.Count("Transform"), 2u);
    chain.Stop();
  }
}

}  // namespace
