// wmsdk.h — mingw-w64's wmsdk.h and what of the Windows Media format runtime it leaves out, for
// the Windows build only: the writer's network sink and push sink, their client, access-list
// and callback interfaces, and the functions that make the sinks (wmvcore.dll, whose import
// library windows/lib/wmvcore.def describes). A build with the Windows SDK takes the SDK's
// header and never sees this one. Declarations only, no state.
#ifndef ZEL_WINDOWS_WMSDK_H
#define ZEL_WINDOWS_WMSDK_H

#include_next <wmsdk.h>

#ifdef __cplusplus

// Lets C++ code create Windows Media writer sinks and control them through COM vtables. A network
// sink opens a port for clients to connect to, while a push sink connects out to a server. Client
// lists, access lists and status callbacks are separate interfaces, obtained from a sink with
// QueryInterface. No IID_ constants are defined here, so code names these interfaces through
// __uuidof. C code gets nothing beyond the included header, and method order must stay as it is
// because calls go by slot.
typedef enum WMT_NET_PROTOCOL { WMT_PROTOCOL_HTTP = 0 } WMT_NET_PROTOCOL;

// The address is a 32-bit field, which can hold an IPv4 address but not an IPv6 one; GetClientInfo
// returns addresses as text instead.
typedef struct _WMClientProperties {
  DWORD dwIPAddress;
  DWORD dwPort;
} WM_CLIENT_PROPERTIES;

// Neither value is 0, so a zeroed variable selects neither list.
typedef enum WM_AETYPE { WM_AETYPE_INCLUDE = 0x69, WM_AETYPE_EXCLUDE = 0x65 } WM_AETYPE;

typedef struct _WMAddressAccessEntry {
  DWORD dwIPAddress;
  DWORD dwMask;
} WM_ADDRESS_ACCESSENTRY;

struct IWMRegisterCallback : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Advise(IWMStatusCallback* pCallback, void* pvContext) = 0;
  // Pass the same callback and context pair that was given to Advise.
  virtual HRESULT STDMETHODCALLTYPE Unadvise(IWMStatusCallback* pCallback, void* pvContext) = 0;
};
__CRT_UUID_DECL(IWMRegisterCallback, 0xCF4B1F99, 0x4DE2, 0x4E49, 0xA3, 0x63, 0x25, 0x27, 0x40, 0xD9, 0x9B, 0xC1)

struct IWMWriterNetworkSink : public IWMWriterSink {
  // First slot after the inherited ones: IUnknown fills 0 to 2 and IWMWriterSink 3 to 7, so this
  // is slot 8 and Close is 15.
  virtual HRESULT STDMETHODCALLTYPE SetMaximumClients(DWORD dwMaxClients) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetMaximumClients(DWORD* pdwMaxClients) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetNetworkProtocol(WMT_NET_PROTOCOL protocol) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetNetworkProtocol(WMT_NET_PROTOCOL* pProtocol) = 0;
  // pcchURL counts WCHARs, not bytes, and carries the buffer's capacity in and the length out: a
  // 64-character buffer takes 128 bytes but is passed as 64.
  virtual HRESULT STDMETHODCALLTYPE GetHostURL(WCHAR* pwszURL, DWORD* pcchURL) = 0;
  // The port travels both ways through this DWORD, so set it before the call; 0 lets the sink
  // choose, and the chosen port is read back from it.
  virtual HRESULT STDMETHODCALLTYPE Open(DWORD* pdwPortNum) = 0;
  virtual HRESULT STDMETHODCALLTYPE Disconnect() = 0;
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
};
__CRT_UUID_DECL(IWMWriterNetworkSink, 0x96406BE7, 0x2B2B, 0x11D3, 0xB3, 0x6B, 0x00, 0xC0, 0x4F, 0x61, 0x08, 0xFF)

struct IWMClientConnections : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetClientCount(DWORD* pcClients) = 0;
  // dwClientNum is a zero-based index below the count from GetClientCount. Clients may come and go
  // between the two calls, so a failure here can simply mean that the client has left.
  virtual HRESULT STDMETHODCALLTYPE GetClientProperties(DWORD dwClientNum, WM_CLIENT_PROPERTIES* pClientProperties) = 0;
};
__CRT_UUID_DECL(IWMClientConnections, 0x73C66010, 0xA299, 0x41DF, 0xB1, 0xF0, 0xCC, 0xF0, 0x3B, 0x09, 0xC1, 0xC6)

