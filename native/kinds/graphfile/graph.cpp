#include "kinds/graphfile/graph.h"

#include <wchar.h>

#include <mutex>
#include <new>

#include "filters/jsource/jsource.h"
#include "graph/debug.h"
#include "graph/filter_binding.h"
#include "graph/graph_surgery.h"
#include "graph/media_kinds.h"
#include "graph/pin_lookup.h"
#include "graph/property_pages.h"
#include "graph/stream_config.h"
#include "output/export_chain.h"

namespace {

// The one Java-fed source of the process and the file stream it feeds.
struct JavaSourceRecord {
  CDSGraph* owner = nullptr;           // the graph that added it; null: no source
  I_JSource* source = nullptr;         // the source's private face (a reference)
  IBaseFilter* filter = nullptr;       // "ZEL_JavaSourceFilter" (a reference)
  IAMStreamControl* streamControl = nullptr;  // the held video input of the file, or null
  bool streamStarted = true;           // the held stream was started, or needs no start
  bool renderedToAvi = false;          // the last render to file held an AVI file's video
  int bitDepth = 24;
  int width = 0;
  int height = 0;
};

std::mutex recordLock;
JavaSourceRecord record;  // under recordLock

template <typename T>
void ReleaseInterface(T*& p) {
  if (p != nullptr) {
    p->Release();
    p = nullptr;
  }
}

// No stream held: what a render starts from and what a teardown leaves. Under recordLock.
void ResetStreamHold() {
  ReleaseInterface(record.streamControl);
  record.streamStarted = true;
  record.renderedToAvi = false;
}

// The source and its filter let go, with the hold. Under recordLock; the released references
// are handed out so that they are released outside the lock.
void TakeSource(I_JSource** source, IBaseFilter** filter) {
  *source = record.source;
  *filter = record.filter;
  record.source = nullptr;
  record.filter = nullptr;
  record.owner = nullptr;
  ResetStreamHold();
}

// Bytes one frame takes: top-down rows of width pixels, 24-bit rows padded to four bytes.
LONGLONG FrameBytes(int width, int height, int bitDepth) {
  const LONGLONG row = ((static_cast<LONGLONG>(width) * bitDepth + 31) / 32) * 4;
  return row * height;
}

// The multiplexer input that carries video: the one to hold until the first frame (an audio
// input may have been connected before it).
HRESULT GetConnectedVideoInput(IBaseFilter* mux, IPin** found) {
  *found = nullptr;
  CComPtr<IEnumPins> pins;
  HRESULT hr = mux->EnumPins(&pins);
  if (FAILED(hr)) return hr;
  for (CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
    PIN_DIRECTION dir = PINDIR_OUTPUT;
    AM_MEDIA_TYPE mt = {};
    if (FAILED(pin->QueryDirection(&dir)) || dir != PINDIR_INPUT) continue;
    if (FAILED(pin->ConnectionMediaType(&mt))) continue;
    const bool video = IsEqualGUID(mt.majortype, MEDIATYPE_Video) != 0;
    FreeMediaType(mt);
    if (video) {
      *found = pin.Detach();
      return S_OK;
    }
  }
  return E_FAIL;
}

// The first audio input device, in the graph as "Dummy Audio" at 11025 Hz mono 8-bit PCM and
// rendered into the multiplexer, so that the file has the audio stream players expect.
void AddDummyAudio(IGraphBuilder* graph, ICaptureGraphBuilder2* builder, IBaseFilter* mux) {
  CComPtr<IBaseFilter> device;
  GetFirstAudioInputDevice(&device);
  if (device == nullptr) return;
  if (FAILED(graph->AddFilter(device, L"Dummy Audio"))) return;
  CComPtr<IPin> out;
  if (SUCCEEDED(GetUnconnectedPin(device, PINDIR_OUTPUT, &out))) SetAudioCaptureFormat(out, 11025, 1, 1);
  if (FAILED(builder->RenderStream(nullptr, &MEDIATYPE_Audio, device, nullptr, mux))) {
    AlwaysPrint("cant render audio stream");
  }
}

}  // namespace

