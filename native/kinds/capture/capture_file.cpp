// Capture to file: SetCaptureFile's two phases, and the CDSCapture methods and natives around
// it (the held capture stream, the record toggle, the time remappers' link, dropped frames).
#include "kinds/capture/capture_file.h"

#include <atlbase.h>
#include <dshowasf.h>
#include <jni.h>
#include <servprov.h>
#include <wchar.h>
#include <wmsdk.h>

#include <string>

#include "bridge/handles.h"
#include "bridge/jni_helpers.h"
#include "filters/wav/wav_muxer.h"
#include "graph/asf_profile.h"
#include "graph/debug.h"
#include "graph/filter_binding.h"
#include "graph/graph_surgery.h"
#include "graph/media_kinds.h"
#include "graph/pin_lookup.h"
#include "graph/property_pages.h"
#include "graph/time_remapper_insert.h"
#include "kinds/capture/capture.h"

namespace {

using ATL::CComPtr;
using ATL::CComQIPtr;

// The latest reference time there is. As a start time it holds the capture stream back, as a stop
// time it lets the stream run on, and toggleRecording compares against it to know whose turn is
// next.
constexpr LONGLONG kMaxTime = 0x7FFFFFFFFFFFFFFFLL;

// The kind decides the sink and the route: kAudioOnly can only reach PhaseA, because Classify
// never gives it for a split preview.
enum class FileKind { kAudioOnly, kAvi, kWindowsMedia, kUnsupported };

// The tests run in order and the first match wins, so a path that satisfies both the AVI and the
// Windows Media test is AVI. With splitPreview the audio-only test is skipped, and an audio-only
// name then has to pass one of the other two or it ends as kUnsupported.
FileKind Classify(const WCHAR* path, bool splitPreview) {
  if (!splitPreview && IsAudioOnlyFile(path)) return FileKind::kAudioOnly;
  if (wcsstr(path, L".avi") != nullptr) return FileKind::kAvi;
  if (IsWindowsMediaFile(path)) return FileKind::kWindowsMedia;
  return FileKind::kUnsupported;
}

// A compressor name counts when it is neither empty nor "none".
bool Named(const WCHAR* name) { return name != nullptr && name[0] != 0 && IsNotNone(name); }

void Always(const char* line) {
  AlwaysPrint(line);
  AlwaysPrint("\n");
}

// "<text><name>", printed always (with a line end) or as debug output.
void PrintNamed(bool always, const char* text, const WCHAR* name) {
  if (always) {
    AlwaysPrint(text);
    AlwaysPrintW(name);
    AlwaysPrint("\n");
  } else {
    DebugPrint("%s", text);
    DebugLineW(name);
  }
}

// A compressor bound by name and added to the graph under graphName; null when either fails.
CComPtr<IBaseFilter> AddCompressor(IGraphBuilder* graph, const WCHAR* name, int kind, const WCHAR* graphName,
                                   bool always) {
  // The bind result shows only in the pointer. A null answer is not an error to the callers: they
  // hand it on to RenderStream, which then builds the branch without a compressor.
  CComPtr<IBaseFilter> compressor;
  BindCompressorByName(name, kind, &compressor);
  if (compressor == nullptr) {
    PrintNamed(always, "can't get compressor: ", name);
    return nullptr;
  }
  if (FAILED(graph->AddFilter(compressor, graphName))) {
    PrintNamed(always, "can't add compressor: ", name);
    return nullptr;
  }
  return compressor;
}

// The multiplexer writes the old index too; with an audio stream it leads by the master stream.
void SetAviOptions(IBaseFilter* mux, bool masterStream, int master, bool interleavingMessages) {
  // Works on whatever sink it is given and may run twice on the same one. PhaseA calls it a second
  // time, with a master stream, once it knows that the audio comes from the video device.
  CComQIPtr<IConfigAviMux> config(mux);
  // A sink without IConfigAviMux is left as it is, so the caller need not check the file kind
  // first.
  if (config == nullptr) return;
  config->SetOutputCompatibilityIndex(TRUE);
  // The index counts the file's streams and -1 means no master stream. A mode of 0x00020000 has 2
  // in its high half, so CaptureMasterStream gives 1; 0x00030000 gives -1.
  if (masterStream && FAILED(config->SetMasterStream(master))) Always("SetMasterStream failed!");
  CComQIPtr<IConfigInterleaving> interleaving(mux);
  if (interleaving == nullptr) {
    if (interleavingMessages) Always("CDVGraph::SetAviOptions::QI IConfigInterleaving failed.");
    return;
  }
  if (FAILED(interleaving->put_Mode(INTERLEAVE_NONE)) && interleavingMessages) {
    Always("CDVGraph::SetAviOptions::pInterleaving->put_Mode failed.");
  }
}

// The Windows Media writer gets the profile when there is one; the answer says whether the
// profile was loaded (only then do its stream tests count).
bool ApplyProfile(IBaseFilter* writer, const WCHAR* profile) {
  // Without a profile the writer keeps the settings it came with, and the answer false makes
  // PhaseA put both video and audio into the file.
  if (!Named(profile)) return false;
  CComQIPtr<IConfigAsfWriter> config(writer);
  // Only S_OK counts as loaded; another success code leaves the stream tests off, just as a
  // failure does.
  return config != nullptr && ConfigureAsfWriterFromProfile(config, profile) == S_OK;
}

// The multiplexer or writer of the file, from the capture graph builder.
bool OpenSink(ICaptureGraphBuilder2* builder, const GUID& subtype, const WCHAR* path, CComPtr<IBaseFilter>& sink) {
  // SetOutputFileName creates the sink and adds it to the graph. The smart pointer must come in
  // empty, since ATL's address operator asserts that.
  if (SUCCEEDED(builder->SetOutputFileName(&subtype, path, &sink, nullptr)) && sink != nullptr) return true;
  DebugLine("can't set output file");
  return false;
}

// The writer's pages when Java asked for them, else the profile; true when a profile was
// loaded into the writer.
bool ConfigureWriter(IBaseFilter* writer, const CaptureFileRequest& r) {
  // The pages win over the profile: when they are shown, the profile text is not applied, and the
  // answer false keeps PhaseA from searching that text for streams.
  if (r.showVideoPages) {
    ShowPropertyPages(writer);
    return false;
  }
  return ApplyProfile(writer, r.videoCompressor);
}

// The writer interface belongs to the object inside the ASF filter, so it is asked for through
// QueryService and not through QueryInterface. A failure is only logged, and the capture goes on
// without the live setting.
void SetLiveSource(IBaseFilter* writer) {
  CComQIPtr<IServiceProvider> services(writer);
  CComPtr<IWMWriterAdvanced2> advanced;
  if (services != nullptr) {
    services->QueryService(__uuidof(IWMWriterAdvanced2), __uuidof(IWMWriterAdvanced2),
                           reinterpret_cast<void**>(&advanced));
  }
  if (advanced == nullptr) {
    DebugLine("WMServer: cant get IWMWriterAdvanced2");
    return;
  }
  advanced->SetLiveSource(TRUE);
}

// Gives the pin or null and drops the HRESULT, so callers test the pointer. A null filter is
// allowed, which lets callers pass a tee that could not be created.
CComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION direction, bool connected) {
  CComPtr<IPin> pin;
  if (filter == nullptr) return pin;
  if (connected) {
    GetConnectedPin(filter, direction, &pin);
  } else {
    GetUnconnectedPin(filter, direction, &pin);
  }
  return pin;
}

