// CDSCapture: set-up, adding the video and the audio device with their preview or capture
// rendering, the locked volume and the graph operations the kind overrides; the natives of
// DSCapture that drive them.
#include <jni.h>
#include <wchar.h>

#include <cmath>

#include "bridge/handles.h"
#include "bridge/jni_helpers.h"
#include "filters/base/mtype.h"
#include "graph/debug.h"
#include "graph/dv_support.h"
#include "graph/filter_binding.h"
#include "graph/graph_dump.h"
#include "graph/graph_surgery.h"
#include "graph/media_kinds.h"
#include "graph/pin_lookup.h"
#include "graph/stream_config.h"
#include "kinds/capture/capture.h"
#include "kinds/capture/crossbar_tuner.h"
#include "kinds/capture/device_controls.h"

// One buffer for the whole process and not one for each capture object. addVideoDevice writes it,
// only for a pin it has found, and setCapFile reads it.
WCHAR desiredVideoPinName[kDesiredPinChars] = {};

namespace {

// "none", and an empty text, ask for nothing.
bool Named(const WCHAR* text) { return text != nullptr && text[0] != 0 && IsNotNone(text); }

void Always(const char* line) {
  AlwaysPrint(line);
  AlwaysPrint("\n");
}

// Releases the smart pointers from left to right; each is null afterwards.
template <class... T>
void ReleaseAll(T&... members) {
  (members.Release(), ...);
}

}  // namespace

CDSCapture::CDSCapture() {
  kind = kGraphCapture;
  self = this;
  // COM is started on the thread that creates the object, before any filter or builder is asked
  // for.
  CoInitialize(nullptr);
}

// Only drops references. Taking the devices out of the graph is the work of closeSubclassInstance,
// which needs the graph to be still there.
CDSCapture::~CDSCapture() {
  videoRemapper.Release();
  audioRemapper.Release();
  audioDevice.Release();
  videoDevice.Release();
  allControls.clear();
}

// The list owns the object and the caller gets a bare pointer. It stays valid when the list grows
// and also after the device is replaced, because entries go only when the whole list is cleared;
// Java may hold such a pointer.
CCaptureDeviceControls* CDSCapture::newControls(int controlsKind, IBaseFilter* device) {
  allControls.push_back(std::make_unique<CCaptureDeviceControls>(controlsKind, device));
  return allControls.back().get();
}

// 1 asks for the audio controls and any other value for the video controls; -1 means there are
// none.
INT_PTR CDSCapture::getNativeDevicePointer(int which) {
  CCaptureDeviceControls* c = which == 1 ? audioControls : videoControls;
  return c != nullptr ? reinterpret_cast<INT_PTR>(c) : -1;
}

int CDSCapture::setupDSCapture(int flags) {
  setRenderFlags(flags);
  audioOnly = false;
  renderDeviceAudio = (flags & deviceAudioMask) != 0;
  // The builder is made once. A later call only reads the flags again and resets the format index.
  if (captureBuilder == nullptr) {
    HRESULT hr = CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                  IID_ICaptureGraphBuilder2, reinterpret_cast<void**>(&captureBuilder));
    // Without a builder no device could ever be added: the set-up says so (the native's -1).
    if (FAILED(hr) || captureBuilder == nullptr) return -1;
    // Ties the builder to this object's graph; otherwise it would render into a graph of its own.
    if (FAILED(captureBuilder->SetFiltergraph(graphBuilder))) return -1;
  }
  captureFormatIndex = 0;
  return 0;
}

// Common entry for both device types. It stops the graph, since connections are about to change,
// and lets go of the pins, interfaces and remappers that belong to the old branches before it
// hands over to the audio or the video path.
HRESULT CDSCapture::addDeviceToGraph(int type, const WCHAR* path, const WCHAR* pin, int format,
                                     const WCHAR* demuxName, const WCHAR* decoderName) {
  if (graphBuilder == nullptr || captureBuilder == nullptr) return E_FAIL;
  if (mediaControl != nullptr) mediaControl->Stop();
  videoSourcePin.Release();
  ReleaseAll(droppedFrames, videoRemapper, audioRemapper);
  // The uncounted sync pointers would dangle once the remappers are released, so they are cleared
  // with them.
  videoSync = audioSync = nullptr;
  if (type == audioDeviceType) return addAudioDevice(path, pin, format);
  return addVideoDevice(path, pin, format, demuxName, decoderName);
}

