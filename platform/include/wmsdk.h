// wmsdk.h — the Windows Media Format interfaces zel uses: reading a file's attributes through
// a synchronous reader's header interface, profiles (loaded from their XML text, with their
// stream configurations and media types) and the advanced writer interface of the ASF writer.
//
// Header only; implemented in platform/wmf. The interfaces are declared as far as zel calls
// them: each declaration is the leading part of the published method table, in its order, so
// an implementation of the full interface serves the same calls.
#pragma once

#include <objbase.h>

typedef unsigned long long QWORD;
// Text a method only reads (the SDK spells it so under its type-safe option, as mingw-w64 does).
typedef LPCWSTR LPCWSTR_WMSDK_TYPE_SAFE;

// Results of the Windows Media runtime (nserror.h).
#define NS_E_INVALID_DATA _HRESULT_TYPEDEF_(0xC00D002FL)
#define NS_E_INVALID_STREAM _HRESULT_TYPEDEF_(0xC00D003CL)
#define NS_E_INVALID_INPUT_FORMAT _HRESULT_TYPEDEF_(0xC00D0BB8L)
#define NS_E_NOT_CONFIGURED _HRESULT_TYPEDEF_(0xC00D0BBCL)
#define NS_E_AUDIO_CODEC_NOT_INSTALLED _HRESULT_TYPEDEF_(0xC00D0BC2L)
#define NS_E_VIDEO_CODEC_NOT_INSTALLED _HRESULT_TYPEDEF_(0xC00D0BC4L)
// A caller's buffer cannot hold what is asked for (asferr.h).
#define ASF_E_BUFFERTOOSMALL _HRESULT_TYPEDEF_(0xC00D07D1L)

// The type of an attribute value. Numbers come little-endian in their natural width (a BOOL
// as 4 bytes); a string is WCHAR text with its terminator.
typedef enum WMT_ATTR_DATATYPE {
  WMT_TYPE_DWORD = 0,
  WMT_TYPE_STRING = 1,
  WMT_TYPE_BINARY = 2,
  WMT_TYPE_BOOL = 3,
  WMT_TYPE_QWORD = 4,
  WMT_TYPE_WORD = 5,
  WMT_TYPE_GUID = 6,
} WMT_ATTR_DATATYPE;

// The attributes of an open file, by stream (0: the file-level attributes).
// GetAttributeByIndex with a null name or value buffer answers the length it needs (name in
// characters, terminator included; value in bytes).
DEFINE_GUID(IID_IWMHeaderInfo, 0x96406BDA, 0x2B2B, 0x11D3, 0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF);
interface IWMHeaderInfo : public IUnknown {
  STDMETHOD(GetAttributeCount)(WORD wStreamNum, WORD* pcAttributes) PURE;
  STDMETHOD(GetAttributeByIndex)(WORD wIndex, WORD* pwStreamNum, WCHAR* pwszName, WORD* pcchNameLen,
                                 WMT_ATTR_DATATYPE* pType, BYTE* pValue, WORD* pcbLength) PURE;
};
ZEL_DECLARE_IID(IWMHeaderInfo, IID_IWMHeaderInfo);

// A reader that opens an ASF file by name; it answers IWMHeaderInfo once a file is open.
DEFINE_GUID(IID_IWMSyncReader, 0x9397F121, 0x7705, 0x4DC9, 0xB0, 0x49, 0x98, 0xB6, 0x98, 0x18, 0x84, 0x14);
interface IWMSyncReader : public IUnknown {
  STDMETHOD(Open)(const WCHAR* pwszFilename) PURE;
  STDMETHOD(Close)() PURE;
};
ZEL_DECLARE_IID(IWMSyncReader, IID_IWMSyncReader);

// Makes a synchronous reader. No certificate and no rights are needed for unprotected files.
STDAPI WMCreateSyncReader(IUnknown* pUnkCert, DWORD dwRights, IWMSyncReader** ppSyncReader);

// ---- Profiles ---------------------------------------------------------------------------------

typedef enum WMT_VERSION {
  WMT_VER_4_0 = 0x00040000,
  WMT_VER_7_0 = 0x00070000,
  WMT_VER_8_0 = 0x00080000,
  WMT_VER_9_0 = 0x00090000,
} WMT_VERSION;

