/*
 * Runs a stream buffer between two filter graphs: a capture graph feeds a device, camera, tuner or
 * file into the buffer's sink, and the playback graph reads it back through the buffer's source.
 * buildGraph comes first, then one source setup connects the sink's inputs, then lockProfile fixes
 * the streams, links source to sink, renders the playback side and starts capture. Chosen decoders
 * wait in process-wide slots under sbeGlobalsLock until lockProfile or teardown takes them out.
 * The locked sink and the record control are shared with the recordings under recordLock.
 * closeSubclassInstance ends the recordings and stops capture before it lets the objects go.
 */
#include "kinds/timeshift/stream_buffer_graph.h"

#include <climits>
#include <new>

#include "graph/bda_source_chain.h"
#include "graph/debug.h"
#include "graph/filter_binding.h"
#include "graph/graph_walk.h"
#include "graph/media_kinds.h"
#include "graph/pin_lookup.h"
#include "graph/stream_config.h"
#include "kinds/capture/device_controls.h"

// SetupStreamBufferEnvironment writes the settings under this key and lockProfile reads them back
// from it, so both must use the same path. It lies under HKEY_LOCAL_MACHINE, where an ordinary
// account usually may not write.
const WCHAR kStreamBufferKey[] = L"SOFTWARE\\tavrino\\zel\\StreamBuffer";

// Guards the four globals below, which all graphs of the process share. It is not recursive:
// TakeDecoder and ClearDecoders lock it themselves and must be called without it.
std::mutex sbeGlobalsLock;
// Holds a reference of its own, beside the one in the graph's tunerChain.
CBDASourceChain* sbeTunerChain = nullptr;
// Each decoder slot owns one reference, put there by buildGraph and taken out by TakeDecoder or
// dropped by ClearDecoders.
IBaseFilter* sbeVideoDecoder = nullptr;
IBaseFilter* sbeAudioDecoder = nullptr;
// 260 is MAX_PATH, the bound used by the code that copies names in and out, so the array must not
// become shorter.
WCHAR recordingName[260] = {};

namespace {

// Clearing the pointer makes a repeated call do nothing. Teardown relies on that, because
// releaseStreamBuffer runs from closeSubclassInstance and again from the destructor.
template <class T>
void ReleaseField(T*& p) {
  if (p != nullptr) {
    p->Release();
    p = nullptr;
  }
}

// The process-wide decoder, taken out of its slot when it sits in `graph` (a graph built later
// may have put its own there, which this graph must not connect).
IBaseFilter* TakeDecoder(IBaseFilter** slot, IGraphBuilder* graph) {
  std::lock_guard<std::mutex> hold(sbeGlobalsLock);
  IBaseFilter* decoder = *slot;
  if (decoder == nullptr) return nullptr;
  FILTER_INFO info = {};
  // QueryFilterInfo hands out pGraph with a reference, which has to be released whether or not the
  // graph matches. SameObject is used because two interface pointers to one COM object need not be
  // equal.
  bool ours = SUCCEEDED(decoder->QueryFilterInfo(&info)) && info.pGraph != nullptr && zel_graph::SameObject(info.pGraph, graph);
  if (info.pGraph != nullptr) info.pGraph->Release();
  // A decoder of another graph stays in the slot for that graph to take.
  if (!ours) return nullptr;
  *slot = nullptr;
  return decoder;  // the slot's reference
}

// Drops only the slots' references; a decoder that was added to a graph is still held by that
// graph.
void ClearDecoders() {
  std::lock_guard<std::mutex> hold(sbeGlobalsLock);
  ReleaseField(sbeVideoDecoder);
  ReleaseField(sbeAudioDecoder);
}

// Connects a free output of `upstream` (of `type`, or any with GUID_NULL) to the stream buffer
// sink's next free input, printing the text for what is missing.
HRESULT ConnectToSink(IGraphBuilder* graph, IBaseFilter* upstream, REFGUID type, IBaseFilter* sink,
                      const char* noOutput) {
  CComPtr<IPin> out;
  if (IsEqualGUID(type, GUID_NULL)) {
    GetUnconnectedPin(upstream, PINDIR_OUTPUT, &out);
  } else {
    GetUnconnectedPinByType(upstream, PINDIR_OUTPUT, &out, type, GUID_NULL);
  }
  if (out == nullptr) {
    DebugLine(noOutput);
    return E_FAIL;
  }
  CComPtr<IPin> in;
  // Each call takes the next free input, so the order of the calls decides the order of the
  // buffer's streams.
  if (FAILED(GetUnconnectedPin(sink, PINDIR_INPUT, &in)) || in == nullptr) {
    DebugLine("no sink in.");
    return E_FAIL;
  }
  // Connect may put further filters between the two pins when they share no format.
  HRESULT hr = graph->Connect(out, in);
  if (FAILED(hr)) DebugLine("cant connect.");
  return hr;
}

// Connects the source's output to the decoder and renders the decoder; on failure the decoder
// leaves the graph and the output is rendered as it is.
HRESULT ConnectThroughDecoder(IGraphBuilder* graph, IPin* output, IBaseFilter* decoder, const char* failure) {
  CComPtr<IPin> in;
  HRESULT hr = GetUnconnectedPin(decoder, PINDIR_INPUT, &in);
  if (SUCCEEDED(hr)) hr = graph->Connect(output, in);
  if (SUCCEEDED(hr)) {
    CComPtr<IPin> out;
    hr = GetUnconnectedPin(decoder, PINDIR_OUTPUT, &out);
    if (SUCCEEDED(hr)) hr = graph->Render(out);
  }
  if (FAILED(hr)) {
    DebugLine(failure);
    // Removing the decoder also breaks its connections, so the output is free again for Render.
    // The result is then that of the fallback: success does not prove that the decoder is in use.
    graph->RemoveFilter(decoder);
    hr = graph->Render(output);
  }
  return hr;
}

}  // namespace

