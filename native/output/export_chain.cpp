// The export chains of a playing graph and the way back to playback: the renderers unhooked,
// compressors and a multiplexer (or the WAV writer, or the Windows Media writer) connected in
// their place, and afterwards everything below the unhooked filters removed and the default
// chains rendered again.
#include "output/export_chain.h"

#include <dmodshow.h>
#include <dmoreg.h>
#include <dshowasf.h>
#include <wchar.h>

#include <vector>

#include "filters/wav/wav_muxer.h"
#include "graph/debug.h"
#include "graph/filter_binding.h"
#include "graph/filtergraph.h"
#include "graph/graph_surgery.h"
#include "graph/media_kinds.h"
#include "graph/pin_lookup.h"
#include "graph/property_pages.h"
#include "graph/asf_profile.h"

namespace {

const WCHAR* const kAudioRenderers[] = {L"Default DirectSound Device", L"Default_DirectSound_Device", L"SndGrabber",
                                        nullptr};
const WCHAR* const kVideoRenderers[] = {L"Null Renderer", L"Video Mixing Renderer 9", nullptr};

bool Contains(const WCHAR* text, const WCHAR* part) { return text != nullptr && wcsstr(text, part) != nullptr; }

// A compressor name that means "no compressor".
bool NoVideoCompressor(const WCHAR* name) { return !IsNotNone(name) || wcscmp(name, L"WMProfile") == 0; }

// The audio and the video renderer out of the graph, audio first, both upstream filters kept
// in the graph object. Whatever an earlier chain left in the two fields goes first.
HRESULT UnhookRenderers(IGraphBuilder* graph, IBaseFilter** videoUpstream, IBaseFilter** audioUpstream,
                        bool videoPinAlways, UnhookedRenderer* video, UnhookedRenderer* audio) {
  for (IBaseFilter** field : {videoUpstream, audioUpstream}) {
    if (*field != nullptr) (*field)->Release();
    *field = nullptr;
  }
  HRESULT hr = UnhookRenderer(graph, kAudioRenderers, "no src pin", true, audio);
  if (FAILED(hr)) return hr;
  if (audio->upstream != nullptr) *audioUpstream = ATL::CComPtr<IBaseFilter>(audio->upstream).Detach();
  hr = UnhookRenderer(graph, kVideoRenderers, "no v src pin", videoPinAlways, video);
  if (FAILED(hr)) return hr;
  if (video->upstream != nullptr) *videoUpstream = ATL::CComPtr<IBaseFilter>(video->upstream).Detach();
  return S_OK;
}

}  // namespace

HRESULT AddCompressor(IGraphBuilder* graph, const WCHAR* name, int kind, const char* notFound,
                      const char* notInserted, ATL::CComPtr<IBaseFilter>& compressor) {
  BindCompressorByName(name, kind, &compressor);
  if (compressor == nullptr) {
    AlwaysPrint(notFound);
    return VFW_E_NOT_FOUND;
  }
  if (FAILED(graph->AddFilter(compressor, name))) {
    AlwaysPrint(notInserted);
    compressor.Release();
    return E_FAIL;
  }
  return S_OK;
}

void SetAviOptions(IBaseFilter* mux) {
  ATL::CComQIPtr<IConfigAviMux> config(mux);
  if (config == nullptr) return;
  config->SetOutputCompatibilityIndex(TRUE);
  ATL::CComQIPtr<IConfigInterleaving> interleaving(mux);
  if (interleaving == nullptr) {
    AlwaysPrint("CDVGraph::SetAviOptions::QI IConfigInterleaving failed.");
    return;
  }
  if (FAILED(interleaving->put_Mode(INTERLEAVE_NONE))) {
    AlwaysPrint("CDVGraph::SetAviOptions::pInterleaving->put_Mode failed.");
  }
}

namespace {

HRESULT ConnectToFirstFreeInput(IGraphBuilder* graph, IPin* output, IBaseFilter* filter) {
  ATL::CComPtr<IPin> input;
  if (output == nullptr || filter == nullptr || FAILED(GetUnconnectedPin(filter, PINDIR_INPUT, &input))) {
    return E_FAIL;
  }
  return graph->Connect(output, input);
}

ATL::CComPtr<IPin> FirstFreeOutput(IBaseFilter* filter) {
  ATL::CComPtr<IPin> pin;
  if (filter != nullptr) GetUnconnectedPin(filter, PINDIR_OUTPUT, &pin);
  return pin;
}

}  // namespace

