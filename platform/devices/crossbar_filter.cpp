// crossbar_filter.cpp — a TV card's crossbar (see crossbar_filter.h).
#include "devices/crossbar_filter.h"

#include <string>

namespace zel_platform {

DEFINE_GUID(CLSID_ZelTvCrossbar, 0x3C1E7A52, 0x8D04, 0x4F6B, 0xA2, 0x19, 0x6E, 0x5B, 0x0D, 0x47, 0xC8, 0x31);

namespace {

// The medium of crossbar pin `i` of one side: the card's wire to it, or one of its own.
REGPINMEDIUM CrossbarPinMedium(const TvCardState& card, size_t index, bool input, LONG i) {
  const CrossbarState& x = card.crossbars[index];
  const DWORD own = kWireUnconnected + static_cast<DWORD>(index) * 0x40 + (input ? 0 : 0x20) + static_cast<DWORD>(i);
  if (index == 0 && input) {
    if (card.hasTuner && i == FirstConnector(x.inputs, true, PhysConn_Video_Tuner)) {
      return WireMedium(card, kWireTunerVideo);
    }
    if (card.hasTuner && i == FirstConnector(x.inputs, false, PhysConn_Audio_Tuner)) {
      return WireMedium(card, card.hasTvAudio ? kWireTvAudioOut : kWireTunerAudio);
    }
    if (i == UpstreamCrossbarInput(card)) return WireMedium(card, kWireUpstreamCrossbar);
  } else if (index == 0) {
    if (i == FirstConnector(x.outputs, true)) return WireMedium(card, kWireDecoderVideo);
    if (i == FirstConnector(x.outputs, false)) return WireMedium(card, kWireDecoderAudio);
  } else if (index == 1 && !input && i == FirstConnector(x.outputs, true)) {
    return WireMedium(card, kWireUpstreamCrossbar);
  }
  return WireMedium(card, own);
}

}  // namespace

CrossbarFilter::CrossbarFilter(std::shared_ptr<TvCardState> card, size_t index, HRESULT* phr)
    : CBaseFilter(NAME("Crossbar"), nullptr, &lock_, CLSID_ZelTvCrossbar, phr), card_(std::move(card)), index_(index) {
  std::lock_guard<std::mutex> hold(card_->lock);
  const CrossbarState& x = card_->crossbars[index_];
  for (int side = 0; side < 2; ++side) {
    const bool input = side == 0;
    const auto& list = input ? x.inputs : x.outputs;
    for (size_t i = 0; i < list.size(); ++i) {
      AnalogPinSpec spec;
      const bool video = IsVideoConnector(list[i].type);
      spec.name = std::to_wstring(i) + (video ? L": Video " : L": Audio ") + (input ? L"In" : L"Out");
      spec.major = video ? MEDIATYPE_AnalogVideo : MEDIATYPE_AnalogAudio;
      spec.medium = CrossbarPinMedium(*card_, index_, input, static_cast<LONG>(i));
      pins_.push_back(std::make_unique<AnalogPin>(this, &lock_, phr, input ? PINDIR_INPUT : PINDIR_OUTPUT, spec));
    }
  }
}

STDMETHODIMP CrossbarFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IAMCrossbar) return GetInterface(static_cast<IAMCrossbar*>(this), ppv);
  if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

CBasePin* CrossbarFilter::GetPin(int n) {
  return n >= 0 && static_cast<size_t>(n) < pins_.size() ? pins_[static_cast<size_t>(n)].get() : nullptr;
}

STDMETHODIMP CrossbarFilter::get_PinCounts(LONG* OutputPinCount, LONG* InputPinCount) {
  if (OutputPinCount == nullptr || InputPinCount == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(card_->lock);
  if (card_->Fails("get_PinCounts")) return E_FAIL;
  const CrossbarState& x = card_->crossbars[index_];
  *OutputPinCount = static_cast<LONG>(x.outputs.size());
  *InputPinCount = static_cast<LONG>(x.inputs.size());
  return S_OK;
}

bool CrossbarFilter::Routable(const CrossbarState& x, LONG output, LONG input) const {
  if (output < 0 || static_cast<size_t>(output) >= x.outputs.size()) return false;
  if (input < 0 || static_cast<size_t>(input) >= x.inputs.size()) return false;
  if (IsVideoConnector(x.outputs[static_cast<size_t>(output)].type) !=
      IsVideoConnector(x.inputs[static_cast<size_t>(input)].type)) {
    return false;
  }
  return x.refused.count({output, input}) == 0;
}

STDMETHODIMP CrossbarFilter::CanRoute(LONG OutputPinIndex, LONG InputPinIndex) {
  std::lock_guard<std::mutex> hold(card_->lock);
  if (card_->Fails("CanRoute")) return E_FAIL;
  return Routable(card_->crossbars[index_], OutputPinIndex, InputPinIndex) ? S_OK : S_FALSE;
}

STDMETHODIMP CrossbarFilter::Route(LONG OutputPinIndex, LONG InputPinIndex) {
  std::lock_guard<std::mutex> hold(card_->lock);
  CrossbarState& x = card_->crossbars[index_];
  HRESULT hr = S_OK;
  if (OutputPinIndex < 0 || static_cast<size_t>(OutputPinIndex) >= x.outputs.size() || InputPinIndex < -1 ||
      InputPinIndex >= static_cast<LONG>(x.inputs.size())) {
    hr = E_INVALIDARG;
  } else if (card_->Fails("Route")) {
    hr = E_FAIL;
  } else if (InputPinIndex != -1 && !Routable(x, OutputPinIndex, InputPinIndex)) {
    hr = E_FAIL;  // the switch has no such connection
  } else if (x.routes[static_cast<size_t>(OutputPinIndex)] != InputPinIndex) {
    // -1 disconnects the output.
    x.routes[static_cast<size_t>(OutputPinIndex)] = InputPinIndex;
    ++card_->generation;
  }
  x.calls.push_back(RouteCall{OutputPinIndex, InputPinIndex, m_State.load(), hr});
  return hr;
}

STDMETHODIMP CrossbarFilter::get_IsRoutedTo(LONG OutputPinIndex, LONG* InputPinIndex) {
  if (InputPinIndex == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(card_->lock);
  if (card_->Fails("get_IsRoutedTo")) return E_FAIL;
  const CrossbarState& x = card_->crossbars[index_];
  if (OutputPinIndex < 0 || static_cast<size_t>(OutputPinIndex) >= x.outputs.size()) return E_INVALIDARG;
  *InputPinIndex = x.routes[static_cast<size_t>(OutputPinIndex)];
  return S_OK;
}

STDMETHODIMP CrossbarFilter::get_CrossbarPinInfo(BOOL IsInputPin, LONG PinIndex, LONG* PinIndexRelated,
                                                 LONG* PhysicalType) {
  if (PinIndexRelated == nullptr || PhysicalType == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(card_->lock);
  if (card_->Fails("get_CrossbarPinInfo")) return E_FAIL;
  const CrossbarState& x = card_->crossbars[index_];
  const auto& list = IsInputPin ? x.inputs : x.outputs;
  if (PinIndex < 0 || static_cast<size_t>(PinIndex) >= list.size()) return E_INVALIDARG;
  *PinIndexRelated = list[static_cast<size_t>(PinIndex)].related;
  *PhysicalType = list[static_cast<size_t>(PinIndex)].type;
  return S_OK;
}

STDMETHODIMP CrossbarFilter::GetPages(CAUUID* pPages) { return HandOutPages({CLSID_CrossbarFilterPropertyPage}, pPages); }

}  // namespace zel_platform
