#include "filters/remap/time_remapper.h"

#include <mmreg.h>
#include <vfwmsgs.h>

#include <cstring>

namespace {

// The shift of every video output time, for the whole process; 0 means "not yet set".
std::atomic<REFERENCE_TIME> remapTimeBase{0};

// The remapped sample's times are the only times it carries: media times go.
void StampSample(IMediaSample* sample, REFERENCE_TIME start, REFERENCE_TIME stop) {
  sample->SetTime(&start, &stop);
  sample->SetMediaTime(nullptr, nullptr);
}

// The sample's times, when it has them; a sample without a start keeps the previous values.
void ReadSampleTimes(IMediaSample* sample, REFERENCE_TIME* start, REFERENCE_TIME* stop) {
  REFERENCE_TIME s = 0;
  REFERENCE_TIME e = 0;
  HRESULT hr = sample->GetTime(&s, &e);
  if (FAILED(hr)) return;
  *start = s;
  *stop = hr == VFW_S_NO_STOP_TIME ? s + 1 : e;
}

// An audio format's rate, read from the fixed part of the block (a WAVEFORMAT is enough).
bool AudioRate(const CMediaType* mt, DWORD* rate) {
  if (!IsEqualGUID(*mt->FormatType(), FORMAT_WaveFormatEx)) return false;
  if (mt->FormatLength() < sizeof(WAVEFORMAT)) return false;
  std::memcpy(rate, mt->Format() + offsetof(WAVEFORMAT, nSamplesPerSec), sizeof(*rate));
  return true;
}

// The duration an audio format gives a sample: the rate times 100. A rate of 0 gives none, so
// the duration is kept (every start would otherwise count as a gap).
bool AudioDuration(const CMediaType* mt, REFERENCE_TIME* duration) {
  DWORD rate = 0;
  if (!AudioRate(mt, &rate) || rate == 0) return false;
  *duration = static_cast<REFERENCE_TIME>(rate) * 100;
  return true;
}

// A video format's frame time. A frame time of 0 or less (rate unknown) is no duration.
bool VideoDuration(const CMediaType* mt, REFERENCE_TIME* duration) {
  const auto* vih = mt->FormatAs<VIDEOINFOHEADER>();
  if (vih == nullptr || vih->AvgTimePerFrame <= 0) return false;
  *duration = vih->AvgTimePerFrame;
  return true;
}

// An interleaved DV stream's frame time, by the 50-fields bit of its DVINFO video source pack:
// a DV camcorder's capture stream carries no VIDEOINFOHEADER.
bool InterleavedDvDuration(const CMediaType* mt, REFERENCE_TIME* duration) {
  if (!IsEqualGUID(*mt->Subtype(), MEDIASUBTYPE_dvsd) || !IsEqualGUID(*mt->FormatType(), FORMAT_DvInfo) ||
      mt->FormatLength() < sizeof(DVINFO)) {
    return false;
  }
  const auto* info = reinterpret_cast<const DVINFO*>(mt->Format());
  *duration = (info->dwDVVAuxSrc >> 21 & 1) != 0 ? 400000 : 333667;
  return true;
}

}  // namespace

// ---- CTimeRemapper ----------------------------------------------------------------------------

CTimeRemapper::CTimeRemapper(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr)
    : CTransInPlaceFilter(pName, pUnk, GUID_NULL, phr, true) {}

STDMETHODIMP CTimeRemapper::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualGUID(riid, IID_I_RemapSync)) return GetInterface(static_cast<I_RemapSync*>(this), ppv);
  return CTransInPlaceFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CTimeRemapper::CheckInputType(const CMediaType* mtIn) {
  if (mtIn == nullptr) return E_POINTER;
  REFERENCE_TIME duration = 0;
  if (IsEqualGUID(*mtIn->Type(), MEDIATYPE_Video)) {
    if (VideoDuration(mtIn, &duration)) sampleDuration = duration;
  } else if (IsEqualGUID(*mtIn->Type(), MEDIATYPE_Interleaved)) {
    if (InterleavedDvDuration(mtIn, &duration)) sampleDuration = duration;
  } else if (IsEqualGUID(*mtIn->Type(), MEDIATYPE_Audio)) {
    if (AudioDuration(mtIn, &duration)) sampleDuration = duration;
  }
  return S_OK;
}