HRESULT CDSCapture::finishVideo(bool dumpAndConnect, bool fromF2) {
  if (dumpAndConnect) {
    DumpGraphFilters(graphBuilder);
    if (grabberFilter != nullptr) connectGrabberOutput();
  }
  // This part marks the graph as a plain preview again and adds the device's audio as a separate
  // branch. The DV path skips it, since its interleaved stream brings the sound along.
  if (fromF2) {
    captureFileSet = false;
    if (renderDeviceAudio && FAILED(renderAudio(videoDevice))) DebugLine("can't get audio from video device");
  }
  ensureControlInterfaces();
  graphReady = true;
  // The control interfaces are fetched just above, so the graph can be started even on its first
  // build.
  if (mediaControl != nullptr) mediaControl->Run();
  return S_OK;
}

// Tries the most specific way first: the chosen pin or format, then interleaved preview, video
// preview, interleaved capture, video capture and at last MPEG-2 through a demultiplexer. A failed
// attempt may leave filters behind, so the branch is removed before the next one.
HRESULT CDSCapture::addVideoDevice(const WCHAR* path, const WCHAR* pin, int format, const WCHAR* demuxName,
                                   const WCHAR* decoderName) {
  bool kept = false;
  if (videoDevice != nullptr) {
    // Stays false until a path has rebuilt the branch, so a failed call leaves the graph marked as
    // not ready.
    graphReady = false;
    RemoveDownstream(graphBuilder, videoDevice, videoDevice, 1);
    // The same device is the one added under the same path; the graph's name of a filter may
    // carry a suffix, so the path it was added with decides.
    kept = videoDevicePath == path;
    if (!kept) {
      graphBuilder->RemoveFilter(videoDevice);
      videoDevice.Release();
      videoDevicePath.clear();
      // The old object stays in allControls; only the link to the current device is cut.
      videoControls = nullptr;
    }
    // The grabber and its last picture belong to the removed branch, also when the device itself
    // is kept.
    removeGrabber();
    resetFrameBitmap();
  }
  if (!kept) {
    CComPtr<IBaseFilter> device;
    GetDevice(kDeviceVideo, path, &device);
    if (device == nullptr) return E_FAIL;
    DebugLine("got video device");
    if (FAILED(graphBuilder->AddFilter(device, path))) return E_FAIL;
    DebugLine("added device to graph");
    // The member is set only after the graph took the filter, so a failure above leaves no device
    // behind that is not in the graph.
    videoDevice = device;
    videoDevicePath = path;
    videoControls = newControls(0, device);
  }
  IBaseFilter* device = videoDevice;

  // Asked for while the graph is stopped so that a card joins its crossbars and tuner in front
  // of the device; held until this call ends, nothing else keeps it.
  CComPtr<IAMCrossbar> crossbar = FindUpstream<IAMCrossbar>(captureBuilder, device, IID_IAMCrossbar);
  const bool isDV = IsDVDevice(device);
  if (isDV) DisableFfdshowForDV();

  const bool noPin = !IsNotNone(pin);
  // No pin and no positive format means the defaults. Format 0 counts as no choice here, the same
  // as a negative one.
  if (noPin && format <= 0) {
    if (isDV && renderDeviceAudio) {
      int index = -1;
      if (FindInterleavedFormat(device, &index) == 0) {
        // The search can succeed without finding a format, which a negative index shows. The
        // preview is then still built below, only without the device's audio.
        if (index < 0) {
          DebugLine("USB DV: no interleaved AV format found, can't render device audio");
          renderDeviceAudio = false;
        } else {
          GetUnconnectedPin(device, PINDIR_OUTPUT, &videoSourcePin);
          CComQIPtr<IAMStreamConfig> config(videoSourcePin);
          AM_MEDIA_TYPE* type = nullptr;
          // GetStreamCaps writes a whole capability structure here, so a reported size larger than
          // this buffer is refused before the call.
          BYTE caps[sizeof(VIDEO_STREAM_CONFIG_CAPS)] = {};
          int count = 0;
          int size = 0;
          if (config == nullptr) {
            DebugLine("USB DV: Failed to get Stream Config");
            renderDeviceAudio = false;
          } else if (FAILED(config->GetNumberOfCapabilities(&count, &size)) ||
                     size > static_cast<int>(sizeof caps) || FAILED(config->GetStreamCaps(index, &type, caps)) ||
                     type == nullptr) {
            DebugLine("USB DV: Failed to get ConfigCap.");
            renderDeviceAudio = false;
          } else if (FAILED(config->SetFormat(type))) {
            DebugLine("USB DV: Failed to change the stream format.");
            renderDeviceAudio = false;
          } else {
            DebugLineInt("Configured pin with format: %i", index);
            captureFormatIndex = index;
          }
          // The media type was allocated by GetStreamCaps and belongs to this code, whether or not
          // SetFormat accepted it.
          if (type != nullptr) DeleteMediaType(type);
        }
      }
    }
  } else if (!(isDV && renderDeviceAudio)) {
    // A DV device with its audio wanted never comes here, even with a pin named, because only the
    // interleaved stream carries picture and sound together.
    if (!noPin) {
      if (SUCCEEDED(device->FindPin(pin, &videoSourcePin)) && videoSourcePin != nullptr) {
        wcsncpy(desiredVideoPinName, pin, kDesiredPinChars - 1);
        // wcsncpy writes no end mark when the name fills the buffer, so the last place is set by
        // hand.
        desiredVideoPinName[kDesiredPinChars - 1] = 0;
      } else {
        videoSourcePin.Release();
      }
    } else {
      GetUnconnectedPin(device, PINDIR_OUTPUT, &videoSourcePin);
    }
    if (videoSourcePin == nullptr) {
      // A pin that is not there is no error: the default attempts below take over.
      DebugLine("cant get desiredPin");
    } else if (SUCCEEDED(FilterOffersMpeg2(device))) {
      return renderMpeg2(device, demuxName, decoderName);
    } else {
      // Only a positive index changes the pin's format; with 0 the pin keeps what it has.
      if (format > 0) {
        ConnectPinWithFormat(graphBuilder, kStreamVideo, videoSourcePin, format, false);
        captureFormatIndex = format;
      }
      // A pin that was found but cannot be rendered ends the call; the default attempts are not
      // made for it.
      if (FAILED(graphBuilder->Render(videoSourcePin))) return E_FAIL;
      if (FAILED(setupVideoOutput())) return E_FAIL;
      return finishVideo(false, true);
    }
  }

  DebugLine("try to render interleaved preview");
  HRESULT hr = captureBuilder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Interleaved, device, nullptr, nullptr);
  if (SUCCEEDED(hr) && isDV) {
    // The interleaved stream was rendered with its sound. When that is not wanted, its renderer is
    // removed, under either of the two names it may have in the graph.
    if (!renderDeviceAudio) {
      CComPtr<IBaseFilter> renderer;
      if (FAILED(graphBuilder->FindFilterByName(L"Audio Renderer", &renderer)) || renderer == nullptr) {
        renderer.Release();
        graphBuilder->FindFilterByName(L"Default DirectSound Device", &renderer);
      }
      if (renderer != nullptr) graphBuilder->RemoveFilter(renderer);
    }
    // The flag stays on only if the grabber could be built; once off, later calls no longer try.
    if (audioDelivery) audioDelivery = SUCCEEDED(buildAudioGrabber());
    if (captureFileSet && vmr9Mode) insertVMR();
    if (FAILED(setupVideoOutput())) return S_OK;
    return finishVideo(false, false);
  }
  // For other devices only S_OK will do. A partial success goes on to the next line, where the
  // branch is removed and rendered as plain video.
  if (hr == S_OK) return finishVideo(true, true);

  RemoveDownstream(graphBuilder, device, device, 1);
  DebugLine("try to render video preview");
  hr = captureBuilder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Video, device, nullptr, nullptr);
  if (FAILED(hr)) {
    Always("!!!!!");
    RemoveDownstream(graphBuilder, device, device, 1);
    DebugLine("try to render interleaved capture");
    hr = captureBuilder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Interleaved, device, nullptr, nullptr);
  }
  if (FAILED(hr)) {
    RemoveDownstream(graphBuilder, device, device, 1);
    DebugLine("try to render video capture");
    hr = captureBuilder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, device, nullptr, nullptr);
  }
  if (FAILED(hr)) {
    // MPEG-2 is the last resort when none of the four streams could be rendered and the device
    // offers it.
    if (FAILED(FilterOffersMpeg2(device))) {
      DebugLine("Neither preview nor capture pin nor mpeg could be rendered, exiting");
      return E_FAIL;
    }
    RemoveDownstream(graphBuilder, device, device, 1);
    return renderMpeg2(device, demuxName, decoderName);
  }
  if (captureFileSet && vmr9Mode) insertVMR();
  setupVideoOutput();
  return finishVideo(false, true);
}

