// bdatif.h — the transport information filter's guide-data interfaces: IGuideData (the
// properties of a service as name and value pairs), ITuneRequestInfo (walking from one
// service to the next on the tuned multiplex), and IGuideDataEvent, the events it fires
// through its connection point when guide data arrives or changes.
//
// Header only; the filter is platform/devices/bda_transport_info. Its events arrive on a
// thread of the platform's, never the thread that tuned.
#pragma once

#include <oaidl.h>
#include <ocidl.h>
#include <tuner.h>

DEFINE_GUID(IID_IGuideDataProperty, 0x88EC5E58, 0xBB73, 0x41D6, 0x99, 0xCE, 0x66, 0xC5, 0x24, 0xB8, 0xB5, 0x91);
DEFINE_GUID(IID_IEnumGuideDataProperties, 0xAE44423B, 0x4571, 0x475C, 0xAD, 0x2C, 0xF4, 0x0A, 0x77, 0x1D, 0x80, 0xEF);
DEFINE_GUID(IID_IGuideData, 0x61571138, 0x5B01, 0x43CD, 0xAE, 0xAF, 0x60, 0xB7, 0x84, 0xA0, 0xBF, 0x93);
DEFINE_GUID(IID_ITuneRequestInfo, 0xA3B152DF, 0x7A90, 0x4218, 0xAC, 0x54, 0x98, 0x30, 0xBE, 0xE8, 0xC0, 0xB6);
DEFINE_GUID(IID_IGuideDataEvent, 0xEFDA0C80, 0xF395, 0x42C3, 0x9B, 0x3C, 0x56, 0xB3, 0x7D, 0xEC, 0x7B, 0xB7);

interface IGuideDataProperty : public IUnknown {
  STDMETHOD(get_Name)(BSTR* pbstrName) PURE;
  STDMETHOD(get_Language)(long* idLang) PURE;
  STDMETHOD(get_Value)(VARIANT* pvar) PURE;
};
ZEL_DECLARE_IID(IGuideDataProperty, IID_IGuideDataProperty);

interface IEnumGuideDataProperties : public IUnknown {
  STDMETHOD(Next)(unsigned long celt, IGuideDataProperty** ppprop, unsigned long* pcelt) PURE;
  STDMETHOD(Skip)(unsigned long celt) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumGuideDataProperties** ppenum) PURE;
};
ZEL_DECLARE_IID(IEnumGuideDataProperties, IID_IEnumGuideDataProperties);

interface IGuideData : public IUnknown {
  STDMETHOD(GetServiceProperties)(ITuneRequest* pTuneRequest, IEnumGuideDataProperties** ppEnumProperties) PURE;
};
ZEL_DECLARE_IID(IGuideData, IID_IGuideData);

interface ITuneRequestInfo : public IUnknown {
  STDMETHOD(GetNextProgram)(ITuneRequest* CurrentRequest, ITuneRequest** TuneRequest) PURE;
};
ZEL_DECLARE_IID(ITuneRequestInfo, IID_ITuneRequestInfo);

interface IGuideDataEvent : public IUnknown {
  STDMETHOD(GuideDataAcquired)() PURE;
  STDMETHOD(ProgramChanged)(VARIANT varProgramDescriptionID) PURE;
  STDMETHOD(ServiceChanged)(VARIANT varServiceDescriptionID) PURE;
  STDMETHOD(ScheduleEntryChanged)(VARIANT varScheduleEntryDescriptionID) PURE;
  STDMETHOD(ProgramDeleted)(VARIANT varProgramDescriptionID) PURE;
  STDMETHOD(ServiceDeleted)(VARIANT varServiceDescriptionID) PURE;
  STDMETHOD(ScheduleDeleted)(VARIANT varScheduleEntryDescriptionID) PURE;
};
ZEL_DECLARE_IID(IGuideDataEvent, IID_IGuideDataEvent);
