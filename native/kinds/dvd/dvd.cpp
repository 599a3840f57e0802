/*
 * Builds and runs a DirectShow graph that plays a DVD. setupDSDvd links the navigator to a video
 * decoder, the subpicture stream and, if it can, an AC-3 decoder, then runs the graph. initDvd
 * comes next and, unless the picture stays in a renderer, puts the frame grabber in the renderer's
 * place; startGraph then plays. Navigation, title and chapter jumps and queries go through
 * dvdControl and dvdInfo, and are refused while ready() is false. closeSubclassInstance drops
 * those interfaces and takes the navigator and what hangs below it out of the graph.
 */
#include "kinds/dvd/dvd.h"

// IDvdControl2 and IDvdInfo2 come with <dshow.h>, as in the SDK.


#include <cwchar>
#include <string>

#include "graph/debug.h"
#include "graph/filter_binding.h"
#include "graph/graph_dump.h"
#include "graph/graph_surgery.h"
#include "graph/pin_lookup.h"

namespace {

// TransportCommand codes that reach this kind.
constexpr int kTransportChapter = 8;
constexpr int kTransportTitle = 16;

// Where initDvd puts the renderer window it adds.
constexpr LONG kRendererLeft = 1500;
constexpr LONG kRendererTop = 2000;
constexpr LONG kRendererWidth = 720;
constexpr LONG kRendererHeight = 576;

// Null, empty and "none" all leave the choice to the mapper. The comparison is case-sensitive, so
// "None" would be searched for as a filter's name.
bool NamesMapperChoice(const WCHAR* name) { return name == nullptr || name[0] == 0 || wcscmp(name, L"none") == 0; }

int storedFormatChange[4] = {0, 0, 0, 0};

}  // namespace

void StoreDvdFormatChange(int a, int b, int c, int d) {
  storedFormatChange[0] = a;
  storedFormatChange[1] = b;
  storedFormatChange[2] = c;
  storedFormatChange[3] = d;
}

CDSDvd::CDSDvd() {
  kind = kGraphDvd;
  self = this;
}

// Both interfaces are raw pointers and need a Release by hand; closeSubclassInstance sets them to
// null, so the tests here prevent a second Release.
CDSDvd::~CDSDvd() {
  // Teardown already let go of the navigator unless the graph was never torn down.
  if (dvdControl != nullptr) dvdControl->Release();
  if (dvdInfo != nullptr) dvdInfo->Release();
  dvdControl = nullptr;
  dvdInfo = nullptr;
  dvdNavigator.Release();
}

// Goes through the candidates by index until one takes the navigator's video pin. Returns 0 with
// the picture rendered, or resultVideoNotRendered. An unnamed search runs with tried = 0, 1, 2 and
// so on until FindMatchingFilter fails or gives nothing; a named one stops at tried = 1.
int CDSDvd::connectVideoDecoder(IPin* navigatorVideo, const WCHAR* name) {
  const bool named = !NamesMapperChoice(name);
  for (int tried = 0;; ++tried) {
    CComPtr<IBaseFilter> decoder;
    if (FAILED(FindMatchingFilter(&decoder, MEDIATYPE_DVD_ENCRYPTED_PACK, MEDIASUBTYPE_MPEG2_VIDEO, tried,
                                  named ? name : nullptr)) ||
        decoder == nullptr || (named && tried > 0)) {
      DebugLine("no MPEG2Decoder found");
      return resultVideoNotRendered;
    }
    const std::wstring filterName = GetFilterName(decoder);
    if (FAILED(graphBuilder->AddFilter(decoder, filterName.c_str()))) {
      DebugLine("can't add decoder");
      continue;
    }
    // Connect may put other filters between the two pins if they do not agree directly; the audio
    // side uses ConnectDirect, which does not.
    CComPtr<IPin> input;
    if (SUCCEEDED(GetUnconnectedPin(decoder, PINDIR_INPUT, &input)) &&
        SUCCEEDED(graphBuilder->Connect(navigatorVideo, input))) {
      // Step 6: the decoder must give RGB24, and that output must render.
      CComPtr<IPin> output;
      // A decoder that connected but has no RGB24 output, or whose output does not render, ends
      // the search; no further candidate is tried.
      if (FAILED(GetUnconnectedPinByType(decoder, PINDIR_OUTPUT, &output, MEDIATYPE_Video, MEDIASUBTYPE_RGB24)) ||
          output == nullptr || FAILED(graphBuilder->Render(output))) {
        return resultVideoNotRendered;
      }
      return 0;
    }
    // A rejected decoder leaves the graph before the next pass, so a later Connect or Render
    // cannot pick it up as an intermediate filter.
    graphBuilder->RemoveFilter(decoder);
    DebugLine("Couldn't connect DVD and decoder.");
    // A decoder given by name is tried once.
  }
}

