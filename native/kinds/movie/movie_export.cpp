// Export of a playing media file: the playback graph stopped and given an export chain, run
// without a reference clock when it may (as fast as the filters go), and the cancel. The event
// thread reports completion and puts the playback graph back (event_thread.cpp).
#include <cwchar>
#include <string>  // before the platform headers, which retire some wide C functions

#include "graph/filtergraph.h"
#include "graph/media_kinds.h"
#include "kinds/movie/movie.h"
#include "output/export_chain.h"

namespace {

// Stops the graph on the way into an export: position 0, no looping.
void StopForExport(CDSMovie* movie, IMediaControl* control) {
  movie->setTime(0);
  movie->setLooping(false);
  if (control != nullptr) control->Stop();
}

}  // namespace

int CDSMovie::exportWithEncoders(const WCHAR* path, const WCHAR* videoEncoder, bool showPages,
                                 const WCHAR* audioEncoder, int audioFormatIndex) {
  if (mediaControl == nullptr || graphBuilder == nullptr) return -1;
  StopForExport(this, mediaControl);
  playState = kStopped;
  HRESULT hr = BuildFileExportChain(this, graphBuilder, path, videoEncoder, showPages, audioEncoder, audioFormatIndex);
  if (FAILED(hr)) {
    RestoreGraphAfterExport(this, graphBuilder);
    return -1;
  }
  // Until Java has asked for the duration the export cannot be told apart from playback, so
  // it runs in real time and a pause ends it.
  const bool clocked = reportedDuration == 0;
  return runExport(clocked, !clocked) ? 0 : -1;
}

int CDSMovie::exportToWindowsMedia(const WCHAR* path, const WCHAR* profileText, bool showPages) {
  if (mediaControl == nullptr || graphBuilder == nullptr) return resultWindowsMediaExportFailed;
  StopForExport(this, mediaControl);
  playState = kStopped;
  bool hasAudio = true;
  bool hasVideo = true;
  if (IsNotNone(profileText)) {
    hasAudio = ProfileHasAudio(profileText);
    hasVideo = ProfileHasVideo(profileText);
  }
  HRESULT hr = BuildAsfExportChain(this, graphBuilder, path, profileText, showPages);
  if (FAILED(hr)) {
    RestoreGraphAfterExport(this, graphBuilder);
    return resultWindowsMediaExportFailed;
  }
  // A Windows Media source keeps its clock: its end is also found by its position.
  const bool clocked = !hasAudio || !hasVideo || reportedDuration == 0;
  return runExport(clocked, !windowsMediaSource) ? 0 : resultWindowsMediaExportFailed;
}

bool CDSMovie::runExport(bool clocked, bool unclocked) {
  clockedExport = clocked;
  if (unclocked) {
    CComQIPtr<IMediaFilter> filter(graphBuilder);
    if (filter != nullptr) filter->SetSyncSource(nullptr);
  }
  beginExport();
  if (FAILED(mediaControl->Run())) {
    // Reported as started, the export would never end.
    if (claimExport()) {
      clockedExport = false;
      mediaControl->Stop();
      restoreAfterClaimedExport();
    }
    return false;
  }
  playState = kRunning;
  return true;
}

HRESULT CDSMovie::cancelExport() {
  if (!claimExport()) return 0;
  clockedExport = false;
  if (mediaControl != nullptr) mediaControl->Stop();
  lastErrorCode = kStatusExportCancelled;
  return restoreAfterClaimedExport();
}
