// The sinks of a playing graph: a file sink (encoders, a multiplexer and a writer by CLSID) or
// a network sink (the Windows Media server), fed where the renderers took their streams, and
// the way back to the graph's own rendering.
#include <atlbase.h>
#include <dshow.h>

#include <cwchar>
#include <string>
#include <vector>

#include "graph/debug.h"
#include "graph/filtergraph.h"
#include "graph/graph_surgery.h"
#include "graph/media_kinds.h"
#include "graph/pin_lookup.h"
#include "graph/property_pages.h"
#include "output/export_chain.h"
#include "output/wm_server.h"

namespace {

constexpr int kSinkKeepRenderers = 1;
constexpr int kSinkShowPages = 2;
constexpr int kSinkAtSource = 4;
constexpr int kSinkLiveSource = 256;
constexpr int kFileSinkKind = 1;
constexpr int kNetworkSinkKind = 2;

bool IsCaptureKind(int kind) { return kind == kGraphCapture || kind == kGraphDVCam; }

// A CLSID text that names a filter: neither empty nor "none".
bool NamesFilter(const WCHAR* clsid) { return clsid != nullptr && clsid[0] != 0 && IsNotNone(clsid); }

// The first filter of the names (a null-terminated list) in the graph.
ATL::CComPtr<IBaseFilter> FindFirstByName(IGraphBuilder* graph, const WCHAR* const* names) {
  ATL::CComPtr<IBaseFilter> found;
  for (; *names != nullptr && found == nullptr; ++names) {
    if (FAILED(graph->FindFilterByName(*names, &found))) found.Release();
  }
  return found;
}

// The filter a pin belongs to, with a reference for the caller.
IBaseFilter* FilterOf(IPin* pin) {
  PIN_INFO info = {};
  if (pin == nullptr || FAILED(pin->QueryPinInfo(&info))) return nullptr;
  return info.pFilter;
}

void SetField(IBaseFilter*& field, IBaseFilter* filter) {
  if (field != nullptr) field->Release();
  field = filter;
}

ATL::CComPtr<IPin> FreePin(IBaseFilter* filter, PIN_DIRECTION direction) {
  ATL::CComPtr<IPin> pin;
  if (filter != nullptr) GetUnconnectedPin(filter, direction, &pin);
  return pin;
}

// A tee that could not be put between a source and the renderer input it fed goes again, and
// the source feeds that input as before: a tee left in the graph would take the next stream
// rendered, and the renderer would stay cut off. The sink then gets no pin for this stream.
void TakeTeeBack(IGraphBuilder* graph, IBaseFilter* tee, IPin* source, IPin* rendererInput) {
  if (tee != nullptr) graph->RemoveFilter(tee);
  graph->Disconnect(source);
  graph->Disconnect(rendererInput);
  graph->ConnectDirect(source, rendererInput, nullptr);
}

// A free output of the major type, else the first free output: a splitter the streams were
// taken at has both its outputs free, one a tee or a grabber offers may name no type yet.
ATL::CComPtr<IPin> FreeOutputOfType(IBaseFilter* filter, REFGUID majorType) {
  ATL::CComPtr<IPin> pin;
  if (filter != nullptr && FAILED(GetUnconnectedPinByType(filter, PINDIR_OUTPUT, &pin, majorType, GUID_NULL))) {
    pin.Release();
  }
  return pin != nullptr ? pin : FreePin(filter, PINDIR_OUTPUT);
}

// The major type the filter's connected input carries; GUID_NULL without one.
GUID InputMajorType(IBaseFilter* filter) {
  GUID major = GUID_NULL;
  ATL::CComPtr<IPin> input;
  AM_MEDIA_TYPE mt = {};
  if (SUCCEEDED(GetConnectedPin(filter, PINDIR_INPUT, &input)) && SUCCEEDED(input->ConnectionMediaType(&mt))) {
    major = mt.majortype;
    if (mt.pbFormat != nullptr) CoTaskMemFree(mt.pbFormat);
    if (mt.pUnk != nullptr) mt.pUnk->Release();
  }
  return major;
}

bool CarriesVideo(REFGUID major) {
  return IsEqualGUID(major, MEDIATYPE_Video) || IsEqualGUID(major, MEDIATYPE_Interleaved);
}

// Whether the pin offers a type of the stream: video (interleaved too) or audio.
bool Offers(IPin* pin, bool video) {
  ATL::CComPtr<IEnumMediaTypes> types;
  if (FAILED(pin->EnumMediaTypes(&types))) return false;
  bool found = false;
  AM_MEDIA_TYPE* mt = nullptr;
  while (!found && types->Next(1, &mt, nullptr) == S_OK) {
    found = video ? CarriesVideo(mt->majortype) : IsEqualGUID(mt->majortype, MEDIATYPE_Audio);
    if (mt->pbFormat != nullptr) CoTaskMemFree(mt->pbFormat);
    if (mt->pUnk != nullptr) mt->pUnk->Release();
    CoTaskMemFree(mt);
  }
  return found;
}

// Where a capture graph's video (or audio) can go to a sink: the free output of the smart tee
// that carries that stream, else a device's own free "Capture" output of that type (a device
// with a preview pin of its own needs no tee). The tees' names alone do not tell: the first
// tee is the audio device's when the video device previews without one. Null when there is
// neither.
ATL::CComPtr<IPin> CaptureOutputFor(IGraphBuilder* graph, bool video) {
  ATL::CComPtr<IEnumFilters> filters;
  if (graph == nullptr || FAILED(graph->EnumFilters(&filters))) return nullptr;
  std::vector<ATL::CComPtr<IBaseFilter>> all;
  for (ATL::CComPtr<IBaseFilter> f; filters->Next(1, &f, nullptr) == S_OK; f.Release()) all.push_back(f);
  for (const auto& f : all) {
    if (GetFilterName(f).rfind(L"Smart Tee", 0) != 0) continue;
    const GUID major = InputMajorType(f);
    if (video ? !CarriesVideo(major) : !IsEqualGUID(major, MEDIATYPE_Audio)) continue;
    ATL::CComPtr<IPin> out;
    if (SUCCEEDED(GetUnconnectedPin(f, PINDIR_OUTPUT, &out))) return out;
  }
  for (const auto& f : all) {
    ATL::CComPtr<IPin> capture;
    ATL::CComPtr<IPin> peer;
    if (FAILED(GetPinByName(f, &capture, L"Capture")) || SUCCEEDED(capture->ConnectedTo(&peer))) continue;
    PIN_DIRECTION direction = PINDIR_INPUT;
    if (FAILED(capture->QueryDirection(&direction)) || direction != PINDIR_OUTPUT) continue;
    if (Offers(capture, video)) return capture;
  }
  return nullptr;
}

// The capture graph's output for a sink: by the stream it carries, else the tee of that name.
ATL::CComPtr<IPin> CaptureSinkOutput(IGraphBuilder* graph, bool video, const WCHAR* teeName) {
  ATL::CComPtr<IPin> out = CaptureOutputFor(graph, video);
  if (out != nullptr) return out;
  ATL::CComPtr<IBaseFilter> tee;
  if (SUCCEEDED(graph->FindFilterByName(teeName, &tee)) && tee != nullptr) GetUnconnectedPin(tee, PINDIR_OUTPUT, &out);
  return out;
}

// An infinite-pin tee added under name, the source connected to it (the graph renders the
// tee's first output on as it would have rendered the source) and the tee's next free output
// handed out; on failure the graph is as it was.
HRESULT TeeFor(IGraphBuilder* graph, const WCHAR* name, IPin* source, IPin* rendererInput, IPin** out,
               IBaseFilter** tee) {
  HRESULT hr = AddFilterByCLSID(graph, name, CLSID_InfTee, tee);
  if (SUCCEEDED(hr)) hr = graph->Render(source);
  // The render may have found its way around the tee, whose free output would then carry
  // nothing to the sink.
  ATL::CComPtr<IPin> teeInput;
  if (SUCCEEDED(hr)) hr = GetConnectedPin(*tee, PINDIR_INPUT, &teeInput);
  if (SUCCEEDED(hr)) hr = GetUnconnectedPin(*tee, PINDIR_OUTPUT, out);
  if (FAILED(hr)) {
    TakeTeeBack(graph, *tee, source, rendererInput);
    if (*tee != nullptr) (*tee)->Release();
    *tee = nullptr;
  }
  return hr;
}

}  // namespace

