// filtergraph.h — CDSFiltergraph, the native object behind every Java graph object.
//
// One DirectShow filter graph with its graph manager, control interfaces, video and audio
// interception, render flags, frame buffers, event record, status field and lock. The eight
// graph kinds (native/kinds/) derive from it and override some of its virtual operations.
//
// Ownership: created by DSFiltergraph.initInstance, emptied by teardown (releaseGraph), and
// deleted by releaseDS. Counted members are CComPtr and released by the destructor (the
// members declared last go first). Plain interface pointers are owned references too, and
// released by teardown.
//
// Threads: the Java threads that call natives; the graph's event thread (reads mediaEvent
// and the flags, calls into Java); DirectShow's streaming threads through the grabber
// callbacks; the window thread of the mouse hook. graphLock is taken only by teardown and the
// VMR9 overlay animation; audioGrabberLock only around the audio grabber pointer;
// rewiringLock by the sink natives for the whole of their rewiring (which also holds the event
// thread's passes off the graph); everything else is unlocked. The flags that cross threads
// (eventThreadRun, graphReady, exporting, eventPassHolds) and the play state and rate are
// atomics.
#pragma once

#include <atlbase.h>
#include <dshow.h>
#include <jni.h>
#include <qedit.h>
#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class CVMRMixer;
class SampleGrabberCallback;
class AudioSampleGrabberCallback;
class CDirectDrawOverlay;
struct EventThreadState;
class CDSFiltergraph;

// The export chains and the restore of the playback graph after them (native/output/).
HRESULT BuildFileExportChain(CDSFiltergraph* graph, IGraphBuilder* builder, const WCHAR* path,
                             const WCHAR* videoEncoder, bool showPages, const WCHAR* audioEncoder,
                             int audioFormatIndex);
HRESULT BuildAsfExportChain(CDSFiltergraph* graph, IGraphBuilder* builder, const WCHAR* path,
                            const WCHAR* profileText, bool showPages);
HRESULT RestoreGraphAfterExport(CDSFiltergraph* graph, IGraphBuilder* builder);

// GraphKind: the argument of DSFiltergraph.initInstance and the kind field.
enum GraphKind : int {
  kGraphMovie = 0,
  kGraphDvd = 1,
  kGraphGraph = 2,
  kGraphDVCam = 3,
  kGraphCapture = 4,
  kGraphStreamBuffer = 5,
  kGraphBDA = 6,
  kGraphTest = 23,
};

// GraphStatusCode: the only values lastErrorCode ever holds.
enum GraphStatusCode : int {
  kStatusNone = -1,
  kStatusDeviceLost = 50,
  kStatusDeviceBack = 51,
  kStatusExportCancelled = 105,
  kStatusReferenceRecordingStopped = 501,
};

// PlayState.
enum PlayState : int { kStopped = 0, kPaused = 1, kRunning = 2 };

// What a transport answers when the graph cannot do it (no control interface, or Run or Pause
// failing inside the graph): the result of a fault inside a transport command. The graph's
// state and rate then stay as they were, so it never reports playing when it does not.
constexpr int kTransportFault = -1;

// InitFlags bits that act; no other bit does.
constexpr int kInitDebug = 1;
constexpr int kInitLog = 16;

// CallbackEvent: {kind, code, a, b}; kind 0 a graph event, 20 a mouse event.
struct CallbackEvent {
  int kind;
  int code;
  int a;
  int b;
};

class CDSFiltergraph {
 public:
  // GraphResultCode: the fixed codes that setup natives return.
  const int resultVideoNotRendered = -10;
  const int resultCannotRender = -11;
  const int resultJavaSourceFailed = -12;
  const int resultVideoOutputFailed = -14;
  const int resultAudioNotRendered = -15;
  const int resultXmlPlaylist = -17;
  const int resultDialogFailed = -5;
  const int resultWindowsMediaExportFailed = -106;
  const int resultSourceDoesNotFit = -120;
  const int resultDvdFailed = -150;
  const int resultStreamBufferFailed = -300;

  CDSFiltergraph();
  virtual ~CDSFiltergraph();
  CDSFiltergraph(const CDSFiltergraph&) = delete;
  CDSFiltergraph& operator=(const CDSFiltergraph&) = delete;

  // Virtual operations, in table order.
  virtual int startGraph();
  virtual bool allocateCaptureFile(const WCHAR* path, int size);
  virtual bool saveCaptureFile();
  virtual void closeSubclassInstance();
  // info holds `length` elements; an override fills only the positions that fit.
  virtual bool getMovieInfo(jlong* info, jsize length);
  virtual bool onDeviceLost(IUnknown* device, int available);
  virtual int getTime();
  virtual void setTime(int ms);
  virtual int play(float rate);
  virtual float getFrameRate();
  virtual int toggleRecording();
  virtual INT_PTR getNativeDevicePointer(int which);

