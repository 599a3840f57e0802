// The Windows Media network server of a network sink, and the process-wide current one.
#include "output/wm_server.h"

#include <atlbase.h>
#include <dshowasf.h>
#include <oleauto.h>
#include <servprov.h>
#include <stdio.h>
#include <wchar.h>
#include <windows.h>

#include <mutex>

#include "graph/debug.h"
#include "graph/media_kinds.h"
#include "graph/pin_lookup.h"
#include "graph/asf_profile.h"
#include "output/export_chain.h"

namespace {

// setup calls SetMaximumClients only for a count other than this one; at 5 the sink keeps its own
// limit.
constexpr int kDefaultMaxClients = 5;
// The longest openPush blocks its caller while it waits for OnStatus to report the outcome.
constexpr DWORD kPushConnectMs = 30000;
// Tested as a bit of setup's flags: 256 and 257 both mark the source as live, 255 does not.
constexpr int kLiveSourceFlag = 256;

// Guards the pointer and its owner as a pair. The WMServer... functions below keep it for their
// whole call, so the server cannot be deleted while one of them is using it.
std::mutex serverLock;
CWMServer* currentServer = nullptr;  // serverLock
const void* currentOwner = nullptr;  // serverLock

// The null left behind matters: after close(), the checks on networkSink and pushSink in the other
// methods turn late calls away.
template <typename T>
void ReleaseField(T*& p) {
  if (p != nullptr) p->Release();
  p = nullptr;
}

// Overwrites a secret before its memory goes back.
void Wipe(std::wstring* text) {
  // Writing through a volatile pointer keeps the compiler from dropping stores to memory that is
  // not read again.
  volatile WCHAR* p = text->empty() ? nullptr : &(*text)[0];
  for (size_t i = 0; p != nullptr && i < text->size(); ++i) p[i] = 0;
  text->clear();
}

// Copies text into a runtime buffer of `capacity` characters, the terminator included.
void CopyInto(WCHAR* buffer, DWORD capacity, const std::wstring& text) {
  if (buffer == nullptr || capacity == 0) return;
  // One place is kept for the terminator: with capacity 8, a text of 10 characters is cut to 7 and
  // the zero goes to buffer[7]; a text of 3 is copied whole.
  const size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
  wmemcpy(buffer, text.c_str(), n);
  buffer[n] = 0;
}

// "%TEMP%\stub.asf": the writer takes a profile only once it has a file name. TEMP unset: the
// temporary directory of the system.
std::wstring StubFileName() {
  char temp[MAX_PATH] = {};
  DWORD n = GetEnvironmentVariableA("TEMP", temp, MAX_PATH);
  // Zero means unset or empty. A result of MAX_PATH or more is the size that would have been
  // needed, so temp holds nothing usable then.
  if (n == 0 || n >= MAX_PATH) {
    n = GetTempPathA(MAX_PATH, temp);
    if (n == 0 || n >= MAX_PATH) temp[0] = 0;
    // The temporary path ends in its separator; the name below adds its own.
    for (size_t len = strlen(temp); len > 0 && (temp[len - 1] == '\\' || temp[len - 1] == '/');) temp[--len] = 0;
  }
  char name[MAX_PATH] = {};
  // A directory too long for the name: a cut name would be some other file.
  const int length = snprintf(name, sizeof name, "%s\\%s", temp, "stub.asf");
  // snprintf answers the length the whole name would have had, so a result of sizeof name or more
  // means it was cut. The bare name used instead is relative to the current directory.
  if (length < 0 || length >= static_cast<int>(sizeof name)) return L"stub.asf";
  WCHAR wide[MAX_PATH] = {};
  if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, -1, wide, MAX_PATH) == 0) return L"stub.asf";
  return wide;
}

}  // namespace

// Only push mode (1) keeps a user name and password, for AcquireCredentials to hand out; a null
// one becomes empty.
CWMServer::CWMServer(int serverMode, const WCHAR* user, const WCHAR* pass) : mode(serverMode) {
  if (mode == 1) {
    userName = user != nullptr ? user : L"";
    password = pass != nullptr ? pass : L"";
  }
}

// close() comes first because it unadvises the push sink; until then OnStatus may still signal
// connectEvent.
CWMServer::~CWMServer() {
  close();
  if (connectEvent != nullptr) CloseHandle(connectEvent);
}