bool ProfileHasVideo(const WCHAR* profileText) { return Contains(profileText, L"videoinfoheader"); }
bool ProfileHasAudio(const WCHAR* profileText) { return Contains(profileText, L"waveformatex"); }

// Removes what hangs behind the filter's connected outputs of one major type. The filter that
// fed a renderer may feed the other stream too (a splitter with uncompressed streams): that
// branch stays.
void RemoveBranchesOfType(IGraphBuilder* graph, IBaseFilter* filter, REFGUID majorType) {
  ATL::CComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(&pins))) return;
  std::vector<ATL::CComPtr<IPin>> outputs;
  for (ATL::CComPtr<IPin> pin; pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
    PIN_DIRECTION direction = PINDIR_INPUT;
    AM_MEDIA_TYPE mt = {};
    if (FAILED(pin->QueryDirection(&direction)) || direction != PINDIR_OUTPUT ||
        FAILED(pin->ConnectionMediaType(&mt))) {
      continue;
    }
    if (IsEqualGUID(mt.majortype, majorType)) outputs.push_back(pin);
    if (mt.pbFormat != nullptr) CoTaskMemFree(mt.pbFormat);
    if (mt.pUnk != nullptr) mt.pUnk->Release();
  }
  for (IPin* pin : outputs) RemoveDownstreamOfPin(graph, pin);
}

HRESULT UnhookRenderer(IGraphBuilder* graph, const WCHAR* const* names, const char* missingPinText,
                       bool missingPinAlways, UnhookedRenderer* found) {
  found->output.Release();
  found->upstream.Release();
  ATL::CComPtr<IBaseFilter> renderer;
  for (; *names != nullptr && renderer == nullptr; ++names) {
    if (FAILED(graph->FindFilterByName(*names, &renderer))) renderer.Release();
  }
  if (renderer == nullptr) return S_OK;
  ATL::CComPtr<IPin> input;
  HRESULT hr = GetConnectedPin(renderer, PINDIR_INPUT, &input);
  if (SUCCEEDED(hr)) hr = input->ConnectedTo(&found->output);
  if (found->output == nullptr) {
    if (missingPinAlways) {
      AlwaysPrint(missingPinText);
    } else {
      DebugLine(missingPinText);
    }
    return FAILED(hr) ? hr : E_FAIL;
  }
  graph->Disconnect(found->output);
  graph->Disconnect(input);
  graph->RemoveFilter(renderer);
  PIN_INFO info = {};
  if (SUCCEEDED(found->output->QueryPinInfo(&info)) && info.pFilter != nullptr) found->upstream.Attach(info.pFilter);
  return S_OK;
}

namespace {

// The filters a chain added; a chain that fails takes them out again, since what it left
// unconnected (a multiplexer and its writer, a compressor) is no part of the playback graph.
class AddedFilters {
 public:
  explicit AddedFilters(IGraphBuilder* graph) : graph_(graph) {}
  void Add(IBaseFilter* filter) {
    if (filter != nullptr) filters_.emplace_back(filter);
  }
  HRESULT RemoveOnFailure(HRESULT hr) {
    if (FAILED(hr)) {
      for (IBaseFilter* f : filters_) graph_->RemoveFilter(f);
    }
    return hr;
  }

 private:
  IGraphBuilder* graph_;
  std::vector<ATL::CComPtr<IBaseFilter>> filters_;
};

HRESULT BuildFileChain(IBaseFilter*& videoUpstream, IBaseFilter*& audioUpstream, IGraphBuilder* builder,
                       const WCHAR* path, const WCHAR* videoEncoder, bool showPages, const WCHAR* audioEncoder,
                       int audioFormatIndex, AddedFilters* added);

}  // namespace

HRESULT BuildFileExportChain(CDSFiltergraph* graph, IGraphBuilder* builder, const WCHAR* path,
                             const WCHAR* videoEncoder, bool showPages, const WCHAR* audioEncoder,
                             int audioFormatIndex) {
  AddedFilters added(builder);
  return added.RemoveOnFailure(
      BuildFileChain(graph->videoUpstream, graph->audioUpstream, builder, path, videoEncoder, showPages,
                     audioEncoder, audioFormatIndex, &added));
}