// Puts a demultiplexer behind the device and renders its video output. Without a name the system's
// own is tried first, then installed filters for program and transport streams; a given name
// limits the search to that filter. It leaves the graph ready but does not start it, unlike
// finishVideo.
HRESULT CDSCapture::renderMpeg2(IBaseFilter* device, const WCHAR* demuxName, const WCHAR* decoderName) {
  // The pin found earlier is given up, because the demultiplexer needs an output that is still
  // free.
  videoSourcePin.Release();
  GetUnconnectedPin(device, PINDIR_OUTPUT, &videoSourcePin);
  removeGrabber();
  if (videoSourcePin == nullptr) return E_FAIL;

  CComPtr<IBaseFilter> demux;
  CComPtr<IPin> demuxOut;
  const bool named = Named(demuxName);
  if (!named) {
    CComPtr<IPin> in;
    HRESULT hr = CoCreateInstance(CLSID_MPEG2Demultiplexer, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                  IID_IBaseFilter, reinterpret_cast<void**>(&demux));
    // Each step runs only if the one before succeeded, so a single test at the end covers them
    // all.
    if (SUCCEEDED(hr) && demux != nullptr) hr = ConfigureMpeg2Demux(graphBuilder, demux);
    if (SUCCEEDED(hr)) hr = GetUnconnectedPin(demux, PINDIR_INPUT, &in);
    if (SUCCEEDED(hr)) hr = graphBuilder->Connect(videoSourcePin, in);
    if (SUCCEEDED(hr)) hr = GetUnconnectedPinByType(demux, PINDIR_OUTPUT, &demuxOut, MEDIATYPE_Video, GUID_NULL);
    if (FAILED(hr) || demuxOut == nullptr) {
      // The default demultiplexer that did not work must not stay in the way of the others.
      if (demux != nullptr) {
        // The branch goes before the filter, so that nothing stays connected behind the device for
        // the next candidate.
        RemoveDownstream(graphBuilder, device, device, 1);
        graphBuilder->RemoveFilter(demux);
      }
      demux.Release();
      demuxOut.Release();
    }
  }
  if (demux == nullptr) {
    const WCHAR* name = named ? demuxName : nullptr;
    // One candidate: into the graph, connected, with a free output; else out again.
    auto tryCandidate = [&](CComPtr<IBaseFilter>& candidate) {
      if (FAILED(graphBuilder->AddFilter(candidate, named ? demuxName : L"MPEG2 Demultiplexer"))) return false;
      CComPtr<IPin> in;
      if (FAILED(GetUnconnectedPin(candidate, PINDIR_INPUT, &in))) {
        Always("no In");
        graphBuilder->RemoveFilter(candidate);
        return false;
      }
      if (FAILED(graphBuilder->Connect(videoSourcePin, in))) {
        graphBuilder->RemoveFilter(candidate);
        AlwaysPrint("cant connect to Demultiplexer\n");
        return false;
      }
      CComPtr<IPin> out;
      if (FAILED(GetUnconnectedPin(candidate, PINDIR_OUTPUT, &out))) {
        Always("no Demux Out");
        // This candidate is already connected to the device, so it is removed as part of the
        // branch and not as a lone filter.
        RemoveDownstream(graphBuilder, device, device, 1);
        return false;
      }
      // Both are set together and only for a candidate that passed every step, so a non-null demux
      // also means a usable demuxOut.
      demux = candidate;
      demuxOut = out;
      return true;
    };
    // Candidates that take a program stream, each tried once; with a name the one of that name.
    constexpr int kMaxCandidates = 64;
    // The limit ends the loop even if the search kept answering; skip 0 is the first match, 1 the
    // next and so on.
    for (int skip = 0; demux == nullptr && skip < kMaxCandidates; ++skip) {
      CComPtr<IBaseFilter> candidate;
      if (FAILED(FindMatchingFilter(&candidate, MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_PROGRAM, skip, name)) ||
          candidate == nullptr) {
        break;
      }
      if (!tryCandidate(candidate) && named) break;
    }
    if (demux == nullptr) {
      CComPtr<IBaseFilter> candidate;
      if (SUCCEEDED(FindMatchingFilter(&candidate, MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT, 0, name)) &&
          candidate != nullptr) {
        tryCandidate(candidate);
      }
    }
    if (demux == nullptr && named) {
      CComPtr<IBaseFilter> candidate;
      // A filter that is registered without the media types searched above can still be found by
      // its name in the older category.
      BindCategoryFilter(&candidate, demuxName, CLSID_LegacyAmFilterCategory);
      if (candidate == nullptr) {
        DebugLine("no Demultiplexer");
      } else {
        tryCandidate(candidate);
      }
    }
    if (demux == nullptr) return E_FAIL;
  }

  // A demultiplexer with a clock of its own sets the pace of the graph. If it offers none, or the
  // graph refuses it, the graph keeps its own choice.
  CComQIPtr<IReferenceClock> clock(demux);
  CComQIPtr<IMediaFilter> graphFilter(graphBuilder);
  if (clock != nullptr && graphFilter != nullptr && FAILED(graphFilter->SetSyncSource(clock))) {
    DebugLine("Could not set clock to mpeg demuxer");
  }
  if (Named(decoderName)) {
    CComPtr<IBaseFilter> decoder;
    FindMatchingFilter(&decoder, MEDIATYPE_DVD_ENCRYPTED_PACK, MEDIASUBTYPE_MPEG2_VIDEO, 0, decoderName);
    if (decoder == nullptr) {
      Always("no Decoder");
    } else {
      // The decoder is only added, not connected: rendering tries the filters already in the graph
      // first and so can pick it up.
      graphBuilder->AddFilter(decoder, L"MPEG2Decoder");
    }
  }
  if (FAILED(graphBuilder->Render(demuxOut))) {
    Always("cant render");
    CComPtr<IPin> demuxIn;
    // Second try: the demultiplexer is cut off and the graph renders the device's pin on its own
    // terms. That may render the sound too, so the audio branch is removed here; the device's
    // audio is added further down only if it is wanted.
    videoSourcePin->ConnectedTo(&demuxIn);
    graphBuilder->Disconnect(videoSourcePin);
    if (demuxIn != nullptr) graphBuilder->Disconnect(demuxIn);
    graphBuilder->Render(videoSourcePin);
    CComPtr<IPin> audio;
    if (SUCCEEDED(GetConnectedPinByType(demux, PINDIR_OUTPUT, &audio, MEDIATYPE_Audio, GUID_NULL))) {
      RemoveDownstreamOfPin(graphBuilder, audio);
    }
  }
  HRESULT hr = setupVideoOutput();
  if (FAILED(hr)) return hr;
  if (renderDeviceAudio) renderAudio(demux);
  ensureControlInterfaces();
  graphReady = true;
  return S_OK;
}