STDMETHODIMP CWMServer::QueryInterface(REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  // Both callback bases derive from IUnknown, so one has to stand for it. Choosing the same base
  // each time keeps the object's COM identity stable.
  if (IsEqualGUID(riid, __uuidof(IUnknown)) || IsEqualGUID(riid, __uuidof(IWMStatusCallback))) {
    *ppv = static_cast<IWMStatusCallback*>(this);
    return S_OK;
  }
  // Advise gets only the IWMStatusCallback pointer; through this branch the push sink reaches
  // AcquireCredentials on the same object.
  if (IsEqualGUID(riid, __uuidof(IWMCredentialCallback))) {
    *ppv = static_cast<IWMCredentialCallback*>(this);
    return S_OK;
  }
  *ppv = nullptr;
  return E_NOINTERFACE;
}

// Adds an ASF writer to the graph, connects the pins to it, then swaps its file sink for a network
// one: an HTTP listener in mode 0, a push to url in mode 1, none in other modes. After a failure
// part way, the interfaces obtained so far stay in the fields until close() releases them.
HRESULT CWMServer::setup(IGraphBuilder* graph, IPin* audioPin, IPin* videoPin, const WCHAR* profileText, int flags,
                         int port, const WCHAR* url, int maxClients) {
  if (graph == nullptr || closed) return E_POINTER;
  ATL::CComPtr<IBaseFilter> writer;
  HRESULT hr = CoCreateInstance(CLSID_WMAsfWriter, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                IID_IBaseFilter, reinterpret_cast<void**>(&writer));
  if (FAILED(hr)) return hr;
  hr = graph->AddFilter(writer, L"WM ASF Writer");
  if (FAILED(hr)) return hr;

  ATL::CComQIPtr<IFileSinkFilter> file(writer);
  if (file == nullptr) {
    AlwaysPrint("cant't get sink");
  } else if (FAILED(file->SetFileName(StubFileName().c_str(), nullptr))) {
    AlwaysPrint("cant't set file");
  }
  // The writer filter hands out the interfaces of its inner writer object through
  // IServiceProvider, not through its own QueryInterface.
  ATL::CComQIPtr<IServiceProvider> services(writer);
  if (services == nullptr ||
      FAILED(services->QueryService(__uuidof(IWMWriterAdvanced2), __uuidof(IWMWriterAdvanced2),
                                    reinterpret_cast<void**>(&writerAdvanced))) ||
      writerAdvanced == nullptr) {
    DebugLine("WMServer: cant get IWMWriterAdvanced2");
    return E_FAIL;
  }
  // The result is checked only after RemoveSink below, so the file sink is gone even when
  // connecting fails.
  hr = connectWriter(graph, writer, audioPin, videoPin, profileText, flags);
  // Every sink goes, the file output among them: nothing is ever written to the stub file.
  writerAdvanced->RemoveSink(nullptr);
  if (FAILED(hr)) return hr;

  if (mode == 0) {
    hr = WMCreateWriterNetworkSink(&networkSink);
    if (FAILED(hr)) return hr;
    writerAdvanced->AddSink(networkSink);
    networkSink->SetNetworkProtocol(WMT_PROTOCOL_HTTP);
    if (maxClients != kDefaultMaxClients) networkSink->SetMaximumClients(static_cast<DWORD>(maxClients));
    // Open takes the port by pointer because it can write back the one it used, hence the local
    // copy.
    DWORD portNumber = static_cast<DWORD>(port);
    networkSink->Open(&portNumber);
    return S_OK;
  }
  if (mode == 1) return openPush(url);
  return S_OK;
}

