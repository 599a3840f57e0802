// dv_pipelines.cpp — the DV graph's file pipelines: camera to file, tape to file (one
// interleaved stream, or separate video and audio), and file to tape. Each rebuilds what hangs
// below the DV device with the graph's capture graph builder; the recording pipelines hold the
// capture stream until Java starts it with the recording toggle.
//
// Process-wide state (the multiplexer or writer of the last pipeline and the AVI master
// stream) is written by the Java thread that builds a pipeline; any DV graph may build the
// next one, which starts by clearing it.
#include <dshowasf.h>
#include <wmsdk.h>

#include <climits>
#include <cwchar>
#include <string>

#include "graph/asf_profile.h"
#include "graph/debug.h"
#include "graph/filter_binding.h"
#include "graph/media_kinds.h"
#include "graph/pin_lookup.h"
#include "graph/property_pages.h"
#include "kinds/dvcam/dv_device_ops.h"
#include "kinds/dvcam/dvcam.h"

namespace {

// Filled by SetOutput and then used as the sink of the recording links, so SetOutput must succeed
// before a RenderStream call names it. The reference outlives the call that built the pipeline,
// until a later one releases it.
ATL::CComPtr<IBaseFilter> dvMultiplexer;
ATL::CComPtr<IFileSinkFilter> dvFileWriter;
// -1 means that no stream has been chosen. Stream numbers count from zero, so 1 is the second
// stream, the audio that is rendered after the video.
int aviMasterStream = -1;

enum class FileKind { kAvi, kWindowsMedia, kUnsupported };

// The AVI test goes first and looks for a lowercase ".avi" anywhere in the path, so "clip.avi" and
// "a.avi.wmv" both give kAvi. What it does not match is left to IsWindowsMediaFile.
FileKind KindOfPath(const WCHAR* path) {
  if (wcsstr(path, L".avi") != nullptr) return FileKind::kAvi;
  if (IsWindowsMediaFile(path)) return FileKind::kWindowsMedia;
  return FileKind::kUnsupported;
}

// Messages of the compressor step are printed always or as debug lines, as the pipeline asks.
void Say(bool always, const char* text) {
  if (always) {
    AlwaysPrint(text);
  } else {
    DebugLine(text);
  }
}

// The named video compressor bound and added under its name (pages opened when asked); a null
// filter and S_OK for "none".
HRESULT AddCompressor(IGraphBuilder* graph, const WCHAR* name, bool showPages, bool alwaysSay,
                      IBaseFilter** compressor) {
  // *compressor is left untouched here, so callers pass a fresh, null CComPtr. That null then goes
  // to RenderStream as the intermediate filter, which means no filter is asked for in between.
  if (!IsNotNone(name)) return S_OK;
  ATL::CComPtr<IBaseFilter> bound;
  if (FAILED(BindCompressorByName(name, kDeviceVideo, &bound)) || bound == nullptr) {
    Say(alwaysSay, "compressor not found!");
    return E_FAIL;
  }
  // RenderStream can use an intermediate filter only if it is already in the graph, so the
  // compressor is added here, before the pipeline makes its links.
  if (FAILED(graph->AddFilter(bound, name))) {
    Say(alwaysSay, "can't insert this compressor !");
    return E_FAIL;
  }
  // The pages come before any link is made, so the settings chosen are in place when the pins
  // agree on a format.
  if (showPages) ShowPropertyPages(bound);
  *compressor = bound.Detach();
  return S_OK;
}

// The type GUID decides what the builder creates: for AVI a multiplexer linked to a file writer,
// for ASF a single writer filter that does both jobs. Either way dvMultiplexer is the filter the
// streams are rendered into.
HRESULT SetOutput(ICaptureGraphBuilder2* builder, const GUID& type, const WCHAR* path) {
  // Both must be null before their addresses are taken: CComPtr asserts on that in debug builds,
  // and an old pointer written over would leak its reference.
  dvMultiplexer.Release();
  dvFileWriter.Release();
  HRESULT hr = builder->SetOutputFileName(&type, path, &dvMultiplexer, &dvFileWriter);
  if (FAILED(hr)) DebugLine("SetOutputFileName failed.");
  return hr;
}

// Works on the multiplexer that SetOutput made, hence the null test for a call without one. The
// compatibility index is optional and its failure is only logged; a missing interface or a refused
// interleaving mode is returned to the caller.
HRESULT ConfigureAviMux(IBaseFilter* multiplexer, InterleavingMode mode) {
  if (multiplexer == nullptr) return E_POINTER;
  ATL::CComPtr<IConfigAviMux> config;
  HRESULT hr = multiplexer->QueryInterface(IID_IConfigAviMux, reinterpret_cast<void**>(&config));
  if (FAILED(hr) || config == nullptr) {
    DebugLine("ConfigAviMux failed.");
    return FAILED(hr) ? hr : E_NOINTERFACE;
  }
  if (aviMasterStream >= 0) config->SetMasterStream(aviMasterStream);
  // Asks for the AVI 1.0 index beside the newer one, so that readers which know only the old index
  // can still seek in the file.
  if (FAILED(config->SetOutputCompatibilityIndex(TRUE))) DebugLine("SetOutputCompatibilityIndex failed.");
  ATL::CComPtr<IConfigInterleaving> interleaving;
  hr = multiplexer->QueryInterface(IID_IConfigInterleaving, reinterpret_cast<void**>(&interleaving));
  if (FAILED(hr)) return hr;
  return interleaving->put_Mode(mode);
}

// The ASF writer set up from profile text (or its pages shown); which streams the profile
// wants.
HRESULT ConfigureAsfWriter(const WCHAR* profile, bool showPages, bool* video, bool* audio) {
  *video = *audio = true;
  // With the pages the user picks the profile, and its text is not searched: both streams stay
  // wanted.
  if (showPages) return ShowPropertyPages(dvMultiplexer);
  // With "none" the writer keeps the profile it has, and both flags stay true.
  if (!IsNotNone(profile)) return S_OK;
  ATL::CComPtr<IConfigAsfWriter> config;
  HRESULT hr = dvMultiplexer->QueryInterface(IID_IConfigAsfWriter, reinterpret_cast<void**>(&config));
  if (SUCCEEDED(hr)) hr = ConfigureAsfWriterFromProfile(config, profile);
  *video = wcsstr(profile, L"videoinfoheader") != nullptr;
  *audio = wcsstr(profile, L"waveformatex") != nullptr;
  // The flags come from the profile's text even when applying it failed, and the pipelines go by
  // the flags, not by this result. A text with "waveformatex" but no "videoinfoheader" gives video
  // false and audio true, so no video link is tried.
  return hr;
}

// Null on failure, which callers may pass on: RenderSplitterAudio turns it into E_POINTER. The
// splitter is added unconnected; connecting the stream later is what draws it in, since the graph
// tries filters it already holds before it looks for registered ones.
ATL::CComPtr<IBaseFilter> AddDVSplitter(IGraphBuilder* graph) {
  ATL::CComPtr<IBaseFilter> splitter;
  if (FAILED(CoCreateInstance(CLSID_DVSplitter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              reinterpret_cast<void**>(&splitter)))) {
    DebugLine("create DVSplitter failed.");
    return nullptr;
  }
  if (FAILED(graph->AddFilter(splitter, L"DV Splitter"))) {
    DebugLine("AddFilter failed.");
    return nullptr;
  }
  return splitter;
}

// The DV splitter's audio into the file: the master stream is then the audio.
HRESULT RenderSplitterAudio(ICaptureGraphBuilder2* builder, IBaseFilter* splitter) {
  // No category or media type is given, so the builder takes a free output pin of the splitter.
  // The video must have been rendered first: its pin is then in use and the audio pin is the one
  // left.
  HRESULT hr = splitter == nullptr ? E_POINTER : builder->RenderStream(nullptr, nullptr, splitter, nullptr, dvMultiplexer);
  if (FAILED(hr)) {
    DebugLine("failed to render audiostream.");
  } else {
    aviMasterStream = 1;
  }
  return hr;
}

// The compressorOrProfile argument is a compressor name for an AVI path and profile text (or
// "none") for a Windows Media path. The caller has already cleared what hung below the device and
// reset aviMasterStream.
HRESULT CaptureCameraToAvi(IGraphBuilder* graph, ICaptureGraphBuilder2* builder, IBaseFilter* device, const WCHAR* path,
                           const WCHAR* compressorOrProfile, bool showPages, bool audio) {
  HRESULT hr = E_FAIL;
  const FileKind kind = KindOfPath(path);
  if (kind == FileKind::kAvi) {
    ATL::CComPtr<IBaseFilter> compressor;
    if (FAILED(AddCompressor(graph, compressorOrProfile, showPages, true, &compressor))) return E_FAIL;
    if (FAILED(hr = SetOutput(builder, MEDIASUBTYPE_Avi, path))) return hr;
    hr = builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved, device, compressor, dvMultiplexer);
    if (FAILED(hr)) DebugLine("Failed to render videostream.");
    // Without a compressor the sound travels inside the interleaved stream and needs no link of
    // its own. A compressor takes the video alone, so the audio must go from the splitter to the
    // multiplexer separately.
    if (compressor != nullptr && audio) {
      ATL::CComPtr<IBaseFilter> splitter;
      ATL::CComPtr<IPin> out, in;
      // This branch adds no splitter itself. It looks for the one that connecting interleaved DV
      // to the compressor brings into the graph, whose video output is then taken and whose audio
      // output is free.
      if (FAILED(graph->FindFilterByName(L"DV Splitter", &splitter)) || splitter == nullptr ||
          FAILED(GetUnconnectedPin(splitter, PINDIR_OUTPUT, &out))) {
        DebugLine("no audiostream.");
      } else if (FAILED(GetUnconnectedPin(dvMultiplexer, PINDIR_INPUT, &in))) {
        DebugLine("no mux in.");
      } else if (FAILED(graph->Connect(out, in))) {
        DebugLine("failed to render audiostream.");
      }
    }
    hr = ConfigureAviMux(dvMultiplexer, INTERLEAVE_NONE);
    if (FAILED(hr)) DebugLine("SetAviOptions failed.");
  } else if (kind == FileKind::kWindowsMedia) {
    ATL::CComPtr<IBaseFilter> splitter = AddDVSplitter(graph);
    if (FAILED(hr = SetOutput(builder, MEDIASUBTYPE_Asf, path))) return hr;
    bool video = true, withAudio = true;
    // Must come before the links: the writer's input pins follow its profile, one for each stream
    // in it.
    ConfigureAsfWriter(compressorOrProfile, showPages, &video, &withAudio);
    if (video) {
      hr = builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved, device, nullptr, dvMultiplexer);
      if (FAILED(hr)) DebugLine("Failed to render videostream.");
    }
    // The profile decides; the Java audio flag plays no part here.
    if (withAudio) hr = RenderSplitterAudio(builder, splitter);
  } else {
    DebugLine("unsupported file type\n");
    return E_FAIL;
  }
  // Comes last because it splices a filter into a link that must already exist. Its result is not
  // needed: when it cannot make the new links it puts the direct one back.
  AddDVTimeRemapper(builder, graph, device);
  return hr;
}

