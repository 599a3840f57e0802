// sbe.h — the stream buffer engine: its configuration, the "SBESink" and "SBESource" filters,
// recordings taken from the buffer and the composer that joins recordings.
//
// Header only; implemented by platform/dshow/filters/sbe/. The configuration object keeps its
// values in the registry key handed to IStreamBufferInitialize::SetHKEY.
#pragma once

#include <dshow.h>

// The engine's classes (CLSID_StreamBufferSink, ...Source, ...Config, ...ComposeRecording) are
// in uuids.h, as in the SDK.

// CreateRecorder's kinds.
#define RECORDING_TYPE_CONTENT 0
#define RECORDING_TYPE_REFERENCE 1

DEFINE_GUID(IID_IStreamBufferInitialize, 0x9CE50F2D, 0x6BA7, 0x40FB, 0xA0, 0x34, 0x50, 0xB1, 0xA6, 0x74, 0xEC, 0x78);
interface IStreamBufferInitialize : public IUnknown {
  STDMETHOD(SetHKEY)(HKEY hkeyRoot) PURE;
  STDMETHOD(SetSIDs)(DWORD cSIDs, PSID* ppSID) PURE;
};
ZEL_DECLARE_IID(IStreamBufferInitialize, IID_IStreamBufferInitialize);

DEFINE_GUID(IID_IStreamBufferSink, 0xAFD1F242, 0x7EFD, 0x45EE, 0xBA, 0x4E, 0x40, 0x7A, 0x25, 0xC9, 0xA7, 0x7A);
interface IStreamBufferSink : public IUnknown {
  STDMETHOD(LockProfile)(LPCWSTR pszStreamBufferFilename) PURE;
  STDMETHOD(CreateRecorder)(LPCWSTR pszFilename, DWORD dwRecordType, IUnknown** pRecordingIUnknown) PURE;
  STDMETHOD(IsProfileLocked)() PURE;
};
ZEL_DECLARE_IID(IStreamBufferSink, IID_IStreamBufferSink);

DEFINE_GUID(IID_IStreamBufferSource, 0x1C5BD776, 0x6CED, 0x4F44, 0x81, 0x64, 0x5E, 0xAB, 0x0E, 0x98, 0xDB, 0x12);
interface IStreamBufferSource : public IUnknown {
  STDMETHOD(SetStreamSink)(IStreamBufferSink* pIStreamBufferSink) PURE;
};
ZEL_DECLARE_IID(IStreamBufferSource, IID_IStreamBufferSource);

DEFINE_GUID(IID_IStreamBufferRecordControl, 0xBA9B6C99, 0xF3C7, 0x4FF2, 0x92, 0xDB, 0xCF, 0xDD, 0x48, 0x51, 0xBF,
            0x31);
interface IStreamBufferRecordControl : public IUnknown {
  STDMETHOD(Start)(REFERENCE_TIME* prtStart) PURE;
  STDMETHOD(Stop)(REFERENCE_TIME rtStop) PURE;
  STDMETHOD(GetRecordingStatus)(HRESULT* phResult, BOOL* pbStarted, BOOL* pbStopped) PURE;
};
ZEL_DECLARE_IID(IStreamBufferRecordControl, IID_IStreamBufferRecordControl);

DEFINE_GUID(IID_IStreamBufferRecComp, 0x9E259A9B, 0x8815, 0x42AE, 0xB0, 0x9F, 0x22, 0x19, 0x70, 0xB1, 0x54, 0xFD);
interface IStreamBufferRecComp : public IUnknown {
  STDMETHOD(Initialize)(LPCWSTR pszTargetFilename, LPCWSTR pszSBRecProfileRef) PURE;
  STDMETHOD(Append)(LPCWSTR pszSBRecording) PURE;
  STDMETHOD(AppendEx)(LPCWSTR pszSBRecording, REFERENCE_TIME rtStart, REFERENCE_TIME rtStop) PURE;
  STDMETHOD(GetCurrentLength)(DWORD* pcSeconds) PURE;
  STDMETHOD(Close)() PURE;
  STDMETHOD(Cancel)() PURE;
};
ZEL_DECLARE_IID(IStreamBufferRecComp, IID_IStreamBufferRecComp);

DEFINE_GUID(IID_IStreamBufferConfigure, 0xCE14DFAE, 0x4098, 0x4AF7, 0xBB, 0xF7, 0xD6, 0x51, 0x1F, 0x83, 0x54, 0x14);
interface IStreamBufferConfigure : public IUnknown {
  STDMETHOD(SetDirectory)(LPCWSTR pszDirectoryName) PURE;
  STDMETHOD(GetDirectory)(LPWSTR* ppszDirectoryName) PURE;
  STDMETHOD(SetBackingFileCount)(DWORD dwMin, DWORD dwMax) PURE;
  STDMETHOD(GetBackingFileCount)(DWORD* pdwMin, DWORD* pdwMax) PURE;
  STDMETHOD(SetBackingFileDuration)(DWORD dwSeconds) PURE;
  STDMETHOD(GetBackingFileDuration)(DWORD* pdwSeconds) PURE;
};
ZEL_DECLARE_IID(IStreamBufferConfigure, IID_IStreamBufferConfigure);

// IMediaSeeking over the buffered window: positions run from the oldest sample still buffered
// to the live edge.
DEFINE_GUID(IID_IStreamBufferMediaSeeking, 0xF61F5C26, 0x863D, 0x4AFA, 0xB0, 0xBA, 0x2F, 0x81, 0xDC, 0x97, 0x85, 0x96);
interface IStreamBufferMediaSeeking : public IMediaSeeking {};
ZEL_DECLARE_IID(IStreamBufferMediaSeeking, IID_IStreamBufferMediaSeeking);
