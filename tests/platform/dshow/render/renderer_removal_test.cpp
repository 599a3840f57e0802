// A renderer taken out of a graph that is paused or running, while the stream upstream of it
// still flows: the graph stops it, both ends of its connection let go (the upstream pin
// answers VFW_E_NOT_CONNECTED from then on), nothing but the caller holds it afterwards, and
// the rest of the graph keeps its state. Under the sanitizers this is also the test that no
// streaming thread calls into a renderer after it is gone.
#include "render_test_support.h"

namespace zel_test {
namespace {

class RendererRemovalTest : public RenderGraphTest {
 protected:
  // The references held on an object besides the caller's.
  static ULONG OtherReferences(IUnknown* object) {
    object->AddRef();
    return object->Release() - 1;
  }
  // A streaming call that was inside the renderer when it was stopped holds it until it
  // returns: waits (in real time, bounded) for the caller's reference to be the only one.
  static ULONG OtherReferencesOnceSettled(IUnknown* object) {
    ULONG others = OtherReferences(object);
    for (int i = 0; i < 5000 && others != 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      others = OtherReferences(object);
    }
    return others;
  }
  static CBaseOutputPin* OutputPinOf(IBaseFilter* filter) {
    ATL::CComPtr<IPin> pin = Pin(filter, PINDIR_OUTPUT);
    return dynamic_cast<CBaseOutputPin*>(static_cast<CBasePin*>(pin.p));
  }
};

TEST_F(RendererRemovalTest, RemovedWhileStreamingItLetsGoOfEveryConnection) {
  struct Case {
    const char* name;
    bool run;        // else paused
    bool grabber;    // a sample grabber between the source and the renderer
  };
  const Case cases[] = {
      {"paused, fed by the source", false, false},
      {"running, fed by the source", true, false},
      {"paused, fed through a grabber", false, true},
      {"running, fed through a grabber", true, true},
  };
  constexpr int kRounds = 150;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE(round);
      // Endless for the length of a round: the source is always delivering.
      ATL::CComPtr<IBaseFilter> source = MakeSource(VideoScript(1 << 20, 4, 4));
      ATL::CComPtr<IBaseFilter> renderer = Create(CLSID_NullRenderer);
      ATL::CComPtr<IBaseFilter> grabber;
      Add(source, L"Source");
      Add(renderer, L"Renderer");
      IBaseFilter* feeder = source;
      if (c.grabber) {
        grabber = Create(CLSID_SampleGrabber);
        Add(grabber, L"Grabber");
        ASSERT_EQ(S_OK, Connect(source, grabber));
        feeder = grabber;
      }
      ASSERT_EQ(S_OK, Connect(feeder, renderer));
      if (c.run) {
        ASSERT_GE(control_->Run(), 0);
      } else if (round % 2 == 0) {
        ASSERT_TRUE(PauseAndAwaitCue());  // the renderer holds a sample on the source's thread
      } else {
        ASSERT_GE(control_->Pause(), 0);  // samples may be on their way
      }

      ASSERT_EQ(S_OK, graph_->RemoveFilter(renderer));
      FILTER_STATE state = State_Running;
      EXPECT_EQ(S_OK, renderer->GetState(0, &state));
      EXPECT_EQ(State_Stopped, state);
      ATL::CComPtr<IPin> upstream = Pin(feeder, PINDIR_OUTPUT);
      ATL::CComPtr<IPin> peer;
      EXPECT_EQ(VFW_E_NOT_CONNECTED, upstream->ConnectedTo(&peer));
      EXPECT_EQ(VFW_E_NOT_CONNECTED, Pin(renderer, PINDIR_INPUT)->ConnectedTo(&peer));
      EXPECT_EQ(0u, OtherReferencesOnceSettled(renderer));
      // The filters that stay go on in their state.
      ASSERT_EQ(S_OK, feeder->GetState(0, &state));
      EXPECT_EQ(c.run ? State_Running : State_Paused, state);
      if (!c.grabber) {
        CBaseOutputPin* out = OutputPinOf(source);
        ASSERT_NE(nullptr, out);
        IMediaSample* sample = nullptr;
        EXPECT_FALSE(SUCCEEDED(out->GetDeliveryBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT)));
        EXPECT_EQ(nullptr, sample);
        EXPECT_EQ(VFW_E_NOT_CONNECTED, out->DeliverEndOfStream());
      }
      renderer = nullptr;  // the last reference: the renderer goes now
      ASSERT_GE(control_->Stop(), 0);
      if (grabber != nullptr) {
        ASSERT_EQ(S_OK, graph_->RemoveFilter(grabber));
      }
      ASSERT_EQ(S_OK, graph_->RemoveFilter(source));
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace zel_test