HRESULT CaptureDVToFile(IGraphBuilder* graph, ICaptureGraphBuilder2* builder, IBaseFilter* device, const WCHAR* path,
                        const WCHAR* compressorOrProfile, bool showPages, bool audio) {
  // Cleared before anything can fail, so an early return leaves null here and not the multiplexer
  // of the previous pipeline.
  dvMultiplexer.Release();
  dvFileWriter.Release();
  aviMasterStream = -1;
  bool video = true, withAudio = true;
  ATL::CComPtr<IBaseFilter> compressor;
  const FileKind kind = KindOfPath(path);
  HRESULT hr = E_FAIL;
  if (kind == FileKind::kAvi) {
    if (FAILED(AddCompressor(graph, compressorOrProfile, showPages, true, &compressor))) return E_FAIL;
    if (FAILED(hr = SetOutput(builder, MEDIASUBTYPE_Avi, path))) return hr;
    if (FAILED(ConfigureAviMux(dvMultiplexer, INTERLEAVE_NONE))) DebugLine("SetAviOptions failed.");
  } else if (kind == FileKind::kWindowsMedia) {
    if (FAILED(hr = SetOutput(builder, MEDIASUBTYPE_Asf, path))) return hr;
    ConfigureAsfWriter(compressorOrProfile, showPages, &video, &withAudio);
  } else {
    DebugLine("unsupported file type\n");
    return E_FAIL;
  }
  if (video) {
    // The compressor is still null for Windows Media, where the writer does its own encoding; only
    // the AVI branch fills it.
    hr = builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved, device, compressor, dvMultiplexer);
    if (FAILED(hr)) DebugLine("RenderStream() failed.");
  }
  // The audio of a separate stream comes from the filter the tee's capture pin feeds.
  ATL::CComPtr<IBaseFilter> tee;
  // The capture graph builder inserts a Smart Tee under this name when one output pin of the
  // device has to serve both capture and preview. Following its "Capture" pin leads to the filter
  // that received the video.
  hr = graph->FindFilterByName(L"Smart Tee", &tee);
  if (SUCCEEDED(hr) && tee != nullptr && audio && withAudio) {
    ATL::CComPtr<IPin> capture, peer;
    PIN_INFO info = {};
    if (SUCCEEDED(tee->FindPin(L"Capture", &capture)) && SUCCEEDED(capture->ConnectedTo(&peer)) &&
        SUCCEEDED(peer->QueryPinInfo(&info)) && info.pFilter != nullptr) {
      ATL::CComPtr<IBaseFilter> next;
      // QueryPinInfo hands out pFilter with a reference already counted. Attach takes that
      // reference over without adding another, so it is released once, at the end of the block.
      next.Attach(info.pFilter);
      hr = builder->RenderStream(nullptr, nullptr, next, nullptr, dvMultiplexer);
      if (SUCCEEDED(hr)) {
        aviMasterStream = 1;
      } else {
        AlwaysPrint("no splitter");
      }
    }
  }
  AddDVTimeRemapper(builder, graph, device);
  return hr;
}