// The audio compressor's format: -1 keeps it, -2 opens its pages, else a capability index.
void ApplyAudioFormat(IGraphBuilder* graph, IBaseFilter* compressor, int format, bool report) {
  // Without a compressor the format request has no effect, whatever its value.
  if (compressor == nullptr || format == -1) return;
  if (format == -2) {
    ShowPropertyPages(compressor);
    return;
  }
  // The pin has to be connected already, so this runs after the branch through the compressor has
  // been rendered; before that the lookup finds nothing and the format counts as failed.
  CComPtr<IPin> out = FirstPin(compressor, PINDIR_OUTPUT, true);
  const HRESULT hr = out != nullptr ? ConnectPinWithFormat(graph, kStreamAudio, out, format, true) : E_FAIL;
  // The two phases report in opposite ways: PhaseT prints the success only, PhaseA the failure
  // only.
  if (report) {
    if (SUCCEEDED(hr)) Always("format set");
  } else if (FAILED(hr)) {
    Always("audio format could not be set");
  }
}

// Clears what hangs behind the devices, opens the sink and then lets the capture graph builder
// render each device twice, once into the file and once as preview. An early return puts nothing
// back, so after a failure the previews are gone. A missing audio branch is only reported, whereas
// a missing video capture branch ends the call.
int PhaseA(const CaptureFileRequest& r, FileKind fileKind, bool isDV, int master) {
  IGraphBuilder* graph = r.graph;
  ICaptureGraphBuilder2* builder = r.builder;
  IBaseFilter* video = r.videoDevice;
  IBaseFilter* audio = r.audioDevice;
  bool videoInFile = true;
  bool audioInFile = true;

  // A1: where the branches leave the devices.
  CComPtr<IBaseFilter> tee;
  // Tells A2 that A1 has already dealt with the devices. Without it the teardown behind the video
  // device would take out the Smart Tee that was just connected there.
  bool cleared = false;
  if (isDV) {
    // A DV graph is expected to have its tee already, so it is looked up by name and not created.
    // The branches are then torn down behind the tee, which keeps the link from the device to it.
    if (FAILED(graph->FindFilterByName(L"Smart Tee", &tee))) tee.Release();
    if (tee == nullptr) DebugLine("can not find Tee filter");
  } else if (video != nullptr && CaptureType(r.mode) != kCaptureNoTee && wcscmp(r.preferredPin, L"none") > 0 &&
             r.formatIndex >= 0) {
    CComPtr<IPin> pin;
    if (SUCCEEDED(video->FindPin(r.preferredPin, &pin)) && pin != nullptr) {
      CComPtr<IPin> peer;
      // The peer has to be read before the disconnect, since an unconnected pin can no longer name
      // it. Each end holds its own side of the connection, so both are told.
      pin->ConnectedTo(&peer);
      pin->Disconnect();
      if (peer != nullptr) peer->Disconnect();
      CComPtr<IBaseFilter> newTee;
      if (SUCCEEDED(CoCreateInstance(CLSID_SmartTee, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                     reinterpret_cast<void**>(&newTee)))) {
        // The tee joins the graph before its pins are used, because pins can only be connected
        // sensibly between filters of the same graph.
        if (FAILED(graph->AddFilter(newTee, L"Smart Tee"))) {
          Always("cant add tee");
        } else {
          CComPtr<IPin> teeIn = FirstPin(newTee, PINDIR_INPUT, false);
          // Pin to pin, without the graph's help: no converter is put in between, so the tee takes
          // the device's own format or the link fails.
          if (teeIn != nullptr) pin->Connect(teeIn, nullptr);
        }
      }
    }
    // A2 is skipped after this branch, so the audio device's old preview has to go here.
    if (audio != nullptr) RemoveDownstream(graph, audio, audio, 1);
    cleared = true;
  }
  // A2: the previews go; they are rendered again behind the file's branches.
  if (!cleared) {
    if (audio != nullptr) {
      DebugLine("tearing down audio");
      RemoveDownstream(graph, audio, audio, 1);
    }
    if (video != nullptr) {
      DebugLine("tearing down video");
      // With a tee the teardown starts behind it, so the tee stays connected to its source and its
      // outputs come free for A4.
      IBaseFilter* from = tee != nullptr ? tee.p : video;
      RemoveDownstream(graph, from, from, 1);
    }
  }

  // A3: the sink.
  CComPtr<IBaseFilter> sink;
  CComPtr<IBaseFilter> videoCompressor;
  if (fileKind == FileKind::kAudioOnly) {
    HRESULT created = S_OK;
    // The smart pointer owns the muxer from the start, so the early return below releases it when
    // its constructor reported an error.
    CComPtr<IBaseFilter> wav(new CWavMuxer(nullptr, &created));
    if (FAILED(created) || FAILED(graph->AddFilter(wav, L"zel_WavMuxer"))) return E_FAIL;
    // The sink is the File Writer and not the muxer. The muxer is just left in the graph, where
    // the connecting done by RenderStream can find it between the audio pin and the writer.
    if (FAILED(AddFilterByCLSID(graph, L"File Writer", CLSID_FileWriter, &sink)) || sink == nullptr) return E_FAIL;
    CComQIPtr<IFileSinkFilter> file(sink);
    if (file == nullptr || FAILED(file->SetFileName(r.path, nullptr))) return kCaptureFileFailed;
  } else if (fileKind == FileKind::kAvi) {
    if (Named(r.videoCompressor)) {
      DebugPrint("getting avi compressor: ");
      DebugLineW(r.videoCompressor);
      // The compressor is set up before the file is opened. If it cannot be had, the file is still
      // made, with the video uncompressed.
      videoCompressor = AddCompressor(graph, r.videoCompressor, kCompressorVideo, r.videoCompressor, false);
      if (videoCompressor != nullptr && r.showVideoPages) ShowPropertyPages(videoCompressor);
    }
    if (!OpenSink(builder, MEDIASUBTYPE_Avi, r.path, sink)) return kCaptureFileFailed;
    // Without a separate audio device no master stream is set yet; A5 does it when audio from the
    // video device is added.
    SetAviOptions(sink, audio != nullptr, master, false);
  } else {
    if (!OpenSink(builder, MEDIASUBTYPE_Asf, r.path, sink)) return kCaptureFileFailed;
    if (ConfigureWriter(sink, r)) {
      // For this file kind videoCompressor holds the profile text, and a stream counts when the
      // text names its format. A profile with "waveformatex" but no "videoinfoheader" gives
      // audioInFile true and videoInFile false, so only the sound is written.
      videoInFile = wcsstr(r.videoCompressor, L"videoinfoheader") != nullptr;
      audioInFile = wcsstr(r.videoCompressor, L"waveformatex") != nullptr;
    }
    SetLiveSource(sink);
  }

  // A4: video.
  if (video != nullptr && !videoInFile) {
    // The profile leaves the video out of the file; the preview torn down above comes back.
    builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, video, nullptr, nullptr);
  } else if (video != nullptr && fileKind != FileKind::kAudioOnly) {
    bool rendered = false;
    if (isDV && fileKind != FileKind::kAvi) {
      // The graph itself renders the tee's free output here, and it tries filters already in the
      // graph first, which lets it reach the ASF writer. Only S_OK counts; a partly rendered
      // stream goes on to the plain video attempt below.
      CComPtr<IPin> out = FirstPin(tee, PINDIR_OUTPUT, false);
      if (out != nullptr && graph->Render(out) == S_OK) {
        rendered = true;
        // Rendering the DV stream can connect its sound to the writer as well. When the device's
        // audio was not asked for, that link is cut at both ends; the feeding pin is read first
        // because the cut would lose it.
        if (!r.deviceAudio) {
          CComPtr<IPin> sinkAudio;
          if (SUCCEEDED(GetConnectedPinByType(sink, PINDIR_INPUT, &sinkAudio, MEDIATYPE_Audio, GUID_NULL))) {
            CComPtr<IPin> feeding;
            sinkAudio->ConnectedTo(&feeding);
            graph->Disconnect(sinkAudio);
            if (feeding != nullptr) graph->Disconnect(feeding);
          }
        }
      }
    } else {
      rendered = builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved, video, videoCompressor, sink) ==
                 S_OK;
    }
    // The second attempt asks for plain video, for devices that have no interleaved stream.
    // Anything but S_OK ends the call, since a file without its video branch is not accepted.
    if (!rendered &&
        builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, video, videoCompressor, sink) != S_OK) {
      Always("Cannot render video capture stream");
      return kCaptureFileFailed;
    }
    // Done once the capture branch stands, and behind the tee for DV. setCapFile later looks for
    // the remappers by name in linkTimeRemappers, so they have to be in the graph before it gets
    // there.
    AddTimeRemapper(builder, graph, isDV && tee != nullptr ? tee.p : video, kRemapVideo);
    // The preview is optional: if neither media type can be rendered, the file is captured without
    // a picture on screen.
    if (FAILED(builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Interleaved, video, nullptr, nullptr)) &&
        FAILED(builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, video, nullptr, nullptr))) {
      DebugLine("SetCaptureFile: Cannot render video preview stream");
    }
  }

  // A5: audio.
  CComPtr<IBaseFilter> audioCompressor;
  if (Named(r.audioCompressor)) {
    audioCompressor = AddCompressor(graph, r.audioCompressor, kCompressorAudio, L"AudioCompressor", true);
  }
  if (audio != nullptr && audioInFile) {
    // The preview result is ignored on purpose of the flow: only the capture branch below decides
    // whether the format and the remapper are applied.
    builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Audio, audio, nullptr, nullptr);
    if (builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, audio, audioCompressor, sink) != S_OK) {
      // The call still ends with 0 in this case, so the caller learns of the missing sound only
      // from this line.
      Always("Cannot render audio capture stream");
    } else {
      ApplyAudioFormat(graph, audioCompressor, r.audioFormat, false);
      AddTimeRemapper(builder, graph, audio, kRemapAudio);
      if (fileKind == FileKind::kAudioOnly) return 0;
    }
  } else if (r.deviceAudio && video != nullptr) {
    CComPtr<IBaseFilter> splitter;
    CComPtr<IPin> audioPin;
    // With a splitter in the graph the sound leaves through its free output; otherwise the video
    // device must have an unconnected audio pin of its own.
    if (SUCCEEDED(graph->FindFilterByName(L"DV Splitter", &splitter)) && splitter != nullptr) {
      audioPin = FirstPin(splitter, PINDIR_OUTPUT, false);
    } else {
      GetUnconnectedPinByType(video, PINDIR_OUTPUT, &audioPin, MEDIATYPE_Audio, GUID_NULL);
    }
    if (audioPin == nullptr) {
      DebugLine("no audio output pin found");
      // The video branch already stands, so a device without an audio pin still counts as done.
      // The data pins of A6 are not tried on this path.
      return 0;
    }
    // For an AVI file A3 ran this without a master stream, as there was no separate audio device.
    // Now an audio stream is coming, so the master is set after all; an ASF writer is passed over.
    SetAviOptions(sink, true, master, false);
    builder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Audio, audioPin, nullptr, nullptr);
    // A device's own audio pin is sent to the sink through the compressor. The DV splitter's
    // output is left to the graph, which connects it to what it finds, so the compressor is not
    // named there.
    if (!isDV) {
      builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, audioPin, audioCompressor, sink);
      AddTimeRemapper(builder, graph, video, kRemapAudio);
    } else {
      graph->Render(audioPin);
    }
    // The format goes to the compressor's output once the compressor is connected.
    ApplyAudioFormat(graph, audioCompressor, r.audioFormat, false);
  }

  // A6: data pins (VBI, closed captions) go into the file too.
  CComPtr<IPin> data;
  // The pin found is used only as a yes or no; RenderStream searches again from the device. The
  // release between the two lookups empties the pointer for its next use as an output argument.
  if (video != nullptr &&
      (builder->FindPin(video, PINDIR_OUTPUT, &PIN_CATEGORY_VBI, nullptr, FALSE, 0, &data) == S_OK ||
       (data.Release(), builder->FindPin(video, PINDIR_OUTPUT, &PIN_CATEGORY_CC, nullptr, FALSE, 0, &data) == S_OK))) {
    // Closed captions are tried first and VBI only if that fails. Neither result changes the
    // answer, since the data is an extra to the file.
    if (builder->RenderStream(&PIN_CATEGORY_CC, nullptr, video, nullptr, sink) != S_OK) {
      builder->RenderStream(&PIN_CATEGORY_VBI, nullptr, video, nullptr, sink);
    }
  }
  return 0;
}

