// crossbar_filter.h — a TV card's crossbar (IAMCrossbar): analog inputs (tuner, composite,
// S-Video, their sound) switched onto its outputs (the video and audio decoders behind it), with
// the crossbar page (ISpecifyPropertyPages).
//
// Owned by whoever holds a reference (the graph, once the capture graph builder has joined it);
// made by the card's moniker in AM_KSCATEGORY_CROSSBAR. Pins: an AnalogPin for each input, then
// each output, wired by the card's mediums. The routes live in the card's state (TvCardState,
// under its lock), so every filter of one card sees the same switch; the filter lock guards
// only the base filter's state.
#pragma once

#include <dshow.h>
#include <ocidl.h>

#include <memory>
#include <vector>

#include "base/amfilter.h"
#include "devices/analog_pin.h"
#include "devices/tv_card.h"

namespace zel_platform {

class CrossbarFilter : public CBaseFilter, public IAMCrossbar, public ISpecifyPropertyPages {
 public:
  // The card's crossbar `index` (0 the front one).
  CrossbarFilter(std::shared_ptr<TvCardState> card, size_t index, HRESULT* phr);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  int GetPinCount() override { return static_cast<int>(pins_.size()); }
  CBasePin* GetPin(int n) override;

  STDMETHODIMP get_PinCounts(LONG* OutputPinCount, LONG* InputPinCount) override;
  STDMETHODIMP CanRoute(LONG OutputPinIndex, LONG InputPinIndex) override;
  STDMETHODIMP Route(LONG OutputPinIndex, LONG InputPinIndex) override;
  STDMETHODIMP get_IsRoutedTo(LONG OutputPinIndex, LONG* InputPinIndex) override;
  STDMETHODIMP get_CrossbarPinInfo(BOOL IsInputPin, LONG PinIndex, LONG* PinIndexRelated, LONG* PhysicalType) override;

  STDMETHODIMP GetPages(CAUUID* pPages) override;

 private:
  // Whether output can carry input (card.lock held): both of one kind, not refused.
  bool Routable(const CrossbarState& x, LONG output, LONG input) const;

  CCritSec lock_;
  std::shared_ptr<TvCardState> card_;
  size_t index_;
  std::vector<std::unique_ptr<AnalogPin>> pins_;
};

}  // namespace zel_platform