// The kind of file is settled before anything is added, so an unsupported path leaves no stray
// splitter in the graph.
HRESULT CaptureDVToFileSplit(IGraphBuilder* graph, ICaptureGraphBuilder2* builder, IBaseFilter* device, const WCHAR* path,
                             const WCHAR* compressorOrProfile, bool showPages, bool audio) {
  dvMultiplexer.Release();
  dvFileWriter.Release();
  aviMasterStream = -1;
  const FileKind kind = KindOfPath(path);
  if (kind == FileKind::kUnsupported) {
    DebugLine("unsupported file type\n");
    return E_FAIL;
  }
  ATL::CComPtr<IBaseFilter> splitter = AddDVSplitter(graph);
  HRESULT hr = E_FAIL;
  bool withAudio = true;
  if (kind == FileKind::kAvi) {
    if (FAILED(hr = SetOutput(builder, MEDIASUBTYPE_Avi, path))) return hr;
    ATL::CComPtr<IBaseFilter> compressor;
    // The result is not checked: a compressor that cannot be bound or added leaves the pointer
    // null, and the splitter takes its place in the stream below. CaptureDVToFile, in contrast,
    // gives up in that case.
    AddCompressor(graph, compressorOrProfile, showPages, false, &compressor);
    if (FAILED(ConfigureAviMux(dvMultiplexer, INTERLEAVE_NONE))) DebugLine("SetAviOptions failed.");
    // The AVI Mux takes the interleaved stream as it is, so without a compressor the splitter
    // is put in the stream by name: else it would stay aside and no separate audio could come.
    IBaseFilter* through = compressor != nullptr ? compressor.p : splitter.p;
    hr = builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved, device, through, dvMultiplexer);
    if (FAILED(hr)) {
      DebugLine("Failed to render videostream.");
      // For AVI a failed video link ends the pipeline before the audio is tried. In the Windows
      // Media branch it is only logged, and the audio still gets its turn.
      return hr;
    }
  } else {
    if (FAILED(hr = SetOutput(builder, MEDIASUBTYPE_Asf, path))) return hr;
    bool video = true;
    ConfigureAsfWriter(compressorOrProfile, showPages, &video, &withAudio);
    if (video) {
      hr = builder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved, device, nullptr, dvMultiplexer);
      if (FAILED(hr)) DebugLine("Failed to render videostream.");
    }
  }
  // Both the caller's flag and the profile must want sound. With audio true but a profile without
  // "waveformatex", no audio link is made. AVI leaves withAudio true, so there the flag alone
  // decides.
  if (audio && withAudio) hr = RenderSplitterAudio(builder, splitter);
  AddDVTimeRemapper(builder, graph, device);
  return hr;
}