  HRESULT createGraphBuilder();
  HRESULT applyInitFlags(int flags);
  HRESULT createControlInterfaces();
  // A graph that Java builds filter by filter gets its control interfaces with its first
  // filter, so that the transport natives run it as they run a graph a kind built.
  void ensureControlInterfaces() {
    if (mediaControl == nullptr) createControlInterfaces();
  }
  IGraphBuilder* getGraphBuilder() { return graphBuilder; }
  HRESULT addGraphToRot();

  // Transport (base forms).
  void stopGraph();
  float getRate() const;
  float getEffectiveFrameRate() const { return static_cast<float>(framesLastSecond); }
  int getDuration();
  void setLooping(bool on) { looping = on; }

  // Video output by render flags (native/output/video_output.cpp).
  int setRenderFlags(int flags);
  HRESULT setupVideoOutput();
  HRESULT detachVideoRenderer(IPin** upstream);
  HRESULT buildVideoGrabber();
  HRESULT connectGrabberOutput();
  void removeGrabber();
  void setDestRect(int x, int y, int width, int height);
  // surface is the Java component's JAWT drawing surface (the graph keeps it).
  int setupVMR(void* surface, const char* title, int fallbackWidth, int fallbackHeight);
  // A new VMR9 in the graph bound to the Java window again, and the VMR9's inputs let go; the
  // export code rebuilds the video output with these.
  HRESULT insertVMR();
  HRESULT removeVMR();
  void goFullScreen();
  void leaveFullScreen();
  void update();

  // Painting into the Java component (native/output/paint.cpp). The JAWT natives call these
  // under the component's monitor; surface is a JAWT_DrawingSurface.
  void attachJawtSurface(void* surface);
  void paintGdi(HDC hdc, HWND hwnd);
  int paintDirectDraw();
  // 1 when the DirectDraw overlay layer is on, 0 when not, E_FAIL outside paint mode.
  int enableOverlay(bool keepSurface);
  BYTE isOverlayShown() const { return overlayShown; }
  // pixels (or null) hold pixelBytes, at least dims[2] x dims[3] pixels of four bytes; dims has
  // at least eight elements: the natives check both. The pixels are reordered in place.
  HRESULT setOverlayBitmap(bool update, BYTE* pixels, size_t pixelBytes, const int* dims, int colourKey,
                           float alpha);
  // values has at least five elements.
  HRESULT controlRenderer(int op, const int* values);
  bool canPaint() const { return !audioOnly && graphReady.load() && (paintMode || gdiPaint); }
  bool paintsWithGdi() const { return gdiPaint; }
  bool directDrawUsable() const { return ddrawUsable.load(); }
  bool isReady() const { return graphReady.load(); }

  // VMR9 controls and mixed sources (native/output/vmr_controls.cpp).
  INT_PTR setupVMRControls(float* ranges);
  HRESULT addVMRSource(int type, const WCHAR* source, int stream, int unused);
  HRESULT addVMRGraphSource(CDSFiltergraph* other, int stream, int unused);
  HRESULT animateImageOverlay(float x, float y, float width, float height, int colourKey, float alpha);

  // Frame delivery (native/output/frame_delivery.cpp). onFrame runs on the streaming thread.
  HRESULT onFrame(double sampleTime, BYTE* buffer, LONG length);
  HRESULT initBitmapInfo();
  // Copies the current frame into destination (capacity bytes): the bytes copied, 0 when
  // there is no new frame in buffer delivery, -1 when nothing could be copied. Pure memory
  // work, so a pinned Java array may be the destination.
  int copyFrame(BYTE* destination, size_t capacity);
  // What DSFiltergraph.fillBuffer answers once copyFrame copied `copied` bytes.
  int fillBufferResult(int copied);
  // In VMR9 mode Java fetches the VMR9's current picture instead of a grabbed frame:
  // copyVmrImage writes it (4 bytes a pixel) and answers what fillBuffer returns. It calls into
  // the renderer, so the destination must not be a critically pinned Java array.
  bool deliversVmrImage() const { return vmr9Mode; }
  int copyVmrImage(BYTE* destination, size_t capacity);
  int getBufferSize();
  // info holds `length` elements (at least 7).
  void getFormatInfo(jint* info, jsize length);
  void resetFrameBitmap();
  // Audio delivery and volume (native/output/audio_delivery.cpp).
  HRESULT buildAudioGrabber();
  HRESULT renderAudio(IBaseFilter* source);
  int readAudio(int capacity, BYTE* destination);
  int getAudioBufferSize();
  void getAudioFormat(jint* format, jsize length);
  int setVolume(int volume);
  void getVolume(int* volume);