// Unpacks three bit fields into offsets from the first constant of each group: bit 0 the video
// standard, bits 1-2 the DV format, bits 3-5 the resolution. For 13 (binary 001 10 1) the offsets
// are 1, 2 and 1. Zero or less answers false and leaves `format` untouched, so the encoder keeps
// its own setting.
bool DVEncoderFormatOf(int dvFlags, int format[3]) {
  if (dvFlags <= 0) return false;
  format[0] = DVENCODERVIDEOFORMAT_NTSC + (dvFlags & 1);
  format[1] = DVENCODERFORMAT_DVSD + ((dvFlags >> 1) & 3);
  format[2] = DVENCODERRESOLUTION_720x480 + ((dvFlags >> 3) & 7);
  return true;
}

// Stores the engine's settings for later graphs. A backingFiles of 8 asks for at least 4 and at
// most 8 files; below one, the stored count stays. The answer is 0 even when a step fails, so only
// the printed lines tell of it.
int SetupStreamBufferEnvironment(const WCHAR* directory, int backingFiles, int durationSeconds) {
  CComPtr<IStreamBufferConfigure> config;
  if (FAILED(config.CoCreateInstance(CLSID_StreamBufferConfig)) || config == nullptr) {
    DebugLine("StreamBuffer: no configuration object");
    return 0;
  }
  HKEY key = nullptr;
  // Opens the key, or creates it when it is not there yet. Without it the configuration object
  // still gets the values, but not under this key.
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kStreamBufferKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    key = nullptr;
    DebugLine("StreamBuffer: cant open the settings key");
  }
  CComQIPtr<IStreamBufferInitialize> init(config);
  // This has to come before the setters, because it tells the configuration object where to keep
  // what they are given.
  if (key != nullptr && init != nullptr) init->SetHKEY(key);
  if (directory != nullptr) config->SetDirectory(directory);
  // A count below one would reach the engine as a huge unsigned maximum.
  if (backingFiles >= 1) config->SetBackingFileCount(static_cast<DWORD>(backingFiles / 2), static_cast<DWORD>(backingFiles));
  // A negative duration is shorter than any minimum, not four billion seconds.
  if (durationSeconds < 0 || FAILED(config->SetBackingFileDuration(static_cast<DWORD>(durationSeconds)))) {
    // A negative duration gets here without the setter being called, so the stored duration stays
    // as it was.
    AlwaysPrint("zu kurz\n");
  }
  // The values are in the key now; the object goes before the key it uses.
  init.Release();
  config.Release();
  if (key != nullptr) RegCloseKey(key);
  return 0;
}

CDSStreamBufferGraph::CDSStreamBufferGraph() {
  kind = kGraphStreamBuffer;
  self = this;
}

