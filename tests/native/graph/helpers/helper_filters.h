// helper_filters.h — small scriptable filters for the graph-helper tests: pins that really
// connect and enumerate the media types they are given, optional stream configuration on a
// pin (formats and buffer suggestions too), optional property pages and compressor dialog on a filter, and switches for the
// failures the helpers must survive (a pin that refuses to disconnect, a pin whose information
// cannot be read, a filter that cannot enumerate its pins). RecordingGraph wraps a real graph
// manager and records Render/RenderEx, which the helpers call but these tests do not rely on.
#pragma once

#include <atlbase.h>
#include <dshow.h>
#include <ocidl.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "com/com_object.h"
#include "support/idle_filter.h"

namespace helpers_test {

using zel_platform::ComObject;

// The reference count of an object, read without changing it.
inline ULONG Refs(IUnknown* p) {
  p->AddRef();
  return p->Release();
}

using TypeList = std::vector<std::pair<GUID, GUID>>;  // (major type, subtype)

struct PinSpec {
  PIN_DIRECTION dir;
  std::wstring name;
  TypeList types;
};

// A media type as an enumerator hands it out: task memory, with a small format block, so that
// a helper that does not free it leaks visibly.
inline AM_MEDIA_TYPE* NewTaskType(REFGUID major, REFGUID sub) {
  auto* t = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  memset(t, 0, sizeof *t);
  t->majortype = major;
  t->subtype = sub;
  t->cbFormat = 8;
  t->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(8));
  memset(t->pbFormat, 0, 8);
  return t;
}

class TypeEnum : public ComObject<IEnumMediaTypes> {
 public:
  explicit TypeEnum(TypeList types) : types_(std::move(types)) {}
  STDMETHODIMP Next(ULONG c, AM_MEDIA_TYPE** pp, ULONG* fetched) override {
    ULONG n = 0;
    while (n < c && pos_ < types_.size()) {
      pp[n++] = NewTaskType(types_[pos_].first, types_[pos_].second);
      ++pos_;
    }
    if (fetched != nullptr) *fetched = n;
    return n == c ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG c) override {
    pos_ += c;
    return pos_ <= types_.size() ? S_OK : S_FALSE;
  }
  STDMETHODIMP Reset() override {
    pos_ = 0;
    return S_OK;
  }
  STDMETHODIMP Clone(IEnumMediaTypes**) override { return E_NOTIMPL; }

 private:
  TypeList types_;
  size_t pos_ = 0;
};

class TestFilter;

class TestPin : public ComObject<IPin, IAMStreamConfig, IAMBufferNegotiation> {
 public:
  TestPin(TestFilter* owner, PinSpec spec) : owner_(owner), spec_(std::move(spec)) {}

  // Switches.
  bool refuseDisconnect = false;  // Disconnect answers VFW_E_NOT_STOPPED and keeps the peer
  bool failPinInfo = false;       // QueryPinInfo answers E_FAIL
  bool streamConfig = false;      // answers IAMStreamConfig with capSubtypes as capabilities
  std::vector<GUID> capSubtypes;
  // Format blocks of the capabilities (index for index; missing: the small default block).
  std::vector<std::vector<BYTE>> capBlocks;
  GUID capFormatType = GUID_NULL;
  int reportedCapsSize = sizeof(VIDEO_STREAM_CONFIG_CAPS);
  std::wstring id;  // empty: QueryId is not implemented
  // With streamConfig: GetFormat answers an audio type with this block, and SetFormat keeps
  // the block it is given; empty: GetFormat is not implemented.
  std::vector<BYTE> formatBlock;
  bool bufferNegotiation = false;  // answers IAMBufferNegotiation, keeping what is suggested
  ALLOCATOR_PROPERTIES suggested{};
  // What the pin saw.
  int setFormatCalls = 0;
  int getStreamCapsCalls = 0;
  bool lastSetFormatNull = false;
  GUID format = GUID_NULL;  // the subtype set last by SetFormat, used for later connections
  GUID connectedSubtype = GUID_NULL;

  IPin* peer() const { return peer_; }
  // Drops the peer whatever the switches (test clean-up after a refusing pin).
  void Sever() { peer_ = nullptr; }