// Renders the device's preview pin, or its capture pin if that fails. The video branch is left
// alone.
HRESULT CDSCapture::addAudioDevice(const WCHAR* path, const WCHAR* pin, int format) {
  // "none" is answered as a success before the current audio device is touched, so it does not
  // remove that device.
  if (!IsNotNone(path)) {
    DebugLine("audio capture graph built");
    return S_OK;
  }
  // Taken before the old device is released, since it decides at the end how the graph is started.
  const bool hadAudio = audioDevice != nullptr;
  bool kept = false;
  if (hadAudio) {
    RemoveDownstream(graphBuilder, audioDevice, audioDevice, 1);
    kept = audioDevicePath == path;
    if (!kept) {
      graphBuilder->RemoveFilter(audioDevice);
      audioDevice.Release();
      audioDevicePath.clear();
      audioControls = nullptr;
    }
  }
  if (!kept) {
    CComPtr<IBaseFilter> device;
    GetDevice(kDeviceAudio, path, &device);
    if (device == nullptr) return E_FAIL;
    DebugLine("got audio device");
    if (FAILED(graphBuilder->AddFilter(device, path))) return E_FAIL;
    DebugLine("device added to graph");
    audioDevice = device;
    audioDevicePath = path;
    audioControls = newControls(audioDeviceType, device);
  }
  IBaseFilter* device = audioDevice;

  // This pin serves only to set the format. The rendering below starts from the device and lets
  // the builder choose the pin by category.
  audioSourcePin.Release();
  const bool noPin = !IsNotNone(pin);
  if (!noPin || format > 0) {
    DebugLine("trying to set up desired format");
    if (!noPin) {
      if (FAILED(device->FindPin(pin, &audioSourcePin))) audioSourcePin.Release();
    } else {
      GetUnconnectedPin(device, PINDIR_OUTPUT, &audioSourcePin);
    }
    if (audioSourcePin == nullptr) {
      DebugLine("cant get desiredPin");
    } else if (format > 0) {
      CComQIPtr<IAMStreamConfig> config(audioSourcePin);
      int count = 0;
      // The size has to match exactly, because GetStreamCaps fills the structure below and a video
      // pin would report another size.
      int size = 0;
      if (config != nullptr && SUCCEEDED(config->GetNumberOfCapabilities(&count, &size)) &&
          size == static_cast<int>(sizeof(AUDIO_STREAM_CONFIG_CAPS))) {
        AUDIO_STREAM_CONFIG_CAPS caps = {};
        AM_MEDIA_TYPE* type = nullptr;
        if (SUCCEEDED(config->GetStreamCaps(format, &type, reinterpret_cast<BYTE*>(&caps))) && type != nullptr) {
          // The format block is read as WAVEFORMATEX only after its type, its pointer and its
          // length have been checked.
          if (IsEqualGUID(type->formattype, FORMAT_WaveFormatEx) && type->pbFormat != nullptr &&
              type->cbFormat >= sizeof(WAVEFORMATEX)) {
            const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(type->pbFormat);
            // The last value is bytes per sample: 44100 Hz, stereo, 16 bits is passed as 44100, 2
            // and 2.
            SetAudioCaptureFormat(audioSourcePin, static_cast<int>(wave->nSamplesPerSec), wave->nChannels,
                                  wave->wBitsPerSample / 8);
          }
          DeleteMediaType(type);
        }
      }
    }
  }
  HRESULT hr = captureBuilder->RenderStream(&PIN_CATEGORY_PREVIEW, &MEDIATYPE_Audio, device, nullptr, nullptr);
  if (FAILED(hr)) hr = captureBuilder->RenderStream(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Audio, device, nullptr, nullptr);
  if (FAILED(hr)) {
    DebugLine("can not render audio out");
    return E_FAIL;
  }
  ensureControlInterfaces();
  if (audioDelivery) audioDelivery = SUCCEEDED(buildAudioGrabber());
  if (mediaControl != nullptr) {
    // A replaced device goes on running, while a first one leaves the graph paused.
    if (hadAudio) {
      mediaControl->Run();
    } else {
      mediaControl->Pause();
    }
  }
  DebugLine("audio capture graph built");
  return S_OK;
}