HRESULT CDSFiltergraph::getVideoSourcePinForSink(IPin** pin, bool keep) {
  *pin = nullptr;
  if (IsCaptureKind(kind)) {
    ATL::CComPtr<IPin> out = CaptureSinkOutput(graphBuilder, true, L"Smart Tee");
    if (out == nullptr) return S_OK;
    ATL::CComPtr<IBaseFilter> tee;
    tee.Attach(FilterOf(out));
    if (!keep) {
      if (vmr9Mode) {
        removeVMR();
      } else {
        RemoveDownstream(graphBuilder, tee, tee, 1);
      }
    }
    SetField(videoUpstream, tee.Detach());
    *pin = out.Detach();
    return S_OK;
  }
  static const WCHAR* const kRenderers[] = {L"Null Renderer", L"Video Renderer", L"Video Renderer 0001",
                                            L"Enhanced Video Renderer", nullptr};
  ATL::CComPtr<IBaseFilter> renderer = FindFirstByName(graphBuilder, kRenderers);
  if (renderer != nullptr) {
    ATL::CComPtr<IPin> input;
    ATL::CComPtr<IPin> source;
    if (FAILED(GetConnectedPin(renderer, PINDIR_INPUT, &input)) || FAILED(input->ConnectedTo(&source))) {
      DebugLine("no v src pin");
      return S_OK;
    }
    graphBuilder->Disconnect(source);
    graphBuilder->Disconnect(input);
    SetField(videoUpstream, FilterOf(source));
    if (!keep) {
      // The callback goes before the renderer, so no frame arrives on a half-removed chain.
      if (videoGrabber != nullptr) videoGrabber->SetCallback(nullptr, 0);
      graphBuilder->RemoveFilter(renderer);
      nullRenderer.Release();
      *pin = source.Detach();
      return S_OK;
    }
    // The tee and the renderer behind it go with the rest behind videoUpstream.
    ATL::CComPtr<IBaseFilter> tee;
    const HRESULT hr = TeeFor(graphBuilder, L"Video Tee", source, input, pin, &tee);
    // The stream stays as it was: nothing for removeSink to rewire.
    if (FAILED(hr)) SetField(videoUpstream, nullptr);
    return hr;
  }
  ATL::CComPtr<IBaseFilter> vmr;
  if (FAILED(graphBuilder->FindFilterByName(L"Video Mixing Renderer 9", &vmr)) || vmr == nullptr) return S_OK;
  ATL::CComPtr<IPin> input;
  ATL::CComPtr<IPin> source;
  if (FAILED(GetConnectedPin(vmr, PINDIR_INPUT, &input)) || FAILED(input->ConnectedTo(&source))) {
    AlwaysPrint("no v src pin");
    return S_OK;
  }
  SetField(videoUpstream, FilterOf(source));
  if (!keep) {
    removeVMR();
    *pin = source.Detach();
    return S_OK;
  }
  graphBuilder->Disconnect(input);
  graphBuilder->Disconnect(source);
  ATL::CComPtr<IBaseFilter> tee;
  HRESULT hr = AddFilterByCLSID(graphBuilder, L"Video Tee", CLSID_InfTee, &tee);
  if (SUCCEEDED(hr)) {
    ATL::CComPtr<IPin> teeInput = FreePin(tee, PINDIR_INPUT);
    hr = teeInput != nullptr ? graphBuilder->Connect(source, teeInput) : VFW_E_NOT_FOUND;
  }
  if (SUCCEEDED(hr)) hr = graphBuilder->Connect(FreePin(tee, PINDIR_OUTPUT), input);
  if (SUCCEEDED(hr)) hr = GetUnconnectedPin(tee, PINDIR_OUTPUT, pin);
  if (FAILED(hr)) {
    TakeTeeBack(graphBuilder, tee, source, input);
    SetField(videoUpstream, nullptr);
  }
  return hr;
}

