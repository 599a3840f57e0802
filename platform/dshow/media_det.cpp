// media_det.cpp — the media detector (CLSID_MediaDet, IMediaDet): what streams a file holds,
// their media types, frame rates and lengths, without playing it.
//
// put_Filename builds a private graph the way RenderFile starts one: the source chosen for the
// name (AddSourceFilter), then, for every output that carries a byte stream, the registered
// parser with the highest merit that connects to it. No decoder and no renderer is added. The
// streams are the parser's outputs (and any source output that is not a byte stream), in pin
// order; each is described by the first media type its pin offers.
//
// Threads: an application object; stateLock_ guards everything, and is held across the graph
// building of put_Filename / put_Filter (which calls no one that calls back into the detector).
#include <dshow.h>
#include <qedit.h>

#include <mutex>
#include <string>
#include <vector>

#include "com/class_registry.h"
#include "com/com_object.h"
#include "dshow/filter_mapper.h"
#include "dshow/graph_topology.h"

namespace zel_platform {

namespace {

void FreeType(AM_MEDIA_TYPE* mt) {
  if (mt == nullptr) return;
  if (mt->pbFormat != nullptr) CoTaskMemFree(mt->pbFormat);
  if (mt->pUnk != nullptr) mt->pUnk->Release();
  CoTaskMemFree(mt);
}

// A deep copy of a media type into `to` (the format block in task memory).
HRESULT CopyType(const AM_MEDIA_TYPE& from, AM_MEDIA_TYPE* to) {
  *to = from;
  to->pUnk = nullptr;
  to->pbFormat = nullptr;
  to->cbFormat = 0;
  if (from.cbFormat != 0 && from.pbFormat != nullptr) {
    to->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(from.cbFormat));
    if (to->pbFormat == nullptr) return E_OUTOFMEMORY;
    memcpy(to->pbFormat, from.pbFormat, from.cbFormat);
    to->cbFormat = from.cbFormat;
  }
  return S_OK;
}

// The first media type a pin offers, copied; false when it offers none.
bool FirstType(IPin* pin, AM_MEDIA_TYPE* out) {
  ATL::CComPtr<IEnumMediaTypes> e;
  if (FAILED(pin->EnumMediaTypes(&e)) || e == nullptr) return false;
  AM_MEDIA_TYPE* mt = nullptr;
  ULONG got = 0;
  if (e->Next(1, &mt, &got) != S_OK || got != 1 || mt == nullptr) return false;
  const bool ok = SUCCEEDED(CopyType(*mt, out));
  FreeType(mt);
  return ok;
}

std::vector<ATL::CComPtr<IPin>> Outputs(IBaseFilter* f) {
  std::vector<ATL::CComPtr<IPin>> pins;
  ForEachPin(f, [&](IPin* pin, PIN_DIRECTION dir) {
    if (dir == PINDIR_OUTPUT) pins.emplace_back(pin);
    return true;
  });
  return pins;
}

// VIDEOINFOHEADER, VIDEOINFOHEADER2 and MPEG2VIDEOINFO all keep AvgTimePerFrame here.
constexpr size_t kAvgTimePerFrameOffset = 2 * sizeof(RECT) + 2 * sizeof(DWORD);

class MediaDet : public ComObject<IMediaDet> {
 public:
  ~MediaDet() override { Clear(); }

  STDMETHODIMP get_Filter(IUnknown** pVal) override {
    if (pVal == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> hold(stateLock_);
    *pVal = source_;
    if (*pVal != nullptr) (*pVal)->AddRef();
    return source_ != nullptr ? S_OK : E_INVALIDARG;
  }
  STDMETHODIMP put_Filter(IUnknown* newVal) override {
    if (newVal == nullptr) return E_POINTER;
    ATL::CComPtr<IBaseFilter> filter;
    if (FAILED(newVal->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter))) || filter == nullptr) {
      return E_NOINTERFACE;
    }
    std::lock_guard<std::mutex> hold(stateLock_);
    Clear();
    HRESULT hr = NewGraph();
    if (SUCCEEDED(hr)) hr = graph_->AddFilter(filter, L"Source");
    if (FAILED(hr)) {
      Clear();
      return hr;
    }
    source_ = filter;
    return Discover();
  }