// Needs a preview that is already built: it cuts the link in front of the renderer, puts a Smart
// Tee there and feeds one output to the file and the other back to the same renderer pin. The
// audio is then split the same way. Video errors end the call, while most audio errors leave a
// file with video only.
int PhaseT(const CaptureFileRequest& r, FileKind fileKind, int master) {
  IGraphBuilder* graph = r.graph;
  ICaptureGraphBuilder2* builder = r.builder;

  // T1: the running video preview split by a Smart Tee.
  CComPtr<IBaseFilter> renderer;
  // The filter named "Grabber" is preferred to the renderer, so the split lies in front of it and
  // it goes on receiving the preview.
  if (FAILED(graph->FindFilterByName(L"Grabber", &renderer)) || renderer == nullptr) {
    renderer.Release();
    if (FAILED(graph->FindFilterByName(L"Video Renderer", &renderer))) renderer.Release();
  }
  CComPtr<IBaseFilter> tee;
  CComPtr<IPin> rendererIn;
  if (renderer != nullptr) {
    HRESULT hr = GetConnectedPin(renderer, PINDIR_INPUT, &rendererIn);
    CComPtr<IPin> source;
    if (SUCCEEDED(hr)) hr = rendererIn->ConnectedTo(&source);
    if (source == nullptr) {
      Always("no v src pin");
      // The lookup may succeed and still yield no source pin, so a success code is turned into
      // E_FAIL and never returned as if the work were done.
      return FAILED(hr) ? hr : E_FAIL;
    }
    // Both ends are freed before the tee goes in, because a connected pin cannot take a second
    // connection. rendererIn is kept so that the preview can return to it.
    graph->Disconnect(source);
    graph->Disconnect(rendererIn);
    if (SUCCEEDED(AddFilterByCLSID(graph, L"Smart Tee", CLSID_SmartTee, &tee))) {
      CComPtr<IPin> teeIn = FirstPin(tee, PINDIR_INPUT, false);
      if (teeIn == nullptr || FAILED(graph->Connect(source, teeIn))) Always("cant connect to smartie");
    } else {
      tee.Release();
    }
  }

  // T2: the file and the video branch into it.
  CComPtr<IBaseFilter> sink;
  // Starts as a failure, so a graph without a renderer or tee falls into the error return below
  // without a test of its own.
  HRESULT videoResult = E_FAIL;
  if (fileKind == FileKind::kAvi) {
    CComPtr<IBaseFilter> compressor;
    if (Named(r.videoCompressor)) {
      compressor = AddCompressor(graph, r.videoCompressor, kCompressorVideo, L"Compressor", true);
      if (compressor != nullptr && r.showVideoPages) ShowPropertyPages(compressor);
    }
    if (!OpenSink(builder, MEDIASUBTYPE_Avi, r.path, sink)) return kCaptureFileFailed;
    SetAviOptions(sink, true, master, true);
    if (tee != nullptr) videoResult = builder->RenderStream(nullptr, &MEDIATYPE_Video, tee, compressor, sink);
    if (SUCCEEDED(videoResult)) {
      CComPtr<IPin> out = FirstPin(tee, PINDIR_OUTPUT, false);
      if (out != nullptr) graph->Connect(out, rendererIn);
    }
  } else {
    if (!OpenSink(builder, MEDIASUBTYPE_Asf, r.path, sink)) return kCaptureFileFailed;
    // The answer is not used here: unlike PhaseA, this phase renders both streams whatever the
    // profile names.
    ConfigureWriter(sink, r);
    if (tee != nullptr) videoResult = builder->RenderStream(nullptr, &MEDIATYPE_Video, tee, nullptr, sink);
  }
  // Stricter than the test in the AVI branch: a success code other than S_OK reconnects the
  // preview there but still ends the call here.
  if (videoResult != S_OK) {
    Always("Cannot compress video stream ");
    return E_FAIL;
  }
  // T3: the preview again (after the AVI branch there is no free output left).
  CComPtr<IPin> teeOut = FirstPin(tee, PINDIR_OUTPUT, false);
  if (teeOut != nullptr && rendererIn != nullptr) graph->Connect(teeOut, rendererIn);

  // T4: the audio source, taken off its renderer.
  CComPtr<IBaseFilter> audioRenderer;
  // This renderer is the sign that sound is being played. Without it the file gets video only,
  // even when an audio device was handed in.
  if (FAILED(graph->FindFilterByName(L"Default DirectSound Device", &audioRenderer)) || audioRenderer == nullptr) {
    return 0;
  }
  CComPtr<IPin> audioSource;
  // Two sources: a separate device is cleared and offers its output again, while sound that comes
  // from elsewhere is picked up at the pin that fed the renderer. That renderer is then removed,
  // and a new one comes with the audio preview below.
  if (r.audioDevice != nullptr) {
    RemoveDownstream(graph, r.audioDevice, r.audioDevice, 1);
    audioSource = FirstPin(r.audioDevice, PINDIR_OUTPUT, false);
  } else {
    CComPtr<IPin> in;
    HRESULT hr = GetConnectedPin(audioRenderer, PINDIR_INPUT, &in);
    if (SUCCEEDED(hr)) hr = in->ConnectedTo(&audioSource);
    if (audioSource == nullptr) {
      Always("no a src pin");
      return FAILED(hr) ? hr : E_FAIL;
    }
    graph->Disconnect(audioSource);
    graph->Disconnect(in);
    graph->RemoveFilter(audioRenderer);
  }

  // T5, T6: an audio tee into the file and back to a renderer.
  CComPtr<IBaseFilter> audioTee;
  if (FAILED(AddFilterByCLSID(graph, L"Audio Smart Tee", CLSID_SmartTee, &audioTee))) audioTee.Release();
  CComPtr<IPin> audioTeeIn = FirstPin(audioTee, PINDIR_INPUT, false);
  // Only logged; the render call below then decides whether there is sound in the file.
  if (audioSource == nullptr || audioTeeIn == nullptr || FAILED(graph->Connect(audioSource, audioTeeIn))) {
    DebugLine("cant connect to audio smartie");
  }
  CComPtr<IBaseFilter> compressor;
  if (Named(r.audioCompressor)) {
    compressor = AddCompressor(graph, r.audioCompressor, kCompressorAudio, L"AudioCompressor", true);
    if (compressor != nullptr && r.audioFormat == -2) ShowPropertyPages(compressor);
  }
  const HRESULT audioResult =
      audioTee != nullptr ? builder->RenderStream(nullptr, nullptr, audioTee, compressor, sink) : E_FAIL;
  if (FAILED(audioResult)) {
    DebugLine("Cant render audio capture");
  } else if (r.preview && fileKind != FileKind::kWindowsMedia) {
    CComPtr<IPin> out = FirstPin(audioTee, PINDIR_OUTPUT, false);
    if (out == nullptr || FAILED(graph->Render(out))) DebugLine("Cannot render audio preview");
  }
  // T7: the compressor's format.
  if (audioResult == S_OK) ApplyAudioFormat(graph, compressor, r.audioFormat, true);
  return 0;
}

}  // namespace

