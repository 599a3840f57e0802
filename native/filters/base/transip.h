// transip.h — CTransInPlaceFilter: a transform that changes each sample where it is, with the
// same media type on both sides, and hands the sample itself downstream.
//
// The derived filter gives CheckInputType (asked when a type is offered at the input) and
// Transform(sample), which runs on the upstream streaming thread for every sample before it is
// delivered. The output offers exactly the input's connection type.
//
// Allocators: the input connects first and upstream picks an allocator for it. When the output
// connects, that same allocator is offered downstream (NotifyAllocator), so both sides share
// one pool and nothing is copied. It is not shared when downstream refuses it, or when
// upstream gave it read-only and the filter modifies the data (bModifiesData): then the output
// gets its own allocator and each sample is copied into an output sample before Transform.
#pragma once

#include "base/transfrm.h"

class CTransInPlaceFilter;

class CTransInPlaceInputPin : public CTransformInputPin {
 public:
  CTransInPlaceInputPin(LPCTSTR pObjectName, CTransInPlaceFilter* pFilter, HRESULT* phr, LPCWSTR pName);

  // The downstream allocator when the output is connected and shares it.
  STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override;
  STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
  STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;
  HRESULT CheckMediaType(const CMediaType* pmt) override;

 protected:
  CTransInPlaceFilter* m_pTIPFilter;
};

class CTransInPlaceOutputPin : public CTransformOutputPin {
 public:
  CTransInPlaceOutputPin(LPCTSTR pObjectName, CTransInPlaceFilter* pFilter, HRESULT* phr, LPCWSTR pName);

  HRESULT CheckMediaType(const CMediaType* pmt) override;
  HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
  HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) override;

  // Makes pAllocator the output's allocator too (the input received it from upstream).
  HRESULT ShareAllocator(IMemAllocator* pAllocator);

 protected:
  CTransInPlaceFilter* m_pTIPFilter;
};

class CTransInPlaceFilter : public CTransformFilter {
  friend class CTransInPlaceInputPin;
  friend class CTransInPlaceOutputPin;

 public:
  CTransInPlaceFilter(LPCTSTR pName, LPUNKNOWN pUnk, REFCLSID clsid, HRESULT* phr, bool bModifiesData = true);

  CBasePin* GetPin(int n) override;

  virtual HRESULT Transform(IMediaSample* pSample) = 0;

  // The two-sample form is not used in place.
  HRESULT Transform(IMediaSample* /*pIn*/, IMediaSample* /*pOut*/) override { return E_UNEXPECTED; }
  // Output types come from the input; the filter lists none of its own.
  HRESULT GetMediaType(int /*iPosition*/, CMediaType* /*pMediaType*/) override { return E_UNEXPECTED; }
  // The input's buffers, at least one of at least one byte, merged with what downstream asks.
  HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) override;
  // In place, the output type is the input type.
  HRESULT CheckTransform(const CMediaType* /*mtIn*/, const CMediaType* /*mtOut*/) override { return S_OK; }

  HRESULT Receive(IMediaSample* pSample) override;
  // An input connected again with another type while the output is connected: the output is
  // connected again too, so what leaves carries the type that arrives.
  HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* pReceivePin) override;

  bool ModifiesData() const { return m_bModifiesData; }
  bool UsingDifferentAllocators() const;

 protected:
  // A copy of pSource in an output sample (data, times, flags); null when none can be had.
  IMediaSample* Copy(IMediaSample* pSource);

  CTransInPlaceInputPin* InputPin() const { return static_cast<CTransInPlaceInputPin*>(m_pInput); }
  CTransInPlaceOutputPin* OutputPin() const { return static_cast<CTransInPlaceOutputPin*>(m_pOutput); }

  bool m_bModifiesData;
};