HRESULT CWMServer::connectWriter(IGraphBuilder* graph, IBaseFilter* writer, IPin* audioPin, IPin* videoPin,
                                 const WCHAR* profileText, int flags) {
  if ((flags & kLiveSourceFlag) != 0) {
    writerAdvanced->SetLiveSource(TRUE);
    writerAdvanced->SetSyncTolerance(500);
  }
  // Without a profile text both stay true and each pin that was passed is connected.
  bool wantsVideo = true;
  bool wantsAudio = true;
  if (IsNotNone(profileText)) {
    wantsVideo = ProfileHasVideo(profileText);
    wantsAudio = ProfileHasAudio(profileText);
    ATL::CComQIPtr<IConfigAsfWriter> config(writer);
    // A profile the writer cannot take would stream something else than was asked for.
    HRESULT hr = config != nullptr ? ConfigureAsfWriterFromProfile(config, profileText) : E_NOINTERFACE;
    if (FAILED(hr)) return hr;
  }
  if (videoPin != nullptr && wantsVideo) {
    // A renderer kept beside the sink is no sign of failure; only one this render added is.
    ATL::CComPtr<IBaseFilter> before;
    if (FAILED(graph->FindFilterByName(L"Video Renderer", &before))) before.Release();
    // Render picks the filters itself and may end in a video window instead of the writer. Its
    // result does not tell the two apart, so the checks below look for a new renderer.
    if (FAILED(graph->Render(videoPin))) AlwaysPrint("cant't render video");
    ATL::CComPtr<IBaseFilter> after;
    if (FAILED(graph->FindFilterByName(L"Video Renderer", &after))) after.Release();
    if (after != nullptr && after != before) return E_FAIL;
    if (before != nullptr) {
      // The graph numbers a second filter of the same name, so beside a kept "Video Renderer" a
      // newly added one appears as "Video Renderer 0001".
      ATL::CComPtr<IBaseFilter> added;
      if (SUCCEEDED(graph->FindFilterByName(L"Video Renderer 0001", &added)) && added != nullptr) return E_FAIL;
    }
  }
  // Audio is connected straight to the writer's input, so no sound renderer can be drawn in. A
  // failure is only printed: the stream then goes on without sound.
  if (audioPin != nullptr && wantsAudio) {
    ATL::CComPtr<IPin> input;
    GetUnconnectedPinByType(writer, PINDIR_INPUT, &input, MEDIATYPE_Audio, GUID_NULL);
    if (input == nullptr || FAILED(graph->Connect(audioPin, input))) AlwaysPrint("cant't render audio");
  }
  return S_OK;
}

HRESULT CWMServer::openPush(const WCHAR* url) {
  HRESULT hr = WMCreateWriterPushSink(&pushSink);
  if (FAILED(hr)) return hr;
  if (connectEvent != nullptr) CloseHandle(connectEvent);
  // Auto-reset and initially unsignalled: the wait below consumes the one signal OnStatus gives.
  connectEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (connectEvent == nullptr) return E_OUTOFMEMORY;
  hr = pushSink->QueryInterface(__uuidof(IWMRegisterCallback), reinterpret_cast<void**>(&registerCallback));
  if (FAILED(hr) || registerCallback == nullptr) {
    DebugLine("cant register pushsink callback");
    return FAILED(hr) ? hr : E_NOINTERFACE;
  }
  // Registered before Connect so that no status is missed. The sink passed as context comes back
  // in OnStatus, which uses it to recognise its own events.
  hr = registerCallback->Advise(static_cast<IWMStatusCallback*>(this), pushSink);
  if (FAILED(hr)) return hr;
  const std::wstring target = url != nullptr ? url : L"";
  // The URL as the user wrote it, but never a user name or password inside it.
  std::wstring shown = target;
  const size_t scheme = shown.find(L"://");
  const size_t at = shown.find(L'@', scheme == std::wstring::npos ? 0 : scheme + 3);
  const size_t slash = shown.find(L'/', scheme == std::wstring::npos ? 0 : scheme + 3);
  if (scheme != std::wstring::npos && at != std::wstring::npos && (slash == std::wstring::npos || at < slash)) {
    shown.erase(scheme + 3, at + 1 - (scheme + 3));
  }
  AlwaysPrintW(shown.c_str());
  // The full target goes to the server, not the shortened text. Success here means only that the
  // attempt has begun; the outcome arrives through OnStatus.
  const HRESULT connected = pushSink->Connect(target.c_str(), nullptr, TRUE);
  if (FAILED(connected)) {
    // Refused at once: no status will come.
    DebugLine("can't connect to publishing point");
    return connected;
  }
  // This thread is blocked here, so OnStatus has to arrive on another one.
  if (WaitForSingleObject(connectEvent, kPushConnectMs) != WAIT_OBJECT_0) {
    DebugLine("Timed out while trying to connect to the server");
    return E_FAIL;
  }
  if (FAILED(pushStatus)) return pushStatus;
  // The writer gets the sink only once the connection is open; on each earlier return it has none.
  writerAdvanced->AddSink(pushSink);
  return S_OK;
}