  // Milliseconds per frame from the file itself, for kinds that know their file; 0 otherwise.
  virtual int frameIntervalMsOfSource() { return 0; }

  // The DVD kind's part of handleMovieTransport (codes 8 and 16; args has at least 5 elements)
  // and of getFormatInfo (elements 3 to 6); other kinds do nothing and answer 0 / E_NOTIMPL.
  virtual int dvdTransport(int /*code*/, jint* /*args*/) { return 0; }
  virtual HRESULT dvdVideoAttributes(jint* /*info*/) { return E_NOTIMPL; }

  // The stream-buffer kind's part of handleMovieTransport (its recording and editing codes);
  // other kinds do nothing and answer 0.
  virtual int streamBufferTransport(int /*code*/, jint* /*args*/) { return 0; }

  // DV tape transport (handleMovieTransport 64) and timecode seek (128); only the DV kind
  // has a tape, the others do nothing.
  virtual int dvTransport(int /*command*/, int /*argument*/) { return 0; }
  virtual HRESULT seekToTimecode(int /*hours*/, int /*minutes*/, int /*seconds*/, int /*frames*/) { return E_NOTIMPL; }

  // What the event thread asks a media-file graph at the end of the file.
  virtual bool isPlaySelection() { return false; }
  virtual int selectionStartMs() { return 0; }
  virtual bool isRecue() { return false; }

  // Transport helpers.
  void stepFrames(int frames);
  void setGrabberOneShot(bool oneShot);
  bool hasAudio();

  // Export mode. An export is finished exactly once: completion, a cancel, a pause of a clocked
  // export and teardown each claim it first, and only the one whose claim succeeds goes on.
  // Until that one calls exportFinished the event thread reads no graph events, so nothing the
  // export left in the queue reaches Java.
  bool isExporting() const { return exporting.load(); }
  void beginExport() {
    exportFinishing = false;
    exporting = true;
  }
  bool claimExport();
  void exportFinished() { exportFinishing = false; }
  // The playback graph back after a claimed export: the default clock, the renderers, the
  // position at 0, paused, and the events of the export dropped. The restore's result.
  HRESULT restoreAfterClaimedExport();

  // Sinks (native/output/sink.cpp): a file sink or a network sink fed where the renderers
  // took their streams, and the graph's own rendering put back. Java threads, graph stopped
  // and run again around the rewiring.
  HRESULT connectFileSink(const WCHAR* audioClsid, const WCHAR* videoClsid, const WCHAR* muxClsid,
                          const WCHAR* writerClsid, const WCHAR* path, int flags);
  HRESULT connectNetworkSink(int mode, int port, const WCHAR* url, const WCHAR* profile, int flags, int maxClients,
                             const WCHAR* userName, const WCHAR* password);
  HRESULT getVideoSourcePinForSink(IPin** pin, bool keep);
  HRESULT getAudioSourcePinForSink(IPin** pin, bool keep);
  HRESULT removeSink();
  // Takes the filters a file sink added out of the graph.
  void removeSinkFilters();
  // The graph's own renderers and grabbers back behind the filters a sink took its streams
  // from (also at the end of a file sink's file); the graph stays stopped.
  HRESULT restoreSinkRendering();
  bool hasSink() const { return sinkKind != 0; }

  // Run, events, teardown. notifyJava sends its own copy of the record.
  int startEventThread();
  void teardown();
  void notifyJava(const CallbackEvent& event);
  void postMouseEvent(int code, int x, int y);

  int kindOf() const { return kind; }
  int lastError() const { return lastErrorCode; }

 protected:
  CDSFiltergraph* self = nullptr;
  CComPtr<IGraphBuilder> graphBuilder;
  ICaptureGraphBuilder2* captureBuilder = nullptr;
  IMediaControl* mediaControl = nullptr;
  IMediaEvent* mediaEvent = nullptr;
  IVideoWindow* videoWindow = nullptr;
  IMediaSeeking* mediaSeeking = nullptr;
  IMediaPosition* mediaPosition = nullptr;
  CComPtr<ISampleGrabber> videoGrabber;
  // Replaced when the audio chain is built again (after an export, on the event thread) and
  // released by teardown; readAudio takes its own reference. audioGrabberLock guards the
  // pointer, never a call through it, so it nests inside any other lock.
  ISampleGrabber* audioGrabber = nullptr;
  std::mutex audioGrabberLock;

