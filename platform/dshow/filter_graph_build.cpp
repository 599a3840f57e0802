// filter_graph_build.cpp — graph building: Connect, Render, RenderEx, RenderFile,
// AddSourceFilter and AddSourceFilterForMoniker. The search itself is intelligent_connect.h.
//
// Every call holds the graph lock from start to end, so no state change and no other edit can
// interleave with a half-built chain.
#include <algorithm>
#include <cwctype>

#include "dshow/filter_graph.h"
#include "dshow/filter_registry.h"
#include "dshow/intelligent_connect.h"

namespace zel_platform {

namespace {

// Turns file names and single pins into connected chains of filters. A name is matched by scheme
// or extension to a source filter, which is created, loaded and only then added to the graph; its
// output pins then go one by one to an IntelligentConnect search. The public methods check
// arguments and take the lock, and the Locked helpers expect it to be held. Searches poll
// aborted_, which is cleared before a build's search begins and can be set by Abort at any moment.
// RenderFile also compares the graph with an earlier snapshot to undo a failed build.
std::wstring Lower(std::wstring s) {
  std::transform(s.begin(), s.end(), s.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
  return s;
}

// "http://" for "HTTP://host/x"; empty when the name has no scheme.
std::wstring SchemeOf(const std::wstring& name) {
  const size_t colon = name.find(L"://");
  // A drive path such as "C:\x" has no "://" and so counts as a plain file, as does a name that
  // starts with "://".
  if (colon == std::wstring::npos || colon == 0) return {};
  for (size_t i = 0; i < colon; ++i) {
    if (!std::iswalnum(static_cast<wint_t>(name[i])) && name[i] != L'+' && name[i] != L'-' && name[i] != L'.') return {};
  }
  return Lower(name.substr(0, colon + 3));
}

// ".avi" for "/x/y.AVI"; empty without an extension.
std::wstring ExtensionOf(const std::wstring& path) {
  const size_t slash = path.find_last_of(L"/\\");
  const size_t dot = path.rfind(L'.');
  // A dot before the last slash belongs to a folder: "/x.y/file" has its dot at 2 and its slash at
  // 4, so it has no extension. For "a.tar.gz" the last dot wins and gives ".gz".
  if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) return {};
  return Lower(path.substr(dot));
}

bool Lists(const std::vector<std::wstring>& list, const std::wstring& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// The source filter for a name: the one registered for its URL scheme, else the one registered
// for its extension, else "File Source (Async)" for a plain file. False for a URL scheme that
// no source opens.
bool ChooseSource(const std::wstring& name, CLSID* clsid, std::wstring* filterName) {
  const std::wstring scheme = SchemeOf(name);
  const std::wstring ext = ExtensionOf(name);
  const auto filters = RegisteredFilters();
  if (!scheme.empty() && scheme != L"file://") {
    for (const RegisteredFilter& f : filters) {
      if (Lists(f.sourceSchemes, scheme)) {
        *clsid = f.clsid;
        *filterName = f.name;
        return true;
      }
    }
    return false;
  }
  if (!ext.empty()) {
    for (const RegisteredFilter& f : filters) {
      if (Lists(f.sourceExtensions, ext)) {
        *clsid = f.clsid;
        *filterName = f.name;
        return true;
      }
    }
  }
  *clsid = CLSID_AsyncReader;
  *filterName = L"File Source (Async)";
  return true;
}

}  // namespace

HRESULT FilterGraph::AddSourceLocked(LPCWSTR file, LPCWSTR filterName, IBaseFilter** ppFilter) {
  *ppFilter = nullptr;
  std::wstring path = file;
  if (SchemeOf(path) == L"file://") path = path.substr(7);
  CLSID clsid = GUID_NULL;
  std::wstring sourceName;
  if (!ChooseSource(file, &clsid, &sourceName)) {
    LogLine("AddSourceFilter " + LogName(file) + ": no source for this protocol");
    return VFW_E_UNKNOWN_FILE_TYPE;
  }
  ATL::CComPtr<IBaseFilter> source;
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(&source));
  if (FAILED(hr) || source == nullptr) {
    LogLine("AddSourceFilter " + LogName(file) + ": cannot create " + LogName(sourceName.c_str()) + ", " +
            LogHResult(hr));
    return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
  }
  ATL::CComPtr<IFileSourceFilter> loader;
  if (FAILED(source->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&loader))) || loader == nullptr) {
    return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
  }
  hr = loader->Load(SchemeOf(file).empty() || SchemeOf(file) == L"file://" ? path.c_str() : file, nullptr);
  if (FAILED(hr)) {
    // A file that is not there answers the file system's own error (ERROR_FILE_NOT_FOUND ...).
    LogLine("AddSourceFilter " + LogName(file) + ": " + LogName(sourceName.c_str()) + " cannot load it, " +
            LogHResult(hr));
    return hr;
  }
  // Comes after Load, so a file that cannot be opened never changes the graph. Without a given
  // name the filter is called by the whole file name.
  hr = AddFilter(source, filterName != nullptr ? filterName : file);
  if (FAILED(hr)) return hr;
  LogLine("AddSourceFilter " + LogName(file) + ": " + LogName(sourceName.c_str()));
  *ppFilter = source.Detach();
  // The reference in source has been handed to the caller. The answer is S_OK even if AddFilter
  // had to rename the filter.
  return S_OK;
}