// Builds source, AVI splitter, infinite tee and device in that order. A failed step is printed and
// the next one still runs, which is why the pointers are tested for null before use. The result is
// that of the last link, from the tee to the device.
HRESULT PlayAviFileToDevice(IGraphBuilder* graph, ICaptureGraphBuilder2* builder, IBaseFilter* device, const WCHAR* path) {
  ATL::CComPtr<IBaseFilter> source, splitter, tee;
  if (FAILED(graph->AddSourceFilter(path, path, &source))) AlwaysPrint("AddSourceFilter failed.");
  if (FAILED(CoCreateInstance(CLSID_AviSplitter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              reinterpret_cast<void**>(&splitter)))) {
    AlwaysPrint(" CoCreate AviSplitter  failed.");
  }
  if (FAILED(CoCreateInstance(CLSID_InfTee, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              reinterpret_cast<void**>(&tee)))) {
    AlwaysPrint(" Create InfTee failed.");
  }
  if (splitter == nullptr || FAILED(graph->AddFilter(splitter, L"AVI Splitter"))) AlwaysPrint(" AddFilter failed.");
  if (source == nullptr || FAILED(builder->RenderStream(nullptr, nullptr, source, nullptr, splitter))) {
    AlwaysPrint(" RenderStream failed.");
  }
  if (tee == nullptr || FAILED(graph->AddFilter(tee, L"Infinite Tee"))) AlwaysPrint(" AddFilter() failed.");
  // Asking for interleaved media picks the stream that carries picture and sound together. A file
  // that holds them as two streams has none to offer here; AddDVMuxer serves such files.
  if (splitter == nullptr || FAILED(builder->RenderStream(nullptr, &MEDIATYPE_Interleaved, splitter, nullptr, tee))) {
    AlwaysPrint(" RenderStream_1() failed.");
  }
  HRESULT hr = tee == nullptr ? E_FAIL : builder->RenderStream(nullptr, nullptr, tee, nullptr, device);
  if (FAILED(hr)) AlwaysPrint("RenderStream_2() failed.");
  return hr;
}

