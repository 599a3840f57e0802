// dvd.h — CDSDvd: the graph kind for a DVD in the drive: the DVD Navigator, an MPEG-2 video
// decoder and an AC-3 audio decoder that the filter mapper offers (or Java names), the video
// handed to Java like any other graph's, menu and button navigation, title and chapter jumps.
//
// Owned by its Java peer through the graph handle, like every CDSFiltergraph. Everything runs on
// the calling Java thread (the set-up under the Java object's monitor); a DVD graph has no event
// thread and takes no lock of its own. The three members below are set by setupDSDvd and
// cleared by teardown (closeSubclassInstance); every method tests them first, so a graph whose
// set-up failed answers its failure value instead of touching a missing interface.
#pragma once

#include <dshow.h>

#include "graph/filtergraph.h"

// DvdNavigateCommand: the command of DSDvd.navigate.
enum DvdNavigateCommand : int {
  kDvdSelectAtPosition = 0,
  kDvdActivateAtPosition = 1,
  kDvdActivateButton = 2,
  kDvdSelectLeft = 3,
  kDvdSelectRight = 4,
  kDvdSelectUpper = 5,
  kDvdSelectLower = 6,
  kDvdRootMenu = 7,
  kDvdTitleMenu = 8,
};

class CDSDvd : public CDSFiltergraph {
 public:
  CDSDvd();
  ~CDSDvd() override;

  // videoDecoder / audioDecoder: a filter name, or "none" (or null) for the mapper's choice.
  int setupDSDvd(int title, int flags, const WCHAR* videoDecoder, const WCHAR* audioDecoder);
  int initDvd(bool show);
  void navigate(int command, int x, int y);

  // -1 when the title cannot be played, else its chapter count.
  int playTitle(int title);
  bool playChapter(int chapter);
  bool nextChapter();
  bool previousChapter();
  // Writes info[3] to info[6] (source resolution, aspect ratio) only from a query that
  // succeeded; the result of the Pause that follows, or the failure.
  HRESULT getVideoAttributes(jint* info);

  int startGraph() override;
  void closeSubclassInstance() override;
  bool getMovieInfo(jlong* info, jsize length) override;
  int dvdTransport(int code, jint* args) override;
  HRESULT dvdVideoAttributes(jint* info) override { return getVideoAttributes(info); }

 private:
  // Steps of setupDSDvd.
  int connectVideoDecoder(IPin* navigatorVideo, const WCHAR* name);
  void connectAudioDecoder(const WCHAR* name);
  HRESULT addVideoRenderer(bool show);
  bool ready() const { return dvdControl != nullptr && dvdInfo != nullptr && mediaControl != nullptr; }

  CComPtr<IBaseFilter> dvdNavigator;
  IDvdInfo2* dvdInfo = nullptr;
  IDvdControl2* dvdControl = nullptr;
  CComPtr<IBaseFilter> videoRenderer;  // the "VideoRenderer" initDvd may add
};

// The four values of DSDvd.dvdFormatChange: kept, read by nothing.
void StoreDvdFormatChange(int a, int b, int c, int d);