STDMETHODIMP FilterGraph::Connect(IPin* ppinOut, IPin* ppinIn) {
  if (ppinOut == nullptr || ppinIn == nullptr) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  // A direct connection is tried first. The errors listed below would not be cured by inserting
  // filters, so they are returned at once; others, such as pins that agree on no media type, lead
  // to the search.
  HRESULT hr = ConnectDirect(ppinOut, ppinIn, nullptr);
  if (SUCCEEDED(hr) || hr == VFW_E_NOT_IN_GRAPH || hr == VFW_E_INVALID_DIRECTION || hr == VFW_E_NOT_STOPPED ||
      hr == VFW_E_ALREADY_CONNECTED) {
    return hr;
  }
  // Clears an Abort left from earlier work, which would otherwise stop this search at its first
  // poll.
  aborted_ = false;
  IntelligentConnect search(this, [this](const std::string& line) { LogLine(line); }, false,
                            [this] { return !aborted_.load(); });
  hr = search.Connect(ppinOut, ppinIn);
  LogLine("Connect " + PinLogName(ppinOut) + " -> " + PinLogName(ppinIn) + ": " + LogHResult(hr));
  return hr;
}

HRESULT FilterGraph::RenderLocked(IPin* pin, bool existingRenderersOnly) {
  // These checks run before the search so that a call that cannot succeed adds no filters and
  // leaves aborted_ as it was.
  if (!filters_.Contains(PinOwner(pin))) return VFW_E_NOT_IN_GRAPH;
  PIN_DIRECTION dir = PINDIR_INPUT;
  if (FAILED(pin->QueryDirection(&dir)) || dir != PINDIR_OUTPUT) return VFW_E_INVALID_DIRECTION;
  ATL::CComPtr<IPin> peer;
  if (SUCCEEDED(pin->ConnectedTo(&peer)) && peer != nullptr) return VFW_E_ALREADY_CONNECTED;
  if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
  aborted_ = false;
  IntelligentConnect search(this, [this](const std::string& line) { LogLine(line); }, existingRenderersOnly,
                            [this] { return !aborted_.load(); });
  const RenderOutcome r = search.Render(pin);
  // An abort outranks the outcome: streams rendered before it do not turn the answer into a
  // success.
  return search.aborted() ? E_ABORT : r.Result();
}

STDMETHODIMP FilterGraph::Render(IPin* ppinOut) {
  if (ppinOut == nullptr) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  return RenderLocked(ppinOut, false);
}

STDMETHODIMP FilterGraph::RenderEx(IPin* pPinOut, DWORD dwFlags, DWORD* pvContext) {
  if (pPinOut == nullptr) return E_POINTER;
  // Unknown flags are refused, not ignored. With the one known flag equal to 1, a value of 3
  // leaves 2 after masking and is rejected; 0 behaves like Render.
  if ((dwFlags & ~static_cast<DWORD>(AM_RENDEREX_RENDERTOEXISTINGRENDERERS)) != 0 || pvContext != nullptr) {
    return E_INVALIDARG;
  }
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  return RenderLocked(pPinOut, (dwFlags & AM_RENDEREX_RENDERTOEXISTINGRENDERERS) != 0);
}