int RefuseCaptureFile(int mode, const WCHAR* path, bool videoDevice) {
  if (path == nullptr) return kCaptureNullPath;
  // In split-preview mode an audio-only name is not recognised as such, so one that matches no
  // other kind answers E_FAIL and not -402, even with a video device.
  const FileKind fileKind = Classify(path, CaptureType(mode) == kCaptureSplitPreview);
  if (fileKind == FileKind::kUnsupported) {
    AlwaysPrint("unsupported file type!\n");
    return E_FAIL;
  }
  if (fileKind == FileKind::kAudioOnly && videoDevice) return kCaptureAudioOnlyWithVideo;
  return 0;
}

int SetCaptureFile(const CaptureFileRequest& r) {
  if (r.path == nullptr) return kCaptureNullPath;
  if (r.graph == nullptr || r.builder == nullptr) return E_FAIL;
  // Mode 0x00030002 splits into type 2, which leads to PhaseT, and a high half of 3, which means
  // no master stream.
  const int type = CaptureType(r.mode);
  const int master = CaptureMasterStream(r.mode);
  DebugLineInt("setting capture file, type: %i", type);
  DebugLineInt("masterstream: %i", master);
  const bool isDV = IsDVDevice(r.videoDevice);
  // The name is judged before anything is torn down, so a refused name keeps the preview.
  const int refused = RefuseCaptureFile(r.mode, r.path, r.videoDevice != nullptr);
  if (refused != 0) return refused;
  const FileKind fileKind = Classify(r.path, type == kCaptureSplitPreview);
  if (type == kCaptureSplitPreview) return PhaseT(r, fileKind, master);
  return PhaseA(r, fileKind, isDV, master);
}

