// tv_tuner.cpp — a TV card's tuner and TV audio decoder (see tv_tuner.h).
#include "devices/tv_tuner.h"

namespace zel_platform {

// Implements two filters as thin views of one shared TvCardState: the tuner and the TV audio
// decoder. Their constructors add analog pins whose mediums name the card's wires, and their
// interface methods read or change the card under its mutex. Tuning to another channel bumps the
// card's generation, which marks a change of picture. A method whose name is in the card's failing
// set returns E_FAIL before it touches any setting or output.
DEFINE_GUID(CLSID_ZelTvTuner, 0x3C1E7A53, 0x8D04, 0x4F6B, 0xA2, 0x19, 0x6E, 0x5B, 0x0D, 0x47, 0xC8, 0x31);
DEFINE_GUID(CLSID_ZelTvAudio, 0x3C1E7A54, 0x8D04, 0x4F6B, 0xA2, 0x19, 0x6E, 0x5B, 0x0D, 0x47, 0xC8, 0x31);

namespace {

// The picture carrier of a channel of the European (CCIR) plan, in Hz; 0 where the plan has no
// such channel.
LONG VideoCarrierHz(LONG channel) {
  // Channels are 7 MHz apart up to 12 and 8 MHz apart from 21. Channel 4 gives 48250000 + 2 *
  // 7000000 = 62250000, and channel 69 gives 855250000, which still fits a LONG. Channels 13 to 20
  // fall through to 0.
  if (channel >= 2 && channel <= 4) return 48250000 + (channel - 2) * 7000000;
  if (channel >= 5 && channel <= 12) return 175250000 + (channel - 5) * 7000000;
  if (channel >= 21 && channel <= 69) return 471250000 + (channel - 21) * 8000000;
  return 0;
}
// The sound carrier sits 5.5 MHz above the picture's (PAL B/G).
constexpr LONG kSoundOffsetHz = 5500000;

}  // namespace

TvCardFilter::TvCardFilter(std::shared_ptr<TvCardState> card, REFCLSID clsid, const CLSID& page, HRESULT* phr)
    : CBaseFilter(NAME("TV Card Filter"), nullptr, &lock_, clsid, phr), card_(std::move(card)), page_(page) {}

CBasePin* TvCardFilter::GetPin(int n) {
  // The sign is tested first, since a negative n would turn into a huge index in the cast. The pin
  // stays owned by pins_.
  return n >= 0 && static_cast<size_t>(n) < pins_.size() ? pins_[static_cast<size_t>(n)].get() : nullptr;
}

STDMETHODIMP TvCardFilter::GetPages(CAUUID* pPages) { return HandOutPages({page_}, pPages); }

// Pins are numbered in the order of these calls. Pins that share a wire get the same medium: the
// tuner's audio output and the decoder's input both use kWireTunerAudio, which is how they are
// matched.
void TvCardFilter::AddPin(PIN_DIRECTION direction, const wchar_t* name, const GUID& major, DWORD wire, HRESULT* phr) {
  AnalogPinSpec spec;
  spec.name = name;
  spec.major = major;
  spec.medium = WireMedium(*card_, wire);
  pins_.push_back(std::make_unique<AnalogPin>(this, &lock_, phr, direction, spec));
}

// ---- Tuner ---------------------------------------------------------------------------------

TvTunerFilter::TvTunerFilter(std::shared_ptr<TvCardState> card, HRESULT* phr)
    : TvCardFilter(std::move(card), CLSID_ZelTvTuner, CLSID_TVTunerFilterPropertyPage, phr) {
  AddPin(PINDIR_OUTPUT, L"Analog Video", MEDIATYPE_AnalogVideo, kWireTunerVideo, phr);
  AddPin(PINDIR_OUTPUT, L"Analog Audio", MEDIATYPE_AnalogAudio, kWireTunerAudio, phr);
}

STDMETHODIMP TvTunerFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  // The casts choose which base's vtable the caller gets; a wrong one would send its calls to
  // other methods.
  if (riid == IID_IAMTVTuner) return GetInterface(static_cast<IAMTVTuner*>(this), ppv);
  if (riid == IID_IAMTuner) return GetInterface(static_cast<IAMTuner*>(this), ppv);
  if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

template <class F>
HRESULT TvTunerFilter::Read(const char* call, F read) {
  // The reader runs with the mutex held, and std::mutex is not recursive, so it must not call
  // another method that locks the card. Outputs are written inside the reader, so a scripted
  // failure leaves the caller's variables as they were.
  std::lock_guard<std::mutex> hold(card_->lock);
  if (card_->Fails(call)) return E_FAIL;
  return read(card_->tuner);
}

// The sub-channels are ignored, and get_Channel reports both as default.
STDMETHODIMP TvTunerFilter::put_Channel(LONG lChannel, LONG, LONG) {
  std::lock_guard<std::mutex> hold(card_->lock);
  if (card_->Fails("put_Channel")) return E_FAIL;
  TunerState& t = card_->tuner;
  if (lChannel < t.minChannel || lChannel > t.maxChannel) return E_INVALIDARG;
  // Tuning to the current channel again succeeds but leaves the generation alone, as the picture
  // stays the same.
  if (t.channel != lChannel) {
    t.channel = lChannel;
    ++card_->generation;
  }
  return S_OK;
}

STDMETHODIMP TvTunerFilter::get_Channel(LONG* plChannel, LONG* plVideoSubChannel, LONG* plAudioSubChannel) {
  if (plChannel == nullptr || plVideoSubChannel == nullptr || plAudioSubChannel == nullptr) return E_POINTER;
  return Read("get_Channel", [&](const TunerState& t) {
    *plChannel = t.channel;
    *plVideoSubChannel = *plAudioSubChannel = AMTUNER_SUBCHAN_DEFAULT;
    return S_OK;
  });
}

STDMETHODIMP TvTunerFilter::ChannelMinMax(LONG* lChannelMin, LONG* lChannelMax) {
  if (lChannelMin == nullptr || lChannelMax == nullptr) return E_POINTER;
  return Read("ChannelMinMax", [&](const TunerState& t) {
    *lChannelMin = t.minChannel;
    *lChannelMax = t.maxChannel;
    return S_OK;
  });
}

STDMETHODIMP TvTunerFilter::put_CountryCode(LONG lCountryCode) {
  std::lock_guard<std::mutex> hold(card_->lock);
  if (card_->Fails("put_CountryCode")) return E_FAIL;
  // Countries are numbered by their international dialling codes.
  if (lCountryCode < 1 || lCountryCode > 999) return E_INVALIDARG;
  // Only stored: neither the TV standard nor the carrier frequencies follow the country.
  card_->tuner.country = lCountryCode;
  return S_OK;
}

STDMETHODIMP TvTunerFilter::get_CountryCode(LONG* plCountryCode) {
  if (plCountryCode == nullptr) return E_POINTER;
  return Read("get_CountryCode", [&](const TunerState& t) {
    *plCountryCode = t.country;
    return S_OK;
  });
}

STDMETHODIMP TvTunerFilter::put_TuningSpace(LONG lTuningSpace) {
  std::lock_guard<std::mutex> hold(card_->lock);
  if (card_->Fails("put_TuningSpace")) return E_FAIL;
  if (lTuningSpace < 0) return E_INVALIDARG;
  card_->tuner.tuningSpace = lTuningSpace;
  return S_OK;
}

STDMETHODIMP TvTunerFilter::get_TuningSpace(LONG* plTuningSpace) {
  if (plTuningSpace == nullptr) return E_POINTER;
  return Read("get_TuningSpace", [&](const TunerState& t) {
    *plTuningSpace = t.tuningSpace;
    return S_OK;
  });
}

STDMETHODIMP TvTunerFilter::SignalPresent(LONG* plSignalStrength) {
  if (plSignalStrength == nullptr) return E_POINTER;
  // A signal depends only on the stations set, not on the frequency plan, so a channel without a
  // carrier, such as 15, can still have one.
  return Read("SignalPresent", [&](const TunerState& t) {
    *plSignalStrength = t.stations.count(t.channel) != 0 ? AMTUNER_SIGNALPRESENT : AMTUNER_NOSIGNAL;
    return S_OK;
  });
}

STDMETHODIMP TvTunerFilter::put_Mode(AMTunerModeType lMode) {
  // Nothing is stored, as TV is the one mode there is; Read serves here for the lock and the
  // scripted failure.
  return Read("put_Mode", [&](const TunerState&) { return lMode == AMTUNER_MODE_TV ? S_OK : E_INVALIDARG; });
}

STDMETHODIMP TvTunerFilter::get_Mode(AMTunerModeType* plMode) {
  if (plMode == nullptr) return E_POINTER;
  return Read("get_Mode", [&](const TunerState&) {
    *plMode = AMTUNER_MODE_TV;
    return S_OK;
  });
}

STDMETHODIMP TvTunerFilter::GetAvailableModes(LONG* plModes) {
  if (plModes == nullptr) return E_POINTER;
  return Read("GetAvailableModes", [&](const TunerState&) {
    *plModes = AMTUNER_MODE_TV;
    return S_OK;
  });
}

STDMETHODIMP TvTunerFilter::get_AvailableTVFormats(LONG* lAnalogVideoStandard) {
  if (lAnalogVideoStandard == nullptr) return E_POINTER;
  return Read("get_AvailableTVFormats", [&](const TunerState& t) {
    *lAnalogVideoStandard = t.standards;
    return S_OK;
  });
}

STDMETHODIMP TvTunerFilter::get_TVFormat(LONG* plAnalogVideoStandard) {
  if (plAnalogVideoStandard == nullptr) return E_POINTER;
  return Read("get_TVFormat", [&](const TunerState& t) {
    *plAnalogVideoStandard = t.standard;
    return S_OK;
  });
}

// Tunes like put_Channel and also reports whether a station is there. Finding none is still S_OK:
// with stations {7}, AutoTune(9) moves the card to channel 9 and sets the found flag to 0.
STDMETHODIMP TvTunerFilter::AutoTune(LONG lChannel, LONG* plFoundSignal) {
  if (plFoundSignal == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(card_->lock);
  if (card_->Fails("AutoTune")) return E_FAIL;
  TunerState& t = card_->tuner;
  if (lChannel < t.minChannel || lChannel > t.maxChannel) return E_INVALIDARG;
  // Auto-tuning searches around the channel's carrier and stays on the channel.
  ++t.autoTunes;
  if (t.channel != lChannel) {
    t.channel = lChannel;
    ++card_->generation;
  }
  *plFoundSignal = t.stations.count(lChannel) != 0 ? 1 : 0;
  return S_OK;
}

STDMETHODIMP TvTunerFilter::StoreAutoTune() {
  std::lock_guard<std::mutex> hold(card_->lock);
  if (card_->Fails("StoreAutoTune")) return E_FAIL;
  // Only counts the call; no tuning result is kept.
  ++card_->tuner.stored;
  return S_OK;
}

STDMETHODIMP TvTunerFilter::get_NumInputConnections(LONG* plNumInputConnections) {
  if (plNumInputConnections == nullptr) return E_POINTER;
  *plNumInputConnections = 1;  // one aerial or cable socket
  return S_OK;
}

STDMETHODIMP TvTunerFilter::put_InputType(LONG lIndex, TunerInputType InputType) {
  // The index is checked before the lock, so a bad one gives E_INVALIDARG even when this method is
  // scripted to fail.
  if (lIndex != 0) return E_INVALIDARG;
  std::lock_guard<std::mutex> hold(card_->lock);
  if (card_->Fails("put_InputType")) return E_FAIL;
  card_->tuner.inputType = InputType;
  return S_OK;
}

STDMETHODIMP TvTunerFilter::get_InputType(LONG lIndex, TunerInputType* pInputType) {
  if (pInputType == nullptr) return E_POINTER;
  if (lIndex != 0) return E_INVALIDARG;
  return Read("get_InputType", [&](const TunerState& t) {
    *pInputType = t.inputType;
    return S_OK;
  });
}

// With a single input there is no choice to remember, so this needs neither state nor lock, and
// get_ConnectInput can answer 0 every time.
STDMETHODIMP TvTunerFilter::put_ConnectInput(LONG lIndex) { return lIndex == 0 ? S_OK : E_INVALIDARG; }

STDMETHODIMP TvTunerFilter::get_ConnectInput(LONG* plIndex) {
  if (plIndex == nullptr) return E_POINTER;
  *plIndex = 0;
  return S_OK;
}

STDMETHODIMP TvTunerFilter::get_VideoFrequency(LONG* lFreq) {
  if (lFreq == nullptr) return E_POINTER;
  return Read("get_VideoFrequency", [&](const TunerState& t) {
    *lFreq = VideoCarrierHz(t.channel);
    // S_FALSE also passes SUCCEEDED, so a caller has to look at the value or the exact code to
    // notice a channel outside the plan.
    return *lFreq != 0 ? S_OK : S_FALSE;
  });
}

STDMETHODIMP TvTunerFilter::get_AudioFrequency(LONG* lFreq) {
  if (lFreq == nullptr) return E_POINTER;
  return Read("get_AudioFrequency", [&](const TunerState& t) {
    // The picture carrier is tested before the offset is added; otherwise channel 15 would report
    // 5500000 instead of 0. Channel 5 gives 175250000 + 5500000 = 180750000.
    const LONG video = VideoCarrierHz(t.channel);
    *lFreq = video != 0 ? video + kSoundOffsetHz : 0;
    return video != 0 ? S_OK : S_FALSE;
  });
}

// ---- TV audio ------------------------------------------------------------------------------

TvAudioFilter::TvAudioFilter(std::shared_ptr<TvCardState> card, HRESULT* phr)
    : TvCardFilter(std::move(card), CLSID_ZelTvAudio, CLSID_TVAudioFilterPropertyPage, phr) {
  // Input on the tuner's audio wire, output on a wire of its own: this places the decoder behind
  // the tuner.
  AddPin(PINDIR_INPUT, L"TVAudio In", MEDIATYPE_AnalogAudio, kWireTunerAudio, phr);
  AddPin(PINDIR_OUTPUT, L"TVAudio Out", MEDIATYPE_AnalogAudio, kWireTvAudioOut, phr);
}

STDMETHODIMP TvAudioFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (riid == IID_IAMTVAudio) return GetInterface(static_cast<IAMTVAudio*>(this), ppv);
  if (riid == IID_ISpecifyPropertyPages) return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
  return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP TvAudioFilter::GetHardwareSupportedTVAudioModes(LONG* plModes) {
  if (plModes == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(card_->lock);
  if (card_->Fails("GetHardwareSupportedTVAudioModes")) return E_FAIL;
  *plModes = card_->audioModes;
  return S_OK;
}

// Depends on the channel tuned now, so the answer can change after put_Channel or AutoTune. With
// no station a card without mono reports 0.
STDMETHODIMP TvAudioFilter::GetAvailableTVAudioModes(LONG* plModes) {
  if (plModes == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(card_->lock);
  if (card_->Fails("GetAvailableTVAudioModes")) return E_FAIL;
  // Without a station there is nothing but mono noise.
  const TunerState& t = card_->tuner;
  *plModes = t.stations.count(t.channel) != 0 ? card_->audioModes : (card_->audioModes & AMTVAUDIO_MODE_MONO);
  return S_OK;
}

STDMETHODIMP TvAudioFilter::get_TVAudioMode(LONG* plMode) {
  if (plMode == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(card_->lock);
  if (card_->Fails("get_TVAudioMode")) return E_FAIL;
  *plMode = card_->audioMode;
  return S_OK;
}

STDMETHODIMP TvAudioFilter::put_TVAudioMode(LONG lMode) {
  std::lock_guard<std::mutex> hold(card_->lock);
  if (card_->Fails("put_TVAudioMode")) return E_FAIL;
  // One channel mode (mono or stereo) or one language at a time, of those the hardware has.
  const LONG one = lMode & (AMTVAUDIO_MODE_MONO | AMTVAUDIO_MODE_STEREO | AMTVAUDIO_MODE_LANG_A |
                            AMTVAUDIO_MODE_LANG_B | AMTVAUDIO_MODE_LANG_C);
  // Zero selects nothing, and bits outside the known modes are refused. LANG_C is a known mode but
  // not in the default audioModes, so the last test refuses it there.
  if (lMode == 0 || one != lMode || (lMode & ~card_->audioModes) != 0) return E_INVALIDARG;
  // The check is against the hardware's modes, not those available now: stereo can be set while no
  // station is tuned, and the setting outlasts a change of channel.
  card_->audioMode = lMode;
  return S_OK;
}

}  // namespace zel_platform
