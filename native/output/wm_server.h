// wm_server.h — CWMServer: a playing graph's live Windows Media stream, served over HTTP or
// pushed to a publishing point, and the one process-wide server that sink.WMNetSink asks.
//
// The server adds a "WM ASF Writer" to the graph, connects the video and audio pins a network
// sink hands it, takes the writer's file output away and gives it a network output instead: the
// runtime's network sink (an HTTP server on a port, with a client limit and access lists) or its
// push sink (a publishing point, with the user name and password given to the server when it
// asks). The runtime streams; the server wires it and answers the runtime's callbacks.
//
// Ownership: connectNetworkSink creates one and installs it as the current server; it belongs
// to the graph that made it. Closing it (removeSink or teardown of that graph, or a newer
// network sink) unadvises it, deletes it and clears the current server, so queries then answer
// as without a server and nothing is closed twice. COM reference counts do not own it: AddRef
// and Release answer 1 and never delete.
//
// Threads: set-up, close and the queries run on Java threads. OnStatus and AcquireCredentials
// run on the push sink's own thread; they touch only the connect event and the credentials,
// which live until close has unadvised the server (after which the push sink calls no more).
// serverLock (in wm_server.cpp) guards the current-server pointer and is held across every
// query and close, so a query never meets a server being deleted; set-up runs before the
// server is installed, without it.
#pragma once

#include <dshow.h>
#include <wmsdk.h>

#include <atomic>
#include <string>

class CWMServer : public IWMStatusCallback, public IWMCredentialCallback {
 public:
  // Mode 0 HTTP server, 1 push to a publishing point; any other mode opens no network output.
  // The credentials are kept (as copies) in mode 1 only.
  CWMServer(int mode, const WCHAR* userName, const WCHAR* password);
  virtual ~CWMServer();
  CWMServer(const CWMServer&) = delete;
  CWMServer& operator=(const CWMServer&) = delete;

  // The writer into the graph, the pins connected to it (either may be null) as the profile
  // text wants, and the network output opened. S_OK; E_FAIL without the writer's advanced
  // interface, when the video went to a renderer instead, or when a push connection timed out;
  // the failing call otherwise. A failure after the writer had its file name leaves it with
  // no sink, so nothing writes the file.
  HRESULT setup(IGraphBuilder* graph, IPin* audioPin, IPin* videoPin, const WCHAR* profileText, int flags,
                int port, const WCHAR* url, int maxClients);
  // Type odd: an include entry; even: an exclude entry; negative: both lists emptied.
  HRESULT addAccessEntry(int type, const WCHAR* address, const WCHAR* mask);
  // Connected clients; E_FAIL without an HTTP output; -1 without the client interface.
  int getClientCount();
  // "%d:%d" of the client's address (as the runtime gives it, signed) and port.
  HRESULT getClientAddress(int index, std::string* text);
  // Ends the network output; the writer stays in the graph. Once only.
  int close();

  // IUnknown: IWMStatusCallback first, IWMCredentialCallback second.
  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
  STDMETHODIMP_(ULONG) AddRef() override { return 1; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  // IWMStatusCallback
  STDMETHODIMP OnStatus(WMT_STATUS status, HRESULT hr, WMT_ATTR_DATATYPE type, BYTE* value, void* context) override;
  // IWMCredentialCallback
  STDMETHODIMP AcquireCredentials(WCHAR* realm, WCHAR* site, WCHAR* user, DWORD userChars, WCHAR* password,
                                  DWORD passwordChars, HRESULT status, DWORD* flags) override;

 private:
  HRESULT connectWriter(IGraphBuilder* graph, IBaseFilter* writer, IPin* audioPin, IPin* videoPin,
                        const WCHAR* profileText, int flags);
  HRESULT openPush(const WCHAR* url);

  IWMWriterAdvanced2* writerAdvanced = nullptr;
  IWMWriterNetworkSink* networkSink = nullptr;
  IWMWriterPushSink* pushSink = nullptr;
  IWMRegisterCallback* registerCallback = nullptr;
  const int mode;
  std::wstring userName;  // mode 1 only; wiped at close
  std::wstring password;  // mode 1 only; wiped at close
  HANDLE connectEvent = nullptr;
  // The push connection's outcome: written by OnStatus before it signals connectEvent, read by
  // the set-up after the wait.
  std::atomic<HRESULT> pushStatus{E_FAIL};
  bool closed = false;
};

// The current server (process-wide). Install makes the server current, closing and deleting
// the one before; the owner is the graph that made it.
void InstallWMServer(CWMServer* server, const void* owner);
// Closes and deletes the current server when `owner` made it (any owner for null); true when
// one was closed.
bool CloseWMServer(const void* owner);
// The queries of sink.WMNetSink: E_FAIL (access entry, address) or -1 (count) with no server.
HRESULT WMServerAddAccessEntry(int type, const WCHAR* address, const WCHAR* mask);
int WMServerClientCount();
HRESULT WMServerClientAddress(int index, std::string* text);