// Rebuilds the graph around the file and leaves it ready with the capture stream held. The order
// matters: stop, rebuild, link the new remappers, set up the video output, hold the capture stream
// and only then run.
int CDSCapture::setCapFile(int mode, const WCHAR* path, const WCHAR* videoCompressor, int videoFormat,
                           const WCHAR* audioCompressor, int audioFormat, bool preview) {
  // A name the capture refuses leaves the running preview alone.
  const int refused = RefuseCaptureFile(mode, path, videoDevice != nullptr);
  if (refused < 0) return refused;
  // Filters cannot be reconnected while the graph runs, and everything below changes connections.
  if (mediaControl != nullptr) mediaControl->Stop();
  if (videoDevice != nullptr) findDroppedFramesInterface();
  DebugLine("setting up file capture");
  CaptureFileRequest request;
  request.mode = mode;
  request.path = path;
  request.builder = captureBuilder;
  request.graph = graphBuilder;
  request.videoDevice = videoDevice;
  request.deviceAudio = renderDeviceAudio;
  // The text is filled by addVideoDevice once a pin of that name was found. An empty text compares
  // below "none", so PhaseA then builds no tee behind a preferred pin.
  request.preferredPin = desiredVideoPinName[0] != 0 ? desiredVideoPinName : L"";
  request.formatIndex = captureFormatIndex;
  request.audioDevice = audioDevice;
  request.videoCompressor = videoCompressor;
  // -2 is the one value of videoFormat that has a meaning here; the capability index comes from
  // captureFormatIndex, set when the device was added.
  request.showVideoPages = videoFormat == -2;
  request.audioCompressor = audioCompressor;
  request.audioFormat = audioFormat;
  request.preview = preview;
  const int r = SetCaptureFile(request);
  if (r < 0) return r;
  // Remembered for addVideoDevice, which inserts the VMR again only while this is set.
  captureFileSet = true;
  linkTimeRemappers();
  if (preview && mode != stopMode && r == 0 && videoDevice != nullptr) {
    // The VMR goes in before the output is set up, the same order addVideoDevice keeps, so that
    // the set-up meets the final renderer.
    if (vmr9Mode) insertVMR();
    setupVideoOutput();
  }
  if (mode == stopMode) {
    if (mediaControl != nullptr) mediaControl->Stop();
    return r;
  }
  // Held: the preview runs and nothing reaches the file until Java toggles recording.
  REFERENCE_TIME start = kMaxTime;
  // A start time that never comes holds the capture pins while the preview runs. The call fails
  // when the filters offer no stream control, and toggleRecording then has to play or pause the
  // whole graph instead.
  captureStreamControl =
      SUCCEEDED(captureBuilder->ControlStream(&PIN_CATEGORY_CAPTURE, nullptr, nullptr, &start, nullptr, 0, 0));
  if (captureStreamControl) {
    // Held means not recording, whatever an earlier file's toggles left: the record state
    // says so, and the toggle stands as on a new graph, so that its next turn starts.
    recording = false;
    recordStopTime = 0;
  }
  ensureControlInterfaces();
  if (mediaControl != nullptr) {
    // Without stream control a running graph would write to the file at once, so it is only paused
    // until the toggle plays it.
    if (captureStreamControl) {
      mediaControl->Run();
    } else {
      mediaControl->Pause();
    }
  }
  return r;
}