CDSStreamBufferGraph::~CDSStreamBufferGraph() {
  // A graph deleted without teardown still ends its recordings before their control goes.
  endRecordings();
  // After a regular teardown the fields are already null and this does nothing.
  releaseStreamBuffer();
  allControls.clear();
  // This is the graph's own reference. closeSubclassInstance calls the chain's release(), a
  // different method from Release(), and leaves this reference for the destructor.
  if (tunerChain != nullptr) tunerChain->Release();
  tunerChain = nullptr;
}

// The list owns the controls and the caller gets a plain pointer. Adding more controls moves only
// the owning pointers, so earlier addresses hold until allControls is cleared.
CCaptureDeviceControls* CDSStreamBufferGraph::newControls(int controlsKind, IBaseFilter* device) {
  allControls.push_back(std::make_unique<CCaptureDeviceControls>(controlsKind, device));
  return allControls.back().get();
}

// ---- Graph build ----

HRESULT CDSStreamBufferGraph::buildGraph(int flags, const WCHAR* videoDecoder, const WCHAR* audioDecoder) {
  // Whatever an earlier build left in the process-wide slots is not this graph's.
  ClearDecoders();
  setRenderFlags(flags);
  if (graphBuilder == nullptr) return E_POINTER;
  // One build per graph: a second would leave the first one's sink and source behind.
  if (sinkGraph != nullptr) return E_UNEXPECTED;
  // Once this succeeds, a later error returns with the objects made so far still in their fields.
  // releaseStreamBuffer frees them; a second buildGraph on this object answers E_UNEXPECTED
  // because sinkGraph is set.
  HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&sinkGraph));
  if (FAILED(hr)) return hr;
  hr = CoCreateInstance(CLSID_StreamBufferSink, nullptr, CLSCTX_INPROC_SERVER, IID_IStreamBufferSink,
                        reinterpret_cast<void**>(&sbeSink));
  if (SUCCEEDED(hr)) hr = sbeSink->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&sbeSinkFilter));
  if (SUCCEEDED(hr)) hr = sinkGraph->AddFilter(sbeSinkFilter, L"SBESink");
  if (FAILED(hr)) return hr;
  // The source goes into the playback graph, not beside the sink, so capture can be started and
  // stopped on its own.
  hr = CoCreateInstance(CLSID_StreamBufferSource, nullptr, CLSCTX_INPROC_SERVER, IID_IStreamBufferSource,
                        reinterpret_cast<void**>(&sbeSource));
  if (SUCCEEDED(hr)) hr = sbeSource->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&sbeSourceFilter));
  if (SUCCEEDED(hr)) hr = graphBuilder->AddFilter(sbeSourceFilter, L"SBESource");
  if (FAILED(hr)) return hr;

  if (IsNotNone(videoDecoder)) {
    IBaseFilter* decoder = nullptr;
    BindCategoryFilter(&decoder, videoDecoder, CLSID_LegacyAmFilterCategory);
    // The decoder joins the playback graph now but is connected only in lockProfile. Being in this
    // graph is also how TakeDecoder recognises it later.
    if (decoder != nullptr && SUCCEEDED(graphBuilder->AddFilter(decoder, videoDecoder))) {
      std::lock_guard<std::mutex> hold(sbeGlobalsLock);
      ReleaseField(sbeVideoDecoder);
      // The local reference moves into the slot, so there is no AddRef here and no release in this
      // branch.
      sbeVideoDecoder = decoder;
    } else {
      // A decoder that cannot be had does not fail the build; connectDecoders then lets the graph
      // manager choose one.
      DebugLine("StreamBuffer: no video decoder of that name");
      ReleaseField(decoder);
    }
  }
  if (IsNotNone(audioDecoder)) {
    IBaseFilter* decoder = nullptr;
    // The audio decoder is looked for among the filters that accept MPEG-2 audio, not in a whole
    // category as the video decoder is.
    if (SUCCEEDED(FindMatchingFilter(&decoder, MEDIATYPE_Audio, MEDIASUBTYPE_MPEG2_AUDIO, 0, audioDecoder)) &&
        decoder != nullptr && SUCCEEDED(graphBuilder->AddFilter(decoder, audioDecoder))) {
      std::lock_guard<std::mutex> hold(sbeGlobalsLock);
      ReleaseField(sbeAudioDecoder);
      sbeAudioDecoder = decoder;
    } else {
      ReleaseField(decoder);
    }
  }
  return S_OK;
}