  STDMETHODIMP Connect(IPin* receive, const AM_MEDIA_TYPE* pmt) override {
    if (receive == nullptr) return E_POINTER;
    if (peer_ != nullptr) return VFW_E_ALREADY_CONNECTED;
    // Without a type, offer the pin's first one, as a real output pin negotiates.
    AM_MEDIA_TYPE offered = {};
    if (pmt == nullptr && !spec_.types.empty()) {
      offered.majortype = spec_.types[0].first;
      offered.subtype = spec_.types[0].second;
      offered.bFixedSizeSamples = TRUE;
      offered.lSampleSize = 1;
    }
    HRESULT hr = receive->ReceiveConnection(this, pmt != nullptr || spec_.types.empty() ? pmt : &offered);
    if (FAILED(hr)) return hr;
    peer_ = receive;
    connectedSubtype = pmt != nullptr ? pmt->subtype : format;
    return S_OK;
  }
  STDMETHODIMP ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE*) override {
    if (peer_ != nullptr) return VFW_E_ALREADY_CONNECTED;
    peer_ = connector;
    return S_OK;
  }
  STDMETHODIMP Disconnect() override {
    if (refuseDisconnect) return VFW_E_NOT_STOPPED;
    if (peer_ == nullptr) return S_FALSE;
    peer_ = nullptr;
    return S_OK;
  }
  STDMETHODIMP ConnectedTo(IPin** pin) override {
    if (pin == nullptr) return E_POINTER;
    *pin = peer_;
    if (peer_ == nullptr) return VFW_E_NOT_CONNECTED;
    peer_->AddRef();
    return S_OK;
  }
  STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  STDMETHODIMP QueryPinInfo(PIN_INFO* info) override;
  STDMETHODIMP QueryDirection(PIN_DIRECTION* dir) override {
    *dir = spec_.dir;
    return S_OK;
  }
  STDMETHODIMP QueryId(LPWSTR* out) override {
    if (id.empty()) return E_NOTIMPL;
    const size_t bytes = (id.size() + 1) * sizeof(WCHAR);
    *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    memcpy(*out, id.c_str(), bytes);
    return S_OK;
  }
  STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }
  STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** pp) override {
    *pp = new TypeEnum(spec_.types);
    return S_OK;
  }
  STDMETHODIMP QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
  STDMETHODIMP EndOfStream() override { return S_OK; }
  STDMETHODIMP BeginFlush() override { return S_OK; }
  STDMETHODIMP EndFlush() override { return S_OK; }
  STDMETHODIMP NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) override { return S_OK; }

  // IAMStreamConfig
  STDMETHODIMP SetFormat(AM_MEDIA_TYPE* pmt) override {
    ++setFormatCalls;
    lastSetFormatNull = pmt == nullptr;
    if (pmt != nullptr) format = pmt->subtype;
    if (pmt != nullptr && !formatBlock.empty()) formatBlock.assign(pmt->pbFormat, pmt->pbFormat + pmt->cbFormat);
    return S_OK;
  }
  STDMETHODIMP GetFormat(AM_MEDIA_TYPE** pmt) override {
    if (formatBlock.empty()) return E_NOTIMPL;
    *pmt = NewTaskType(MEDIATYPE_Audio, MEDIASUBTYPE_PCM);
    CoTaskMemFree((*pmt)->pbFormat);
    (*pmt)->formattype = FORMAT_WaveFormatEx;
    (*pmt)->cbFormat = static_cast<ULONG>(formatBlock.size());
    (*pmt)->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(formatBlock.size()));
    memcpy((*pmt)->pbFormat, formatBlock.data(), formatBlock.size());
    return S_OK;
  }
  // IAMBufferNegotiation
  STDMETHODIMP SuggestAllocatorProperties(const ALLOCATOR_PROPERTIES* p) override {
    suggested = *p;
    return S_OK;
  }
  STDMETHODIMP GetAllocatorProperties(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
  STDMETHODIMP GetNumberOfCapabilities(int* count, int* size) override {
    *count = static_cast<int>(capSubtypes.size());
    *size = reportedCapsSize;
    return S_OK;
  }
  STDMETHODIMP GetStreamCaps(int index, AM_MEDIA_TYPE** pmt, BYTE* scc) override {
    ++getStreamCapsCalls;
    *pmt = nullptr;
    if (index < 0 || index >= static_cast<int>(capSubtypes.size())) return S_FALSE;
    memset(scc, 0x5A, reportedCapsSize);  // as much as the pin said it would write
    *pmt = NewTaskType(spec_.types.empty() ? MEDIATYPE_Video : spec_.types[0].first, capSubtypes[index]);
    if (static_cast<size_t>(index) < capBlocks.size()) {
      const std::vector<BYTE>& block = capBlocks[index];
      CoTaskMemFree((*pmt)->pbFormat);
      (*pmt)->pbFormat = nullptr;
      (*pmt)->cbFormat = static_cast<ULONG>(block.size());
      if (!block.empty()) {
        (*pmt)->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(block.size()));
        memcpy((*pmt)->pbFormat, block.data(), block.size());
      }
      (*pmt)->formattype = capFormatType;
    }
    return S_OK;
  }

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if ((IsEqualGUID(riid, IID_IAMStreamConfig) && !streamConfig) ||
        (IsEqualGUID(riid, IID_IAMBufferNegotiation) && !bufferNegotiation)) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    return ComObject::QueryInterface(riid, ppv);
  }

 private:
  TestFilter* owner_;  // the filter owns its pins
  PinSpec spec_;
  ATL::CComPtr<IPin> peer_;
};


