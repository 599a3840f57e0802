// capture.h — CDSCapture: the graph kind for capture devices (graph kind 4): one video and one
// audio capture device with their preview or capture rendering, capture to AVI, Windows Media
// and WAV files with the time remappers, the device dialogs and the device-controls objects.
//
// Owned by its Java peer through the graph handle, like every CDSFiltergraph. The natives run
// on the calling Java thread without the Java monitor and without graphLock; onDeviceLost runs
// on the event thread at the same time as any native and touches only lastErrorCode and the
// control interface. The device-controls objects live until teardown (Java may still hold the
// address of one whose device was replaced).
//
// The methods of this class are split by concern: capture_graph.cpp (set-up, adding devices,
// the graph operations), capture_file.cpp (capture files, the record toggle, dropped frames),
// capture_dialogs.cpp (device dialogs), crossbar_tuner.cpp (crossbar routing and the TV tuner).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "filters/remap/remap_sync.h"
#include "graph/filtergraph.h"

class CCaptureDeviceControls;

// The process-wide pin ID of the last preferred video pin addDeviceToGraph found on a device,
// which the capture file set-up splits behind (unguarded: the capture natives run on Java's
// threads one after the other).
constexpr int kDesiredPinChars = MAX_PATH;
extern WCHAR desiredVideoPinName[kDesiredPinChars];

class CDSCapture : public CDSFiltergraph {
 public:
  CDSCapture();
  ~CDSCapture() override;

  int setupDSCapture(int flags);
  // type 1 is the audio device, anything else video. The texts are never null.
  HRESULT addDeviceToGraph(int type, const WCHAR* path, const WCHAR* pin, int format, const WCHAR* demuxName,
                           const WCHAR* decoderName);
  void lockVolume(float volume);
  void applyLockedVolume();
  bool isRecording() const { return recording; }

  // Capture to file (capture_file.cpp).
  int setCapFile(int mode, const WCHAR* path, const WCHAR* videoCompressor, int videoFormat,
                 const WCHAR* audioCompressor, int audioFormat, bool preview);
  HRESULT findDroppedFramesInterface();
  HRESULT linkTimeRemappers();
  LONGLONG getDroppedFrames();

  // Dialogs (capture_dialogs.cpp).
  int getDialogCaps(int selector);
  int showDialog(int selector, int code, const char* title);

  // Crossbar and TV tuner in front of the video device (crossbar_tuner.cpp): 0 or -1; false
  // without a tuner or with fewer than two parameters; the channel, 0 after an auto-tune.
  int crossBarConnect(int input, int output, bool routeRelated);
  bool setTVParameters(int* params, int count);
  int setTVChannel(int channel, bool autoTune);

  // Graph operations.
  bool getMovieInfo(jlong* info, jsize length) override;
  bool onDeviceLost(IUnknown* device, int available) override;
  void closeSubclassInstance() override;
  int toggleRecording() override;
  INT_PTR getNativeDevicePointer(int which) override;

  // Record times and the kind's constants, for the capture file set-up.
  static constexpr int audioDeviceType = 1;
  static constexpr int stopMode = 2;
  static constexpr int deviceAudioMask = 0x800;

 private:
  HRESULT addVideoDevice(const WCHAR* path, const WCHAR* pin, int format, const WCHAR* demuxName,
                         const WCHAR* decoderName);
  HRESULT addAudioDevice(const WCHAR* path, const WCHAR* pin, int format);
  HRESULT renderMpeg2(IBaseFilter* device, const WCHAR* demuxName, const WCHAR* decoderName);
  HRESULT finishVideo(bool dumpAndConnect, bool fromF2);
  // A new controls object for a device newly in the graph; kept until teardown.
  CCaptureDeviceControls* newControls(int kind, IBaseFilter* device);

  CComPtr<IBaseFilter> videoDevice;
  CComPtr<IBaseFilter> audioDevice;
  // The paths the two devices were added with: a device asked for again by the same path stays.
  std::wstring videoDevicePath;
  std::wstring audioDevicePath;
  I_RemapSync* videoSync = nullptr;  // not counted: the remapper filters below hold them
  I_RemapSync* audioSync = nullptr;
  int captureFormatIndex = 0;
  bool renderDeviceAudio = false;
  bool recording = false;
  bool captureFileSet = false;
  CCaptureDeviceControls* videoControls = nullptr;  // null: no object yet (Java sees -1)
  CCaptureDeviceControls* audioControls = nullptr;
  std::vector<std::unique_ptr<CCaptureDeviceControls>> allControls;
  float lockedVolume = -1.0f;
  CComPtr<IAMDroppedFrames> droppedFrames;
  CComPtr<IBaseFilter> audioRemapper;
  CComPtr<IBaseFilter> videoRemapper;
  CComPtr<IPin> videoSourcePin;
};