// Sound is optional: each failure is only logged and the method returns nothing, so set-up goes on
// with a silent disc.
void CDSDvd::connectAudioDecoder(const WCHAR* name) {
  CComPtr<IPin> navigatorAudio;
  if (FAILED(GetUnconnectedPinByType(dvdNavigator, PINDIR_OUTPUT, &navigatorAudio, MEDIATYPE_DVD_ENCRYPTED_PACK,
                                     MEDIASUBTYPE_DOLBY_AC3)) ||
      navigatorAudio == nullptr) {
    AlwaysPrint("no DVD audio outPin\n");
    return;
  }
  const bool named = !NamesMapperChoice(name);
  CComPtr<IBaseFilter> taken;
  // The same search as for video, but a candidate counts as taken only once its input is
  // connected. A decoder that fails after AddFilter is removed again before the next index is
  // tried.
  for (int tried = 0; taken == nullptr; ++tried) {
    CComPtr<IBaseFilter> decoder;
    if ((named && tried > 0) || FAILED(FindMatchingFilter(&decoder, MEDIATYPE_DVD_ENCRYPTED_PACK,
                                                           MEDIASUBTYPE_DOLBY_AC3, tried, named ? name : nullptr)) ||
        decoder == nullptr) {
      DebugLine("no AC3Decoder found");
      return;
    }
    std::wstring filterName = GetFilterName(decoder);
    // A decoder without a readable name still gets one in the graph.
    if (filterName.empty()) filterName = L"AC3Decoder";
    if (FAILED(graphBuilder->AddFilter(decoder, filterName.c_str()))) {
      AlwaysPrint("can't add DolbyAC3\n");
      continue;
    }
    CComPtr<IPin> input;
    if (FAILED(GetUnconnectedPin(decoder, PINDIR_INPUT, &input)) || input == nullptr) {
      AlwaysPrint("no DolbyAC3 inPin\n");
      graphBuilder->RemoveFilter(decoder);
      continue;
    }
    if (FAILED(graphBuilder->ConnectDirect(navigatorAudio, input, nullptr))) {
      AlwaysPrint("can't connect AC3 decoder & DVD\n");
      graphBuilder->RemoveFilter(decoder);
      continue;
    }
    taken = decoder;
  }
  CComPtr<IPin> output;
  if (FAILED(GetUnconnectedPin(taken, PINDIR_OUTPUT, &output)) || output == nullptr) {
    AlwaysPrint("no DolbyAC3 outPin\n");
    return;
  }
  graphBuilder->Render(output);
}

