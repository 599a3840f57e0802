// filter_graph_renderers.cpp — renderer control through the graph manager: IBasicAudio, and
// IVideoWindow / IBasicVideo(2) handed on to the video renderer.
//
// The filters are looked up under graphLock_ and called outside it: a video renderer's window
// calls may wait for its window thread, which must not need the graph.
#include "dshow/filter_graph.h"

namespace zel_platform {

namespace {

constexpr LONG kVolumeSilence = -10000;
constexpr LONG kVolumeFull = 0;
constexpr LONG kBalanceLeft = -10000;
constexpr LONG kBalanceRight = 10000;

template <class I>
std::vector<ATL::CComPtr<I>> FiltersWith(const FilterRefs& filters) {
  std::vector<ATL::CComPtr<I>> found;
  for (const auto& f : filters) {
    ATL::CComPtr<I> i;
    if (SUCCEEDED(f->QueryInterface(__uuidof(I), reinterpret_cast<void**>(&i))) && i != nullptr) {
      found.push_back(i);
    }
  }
  return found;
}

}  // namespace

template <class I, class Fn>
HRESULT FilterGraph::ForwardToFirst(Fn fn) {
  FilterRefs filters;
  {
    std::lock_guard<std::recursive_mutex> lock(graphLock_);
    filters = DownstreamFirst(filters_.NewestFirst());
  }
  std::vector<ATL::CComPtr<I>> targets = FiltersWith<I>(filters);
  // The graph answers for the renderer; without one there is nothing to answer for.
  if (targets.empty()) return E_NOINTERFACE;
  return fn(targets.front().p);
}

#define ZEL_DEFINE_FORWARDED(Iface, Method, Params, Args) \
  STDMETHODIMP FilterGraph::Method Params {                \
    return ForwardToFirst<Iface>([&](Iface* target) { return target->Method Args; }); \
  }
ZEL_VIDEO_WINDOW_METHODS(ZEL_DEFINE_FORWARDED)
ZEL_BASIC_VIDEO_METHODS(ZEL_DEFINE_FORWARDED)
#undef ZEL_DEFINE_FORWARDED

// ---- IBasicAudio: the graph keeps the setting and gives it to every audio renderer -----------

STDMETHODIMP FilterGraph::put_Volume(LONG lVolume) {
  if (lVolume < kVolumeSilence || lVolume > kVolumeFull) return E_INVALIDARG;
  FilterRefs filters;
  {
    std::lock_guard<std::recursive_mutex> lock(graphLock_);
    filters = filters_.NewestFirst();
  }
  for (const auto& audio : FiltersWith<IBasicAudio>(filters)) {
    HRESULT hr = audio->put_Volume(lVolume);
    if (FAILED(hr)) return hr;
  }
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  volume_ = lVolume;
  return S_OK;
}

STDMETHODIMP FilterGraph::get_Volume(LONG* plVolume) {
  if (plVolume == nullptr) return E_POINTER;
  FilterRefs filters;
  {
    std::lock_guard<std::recursive_mutex> lock(graphLock_);
    filters = filters_.NewestFirst();
    *plVolume = volume_;
  }
  auto audio = FiltersWith<IBasicAudio>(filters);
  return audio.empty() ? S_OK : audio.front()->get_Volume(plVolume);
}

STDMETHODIMP FilterGraph::put_Balance(LONG lBalance) {
  if (lBalance < kBalanceLeft || lBalance > kBalanceRight) return E_INVALIDARG;
  FilterRefs filters;
  {
    std::lock_guard<std::recursive_mutex> lock(graphLock_);
    filters = filters_.NewestFirst();
  }
  for (const auto& audio : FiltersWith<IBasicAudio>(filters)) {
    HRESULT hr = audio->put_Balance(lBalance);
    if (FAILED(hr)) return hr;
  }
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  balance_ = lBalance;
  return S_OK;
}

STDMETHODIMP FilterGraph::get_Balance(LONG* plBalance) {
  if (plBalance == nullptr) return E_POINTER;
  FilterRefs filters;
  {
    std::lock_guard<std::recursive_mutex> lock(graphLock_);
    filters = filters_.NewestFirst();
    *plBalance = balance_;
  }
  auto audio = FiltersWith<IBasicAudio>(filters);
  return audio.empty() ? S_OK : audio.front()->get_Balance(plBalance);
}

}  // namespace zel_platform
