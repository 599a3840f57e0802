// tuner.h — digital-TV tuning: tuning spaces (what a network is), tune requests (one service
// on it), locators (where it is carried: frequency, bandwidth, symbol rate ...), and the
// network provider's ITuner, which takes a request and tunes the front end.
//
// Header only: the subset zel uses, each interface's methods in their published order. The
// objects are platform/dshow/tuning/ (tuning spaces, requests, locators) and the network
// providers beside them; a tuning space, request or locator belongs to whoever holds it and
// is not shared between threads; Clone gives an independent copy.
#pragma once

#include <bdatypes.h>
#include <oaidl.h>
#include <strmif.h>

// The class ids cover tuning spaces and locators only. Tune requests have none here, because a
// request is obtained from its tuning space through CreateTuneRequest.
DEFINE_GUID(CLSID_DVBTuningSpace, 0xC6B14B32, 0x76AA, 0x4A86, 0xA7, 0xAC, 0x5C, 0x79, 0xAA, 0xF5, 0x8D, 0xA7);
DEFINE_GUID(CLSID_ATSCTuningSpace, 0xA2E30750, 0x6C3D, 0x11D3, 0xB6, 0x53, 0x00, 0xC0, 0x4F, 0x79, 0x49, 0x8E);
DEFINE_GUID(CLSID_DVBTLocator, 0x9CD64701, 0xBDF3, 0x4D14, 0x8E, 0x03, 0xF1, 0x29, 0x83, 0xD8, 0x66, 0x64);
DEFINE_GUID(CLSID_DVBSLocator, 0x1DF7D126, 0x4050, 0x47F0, 0xA7, 0xCF, 0x4C, 0x4C, 0xA9, 0x24, 0x13, 0x33);
DEFINE_GUID(CLSID_ATSCLocator, 0x8872FF1B, 0x98FA, 0x4D7A, 0x8D, 0x93, 0xC9, 0xF1, 0x05, 0x5F, 0x85, 0xBB);

// These ids are the binary identity that QueryInterface compares, so changing a single digit makes
// a query miss, with no compile error. Take care when copying: IID_IChannelTuneRequest,
// IID_IATSCChannelTuneRequest and IID_IATSCTuningSpace differ only in the last digit of the first
// field (E0, E1, E2).
DEFINE_GUID(IID_ITuningSpace, 0x061C6E30, 0xE622, 0x11D2, 0x94, 0x93, 0x00, 0xC0, 0x4F, 0x72, 0xD9, 0x80);
DEFINE_GUID(IID_IDVBTuningSpace, 0xADA0B268, 0x3B19, 0x4E5B, 0xAC, 0xC4, 0x49, 0xF8, 0x52, 0xBE, 0x13, 0xBA);
DEFINE_GUID(IID_IDVBTuningSpace2, 0x843188B4, 0xCE62, 0x43DB, 0x96, 0x6B, 0x81, 0x45, 0xA0, 0x94, 0xE0, 0x40);
DEFINE_GUID(IID_IATSCTuningSpace, 0x0369B4E2, 0x45B6, 0x11D3, 0xB6, 0x50, 0x00, 0xC0, 0x4F, 0x79, 0x49, 0x8E);
DEFINE_GUID(IID_ITuneRequest, 0x07DDC146, 0xFC3D, 0x11D2, 0x9D, 0x8C, 0x00, 0xC0, 0x4F, 0x72, 0xD9, 0x80);
DEFINE_GUID(IID_IDVBTuneRequest, 0x0D6F567E, 0xA636, 0x42BB, 0x83, 0xBA, 0xCE, 0x4C, 0x17, 0x04, 0xAF, 0xA2);
DEFINE_GUID(IID_IChannelTuneRequest, 0x0369B4E0, 0x45B6, 0x11D3, 0xB6, 0x50, 0x00, 0xC0, 0x4F, 0x79, 0x49, 0x8E);
DEFINE_GUID(IID_IATSCChannelTuneRequest, 0x0369B4E1, 0x45B6, 0x11D3, 0xB6, 0x50, 0x00, 0xC0, 0x4F, 0x79, 0x49, 0x8E);
DEFINE_GUID(IID_ILocator, 0x286D7F89, 0x760C, 0x4F89, 0x80, 0xC4, 0x66, 0x84, 0x1D, 0x25, 0x07, 0xAA);
DEFINE_GUID(IID_IDVBTLocator, 0x8664DA16, 0xDDA2, 0x42AC, 0x92, 0x6A, 0xC1, 0x8F, 0x91, 0x27, 0xC3, 0x02);
DEFINE_GUID(IID_IDVBSLocator, 0x3D7C353C, 0x0D04, 0x45F1, 0xA7, 0x42, 0xF9, 0x7C, 0xC1, 0x18, 0x8D, 0xC8);
DEFINE_GUID(IID_IATSCLocator, 0xBF8D986F, 0x8C2B, 0x4131, 0x94, 0xD7, 0x4D, 0x3D, 0x9F, 0xCC, 0x21, 0xEF);
DEFINE_GUID(IID_ITuner, 0x28C52640, 0x018A, 0x11D3, 0x9D, 0x8E, 0x00, 0xC0, 0x4F, 0x72, 0xD9, 0x80);

