// bdatif.h — the transport information filter's guide-data interfaces, for the Windows build
// only: mingw-w64 ships no bdatif.h. A build with the Windows SDK takes the SDK's header. The
// declarations follow the published interfaces in their published method order; the IIDs are
// defined once across the objects (selectany). No state.
#ifndef ZEL_WINDOWS_BDATIF_H
#define ZEL_WINDOWS_BDATIF_H

#include <windows.h>
#include <objbase.h>
#include <ocidl.h>
#include <tuner.h>

// These interfaces let a client walk guide data: IGuideData hands out enumerators of tune requests
// and of program and schedule-entry IDs, each of which goes back to it for an enumerator of
// IGuideDataProperty objects. ITuneRequestInfo works on the same tune requests, and
// IGuideDataEvent reports changes by ID. EXTERN_C gives the constants external linkage, which a
// C++ const lacks by default and selectany needs to merge the copies.
EXTERN_C const IID DECLSPEC_SELECTANY IID_IGuideDataProperty = {0x88EC5E58, 0xBB73, 0x41D6, {0x99, 0xCE, 0x66, 0xC5, 0x24, 0xB8, 0xB5, 0x91}};
EXTERN_C const IID DECLSPEC_SELECTANY IID_IEnumGuideDataProperties = {0xAE44423B, 0x4571, 0x475C, {0xAD, 0x2C, 0xF4, 0x0A, 0x77, 0x1D, 0x80, 0xEF}};
EXTERN_C const IID DECLSPEC_SELECTANY IID_IGuideData = {0x61571138, 0x5B01, 0x43CD, {0xAE, 0xAF, 0x60, 0xB7, 0x84, 0xA0, 0xBF, 0x93}};
EXTERN_C const IID DECLSPEC_SELECTANY IID_ITuneRequestInfo = {0xA3B152DF, 0x7A90, 0x4218, {0xAC, 0x54, 0x98, 0x30, 0xBE, 0xE8, 0xC0, 0xB6}};
EXTERN_C const IID DECLSPEC_SELECTANY IID_IGuideDataEvent = {0xEFDA0C80, 0xF395, 0x42C3, {0x9B, 0x3C, 0x56, 0xB3, 0x7D, 0xEC, 0x7B, 0xB7}};

// Calls go by vtable slot, so reordering or inserting a method still compiles but calls the wrong
// function. IUnknown fills slots 0 to 2, so get_Name is slot 3 and get_Value slot 5.
struct IGuideDataProperty : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE get_Name(BSTR* pbstrName) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Language(long* idLang) = 0;
  // By COM's rules the caller owns what comes back: SysFreeString for the name, VariantClear for
  // this value.
  virtual HRESULT STDMETHODCALLTYPE get_Value(VARIANT* pvar) = 0;
};

struct IEnumGuideDataProperties : public IUnknown {
  // By the COM enumerator convention S_FALSE means fewer than celt items came; pcelt then tells
  // how many array entries hold a reference to release.
  virtual HRESULT STDMETHODCALLTYPE Next(unsigned long celt, IGuideDataProperty** ppprop, unsigned long* pcelt) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(unsigned long celt) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumGuideDataProperties** ppenum) = 0;
};

struct IEnumTuneRequests : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Next(unsigned long celt, ITuneRequest** ppprop, unsigned long* pcelt) = 0;
  virtual HRESULT STDMETHODCALLTYPE Skip(unsigned long celt) = 0;
  virtual HRESULT STDMETHODCALLTYPE Reset() = 0;
  virtual HRESULT STDMETHODCALLTYPE Clone(IEnumTuneRequests** ppenum) = 0;
};

// The ID enumerators yield VARIANTs, which the caller clears after passing them on to the matching
// properties method.
struct IGuideData : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetServices(IEnumTuneRequests** ppEnumTuneRequests) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetServiceProperties(ITuneRequest* pTuneRequest,
                                                         IEnumGuideDataProperties** ppEnumProperties) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetGuideProgramIDs(IEnumVARIANT** pEnumPrograms) = 0;
  // The VARIANT goes by value, but a string or object inside it still belongs to the caller.
  virtual HRESULT STDMETHODCALLTYPE GetProgramProperties(VARIANT varProgramDescriptionID,
                                                         IEnumGuideDataProperties** ppEnumProperties) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetScheduleEntryIDs(IEnumVARIANT** pEnumScheduleEntries) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetScheduleEntryProperties(VARIANT varScheduleEntryDescriptionID,
                                                               IEnumGuideDataProperties** ppEnumProperties) = 0;
};

struct ITuneRequestInfo : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetLocatorData(ITuneRequest* Request) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetComponentData(ITuneRequest* CurrentRequest) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateComponentList(ITuneRequest* CurrentRequest) = 0;
  // The new request comes back through the second pointer as a reference for the caller to
  // release.
  virtual HRESULT STDMETHODCALLTYPE GetNextProgram(ITuneRequest* CurrentRequest, ITuneRequest** TuneRequest) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPreviousProgram(ITuneRequest* CurrentRequest, ITuneRequest** TuneRequest) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNextLocator(ITuneRequest* CurrentRequest, ITuneRequest** TuneRequest) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPreviousLocator(ITuneRequest* CurrentRequest, ITuneRequest** TuneRequest) = 0;
};

// The client implements this one, and a sink must define all seven methods, besides IUnknown's
// three, to be instantiable.
struct IGuideDataEvent : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GuideDataAcquired() = 0;
  // The ID belongs to the caller: a sink that keeps it past the call needs VariantCopy.
  virtual HRESULT STDMETHODCALLTYPE ProgramChanged(VARIANT varProgramDescriptionID) = 0;
  virtual HRESULT STDMETHODCALLTYPE ServiceChanged(VARIANT varServiceDescriptionID) = 0;
  virtual HRESULT STDMETHODCALLTYPE ScheduleEntryChanged(VARIANT varScheduleEntryDescriptionID) = 0;
  virtual HRESULT STDMETHODCALLTYPE ProgramDeleted(VARIANT varProgramDescriptionID) = 0;
  virtual HRESULT STDMETHODCALLTYPE ServiceDeleted(VARIANT varServiceDescriptionID) = 0;
  // Despite its shorter name, this takes a schedule entry's ID, as ScheduleEntryChanged does.
  virtual HRESULT STDMETHODCALLTYPE ScheduleDeleted(VARIANT varScheduleEntryDescriptionID) = 0;
};

#endif