// Takes 0 to 1 as a volume to hold and -1 as the end of the lock; other values are ignored. Ending
// the lock leaves the current volume as it is, because applyLockedVolume then returns at once.
void CDSCapture::lockVolume(float volume) {
  // NaN fails both comparisons, so it changes nothing.
  if (!((volume >= 0.0f && volume <= 1.0f) || volume == -1.0f)) return;
  lockedVolume = volume;
  applyLockedVolume();
}

void CDSCapture::applyLockedVolume() {
  if (lockedVolume == -1.0f) return;
  // Maps the range to DirectShow's scale: 1.0 gives 0 (full), 0.5 gives -5000 and 0.0 gives -10000
  // (silence).
  setVolume(static_cast<int>(lockedVolume * 10000.0f - 10000.0f));
}

// Fills info[1] with the milliseconds for one frame, if the array has room for it, taken from the
// first capability of the connected output pin. 40 is used when no usable value can be read.
bool CDSCapture::getMovieInfo(jlong* info, jsize length) {
  CComPtr<IPin> pin;
  if (videoDevice == nullptr || FAILED(GetConnectedPin(videoDevice, PINDIR_OUTPUT, &pin))) return false;
  CComQIPtr<IAMStreamConfig> config(pin);
  if (config == nullptr) {
    msPerFrame = 40;
    if (length > 1) info[1] = 40;
    return false;
  }
  int count = 0;
  int size = 0;
  // A failed query counts as size 0, which matches neither structure and so ends in the default.
  if (FAILED(config->GetNumberOfCapabilities(&count, &size))) size = 0;
  if (size == static_cast<int>(sizeof(VIDEO_STREAM_CONFIG_CAPS))) {
    VIDEO_STREAM_CONFIG_CAPS caps = {};
    AM_MEDIA_TYPE* type = nullptr;
    if (SUCCEEDED(config->GetStreamCaps(0, &type, reinterpret_cast<BYTE*>(&caps)))) {
      if (type != nullptr) DeleteMediaType(type);
      // The interval is in units of 100 ns: 333333 gives 33 ms. Results outside 1 to 1000 are
      // replaced by 40.
      LONGLONG ms = caps.MinFrameInterval / 10000;
      msPerFrame = ms < 1 || ms > 1000 ? 40 : static_cast<int>(ms);
      if (length > 1) info[1] = msPerFrame;
    }
  } else if (size == static_cast<int>(sizeof(AUDIO_STREAM_CONFIG_CAPS))) {
    AUDIO_STREAM_CONFIG_CAPS caps = {};
    AM_MEDIA_TYPE* type = nullptr;
    if (SUCCEEDED(config->GetStreamCaps(0, &type, reinterpret_cast<BYTE*>(&caps))) && type != nullptr) {
      DeleteMediaType(type);
    }
  } else if (length > 1) {
    info[1] = 40;
  }
  return true;
}

