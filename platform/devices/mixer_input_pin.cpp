// mixer_input_pin.cpp — an audio capture device's input and its mixer (see mixer_input_pin.h).
#include "devices/mixer_input_pin.h"

#include <cmath>

namespace zel_platform {

// Turns each mixer call on the pin into a locked read or write of one field of the device's shared
// settings, picked by index_, so a change shows through every pin that shares them. Setters with a
// numeric value check its range first, and flags are converted between BOOL and bool. The base
// constructor reads the input's name through mixer before the member initialiser moves it away,
// and index must lie within inputs.
MixerInputPin::MixerInputPin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr, std::shared_ptr<MixerInputs> mixer,
                             size_t index)
    : CBaseInputPin(NAME("Mixer Input"), filter, lock, phr, mixer->inputs[index].name.c_str()),
      mixer_(std::move(mixer)),
      index_(index) {}

STDMETHODIMP MixerInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  // The cast picks the IAMAudioInputMixer base, whose vtable is not the pin's own; GetInterface
  // adds the reference that the caller must release.
  if (riid == IID_IAMAudioInputMixer) return GetInterface(static_cast<IAMAudioInputMixer*>(this), ppv);
  return CBaseInputPin::NonDelegatingQueryInterface(riid, ppv);
}

template <class T>
HRESULT MixerInputPin::Read(T MixerSettings::*field, T* out) {
  if (out == nullptr) return E_POINTER;
  std::lock_guard<std::mutex> hold(mixer_->lock);
  *out = mixer_->inputs[index_].*field;
  return S_OK;
}

template <class T>
HRESULT MixerInputPin::Write(T MixerSettings::*field, T value) {
  // Held for this one field only. Callers must not hold it already, as std::mutex is not
  // recursive.
  std::lock_guard<std::mutex> hold(mixer_->lock);
  mixer_->inputs[index_].*field = value;
  return S_OK;
}

STDMETHODIMP MixerInputPin::put_Enable(BOOL fEnable) { return Write(&MixerSettings::enabled, fEnable != FALSE); }
STDMETHODIMP MixerInputPin::get_Enable(BOOL* pfEnable) {
  bool v = false;
  // A null pfEnable is passed on as null, so Read returns E_POINTER and the assignment below is
  // skipped. The local is needed because the field is a bool while BOOL is an int.
  HRESULT hr = Read(&MixerSettings::enabled, pfEnable != nullptr ? &v : nullptr);
  if (SUCCEEDED(hr)) *pfEnable = v ? TRUE : FALSE;
  return hr;
}
STDMETHODIMP MixerInputPin::put_Mono(BOOL fMono) { return Write(&MixerSettings::mono, fMono != FALSE); }
STDMETHODIMP MixerInputPin::get_Mono(BOOL* pfMono) {
  bool v = false;
  HRESULT hr = Read(&MixerSettings::mono, pfMono != nullptr ? &v : nullptr);
  if (SUCCEEDED(hr)) *pfMono = v ? TRUE : FALSE;
  return hr;
}
STDMETHODIMP MixerInputPin::put_Loudness(BOOL fLoudness) { return Write(&MixerSettings::loudness, fLoudness != FALSE); }
STDMETHODIMP MixerInputPin::get_Loudness(BOOL* pfLoudness) {
  bool v = false;
  HRESULT hr = Read(&MixerSettings::loudness, pfLoudness != nullptr ? &v : nullptr);
  if (SUCCEEDED(hr)) *pfLoudness = v ? TRUE : FALSE;
  return hr;
}

STDMETHODIMP MixerInputPin::put_MixLevel(double Level) {
  if (!(Level >= 0.0 && Level <= 1.0)) return E_INVALIDARG;  // NaN too
  return Write(&MixerSettings::level, Level);
}
STDMETHODIMP MixerInputPin::get_MixLevel(double* pLevel) { return Read(&MixerSettings::level, pLevel); }
STDMETHODIMP MixerInputPin::put_Pan(double Pan) {
  if (!(Pan >= -1.0 && Pan <= 1.0)) return E_INVALIDARG;
  return Write(&MixerSettings::pan, Pan);
}
STDMETHODIMP MixerInputPin::get_Pan(double* pPan) { return Read(&MixerSettings::pan, pPan); }

STDMETHODIMP MixerInputPin::put_Treble(double Treble) {
  double range = 0;
  Read(&MixerSettings::trebleRange, &range);
  // The range is symmetric: with the default 12.0, -12.0 is accepted and 12.5 gives E_INVALIDARG.
  // NaN fails the comparison, so it is refused too.
  if (!(std::fabs(Treble) <= range)) return E_INVALIDARG;
  return Write(&MixerSettings::treble, Treble);
}
STDMETHODIMP MixerInputPin::get_Treble(double* pTreble) { return Read(&MixerSettings::treble, pTreble); }
STDMETHODIMP MixerInputPin::get_TrebleRange(double* pRange) { return Read(&MixerSettings::trebleRange, pRange); }
STDMETHODIMP MixerInputPin::put_Bass(double Bass) {
  double range = 0;
  Read(&MixerSettings::bassRange, &range);
  if (!(std::fabs(Bass) <= range)) return E_INVALIDARG;
  return Write(&MixerSettings::bass, Bass);
}
STDMETHODIMP MixerInputPin::get_Bass(double* pBass) { return Read(&MixerSettings::bass, pBass); }
STDMETHODIMP MixerInputPin::get_BassRange(double* pRange) { return Read(&MixerSettings::bassRange, pRange); }

}  // namespace zel_platform
