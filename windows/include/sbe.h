// sbe.h — mingw-w64's sbe.h and the stream buffer engine's interfaces it leaves out, for the
// Windows build only: mingw-w64's header holds only the stream description structure. A build
// with the Windows SDK takes the SDK's header. The declarations follow the published interfaces
// in their published method order; the IIDs are defined once across the objects (selectany),
// and __uuidof finds them. The engine's class IDs are in mingw-w64's uuids.h. No state.
#ifndef ZEL_WINDOWS_SBE_H
#define ZEL_WINDOWS_SBE_H

#include_next <sbe.h>

#include <windows.h>
#include <objbase.h>
#include <strmif.h>

// Gives C++ callers the vtable layouts and IIDs they need to drive stream buffer objects that the
// system implements. A sink is locked to a profile and hands out recorders, which the record
// control interface starts and stops. A source is attached to a sink to read what it buffers, and
// another interface joins finished recordings into one file. Calls are dispatched by vtable slot,
// so adding, dropping or reordering a method still compiles but makes calls land on the wrong
// function.
#define RECORDING_TYPE_CONTENT 0
#define RECORDING_TYPE_REFERENCE 1

// A const at namespace scope has internal linkage in C++, so EXTERN_C is what makes these symbols
// external, as selectany requires. Each value is repeated in the __CRT_UUID_DECL after its
// interface, and the two copies must stay equal, or IID_ names and __uuidof would query for
// different interfaces.
EXTERN_C const IID DECLSPEC_SELECTANY IID_IStreamBufferInitialize = {0x9CE50F2D, 0x6BA7, 0x40FB, {0xA0, 0x34, 0x50, 0xB1, 0xA6, 0x74, 0xEC, 0x78}};
EXTERN_C const IID DECLSPEC_SELECTANY IID_IStreamBufferSink = {0xAFD1F242, 0x7EFD, 0x45EE, {0xBA, 0x4E, 0x40, 0x7A, 0x25, 0xC9, 0xA7, 0x7A}};
EXTERN_C const IID DECLSPEC_SELECTANY IID_IStreamBufferSource = {0x1C5BD776, 0x6CED, 0x4F44, {0x81, 0x64, 0x5E, 0xAB, 0x0E, 0x98, 0xDB, 0x12}};
EXTERN_C const IID DECLSPEC_SELECTANY IID_IStreamBufferRecordControl = {0xBA9B6C99, 0xF3C7, 0x4FF2, {0x92, 0xDB, 0xCF, 0xDD, 0x48, 0x51, 0xBF, 0x31}};
EXTERN_C const IID DECLSPEC_SELECTANY IID_IStreamBufferRecComp = {0x9E259A9B, 0x8815, 0x42AE, {0xB0, 0x9F, 0x22, 0x19, 0x70, 0xB1, 0x54, 0xFD}};
EXTERN_C const IID DECLSPEC_SELECTANY IID_IStreamBufferConfigure = {0xCE14DFAE, 0x4098, 0x4AF7, {0xBB, 0xF7, 0xD6, 0x51, 0x1F, 0x83, 0x54, 0x14}};
EXTERN_C const IID DECLSPEC_SELECTANY IID_IStreamBufferMediaSeeking = {0xF61F5C26, 0x863D, 0x4AFA, {0xB0, 0xBA, 0x2F, 0x81, 0xDC, 0x97, 0x85, 0x96}};

struct IStreamBufferInitialize : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetHKEY(HKEY hkeyRoot) = 0;
  // cSIDs is the element count of the ppSID array, not a size in bytes.
  virtual HRESULT STDMETHODCALLTYPE SetSIDs(DWORD cSIDs, PSID* ppSID) = 0;
};
// Takes the GUID as eleven flat values, without the inner braces of the IID constant, and must
// follow a declaration of the type it names.
__CRT_UUID_DECL(IStreamBufferInitialize, 0x9CE50F2D, 0x6BA7, 0x40FB, 0xA0, 0x34, 0x50, 0xB1, 0xA6, 0x74, 0xEC, 0x78)