HRESULT CDSCapture::findDroppedFramesInterface() {
  if (videoDevice == nullptr) return E_FAIL;
  // Emptied first, so that after a failed search getDroppedFrames answers -1 and not the counts of
  // an earlier device.
  droppedFrames.Release();
  const GUID* type = IsDVDevice(videoDevice) ? &MEDIATYPE_Interleaved : &MEDIATYPE_Video;
  return captureBuilder->FindInterface(&PIN_CATEGORY_CAPTURE, type, videoDevice, IID_IAMDroppedFrames,
                                       reinterpret_cast<void**>(&droppedFrames));
}

// Finds the two remappers in the rebuilt graph and makes each the other's partner. Both are
// needed: if one is missing or lacks the interface, videoSync and audioSync stay null and the
// remappers work unlinked.
HRESULT CDSCapture::linkTimeRemappers() {
  audioRemapper.Release();
  videoRemapper.Release();
  // These are uncounted pointers into the filters released above, so they have to be cleared
  // whenever the remappers are let go, as addDeviceToGraph and closeSubclassInstance also do.
  videoSync = audioSync = nullptr;
  if (FAILED(graphBuilder->FindFilterByName(L"zel_AudioTimeRemapper", &audioRemapper)) || audioRemapper == nullptr) {
    audioRemapper.Release();
    return E_FAIL;
  }
  if (FAILED(graphBuilder->FindFilterByName(L"zel_TimeRemapper", &videoRemapper)) || videoRemapper == nullptr) {
    videoRemapper.Release();
    return E_FAIL;
  }
  I_RemapSync* audio = nullptr;
  I_RemapSync* video = nullptr;
  audioRemapper->QueryInterface(IID_I_RemapSync, reinterpret_cast<void**>(&audio));
  videoRemapper->QueryInterface(IID_I_RemapSync, reinterpret_cast<void**>(&video));
  // The filters above keep the two faces alive; the members hold them uncounted.
  if (audio != nullptr) audio->Release();
  if (video != nullptr) video->Release();
  if (audio == nullptr || video == nullptr) return S_OK;
  audioSync = audio;
  videoSync = video;
  videoSync->SetPartner(audioSync);
  audioSync->SetPartner(videoSync);
  return S_OK;
}

