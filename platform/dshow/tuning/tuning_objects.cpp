// tuning_objects.cpp — see tuning_objects.h.
#include "dshow/tuning/tuning_objects.h"

#include <atlbase.h>
#include <bdamedia.h>
#include <uuids.h>

#include "com/class_registry.h"
#include "com/com_object.h"

namespace zel_platform {

namespace {

// ---- Locators -------------------------------------------------------------------------------------

struct LocatorFields {
  // The starting values mean "not set". The NOT_SET enumerators are -1 like the plain fields, so a
  // fresh locator reads back through ReadTuneRequest exactly like the defaults of TuneValues. One
  // struct serves every locator type, and fields a type has no getter for just stay at -1.
  LONG frequency = -1, symbolRate = -1, bandwidth = -1, physicalChannel = -1;
  FECMethod innerFec = BDA_FEC_METHOD_NOT_SET, outerFec = BDA_FEC_METHOD_NOT_SET;
  BinaryConvolutionCodeRate innerRate = BDA_BCC_RATE_NOT_SET, outerRate = BDA_BCC_RATE_NOT_SET;
  ModulationType modulation = BDA_MOD_NOT_SET;
};

// Both arguments deduce the same I, so a field must have exactly the type the interface method
// hands out; a LONG field behind an enum getter would not compile.
template <class I>
HRESULT Get(const I& value, I* out) {
  if (out == nullptr) return E_POINTER;
  *out = value;
  return S_OK;
}

// The values every locator has; Derived adds its own and makes the copies.
template <class Derived, class I>
class LocatorBase : public ComObject<I> {
 public:
  ZEL_NO_DISPATCH
  STDMETHODIMP get_CarrierFrequency(LONG* v) override { return Get(f_.frequency, v); }
  STDMETHODIMP put_CarrierFrequency(LONG v) override { return Set(&f_.frequency, v); }
  STDMETHODIMP get_InnerFEC(FECMethod* v) override { return Get(f_.innerFec, v); }
  STDMETHODIMP put_InnerFEC(FECMethod v) override { return Set(&f_.innerFec, v); }
  STDMETHODIMP get_InnerFECRate(BinaryConvolutionCodeRate* v) override { return Get(f_.innerRate, v); }
  STDMETHODIMP put_InnerFECRate(BinaryConvolutionCodeRate v) override { return Set(&f_.innerRate, v); }
  STDMETHODIMP get_OuterFEC(FECMethod* v) override { return Get(f_.outerFec, v); }
  STDMETHODIMP put_OuterFEC(FECMethod v) override { return Set(&f_.outerFec, v); }
  STDMETHODIMP get_OuterFECRate(BinaryConvolutionCodeRate* v) override { return Get(f_.outerRate, v); }
  STDMETHODIMP put_OuterFECRate(BinaryConvolutionCodeRate v) override { return Set(&f_.outerRate, v); }
  STDMETHODIMP get_Modulation(ModulationType* v) override { return Get(f_.modulation, v); }
  STDMETHODIMP put_Modulation(ModulationType v) override { return Set(&f_.modulation, v); }
  STDMETHODIMP get_SymbolRate(LONG* v) override { return Get(f_.symbolRate, v); }
  STDMETHODIMP put_SymbolRate(LONG v) override { return Set(&f_.symbolRate, v); }
  STDMETHODIMP Clone(ILocator** out) override {
    if (out == nullptr) return E_POINTER;
    // Creating Derived rather than the base keeps the extra interface: the copy of a DVB-T locator
    // still answers get_Bandwidth. The single struct assignment carries all values, so a new value
    // belongs in LocatorFields; a member added to a derived class would be missing from the copy.
    auto* copy = new Derived();
    copy->f_ = f_;
    *out = copy;
    return S_OK;
  }