// Declared ahead because the two interfaces name each other: ITuningSpace::CreateTuneRequest hands
// out an ITuneRequest, while ITuneRequest::get_TuningSpace hands back an ITuningSpace. Both use
// pointers only, so the incomplete type is enough until the definition below.
interface ITuneRequest;

// The order of the methods fixes their vtable slots, and the derived locators continue after
// Clone. A method inserted or moved here shifts the slots of every later one, so callers and
// implementations must be rebuilt together. Clone answers the base type: to reach Bandwidth or
// PhysicalChannel on the copy, query it for the derived interface. The caller releases the pointer
// it receives, as COM requires.
interface ILocator : public IDispatch {
  STDMETHOD(get_CarrierFrequency)(LONG* Frequency) PURE;
  STDMETHOD(put_CarrierFrequency)(LONG Frequency) PURE;
  STDMETHOD(get_InnerFEC)(FECMethod* FEC) PURE;
  STDMETHOD(put_InnerFEC)(FECMethod FEC) PURE;
  STDMETHOD(get_InnerFECRate)(BinaryConvolutionCodeRate* FEC) PURE;
  STDMETHOD(put_InnerFECRate)(BinaryConvolutionCodeRate FEC) PURE;
  STDMETHOD(get_OuterFEC)(FECMethod* FEC) PURE;
  STDMETHOD(put_OuterFEC)(FECMethod FEC) PURE;
  STDMETHOD(get_OuterFECRate)(BinaryConvolutionCodeRate* FEC) PURE;
  STDMETHOD(put_OuterFECRate)(BinaryConvolutionCodeRate FEC) PURE;
  STDMETHOD(get_Modulation)(ModulationType* Modulation) PURE;
  STDMETHOD(put_Modulation)(ModulationType Modulation) PURE;
  STDMETHOD(get_SymbolRate)(LONG* Rate) PURE;
  STDMETHOD(put_SymbolRate)(LONG Rate) PURE;
  STDMETHOD(Clone)(ILocator** NewLocator) PURE;
};
ZEL_DECLARE_IID(ILocator, IID_ILocator);
// The second argument is the direct base only; a deeper chain is spelled out one link at a time,
// as with IDVBTuningSpace2, IDVBTuningSpace and ITuningSpace. Keep it in step with the inheritance
// clause above.
ZEL_DECLARE_INTERFACE_BASES(ILocator, IDispatch);

interface IDVBTLocator : public ILocator {
  STDMETHOD(get_Bandwidth)(LONG* BandWidthVal) PURE;
  STDMETHOD(put_Bandwidth)(LONG BandwidthVal) PURE;
};
ZEL_DECLARE_IID(IDVBTLocator, IID_IDVBTLocator);
ZEL_DECLARE_INTERFACE_BASES(IDVBTLocator, ILocator);

// Adds no methods, so its vtable matches ILocator's. What sets it apart is its own interface id,
// by which a QueryInterface can ask for this kind of locator.
interface IDVBSLocator : public ILocator {};
ZEL_DECLARE_IID(IDVBSLocator, IID_IDVBSLocator);
ZEL_DECLARE_INTERFACE_BASES(IDVBSLocator, ILocator);

// PhysicalChannel belongs to the carrier, and is separate from the Channel and MinorChannel of the
// request, which name the service. In ATSC the two numbers may differ for the same broadcast.
interface IATSCLocator : public ILocator {
  STDMETHOD(get_PhysicalChannel)(LONG* PhysicalChannel) PURE;
  STDMETHOD(put_PhysicalChannel)(LONG PhysicalChannel) PURE;
};
ZEL_DECLARE_IID(IATSCLocator, IID_IATSCLocator);
ZEL_DECLARE_INTERFACE_BASES(IATSCLocator, ILocator);

// The name can be read but not set through this interface. The string from get_UniqueName is a
// BSTR that the caller frees with SysFreeString. The double underscore in get__NetworkType is no
// slip: the property itself is called _NetworkType.
interface ITuningSpace : public IDispatch {
  STDMETHOD(get_UniqueName)(BSTR* Name) PURE;
  STDMETHOD(get__NetworkType)(GUID* NetworkTypeGuid) PURE;
  STDMETHOD(put__NetworkType)(REFCLSID NetworkTypeGuid) PURE;
  STDMETHOD(CreateTuneRequest)(ITuneRequest** TuneRequest) PURE;
  STDMETHOD(Clone)(ITuningSpace** NewTS) PURE;
};
ZEL_DECLARE_IID(ITuningSpace, IID_ITuningSpace);
ZEL_DECLARE_INTERFACE_BASES(ITuningSpace, IDispatch);