// Callers compare the answer with S_OK instead of using FAILED, so each of the special result
// codes stops them whatever its sign.
HRESULT CDSStreamBufferGraph::addCaptureDevice(const WCHAR* path) {
  if (sinkGraph == nullptr || sbeSinkFilter == nullptr || path == nullptr) return E_UNEXPECTED;
  ReleaseField(captureDevice);
  GetDevice(kDeviceVideo, path, &captureDevice);
  if (captureDevice == nullptr) return resultStreamBufferFailed;
  if (FAILED(sinkGraph->AddFilter(captureDevice, path))) {
    ReleaseField(captureDevice);
    return resultJavaSourceFailed;
  }
  // The address of the controls is what getNativeDevicePointer hands out as the source;
  // allControls keeps the object alive.
  sourceObject = reinterpret_cast<INT_PTR>(newControls(0, captureDevice));
  return S_OK;
}

HRESULT CDSStreamBufferGraph::setupDeviceSource(const WCHAR* path, int dvFlags) {
  HRESULT hr = addCaptureDevice(path);
  if (hr != S_OK) return hr;
  // The order of the tests matters: a device offering MPEG-2 goes into the buffer without
  // re-encoding, a DV device needs only splitting, and what is left is encoded.
  if (SUCCEEDED(FilterOffersMpeg2(captureDevice))) return connectMpeg2Device();
  if (IsDVDevice(captureDevice)) return connectDvDevice();
  // A plain camera: its picture is encoded to DV first. Its controls object stays with the
  // graph (freed by teardown); the camera source makes the one Java sees.
  sinkGraph->RemoveFilter(captureDevice);
  // setupCameraSource binds the same path again and adds it to the graph anew, so this instance is
  // taken out and let go first.
  ReleaseField(captureDevice);
  return setupCameraSource(path, L"none", dvFlags);
}

// Wires device to demultiplexer, the demultiplexer's video through the analyzer to the sink, and
// then another demultiplexer output straight to the sink.
HRESULT CDSStreamBufferGraph::connectMpeg2Device() {
  CComPtr<IPin> deviceOut;
  if (FAILED(GetUnconnectedPin(captureDevice, PINDIR_OUTPUT, &deviceOut))) return E_FAIL;
  HRESULT hr = CoCreateInstance(CLSID_MPEG2Demultiplexer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(&mpeg2Demux));
  if (FAILED(hr)) return hr;
  // A new demultiplexer has no output pins, so it is configured before its video output is looked
  // for below.
  hr = ConfigureMpeg2Demux(sinkGraph, mpeg2Demux);
  if (FAILED(hr)) return hr;
  CComPtr<IPin> demuxIn;
  hr = GetUnconnectedPin(mpeg2Demux, PINDIR_INPUT, &demuxIn);
  if (SUCCEEDED(hr)) hr = sinkGraph->Connect(deviceOut, demuxIn);
  if (FAILED(hr)) return hr;
  // The sink needs MPEG-2 video to pass through this analyzer, which marks the frames for it.
  if (FAILED(AddFilterByCLSID(sinkGraph, L"MPEG2 Video Analyzer", CLSID_Mpeg2VideoStreamAnalyzer, &videoAnalyzer))) {
    ReleaseField(videoAnalyzer);
    return E_FAIL;
  }
  CComPtr<IPin> demuxVideo, analyzerIn;
  hr = GetUnconnectedPinByType(mpeg2Demux, PINDIR_OUTPUT, &demuxVideo, MEDIATYPE_Video, GUID_NULL);
  if (SUCCEEDED(hr)) hr = GetUnconnectedPin(videoAnalyzer, PINDIR_INPUT, &analyzerIn);
  if (SUCCEEDED(hr)) hr = sinkGraph->Connect(demuxVideo, analyzerIn);
  if (FAILED(hr)) return hr;
  // The picture takes the buffer's first stream: the playback position (and so what fillBuffer
  // answers) is that of the first stream, and a card's sound stream may carry nothing at all.
  hr = ConnectToSink(sinkGraph, videoAnalyzer, GUID_NULL, sbeSinkFilter, "no analyzer out.");
  if (FAILED(hr)) return hr;
  // The video output is taken by now, so asking for any type finds the next one. This result is
  // kept in hr and returned after the clock has been set.
  hr = ConnectToSink(sinkGraph, mpeg2Demux, GUID_NULL, sbeSinkFilter, "no demux out.");
  CComQIPtr<IReferenceClock> clock(mpeg2Demux);
  if (clock != nullptr) {
    CComQIPtr<IMediaFilter> sinkFilterGraph(sinkGraph);
    // Capture runs on the demultiplexer's clock when it offers one. Failing to set it is only
    // logged and does not change the answer.
    if (sinkFilterGraph == nullptr || FAILED(sinkFilterGraph->SetSyncSource(clock))) {
      DebugLine("Could not set clock to mpeg demuxer");
    }
  }
  return hr;
}