 protected:
  // Values are stored unchecked, so setting -1 makes a field unset again.
  template <class T>
  static HRESULT Set(T* field, T v) {
    *field = v;
    return S_OK;
  }
  LocatorFields f_;
};

class DvbtLocator : public LocatorBase<DvbtLocator, IDVBTLocator> {
 public:
  STDMETHODIMP get_Bandwidth(LONG* v) override { return Get(f_.bandwidth, v); }
  STDMETHODIMP put_Bandwidth(LONG v) override { return Set(&f_.bandwidth, v); }
};

// Needs no value beyond the shared ones, but must be a class of its own so that Clone creates an
// object with IDVBSLocator.
class DvbsLocator : public LocatorBase<DvbsLocator, IDVBSLocator> {};

class AtscLocator : public LocatorBase<AtscLocator, IATSCLocator> {
 public:
  STDMETHODIMP get_PhysicalChannel(LONG* v) override { return Get(f_.physicalChannel, v); }
  STDMETHODIMP put_PhysicalChannel(LONG v) override { return Set(&f_.physicalChannel, v); }
};

// ---- Tune requests --------------------------------------------------------------------------------

template <class Derived, class I>
class TuneRequestBase : public ComObject<I> {
 public:
  // The smart pointer takes a reference, so the tuning space lives at least as long as any request
  // made from it.
  explicit TuneRequestBase(ITuningSpace* space) : space_(space) {}
  ZEL_NO_DISPATCH
  STDMETHODIMP get_TuningSpace(ITuningSpace** out) override {
    if (out == nullptr) return E_POINTER;
    *out = space_;
    // Assigning the smart pointer to a raw pointer adds no reference, so the caller's one is taken
    // by hand. A request without a space answers null with S_OK.
    if (space_ != nullptr) space_->AddRef();
    return S_OK;
  }
  STDMETHODIMP Clone(ITuneRequest** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    auto* copy = new Derived(space_);
    // The base knows only the space and the locator; each derived class copies its own numbers in
    // CopyValues, which must grow with every field added there.
    copy->CopyValues(static_cast<Derived&>(*this));
    // The new request's locator is still null here, as CComPtr's address operator requires. A
    // request without a locator gives a copy without one.
    if (locator_ != nullptr) locator_->Clone(&copy->locator_);
    *out = copy;
    return S_OK;
  }
  STDMETHODIMP get_Locator(ILocator** out) override {
    if (out == nullptr) return E_POINTER;
    *out = locator_;
    if (locator_ != nullptr) locator_->AddRef();
    return S_OK;
  }
  // Keeps a reference, not a copy: later changes to the caller's locator show through this request
  // until it is cloned, which is why NetworkProvider stores a clone. Null removes the locator.
  STDMETHODIMP put_Locator(ILocator* locator) override {
    locator_ = locator;
    return S_OK;
  }

 protected:
  ATL::CComPtr<ITuningSpace> space_;
  ATL::CComPtr<ILocator> locator_;
};

class DvbTuneRequest : public TuneRequestBase<DvbTuneRequest, IDVBTuneRequest> {
 public:
  using TuneRequestBase::TuneRequestBase;
  STDMETHODIMP get_ONID(LONG* v) override { return Get(onid_, v); }
  // The comma operator stores the value first and then yields S_OK as the result.
  STDMETHODIMP put_ONID(LONG v) override { return onid_ = v, S_OK; }
  STDMETHODIMP get_TSID(LONG* v) override { return Get(tsid_, v); }
  STDMETHODIMP put_TSID(LONG v) override { return tsid_ = v, S_OK; }
  STDMETHODIMP get_SID(LONG* v) override { return Get(sid_, v); }
  STDMETHODIMP put_SID(LONG v) override { return sid_ = v, S_OK; }
  void CopyValues(const DvbTuneRequest& o) {
    onid_ = o.onid_;
    tsid_ = o.tsid_;
    sid_ = o.sid_;
  }