HRESULT CDSFiltergraph::getAudioSourcePinForSink(IPin** pin, bool keep) {
  *pin = nullptr;
  if (IsCaptureKind(kind)) {
    ATL::CComPtr<IPin> out = CaptureSinkOutput(graphBuilder, false, L"Smart Tee 0001");
    if (out == nullptr) return S_OK;
    ATL::CComPtr<IBaseFilter> tee;
    tee.Attach(FilterOf(out));
    if (!keep) RemoveDownstream(graphBuilder, tee, tee, 1);
    SetField(audioUpstream, tee.Detach());
    *pin = out.Detach();
    return S_OK;
  }
  static const WCHAR* const kRenderers[] = {L"Default DirectSound Device", L"Default_DirectSound_Device",
                                            L"Audio Renderer", L"SndGrabber", nullptr};
  ATL::CComPtr<IBaseFilter> renderer = FindFirstByName(graphBuilder, kRenderers);
  if (renderer == nullptr) return S_OK;
  ATL::CComPtr<IPin> input;
  ATL::CComPtr<IPin> source;
  if (FAILED(GetConnectedPin(renderer, PINDIR_INPUT, &input)) || FAILED(input->ConnectedTo(&source))) {
    AlwaysPrint("no src pin");
    return S_OK;
  }
  if (!keep) {
    graphBuilder->RemoveFilter(renderer);
    // The audio grabber's own null renderer would be left behind unconnected.
    ATL::CComPtr<IBaseFilter> audioNull;
    if (SUCCEEDED(graphBuilder->FindFilterByName(L"AudioNull", &audioNull)) && audioNull != nullptr) {
      graphBuilder->RemoveFilter(audioNull);
    }
    SetField(audioUpstream, FilterOf(source));
    *pin = source.Detach();
    return S_OK;
  }
  graphBuilder->Disconnect(source);
  graphBuilder->Disconnect(input);
  ATL::CComPtr<IBaseFilter> tee;
  HRESULT hr = TeeFor(graphBuilder, L"Audio Tee", source, input, pin, &tee);
  if (tee != nullptr) {
    SetField(audioUpstream, tee);
    audioUpstream->AddRef();
  }
  return hr;
}