HRESULT CTimeRemapper::Transform(IMediaSample* pSample) {
  ReadSampleTimes(pSample, &sampleStart, &sampleStop);
  const REFERENCE_TIME delta = sampleStart - previousStart;
  // A jump of more than four frames is a gap; it is closed down to one frame.
  if (delta > 4 * sampleDuration) {
    if (I_RemapSync* other = partner.load()) other->OnGap(delta, sampleDuration);
    gapOffset += delta - sampleDuration;
  }
  previousStart = sampleStart;
  const REFERENCE_TIME start = sampleStart - gapOffset;
  newStart.store(start);
  const REFERENCE_TIME outStart = start + remapTimeBase.load();
  newStop = outStart + (sampleStop - sampleStart);
  StampSample(pSample, outStart, newStop);
  return S_OK;
}

STDMETHODIMP CTimeRemapper::OnGap(REFERENCE_TIME /*gap*/, REFERENCE_TIME /*duration*/) { return S_OK; }

STDMETHODIMP CTimeRemapper::SetBase(REFERENCE_TIME partnerTime) {
  const REFERENCE_TIME d = partnerTime - newStart.load();
  // The smallest difference wins; 0 counts as unset. Remappers of other graphs may race here.
  REFERENCE_TIME current = remapTimeBase.load();
  while ((current == 0 || d < current) && !remapTimeBase.compare_exchange_weak(current, d)) {
  }
  return S_OK;
}

STDMETHODIMP CTimeRemapper::SetPartner(I_RemapSync* other) {
  partner.store(other);
  return S_OK;
}

REFERENCE_TIME CTimeRemapper::RemapTimeBase() { return remapTimeBase.load(); }

// ---- CAudioTimeRemapper -----------------------------------------------------------------------

CAudioTimeRemapper::CAudioTimeRemapper(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr)
    : CTransInPlaceFilter(pName, pUnk, GUID_NULL, phr, true) {}

STDMETHODIMP CAudioTimeRemapper::NonDelegatingQueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  if (IsEqualGUID(riid, IID_I_RemapSync)) return GetInterface(static_cast<I_RemapSync*>(this), ppv);
  return CTransInPlaceFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CAudioTimeRemapper::CheckInputType(const CMediaType* mtIn) {
  if (mtIn == nullptr) return E_POINTER;
  REFERENCE_TIME duration = 0;
  if (!IsEqualGUID(*mtIn->Type(), MEDIATYPE_Video) && AudioDuration(mtIn, &duration)) sampleDuration = duration;
  return S_OK;
}

HRESULT CAudioTimeRemapper::Transform(IMediaSample* pSample) {
  ReadSampleTimes(pSample, &sampleStart, &sampleStop);
  const REFERENCE_TIME delta = sampleStart - previousStart;
  // A jump of more than two sample durations is a gap; it is closed down to one.
  if (delta > 2 * sampleDuration) {
    gapOffset += delta - sampleDuration;
    if (I_RemapSync* other = partner.load()) other->OnGap(delta, sampleDuration);
  }
  previousStart = sampleStart;
  newStart = sampleStart - gapOffset;
  newStop = newStart + (sampleStop - sampleStart);
  if (I_RemapSync* other = partner.load()) other->SetBase(newStart + sampleDuration);
  StampSample(pSample, newStart, newStop);
  return S_OK;
}

STDMETHODIMP CAudioTimeRemapper::OnGap(REFERENCE_TIME /*gap*/, REFERENCE_TIME /*duration*/) { return S_OK; }

STDMETHODIMP CAudioTimeRemapper::SetBase(REFERENCE_TIME /*partnerTime*/) { return S_OK; }

STDMETHODIMP CAudioTimeRemapper::SetPartner(I_RemapSync* other) {
  partner.store(other);
  return S_OK;
}