// Notes the status for any device, then stops the graph only if the lost one is in use here. The
// answer is false in every case.
bool CDSCapture::onDeviceLost(IUnknown* device, int available) {
  lastErrorCode = available != 0 ? kStatusDeviceBack : kStatusDeviceLost;
  if (available != 0 || device == nullptr) return false;
  CComPtr<IBaseFilter> filter;
  if (FAILED(device->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter))) || filter == nullptr) {
    return false;
  }
  if (mediaControl == nullptr) return false;
  // Compares COM identity and not pointer values, since the event may carry another interface of
  // the same filter.
  if (filter.IsEqualObject(videoDevice)) {
    if (playState == kRunning) mediaControl->Pause();
    Always("LOSS");
    mediaControl->Stop();
  } else if (filter.IsEqualObject(audioDevice)) {
    mediaControl->Pause();
    mediaControl->Stop();
  }
  return false;
}

// Takes both devices out of the graph, each with its branch first, and then clears all that
// referred to them. It can run again without harm, as every pointer is null afterwards.
void CDSCapture::closeSubclassInstance() {
  if (graphBuilder == nullptr) {
    // No graph to take the devices out of: only the references go.
    audioDevice.Release();
    videoSourcePin.Release();
    videoDevice.Release();
  }
  if (audioDevice != nullptr) {
    RemoveDownstream(graphBuilder, audioDevice, audioDevice, 1);
    graphBuilder->RemoveFilter(audioDevice);
    audioDevice.Release();
  }
  if (videoDevice != nullptr) {
    RemoveDownstream(graphBuilder, videoDevice, videoDevice, 1);
    // The pin belongs to the device, so its reference goes before the filter leaves the graph.
    videoSourcePin.Release();
    graphBuilder->RemoveFilter(videoDevice);
    videoDevice.Release();
  }
  videoDevicePath.clear();
  audioDevicePath.clear();
  ReleaseAll(droppedFrames, videoRemapper, audioRemapper);
  videoSync = audioSync = nullptr;
  // Java may still ask for the controls after teardown: it gets "no object" from now on.
  videoControls = audioControls = nullptr;
  allControls.clear();
}