// Stream and format types of a profile: the same GUIDs as the DirectShow major and format types.
DEFINE_GUID(WMMEDIATYPE_Video, 0x73646976, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
DEFINE_GUID(WMMEDIATYPE_Audio, 0x73647561, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
DEFINE_GUID(WMFORMAT_VideoInfo, 0x05589F80, 0xC356, 0x11CE, 0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A);
DEFINE_GUID(WMFORMAT_WaveFormatEx, 0x05589F81, 0xC356, 0x11CE, 0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A);
DEFINE_GUID(WMMEDIASUBTYPE_WMV1, 0x31564D57, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
DEFINE_GUID(WMMEDIASUBTYPE_WMV2, 0x32564D57, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
DEFINE_GUID(WMMEDIASUBTYPE_WMV3, 0x33564D57, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
DEFINE_GUID(WMMEDIASUBTYPE_WMAudioV2, 0x00000161, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);
DEFINE_GUID(WMMEDIASUBTYPE_WMAudioV9, 0x00000162, 0x0000, 0x0010, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71);

// A media type as the runtime hands it out: laid out as AM_MEDIA_TYPE. GetMediaType writes the
// structure and its format block into one caller buffer, the block right after the structure.
typedef struct _WMMediaType {
  GUID majortype;
  GUID subtype;
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  ULONG lSampleSize;
  GUID formattype;
  IUnknown* pUnk;
  ULONG cbFormat;
  BYTE* pbFormat;
} WM_MEDIA_TYPE;
static_assert(sizeof(WM_MEDIA_TYPE) == (sizeof(void*) == 8 ? 88 : 72), "WM_MEDIA_TYPE layout");

interface IWMMutualExclusion;

// The media type of a stream configuration. A null pType answers the size needed in *pcbType.
DEFINE_GUID(IID_IWMMediaProps, 0x96406BCE, 0x2B2B, 0x11D3, 0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF);
interface IWMMediaProps : public IUnknown {
  STDMETHOD(GetType)(GUID* pguidType) PURE;
  STDMETHOD(GetMediaType)(WM_MEDIA_TYPE* pType, DWORD* pcbType) PURE;
  STDMETHOD(SetMediaType)(WM_MEDIA_TYPE* pType) PURE;
};
ZEL_DECLARE_IID(IWMMediaProps, IID_IWMMediaProps);

// One stream of a profile. Name lengths are in characters, the terminator included; a null
// buffer answers the length needed.
DEFINE_GUID(IID_IWMStreamConfig, 0x96406BDC, 0x2B2B, 0x11D3, 0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF);
interface IWMStreamConfig : public IUnknown {
  STDMETHOD(GetStreamType)(GUID* pguidStreamType) PURE;
  STDMETHOD(GetStreamNumber)(WORD* pwStreamNum) PURE;
  STDMETHOD(SetStreamNumber)(WORD wStreamNum) PURE;
  STDMETHOD(GetStreamName)(WCHAR* pwszStreamName, WORD* pcchStreamName) PURE;
  STDMETHOD(SetStreamName)(LPCWSTR_WMSDK_TYPE_SAFE pwszStreamName) PURE;
  STDMETHOD(GetConnectionName)(WCHAR* pwszInputName, WORD* pcchInputName) PURE;
  STDMETHOD(SetConnectionName)(LPCWSTR_WMSDK_TYPE_SAFE pwszInputName) PURE;
  STDMETHOD(GetBitrate)(DWORD* pdwBitrate) PURE;
  STDMETHOD(SetBitrate)(DWORD pdwBitrate) PURE;
  STDMETHOD(GetBufferWindow)(DWORD* pmsBufferWindow) PURE;
  STDMETHOD(SetBufferWindow)(DWORD msBufferWindow) PURE;
};
ZEL_DECLARE_IID(IWMStreamConfig, IID_IWMStreamConfig);

// A profile: a name, a description and its streams.
DEFINE_GUID(IID_IWMProfile, 0x96406BDB, 0x2B2B, 0x11D3, 0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF);
interface IWMProfile : public IUnknown {
  STDMETHOD(GetVersion)(WMT_VERSION* pdwVersion) PURE;
  STDMETHOD(GetName)(WCHAR* pwszName, DWORD* pcchName) PURE;
  STDMETHOD(SetName)(const WCHAR* pwszName) PURE;
  STDMETHOD(GetDescription)(WCHAR* pwszDescription, DWORD* pcchDescription) PURE;
  STDMETHOD(SetDescription)(const WCHAR* pwszDescription) PURE;
  STDMETHOD(GetStreamCount)(DWORD* pcStreams) PURE;
  STDMETHOD(GetStream)(DWORD dwStreamIndex, IWMStreamConfig** ppConfig) PURE;
  STDMETHOD(GetStreamByNumber)(WORD wStreamNum, IWMStreamConfig** ppConfig) PURE;
  STDMETHOD(RemoveStream)(IWMStreamConfig* pConfig) PURE;
  STDMETHOD(RemoveStreamByNumber)(WORD wStreamNum) PURE;
  STDMETHOD(AddStream)(IWMStreamConfig* pConfig) PURE;
  STDMETHOD(ReconfigStream)(IWMStreamConfig* pConfig) PURE;
  STDMETHOD(CreateNewStream)(REFGUID guidStreamType, IWMStreamConfig** ppConfig) PURE;
  STDMETHOD(GetMutualExclusionCount)(DWORD* pcME) PURE;
  STDMETHOD(GetMutualExclusion)(DWORD dwMEIndex, IWMMutualExclusion** ppME) PURE;
  STDMETHOD(RemoveMutualExclusion)(IWMMutualExclusion* pME) PURE;
  STDMETHOD(AddMutualExclusion)(IWMMutualExclusion* pME) PURE;
  STDMETHOD(CreateNewMutualExclusion)(IWMMutualExclusion** ppME) PURE;
};
ZEL_DECLARE_IID(IWMProfile, IID_IWMProfile);

// Makes profiles; LoadProfileByData reads a profile's XML text.
DEFINE_GUID(IID_IWMProfileManager, 0xD16679F2, 0x6CA0, 0x472D, 0x8D, 0x31, 0x2F, 0x5D, 0x55, 0xAE, 0xE1, 0x55);
interface IWMProfileManager : public IUnknown {
  STDMETHOD(CreateEmptyProfile)(WMT_VERSION dwVersion, IWMProfile** ppProfile) PURE;
  STDMETHOD(LoadProfileByID)(REFGUID guidProfile, IWMProfile** ppProfile) PURE;
  STDMETHOD(LoadProfileByData)(const WCHAR* pwszProfile, IWMProfile** ppProfile) PURE;
  STDMETHOD(SaveProfile)(IWMProfile* pIWMProfile, WCHAR* pwszProfile, DWORD* pdwLength) PURE;
  STDMETHOD(GetSystemProfileCount)(DWORD* pcProfiles) PURE;
  STDMETHOD(LoadSystemProfile)(DWORD dwProfileIndex, IWMProfile** ppProfile) PURE;
};
ZEL_DECLARE_IID(IWMProfileManager, IID_IWMProfileManager);

STDAPI WMCreateProfileManager(IWMProfileManager** ppProfileManager);

// ---- The writer's advanced interface ----------------------------------------------------------

interface INSSBuffer;
struct _WMWriterStatistics;
typedef struct _WMWriterStatistics WM_WRITER_STATISTICS;

// Where a writer's output goes (a file, a network output ...).
DEFINE_GUID(IID_IWMWriterSink, 0x96406BE4, 0x2B2B, 0x11D3, 0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF);
interface IWMWriterSink : public IUnknown {
  STDMETHOD(OnHeader)(INSSBuffer* pHeader) PURE;
  STDMETHOD(IsRealTime)(BOOL* pfRealTime) PURE;
  STDMETHOD(AllocateDataUnit)(DWORD cbDataUnit, INSSBuffer** ppDataUnit) PURE;
  STDMETHOD(OnDataUnit)(INSSBuffer* pDataUnit) PURE;
  STDMETHOD(OnEndWriting)() PURE;
};
ZEL_DECLARE_IID(IWMWriterSink, IID_IWMWriterSink);

// The ASF writer filter hands this out through IServiceProvider. RemoveSink(NULL) removes every
// sink, the file output among them.
DEFINE_GUID(IID_IWMWriterAdvanced, 0x96406BE3, 0x2B2B, 0x11D3, 0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF);
interface IWMWriterAdvanced : public IUnknown {
  STDMETHOD(GetSinkCount)(DWORD* pcSinks) PURE;
  STDMETHOD(GetSink)(DWORD dwSinkNum, IWMWriterSink** ppSink) PURE;
  STDMETHOD(AddSink)(IWMWriterSink* pSink) PURE;
  STDMETHOD(RemoveSink)(IWMWriterSink* pSink) PURE;
  STDMETHOD(WriteStreamSample)(WORD wStreamNum, QWORD cnsSampleTime, DWORD msSampleSendTime, QWORD cnsSampleDuration,
                               DWORD dwFlags, INSSBuffer* pSample) PURE;
  STDMETHOD(SetLiveSource)(BOOL fIsLiveSource) PURE;
  STDMETHOD(IsRealTime)(BOOL* pfRealTime) PURE;
  STDMETHOD(GetWriterTime)(QWORD* pcnsCurrentTime) PURE;
  STDMETHOD(GetStatistics)(WORD wStreamNum, WM_WRITER_STATISTICS* pStats) PURE;
  STDMETHOD(SetSyncTolerance)(DWORD msWindow) PURE;
  STDMETHOD(GetSyncTolerance)(DWORD* pmsWindow) PURE;
};
ZEL_DECLARE_IID(IWMWriterAdvanced, IID_IWMWriterAdvanced);

DEFINE_GUID(IID_IWMWriterAdvanced2, 0x962DC1EC, 0xC046, 0x4DB8, 0x9C, 0xC7, 0x26, 0xCE, 0xAE, 0x50, 0x08, 0x17);
interface IWMWriterAdvanced2 : public IWMWriterAdvanced {
  STDMETHOD(GetInputSetting)(DWORD dwInputNum, LPCWSTR pszName, WMT_ATTR_DATATYPE* pType, BYTE* pValue,
                             WORD* pcbLength) PURE;
  STDMETHOD(SetInputSetting)(DWORD dwInputNum, LPCWSTR pszName, WMT_ATTR_DATATYPE Type, const BYTE* pValue,
                             WORD cbLength) PURE;
};
ZEL_DECLARE_IID(IWMWriterAdvanced2, IID_IWMWriterAdvanced2);
ZEL_DECLARE_INTERFACE_BASES(IWMWriterAdvanced2, IWMWriterAdvanced);