STDMETHODIMP FilterGraph::RenderFile(LPCWSTR lpcwstrFile, LPCWSTR) {
  if (lpcwstrFile == nullptr) return E_POINTER;
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  if (state_ != State_Stopped) return VFW_E_NOT_STOPPED;
  LogLine("RenderFile " + LogName(lpcwstrFile));
  aborted_ = false;
  // Remembers which filters were there before the source is added; the clean-up below removes
  // whatever is not in this list.
  const FilterRefs before = filters_.NewestFirst();
  // The source is named after the file, so that it can be found again by that name.
  ATL::CComPtr<IBaseFilter> source;
  HRESULT hr = AddSourceLocked(lpcwstrFile, lpcwstrFile, &source);
  if (FAILED(hr)) {
    LogLine("RenderFile " + LogName(lpcwstrFile) + ": " + LogHResult(hr));
    return hr;
  }
  RenderOutcome all;
  // The output pins are gathered before rendering starts, because rendering connects pins and adds
  // filters, which should not happen in the middle of the pin walk. The smart pointers keep the
  // pins valid meanwhile.
  std::vector<ATL::CComPtr<IPin>> outputs;
  ForEachPin(source, [&](IPin* pin, PIN_DIRECTION dir) {
    if (dir == PINDIR_OUTPUT) outputs.emplace_back(pin);
    return true;
  });
  bool aborted = false;
  for (const auto& pin : outputs) {
    IntelligentConnect search(this, [this](const std::string& line) { LogLine(line); }, false,
                              [this] { return !aborted_.load(); });
    // Each output gets its own search and its result is merged, so one stream that cannot be
    // rendered does not keep the others from being tried.
    all.Merge(search.Render(pin));
    if (search.aborted()) {
      aborted = true;
      break;
    }
  }
  hr = aborted ? E_ABORT : all.Result();
  // Partial results are success codes and skip this, so what did render stays. If the graph held A
  // and the build added S and R, a failure removes S and R and leaves A.
  if (FAILED(hr)) {
    // Nothing of the file plays (or the build was aborted): the graph is left as it was.
    for (const auto& f : filters_.NewestFirst()) {
      if (std::none_of(before.begin(), before.end(), [&](const auto& b) { return SameObject(b, f); })) RemoveFilter(f);
    }
  }
  LogLine("RenderFile " + LogName(lpcwstrFile) + ": " + LogHResult(hr));
  return hr;
}

STDMETHODIMP FilterGraph::AddSourceFilter(LPCWSTR lpcwstrFileName, LPCWSTR lpcwstrFilterName, IBaseFilter** ppFilter) {
  if (ppFilter == nullptr || lpcwstrFileName == nullptr) {
    if (ppFilter != nullptr) *ppFilter = nullptr;
    return E_POINTER;
  }
  std::lock_guard<std::recursive_mutex> lock(graphLock_);
  return AddSourceLocked(lpcwstrFileName, lpcwstrFilterName, ppFilter);
}

STDMETHODIMP FilterGraph::AddSourceFilterForMoniker(IMoniker* pMoniker, IBindCtx* pCtx, LPCWSTR lpcwstrFilterName,
                                                    IBaseFilter** ppFilter) {
  if (ppFilter == nullptr || pMoniker == nullptr) {
    if (ppFilter != nullptr) *ppFilter = nullptr;
    return E_POINTER;
  }
  *ppFilter = nullptr;
  ATL::CComPtr<IBaseFilter> filter;
  // Binding runs without the graph lock, which AddFilter takes for the edit itself.
  HRESULT hr = pMoniker->BindToObject(pCtx, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
  // A bind that reports success but gives no object is turned into E_FAIL, so the caller never
  // sees success with a null filter.
  if (FAILED(hr) || filter == nullptr) return FAILED(hr) ? hr : E_FAIL;
  hr = AddFilter(filter, lpcwstrFilterName);
  if (FAILED(hr)) return hr;
  *ppFilter = filter.Detach();
  // Returns AddFilter's own code, so VFW_S_DUPLICATE_NAME reaches the caller here.
  return hr;
}

}  // namespace zel_platform
