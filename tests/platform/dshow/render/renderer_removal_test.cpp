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
  // The filters that stay in the graph (null ones skipped) go on in its state.
  static void ExpectStaying(std::initializer_list<IBaseFilter*> stay, bool running) {
    for (IBaseFilter* f : stay) {
      if (f == nullptr) continue;
      FILTER_STATE state = State_Stopped;
      f->GetState(0, &state);
      EXPECT_EQ(running ? State_Running : State_Paused, state);
    }
  }
  // Stops the graph and takes the filters that stayed out of it, in this order.
  void StopAndRemove(std::initializer_list<IBaseFilter*> stay) {
    ASSERT_GE(control_->Stop(), 0);
    for (IBaseFilter* f : stay) {
      if (f != nullptr) {
        EXPECT_EQ(S_OK, graph_->RemoveFilter(f));
      }
    }
  }
  static CBaseOutputPin* OutputPinOf(IBaseFilter* filter) {
    ATL::CComPtr<IPin> pin = Pin(filter, PINDIR_OUTPUT);
    return dynamic_cast<CBaseOutputPin*>(static_cast<CBasePin*>(pin.p));
  }
};

TEST_F(RendererRemovalTest, RemovedWhileStreamingItLetsGoOfEveryConnection) {
  struct Case {
    const char* name;
    bool run;            // else paused
    const CLSID* middle; // a filter between the source and the renderer, or none
    int output;          // the middle filter's output that feeds the renderer
  };
  const Case cases[] = {
      {"paused, fed by the source", false, nullptr, 0},
      {"running, fed by the source", true, nullptr, 0},
      {"paused, fed through a grabber", false, &CLSID_SampleGrabber, 0},
      {"running, fed through a grabber", true, &CLSID_SampleGrabber, 0},
      // The preview copies come from the tee's own allocator, on the capture stream's thread.
      {"paused, a smart tee's preview", false, &CLSID_SmartTee, 1},
      {"running, a smart tee's preview", true, &CLSID_SmartTee, 1},
  };
  constexpr int kRounds = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE(round);
      // Endless for the length of a round: the source is always delivering.
      ATL::CComPtr<IBaseFilter> source = MakeSource(VideoScript(1 << 20, 4, 4));
      ATL::CComPtr<IBaseFilter> renderer = Create(CLSID_NullRenderer);
      ATL::CComPtr<IBaseFilter> middle;
      ATL::CComPtr<IBaseFilter> capture;  // the smart tee's other branch, which stays
      Add(source, L"Source");
      Add(renderer, L"Renderer");
      IBaseFilter* feeder = source;
      if (c.middle != nullptr) {
        middle = Create(*c.middle);
        Add(middle, L"Middle");
        ASSERT_EQ(S_OK, Connect(source, middle));
        feeder = middle;
      }
      if (c.output == 1) {
        capture = Create(CLSID_NullRenderer);
        Add(capture, L"Capture Renderer");
        ASSERT_EQ(S_OK, Connect(middle, capture, 0));
      }
      ASSERT_EQ(S_OK, Connect(feeder, renderer, c.output));
      if (c.run) {
        ASSERT_GE(control_->Run(), 0);
      } else if (round % 2 == 0 && capture == nullptr) {
        // The renderer holds a sample on the source's thread. (Behind a smart tee the capture
        // branch holds the stream first, so the preview never cues.)
        ASSERT_TRUE(PauseAndAwaitCue());
      } else {
        ASSERT_GE(control_->Pause(), 0);  // samples may be on their way
      }

      ASSERT_EQ(S_OK, graph_->RemoveFilter(renderer));
      FILTER_STATE state = State_Running;
      EXPECT_EQ(S_OK, renderer->GetState(0, &state));
      EXPECT_EQ(State_Stopped, state);
      ATL::CComPtr<IPin> upstream = Pin(feeder, PINDIR_OUTPUT, c.output);
      ATL::CComPtr<IPin> peer;
      EXPECT_EQ(VFW_E_NOT_CONNECTED, upstream->ConnectedTo(&peer));
      EXPECT_EQ(VFW_E_NOT_CONNECTED, Pin(renderer, PINDIR_INPUT)->ConnectedTo(&peer));
      EXPECT_EQ(0u, OtherReferencesOnceSettled(renderer));
      ExpectStaying({feeder, capture.p}, c.run);
      if (c.middle == nullptr) {
        CBaseOutputPin* out = OutputPinOf(source);
        ASSERT_NE(nullptr, out);
        IMediaSample* sample = nullptr;
        EXPECT_FALSE(SUCCEEDED(out->GetDeliveryBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT)));
        EXPECT_EQ(nullptr, sample);
        EXPECT_EQ(VFW_E_NOT_CONNECTED, out->Deliver(nullptr));  // connected, it would be E_POINTER
        EXPECT_EQ(VFW_E_NOT_CONNECTED, out->DeliverEndOfStream());
      }
      renderer = nullptr;  // the last reference: the renderer goes now
      StopAndRemove({capture.p, middle.p, source.p});
      if (c.middle == nullptr) {
        // The source's pin lost its connection while it streamed; its worker still ends with
        // the source's Stop.
        auto* stream = dynamic_cast<CSourceStream*>(OutputPinOf(source));
        ASSERT_NE(nullptr, stream);
        EXPECT_FALSE(stream->ThreadExists());
      }
      if (HasFailure()) return;
    }
  }
}

