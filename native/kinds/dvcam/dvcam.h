// dvcam.h — CDSDVCam: the graph kind for a DV camcorder or tape deck: the live or tape
// picture (preview), the tape transport and its timecode, the DV decoder's resolution, and the
// three file pipelines (tape to file, file to tape, camera to file; dv_pipelines.cpp).
//
// Owned by its Java peer through the graph handle, like every CDSFiltergraph. Threads: the
// Java thread of each native; getTime and onDeviceLost also run on the graph's event thread.
// No lock is taken: the device interfaces are set by set-up and released by teardown, both on
// the Java thread, after which the event thread has ended. The process-wide DV state
// (dv_state.h) is written by whichever DV graph last read a device or tape.
#pragma once

#include "graph/filtergraph.h"

// DVDeviceType.
enum DVDeviceType : int { kDVCamera = 0, kDVTapeDeck = 1, kDVUnknownDevice = 2 };
// DVCamMode: the pipeline last built.
enum DVCamMode : int { kDVPreview = 0, kDVTapeToFile = 1, kDVFileToTape = 2, kDVCameraToFile = 3 };

class CDSDVCam : public CDSFiltergraph {
 public:
  CDSDVCam();
  ~CDSDVCam() override;

  int startGraph() override;
  void closeSubclassInstance() override;
  bool getMovieInfo(jlong* info, jsize length) override;
  bool onDeviceLost(IUnknown* device, int available) override;
  int getTime() override;
  float getFrameRate() override;
  int toggleRecording() override;
  int dvTransport(int command, int argument) override;
  HRESULT seekToTimecode(int hours, int minutes, int seconds, int frames) override;

  // The natives' bodies. `path` is a device path or friendly name, or "none" for the first
  // DV device.
  int setupDSDVCam(int flags, const WCHAR* path);
  int setPreview();
  int setResolution();
  int camToFile(const WCHAR* path, const WCHAR* compressor, bool showPages, bool preview, bool audio);
  int tapeToFile(const WCHAR* path, const WCHAR* compressor, bool showPages, bool preview, bool audio, int type);
  int writeToTape(const WCHAR* path, int type);

  // The device type answered by IAMExtDevice into *type (left as it was for an answer it does
  // not know). E_POINTER without `type`, E_NOINTERFACE without the device.
  static HRESULT getDeviceType(int* type, IAMExtDevice* device);

 private:
  // Stop, the graph below the device taken away, the frame grabber out: how every pipeline
  // and the preview begin.
  void clearDownstream();
  // Preview and capture-stream hold shared by the recording pipelines; -1 when the video
  // output fails.
  int holdCaptureStream(bool preview);
  // (deviceType << 8) | mode.
  int modeResult(int mode) const { return (deviceType << 8) | mode; }

  IBaseFilter* dvDevice = nullptr;
  IAMExtDevice* extDevice = nullptr;
  IAMExtTransport* extTransport = nullptr;
  IAMTimecodeReader* timecodeReader = nullptr;
  // A device without IAMExtDevice gives a defined answer: unknown, in preview.
  int deviceType = kDVUnknownDevice;
  int dvMode = kDVPreview;
  // Read again by getTime on the event thread, so an atomic.
  std::atomic<int> tapeFrameDuration{0};
  bool noTape = false;
  bool palDevice = false;
};