int CDSCapture::toggleRecording() {
  // Without stream control, recording is the same as playing: the toggle switches the whole graph,
  // and the record state follows the play state that results.
  if (!captureStreamControl || captureBuilder == nullptr) {
    play(playState == kRunning ? 0.0f : 1.0f);
    recording = playState == kRunning;
  } else {
    // The two times are always opposites. From a stop time of 0 the first toggle gives stop =
    // kMaxTime and start = 0, so recording begins at once and has no end; the next gives stop = 0
    // and start = kMaxTime, which holds the stream again.
    recordStopTime = recordStopTime == kMaxTime ? 0 : kMaxTime;
    recordStartTime = recordStopTime == kMaxTime ? 0 : kMaxTime;
    REFERENCE_TIME start = recordStartTime;
    REFERENCE_TIME stop = recordStopTime;
    captureBuilder->ControlStream(&PIN_CATEGORY_CAPTURE, nullptr, nullptr, &start, &stop, 0, 0);
    recording = recordStopTime == kMaxTime;
  }
  return recording ? 1 : 0;
}

LONGLONG CDSCapture::getDroppedFrames() {
  if (droppedFrames == nullptr) return -1;
  LONG dropped = 0;
  LONG notDropped = 0;
  droppedFrames->GetNumDropped(&dropped);
  droppedFrames->GetNumNotDropped(&notDropped);
  // With 3 frames dropped and 100 delivered the result is 100 * 65536 + 3 = 6553603.
  return PackDroppedFrames(dropped, notDropped);
}