// A transform between the source and the renderer, in place (the grabber hands each sample on
// in the source's own buffers) and plain (the converter fills buffers of the renderer's): the
// renderer leaves, or the transform itself does, while samples flow through it.
TEST_F(RendererRemovalTest, TransformInTheMiddleOrItsRendererRemovedWhileStreaming) {
  struct Case {
    const char* name;
    const CLSID* transform;
    bool removeTransform;  // else the renderer leaves
    bool run;              // else paused
  };
  const Case cases[] = {
      {"in place, renderer leaves, paused", &CLSID_SampleGrabber, false, false},
      {"in place, renderer leaves, running", &CLSID_SampleGrabber, false, true},
      {"in place, transform leaves, paused", &CLSID_SampleGrabber, true, false},
      {"in place, transform leaves, running", &CLSID_SampleGrabber, true, true},
      {"plain, renderer leaves, paused", &CLSID_Colour, false, false},
      {"plain, renderer leaves, running", &CLSID_Colour, false, true},
      {"plain, transform leaves, paused", &CLSID_Colour, true, false},
      {"plain, transform leaves, running", &CLSID_Colour, true, true},
  };
  constexpr int kRounds = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int round = 0; round < kRounds; ++round) {
      SCOPED_TRACE(round);
      ATL::CComPtr<IBaseFilter> source = MakeSource(VideoScript(1 << 20, 4, 4));
      ATL::CComPtr<IBaseFilter> transform = Create(*c.transform);
      ATL::CComPtr<IBaseFilter> renderer = Create(CLSID_NullRenderer);
      Add(source, L"Source");
      Add(transform, L"Transform");
      Add(renderer, L"Renderer");
      ASSERT_EQ(S_OK, Connect(source, transform));
      ASSERT_EQ(S_OK, Connect(transform, renderer));
      if (c.run) {
        ASSERT_GE(control_->Run(), 0);
      } else if (round % 2 == 0) {
        // The renderer holds a sample, and with it the transform's receive, on the source's
        // thread.
        ASSERT_TRUE(PauseAndAwaitCue());
      } else {
        ASSERT_GE(control_->Pause(), 0);  // samples may be on their way
      }

      IBaseFilter* leaves = c.removeTransform ? transform.p : renderer.p;
      ASSERT_EQ(S_OK, graph_->RemoveFilter(leaves));
      FILTER_STATE state = State_Running;
      EXPECT_EQ(S_OK, leaves->GetState(0, &state));
      EXPECT_EQ(State_Stopped, state);
      {
        // Every connection of the filter that left is gone, at both ends.
        std::vector<ATL::CComPtr<IPin>> ends = {Pin(transform, PINDIR_OUTPUT), Pin(renderer, PINDIR_INPUT)};
        if (c.removeTransform) {
          ends.push_back(Pin(source, PINDIR_OUTPUT));
          ends.push_back(Pin(transform, PINDIR_INPUT));
        }
        for (IPin* pin : ends) {
          ATL::CComPtr<IPin> peer;
          EXPECT_EQ(VFW_E_NOT_CONNECTED, pin->ConnectedTo(&peer));
        }
      }
      EXPECT_EQ(0u, OtherReferencesOnceSettled(leaves));
      if (c.removeTransform) {
        // Nothing reaches the renderer any more: its pause is complete, its run at its end.
        EXPECT_EQ(S_OK, renderer->GetState(0, &state));
        if (c.run) {
          EXPECT_TRUE(WaitForEvent(EC_COMPLETE));
        }
      }
      (c.removeTransform ? transform : renderer) = nullptr;  // the last reference: it goes now
      ExpectStaying({source.p, transform.p, renderer.p}, c.run);
      StopAndRemove({transform.p, renderer.p, source.p});
      if (HasFailure()) return;
    }
  }
}

}  // namespace
}  // namespace zel_test