namespace {

HRESULT BuildFileChain(IBaseFilter*& videoUpstream, IBaseFilter*& audioUpstream, IGraphBuilder* builder, const WCHAR* path, const WCHAR* videoEncoder,
                       bool showPages, const WCHAR* audioEncoder, int audioFormatIndex, AddedFilters* added) {
  ATL::CComPtr<ICaptureGraphBuilder2> capture;
  HRESULT hr = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER, IID_ICaptureGraphBuilder2,
                                reinterpret_cast<void**>(&capture));
  if (FAILED(hr)) return hr;
  UnhookedRenderer video;
  UnhookedRenderer audio;
  hr = UnhookRenderers(builder, &videoUpstream, &audioUpstream, true, &video, &audio);
  if (FAILED(hr)) return hr;
  hr = capture->SetFiltergraph(builder);
  if (FAILED(hr)) return hr;

  const bool audioOnlyTarget = IsAudioOnlyFile(path);
  ATL::CComPtr<IBaseFilter> videoCompressor;
  ATL::CComPtr<IBaseFilter> sink;  // the multiplexer, or the file writer of a WAV file
  if (!audioOnlyTarget) {
    if (!NoVideoCompressor(videoEncoder)) {
      hr = AddCompressor(builder, videoEncoder, kCompressorVideo, "compressor not found!",
                         "can't insert this compressor !", videoCompressor);
      if (FAILED(hr)) return hr;
      added->Add(videoCompressor);
      if (showPages) ShowPropertyPages(videoCompressor);
    }
    ATL::CComPtr<IFileSinkFilter> file;
    hr = capture->SetOutputFileName(&MEDIASUBTYPE_Avi, path, &sink, &file);
    added->Add(sink);
    ATL::CComQIPtr<IBaseFilter> writer(file);
    added->Add(writer);
    if (FAILED(hr) || sink == nullptr) return FAILED(hr) ? hr : E_FAIL;
    SetAviOptions(sink);
  }

  ATL::CComPtr<IBaseFilter> audioCompressor;
  if (audioUpstream != nullptr) {
    if (IsNotNone(audioEncoder)) {
      hr = AddCompressor(builder, audioEncoder, kCompressorAudio, "audio-compressor not found!",
                         "can't insert audio compressor !", audioCompressor);
      if (FAILED(hr)) return hr;
      added->Add(audioCompressor);
    }
    if (audioOnlyTarget) {
      HRESULT created = S_OK;
      ATL::CComPtr<IBaseFilter> wav(new CWavMuxer(nullptr, &created));
      if (FAILED(created)) return created;
      hr = builder->AddFilter(wav, L"zel_WavMuxer");
      if (FAILED(hr)) return hr;
      added->Add(wav);
      hr = AddFilterByCLSID(builder, L"File Writer", CLSID_FileWriter, &sink);
      if (FAILED(hr)) return hr;
      added->Add(sink);
      ATL::CComQIPtr<IFileSinkFilter> file(sink);
      if (file == nullptr) return E_NOINTERFACE;
      hr = file->SetFileName(path, nullptr);
      if (FAILED(hr)) return hr;
    }
  }

  bool reachedSink = false;
  if (video.output != nullptr && !audioOnlyTarget) {
    hr = capture->RenderStream(nullptr, &MEDIATYPE_Video, videoUpstream, videoCompressor, sink);
    if (hr == S_OK) {
      reachedSink = true;
    } else {
      AlwaysPrint("Cannot compress video stream ");
      if (audioUpstream == nullptr) return E_FAIL;
    }
  }