STDMETHODIMP CWMServer::OnStatus(WMT_STATUS status, HRESULT hr, WMT_ATTR_DATATYPE, BYTE*, void* context) {
  if (pushSink == nullptr || context != pushSink) return S_OK;
  switch (status) {
    case WMT_ERROR:
      DebugLineInt("Error 0x%x during push distribution", static_cast<int>(hr));
      // Stored before the event is set, so openPush reads the final value once it wakes. A success
      // code arriving with WMT_ERROR becomes E_FAIL, or openPush would take it for a connection.
      pushStatus = FAILED(hr) ? hr : E_FAIL;
      if (connectEvent != nullptr) SetEvent(connectEvent);
      break;
    case WMT_OPENED:
      DebugLine("Connected to server.");
      pushStatus = S_OK;
      if (connectEvent != nullptr) SetEvent(connectEvent);
      break;
    // Progress only: the event stays unset and openPush keeps waiting.
    case WMT_LOCATING:
      DebugLine("Locating server.");
      break;
    case WMT_CONNECTING:
      DebugLine("Connecting to server.");
      break;
    default:
      break;
  }
  return S_OK;
}

// Called by the push sink when the server asks for a login. Both capacities count characters with
// the terminator, and longer texts are cut to fit.
STDMETHODIMP CWMServer::AcquireCredentials(WCHAR* realm, WCHAR*, WCHAR* user, DWORD userChars, WCHAR* pass,
                                           DWORD passwordChars, HRESULT, DWORD* flags) {
  DebugPrint("WMPushSink, authentication request from ");
  DebugLineW(realm != nullptr ? realm : L"");
  CopyInto(user, userChars, userName);
  CopyInto(pass, passwordChars, password);
  // Nothing is to be kept by the runtime.
  if (flags != nullptr) *flags = 0;
  return S_OK;
}

// A negative type empties both lists and ignores address and mask. Otherwise the lowest bit
// chooses the list: 1 or 3 includes, 0 or 2 excludes. Works only in mode 0, the one mode with a
// network sink.
HRESULT CWMServer::addAccessEntry(int type, const WCHAR* address, const WCHAR* mask) {
  if (networkSink == nullptr) return E_FAIL;
  ATL::CComPtr<IWMAddressAccess> access;
  HRESULT hr = networkSink->QueryInterface(__uuidof(IWMAddressAccess), reinterpret_cast<void**>(&access));
  if (FAILED(hr) || access == nullptr) {
    DebugLine("WMServer: failed to query for IWMAdddressAccess");
    return FAILED(hr) ? hr : E_NOINTERFACE;
  }
  ATL::CComPtr<IWMAddressAccess2> access2;
  hr = networkSink->QueryInterface(__uuidof(IWMAddressAccess2), reinterpret_cast<void**>(&access2));
  if (FAILED(hr) || access2 == nullptr) {
    DebugLine("WMServer: failed to query for IWMAdddressAccess2");
    return FAILED(hr) ? hr : E_NOINTERFACE;
  }
  if (type < 0) {
    for (WM_AETYPE list : {WM_AETYPE_INCLUDE, WM_AETYPE_EXCLUDE}) {
      DWORD count = 0;
      hr = access->GetAccessEntryCount(list, &count);
      // Each entry once, from the end; a removal that fails ends the clearing.
      while (SUCCEEDED(hr) && count > 0) {
        // Taking the last entry leaves the other indexes unchanged: three entries go as 2, 1, 0,
        // with the count read again after each.
        if (FAILED(access->RemoveAccessEntry(list, count - 1))) return E_FAIL;
        hr = access->GetAccessEntryCount(list, &count);
      }
      if (FAILED(hr)) return hr;
    }
    return hr;
  }
  BSTR address16 = SysAllocString(address != nullptr ? address : L"");
  BSTR mask16 = SysAllocString(mask != nullptr ? mask : L"");
  hr = access2->AddAccessEntryEx((type & 1) != 0 ? WM_AETYPE_INCLUDE : WM_AETYPE_EXCLUDE, address16, mask16);
  SysFreeString(address16);
  SysFreeString(mask16);
  return hr;
}

// Negative when there is no network sink or no client interface; 0 also stands for a count that
// could not be read.
int CWMServer::getClientCount() {
  if (networkSink == nullptr) return E_FAIL;
  ATL::CComPtr<IWMClientConnections2> clients;
  if (FAILED(networkSink->QueryInterface(__uuidof(IWMClientConnections2), reinterpret_cast<void**>(&clients))) ||
      clients == nullptr) {
    DebugLine("WMServer: failed to query for IWMClientConnections2");
    return -1;
  }
  DWORD count = 0;
  if (FAILED(clients->GetClientCount(&count))) return 0;
  return static_cast<int>(count);
}