// Returns 0, E_FAIL when a basic object is missing, connectVideoDecoder's code, or resultDvdFailed
// when no disc can be read. Filters added before a failure stay in the graph until
// closeSubclassInstance removes them.
int CDSDvd::setupDSDvd(int title, int flags, const WCHAR* videoDecoder, const WCHAR* audioDecoder) {
  AlwaysPrint(" building DVD graph\n");
  setRenderFlags(flags);
  audioOnly = false;
  // Title 0 means the first title. startGraph jumps only for titles above 1, so 0 and 1 both let
  // the disc start in its own way, while 3 leads to PlayTitle(3).
  dvdTitle = title == 0 ? 1 : title;
  if (graphBuilder == nullptr) return static_cast<int>(E_FAIL);

  // Emptied first, because CoCreateInstance writes straight into the pointer and a reference still
  // held there would be lost.
  dvdNavigator.Release();
  HRESULT hr = CoCreateInstance(CLSID_DVDNavigator, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                reinterpret_cast<void**>(&dvdNavigator));
  if (FAILED(hr) || dvdNavigator == nullptr) {
    DebugLine(" DvdNavigator instantiation failed (Error 0x%x)");
    return static_cast<int>(E_FAIL);
  }
  graphBuilder->AddFilter(dvdNavigator, L"DVDNavigator");

  grabberFilter.Release();
  // The grabber is created before any decoder is sought, so a system without it fails early. This
  // method does not add it to the graph.
  if (FAILED(CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              reinterpret_cast<void**>(&grabberFilter)))) {
    return static_cast<int>(E_FAIL);
  }

  CComPtr<IPin> navigatorVideo;
  GetUnconnectedPinByType(dvdNavigator, PINDIR_OUTPUT, &navigatorVideo, MEDIATYPE_DVD_ENCRYPTED_PACK,
                          MEDIASUBTYPE_MPEG2_VIDEO);
  if (navigatorVideo == nullptr) {
    DebugLine("no MPEG2Decoder found");
    return resultVideoNotRendered;
  }
  const int video = connectVideoDecoder(navigatorVideo, videoDecoder);
  if (video != 0) return video;

  // Rendered after the video, so the decoder already in the graph can offer its input for the
  // subpictures. A disc or decoder without them does not fail the set-up.
  CComPtr<IPin> subpicture;
  if (SUCCEEDED(GetUnconnectedPinByType(dvdNavigator, PINDIR_OUTPUT, &subpicture, MEDIATYPE_DVD_ENCRYPTED_PACK,
                                        MEDIASUBTYPE_DVD_SUBPICTURE)) &&
      subpicture != nullptr) {
    graphBuilder->Render(subpicture);
  }
  connectAudioDecoder(audioDecoder);

  if (videoWindow == nullptr) {
    graphBuilder->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&videoWindow));
  }
  // Keeps the renderer's own window from popping up when the graph runs below, before initDvd has
  // replaced that renderer.
  if (videoWindow != nullptr && !keepVideoRenderer) videoWindow->put_AutoShow(OAFALSE);

  createControlInterfaces();
  if (FAILED(dvdNavigator->QueryInterface(IID_IDvdControl2, reinterpret_cast<void**>(&dvdControl)))) {
    dvdControl = nullptr;
    AlwaysPrint("cant get DvdControl\n");
  }
  if (FAILED(dvdNavigator->QueryInterface(IID_IDvdInfo2, reinterpret_cast<void**>(&dvdInfo)))) {
    dvdInfo = nullptr;
    AlwaysPrint("cant get DvdInfo\n");
  }
  ULONGLONG discId = 0;
  // The disc ID itself is not used; the query, with a null path for the navigator's current disc,
  // shows whether a disc can be read. A missing IDvdControl2 does not fail set-up, but ready()
  // then stays false.
  if (dvdInfo == nullptr || FAILED(dvdInfo->GetDiscID(nullptr, &discId))) return resultDvdFailed;
  DebugLine("DVD setup OK");
  DumpGraphIfDebug(graphBuilder);
  if (mediaControl != nullptr) mediaControl->Run();
  return 0;
}

// Swaps the null renderer behind the grabber for a real one, so the frames still pass through the
// grabber and also appear in a window. Without a grabber or null renderer nothing is swapped and
// the graph is only paused.
HRESULT CDSDvd::addVideoRenderer(bool show) {
  // The grabber chain lets go of its members once it is connected: the null renderer and the
  // grabber's output that feeds it are found again by name and pin.
  CComPtr<IBaseFilter> grabber = grabberFilter;
  if (grabber == nullptr) graphBuilder->FindFilterByName(L"Grabber", &grabber);
  if (nullRenderer == nullptr) graphBuilder->FindFilterByName(L"Null Renderer", &nullRenderer);
  if (grabberOutPin == nullptr && grabber != nullptr) GetConnectedPin(grabber, PINDIR_OUTPUT, &grabberOutPin);
  if (nullRenderer != nullptr && grabber != nullptr) {
    if (grabberOutPin != nullptr) {
      // Disconnect frees only the pin it is given; the null renderer's side is freed by
      // RemoveFilter below. The grabber's output must be free for GetUnconnectedPin to find it
      // again.
      graphBuilder->Disconnect(grabberOutPin);
      grabberOutPin.Release();
    }
    nullRendererPin.Release();
    graphBuilder->RemoveFilter(nullRenderer);
    videoRenderer.Release();
    // Added as "VideoRenderer" without a space, which keeps it apart from the "Video Renderer"
    // that initDvd looks for and removes.
    if (SUCCEEDED(CoCreateInstance(CLSID_VideoRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void**>(&videoRenderer))) &&
        SUCCEEDED(graphBuilder->AddFilter(videoRenderer, L"VideoRenderer"))) {
      CComPtr<IPin> out;
      CComPtr<IPin> in;
      GetUnconnectedPin(grabber, PINDIR_OUTPUT, &out);
      GetUnconnectedPin(videoRenderer, PINDIR_INPUT, &in);
      if (out != nullptr && in != nullptr) graphBuilder->Connect(out, in);
    }
    if (videoWindow == nullptr) {
      graphBuilder->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&videoWindow));
    }
    if (videoWindow != nullptr && !show) videoWindow->put_AutoShow(OAFALSE);
    nullRenderer.Release();
  }
  return mediaControl != nullptr ? mediaControl->Pause() : E_POINTER;
}