CDSGraph::CDSGraph() {
  kind = kGraphGraph;
  self = this;
}

CDSGraph::~CDSGraph() = default;

int CDSGraph::initGraphBuilder(int flags) {
  setRenderFlags(flags);
  return 0;
}

bool CDSGraph::initXMLGraph() {
  if (graphBuilder == nullptr) return false;
  if (!keepVideoRenderer && FAILED(setupVideoOutput())) keepVideoRenderer = true;
  createControlInterfaces();
  if (keepVideoRenderer || mediaControl == nullptr) return false;
  mediaControl->Pause();
  playState = kPaused;
  return true;
}

int CDSGraph::loadGraphFile(const WCHAR* path, int flags) {
  setRenderFlags(flags);
  if (graphBuilder == nullptr || path == nullptr) return -1;
  if (StgIsStorageFile(path) != S_OK) return -1;
  CComPtr<IStorage> storage;
  if (FAILED(StgOpenStorage(path, nullptr, STGM_TRANSACTED | STGM_READ | STGM_SHARE_DENY_WRITE, nullptr, 0,
                            &storage)) ||
      storage == nullptr) {
    return -1;
  }
  CComPtr<IPersistStream> persist;
  if (SUCCEEDED(graphBuilder->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist))) &&
      persist != nullptr) {
    CComPtr<IStream> stream;
    if (SUCCEEDED(storage->OpenStream(L"ActiveMovieGraph", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream)) &&
        stream != nullptr) {
      // A graph that loads only in part shows as a missing video output or an empty graph.
      persist->Load(stream);
    }
  }
  const HRESULT output = setupVideoOutput();
  createControlInterfaces();
  if (FAILED(output)) return -2;
  if (mediaControl != nullptr) mediaControl->Pause();
  playState = kPaused;
  return 0;
}

bool CDSGraph::setClocked(bool clocked) {
  if (graphBuilder == nullptr) return false;
  HRESULT hr = E_FAIL;
  if (clocked) {
    CComPtr<IFilterGraph> filterGraph;
    if (SUCCEEDED(graphBuilder->QueryInterface(IID_IFilterGraph, reinterpret_cast<void**>(&filterGraph)))) {
      hr = filterGraph->SetDefaultSyncSource();
    }
  } else {
    CComPtr<IMediaFilter> mediaFilter;
    if (SUCCEEDED(graphBuilder->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&mediaFilter)))) {
      hr = mediaFilter->SetSyncSource(nullptr);
    }
  }
  if (FAILED(hr)) AlwaysPrint("got interface");
  return SUCCEEDED(hr);
}

HRESULT CDSGraph::addJavaSourceFilter(int width, int height, float fps, int flags) {
  if (graphBuilder == nullptr) return E_FAIL;
  HRESULT hr = S_OK;
  CComPtr<IBaseFilter> filter(new (std::nothrow) CJSource(nullptr, &hr, flags));
  if (filter == nullptr || FAILED(hr)) return E_FAIL;
  I_JSource* source = nullptr;
  if (FAILED(filter->QueryInterface(IID_I_JSource, reinterpret_cast<void**>(&source))) || source == nullptr) {
    return E_FAIL;
  }
  // The format first: a size or rate the source refuses leaves the graph as it was.
  hr = source->SetFormat(width, height, fps);
  if (FAILED(hr) || FAILED(hr = graphBuilder->AddFilter(filter, L"ZEL_JavaSourceFilter"))) {
    source->Release();
    return hr;
  }
  const int depth = source->GetBitDepth();
  I_JSource* oldSource = nullptr;
  IBaseFilter* oldFilter = nullptr;
  {
    std::lock_guard<std::mutex> hold(recordLock);
    TakeSource(&oldSource, &oldFilter);
    record.owner = this;
    record.source = source;
    record.filter = filter.Detach();
    record.bitDepth = depth;
    record.width = width;
    record.height = height;
  }
  ReleaseInterface(oldSource);
  ReleaseInterface(oldFilter);
  ensureControlInterfaces();
  return S_OK;
}