 private:
  LONG onid_ = -1, tsid_ = -1, sid_ = -1;
};

class AtscTuneRequest : public TuneRequestBase<AtscTuneRequest, IATSCChannelTuneRequest> {
 public:
  using TuneRequestBase::TuneRequestBase;
  STDMETHODIMP get_Channel(LONG* v) override { return Get(channel_, v); }
  STDMETHODIMP put_Channel(LONG v) override { return channel_ = v, S_OK; }
  STDMETHODIMP get_MinorChannel(LONG* v) override { return Get(minor_, v); }
  STDMETHODIMP put_MinorChannel(LONG v) override { return minor_ = v, S_OK; }
  void CopyValues(const AtscTuneRequest& o) {
    channel_ = o.channel_;
    minor_ = o.minor_;
  }

 private:
  LONG channel_ = -1, minor_ = -1;
};

// ---- Tuning spaces --------------------------------------------------------------------------------

template <class Derived, class I, class Request>
class TuningSpaceBase : public ComObject<I> {
 public:
  ZEL_NO_DISPATCH
  STDMETHODIMP get_UniqueName(BSTR* name) override {
    // The string is a fresh BSTR that the caller frees with SysFreeString. Name() is found at
    // compile time through Derived, so it needs no virtual method, and all spaces of one class
    // report the same name.
    if (name == nullptr) return E_POINTER;
    *name = SysAllocString(static_cast<Derived*>(this)->Name());
    return *name != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  STDMETHODIMP get__NetworkType(GUID* type) override { return Get(networkType_, type); }
  STDMETHODIMP put__NetworkType(REFCLSID type) override {
    networkType_ = type;
    return S_OK;
  }
  // The request starts with its numbers at -1 and no locator; nothing is filled in from the space,
  // not even a DVB space's network ID.
  STDMETHODIMP CreateTuneRequest(ITuneRequest** out) override {
    if (out == nullptr) return E_POINTER;
    *out = new Request(this);
    return S_OK;
  }
  STDMETHODIMP Clone(ITuningSpace** out) override {
    if (out == nullptr) return E_POINTER;
    auto* copy = new Derived();
    copy->networkType_ = networkType_;
    // The network type is copied by the base, everything else by the derived class's CopyTo.
    static_cast<Derived*>(this)->CopyTo(copy);
    *out = copy;
    return S_OK;
  }

 protected:
  GUID networkType_ = GUID_NULL;
};

class DvbTuningSpace : public TuningSpaceBase<DvbTuningSpace, IDVBTuningSpace2, DvbTuneRequest> {
 public:
  const WCHAR* Name() const { return L"DVB"; }
  STDMETHODIMP get_SystemType(DVBSystemType* v) override { return Get(system_, v); }
  STDMETHODIMP put_SystemType(DVBSystemType v) override {
    // The enumeration runs cable 0, terrestrial 1, satellite 2. A value of 3 is refused and the
    // old system type stays.
    if (v < DVB_Cable || v > DVB_Satellite) return E_INVALIDARG;
    system_ = v;
    return S_OK;
  }
  STDMETHODIMP get_NetworkID(LONG* v) override { return Get(networkId_, v); }
  STDMETHODIMP put_NetworkID(LONG v) override { return networkId_ = v, S_OK; }
  void CopyTo(DvbTuningSpace* copy) const {
    copy->system_ = system_;
    copy->networkId_ = networkId_;
  }

