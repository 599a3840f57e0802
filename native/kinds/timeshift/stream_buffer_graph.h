// stream_buffer_graph.h — CDSStreamBufferGraph: the graph kind for time shifting through the
// stream buffer engine. It holds two graphs: the sink graph feeds a live source (capture
// devices, a digital-TV tuner chain or a file) into "SBESink", which writes a ring of backing
// files; the base object's graph reads them back through "SBESource" and shows them, so Java
// can pause, rewind and seek inside the buffered window while capture goes on. Content and
// reference recordings are taken from the sink; the reference recording's end is watched by a
// status thread.
//
// Ownership: owned by its Java peer through the graph handle, like every CDSFiltergraph. The
// interface fields are counted references, released by teardown and again (harmlessly) by the
// destructor. The device-controls objects are the graph's own and are freed by teardown; the
// graph's reference on its tuner chain is dropped by the destructor, after teardown released the
// chain's tuning, so a tune through a stale handle finds a released chain, never a deleted one.
//
// Threads: the natives run on Java threads and the event thread is the base class's. The
// record control is shared by the toggle, the reference recording, teardown and the status
// thread: recordLock guards recordControl, contentRecorder and recordingState, and the status
// thread holds a reference of its own on the control it polls. The toggle and teardown stop
// and join the status thread before they release the control.
//
// The process-wide decoder and tuner-chain pointers belong to the most recent stream-buffer
// graph (two built at once share them); sbeGlobalsLock guards them.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <sbe.h>

#include <memory>
#include <mutex>
#include <vector>

#include "graph/filtergraph.h"

class CBDASourceChain;
class CCaptureDeviceControls;

// StreamBufferSourceType (field `type` of the Java sbe.StreamBufferSource).
enum StreamBufferSourceType { kSbeSourceCapture = 0, kSbeSourceTuner = 1, kSbeSourceFile = 2 };

class CDSStreamBufferGraph : public CDSFiltergraph {
 public:
  CDSStreamBufferGraph();
  ~CDSStreamBufferGraph() override;

  // SbeRecordingState values.
  const int kRecordingIdle = 0;
  const int kRecordingContent = 1;
  const int kRecordingReference = 2;
  // Results of the stream-buffer operations, and the status code of a stopped reference
  // recording.
  const int kSbeProfileNotLocked = -500;
  const int kSbeSinkNotLinked = -501;
  const int kSbeNoRecorder = -502;
  const int kSbeNoRecordControl = -503;
  const int kSbeReferenceStopped = 501;

  // The graph build: both graphs, the sink and the source, the decoders chosen by name.
  HRESULT buildGraph(int renderFlags, const WCHAR* videoDecoder, const WCHAR* audioDecoder);
  HRESULT setupDeviceSource(const WCHAR* path, int dvFlags);
  HRESULT setupCameraSource(const WCHAR* videoPath, const WCHAR* audioPath, int dvFlags);
  HRESULT setupTunerSource(int networkType);
  HRESULT setupFileSource(const WCHAR* path);
  int lockProfile();
  HRESULT connectDecoders();

  // Recordings.
  int setupRecorder(const WCHAR* name);
  int startReferenceRecording(int startMs, int stopMs);
  int setSinkGraphRunning(const jint* args);
  bool pollRecordingStatus();
  // Teardown's part of the recordings: the status thread joined, a running recording stopped,
  // the record control let go.
  void endRecordings();

  // CDSFiltergraph
  void closeSubclassInstance() override;
  bool getMovieInfo(jlong* info, jsize length) override;
  int getTime() override;
  void setTime(int ms) override;
  int toggleRecording() override;
  INT_PTR getNativeDevicePointer(int which) override;
  int streamBufferTransport(int code, jint* args) override;

  IGraphBuilder* sinkGraph = nullptr;
  IStreamBufferSink* sbeSink = nullptr;
  IStreamBufferSource* sbeSource = nullptr;
  IBaseFilter* videoAnalyzer = nullptr;
  IBaseFilter* mpeg2Demux = nullptr;
  IBaseFilter* sbeSourceFilter = nullptr;
  IBaseFilter* sbeSinkFilter = nullptr;
  IMediaControl* sinkControl = nullptr;
  IStreamBufferMediaSeeking* sbeSeeking = nullptr;
  IStreamBufferSink* lockedSink = nullptr;
  IStreamBufferSource* lockedSource = nullptr;
  IUnknown* contentRecorder = nullptr;
  IStreamBufferRecordControl* recordControl = nullptr;
  IBaseFilter* captureDevice = nullptr;
  int recordingState = 0;
  int timeshiftWindow = 1800000;  // ms: 30 minutes until the profile lock says
  bool recordingNameSet = false;
  INT_PTR sourceObject = -1;      // CCaptureDeviceControls* of a device source, or the tuner chain
  INT_PTR audioDeviceControls = 0;  // CCaptureDeviceControls* of a camera source's audio device
  HANDLE statusThread = nullptr;
  HANDLE statusStop = nullptr;  // set to end the status thread; with statusThread, under recordLock

  std::mutex recordLock;

 private:
  // The device-controls objects this graph made, the one a plain camera's fallback left behind
  // too; sourceObject and audioDeviceControls point into them. Freed by teardown.
  CCaptureDeviceControls* newControls(int controlsKind, IBaseFilter* device);
  std::vector<std::unique_ptr<CCaptureDeviceControls>> allControls;
  // The tuner chain of a digital-TV source, with the reference the graph holds (dropped by the
  // destructor, so a tune after teardown finds the chain released, not deleted).
  CBDASourceChain* tunerChain = nullptr;
  // The settings key the profile lock handed to the engine's objects; closed once they are
  // released.
  HKEY settingsKey = nullptr;

  HRESULT addCaptureDevice(const WCHAR* path);
  HRESULT connectMpeg2Device();
  HRESULT connectDvDevice();
  // Every stream-buffer interface let go, the sink graph's last; safe to run again.
  void releaseStreamBuffer();
};

// DVEncoderFlags as IDVEnc::put_IFormatResolution's first three arguments; false for flags that
// keep the encoder's defaults (0 or less).
bool DVEncoderFormatOf(int dvFlags, int format[3]);

// The settings key of the stream buffer engine for this library, under HKEY_LOCAL_MACHINE.
extern const WCHAR kStreamBufferKey[];

// The body of DSStreamBufferGraph.nativeSetupEnvironment.
int SetupStreamBufferEnvironment(const WCHAR* directory, int backingFiles, int durationSeconds);

// Process-wide state, under sbeGlobalsLock.
extern std::mutex sbeGlobalsLock;
extern CBDASourceChain* sbeTunerChain;  // held with a reference
extern IBaseFilter* sbeVideoDecoder;
extern IBaseFilter* sbeAudioDecoder;
extern WCHAR recordingName[260];