extern "C" {

JNIEXPORT jint JNICALL Java_de_tavrino_zel_DSCapture_setupDSCapture(JNIEnv*, jobject, jlong handle, jint flags) {
  auto* capture = HandleTo<CDSCapture>(handle);
  if (capture == nullptr) return -1;
  return capture->setupDSCapture(flags) == 0 ? 0 : -1;
}

JNIEXPORT jboolean JNICALL Java_de_tavrino_zel_DSCapture_addDeviceToGraph(JNIEnv* env, jobject, jlong handle,
                                                                         jobject info, jstring demux,
                                                                         jstring decoder) {
  auto* capture = HandleTo<CDSCapture>(handle);
  if (capture == nullptr || info == nullptr) return JNI_FALSE;
  const FilterInfoFields device = ReadFilterInfo(env, info);
  // A cut path or pin ID would name another device or pin: refused instead.
  if (device.path.size() >= static_cast<size_t>(kJavaPathChars) ||
      device.preferredPin.size() >= static_cast<size_t>(kDesiredPinChars)) {
    return JNI_FALSE;
  }
  WCHAR demuxName[kJavaPathChars] = L"none";
  WCHAR decoderName[kJavaPathChars] = L"none";
  JStringToWide(env, demux, demuxName, kJavaPathChars);
  JStringToWide(env, decoder, decoderName, kJavaPathChars);
  const HRESULT hr = capture->addDeviceToGraph(device.type, device.path.c_str(), device.preferredPin.c_str(),
                                               device.preferredFormat, demuxName, decoderName);
  // New branches can mean a new audio renderer, so a locked volume is applied again whatever the
  // result was.
  capture->applyLockedVolume();
  // Only S_OK is true for Java; other success codes are reported as false.
  return hr == S_OK ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jint JNICALL Java_de_tavrino_zel_DSCapture_getRecordState(JNIEnv*, jobject, jlong handle) {
  auto* capture = HandleTo<CDSCapture>(handle);
  // A handle without an object reads as not recording.
  return capture != nullptr && capture->isRecording() ? 1 : 0;
}

JNIEXPORT void JNICALL Java_de_tavrino_zel_DSCapture_nativeLockVolume(JNIEnv*, jobject, jlong handle, jfloat volume) {
  auto* capture = HandleTo<CDSCapture>(handle);
  if (capture != nullptr) capture->lockVolume(volume);
}

// Changes nothing and needs no handle; the preview of a file capture is chosen by the argument of
// setCapFile.
JNIEXPORT jboolean JNICALL Java_de_tavrino_zel_DSCapture_nativeSetPreview(JNIEnv*, jobject) { return JNI_TRUE; }

}  // extern "C"