  // Without a kept audio output there is nothing to render (the renderer fed nothing).
  if (audioUpstream != nullptr && audio.output != nullptr) {
    if (!audioOnlyTarget && audioCompressor != nullptr) {
      hr = ConnectToFirstFreeInput(builder, audio.output, audioCompressor);
      if (SUCCEEDED(hr)) {
        ATL::CComPtr<IPin> out = FirstFreeOutput(audioCompressor);
        hr = out != nullptr ? builder->Render(out) : E_FAIL;
      }
    } else {
      hr = capture->RenderStream(nullptr, &MEDIATYPE_Audio, audioUpstream, audioCompressor, sink);
    }
    if (hr != S_OK) {
      AlwaysPrint("Cannot render audio  stream");
    } else {
      reachedSink = true;
      if (audioCompressor != nullptr && audioFormatIndex != -1) {
        if (showPages || audioFormatIndex == -2) {
          ShowPropertyPages(audioCompressor);
        } else {
          ATL::CComPtr<IPin> out;
          if (SUCCEEDED(GetConnectedPin(audioCompressor, PINDIR_OUTPUT, &out))) {
            ConnectPinWithFormat(builder, kStreamAudio, out, audioFormatIndex, false);
          }
        }
      }
    }
  }
  // A file that no stream reaches would be reported as an export that never ends.
  return reachedSink ? S_OK : E_FAIL;
}

}  // namespace

namespace {

// A Windows Media audio codec DMO of the category in its wrapper filter, added under its name.
HRESULT AddWmaDmo(IGraphBuilder* builder, const WCHAR* name, REFGUID category, AddedFilters* added,
                  ATL::CComPtr<IBaseFilter>& filter) {
  const CLSID dmo = FindDMOByName(name, category);
  if (IsEqualGUID(dmo, GUID_NULL)) return E_FAIL;
  HRESULT hr = CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(&filter));
  if (FAILED(hr)) return hr;
  ATL::CComQIPtr<IDMOWrapperFilter> wrapper(filter);
  if (wrapper == nullptr) return E_NOINTERFACE;
  hr = wrapper->Init(dmo, category);
  if (SUCCEEDED(hr)) hr = builder->AddFilter(filter, name);
  if (FAILED(hr)) {
    filter.Release();
    return hr;
  }
  added->Add(filter);
  return S_OK;
}

// The audio branch of a Windows Media export: the source's audio through the WMA encoder and
// decoder DMOs into the writer (which encodes it again as its profile says).
void ConnectAsfAudio(IGraphBuilder* builder, IPin* audioOutput, IBaseFilter* writer, AddedFilters* added) {
  ATL::CComPtr<IBaseFilter> encoder;
  ATL::CComPtr<IBaseFilter> decoder;
  AddWmaDmo(builder, L"WMAudio Encoder DMO", DMOCATEGORY_AUDIO_ENCODER, added, encoder);
  ConnectToFirstFreeInput(builder, audioOutput, encoder);
  AddWmaDmo(builder, L"WMAudio Decoder DMO", DMOCATEGORY_AUDIO_DECODER, added, decoder);
  ConnectToFirstFreeInput(builder, FirstFreeOutput(encoder), decoder);
  if (FAILED(ConnectToFirstFreeInput(builder, FirstFreeOutput(decoder), writer))) DebugLine("can not connect audio");
}

HRESULT BuildAsfChain(IBaseFilter*& videoUpstream, IBaseFilter*& audioUpstream, IGraphBuilder* builder,
                      const WCHAR* path, const WCHAR* profileText, bool showPages, AddedFilters* added) {
  UnhookedRenderer video;
  UnhookedRenderer audio;
  HRESULT hr = UnhookRenderers(builder, &videoUpstream, &audioUpstream, false, &video, &audio);
  if (FAILED(hr)) return hr;

  ATL::CComPtr<IBaseFilter> writer;
  hr = CoCreateInstance(CLSID_WMAsfWriter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                        reinterpret_cast<void**>(&writer));
  if (FAILED(hr)) return hr;
  hr = builder->AddFilter(writer, L"ASF Writer");
  if (FAILED(hr)) return hr;
  added->Add(writer);

  bool hasVideo = true;
  bool hasAudio = true;
  if (showPages) {
    ShowPropertyPages(writer);
  } else if (IsNotNone(profileText)) {
    hasVideo = ProfileHasVideo(profileText);
    hasAudio = ProfileHasAudio(profileText);
    ATL::CComQIPtr<IConfigAsfWriter> config(writer);
    // A profile that cannot be applied would leave the writer's own profile in its place: the
    // file would not be what was asked for.
    if (config != nullptr) {
      hr = ConfigureAsfWriterFromProfile(config, profileText);
      if (FAILED(hr)) return hr;
    }
  }

  ATL::CComQIPtr<IFileSinkFilter> file(writer);
  if (file == nullptr) {
    AlwaysPrint("cant't get sink");
    return E_NOINTERFACE;
  }
  hr = file->SetFileName(path, nullptr);
  if (FAILED(hr)) {
    AlwaysPrint("cant't set file");
    return hr;
  }

  if (video.output != nullptr && hasVideo) {
    if (FAILED(builder->Render(video.output))) AlwaysPrint("cant't render video");
    ATL::CComPtr<IBaseFilter> renderer;
    if (SUCCEEDED(builder->FindFilterByName(L"Video Renderer", &renderer)) && renderer != nullptr) {
      // The video went to a window instead of the writer.
      added->Add(renderer);
      return E_FAIL;
    }
  }
  if (audio.output != nullptr && hasAudio) ConnectAsfAudio(builder, audio.output, writer, added);

  // A writer that no stream reaches would be reported as an export that never ends.
  ATL::CComPtr<IPin> connected;
  return SUCCEEDED(GetConnectedPin(writer, PINDIR_INPUT, &connected)) ? S_OK : E_FAIL;
}

}  // namespace