// Joins a file's separate video and audio into the one interleaved stream the device takes. Unlike
// PlayAviFileToDevice it returns at the first filter it cannot create or add.
HRESULT AddDVMuxer(IGraphBuilder* graph, ICaptureGraphBuilder2* builder, IBaseFilter* device, const WCHAR* path) {
  ATL::CComPtr<IBaseFilter> muxer, source;
  HRESULT hr = CoCreateInstance(CLSID_DVMux, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(&muxer));
  if (FAILED(hr)) return hr;
  if (FAILED(hr = graph->AddSourceFilter(path, path, &source))) return hr;
  if (FAILED(hr = graph->AddFilter(muxer, L"DV Muxer"))) return hr;
  // Video, then audio: each call takes the next stream of the file.
  builder->RenderStream(nullptr, nullptr, source, nullptr, muxer);
  // The result is not checked: a file without sound has no second stream to give, and the link
  // from the muxer to the device is tried all the same.
  builder->RenderStream(nullptr, nullptr, source, nullptr, muxer);
  return builder->RenderStream(nullptr, nullptr, muxer, nullptr, device);
}

}  // namespace

// Run after the file links are made and before the graph runs, so that nothing is written until
// the recording toggle. Returns -1 only when a preview was asked for and its video output could
// not be set up.
int CDSDVCam::holdCaptureStream(bool preview) {
  if (preview &&
      FAILED(captureBuilder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Interleaved, dvDevice, nullptr, nullptr))) {
    AlwaysPrint("no preview");
  }
  // A start time of MAXLONGLONG is one the stream does not reach, so the graph can run and show a
  // preview while the capture stream delivers nothing. CDSDVCam::toggleRecording later sends a
  // start without a time.
  REFERENCE_TIME never = MAXLONGLONG;
  // Not every device or graph supports stream control. When it is refused the flag is false, and
  // toggleRecording then plays the whole graph instead.
  captureStreamControl =
      SUCCEEDED(captureBuilder->ControlStream(&PIN_CATEGORY_CAPTURE, nullptr, nullptr, &never, nullptr, 0, 0));
  if (preview) {
    if (vmr9Mode) insertVMR();
    if (FAILED(setupVideoOutput())) return -1;
  }
  return 0;
}