HRESULT CDSFiltergraph::connectFileSink(const WCHAR* audioClsid, const WCHAR* videoClsid, const WCHAR* muxClsid,
                                        const WCHAR* writerClsid, const WCHAR* path, int flags) {
  if (graphBuilder == nullptr || mediaControl == nullptr) return E_POINTER;
  SinkRewiring rewiring(this);
  if (kind == kGraphMovie) {
    setTime(0);
    mediaControl->Pause();
  }
  mediaControl->Stop();
  playState = kStopped;
  if (IsOggFile(path) && frameRateUnknown) {
    DebugLine("source framerate undetermined, can't export to .ogg");
    return E_FAIL;
  }
  removeSinkFilters();
  const bool keep = (flags & kSinkKeepRenderers) != 0;
  ATL::CComPtr<IPin> videoPin;
  ATL::CComPtr<IPin> audioPin;
  if ((flags & kSinkAtSource) == 0) {
    getVideoSourcePinForSink(&videoPin, keep);
    getAudioSourcePinForSink(&audioPin, keep);
  } else {
    FindStreamOutputPin(graphBuilder, kStreamVideo, &videoPin, false);
    FindStreamOutputPin(graphBuilder, kStreamAudio, &audioPin, true);
    // The playback chains behind the source went with the pins; the file's end and removeSink
    // render them again from the filter the streams were taken at.
    if (videoPin != nullptr) SetField(videoUpstream, FilterOf(videoPin));
    if (audioPin != nullptr) SetField(audioUpstream, FilterOf(audioPin));
  }

  auto add = [this](const WCHAR* clsid, ATL::CComPtr<IBaseFilter>& filter) {
    if (!NamesFilter(clsid)) return;
    if (FAILED(AddFilterFromClsid(graphBuilder, clsid, &filter)) && filter != nullptr) {
      graphBuilder->RemoveFilter(filter);
      filter.Release();
    }
    // Recorded so that the sink's end or its removal takes it out again.
    if (filter != nullptr) sinkFilters.emplace_back(filter);
  };
  ATL::CComPtr<IBaseFilter> audioEncoder;
  if (audioPin != nullptr) {
    add(audioClsid, audioEncoder);
    if (audioEncoder != nullptr) {
      DebugLine("FileSink, connecting audio");
      ATL::CComPtr<IPin> in = FreePin(audioEncoder, PINDIR_INPUT);
      if (in == nullptr || FAILED(graphBuilder->Connect(audioPin, in))) DebugLine("FileSink: cant conect to audio codec");
    }
  }
  ATL::CComPtr<IBaseFilter> videoEncoder;
  if (videoPin != nullptr) {
    add(videoClsid, videoEncoder);
    if (videoEncoder != nullptr) {
      DebugLine("FileSink, connecting video");
      ATL::CComPtr<IPin> in = FreePin(videoEncoder, PINDIR_INPUT);
      if (in == nullptr || FAILED(graphBuilder->Connect(videoPin, in))) DebugLine("FileSink: cant conect to video codec");
    }
  }

  ATL::CComPtr<IBaseFilter> mux;
  add(muxClsid, mux);
  if (mux != nullptr) {
    if ((flags & kSinkShowPages) != 0) {
      if (audioEncoder != nullptr) ShowPropertyPages(audioEncoder);
      if (videoEncoder != nullptr) ShowPropertyPages(videoEncoder);
      if (audioEncoder == nullptr && videoEncoder == nullptr) ShowPropertyPages(mux);
    }
    auto muxInput = [&mux](REFGUID major) {
      ATL::CComPtr<IPin> in;
      if (FAILED(GetUnconnectedPinByType(mux, PINDIR_INPUT, &in, major, GUID_NULL))) in = FreePin(mux, PINDIR_INPUT);
      return in;
    };
    auto connectAudio = [&](const char* encoderFailure, const char* directFailure) {
      ATL::CComPtr<IPin> in = muxInput(MEDIATYPE_Audio);
      if (audioEncoder != nullptr) {
        if (encoderFailure == nullptr) DebugLine("FileSink, connecting audiocodec to muxer");
        ATL::CComPtr<IPin> out = FreePin(audioEncoder, PINDIR_OUTPUT);
        const bool ok = out != nullptr && in != nullptr && SUCCEEDED(graphBuilder->Connect(out, in));
        if (!ok && encoderFailure != nullptr) DebugLine(encoderFailure);
        return ok;
      }
      if (audioPin == nullptr) return true;
      const bool ok = in != nullptr && SUCCEEDED(graphBuilder->ConnectDirect(audioPin, in, nullptr));
      if (!ok && directFailure != nullptr) DebugLine(directFailure);
      return ok;
    };
    const bool audioConnected = connectAudio(nullptr, nullptr);
    ATL::CComPtr<IPin> videoIn = muxInput(MEDIATYPE_Video);
    if (videoEncoder != nullptr) {
      DebugLine("FileSink, connecting videocodec to muxer");
      ATL::CComPtr<IPin> out = FreePin(videoEncoder, PINDIR_OUTPUT);
      if (out == nullptr || videoIn == nullptr || FAILED(graphBuilder->Connect(out, videoIn))) {
        DebugLine("FileSink, can't connect video codec to multiplexer");
      }
    } else if (videoPin != nullptr) {
      if (videoIn == nullptr || FAILED(graphBuilder->Connect(videoPin, videoIn))) {
        DebugLine("FileSink, can't connect video to multiplexer");
      }
    }
    // A multiplexer may take its audio only once the video is in.
    if (!audioConnected) {
      connectAudio("FileSink, can't connect audio codec to multiplexer", "FileSink, can't connect audio to multiplexer");
    }
  }

  ATL::CComPtr<IBaseFilter> writer;
  add(writerClsid, writer);
  if (writer != nullptr) {
    if (mux != nullptr) {
      ATL::CComPtr<IPin> out = FreePin(mux, PINDIR_OUTPUT);
      ATL::CComPtr<IPin> in = FreePin(writer, PINDIR_INPUT);
      if (out != nullptr && in != nullptr) graphBuilder->Connect(out, in);
    }
    ATL::CComQIPtr<IFileSinkFilter> file(writer);
    if (file != nullptr) file->SetFileName(path, nullptr);
  } else if (mux != nullptr) {
    // A multiplexer that writes its own file.
    ATL::CComQIPtr<IFileSinkFilter> file(mux);
    if (file != nullptr) file->SetFileName(path, nullptr);
  }

  if (kind == kGraphMovie || kind == kGraphDvd) {
    ATL::CComQIPtr<IMediaFilter> filter(graphBuilder);
    if (filter != nullptr) filter->SetSyncSource(nullptr);
  }
  sinkKind = kFileSinkKind;
  beginExport();
  mediaControl->Run();
  playState = kRunning;
  return S_OK;
}

