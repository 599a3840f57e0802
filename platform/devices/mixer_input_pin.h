// mixer_input_pin.h — the inputs of an audio capture device ("Microphone", "Line In" ...): an
// input pin each, which connects to nothing and carries the input's mixer (IAMAudioInputMixer).
//
// The settings belong to the device (MixerInputs, shared by every filter bound from it, as a
// sound card keeps them); the pins belong to their capture source filter. Any thread; the
// settings' mutex guards them.
#pragma once

#include <dshow.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/amfilter.h"

namespace zel_platform {

struct MixerSettings {
  std::wstring name;
  bool enabled = false;
  bool mono = false;
  bool loudness = false;
  double level = 1.0;  // 0 to 1
  double pan = 0.0;    // -1 to 1
  double treble = 0.0, bass = 0.0;            // dB
  double trebleRange = 12.0, bassRange = 12.0;  // dB either way
};

struct MixerInputs {
  std::mutex lock;  // guards inputs' values (the list itself is fixed when the device is made)
  std::vector<MixerSettings> inputs;
};

class MixerInputPin : public CBaseInputPin, public IAMAudioInputMixer {
 public:
  MixerInputPin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr, std::shared_ptr<MixerInputs> mixer, size_t index);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
  // An input of the device, not of the graph: nothing connects to it.
  HRESULT CheckMediaType(const CMediaType*) override { return VFW_E_TYPE_NOT_ACCEPTED; }

  STDMETHODIMP put_Enable(BOOL fEnable) override;
  STDMETHODIMP get_Enable(BOOL* pfEnable) override;
  STDMETHODIMP put_Mono(BOOL fMono) override;
  STDMETHODIMP get_Mono(BOOL* pfMono) override;
  STDMETHODIMP put_MixLevel(double Level) override;
  STDMETHODIMP get_MixLevel(double* pLevel) override;
  STDMETHODIMP put_Pan(double Pan) override;
  STDMETHODIMP get_Pan(double* pPan) override;
  STDMETHODIMP put_Loudness(BOOL fLoudness) override;
  STDMETHODIMP get_Loudness(BOOL* pfLoudness) override;
  STDMETHODIMP put_Treble(double Treble) override;
  STDMETHODIMP get_Treble(double* pTreble) override;
  STDMETHODIMP get_TrebleRange(double* pRange) override;
  STDMETHODIMP put_Bass(double Bass) override;
  STDMETHODIMP get_Bass(double* pBass) override;
  STDMETHODIMP get_BassRange(double* pRange) override;

 private:
  template <class T>
  HRESULT Read(T MixerSettings::*field, T* out);
  template <class T>
  HRESULT Write(T MixerSettings::*field, T value);

  std::shared_ptr<MixerInputs> mixer_;
  size_t index_;
};

}  // namespace zel_platform