HRESULT BuildAsfExportChain(CDSFiltergraph* graph, IGraphBuilder* builder, const WCHAR* path,
                            const WCHAR* profileText, bool showPages) {
  AddedFilters added(builder);
  return added.RemoveOnFailure(
      BuildAsfChain(graph->videoUpstream, graph->audioUpstream, builder, path, profileText, showPages, &added));
}

HRESULT RestoreGraphAfterExport(CDSFiltergraph* graph, IGraphBuilder* builder) {
  // A sink's chain and what it kept go the sink's own way (its file complete, or removed).
  if (graph->hasSink()) return graph->restoreSinkRendering();
  // Both export branches go before either stream is rendered again: a filter that fed both
  // renderers (a splitter of uncompressed streams) must not lose the new video chain to the
  // removal of the audio one.
  ATL::CComPtr<IPin> videoOutput;
  if (graph->videoUpstream != nullptr) {
    if (graph->vmr9Mode) graph->removeVMR();
    RemoveBranchesOfType(builder, graph->videoUpstream, MEDIATYPE_Video);
    ATL::CComPtr<IBaseFilter> grabber;
    if (SUCCEEDED(builder->FindFilterByName(L"Grabber", &grabber)) && grabber != nullptr) {
      ATL::CComPtr<IPin> input;
      if (SUCCEEDED(GetConnectedPin(grabber, PINDIR_INPUT, &input))) input->ConnectedTo(&videoOutput);
      builder->RemoveFilter(grabber);
    } else {
      GetUnconnectedPin(graph->videoUpstream, PINDIR_OUTPUT, &videoOutput);
    }
  }
  if (graph->audioUpstream != nullptr) {
    RemoveBranchesOfType(builder, graph->audioUpstream, MEDIATYPE_Audio);
    // The audio grabber's null renderer stayed behind when the grabber was unhooked.
    ATL::CComPtr<IBaseFilter> audioNull;
    if (SUCCEEDED(builder->FindFilterByName(L"AudioNull", &audioNull)) && audioNull != nullptr) {
      builder->RemoveFilter(audioNull);
    }
  }
  HRESULT hr = S_OK;
  if (graph->videoUpstream != nullptr) hr = videoOutput != nullptr ? builder->Render(videoOutput) : E_FAIL;
  if (graph->audioUpstream != nullptr) {
    ATL::CComPtr<IPin> output;
    GetUnconnectedPinByType(graph->audioUpstream, PINDIR_OUTPUT, &output, MEDIATYPE_Audio, GUID_NULL);
    hr = output != nullptr ? builder->Render(output) : E_FAIL;
    if (FAILED(hr)) AlwaysPrint("cant't render audio");
    if (SUCCEEDED(hr) && graph->audioDelivery) graph->buildAudioGrabber();
  }
  if (graph->videoUpstream != nullptr) {
    if (graph->vmr9Mode) graph->insertVMR();
    return graph->setupVideoOutput();
  }
  return hr;
}