  // Counted filter and pin members (the kinds add their own).
  CComPtr<IBaseFilter> grabberFilter;
  CComPtr<IBaseFilter> audioGrabberFilter;
  CComPtr<IBaseFilter> nullRenderer;
  CComPtr<IBaseFilter> keptRenderer;
  CComPtr<IPin> audioSourcePin;
  CComPtr<IPin> grabberInPin;
  CComPtr<IPin> grabberOutPin;
  CComPtr<IPin> nullRendererPin;
  CComPtr<IPin> movieSourcePin;

  IBaseFilter* videoUpstream = nullptr;
  IBaseFilter* audioUpstream = nullptr;
  // The filters the last file sink added (encoders, multiplexer, writer), and the sink the
  // graph has (0 none, 1 file, 2 network); written by the Java thread that connects or removes
  // the sink, and by the restore after the sink's file is complete.
  std::vector<CComPtr<IBaseFilter>> sinkFilters;
  int sinkKind = 0;
  // Held by the Java thread that connects or removes a sink, for the whole rewiring: two such
  // natives on one graph do not interleave.
  std::mutex rewiringLock;
  // Non-zero while a sink rewires the graph (between Stop and the Run or Pause that ends it).
  // A pass of the event thread that finds it set leaves the graph and its queue alone: an end
  // of the stream handled meanwhile (recue, looping) would pause or seek a graph whose branches
  // are half rebuilt, and every edit after that fails. Written by Java threads, read by passes.
  std::atomic<int> eventPassHolds{0};
  void* jawtSurface = nullptr;
  void* jawtSurfaceInfo = nullptr;
  void* jawtPlatformInfo = nullptr;
  CVMRMixer* vmrMixer = nullptr;

  // Flags.
  bool audioOnly = false;
  std::atomic<bool> graphReady{false};
  std::atomic<bool> ddrawUsable{false};  // read by the streaming thread (drawFrame)
  std::atomic<bool> newFrame{false};
  std::atomic<bool> audioSampleReady{false};
  bool windowsMediaSource = false;
  bool paintMode = false;
  bool gdiPaint = false;
  bool bufferBit1 = false;
  bool bufferBit2 = false;
  bool swapRedBlue = false;
  bool keepVideoRenderer = false;
  bool vmr9Mode = false;
  bool childWindowMode = false;
  bool audioDelivery = false;
  bool captureStreamControl = false;
  bool destRectSet = false;
  // An export runs (the event thread waits for its completion). Set by beginExport, cleared
  // by whoever claims the export; exportFinishing is set between a claim and the end of the
  // restore. Both are read by the event thread and written by Java threads.
  std::atomic<bool> exporting{false};
  std::atomic<bool> exportFinishing{false};
  std::atomic<bool> eventThreadRun{true};
  bool noAutoRun = false;
  bool mouseEvents = false;
  std::atomic<bool> looping{false};
  bool keepJawtSurface = false;
  bool frameRateUnknown = false;

  int bytesPerLine = 960;
  int aspectX = 0;
  int aspectY = 0;
  int kind = kGraphMovie;
  int dvdTitle = 1;
  int msPerFrame = 0;
  int framesLastSecond = 0;
  int frameCount = 0;
  int currentSecond = 0;
  int lastStepFrames = 0;
  // Written by Java threads, the event thread and a kind's own threads (the reference
  // recording's status thread), read by Java.
  std::atomic<int> lastErrorCode{kStatusNone};
  int debugEnabled = 0;
  int videoWidth = -1;
  int videoHeight = 0;
  int destX = 0;
  int destY = 0;
  int destWidth = 0;
  int destHeight = 0;
  LONGLONG reportedDuration = 0;
  // rate and playState follow the transport on Java threads and recue on the event thread.
  std::atomic<float> rate{0.0f};
  double lastSampleTime = 0.0;
  LONGLONG stepCurrentPosition = 0;
  LONGLONG stepStopPosition = 0;
  LONGLONG stepTargetPosition = 0;
  LONGLONG recordStartTime = 0;
  LONGLONG recordStopTime = 0;
  DWORD eventThreadId = 0;
  WCHAR captureFileName[MAX_PATH] = {};
  std::atomic<int> playState{kStopped};
  IBasicAudio* basicAudio = nullptr;
  CDirectDrawOverlay* ddrawOverlay = nullptr;
  HDC memoryDC = nullptr;
  HBITMAP paintBitmap = nullptr;
  HBITMAP frameBitmap = nullptr;
  HBITMAP frameDib = nullptr;
  HWND javaWindow = nullptr;
  BITMAPINFO frameBitmapInfo = {};
  void* frameBits = nullptr;
  BYTE overlayShown = 0;
  int setDIBitsFailures = 0;
  int renderFlags = 0;
  // The last event record: graph events carry the last mouse position in a and b. Written by
  // the mouse hook's thread, read by the event thread, both under callbackEventLock; every
  // send goes out as its own copy.
  CallbackEvent callbackEvent = {0, 0, 0, 0};
  std::mutex callbackEventLock;
  HANDLE eventThread = nullptr;
  void* grabberFormat = nullptr;
  CRITICAL_SECTION graphLock;

