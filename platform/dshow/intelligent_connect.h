// intelligent_connect.h — the graph manager's search for a chain of filters: IGraphBuilder's
// Connect and Render (and RenderEx, RenderFile) through intermediate filters.
//
// The rules, for an output pin that is to reach an input pin (Connect) or a renderer (Render):
// 1. Connect only: the two pins directly.
// 2. Filters already in the graph that have a free input pin (not the pin's own filter nor
//    anything upstream of it, and for Connect not the target's filter nor anything below it).
// 3. Registered filters whose input pins take one of the pin's media types, by merit, highest
//    first; MERIT_DO_NOT_USE and below are never tried. Each is created, added under its
//    registered name and connected; then its outputs go on by the same rules, one level deeper
//    (at most kMaxChainDepth filters between the pins).
// A failed attempt takes back what it did: the filters it added are removed and the
// connections it made to filters already in the graph are broken.
// Render reaches its end when a stream arrives at a filter without output pins, or at one
// whose outputs are all connected already. A filter whose outputs render only in part is kept:
// the streams that did not render are reported (RenderOutcome). With
// AM_RENDEREX_RENDERTOEXISTINGRENDERERS no new renderer is added.
//
// One instance serves one call of the graph manager, on the calling thread, while the graph
// lock is held (filters are added, connected and removed through the graph's own IFilterGraph
// methods, which take that recursive lock again).
#pragma once

#include <atlbase.h>
#include <dshow.h>

#include <functional>
#include <string>
#include <vector>

namespace zel_platform {

constexpr int kMaxChainDepth = 6;

// What rendering a pin came to.
struct RenderOutcome {
  bool anyRendered = false;
  // One entry per stream that did not render: its major type, and whether it failed for want of
  // a working renderer (a renderer registered for its type could not be made: no audio device,
  // no display), as opposed to a format that nothing takes. A stream inherits that from the
  // filters tried behind it (a decoder whose audio found no working renderer).
  struct Unrendered {
    GUID majorType;
    bool rendererFailed;
  };
  std::vector<Unrendered> unrendered;

  void Merge(const RenderOutcome& other);
  // S_OK; VFW_S_AUDIO_NOT_RENDERED / VFW_S_VIDEO_NOT_RENDERED when every stream that failed is
  // audio / video and failed for want of a renderer; VFW_S_PARTIAL_RENDER otherwise;
  // VFW_E_CANNOT_RENDER when nothing rendered.
  HRESULT Result() const;
};

class IntelligentConnect {
 public:
  using LogFn = std::function<void(const std::string&)>;

  // keepGoing is asked before each further candidate; once it answers false (IGraphBuilder::Abort)
  // the search gives up, takes back what it built and aborted() is true.
  IntelligentConnect(IFilterGraph* graph, LogFn log, bool toExistingRenderersOnly = false,
                     std::function<bool()> keepGoing = nullptr);
  bool aborted() const { return aborted_; }

  // out to in, directly or through intermediate filters. S_OK or VFW_E_CANNOT_CONNECT.
  HRESULT Connect(IPin* out, IPin* in);
  // out to renderers.
  RenderOutcome Render(IPin* out);

 private:
  struct Undo {
    ATL::CComPtr<IBaseFilter> added;  // a filter this search added
    ATL::CComPtr<IPin> out, in;       // or a connection it made
  };

  bool ConnectVia(IPin* out, IPin* in, int depth);
  bool ConnectThrough(IBaseFilter* filter, IPin* out, IPin* in, int depth);
  RenderOutcome RenderPin(IPin* out, int depth);
  RenderOutcome RenderOutputs(IBaseFilter* filter, int depth);
  // Connects out to a free input pin of filter; records the connection.
  bool ConnectToInput(IPin* out, IBaseFilter* filter);
  // A registered filter made and added; null when it could not be.
  ATL::CComPtr<IBaseFilter> AddRegistered(REFCLSID clsid, const std::wstring& name, HRESULT* failure);
  void UndoTo(size_t mark);

  IFilterGraph* graph_;  // not referenced: the graph calls us
  LogFn log_;
  bool toExistingRenderersOnly_;
  std::function<bool()> keepGoing_;
  bool aborted_ = false;
  std::vector<Undo> undo_;

  bool Stopped();
};

// Text for the log: "Filter"."Pin".
std::string PinLogName(IPin* pin);

}  // namespace zel_platform