LONGLONG CDSGraph::sourceFrameBytes() {
  std::lock_guard<std::mutex> hold(recordLock);
  if (record.owner != this || record.source == nullptr) return 0;
  return FrameBytes(record.width, record.height, record.bitDepth);
}

HRESULT CDSGraph::setSourceBuffer(BYTE* pixels, size_t length) {
  if (playState != kRunning) return 0;
  CComPtr<IAMStreamControl> start;
  I_JSource* source = nullptr;
  int depth = 24;
  int width = 0;
  int height = 0;
  {
    std::lock_guard<std::mutex> hold(recordLock);
    if (record.owner != this || record.source == nullptr) return E_FAIL;
    if (pixels == nullptr || static_cast<LONGLONG>(length) < FrameBytes(record.width, record.height, record.bitDepth)) {
      return E_FAIL;
    }
    source = record.source;
    source->AddRef();
    if (!record.streamStarted) {
      start = record.streamControl;
      record.streamStarted = true;
    }
    depth = record.bitDepth;
    width = record.width;
    height = record.height;
  }
  // The file stream held by the render to file starts with this frame.
  if (start != nullptr) {
    const REFERENCE_TIME now = 0;
    start->StartAt(&now, 0);
  }
  if (depth > 24) {
    // Java's pixels are alpha, blue, green, red; the stream's are blue, green, red, alpha.
    const LONGLONG pixelsInFrame = static_cast<LONGLONG>(width) * height;
    for (LONGLONG i = 0; i < pixelsInFrame; ++i) {
      BYTE* p = pixels + i * 4;
      const BYTE first = p[0];
      p[0] = p[1];
      p[1] = p[2];
      p[2] = p[3];
      p[3] = first;
    }
  }
  const HRESULT hr = source->SetSourceBuffer(pixels);
  source->Release();
  return hr;
}

