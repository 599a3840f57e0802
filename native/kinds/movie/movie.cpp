/*
 * Turns a file path or URL into a playable DirectShow graph and then runs it, either whole or
 * limited to a selection. buildMovieGraph leaves the rendering to RenderFile, maps its outcome to
 * a result code, and records the path before it sets up the controls and video output.
 * frameIntervalMs later opens that recorded path with a separate detector, so it depends on the
 * path having been set. Selection bounds are kept in milliseconds, while IMediaPosition takes
 * seconds, hence the divisions by 1000.0.
 */
#include "kinds/movie/movie.h"

#include <qedit.h>
#include <strsafe.h>
#include <vfwmsgs.h>

#include <cwchar>
#include <mutex>

#include "graph/debug.h"
#include "graph/graph_dump.h"
#include "graph/graph_surgery.h"
#include "graph/media_kinds.h"
#include "graph/pin_lookup.h"

namespace {

// buildMovieGraph results of its own (the others are the GraphResultCode constants).
constexpr int kBuiltWithVideo = 0;
constexpr int kBuiltAudioOnly = 1;
constexpr int kPartialAviNotRepaired = -1;

std::mutex moviePathLock;
WCHAR moviePath[MAX_PATH] = {};

}  // namespace

const WCHAR* MoviePath() { return moviePath; }

void SetMoviePath(const WCHAR* path) {
  std::lock_guard<std::mutex> hold(moviePathLock);
  StringCchCopyW(moviePath, MAX_PATH, path);  // a longer path is cut to the buffer
}

CDSMovie::CDSMovie() {
  kind = kGraphMovie;
  recue = true;
  self = this;
}

int CDSMovie::buildMovieGraph(const WCHAR* path, int flags) {
  setRenderFlags(flags);
  windowsMediaSource = IsWindowsMediaFile(path);
  DebugLine("building movie graph");
  if (graphBuilder == nullptr) return resultCannotRender;
  HRESULT hr = graphBuilder->RenderFile(path, nullptr);
  // The VFW_S_ results tested next are success codes that FAILED lets through, so each is compared
  // by value.
  if (FAILED(hr)) return resultCannotRender;
  if (hr == VFW_S_VIDEO_NOT_RENDERED) return resultVideoNotRendered;
  if (hr == VFW_S_AUDIO_NOT_RENDERED) return resultAudioNotRendered;
  if (hr == VFW_S_PARTIAL_RENDER) {
    DebugLine("partial render!!\n");
    CComPtr<IBaseFilter> splitter;
    CComPtr<IPin> videoPin;
    // A partly rendered AVI can leave the splitter's video pin unconnected. That pin is joined to
    // the grabber by hand, and this branch returns without reaching setupVideoOutput. Any other
    // partial render, or one in VMR9 mode, carries on below as an ordinary graph.
    if (SUCCEEDED(graphBuilder->FindFilterByName(L"AVI Splitter", &splitter)) && splitter != nullptr && !vmr9Mode &&
        SUCCEEDED(GetUnconnectedPinByType(splitter, PINDIR_OUTPUT, &videoPin, MEDIATYPE_Video, GUID_NULL)) &&
        videoPin != nullptr) {
      // The file is still the one this graph plays, even on the repair path.
      SetMoviePath(path);
      buildVideoGrabber();
      if (SUCCEEDED(graphBuilder->Connect(videoPin, grabberInPin))) {
        connectGrabberOutput();
        createControlInterfaces();
        graphReady = true;
        return kBuiltWithVideo;
      }
      return kPartialAviNotRepaired;
    }
  }
  if (IsHttpUrl(path) || IsMmsUrl(path) || IsAsxFile(path)) {
    CComPtr<IBaseFilter> playlist;
    if (SUCCEEDED(graphBuilder->FindFilterByName(L"XML Playlist", &playlist)) && playlist != nullptr) {
      // The source goes and the path stays unrecorded, because the caller gets a playlist result
      // instead of a playable graph.
      RemoveSourceFilter(graphBuilder);
      return resultXmlPlaylist;
    }
  }
  SetMoviePath(path);
  DebugLine("setup controls");
  createControlInterfaces();
  audioOnly = !HasVideoRenderer(graphBuilder) && !vmr9Mode;
  hr = setupVideoOutput();
  // Any value but S_OK ends the build, other success codes included, and the caller receives it
  // unchanged.
  if (hr != S_OK) {
    RemoveSourceFilter(graphBuilder);
    return static_cast<int>(hr);
  }
  if (audioDelivery) buildAudioGrabber();
  DebugLine("\nDSMovie, setup complete:");
  DumpGraphIfDebug(graphBuilder);
  return audioOnly ? kBuiltAudioOnly : kBuiltWithVideo;
}

