// wmsdk.h — the Windows Media Format interfaces zel uses: reading a file's attributes through
// a synchronous reader's header interface, profiles (loaded from their XML text, with their
// stream configurations and media types), the advanced writer interface of the ASF writer and
// the writer's network outputs: the HTTP network sink (client limit, address access list,
// client connections) and the push sink to a publishing point, with its status and credential
// callbacks.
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
#define NS_E_NOCONNECTION _HRESULT_TYPEDEF_(0xC00D0005L)
#define NS_E_ALREADY_CONNECTED _HRESULT_TYPEDEF_(0xC00D0010L)
#define NS_E_TIMEOUT _HRESULT_TYPEDEF_(0xC00D0013L)
#define NS_E_NET_WRITE _HRESULT_TYPEDEF_(0xC00D0014L)
#define NS_E_NET_READ _HRESULT_TYPEDEF_(0xC00D0015L)
#define NS_E_CONNECTION_FAILURE _HRESULT_TYPEDEF_(0xC00D0029L)
#define NS_E_INVALID_REQUEST _HRESULT_TYPEDEF_(0xC00D002BL)
#define NS_E_SERVER_NOT_FOUND _HRESULT_TYPEDEF_(0xC00D0035L)
#define NS_E_NOT_CONNECTED _HRESULT_TYPEDEF_(0xC00D0BCBL)
#define NS_E_PORT_IN_USE_HTTP _HRESULT_TYPEDEF_(0xC00D158BL)
#define NS_E_PROXY_ACCESSDENIED _HRESULT_TYPEDEF_(0xC00D2EF6L)
#define NS_E_SERVER_ACCESSDENIED _HRESULT_TYPEDEF_(0xC00D2EFBL)
#define NS_E_TOO_MANY_HOPS _HRESULT_TYPEDEF_(0xC00D2F02L)
#define NS_E_PUSH_CANNOTCONNECT _HRESULT_TYPEDEF_(0xC00D2F0BL)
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

// A buffer of the runtime: a header or a data unit handed to a writer sink.
DEFINE_GUID(IID_INSSBuffer, 0xE1CD3524, 0x03D7, 0x11D2, 0x9E, 0xED, 0x00, 0x60, 0x97, 0xD2, 0xD7, 0xCF);
interface INSSBuffer : public IUnknown {
  STDMETHOD(GetLength)(DWORD* pdwLength) PURE;
  STDMETHOD(SetLength)(DWORD dwLength) PURE;
  STDMETHOD(GetMaxLength)(DWORD* pdwLength) PURE;
  STDMETHOD(GetBuffer)(BYTE** ppdwBuffer) PURE;
  STDMETHOD(GetBufferAndLength)(BYTE** ppdwBuffer, DWORD* pdwLength) PURE;
};
ZEL_DECLARE_IID(INSSBuffer, IID_INSSBuffer);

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

// ---- Status and credential callbacks ------------------------------------------------------------

typedef enum WMT_STATUS {
  WMT_ERROR = 0,
  WMT_OPENED = 1,
  WMT_BUFFERING_START = 2,
  WMT_BUFFERING_STOP = 3,
  WMT_EOF = 4,
  WMT_END_OF_FILE = 4,
  WMT_END_OF_SEGMENT = 5,
  WMT_END_OF_STREAMING = 6,
  WMT_LOCATING = 7,
  WMT_CONNECTING = 8,
  WMT_NO_RIGHTS = 9,
  WMT_MISSING_CODEC = 10,
  WMT_STARTED = 11,
  WMT_STOPPED = 12,
  WMT_CLOSED = 13,
} WMT_STATUS;

DEFINE_GUID(IID_IWMStatusCallback, 0x6D7CDC70, 0x9888, 0x11D3, 0x8E, 0xDC, 0x00, 0xC0, 0x4F, 0x61, 0x09, 0xCF);
interface IWMStatusCallback : public IUnknown {
  STDMETHOD(OnStatus)(WMT_STATUS Status, HRESULT hr, WMT_ATTR_DATATYPE dwType, BYTE* pValue, void* pvContext) PURE;
};
ZEL_DECLARE_IID(IWMStatusCallback, IID_IWMStatusCallback);