HRESULT CDSFiltergraph::connectNetworkSink(int mode, int port, const WCHAR* url, const WCHAR* profile, int flags,
                                           int maxClients, const WCHAR* userName, const WCHAR* password) {
  if (graphBuilder == nullptr || mediaControl == nullptr) return E_POINTER;
  SinkRewiring rewiring(this);
  if (kind == kGraphMovie) setTime(0);
  mediaControl->Stop();
  playState = kStopped;
  const bool keep = (flags & kSinkKeepRenderers) != 0;
  if (IsCaptureKind(kind) || kind == kGraphBDA) flags |= kSinkLiveSource;
  // One server in the process: the one before goes first, with its port and its writer.
  CloseWMServer(nullptr);
  removeSinkFilters();
  ATL::CComPtr<IPin> audioPin;
  ATL::CComPtr<IPin> videoPin;
  getAudioSourcePinForSink(&audioPin, keep);
  getVideoSourcePinForSink(&videoPin, keep);
  auto* server = new CWMServer(mode, userName, password);
  server->setup(graphBuilder, audioPin, videoPin, profile, flags, port, url, maxClients);
  InstallWMServer(server, this);
  if (kind == kGraphBDA) {
    ATL::CComPtr<IBaseFilter> tables;
    if (SUCCEEDED(graphBuilder->FindFilterByName(L"MPEG-2 Sections and Tables", &tables)) && tables != nullptr) {
      graphBuilder->RemoveFilter(tables);
    }
  }
  sinkKind = kNetworkSinkKind;
  mediaControl->Run();
  playState = kRunning;
  return S_OK;
}