// Needs the graph that setupDSDvd left running. With a kept renderer, VMR9 or a child window the
// picture stays where it is, and only the audio grabber is built.
int CDSDvd::initDvd(bool show) {
  if (mediaControl == nullptr || graphBuilder == nullptr) return -1;
  if (keepVideoRenderer || vmr9Mode || childWindowMode) {
    // A failed audio grabber switches audio delivery off but does not fail the call.
    if (audioDelivery) audioDelivery = SUCCEEDED(buildAudioGrabber());
    return 0;
  }
  // Every other mode takes the frames through the grabber.
  mediaControl->Pause();
  // Filters can be removed and pins reconnected reliably only in a stopped graph.
  mediaControl->Stop();
  CComPtr<IBaseFilter> renderer;
  if (FAILED(graphBuilder->FindFilterByName(L"Video Renderer", &renderer)) || renderer == nullptr) {
    AlwaysPrint("Graph not build to specs. Can't open\n");
    return -1;
  }
  // The pin feeding the renderer must be noted before RemoveFilter, which breaks the connection
  // and with it the only way to find that pin from here.
  CComPtr<IPin> rendererInput;
  CComPtr<IPin> source;
  if (FAILED(GetConnectedPin(renderer, PINDIR_INPUT, &rendererInput)) || rendererInput == nullptr ||
      FAILED(rendererInput->ConnectedTo(&source)) || source == nullptr) {
    AlwaysPrint("no src pin\n");
    return -1;
  }
  graphBuilder->RemoveFilter(renderer);
  HRESULT hr = buildVideoGrabber();
  if (SUCCEEDED(hr)) hr = graphBuilder->Connect(source, grabberInPin);
  if (FAILED(hr)) {
    AlwaysPrint("can't connect mpeg decoder to zel sink\n");
    return -1;
  }
  hr = connectGrabberOutput();
  if (show && !vmr9Mode) {
    addVideoRenderer(show);
    // When the window is shown, its placement decides the result: no IVideoWindow gives
    // E_NOINTERFACE and so -1.
    hr = videoWindow != nullptr
             ? videoWindow->SetWindowPosition(kRendererLeft, kRendererTop, kRendererWidth, kRendererHeight)
             : E_NOINTERFACE;
  }
  if (audioDelivery) audioDelivery = SUCCEEDED(buildAudioGrabber());
  return SUCCEEDED(hr) ? 0 : -1;
}

int CDSDvd::startGraph() {
  if (dvdControl != nullptr && dvdTitle > 1) {
    // Sent before play, so the wanted title is already requested when playback begins. Its result
    // does not change the answer, which is 0.
    dvdControl->PlayTitle(static_cast<ULONG>(dvdTitle), DVD_CMD_FLAG_None, nullptr);
  }
  play(1.0f);
  graphReady = true;
  return 0;
}

void CDSDvd::navigate(int command, int x, int y) {
  if (!ready()) return;
  const POINT at = {x, y};
  switch (command) {
    case kDvdSelectAtPosition:
      dvdControl->SelectAtPosition(at);
      break;
    case kDvdActivateAtPosition:
      dvdControl->ActivateAtPosition(at);
      break;
    case kDvdActivateButton:
      dvdControl->ActivateButton();
      break;
    case kDvdSelectLeft:
      dvdControl->SelectRelativeButton(DVD_Relative_Left);
      break;
    case kDvdSelectRight:
      dvdControl->SelectRelativeButton(DVD_Relative_Right);
      break;
    case kDvdSelectUpper:
      dvdControl->SelectRelativeButton(DVD_Relative_Upper);
      break;
    case kDvdSelectLower:
      dvdControl->SelectRelativeButton(DVD_Relative_Lower);
      break;
    case kDvdRootMenu:
      dvdControl->ShowMenu(DVD_MENU_Root, DVD_CMD_FLAG_None, nullptr);
      break;
    case kDvdTitleMenu:
      dvdControl->ShowMenu(DVD_MENU_Title, DVD_CMD_FLAG_None, nullptr);
      break;
    default:
      break;
  }
  // Runs after each command, an unknown one included, so a paused graph resumes and can act on the
  // button or menu.
  mediaControl->Run();
}