// Flags of AcquireCredentials: on entry what the challenge is (clear text, from a proxy), on
// return what the application wants done with the credentials.
typedef enum WMT_CREDENTIAL_FLAGS {
  WMT_CREDENTIAL_SAVE = 0x1,
  WMT_CREDENTIAL_DONT_CACHE = 0x2,
  WMT_CREDENTIAL_CLEAR_TEXT = 0x4,
  WMT_CREDENTIAL_PROXY = 0x8,
  WMT_CREDENTIAL_ENCRYPT = 0x10,
} WMT_CREDENTIAL_FLAGS;

// Asked for through QueryInterface on an advised status callback when a server wants a user
// name and password. Capacities are in characters, the terminator included.
DEFINE_GUID(IID_IWMCredentialCallback, 0x342E0EB7, 0xE651, 0x450C, 0x97, 0x5B, 0x2A, 0xCE, 0x2C, 0x90, 0xC4, 0x8E);
interface IWMCredentialCallback : public IUnknown {
  STDMETHOD(AcquireCredentials)(WCHAR* pwszRealm, WCHAR* pwszSite, WCHAR* pwszUser, DWORD cchUser,
                                WCHAR* pwszPassword, DWORD cchPassword, HRESULT hrStatus, DWORD* pdwFlags) PURE;
};
ZEL_DECLARE_IID(IWMCredentialCallback, IID_IWMCredentialCallback);

DEFINE_GUID(IID_IWMRegisterCallback, 0xCF4B1F99, 0x4DE2, 0x4E49, 0xA3, 0x63, 0x25, 0x27, 0x40, 0xD9, 0x9B, 0xC1);
interface IWMRegisterCallback : public IUnknown {
  STDMETHOD(Advise)(IWMStatusCallback* pCallback, void* pvContext) PURE;
  STDMETHOD(Unadvise)(IWMStatusCallback* pCallback, void* pvContext) PURE;
};
ZEL_DECLARE_IID(IWMRegisterCallback, IID_IWMRegisterCallback);

// ---- The network sink (an HTTP server for the writer's stream) ---------------------------------

typedef enum WMT_NET_PROTOCOL {
  WMT_PROTOCOL_HTTP = 0,
} WMT_NET_PROTOCOL;

// Open takes the port to listen on (0: any free one) and gives back the port it listens on.
DEFINE_GUID(IID_IWMWriterNetworkSink, 0x96406BE7, 0x2B2B, 0x11D3, 0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF);
interface IWMWriterNetworkSink : public IWMWriterSink {
  STDMETHOD(SetMaximumClients)(DWORD dwMaxClients) PURE;
  STDMETHOD(GetMaximumClients)(DWORD* pdwMaxClients) PURE;
  STDMETHOD(SetNetworkProtocol)(WMT_NET_PROTOCOL protocol) PURE;
  STDMETHOD(GetNetworkProtocol)(WMT_NET_PROTOCOL* pProtocol) PURE;
  STDMETHOD(GetHostURL)(WCHAR* pwszURL, DWORD* pcchURL) PURE;
  STDMETHOD(Open)(DWORD* pdwPortNum) PURE;
  STDMETHOD(Disconnect)() PURE;
  STDMETHOD(Close)() PURE;
};
ZEL_DECLARE_IID(IWMWriterNetworkSink, IID_IWMWriterNetworkSink);
ZEL_DECLARE_INTERFACE_BASES(IWMWriterNetworkSink, IWMWriterSink);

// A client of the network sink. Here the address is an IPv4 address in network byte order, as
// it sits in a socket address (the first octet in the lowest byte: 127.0.0.1 is 0x0100007F on
// a little-endian machine); the port is a plain number.
typedef struct _WMClientProperties {
  DWORD dwIPAddress;
  DWORD dwPort;
} WM_CLIENT_PROPERTIES;

DEFINE_GUID(IID_IWMClientConnections, 0x73C66010, 0xA299, 0x41DF, 0xB1, 0xF0, 0xCC, 0xF0, 0x3B, 0x09, 0xC1, 0xC6);
interface IWMClientConnections : public IUnknown {
  STDMETHOD(GetClientCount)(DWORD* pcClients) PURE;
  STDMETHOD(GetClientProperties)(DWORD dwClientNum, WM_CLIENT_PROPERTIES* pClientProperties) PURE;
};
ZEL_DECLARE_IID(IWMClientConnections, IID_IWMClientConnections);