void CDSFiltergraph::removeSinkFilters() {
  if (graphBuilder != nullptr) {
    for (IBaseFilter* filter : sinkFilters) graphBuilder->RemoveFilter(filter);
  }
  sinkFilters.clear();
}

HRESULT CDSFiltergraph::removeSink() {
  SinkRewiring rewiring(this);
  if (videoUpstream == nullptr && audioUpstream == nullptr && sinkFilters.empty()) return E_FAIL;
  if (mediaControl == nullptr || graphBuilder == nullptr) return E_POINTER;
  if (CloseWMServer(this)) DebugLine("closing network sink");
  // A file sink whose end the event thread has claimed already is restored there.
  const bool claimed = claimExport();
  if (sinkKind == kFileSinkKind && !claimed && exportFinishing.load()) return S_OK;
  mediaControl->Stop();
  playState = kStopped;
  ATL::CComPtr<IBaseFilter> writer;
  if (SUCCEEDED(graphBuilder->FindFilterByName(L"WM ASF Writer", &writer)) && writer != nullptr) {
    graphBuilder->RemoveFilter(writer);
  }
  removeSinkFilters();
  if (IsCaptureKind(kind)) {
    for (IBaseFilter* tee : {videoUpstream, audioUpstream}) {
      ATL::CComPtr<IPin> out;
      if (tee == nullptr || FAILED(GetConnectedPin(tee, PINDIR_OUTPUT, &out))) continue;
      PIN_INFO info = {};
      if (SUCCEEDED(out->QueryPinInfo(&info))) {
        if (info.pFilter != nullptr) info.pFilter->Release();
        if (wcscmp(info.achName, L"Capture") == 0) RemoveDownstreamOfPin(graphBuilder, out);
      }
    }
    // The preview the sink took is shown again.
    ATL::CComPtr<IBaseFilter> tee;
    ATL::CComPtr<IPin> preview;
    if (SUCCEEDED(graphBuilder->FindFilterByName(L"Smart Tee", &tee)) && tee != nullptr &&
        SUCCEEDED(GetPinByName(tee, &preview, L"Preview"))) {
      ATL::CComPtr<IPin> peer;
      if (FAILED(preview->ConnectedTo(&peer))) graphBuilder->Render(preview);
    }
    exportFinished();
    mediaControl->Run();
    playState = kRunning;
    return S_OK;
  }
  // The graph's own rendering back, as at the end of a file: the default clock, the renderers
  // and grabbers, paused at 0, the sink's events dropped. A sink removed twice is rewired again.
  if (sinkKind == 0) sinkKind = kNetworkSinkKind;
  restoreAfterClaimedExport();
  DebugLine("sink removed");
  return S_OK;
}