  // The callback this graph installed on its video grabber (also the process-wide current one
  // until another graph installs its own).
  SampleGrabberCallback* videoCallback = nullptr;
  // The callback of this graph's audio grabber, owned by the graph.
  AudioSampleGrabberCallback* audioCallback = nullptr;

  // The handle of "zel_log.txt" while the graph manager writes to it.
  HANDLE logFile = INVALID_HANDLE_VALUE;

  // The COM initialisations this graph made and has not yet balanced, and the thread they were
  // made on: a second teardown, or one on another thread, must not take away an
  // initialisation that another graph or the application holds.
  int comInitialisations = 0;
  DWORD comThread = 0;

 private:
  friend HRESULT BuildFileExportChain(CDSFiltergraph*, IGraphBuilder*, const WCHAR*, const WCHAR*, bool,
                                      const WCHAR*, int);
  friend HRESULT BuildAsfExportChain(CDSFiltergraph*, IGraphBuilder*, const WCHAR*, const WCHAR*, bool);
  friend HRESULT RestoreGraphAfterExport(CDSFiltergraph*, IGraphBuilder*);
  // What a pass of the event thread found about a running export.
  enum class ExportPass { kNone, kCompleted };
  ExportPass pollExportCompletion();
  void deleteFrameBitmaps();
  static DWORD WINAPI EventThreadProc(LPVOID param);
  // One pass of the event thread, under the thread state's pass lock: drains the queue,
  // reacts to the events it handles itself and collects what is to be sent to Java. True when
  // the pass found a running export complete and claimed it (104 is among what it collected);
  // after the four-second wait the thread stops the graph and restores it under the pass lock,
  // then sends 105.
  bool handleGraphEvents(std::vector<CallbackEvent>* toSend);
  CallbackEvent stopCompletedExport();
  void restoreCompletedExport();
  // The record a graph event is sent as: kind 0, the code, the last mouse position.
  CallbackEvent graphEventRecord(int code);
  HRESULT seekToStart();
  // Recue at the end of the file: the graph paused on the start (or the selection's start).
  void standAtStart();
  void stopEventThread();

  // Shared with the event thread, which outlives the object when teardown could not wait for
  // it (a pass blocked in a call into Java on a monitor the tearing-down thread holds).
  std::shared_ptr<EventThreadState> eventState;

  // A sink's rewiring of the graph on a Java thread, for the scope of one native: takes
  // rewiringLock, then holds the event thread's passes (a pass in progress ends first; it makes
  // no call into Java, so this is short).
  class SinkRewiring {
   public:
    explicit SinkRewiring(CDSFiltergraph* graph);
    ~SinkRewiring();
    SinkRewiring(const SinkRewiring&) = delete;
    SinkRewiring& operator=(const SinkRewiring&) = delete;

   private:
    CDSFiltergraph* graph_;
    std::lock_guard<std::mutex> rewiring_;
  };
};

// Process-wide values of the graph core.
int InitializedGraphCount();
void AddInitializedGraph(int delta);  // returns nothing; the count never goes below zero
CDSFiltergraph* LastCreatedGraph();
// The graph at an address Java names, when a graph object lives there; null otherwise.
CDSFiltergraph* LiveGraphAt(INT_PTR address);
// Reports a mouse event to the most recently created graph that still exists; the graph
// cannot be deleted while the report runs (a deletion from inside the report's own Java call,
// on the same thread, still goes through).
void PostMouseEventToLastGraph(int code, int x, int y);
int LastInitFlags();
void SetLastInitFlags(int flags);

// Running Object Table.
HRESULT AddGraphToRot(IUnknown* graph, DWORD* registration);
void RemoveGraphFromRot(DWORD registration);
void RevokeGraphFromRot();

// ms <-> 100-ns units, exact: ms x 10,000 and units / 10,000 truncated toward zero.
inline LONGLONG MsToUnits(LONGLONG ms) { return ms * 10000; }
inline LONGLONG UnitsToMs(LONGLONG units) { return units / 10000; }