class TestFilter : public zel_test::IdleFilter<ISpecifyPropertyPages, IAMVfwCompressDialogs> {
 public:
  explicit TestFilter(const std::vector<PinSpec>& pins) {
    for (const auto& spec : pins) {
      auto* pin = new TestPin(this, spec);
      pins_.emplace_back(pin);
      pin->Release();  // the CComPtr holds it
    }
  }

  // Switches.
  HRESULT enumPinsResult = S_OK;  // a failure here makes EnumPins fail
  bool specifyPages = false;      // answers ISpecifyPropertyPages with `pages`
  std::vector<CLSID> pages;
  bool compressorDialogs = false;  // answers IAMVfwCompressDialogs
  // What the filter saw.
  int stopCalls = 0;
  std::vector<int> dialogsShown;

  TestPin* pin(size_t i) { return pins_.at(i); }
  size_t pinCount() const { return pins_.size(); }
  const std::wstring& name() const { return name_; }
  bool inGraph() const { return graph_ != nullptr; }
  void SeverAll() {
    for (auto& p : pins_) p->Sever();
  }

  STDMETHODIMP Stop() override {
    ++stopCalls;
    return S_OK;
  }
  STDMETHODIMP EnumPins(IEnumPins** pp) override {
    *pp = nullptr;
    if (FAILED(enumPinsResult)) return enumPinsResult;
    *pp = new zel_test::PinEnumerator(std::vector<ATL::CComPtr<IPin>>(pins_.begin(), pins_.end()));
    return S_OK;
  }
  // Pins are found by the ids a test gave them; without ids, FindPin is not implemented.
  STDMETHODIMP FindPin(LPCWSTR id, IPin** pp) override {
    *pp = nullptr;
    bool anyId = false;
    for (auto& p : pins_) {
      anyId = anyId || !p->id.empty();
      if (!p->id.empty() && id != nullptr && p->id == id) {
        *pp = p;
        (*pp)->AddRef();
        return S_OK;
      }
    }
    return anyId ? VFW_E_NOT_FOUND : E_NOTIMPL;
  }
  STDMETHODIMP QueryFilterInfo(FILTER_INFO* info) override {
    wcsncpy(info->achName, name_.c_str(), MAX_FILTER_NAME - 1);
    info->achName[MAX_FILTER_NAME - 1] = 0;
    info->pGraph = graph_;
    if (graph_ != nullptr) graph_->AddRef();
    return S_OK;
  }
  STDMETHODIMP JoinFilterGraph(IFilterGraph* g, LPCWSTR name) override {
    graph_ = g;  // no reference: the graph holds the filter
    name_ = name != nullptr ? name : L"";
    return S_OK;
  }
  STDMETHODIMP QueryVendorInfo(LPWSTR*) override { return E_NOTIMPL; }

  // ISpecifyPropertyPages
  STDMETHODIMP GetPages(CAUUID* out) override {
    out->cElems = static_cast<ULONG>(pages.size());
    out->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID) * (pages.empty() ? 1 : pages.size())));
    for (size_t i = 0; i < pages.size(); ++i) out->pElems[i] = pages[i];
    return S_OK;
  }
  // IAMVfwCompressDialogs
  STDMETHODIMP ShowDialog(int which, HWND) override {
    dialogsShown.push_back(which);
    return S_OK;
  }
  STDMETHODIMP GetState(LPVOID, int*) override { return E_NOTIMPL; }
  STDMETHODIMP SetState(LPVOID, int) override { return E_NOTIMPL; }
  STDMETHODIMP SendDriverMessage(int, LONG, LONG) override { return E_NOTIMPL; }

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if ((IsEqualGUID(riid, IID_ISpecifyPropertyPages) && !specifyPages) ||
        (IsEqualGUID(riid, IID_IAMVfwCompressDialogs) && !compressorDialogs)) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    return ComObject::QueryInterface(riid, ppv);
  }

 private:
  std::vector<ATL::CComPtr<TestPin>> pins_;
  IFilterGraph* graph_ = nullptr;
  std::wstring name_;
};