  STDMETHODIMP get_OutputStreams(LONG* pVal) override {
    if (pVal == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> hold(stateLock_);
    *pVal = static_cast<LONG>(streams_.size());
    return source_ != nullptr ? S_OK : E_INVALIDARG;
  }
  STDMETHODIMP get_CurrentStream(LONG* pVal) override {
    if (pVal == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> hold(stateLock_);
    *pVal = current_;
    return S_OK;
  }
  STDMETHODIMP put_CurrentStream(LONG newVal) override {
    std::lock_guard<std::mutex> hold(stateLock_);
    if (source_ == nullptr) return E_INVALIDARG;
    if (newVal < 0 || newVal >= static_cast<LONG>(streams_.size())) return E_INVALIDARG;
    current_ = newVal;
    return S_OK;
  }
  STDMETHODIMP get_StreamType(GUID* pVal) override {
    if (pVal == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> hold(stateLock_);
    const Stream* s = Current();
    if (s == nullptr) return E_INVALIDARG;
    *pVal = s->type.majortype;
    return S_OK;
  }
  STDMETHODIMP get_StreamTypeB(BSTR* pVal) override {
    if (pVal == nullptr) return E_POINTER;
    *pVal = nullptr;
    GUID major = GUID_NULL;
    HRESULT hr = get_StreamType(&major);
    if (FAILED(hr)) return hr;
    wchar_t text[40];
    StringFromGUID2(major, text, 40);
    *pVal = SysAllocString(text);
    return *pVal != nullptr ? S_OK : E_OUTOFMEMORY;
  }
  STDMETHODIMP get_StreamLength(double* pVal) override {
    if (pVal == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> hold(stateLock_);
    const Stream* s = Current();
    if (s == nullptr) return E_INVALIDARG;
    *pVal = 0.0;
    ATL::CComPtr<IMediaSeeking> seeking;
    LONGLONG duration = 0;
    if (SUCCEEDED(s->pin->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking))) &&
        seeking != nullptr && SUCCEEDED(seeking->GetDuration(&duration))) {
      *pVal = static_cast<double>(duration) / static_cast<double>(UNITS);
    }
    return S_OK;
  }
  STDMETHODIMP get_Filename(BSTR* pVal) override {
    if (pVal == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> hold(stateLock_);
    *pVal = filename_.empty() ? nullptr : SysAllocString(filename_.c_str());
    return S_OK;
  }
  STDMETHODIMP put_Filename(BSTR newVal) override {
    if (newVal == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> hold(stateLock_);
    Clear();
    HRESULT hr = NewGraph();
    ATL::CComPtr<IBaseFilter> source;
    if (SUCCEEDED(hr)) hr = graph_->AddSourceFilter(newVal, newVal, &source);
    if (FAILED(hr)) {
      Clear();
      return hr;
    }
    source_ = source;
    filename_ = newVal;
    return Discover();
  }
  STDMETHODIMP GetBitmapBits(double, LONG*, char*, LONG, LONG) override { return E_NOTIMPL; }
  STDMETHODIMP WriteBitmapBits(double, LONG, LONG, BSTR) override { return E_NOTIMPL; }
  STDMETHODIMP get_StreamMediaType(AM_MEDIA_TYPE* pVal) override {
    if (pVal == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> hold(stateLock_);
    const Stream* s = Current();
    if (s == nullptr) return E_INVALIDARG;
    return CopyType(s->type, pVal);
  }
  STDMETHODIMP GetSampleGrabber(ISampleGrabber** ppVal) override {
    if (ppVal != nullptr) *ppVal = nullptr;
    return E_NOTIMPL;
  }
  STDMETHODIMP get_FrameRate(double* pVal) override {
    if (pVal == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> hold(stateLock_);
    const Stream* s = Current();
    if (s == nullptr) return E_INVALIDARG;
    if (!IsEqualGUID(s->type.majortype, MEDIATYPE_Video)) return VFW_E_INVALIDMEDIATYPE;
    *pVal = 0.0;  // unknown
    const AM_MEDIA_TYPE& t = s->type;
    const bool videoInfo = IsEqualGUID(t.formattype, FORMAT_VideoInfo) || IsEqualGUID(t.formattype, FORMAT_VideoInfo2) ||
                           IsEqualGUID(t.formattype, FORMAT_MPEG2Video);
    if (videoInfo && t.pbFormat != nullptr && t.cbFormat >= kAvgTimePerFrameOffset + sizeof(REFERENCE_TIME)) {
      REFERENCE_TIME perFrame = 0;
      memcpy(&perFrame, t.pbFormat + kAvgTimePerFrameOffset, sizeof perFrame);
      if (perFrame > 0) *pVal = static_cast<double>(UNITS) / static_cast<double>(perFrame);
    }
    return S_OK;
  }
  STDMETHODIMP EnterBitmapGrabMode(double) override { return E_NOTIMPL; }

 private:
  struct Stream {
    ATL::CComPtr<IPin> pin;
    AM_MEDIA_TYPE type{};
  };

  const Stream* Current() const {
    if (current_ < 0 || current_ >= static_cast<LONG>(streams_.size())) return nullptr;
    return &streams_[current_];
  }

  HRESULT NewGraph() {
    return CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                            reinterpret_cast<void**>(&graph_));
  }

  void Clear() {
    for (Stream& s : streams_) {
      if (s.type.pbFormat != nullptr) CoTaskMemFree(s.type.pbFormat);
    }
    streams_.clear();
    current_ = 0;
    source_ = nullptr;
    graph_ = nullptr;
    filename_.clear();
  }

  void AddStream(IPin* pin, AM_MEDIA_TYPE& type) {
    streams_.push_back({pin, type});
    type = AM_MEDIA_TYPE{};
  }

  // The parser for a byte stream: the registered filter with the highest merit that takes it.
  ATL::CComPtr<IBaseFilter> ParserFor(IPin* out, const AM_MEDIA_TYPE& type) {
    FilterQuery q;
    q.minMerit = MERIT_DO_NOT_USE + 1;
    q.inputNeeded = true;
    q.inputTypes = {{type.majortype, type.subtype}};
    for (const RegisteredFilter& c : MatchingFilters(q)) {
      if (RegisteredAsRenderer(c)) continue;
      ATL::CComPtr<IBaseFilter> f;
      if (FAILED(CoCreateInstance(c.clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  reinterpret_cast<void**>(&f))) ||
          f == nullptr || FAILED(graph_->AddFilter(f, c.name.c_str()))) {
        continue;
      }
      bool connected = false;
      ForEachPin(f, [&](IPin* in, PIN_DIRECTION dir) {
        if (dir == PINDIR_INPUT && SUCCEEDED(graph_->ConnectDirect(out, in, nullptr))) connected = true;
        return !connected;
      });
      if (connected) return f;
      graph_->RemoveFilter(f);
    }
    return nullptr;
  }

  HRESULT Discover() {
    for (const auto& out : Outputs(source_)) {
      AM_MEDIA_TYPE type{};
      if (!FirstType(out, &type)) continue;
      if (!IsEqualGUID(type.majortype, MEDIATYPE_Stream)) {
        AddStream(out, type);
        continue;
      }
      ATL::CComPtr<IBaseFilter> parser = ParserFor(out, type);
      if (type.pbFormat != nullptr) CoTaskMemFree(type.pbFormat);
      if (parser == nullptr) continue;
      for (const auto& stream : Outputs(parser)) {
        AM_MEDIA_TYPE st{};
        if (FirstType(stream, &st)) AddStream(stream, st);
      }
    }
    // A file nothing can parse holds no stream the detector can describe.
    if (streams_.empty()) {
      Clear();
      return VFW_E_UNSUPPORTED_STREAM;
    }
    return S_OK;
  }

  std::mutex stateLock_;
  ATL::CComPtr<IGraphBuilder> graph_;   // guarded by stateLock_
  ATL::CComPtr<IBaseFilter> source_;    // guarded by stateLock_
  std::wstring filename_;               // guarded by stateLock_
  std::vector<Stream> streams_;         // guarded by stateLock_
  LONG current_ = 0;                    // guarded by stateLock_
};

const ComClassRegistration kMediaDetClass(CLSID_MediaDet, L"MediaDet", &CreateComInstance<MediaDet>);

}  // namespace

}  // namespace zel_platform