int CDSDvd::playTitle(int title) {
  if (!ready() || title < 1) return -1;
  // Flush drops data already buffered from the old position, so the jump shows at once.
  if (FAILED(dvdControl->PlayTitle(static_cast<ULONG>(title), DVD_CMD_FLAG_Flush, nullptr))) return -1;
  ULONG chapters = 0;
  if (FAILED(dvdInfo->GetNumberOfChapters(static_cast<ULONG>(title), &chapters))) return -1;
  return static_cast<int>(chapters);
}

bool CDSDvd::playChapter(int chapter) {
  if (!ready() || chapter < 1) return false;
  return SUCCEEDED(dvdControl->PlayChapter(static_cast<ULONG>(chapter), DVD_CMD_FLAG_Flush, nullptr));
}

bool CDSDvd::nextChapter() { return ready() && SUCCEEDED(dvdControl->PlayNextChapter(DVD_CMD_FLAG_Flush, nullptr)); }

bool CDSDvd::previousChapter() {
  // Block makes the call wait until the navigator has carried out the command, unlike the flushing
  // jumps above.
  return ready() && SUCCEEDED(dvdControl->PlayPrevChapter(DVD_CMD_FLAG_Block, nullptr));
}

// args needs at least five elements, since args[4] carries the argument. A title jump overwrites
// it with the chapter count or -1. The return is -1 only when the graph is not ready; a refused
// jump or unknown code still gives 0.
int CDSDvd::dvdTransport(int code, jint* args) {
  if (!ready()) return -1;
  if (code == kTransportTitle) {
    args[4] = playTitle(args[4]);
    return 0;
  }
  if (code == kTransportChapter) {
    // 1 means next and a negative value previous, so chapter numbers are shifted by one: 2 plays
    // chapter 1 and 6 plays chapter 5. 0 becomes -1, which playChapter refuses.
    if (args[4] == 1) {
      nextChapter();
    } else if (args[4] < 0) {
      previousChapter();
    } else {
      playChapter(args[4] - 1);
    }
  }
  return 0;
}

HRESULT CDSDvd::getVideoAttributes(jint* info) {
  if (!ready()) return E_POINTER;
  // The graph runs for the query and is paused afterwards even if the query fails; the query's
  // failure then wins over Pause's result. info needs at least seven elements.
  mediaControl->Run();
  DVD_VideoAttributes attributes = {};
  const HRESULT hr = dvdInfo->GetCurrentVideoAttributes(&attributes);
  if (SUCCEEDED(hr)) {
    info[3] = static_cast<jint>(attributes.ulSourceResolutionX);
    info[4] = static_cast<jint>(attributes.ulSourceResolutionY);
    info[5] = static_cast<jint>(attributes.ulAspectX);
    info[6] = static_cast<jint>(attributes.ulAspectY);
  }
  const HRESULT paused = mediaControl->Pause();
  return FAILED(hr) ? hr : paused;
}

bool CDSDvd::getMovieInfo(jlong* info, jsize length) {
  if (!ready() || info == nullptr || length < 3) return false;
  ULONG chapters = 0;
  ULONG volumes = 0, volume = 0, titles = 0;
  DVD_DISC_SIDE side = DVD_SIDE_A;
  // Counts the chapters of title 1, whichever title is playing. Both queries must succeed before
  // info is written, so a failure leaves it untouched.
  if (FAILED(dvdInfo->GetNumberOfChapters(1, &chapters)) ||
      FAILED(dvdInfo->GetDVDVolumeInfo(&volumes, &volume, &side, &titles))) {
    return false;
  }
  info[0] = getDuration();
  info[1] = static_cast<jlong>(chapters);
  info[2] = static_cast<jlong>(titles);
  return true;
}

void CDSDvd::closeSubclassInstance() {
  if (dvdControl != nullptr) dvdControl->Release();
  dvdControl = nullptr;
  if (dvdInfo != nullptr) dvdInfo->Release();
  dvdInfo = nullptr;
  videoRenderer.Release();
  if (dvdNavigator != nullptr && graphBuilder != nullptr) {
    // The filters below are reached through the navigator's connections, so they go first;
    // RemoveFilter on the navigator would break those connections.
    RemoveDownstream(graphBuilder, dvdNavigator, dvdNavigator, 1);
    graphBuilder->RemoveFilter(dvdNavigator);
  }
  dvdNavigator.Release();
}