inline STDMETHODIMP TestPin::QueryPinInfo(PIN_INFO* info) {
  if (failPinInfo) {
    info->pFilter = nullptr;
    return E_FAIL;
  }
  info->pFilter = owner_;
  owner_->AddRef();
  info->dir = spec_.dir;
  wcsncpy(info->achName, spec_.name.c_str(), MAX_PIN_NAME - 1);
  info->achName[MAX_PIN_NAME - 1] = 0;
  return S_OK;
}

// A graph manager in front of a real one: everything is passed on, except that Render and
// RenderEx are recorded (and answer renderResult), RemoveFilter refuses the filters in
// `refuseRemoval`, and IFilterGraph2 can be hidden.
class RecordingGraph : public ComObject<IFilterGraph2> {
 public:
  explicit RecordingGraph(IGraphBuilder* inner) : inner_(inner) { inner_->QueryInterface(&inner2_); }

  HRESULT renderResult = S_OK;
  bool offerGraph2 = true;
  std::set<IBaseFilter*> refuseRemoval;
  std::vector<ATL::CComPtr<IPin>> rendered;    // pins given to Render
  std::vector<ATL::CComPtr<IPin>> renderedEx;  // pins given to RenderEx
  std::vector<DWORD> renderExFlags;

  IGraphBuilder* inner() const { return inner_; }

  STDMETHODIMP AddFilter(IBaseFilter* f, LPCWSTR n) override { return inner_->AddFilter(f, n); }
  STDMETHODIMP RemoveFilter(IBaseFilter* f) override {
    if (refuseRemoval.count(f) != 0) return E_FAIL;
    return inner_->RemoveFilter(f);
  }
  STDMETHODIMP EnumFilters(IEnumFilters** e) override { return inner_->EnumFilters(e); }
  STDMETHODIMP FindFilterByName(LPCWSTR n, IBaseFilter** f) override { return inner_->FindFilterByName(n, f); }
  STDMETHODIMP ConnectDirect(IPin* o, IPin* i, const AM_MEDIA_TYPE* m) override { return inner_->ConnectDirect(o, i, m); }
  STDMETHODIMP Reconnect(IPin* p) override { return inner_->Reconnect(p); }
  STDMETHODIMP Disconnect(IPin* p) override { return inner_->Disconnect(p); }
  STDMETHODIMP SetDefaultSyncSource() override { return inner_->SetDefaultSyncSource(); }
  STDMETHODIMP Connect(IPin* o, IPin* i) override { return inner_->Connect(o, i); }
  STDMETHODIMP Render(IPin* p) override {
    rendered.emplace_back(p);
    return renderResult;
  }
  STDMETHODIMP RenderFile(LPCWSTR f, LPCWSTR l) override { return inner_->RenderFile(f, l); }
  STDMETHODIMP AddSourceFilter(LPCWSTR f, LPCWSTR n, IBaseFilter** pp) override {
    return inner_->AddSourceFilter(f, n, pp);
  }
  STDMETHODIMP SetLogFile(DWORD_PTR h) override { return inner_->SetLogFile(h); }
  STDMETHODIMP Abort() override { return inner_->Abort(); }
  STDMETHODIMP ShouldOperationContinue() override { return inner_->ShouldOperationContinue(); }
  STDMETHODIMP AddSourceFilterForMoniker(IMoniker* m, IBindCtx* c, LPCWSTR n, IBaseFilter** pp) override {
    return inner2_->AddSourceFilterForMoniker(m, c, n, pp);
  }
  STDMETHODIMP ReconnectEx(IPin* p, const AM_MEDIA_TYPE* m) override { return inner2_->ReconnectEx(p, m); }
  STDMETHODIMP RenderEx(IPin* p, DWORD flags, DWORD*) override {
    renderedEx.emplace_back(p);
    renderExFlags.push_back(flags);
    return renderResult;
  }

  STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualGUID(riid, IID_IFilterGraph2) && !offerGraph2) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    return ComObject::QueryInterface(riid, ppv);
  }

 private:
  ATL::CComPtr<IGraphBuilder> inner_;
  ATL::CComPtr<IFilterGraph2> inner2_;
};

}  // namespace helpers_test