HRESULT CDSStreamBufferGraph::connectDvDevice() {
  CComPtr<IBaseFilter> splitter;
  if (FAILED(splitter.CoCreateInstance(CLSID_DVSplitter))) {
    DebugLine("create DVSplitter failed.");
    return E_FAIL;
  }
  if (FAILED(sinkGraph->AddFilter(splitter, L"DV Splitter"))) {
    DebugLine("AddFilter failed.");
    return E_FAIL;
  }
  CComPtr<IPin> dvOut;
  // Interleaved DV carries picture and sound in one stream, which is why a splitter stands between
  // the device and the sink.
  if (FAILED(GetUnconnectedPinByType(captureDevice, PINDIR_OUTPUT, &dvOut, MEDIATYPE_Interleaved, GUID_NULL))) {
    DebugLine("no dv out.");
    return E_FAIL;
  }
  CComPtr<IPin> splitterIn;
  if (FAILED(GetUnconnectedPin(splitter, PINDIR_INPUT, &splitterIn))) {
    DebugLine("no splitter in.");
    return E_FAIL;
  }
  HRESULT hr = sinkGraph->Connect(dvOut, splitterIn);
  if (FAILED(hr)) {
    DebugLine("cant connect");
    return hr;
  }
  // Picture before sound, as with an MPEG-2 device, so that it becomes the buffer's first stream.
  hr = ConnectToSink(sinkGraph, splitter, MEDIATYPE_Video, sbeSinkFilter, "no video out.");
  if (FAILED(hr)) return hr;
  // With the video output connected, any type means the splitter's next free output.
  return ConnectToSink(sinkGraph, splitter, GUID_NULL, sbeSinkFilter, "no audio out.");
}

HRESULT CDSStreamBufferGraph::setupCameraSource(const WCHAR* videoPath, const WCHAR* audioPath, int dvFlags) {
  if (sinkGraph == nullptr || sbeSinkFilter == nullptr) return E_UNEXPECTED;
  HRESULT hr = S_OK;
  if (IsNotNone(videoPath)) {
    hr = addCaptureDevice(videoPath);
    if (hr != S_OK) return hr;
    CComPtr<IBaseFilter> encoder;
    if (FAILED(AddFilterByCLSID(sinkGraph, L"DV Encoder", CLSID_DVVideoEnc, &encoder))) {
      DebugLine("AddFilter failed.");
      return E_FAIL;
    }
    CComPtr<IPin> cameraOut, encoderIn;
    hr = GetUnconnectedPin(captureDevice, PINDIR_OUTPUT, &cameraOut);
    if (SUCCEEDED(hr)) hr = GetUnconnectedPin(encoder, PINDIR_INPUT, &encoderIn);
    if (SUCCEEDED(hr)) hr = sinkGraph->Connect(cameraOut, encoderIn);
    if (FAILED(hr)) {
      DebugLine("cant connect cam + dvencoder");
      return hr;
    }
    int format[3];
    IDVEnc* dv = nullptr;
    // The format is decoded first, so the interface is not even asked for when dvFlags is zero or
    // less. It is set before the encoder's output is connected, so that connection is made with
    // the chosen format.
    if (DVEncoderFormatOf(dvFlags, format) &&
        SUCCEEDED(encoder->QueryInterface(IID_IDVEnc, reinterpret_cast<void**>(&dv))) && dv != nullptr) {
      if (FAILED(dv->put_IFormatResolution(format[0], format[1], format[2], FALSE, nullptr))) {
        DebugLine("DV Encoder: format not taken");
      }
      dv->Release();
    }
    hr = ConnectToSink(sinkGraph, encoder, MEDIATYPE_Video, sbeSinkFilter, "no encoder out.");
  }
  if (IsNotNone(audioPath)) {
    CComPtr<IBaseFilter> microphone;
    GetDevice(kDeviceAudio, audioPath, &microphone);
    // A microphone that is not found or not accepted is passed over, and hr stays as the picture
    // left it.
    if (microphone != nullptr && SUCCEEDED(sinkGraph->AddFilter(microphone, L"Audio capture device"))) {
      audioDeviceControls = reinterpret_cast<INT_PTR>(newControls(1, microphone));
      CComPtr<IPin> out;
      hr = GetUnconnectedPin(microphone, PINDIR_OUTPUT, &out);
      // Render tries the filters already in the graph first, which is how the sound reaches a free
      // input of the sink.
      if (SUCCEEDED(hr)) hr = sinkGraph->Render(out);
      if (FAILED(hr)) DebugLine("cant connect audio to sb sink.");
    }
  }
  return hr;
}