DEFINE_GUID(IID_IWMClientConnections2, 0x4091571E, 0x4701, 0x4593, 0xBB, 0x3D, 0xD5, 0xF5, 0xF0, 0xC7, 0x42, 0x46);
interface IWMClientConnections2 : public IWMClientConnections {
  STDMETHOD(GetClientInfo)(DWORD dwClientNum, WCHAR* pwszNetworkAddress, DWORD* pcchNetworkAddress, WCHAR* pwszPort,
                           DWORD* pcchPort, WCHAR* pwszDNSName, DWORD* pcchDNSName) PURE;
};
ZEL_DECLARE_IID(IWMClientConnections2, IID_IWMClientConnections2);
ZEL_DECLARE_INTERFACE_BASES(IWMClientConnections2, IWMClientConnections);

// The access lists of the network sink: an address and a mask, in the byte order of
// WM_CLIENT_PROPERTIES.
typedef enum WM_AETYPE {
  WM_AETYPE_INCLUDE = 0x69,
  WM_AETYPE_EXCLUDE = 0x65,
} WM_AETYPE;

typedef struct _WMAddressAccessEntry {
  DWORD dwIPAddress;
  DWORD dwMask;
} WM_ADDRESS_ACCESSENTRY;

DEFINE_GUID(IID_IWMAddressAccess, 0xBB3C6389, 0x1633, 0x4E92, 0xAF, 0x14, 0x9F, 0x31, 0x73, 0xBA, 0x39, 0xD0);
interface IWMAddressAccess : public IUnknown {
  STDMETHOD(GetAccessEntryCount)(WM_AETYPE aeType, DWORD* pcEntries) PURE;
  STDMETHOD(GetAccessEntry)(WM_AETYPE aeType, DWORD dwEntryNum, WM_ADDRESS_ACCESSENTRY* pAddrAccessEntry) PURE;
  STDMETHOD(AddAccessEntry)(WM_AETYPE aeType, WM_ADDRESS_ACCESSENTRY* pAddrAccessEntry) PURE;
  STDMETHOD(RemoveAccessEntry)(WM_AETYPE aeType, DWORD dwEntryNum) PURE;
};
ZEL_DECLARE_IID(IWMAddressAccess, IID_IWMAddressAccess);

// The same lists with the address and mask as dotted text ("127.0.0.1", "255.255.255.0").
DEFINE_GUID(IID_IWMAddressAccess2, 0x65A83FC2, 0x3E98, 0x4D4D, 0x81, 0xB5, 0x2A, 0x74, 0x28, 0x86, 0xB3, 0x3D);
interface IWMAddressAccess2 : public IWMAddressAccess {
  STDMETHOD(GetAccessEntryEx)(WM_AETYPE aeType, DWORD dwEntryNum, BSTR* pbstrAddress, BSTR* pbstrMask) PURE;
  STDMETHOD(AddAccessEntryEx)(WM_AETYPE aeType, BSTR bstrAddress, BSTR bstrMask) PURE;
};
ZEL_DECLARE_IID(IWMAddressAccess2, IID_IWMAddressAccess2);
ZEL_DECLARE_INTERFACE_BASES(IWMAddressAccess2, IWMAddressAccess);

STDAPI WMCreateWriterNetworkSink(IWMWriterNetworkSink** ppSink);

// ---- The push sink (the writer's stream sent to a publishing point) ---------------------------

// Connect returns at once; the connection's progress arrives through IWMRegisterCallback.
DEFINE_GUID(IID_IWMWriterPushSink, 0xDC10E6A5, 0x072C, 0x467D, 0xBF, 0x57, 0x63, 0x30, 0xA9, 0xDD, 0xE1, 0x2A);
interface IWMWriterPushSink : public IWMWriterSink {
  STDMETHOD(Connect)(LPCWSTR pwszURL, LPCWSTR pwszTemplateURL, BOOL fAutoDestroy) PURE;
  STDMETHOD(Disconnect)() PURE;
  STDMETHOD(EndSession)() PURE;
};
ZEL_DECLARE_IID(IWMWriterPushSink, IID_IWMWriterPushSink);
ZEL_DECLARE_INTERFACE_BASES(IWMWriterPushSink, IWMWriterSink);

STDAPI WMCreateWriterPushSink(IWMWriterPushSink** ppSink);