extern "C" {

JNIEXPORT jint JNICALL Java_de_tavrino_zel_DSCapture_setCapFile(JNIEnv* env, jobject, jlong handle, jint mode,
                                                               jstring path, jobject videoInfo, jobject audioInfo,
                                                               jboolean preview) {
  auto* capture = HandleTo<CDSCapture>(handle);
  if (capture == nullptr) return -1;
  if (path == nullptr) return kCaptureNullPath;
  std::wstring target;
  // A longer path would be cut to another file's name: refused before the graph is touched.
  if (!JStringToWideString(env, path, &target) || target.size() >= static_cast<size_t>(kJavaPathChars)) {
    return kCaptureFileFailed;
  }
  const FilterInfoFields video = ReadFilterInfo(env, videoInfo);
  const FilterInfoFields audio = ReadFilterInfo(env, audioInfo);
  // "WMProfile" carries the profile's text in its path, used where the name would be.
  const std::wstring& videoName = video.name == L"WMProfile" ? video.path : video.name;
  // The request carries bare pointers into these strings, which live until this native returns.
  const int r = capture->setCapFile(mode, target.c_str(), videoName.c_str(), video.preferredFormat,
                                    audio.name.c_str(), audio.preferredFormat, preview == JNI_TRUE);
  // The rebuild may have brought a new audio renderer with its own volume, so the locked one is
  // applied again, also after a failure.
  capture->applyLockedVolume();
  return r;
}

JNIEXPORT jlong JNICALL Java_de_tavrino_zel_DSCapture_getDroppedFrames(JNIEnv*, jobject, jlong handle) {
  auto* capture = HandleTo<CDSCapture>(handle);
  if (capture == nullptr) return -1;
  return capture->getDroppedFrames();
}

}  // extern "C"