HRESULT CDSStreamBufferGraph::setupTunerSource(int networkType) {
  if (sinkGraph == nullptr) return E_UNEXPECTED;
  auto* chain = new (std::nothrow) CBDASourceChain(sinkGraph);
  if (chain == nullptr) return E_OUTOFMEMORY;
  // The earlier chain is let go only after the new one exists, so running out of memory leaves it
  // in place.
  if (tunerChain != nullptr) tunerChain->Release();
  tunerChain = chain;  // the creation's reference
  sourceObject = reinterpret_cast<INT_PTR>(chain);
  {
    std::lock_guard<std::mutex> hold(sbeGlobalsLock);
    // A second reference, for the slot: the graph and the slot each release their own, in either
    // order.
    chain->AddRef();
    if (sbeTunerChain != nullptr) sbeTunerChain->Release();
    sbeTunerChain = chain;
  }
  return chain->buildGraph(networkType, true, L"none", L"none");
}

HRESULT CDSStreamBufferGraph::setupFileSource(const WCHAR* path) {
  if (sinkGraph == nullptr || path == nullptr) return E_UNEXPECTED;
  CComPtr<IBaseFilter> file;
  HRESULT hr = sinkGraph->AddSourceFilter(path, L"FileSource", &file);
  if (FAILED(hr)) return hr;
  CComPtr<IPin> out;
  if (FAILED(GetUnconnectedPin(file, PINDIR_OUTPUT, &out))) {
    AlwaysPrint("!!\n");
    return E_FAIL;
  }
  // The graph manager adds the parsers and decoders it finds necessary; the sink is already in the
  // graph and is among the filters tried.
  return sinkGraph->Render(out);
}

// ---- Profile lock and playback ----