int CDSMovie::frameIntervalMs() {
  CComPtr<IMediaDet> detector;
  if (FAILED(CoCreateInstance(CLSID_MediaDet, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER, IID_IMediaDet,
                              reinterpret_cast<void**>(&detector)))) {
    return 0;
  }
  BSTR name = SysAllocString(MoviePath());
  HRESULT hr = detector->put_Filename(name);
  SysFreeString(name);
  LONG streams = 0;
  if (FAILED(hr) || FAILED(detector->get_OutputStreams(&streams))) return 0;
  // The first video stream decides the interval; a file without one gives 0.
  for (LONG i = 0; i < streams; ++i) {
    GUID type = GUID_NULL;
    if (FAILED(detector->put_CurrentStream(i)) || FAILED(detector->get_StreamType(&type))) break;
    if (!IsEqualGUID(type, MEDIATYPE_Video)) continue;
    double fps = 0.0;
    detector->get_FrameRate(&fps);
    // The rate is cut to whole frames before dividing: 29.97 becomes 29 and gives 34 ms. A rate
    // below 1 counts as unknown and gives 40 ms.
    int whole = static_cast<int>(fps);
    if (whole <= 0) {
      frameRateUnknown = true;
      return 1000 / 25;
    }
    frameRateUnknown = false;
    return 1000 / whole;
  }
  return 0;
}

int CDSMovie::play(float newRate) {
  if (mediaControl == nullptr) return kTransportFault;
  if (newRate == 0.0f) {
    // A pause ends a clocked export, and the playback graph comes back as after a cancel.
    if (clockedExport && claimExport()) {
      // Reached only when this call won the claim. If completion claimed the export first, this
      // call just pauses.
      clockedExport = false;
      mediaControl->Stop();
      restoreAfterClaimedExport();
    }
    if (FAILED(mediaControl->Pause())) return kTransportFault;
    playState = kPaused;
    rate = 0.0f;
    return 0;
  }
  if (playSelection && mediaPosition != nullptr) {
    REFTIME now = 0;
    mediaPosition->get_CurrentPosition(&now);
    // With a selection of 2000 to 5000, a position before 2.0 s or after 4.9 s restarts at 2.0 s,
    // so playback does not begin right at the stop time.
    if (now < selectionStart / 1000.0 || now > (selectionEnd - 100) / 1000.0) {
      mediaPosition->put_CurrentPosition(selectionStart / 1000.0);
    }
  }
  if (FAILED(mediaControl->Run())) return kTransportFault;
  if (newRate != 1.0f) {
    HRESULT hr = E_POINTER;
    if (mediaSeeking != nullptr) {
      hr = mediaSeeking->SetRate(newRate);
    } else if (mediaPosition != nullptr) {
      hr = mediaPosition->put_Rate(newRate);
    }
    if (FAILED(hr)) return -2;
  }
  rate = newRate;
  playState = kRunning;
  return 0;
}

HRESULT CDSMovie::setPlaySelection(bool on) {
  // Stored before the null check, so the choice holds for a later play even when E_POINTER is
  // returned.
  playSelection = on;
  if (mediaPosition == nullptr) return E_POINTER;
  if (on) {
    REFTIME now = 0;
    mediaPosition->get_CurrentPosition(&now);
    if (now < selectionStart / 1000.0 || now > selectionEnd / 1000.0) {
      mediaPosition->put_CurrentPosition(selectionStart / 1000.0);
    }
    return mediaPosition->put_StopTime(selectionEnd / 1000.0);
  }
  // With an end of 5000, a position of 4900 or later moves back to 4890 before the stop time is
  // widened to the full duration.
  if (getTime() >= selectionEnd - 100) setTime(selectionEnd - 110);
  return mediaPosition->put_StopTime(getDuration() / 1000.0);
}

bool CDSMovie::getMovieInfo(jlong* info, jsize length) {
  if (info == nullptr || length < 2) return false;
  // Both export operations read this value: while it is 0 they treat the export as clocked, and a
  // pause then ends it.
  reportedDuration = getDuration();
  info[0] = reportedDuration;
  info[1] = msPerFrame;
  getStreamFormatCodes(info, length);
  return true;
}

void CDSMovie::closeSubclassInstance() {
  // Claiming first keeps completion from restoring the playback graph during teardown; the wait is
  // skipped when there was nothing to claim.
  if (claimExport()) Sleep(1000);  // lets the export chain come to rest
  if (graphBuilder != nullptr) RemoveSourceFilter(graphBuilder);
}