struct IStreamBufferSink : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE LockProfile(LPCWSTR pszStreamBufferFilename) = 0;
  // dwRecordType takes one of the RECORDING_TYPE_ values. The recorder comes back as a plain
  // IUnknown that the caller must release; QueryInterface on it gives IStreamBufferRecordControl.
  virtual HRESULT STDMETHODCALLTYPE CreateRecorder(LPCWSTR pszFilename, DWORD dwRecordType,
                                                   IUnknown** pRecordingIUnknown) = 0;
  // With no out parameter, the answer is the HRESULT itself: compare with S_OK, since SUCCEEDED is
  // also true for S_FALSE.
  virtual HRESULT STDMETHODCALLTYPE IsProfileLocked() = 0;
};
__CRT_UUID_DECL(IStreamBufferSink, 0xAFD1F242, 0x7EFD, 0x45EE, 0xBA, 0x4E, 0x40, 0x7A, 0x25, 0xC9, 0xA7, 0x7A)

struct IStreamBufferSource : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetStreamSink(IStreamBufferSink* pIStreamBufferSink) = 0;
};
__CRT_UUID_DECL(IStreamBufferSource, 0x1C5BD776, 0x6CED, 0x4F44, 0x81, 0x64, 0x5E, 0xAB, 0x0E, 0x98, 0xDB, 0x12)

struct IStreamBufferRecordControl : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Start(REFERENCE_TIME* prtStart) = 0;
  // REFERENCE_TIME counts 100-nanosecond units, so 5 seconds is 50000000. Start takes a pointer to
  // its time, Stop takes the value.
  virtual HRESULT STDMETHODCALLTYPE Stop(REFERENCE_TIME rtStop) = 0;
  // The returned HRESULT tells whether the query worked; the recording's own result arrives
  // through phResult.
  virtual HRESULT STDMETHODCALLTYPE GetRecordingStatus(HRESULT* phResult, BOOL* pbStarted, BOOL* pbStopped) = 0;
};
__CRT_UUID_DECL(IStreamBufferRecordControl, 0xBA9B6C99, 0xF3C7, 0x4FF2, 0x92, 0xDB, 0xCF, 0xDD, 0x48, 0x51, 0xBF, 0x31)

struct IStreamBufferRecComp : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Initialize(LPCWSTR pszTargetFilename, LPCWSTR pszSBRecProfileRef) = 0;
  virtual HRESULT STDMETHODCALLTYPE Append(LPCWSTR pszSBRecording) = 0;
  // Seconds 10 to 25 of a recording are passed as 100000000 and 250000000, whereas
  // GetCurrentLength reports whole seconds.
  virtual HRESULT STDMETHODCALLTYPE AppendEx(LPCWSTR pszSBRecording, REFERENCE_TIME rtStart, REFERENCE_TIME rtStop) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCurrentLength(DWORD* pcSeconds) = 0;
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
  virtual HRESULT STDMETHODCALLTYPE Cancel() = 0;
};
__CRT_UUID_DECL(IStreamBufferRecComp, 0x9E259A9B, 0x8815, 0x42AE, 0xB0, 0x9F, 0x22, 0x19, 0x70, 0xB1, 0x54, 0xFD)

struct IStreamBufferConfigure : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetDirectory(LPCWSTR pszDirectoryName) = 0;
  // The callee allocates the string, and the caller releases it with CoTaskMemFree.
  virtual HRESULT STDMETHODCALLTYPE GetDirectory(LPWSTR* ppszDirectoryName) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetBackingFileCount(DWORD dwMin, DWORD dwMax) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBackingFileCount(DWORD* pdwMin, DWORD* pdwMax) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetBackingFileDuration(DWORD dwSeconds) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBackingFileDuration(DWORD* pdwSeconds) = 0;
};
__CRT_UUID_DECL(IStreamBufferConfigure, 0xCE14DFAE, 0x4098, 0x4AF7, 0xBB, 0xF7, 0xD6, 0x51, 0x1F, 0x83, 0x54, 0x14)

struct IStreamBufferMediaSeeking : public IMediaSeeking {};
// The interface adds no methods, so its vtable matches IMediaSeeking; only this separate IID lets
// QueryInterface tell the two apart.
__CRT_UUID_DECL(IStreamBufferMediaSeeking, 0xF61F5C26, 0x863D, 0x4AFA, 0xB0, 0xBA, 0x2F, 0x81, 0xDC, 0x97, 0x85, 0x96)

#endif