int CDSStreamBufferGraph::lockProfile() {
  // Needs buildGraph to have succeeded. The source setup must come before as well, because locking
  // fixes the set of streams the sink has.
  if (sbeSink == nullptr || sbeSource == nullptr || sinkGraph == nullptr || graphBuilder == nullptr) {
    return kSbeProfileNotLocked;
  }
  {
    std::lock_guard<std::mutex> hold(recordLock);  // the recordings make their recorders from it
    ReleaseField(lockedSink);
    lockedSink = sbeSink;
    // A reference beside the one in sbeSink, since releaseStreamBuffer lets both fields go
    // separately.
    lockedSink->AddRef();
  }
  ReleaseField(lockedSource);
  lockedSource = sbeSource;
  lockedSource->AddRef();

  CComPtr<IStreamBufferConfigure> config;
  HKEY key = nullptr;
  // Opens the key but does not create it, so on a machine where SetupStreamBufferEnvironment never
  // made it the engine's defaults apply.
  if (SUCCEEDED(config.CoCreateInstance(CLSID_StreamBufferConfig)) &&
      RegOpenKeyExW(HKEY_LOCAL_MACHINE, kStreamBufferKey, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
    // The engine's objects keep the key; it is closed when they are gone.
    if (settingsKey != nullptr) RegCloseKey(settingsKey);
    settingsKey = key;
    CComQIPtr<IStreamBufferInitialize> init(config);
    if (init != nullptr) init->SetHKEY(key);
    CComQIPtr<IStreamBufferInitialize> sinkInit(lockedSink);
    // The sink must be given the key before LockProfile, or it would lock with other settings.
    if (sinkInit != nullptr) sinkInit->SetHKEY(key);
    CComQIPtr<IStreamBufferInitialize> sourceInit(lockedSource);
    if (sourceInit != nullptr) sourceInit->SetHKEY(key);
    DWORD seconds = 0, minFiles = 0, maxFiles = 0;
    if (SUCCEEDED(config->GetBackingFileDuration(&seconds)) && SUCCEEDED(config->GetBackingFileCount(&minFiles, &maxFiles))) {
      // Whatever the key holds: two 32-bit values multiply within 64 bits, the milliseconds
      // are kept from overflowing, and a window past the int range reads as its largest value.
      const unsigned long long seconds64 = static_cast<unsigned long long>(seconds) * maxFiles;
      // The window is one file's duration times the largest file count: 300 s and 8 files give
      // 2400 s, stored as 2400000 ms. The largest total that still fits is 2147483 s, nearly 25
      // days; anything above is stored as INT_MAX.
      timeshiftWindow = seconds64 > INT_MAX / 1000 ? INT_MAX : static_cast<int>(seconds64 * 1000);
    }
  } else {
    DebugLine("StreamBuffer: no settings key, the engine's defaults apply");
  }

  // CreateRecording makes a recorder only from a sink whose profile is locked, so after a failure
  // here no recording can start.
  if (FAILED(lockedSink->LockProfile(nullptr))) {
    DebugLine("can't lock profile - potentially a Vista bug");
    return kSbeProfileNotLocked;
  }
  // The source takes its streams from the sink, so the link has to stand before connectDecoders
  // looks for the source's outputs.
  if (FAILED(lockedSource->SetStreamSink(lockedSink))) return kSbeSinkNotLinked;
  // The result is not used: a stream that cannot be rendered is logged and the setup goes on.
  connectDecoders();
  if (FAILED(setupVideoOutput())) return -1;

  ReleaseField(sbeSeeking);
  // If the source does not offer this interface the pointer stays null, and getTime, setTime and
  // getMovieInfo then answer as they do before the lock.
  sbeSourceFilter->QueryInterface(IID_IStreamBufferMediaSeeking, reinterpret_cast<void**>(&sbeSeeking));
  ReleaseField(sinkControl);
  HRESULT hr = sinkGraph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&sinkControl));
  if (FAILED(hr)) AlwaysPrint("Failed to create media control.\n");
  if (mediaControl == nullptr) hr = createControlInterfaces();
  // Only capture starts here, so the buffer begins to fill; nothing in this method runs the
  // playback graph.
  if (sinkControl != nullptr) sinkControl->Run();
  return SUCCEEDED(hr) ? 0 : hr;
}

HRESULT CDSStreamBufferGraph::connectDecoders() {
  if (sbeSourceFilter == nullptr || graphBuilder == nullptr) return E_UNEXPECTED;
  HRESULT hr = S_OK;
  // The reference taken from the slot belongs to this method and is released once the video has
  // been dealt with.
  IBaseFilter* videoDecoder = TakeDecoder(&sbeVideoDecoder, graphBuilder);
  CComPtr<IPin> video;
  // The result is not checked because a missing video stream shows as a null pin and is no error.
  GetUnconnectedPinByType(sbeSourceFilter, PINDIR_OUTPUT, &video, MEDIATYPE_Video, GUID_NULL);
  if (video != nullptr) {
    if (videoDecoder == nullptr) {
      hr = graphBuilder->Render(video);
      if (FAILED(hr)) DebugLine("StreamBuffer: cant render video");
    } else {
      hr = ConnectThroughDecoder(graphBuilder, video, videoDecoder,
                                 "Cant connect StreamBuffer sourcefilter to MPEG Decoder");
    }
  }
  ReleaseField(videoDecoder);

  // The sound and the clock whether or not a video decoder was named: a graph built with the
  // graph manager's choice plays its sound too.
  IBaseFilter* audioDecoder = TakeDecoder(&sbeAudioDecoder, graphBuilder);
  CComPtr<IPin> audio;
  GetUnconnectedPinByType(sbeSourceFilter, PINDIR_OUTPUT, &audio, MEDIATYPE_Audio, GUID_NULL);
  if (audio != nullptr) {
    if (audioDecoder != nullptr) {
      ConnectThroughDecoder(graphBuilder, audio, audioDecoder,
                            "Cant connect StreamBuffer sourcefilter to Audio Decoder");
    } else if (FAILED(graphBuilder->Render(audio))) {
      DebugLine("StreamBuffer: cant render audio");
    }
  }
  ReleaseField(audioDecoder);
  CComQIPtr<IReferenceClock> clock(sbeSourceFilter);
  CComQIPtr<IMediaFilter> playback(graphBuilder);
  // Replaces the clock the graph manager would choose with the one of the stream buffer source.
  if (clock != nullptr && playback != nullptr) playback->SetSyncSource(clock);
  return hr;
}