int CDSDVCam::camToFile(const WCHAR* path, const WCHAR* compressor, bool showPages, bool preview, bool audio) {
  if (dvDevice == nullptr) return -1;
  // Stops the graph and removes the former pipeline first, because filters cannot be relinked
  // while the graph runs.
  clearDownstream();
  // No earlier pipeline decides this file or its first toggle.
  aviMasterStream = -1;
  // Zero counts as "not recording", so the first toggle moves to MAXLONGLONG and starts the
  // capture.
  recordStopTime = 0;
  captureStreamControl = false;
  getDeviceType(&deviceType, extDevice);
  if (FAILED(CaptureCameraToAvi(graphBuilder, captureBuilder, dvDevice, path, compressor, showPages, audio))) return -1;
  if (holdCaptureStream(preview) < 0) return -1;
  createControlInterfaces();
  playState = kStopped;
  // Runs only with the capture stream held. Without that control a running graph would write to
  // the file at once, so it stays stopped until the toggle.
  if (captureStreamControl && mediaControl != nullptr) mediaControl->Run();
  dvMode = kDVCameraToFile;
  return modeResult(kDVCameraToFile);
}

int CDSDVCam::tapeToFile(const WCHAR* path, const WCHAR* compressor, bool showPages, bool preview, bool audio, int type) {
  if (dvDevice == nullptr) return -1;
  clearDownstream();
  aviMasterStream = -1;
  recordStopTime = 0;
  captureStreamControl = false;
  // dvTransport reads this mode: outside kDVPreview, winding or stepping the tape does not start
  // the graph.
  dvMode = kDVTapeToFile;
  // Type 1 records picture and sound as one interleaved stream, any other value as separate ones.
  if (type == 1) {
    CaptureDVToFile(graphBuilder, captureBuilder, dvDevice, path, compressor, showPages, audio);
  } else {
    CaptureDVToFileSplit(graphBuilder, captureBuilder, dvDevice, path, compressor, showPages, audio);
  }
  if (holdCaptureStream(preview) < 0) return -1;
  createControlInterfaces();
  playState = kStopped;
  // Read again because the tape may have been changed since set-up. A negative answer is kept, and
  // getTime asks again when it meets one.
  tapeFrameDuration = GetTapeFrameDuration(extTransport);
  if (captureStreamControl && mediaControl != nullptr) mediaControl->Run();
  return modeResult(kDVTapeToFile);
}

int CDSDVCam::writeToTape(const WCHAR* path, int type) {
  if (dvDevice == nullptr) return -1;
  clearDownstream();
  aviMasterStream = -1;
  recordStopTime = 0;
  // There is no capture stream to hold in this direction. With the flag false, toggleRecording
  // plays and pauses the whole graph, which is what sends the file to the device.
  captureStreamControl = false;
  dvMode = kDVFileToTape;
  // Type 1 is for a file with one interleaved stream, any other value for a file with separate
  // video and audio.
  if (type == 1) {
    PlayAviFileToDevice(graphBuilder, captureBuilder, dvDevice, path);
  } else {
    AddDVMuxer(graphBuilder, captureBuilder, dvDevice, path);
  }
  createControlInterfaces();
  return modeResult(kDVFileToTape);
}