struct IWMClientConnections2 : public IWMClientConnections {
  // Each of the three text buffers has its own character count, which must be set before the call.
  virtual HRESULT STDMETHODCALLTYPE GetClientInfo(DWORD dwClientNum, WCHAR* pwszNetworkAddress,
                                                  DWORD* pcchNetworkAddress, WCHAR* pwszPort, DWORD* pcchPort,
                                                  WCHAR* pwszDNSName, DWORD* pcchDNSName) = 0;
};
__CRT_UUID_DECL(IWMClientConnections2, 0x4091571E, 0x4701, 0x4593, 0xBB, 0x3D, 0xD5, 0xF5, 0xF0, 0xC7, 0x42, 0x46)

struct IWMAddressAccess : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetAccessEntryCount(WM_AETYPE aeType, DWORD* pcEntries) = 0;
  // Entries are numbered separately for each aeType, so a count fetched for the include list does
  // not bound indexes into the exclude list.
  virtual HRESULT STDMETHODCALLTYPE GetAccessEntry(WM_AETYPE aeType, DWORD dwEntryNum,
                                                   WM_ADDRESS_ACCESSENTRY* pAddrAccessEntry) = 0;
  virtual HRESULT STDMETHODCALLTYPE AddAccessEntry(WM_AETYPE aeType, WM_ADDRESS_ACCESSENTRY* pAddrAccessEntry) = 0;
  virtual HRESULT STDMETHODCALLTYPE RemoveAccessEntry(WM_AETYPE aeType, DWORD dwEntryNum) = 0;
};
__CRT_UUID_DECL(IWMAddressAccess, 0xBB3C6389, 0x1633, 0x4E92, 0xAF, 0x14, 0x9F, 0x31, 0x73, 0xBA, 0x39, 0xD0)

struct IWMAddressAccess2 : public IWMAddressAccess {
  // Both strings are allocated for the caller, who frees each with SysFreeString.
  virtual HRESULT STDMETHODCALLTYPE GetAccessEntryEx(WM_AETYPE aeType, DWORD dwEntryNum, BSTR* pbstrAddress,
                                                     BSTR* pbstrMask) = 0;
  // The arguments must be real BSTRs, for example from SysAllocString, because a plain wide
  // literal lacks the length prefix. They remain the caller's to free.
  virtual HRESULT STDMETHODCALLTYPE AddAccessEntryEx(WM_AETYPE aeType, BSTR bstrAddress, BSTR bstrMask) = 0;
};
__CRT_UUID_DECL(IWMAddressAccess2, 0x65A83FC2, 0x3E98, 0x4D4D, 0x81, 0xB5, 0x2A, 0x74, 0x28, 0x86, 0xB3, 0x3D)

struct IWMWriterPushSink : public IWMWriterSink {
  virtual HRESULT STDMETHODCALLTYPE Connect(LPCWSTR pwszURL, LPCWSTR pwszTemplateURL, BOOL fAutoDestroy) = 0;
  // This is slot 9, while the network sink's Disconnect is slot 14, so a pointer to one sink type
  // must not be cast to the other.
  virtual HRESULT STDMETHODCALLTYPE Disconnect() = 0;
  virtual HRESULT STDMETHODCALLTYPE EndSession() = 0;
};
__CRT_UUID_DECL(IWMWriterPushSink, 0xDC10E6A5, 0x072C, 0x467D, 0xBF, 0x57, 0x63, 0x30, 0xA9, 0xDD, 0xE1, 0x2A)

extern "C" HRESULT STDMETHODCALLTYPE WMCreateWriterNetworkSink(IWMWriterNetworkSink** ppSink);
// C linkage keeps the C++ name mangling off, so the symbol can match the DLL's export. On success
// the caller owns one reference to the sink and must release it.
extern "C" HRESULT STDMETHODCALLTYPE WMCreateWriterPushSink(IWMWriterPushSink** ppSink);

#endif

#endif
