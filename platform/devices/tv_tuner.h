// tv_tuner.h — a TV card's tuner (IAMTVTuner, channels, country, tuning space, auto-tune, with
// the tuner page) and its TV audio decoder (IAMTVAudio: mono, stereo, languages, with the TV
// audio page).
//
// Owned by whoever holds a reference (the graph, once the capture graph builder has joined
// them); made by the card's monikers in AM_KSCATEGORY_TVTUNER and AM_KSCATEGORY_TVAUDIO. The
// tuner has two analog outputs ("Analog Video", "Analog Audio"); TV audio one input and one
// output. Their settings live in the card's state (TvCardState, under its lock); the filter
// lock guards only the base filter's state.
#pragma once

#include <dshow.h>
#include <ocidl.h>

#include <memory>
#include <vector>

#include "base/amfilter.h"
#include "devices/analog_pin.h"
#include "devices/tv_card.h"

namespace zel_platform {

// What both share: the card, the lock, a fixed list of analog pins.
class TvCardFilter : public CBaseFilter, public ISpecifyPropertyPages {
 public:
  TvCardFilter(std::shared_ptr<TvCardState> card, REFCLSID clsid, const CLSID& page, HRESULT* phr);
  int GetPinCount() override { return static_cast<int>(pins_.size()); }
  CBasePin* GetPin(int n) override;
  STDMETHODIMP GetPages(CAUUID* pPages) override;

 protected:
  void AddPin(PIN_DIRECTION direction, const wchar_t* name, const GUID& major, DWORD wire, HRESULT* phr);

  CCritSec lock_;
  std::shared_ptr<TvCardState> card_;
  CLSID page_;
  std::vector<std::unique_ptr<AnalogPin>> pins_;
};

class TvTunerFilter : public TvCardFilter, public IAMTVTuner {
 public:
  TvTunerFilter(std::shared_ptr<TvCardState> card, HRESULT* phr);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  // IAMTuner
  STDMETHODIMP put_Channel(LONG lChannel, LONG lVideoSubChannel, LONG lAudioSubChannel) override;
  STDMETHODIMP get_Channel(LONG* plChannel, LONG* plVideoSubChannel, LONG* plAudioSubChannel) override;
  STDMETHODIMP ChannelMinMax(LONG* lChannelMin, LONG* lChannelMax) override;
  STDMETHODIMP put_CountryCode(LONG lCountryCode) override;
  STDMETHODIMP get_CountryCode(LONG* plCountryCode) override;
  STDMETHODIMP put_TuningSpace(LONG lTuningSpace) override;
  STDMETHODIMP get_TuningSpace(LONG* plTuningSpace) override;
  STDMETHODIMP Logon(HANDLE) override { return S_OK; }
  STDMETHODIMP Logout() override { return S_OK; }
  STDMETHODIMP SignalPresent(LONG* plSignalStrength) override;
  STDMETHODIMP put_Mode(AMTunerModeType lMode) override;
  STDMETHODIMP get_Mode(AMTunerModeType* plMode) override;
  STDMETHODIMP GetAvailableModes(LONG* plModes) override;
  // No events are sent: the card changes only when asked.
  STDMETHODIMP RegisterNotificationCallBack(IAMTunerNotification*, LONG) override { return E_NOTIMPL; }
  STDMETHODIMP UnRegisterNotificationCallBack(IAMTunerNotification*) override { return E_NOTIMPL; }

  // IAMTVTuner
  STDMETHODIMP get_AvailableTVFormats(LONG* lAnalogVideoStandard) override;
  STDMETHODIMP get_TVFormat(LONG* plAnalogVideoStandard) override;
  STDMETHODIMP AutoTune(LONG lChannel, LONG* plFoundSignal) override;
  STDMETHODIMP StoreAutoTune() override;
  STDMETHODIMP get_NumInputConnections(LONG* plNumInputConnections) override;
  STDMETHODIMP put_InputType(LONG lIndex, TunerInputType InputType) override;
  STDMETHODIMP get_InputType(LONG lIndex, TunerInputType* pInputType) override;
  STDMETHODIMP put_ConnectInput(LONG lIndex) override;
  STDMETHODIMP get_ConnectInput(LONG* plIndex) override;
  STDMETHODIMP get_VideoFrequency(LONG* lFreq) override;
  STDMETHODIMP get_AudioFrequency(LONG* lFreq) override;

 private:
  // A value of the tuner read under the card's lock, unless `call` is scripted to fail.
  template <class F>
  HRESULT Read(const char* call, F read);
};

class TvAudioFilter : public TvCardFilter, public IAMTVAudio {
 public:
  TvAudioFilter(std::shared_ptr<TvCardState> card, HRESULT* phr);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

  STDMETHODIMP GetHardwareSupportedTVAudioModes(LONG* plModes) override;
  STDMETHODIMP GetAvailableTVAudioModes(LONG* plModes) override;
  STDMETHODIMP get_TVAudioMode(LONG* plMode) override;
  STDMETHODIMP put_TVAudioMode(LONG lMode) override;
  STDMETHODIMP RegisterNotificationCallBack(IAMTunerNotification*, LONG) override { return E_NOTIMPL; }
  STDMETHODIMP UnRegisterNotificationCallBack(IAMTunerNotification*) override { return E_NOTIMPL; }
};

}  // namespace zel_platform
