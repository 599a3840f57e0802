// tuning_objects.h — the platform's tuning spaces (CLSID_DVBTuningSpace, CLSID_ATSCTuningSpace),
// their tune requests and the locators (CLSID_DVBTLocator, CLSID_DVBSLocator, CLSID_ATSCLocator),
// and the one reader that turns any ITuneRequest into plain values.
//
// Each object belongs to whoever holds it; nothing here is shared between threads, so there
// is no lock. Clone copies every value (a request's clone holds a clone of its locator and
// the same tuning space).
#pragma once

#include <tuner.h>

namespace zel_platform {

// A request as the front end sees it. -1 wherever the request or its locator leaves a value
// unset (or has no such value at all).
struct TuneValues {
  bool dvb = false;                 // an IDVBTuneRequest (else ATSC or unknown)
  bool atsc = false;                // an IATSCChannelTuneRequest
  bool hasLocator = false;
  LONG onid = -1, tsid = -1, sid = -1;
  LONG channel = -1, minorChannel = -1;
  LONG frequency = -1, bandwidth = -1, symbolRate = -1, physicalChannel = -1;
  LONG innerFec = -1, innerFecRate = -1, outerFec = -1, outerFecRate = -1, modulation = -1;
};

// Reads a request only through its published interfaces, so it works on any implementation.
TuneValues ReadTuneRequest(ITuneRequest* request);

// The IDispatch methods of an automation object whose type library the platform does not
// publish: every one answers E_NOTIMPL. One set covers every IDispatch base of the class.
#define ZEL_NO_DISPATCH                                                                                    \
  STDMETHODIMP GetTypeInfoCount(UINT* n) override {                                                        \
    if (n != nullptr) *n = 0;                                                                              \
    return E_NOTIMPL;                                                                                      \
  }                                                                                                        \
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** info) override {                                        \
    if (info != nullptr) *info = nullptr;                                                                  \
    return E_NOTIMPL;                                                                                      \
  }                                                                                                        \
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }        \
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {     \
    return E_NOTIMPL;                                                                                      \
  }

}  // namespace zel_platform