HRESULT CDSFiltergraph::restoreSinkRendering() {
  sinkKind = 0;
  removeSinkFilters();
  // The branches of each stream behind the filter the sink took it from go: the sink's chain,
  // and a tee with the renderer the sink kept. One filter may feed both streams (a splitter of
  // uncompressed streams): each stream takes only its own branches.
  if (videoUpstream != nullptr) RemoveBranchesOfType(graphBuilder, videoUpstream, MEDIATYPE_Video);
  HRESULT hr = S_OK;
  if (audioUpstream != nullptr) {
    RemoveBranchesOfType(graphBuilder, audioUpstream, MEDIATYPE_Audio);
    ATL::CComPtr<IPin> out = FreeOutputOfType(audioUpstream, MEDIATYPE_Audio);
    hr = out != nullptr ? graphBuilder->Render(out) : E_FAIL;
    if (SUCCEEDED(hr) && audioDelivery) buildAudioGrabber();
  }
  if (videoUpstream == nullptr) return hr;
  ATL::CComPtr<IPin> out = FreeOutputOfType(videoUpstream, MEDIATYPE_Video);
  if (GetFilterName(videoUpstream) == L"Grabber") {
    // The frame grabber gets a null renderer of its own again, and this graph's callback.
    grabberFilter = videoUpstream;
    hr = connectGrabberOutput();
    if (SUCCEEDED(hr)) {
      DebugLine("reconnected zelSink");
      DebugLine("reinstalled callback");
    }
    return hr;
  }
  if (out != nullptr) graphBuilder->Render(out);
  return setupVideoOutput();
}