int CDSGraph::renderSourceToFile(const WCHAR* path, const WCHAR* compressor, bool showPages, bool preview) {
  IBaseFilter* sourceFilter = nullptr;
  {
    std::lock_guard<std::mutex> hold(recordLock);
    if (record.owner != this || record.filter == nullptr || graphBuilder == nullptr || path == nullptr) {
      return E_FAIL;
    }
    // A new render holds nothing until it says so.
    ResetStreamHold();
    sourceFilter = record.filter;
    sourceFilter->AddRef();
  }
  CComPtr<IBaseFilter> javaSourceFilter;
  javaSourceFilter.Attach(sourceFilter);

  CComPtr<ICaptureGraphBuilder2> builder;
  if (FAILED(CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                              reinterpret_cast<void**>(&builder))) ||
      builder == nullptr || FAILED(builder->SetFiltergraph(graphBuilder))) {
    return E_FAIL;
  }
  releaseFileChain();

  if (IsNotNone(compressor)) {
    const HRESULT added = AddCompressor(graphBuilder, compressor, kCompressorVideo, "compressor not found!",
                                        "can't insert this compressor !", sourceCompressor);
    if (added == VFW_E_NOT_FOUND) return resultVideoNotRendered;
    if (FAILED(added)) return resultJavaSourceFailed;
    if (showPages) ShowPropertyPages(sourceCompressor);
  }

  CComPtr<IBaseFilter> smartTee;
  if (preview) {
    if (SUCCEEDED(AddFilterByCLSID(graphBuilder, L"Smart Tee", CLSID_SmartTee, &smartTee))) {
      CComPtr<IPin> out;
      CComPtr<IPin> in;
      if (FAILED(GetUnconnectedPin(javaSourceFilter, PINDIR_OUTPUT, &out))) {
        AlwaysPrint("no src out");
      } else if (FAILED(GetUnconnectedPin(smartTee, PINDIR_INPUT, &in))) {
        AlwaysPrint("no tee in");
      } else if (FAILED(graphBuilder->Connect(out, in))) {
        AlwaysPrint("cant connect to smartie");
      }
    } else {
      smartTee.Release();
    }
  }

  bool avi = false;
  if (wcsstr(path, L".avi") != nullptr) {
    builder->SetOutputFileName(&MEDIASUBTYPE_Avi, path, &fileMultiplexer, &fileWriter);
    if (fileMultiplexer != nullptr) {
      fileMultiplexer->QueryInterface(IID_IConfigAviMux, reinterpret_cast<void**>(&aviConfig));
      if (aviConfig != nullptr) {
        SetAviOptions(fileMultiplexer);
        if (aviConfig->SetMasterStream(0) != S_OK) AlwaysPrint("SetMasterStream failed!");
      }
      AddDummyAudio(graphBuilder, builder, fileMultiplexer);
    }
    avi = true;
  } else if (IsWindowsMediaFile(path)) {
    builder->SetOutputFileName(&MEDIASUBTYPE_Asf, path, &fileMultiplexer, &fileWriter);
    if (fileMultiplexer != nullptr) {
      if (showPages) ShowPropertyPages(fileMultiplexer);
      AddDummyAudio(graphBuilder, builder, fileMultiplexer);
    }
  } else {
    AlwaysPrint("unsupported file type!\n");
    return E_FAIL;
  }

  IBaseFilter* videoSource = smartTee != nullptr ? smartTee.p : javaSourceFilter.p;
  if (fileMultiplexer == nullptr ||
      FAILED(builder->RenderStream(nullptr, &MEDIATYPE_Video, videoSource, sourceCompressor, fileMultiplexer))) {
    AlwaysPrint("cant render video stream");
  }

  // The video waits for the first frame Java delivers while the graph runs.
  CComPtr<IPin> videoInput;
  CComPtr<IAMStreamControl> control;
  if (fileMultiplexer != nullptr && SUCCEEDED(GetConnectedVideoInput(fileMultiplexer, &videoInput))) {
    videoInput->QueryInterface(IID_IAMStreamControl, reinterpret_cast<void**>(&control));
  }
  bool held = false;
  if (control != nullptr) {
    const REFERENCE_TIME now = 0;
    held = SUCCEEDED(control->StopAt(&now, FALSE, 0));
    recordStopTime = MAXLONGLONG;
  }

  if (smartTee != nullptr) {
    CComPtr<IBaseFilter> renderer;
    CComPtr<IPin> teeOut;
    CComPtr<IPin> rendererIn;
    if (FAILED(AddFilterByCLSID(graphBuilder, L"Video Renderer", CLSID_VideoRenderer, &renderer)) ||
        FAILED(GetUnconnectedPin(smartTee, PINDIR_OUTPUT, &teeOut)) ||
        FAILED(GetUnconnectedPin(renderer, PINDIR_INPUT, &rendererIn)) ||
        FAILED(graphBuilder->Connect(teeOut, rendererIn))) {
      AlwaysPrint("cant render preview");
    }
  }

  bool renderedToAvi = false;
  {
    std::lock_guard<std::mutex> hold(recordLock);
    if (record.owner == this && control != nullptr) {
      record.streamControl = control.Detach();
      record.streamStarted = !held;
      record.renderedToAvi = avi && held;
    }
    renderedToAvi = record.renderedToAvi;
  }
  return renderedToAvi ? 2 : 0;
}

void CDSGraph::releaseFileChain() {
  aviConfig.Release();
  sourceCompressor.Release();
  fileWriter.Release();
  fileMultiplexer.Release();
}

void CDSGraph::closeSubclassInstance() {
  if (mediaControl != nullptr) mediaControl->Stop();
  I_JSource* source = nullptr;
  IBaseFilter* filter = nullptr;
  {
    std::lock_guard<std::mutex> hold(recordLock);
    // Another graph's source is not ours to let go.
    if (record.owner == this) TakeSource(&source, &filter);
  }
  ReleaseInterface(source);
  ReleaseInterface(filter);
  releaseFileChain();
  if (graphBuilder != nullptr) {
    RemoveSourceFilter(graphBuilder);
    graphBuilder.Release();
  }
}