 private:
  DVBSystemType system_ = DVB_Terrestrial;
  LONG networkId_ = -1;
};

class AtscTuningSpace : public TuningSpaceBase<AtscTuningSpace, IATSCTuningSpace, AtscTuneRequest> {
 public:
  // Only a default: put__NetworkType can replace it, and Clone overwrites it with the source's
  // value. A DVB space starts with GUID_NULL instead.
  AtscTuningSpace() { networkType_ = CLSID_ATSCNetworkProvider; }
  const WCHAR* Name() const { return L"ATSC"; }
  void CopyTo(AtscTuningSpace*) const {}
};

// Tune requests have no registration here, since their constructor needs a tuning space; they come
// from CreateTuneRequest or Clone.
const ComClassRegistration kDvbTuningSpace(CLSID_DVBTuningSpace, L"DVB Tuning Space",
                                           &CreateComInstance<DvbTuningSpace>);
const ComClassRegistration kAtscTuningSpace(CLSID_ATSCTuningSpace, L"ATSC Tuning Space",
                                            &CreateComInstance<AtscTuningSpace>);
const ComClassRegistration kDvbtLocator(CLSID_DVBTLocator, L"DVB-T Locator", &CreateComInstance<DvbtLocator>);
const ComClassRegistration kDvbsLocator(CLSID_DVBSLocator, L"DVB-S Locator", &CreateComInstance<DvbsLocator>);
const ComClassRegistration kAtscLocator(CLSID_ATSCLocator, L"ATSC Locator", &CreateComInstance<AtscLocator>);

// One value through its getter; the field keeps -1 when the getter fails.
template <class I, class Base>
void ReadLong(I* object, HRESULT (STDMETHODCALLTYPE Base::*getter)(LONG*), LONG* out) {
  LONG value = -1;
  if (SUCCEEDED((object->*getter)(&value))) *out = value;
}

}  // namespace

// Null gives all defaults; NetworkProvider's get_SignalStrength depends on this before the first
// request arrives.
TuneValues ReadTuneRequest(ITuneRequest* request) {
  TuneValues v;
  if (request == nullptr) return v;
  ATL::CComQIPtr<IDVBTuneRequest> dvb(request);
  if (dvb != nullptr) {
    v.dvb = true;
    ReadLong(dvb.p, &IDVBTuneRequest::get_ONID, &v.onid);
    ReadLong(dvb.p, &IDVBTuneRequest::get_TSID, &v.tsid);
    ReadLong(dvb.p, &IDVBTuneRequest::get_SID, &v.sid);
  }
  // Not an else branch: an object offering both interfaces gets both flags and both sets of
  // numbers.
  ATL::CComQIPtr<IATSCChannelTuneRequest> atsc(request);
  if (atsc != nullptr) {
    v.atsc = true;
    ReadLong(atsc.p, &IATSCChannelTuneRequest::get_Channel, &v.channel);
    ReadLong(atsc.p, &IATSCChannelTuneRequest::get_MinorChannel, &v.minorChannel);
  }
  ATL::CComPtr<ILocator> locator;
  // The identifiers read so far are still returned. hasLocator stays false, which Validate turns
  // into E_INVALIDARG.
  if (FAILED(request->get_Locator(&locator)) || locator == nullptr) return v;
  v.hasLocator = true;
  ReadLong(locator.p, &ILocator::get_CarrierFrequency, &v.frequency);
  ReadLong(locator.p, &ILocator::get_SymbolRate, &v.symbolRate);
  // These getters take enum pointers, so ReadLong does not fit. The locals start uninitialised and
  // are shared between inner and outer, so each is read only after its own getter succeeds; a
  // failing get_OuterFEC leaves outerFec at -1 instead of repeating the inner method.
  FECMethod fec;
  BinaryConvolutionCodeRate rate;
  ModulationType modulation;
  if (SUCCEEDED(locator->get_InnerFEC(&fec))) v.innerFec = fec;
  if (SUCCEEDED(locator->get_OuterFEC(&fec))) v.outerFec = fec;
  if (SUCCEEDED(locator->get_InnerFECRate(&rate))) v.innerFecRate = rate;
  if (SUCCEEDED(locator->get_OuterFECRate(&rate))) v.outerFecRate = rate;
  if (SUCCEEDED(locator->get_Modulation(&modulation))) v.modulation = modulation;
  // Bandwidth and physical channel exist only on the extended interfaces. For an ATSC locator set
  // to physical channel 30, bandwidth stays -1 and physicalChannel becomes 30, enough for Validate
  // even without a frequency.
  ATL::CComQIPtr<IDVBTLocator> terrestrial(locator);
  if (terrestrial != nullptr) ReadLong(terrestrial.p, &IDVBTLocator::get_Bandwidth, &v.bandwidth);
  ATL::CComQIPtr<IATSCLocator> atscLocator(locator);
  if (atscLocator != nullptr) ReadLong(atscLocator.p, &IATSCLocator::get_PhysicalChannel, &v.physicalChannel);
  return v;
}

}  // namespace zel_platform