interface IDVBTuningSpace : public ITuningSpace {
  STDMETHOD(get_SystemType)(DVBSystemType* SysType) PURE;
  STDMETHOD(put_SystemType)(DVBSystemType SysType) PURE;
};
ZEL_DECLARE_IID(IDVBTuningSpace, IID_IDVBTuningSpace);
ZEL_DECLARE_INTERFACE_BASES(IDVBTuningSpace, ITuningSpace);

// Extends IDVBTuningSpace rather than replacing it, so its two methods come after the SystemType
// pair and code that knows only the older interface still works with the pointer.
interface IDVBTuningSpace2 : public IDVBTuningSpace {
  STDMETHOD(get_NetworkID)(LONG* NetworkID) PURE;
  STDMETHOD(put_NetworkID)(LONG NetworkID) PURE;
};
ZEL_DECLARE_IID(IDVBTuningSpace2, IID_IDVBTuningSpace2);
ZEL_DECLARE_INTERFACE_BASES(IDVBTuningSpace2, IDVBTuningSpace);

// Empty like IDVBSLocator: the separate id alone tells this kind of tuning space from the others.
interface IATSCTuningSpace : public ITuningSpace {};
ZEL_DECLARE_IID(IATSCTuningSpace, IID_IATSCTuningSpace);
ZEL_DECLARE_INTERFACE_BASES(IATSCTuningSpace, ITuningSpace);

// Joins the two halves of a tuning: the service, set through a derived interface, and the carrier,
// attached with put_Locator. CreateTuneRequest answers this base type, so query for the derived
// interface before filling in the service.
interface ITuneRequest : public IDispatch {
  STDMETHOD(get_TuningSpace)(ITuningSpace** TuningSpace) PURE;
  STDMETHOD(Clone)(ITuneRequest** NewTuneRequest) PURE;
  STDMETHOD(get_Locator)(ILocator** Locator) PURE;
  STDMETHOD(put_Locator)(ILocator* Locator) PURE;
};
ZEL_DECLARE_IID(ITuneRequest, IID_ITuneRequest);
ZEL_DECLARE_INTERFACE_BASES(ITuneRequest, IDispatch);

// The three ids are set by separate calls, so set them all before handing the request to ITuner;
// nothing here applies them as one step.
interface IDVBTuneRequest : public ITuneRequest {
  STDMETHOD(get_ONID)(LONG* ONID) PURE;
  STDMETHOD(put_ONID)(LONG ONID) PURE;
  STDMETHOD(get_TSID)(LONG* TSID) PURE;
  STDMETHOD(put_TSID)(LONG TSID) PURE;
  STDMETHOD(get_SID)(LONG* SID) PURE;
  STDMETHOD(put_SID)(LONG SID) PURE;
};
ZEL_DECLARE_IID(IDVBTuneRequest, IID_IDVBTuneRequest);
ZEL_DECLARE_INTERFACE_BASES(IDVBTuneRequest, ITuneRequest);

interface IChannelTuneRequest : public ITuneRequest {
  STDMETHOD(get_Channel)(LONG* Channel) PURE;
  STDMETHOD(put_Channel)(LONG Channel) PURE;
};
ZEL_DECLARE_IID(IChannelTuneRequest, IID_IChannelTuneRequest);
ZEL_DECLARE_INTERFACE_BASES(IChannelTuneRequest, ITuneRequest);

// The inherited Channel holds the major number and MinorChannel the part after the dot: for
// service 7.1, put_Channel(7) and then put_MinorChannel(1).
interface IATSCChannelTuneRequest : public IChannelTuneRequest {
  STDMETHOD(get_MinorChannel)(LONG* MinorChannel) PURE;
  STDMETHOD(put_MinorChannel)(LONG MinorChannel) PURE;
};
ZEL_DECLARE_IID(IATSCChannelTuneRequest, IID_IATSCChannelTuneRequest);
ZEL_DECLARE_INTERFACE_BASES(IATSCChannelTuneRequest, IChannelTuneRequest);

// put_TuneRequest keeps a copy of the request; get_SignalStrength answers 0 without a signal,
// 32768 for a full one.
interface ITuner : public IUnknown {
  STDMETHOD(get_TuningSpace)(ITuningSpace** TuningSpace) PURE;
  STDMETHOD(put_TuningSpace)(ITuningSpace* TuningSpace) PURE;
  STDMETHOD(get_TuneRequest)(ITuneRequest** TuneRequest) PURE;
  STDMETHOD(put_TuneRequest)(ITuneRequest* TuneRequest) PURE;
  STDMETHOD(Validate)(ITuneRequest* TuneRequest) PURE;
  STDMETHOD(get_SignalStrength)(LONG* Strength) PURE;
};
// No base declaration follows, as ITuner derives straight from IUnknown. Since the tuner holds its
// own copy, a later change to the caller's request takes effect only through another
// put_TuneRequest.
ZEL_DECLARE_IID(ITuner, IID_ITuner);
