// qedit.h — the sample grabber, the null renderer and the media detector.
//
// Header only; the filters themselves are stock filters of platform/dshow/filters. The sample
// grabber calls its ISampleGrabberCB on the streaming thread that delivers the sample.
#pragma once

#include <strmif.h>

DEFINE_GUID(CLSID_SampleGrabber, 0xC1F400A0, 0x3F08, 0x11D3, 0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37);
DEFINE_GUID(CLSID_NullRenderer, 0xC1F400A4, 0x3F08, 0x11D3, 0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37);
DEFINE_GUID(CLSID_MediaDet, 0x65BD0711, 0x24D2, 0x4FF7, 0x93, 0x24, 0xED, 0x2E, 0x5D, 0x3A, 0xBA, 0xFA);

// WhichMethodToCallback of ISampleGrabber::SetCallback: 0 SampleCB, 1 BufferCB.
DEFINE_GUID(IID_ISampleGrabberCB, 0x0579154A, 0x2B53, 0x4994, 0xB0, 0xD0, 0xE7, 0x73, 0x14, 0x8E, 0xFF, 0x85);
// WhichMethodToCallback selects one of the two methods, so an implementation still needs a body
// for the other. SampleTime is in seconds, so a start stamp of 15,000,000 units arrives as 1.5.
// The stream waits while the callback runs, and a sample kept after SampleCB returns needs its own
// AddRef.
interface ISampleGrabberCB : public IUnknown {
  STDMETHOD(SampleCB)(double SampleTime, IMediaSample* pSample) PURE;
  STDMETHOD(BufferCB)(double SampleTime, BYTE* pBuffer, LONG BufferLen) PURE;
};
ZEL_DECLARE_IID(ISampleGrabberCB, IID_ISampleGrabberCB);

DEFINE_GUID(IID_ISampleGrabber, 0x6B652FFF, 0x11FE, 0x4FCE, 0x92, 0xAD, 0x02, 0x66, 0xB5, 0xD7, 0xC7, 0x8F);
// SetMediaType has to come before the input pin connects, because it limits which types the pin
// accepts. GetCurrentBuffer depends on an earlier SetBufferSamples(TRUE). Call it first with a
// null pBuffer to learn the size, which counts bytes although pBuffer is a LONG pointer.
interface ISampleGrabber : public IUnknown {
  STDMETHOD(SetOneShot)(BOOL OneShot) PURE;
  STDMETHOD(SetMediaType)(const AM_MEDIA_TYPE* pType) PURE;
  STDMETHOD(GetConnectedMediaType)(AM_MEDIA_TYPE* pType) PURE;
  STDMETHOD(SetBufferSamples)(BOOL BufferThem) PURE;
  STDMETHOD(GetCurrentBuffer)(LONG* pBufferSize, LONG* pBuffer) PURE;
  STDMETHOD(GetCurrentSample)(IMediaSample** ppSample) PURE;
  STDMETHOD(SetCallback)(ISampleGrabberCB* pCallback, LONG WhichMethodToCallback) PURE;
};
ZEL_DECLARE_IID(ISampleGrabber, IID_ISampleGrabber);

DEFINE_GUID(IID_IMediaDet, 0x65BD0710, 0x24D2, 0x4FF7, 0x93, 0x24, 0xED, 0x2E, 0x5D, 0x3A, 0xBA, 0xFA);
// The order of calls matters: name the source with put_Filename or put_Filter, then choose a
// zero-based stream with put_CurrentStream, then read its properties. Stream times and lengths are
// seconds as doubles. The caller frees returned strings with SysFreeString and the format block of
// get_StreamMediaType with CoTaskMemFree.
interface IMediaDet : public IUnknown {
  STDMETHOD(get_Filter)(IUnknown** pVal) PURE;
  STDMETHOD(put_Filter)(IUnknown* newVal) PURE;
  STDMETHOD(get_OutputStreams)(LONG* pVal) PURE;
  STDMETHOD(get_CurrentStream)(LONG* pVal) PURE;
  STDMETHOD(put_CurrentStream)(LONG newVal) PURE;
  STDMETHOD(get_StreamType)(GUID* pVal) PURE;
  STDMETHOD(get_StreamTypeB)(BSTR* pVal) PURE;
  STDMETHOD(get_StreamLength)(double* pVal) PURE;
  STDMETHOD(get_Filename)(BSTR* pVal) PURE;
  STDMETHOD(put_Filename)(BSTR newVal) PURE;
  STDMETHOD(GetBitmapBits)(double StreamTime, LONG* pBufferSize, char* pBuffer, LONG Width, LONG Height) PURE;
  STDMETHOD(WriteBitmapBits)(double StreamTime, LONG Width, LONG Height, BSTR Filename) PURE;
  STDMETHOD(get_StreamMediaType)(AM_MEDIA_TYPE* pVal) PURE;
  STDMETHOD(GetSampleGrabber)(ISampleGrabber** ppVal) PURE;
  STDMETHOD(get_FrameRate)(double* pVal) PURE;
  STDMETHOD(EnterBitmapGrabMode)(double SeekTime) PURE;
};
ZEL_DECLARE_IID(IMediaDet, IID_IMediaDet);