// text is written only on success; a failure leaves the caller's string as it was.
HRESULT CWMServer::getClientAddress(int index, std::string* text) {
  if (networkSink == nullptr) return E_FAIL;
  ATL::CComPtr<IWMClientConnections2> clients;
  if (FAILED(networkSink->QueryInterface(__uuidof(IWMClientConnections2), reinterpret_cast<void**>(&clients))) ||
      clients == nullptr) {
    DebugLine("WMServer: failed to query for IWMClientConnections2");
    return E_FAIL;
  }
  WM_CLIENT_PROPERTIES properties = {};
  if (index < 0) return E_INVALIDARG;
  HRESULT hr = clients->GetClientProperties(static_cast<DWORD>(index), &properties);
  if (FAILED(hr)) return hr;
  char buffer[48] = {};
  // The address is printed as one signed decimal number, not in dotted form: 0xC0A80001 with port
  // 80 gives "-1062731775:80". Whoever reads the text has to split it at the colon and convert the
  // number back.
  snprintf(buffer, sizeof buffer, "%d:%d", static_cast<int>(properties.dwIPAddress),
           static_cast<int>(properties.dwPort));
  *text = buffer;
  return S_OK;
}

int CWMServer::close() {
  // Makes a second call harmless, such as the destructor's after an explicit close(). The flag
  // also makes setup refuse a closed server.
  if (closed) return 0;
  closed = true;
  if (mode == 0) {
    if (networkSink != nullptr) {
      // The access lists are emptied while networkSink is still set, since addAccessEntry needs
      // it.
      addAccessEntry(-1, L"none", L"none");
      networkSink->Disconnect();
      networkSink->Close();
    }
  } else {
    // After Unadvise the push sink calls this object no more.
    if (registerCallback != nullptr) registerCallback->Unadvise(static_cast<IWMStatusCallback*>(this), pushSink);
    if (pushSink != nullptr) {
      pushSink->Disconnect();
      pushSink->EndSession();
    }
  }
  if (writerAdvanced != nullptr) writerAdvanced->RemoveSink(nullptr);
  ReleaseField(writerAdvanced);
  ReleaseField(networkSink);
  ReleaseField(registerCallback);
  ReleaseField(pushSink);
  // Wiped only after the push sink has been let go, because AcquireCredentials reads both.
  Wipe(&userName);
  Wipe(&password);
  return 0;
}

// Takes ownership of server. It must not be the one already installed, which is deleted here; a
// null server just removes the current one.
void InstallWMServer(CWMServer* server, const void* owner) {
  CWMServer* earlier = nullptr;
  {
    // Only the swap happens under the lock. The earlier server is deleted after it, so its
    // disconnecting does not hold up callers that want the new one.
    std::lock_guard<std::mutex> hold(serverLock);
    earlier = currentServer;
    currentServer = server;
    currentOwner = owner;
  }
  // Its port and its push connection go with it.
  delete earlier;
}

bool CloseWMServer(const void* owner) {
  std::lock_guard<std::mutex> hold(serverLock);
  // A null owner closes whichever server is current; any other must match the one given to
  // InstallWMServer, so one owner cannot close another's server.
  if (currentServer == nullptr || (owner != nullptr && owner != currentOwner)) return false;
  // Deleted with the lock held, so the functions below see either a whole server or none.
  delete currentServer;
  currentServer = nullptr;
  currentOwner = nullptr;
  return true;
}

HRESULT WMServerAddAccessEntry(int type, const WCHAR* address, const WCHAR* mask) {
  std::lock_guard<std::mutex> hold(serverLock);
  return currentServer != nullptr ? currentServer->addAccessEntry(type, address, mask) : E_FAIL;
}

// Answers -1 without a server, so 0 is left for one that has no clients or cannot count them.
int WMServerClientCount() {
  std::lock_guard<std::mutex> hold(serverLock);
  return currentServer != nullptr ? currentServer->getClientCount() : -1;
}

HRESULT WMServerClientAddress(int index, std::string* text) {
  std::lock_guard<std::mutex> hold(serverLock);
  return currentServer != nullptr ? currentServer->getClientAddress(index, text) : E_FAIL;
}