int CDSStreamBufferGraph::getTime() {
  if (sbeSeeking == nullptr) return 0;
  LONGLONG current = 0, stop = 0;
  if (FAILED(sbeSeeking->GetPositions(&current, &stop))) return 0;
  // Positions come in units of 100 ns: 25000000 is 2.5 s and gives 2500.
  return static_cast<int>(static_cast<double>(current) / 10000000.0 * 1000.0);
}

void CDSStreamBufferGraph::setTime(int ms) {
  if (sbeSeeking == nullptr) return;
  LONGLONG current = MsToUnits(ms);
  // The position is absolute within the buffer; the stop position is left as it is.
  sbeSeeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

bool CDSStreamBufferGraph::getMovieInfo(jlong* info, jsize length) {
  if (sbeSeeking == nullptr) return false;
  // Only the first element is written. A null or empty array still answers true, so a caller can
  // use that to ask whether the buffer is ready.
  if (info != nullptr && length > 0) info[0] = timeshiftWindow;
  return true;
}

INT_PTR CDSStreamBufferGraph::getNativeDevicePointer(int which) {
  // 1 selects the microphone's controls; any other value gives the source, which is either the
  // device's controls or the tuner chain.
  return which == 1 ? audioDeviceControls : sourceObject;
}

// ---- Teardown ----

void CDSStreamBufferGraph::releaseStreamBuffer() {
  {
    // CreateRecording reads lockedSink and the status thread copies recordControl under this lock,
    // so neither may change outside it.
    std::lock_guard<std::mutex> hold(recordLock);
    ReleaseField(recordControl);
    ReleaseField(contentRecorder);
    ReleaseField(lockedSink);
  }
  ReleaseField(sbeSeeking);
  ReleaseField(lockedSource);
  ReleaseField(videoAnalyzer);
  ReleaseField(mpeg2Demux);
  ReleaseField(captureDevice);
  ReleaseField(sbeSourceFilter);
  ReleaseField(sbeSource);
  ReleaseField(sbeSinkFilter);
  ReleaseField(sbeSink);
  ReleaseField(sinkControl);
  // The sink graph holds its own references to its filters, so they can go for good only when it
  // does.
  ReleaseField(sinkGraph);
  // Closed last, because the engine's objects released above were given this key and may use it
  // until they are gone.
  if (settingsKey != nullptr) RegCloseKey(settingsKey);
  settingsKey = nullptr;
}

void CDSStreamBufferGraph::closeSubclassInstance() {
  // Comes first so that the status thread is joined and a running recording is stopped while the
  // sink graph still exists.
  endRecordings();
  ReleaseField(captureDevice);
  // The graph is stopped before its filters are let go, since a filter must not be released while
  // it is running.
  if (sinkControl != nullptr) sinkControl->Stop();
  if (tunerChain != nullptr) {
    tunerChain->release();
    std::lock_guard<std::mutex> hold(sbeGlobalsLock);
    // A graph set up later may have put its own chain in the slot, and that one has to stay. The
    // guard ends with this block, before TakeDecoder locks the same mutex.
    if (sbeTunerChain == tunerChain) {
      sbeTunerChain->Release();
      sbeTunerChain = nullptr;
    }
  }
  {
    // Decoders this graph chose and never connected go with it.
    IBaseFilter* video = TakeDecoder(&sbeVideoDecoder, graphBuilder);
    // Has to run while graphBuilder is still set, because TakeDecoder compares the decoder's graph
    // with it.
    IBaseFilter* audio = TakeDecoder(&sbeAudioDecoder, graphBuilder);
    ReleaseField(video);
    ReleaseField(audio);
  }
  releaseStreamBuffer();
  graphBuilder.Release();
  // The controls hold their devices; Java's handles to them end with the graph.
  sourceObject = tunerChain != nullptr ? reinterpret_cast<INT_PTR>(tunerChain) : -1;
  audioDeviceControls = 0;
  // Deletes the controls, so addresses handed out earlier by getNativeDevicePointer for a device
  // or microphone end here. A tuner chain lives on until the destructor drops its reference.
  allControls.clear();
}
